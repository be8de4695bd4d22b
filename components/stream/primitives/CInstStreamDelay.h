// The stream primitives that keep signal history, in float and double forms:
//
// - CInstStreamDelay (77) and CInstStreamDelayDouble (1141): a ring of 262144 entries of one
//   slot each (16 or 32 bytes) that the component owns, shared by every process that runs its
//   code. The code reads the entry at its read position in stage 1, before any main code of
//   the sample, and writes the input D entries further on in stage 3, after all of it; the
//   output is the input of D + 1 samples before, and because the read happens first the output
//   may feed back into the delay's own input. D comes from the integer input 1, clamped to
//   1..262143 (40 until it is read); the ring is cleared whenever D is read, at every relink and
//   at every data initialisation of the compile pass.
// - CInstStreamDelaySample (30) and CInstStreamDelaySampleDouble (1143): the previous sample,
//   kept in the data memory of each process (stage 3 stores, stage 1 of the next sample
//   outputs), which is what closes a feedback loop.
// - CInstStreamCounter (343) and CInstStreamCounterDouble (1144): a running count of samples
//   in a 4-lane block the component owns; a trigger on input 0 sets it back to 0. The float
//   count stops changing at 16777216; the double one goes on exactly.
// The delays read their inputs only in stage 3, so in the main section their inputs walk
// upstream last (CInstStreamBase::ReadsInputsAfterMainSection): the code that feeds a delay
// follows the code of the delay's readers, and a loop through a one-sample delay lags exactly
// one sample (through a delay line D + 1) whichever component the compile walk meets first.
#pragma once

#include "components/stream/primitives/CInstStreamMath.h"

#include <cstdint>
#include <memory>

// The ring and the count block: one 16-byte aligned allocation each, freed with the component.
struct AlignedBlockDeleter
{
    void operator()(uint8_t* block) const;
};
using AlignedBlock = std::unique_ptr<uint8_t[], AlignedBlockDeleter>;
// `bytes` zeroed bytes, 16-byte aligned.
AlignedBlock AllocateAlignedBlock(size_t bytes);

class CInstStreamDelayBase : public CInstStreamFixed
{
  public:
    static constexpr int kEntries = 262144;
    static constexpr int kDefaultDelay = 40;

    ~CInstStreamDelayBase() override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    void R2L_InitData(uint32_t stamp, StreamInitContext* context, int outIndex) override;
    void R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                int outIndex) override;
    // The input is written to the ring in stage 3 only.
    bool ReadsInputsAfterMainSection() const override { return true; }

    // D times the entry size.
    int32_t GetDelayBytes() const { return m_delayBytes; }
    const uint8_t* GetRing() const { return m_ring.get(); }
    int GetEntrySize() const { return m_entrySize; }

  protected:
    CInstStreamDelayBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                         PrimitiveTexts texts, const char* text, int entrySize);
    void ResolveExternals(CompiledCode& code) override;

  private:
    // Under the engine lock: D from input 1 read with `stamp`, then the ring cleared.
    void ReadDelay(uint32_t stamp);
    void ClearRing();

    int m_entrySize;
    AlignedBlock m_ring;
    int32_t m_delayBytes;
    int32_t m_clearStamp = -1;
};

class CInstStreamDelaySampleBase : public CInstStreamFixed
{
  public:
    // The input is stored in stage 3 only.
    bool ReadsInputsAfterMainSection() const override { return true; }

  protected:
    using CInstStreamFixed::CInstStreamFixed;
};

class CInstStreamCounterBase : public CInstStreamFixed
{
  public:
    ~CInstStreamCounterBase() override;
    // Input 0: every lane of the count back to 0, without the engine lock (a reset that meets
    // the running code may leave some lanes counting on).
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // The four lanes of the count: floats or doubles.
    uint8_t* GetCountBlock() const { return m_count.get(); }

  protected:
    CInstStreamCounterBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                           PrimitiveTexts texts, const char* text, int laneSize);
    void ResolveExternals(CompiledCode& code) override;

  private:
    int m_laneSize;
    AlignedBlock m_count;
};

KESTRUNE_STREAM_FINAL_CLASS(CInstStreamDelay, CInstStreamDelayBase)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamDelayDouble, CInstStreamDelayBase)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamDelaySample, CInstStreamDelaySampleBase)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamDelaySampleDouble, CInstStreamDelaySampleBase)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamCounter, CInstStreamCounterBase)
KESTRUNE_STREAM_FINAL_CLASS(CInstStreamCounterDouble, CInstStreamCounterBase)
