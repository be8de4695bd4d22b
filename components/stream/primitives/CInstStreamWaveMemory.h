// The stream primitives that read and write memory blocks (the Mem and MemArray connectors)
// and float arrays, four lanes at a time:
//
// - CInstStreamWaveRead (451): the sample of a mono or stereo block at a frame index (input
//   1), left on output 0 and right on output 1 (a mono block gives the same value on both).
// - CInstStreamWaveReadHop (532): the same, read only on samples whose running counter is a
//   multiple of 2^e (e from the Int input 2, raised to 0 and lowered to 12); in between the
//   outputs hold.
// - CInstStreamWaveArrayRead (1183): the same from one block of a block array, chosen per lane
//   by input 1; the frame index is input 2.
// - CInstStreamWaveWriteMono (355) and CInstStreamWaveWriteStereo (345): one float, or one
//   stereo frame, per active lane at the index of input 1; the values pass through to the
//   outputs. In the main process only lane 0 writes (a mono signal is written once per
//   sample); in a voice process every active voice writes its own sample.
// - CInstStreamFloatArrayRead (1129): an element of a 2048-entry table of its own at an index
//   wrapped into the table; the table is refreshed from the float array on input 0.
//
// Indices are clamped per lane into the block (a NaN index reads frame 0) and rounded to the
// nearest frame. The code reaches a block through the memory reference "mem", a record in the
// data memory that describes it (data pointer, sizes, channel count, highest frame index).
// That record is refreshed at every binding (each rebuild) and when input 0 is triggered or
// its stream type changes, always under the engine lock: the audio thread never sees a new
// data pointer with an old size. The highest frame index of the record counts the block's
// real frames (two floats per frame from two channels on), and every read and write is also
// bounded by the block's size in the code, so no block makes the code reach past its end.
#pragma once

#include "components/stream/primitives/CInstStreamDelay.h"

#include <cstdint>

// What the readers and writers of one block share: their reference bound to input 0 and its
// refresh under the engine lock.
class CInstStreamWaveMemoryBase : public CInstStreamFixed
{
  public:
    ~CInstStreamWaveMemoryBase() override;
    // Input 0 only: the record is refreshed; the stream-type update is not passed on.
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;

  protected:
    CInstStreamWaveMemoryBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                              PrimitiveTexts texts, const char* text);
    void ResolveExternals(CompiledCode& code) override;
    // The record of "mem" from input 0, under the engine lock; nothing without code.
    void ReadMemory(uint32_t stamp);
};

class CInstStreamWaveRead final : public CInstStreamWaveMemoryBase
{
  public:
    CInstStreamWaveRead(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamWaveRead"; }
};

class CInstStreamWaveWriteMono final : public CInstStreamWaveMemoryBase
{
  public:
    CInstStreamWaveWriteMono(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamWaveWriteMono"; }
};

class CInstStreamWaveWriteStereo final : public CInstStreamWaveMemoryBase
{
  public:
    CInstStreamWaveWriteStereo(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamWaveWriteStereo"; }
};

class CInstStreamWaveReadHop final : public CInstStreamWaveMemoryBase
{
  public:
    CInstStreamWaveReadHop(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamWaveReadHop"; }
    // Input 0 or 2: the record, then the hop from input 2.
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    // 2^e - 1: the code reads when (mask AND the running sample counter) is 0.
    int32_t GetHopMask() const { return m_hopMask; }

  protected:
    void ResolveExternals(CompiledCode& code) override;

  private:
    void ReadMemoryAndHop(uint32_t stamp, int inIndex);

    int32_t m_hopMask = 0;
};

class CInstStreamWaveArrayRead final : public CInstStreamWaveMemoryBase
{
  public:
    CInstStreamWaveArrayRead(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStreamWaveArrayRead"; }
    // Any input refreshes the record.
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // Input 0 refreshes the record; the update then passes on.
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
};

class CInstStreamFloatArrayRead final : public CInstStreamFixed
{
  public:
    static constexpr int kEntries = 2048;

    CInstStreamFloatArrayRead(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamFloatArrayRead() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamFloatArrayRead"; }
    // Both refresh the table from input 0 (the after-load pass reaches the component too).
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    const float* GetTable() const { return reinterpret_cast<const float*>(m_table.get()); }

  protected:
    void ResolveExternals(CompiledCode& code) override;

  private:
    // The first min(size, 2048) values of the array into the table from entry 0; an absent or
    // empty array changes nothing, and the entries behind a short array keep their values.
    void ReadArray(uint32_t stamp);

    AlignedBlock m_table;
};
