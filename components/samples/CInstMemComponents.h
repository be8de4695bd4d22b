// The components that make, inspect, cut, copy and convert single memory blocks.
//
// Producers hold their block (record and buffer) and answer it to R2L_GetMem whatever the
// index. The memory creator saves its bytes with the schematic; the others rebuild from their
// inputs. Copies move bytes with memmove: a block may be copied into itself.
#pragma once

#include "components/samples/MemBlocks.h"

#include <vector>

// A producer of one block: answers it, releases it when it goes.
class CInstMemProducer : public samples::CInstSampleBase
{
  public:
    using CInstSampleBase::CInstSampleBase;
    ~CInstMemProducer() override;
    MemoryBlock* R2L_GetMem(uint32_t stamp, int outIndex) override;

  protected:
    // Puts `next` in place and answers what it replaced (for ReleaseBlock).
    samples::OwnedBlock Swap(samples::OwnedBlock next);
    // Owned by this object. A null record means there is no block, and a replacement goes through
    // Swap so that the former block can still be released.
    samples::OwnedBlock m_block;
};

// Changing the channel count swaps the record alone: the samples are neither converted nor moved,
// and the byte count stays.
class CInstMemCreate : public CInstMemProducer
{
  public:
    static constexpr int kTypeId = 344;
    CInstMemCreate(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMemCreate"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;
};

// Writes into a block that belongs to another component and holds none itself. The destination
// never grows; what does not fit is cut off.
class CInstMemCopy : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 1181;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemCopy"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

// The section has a buffer of its own, so later writes to the source do not show in it until the
// next trigger on input 3.
class CInstMemSection : public CInstMemProducer
{
  public:
    static constexpr int kTypeId = 1180;
    using CInstMemProducer::CInstMemProducer;
    const char* GetRuntimeClassName() const override { return "CInstMemSection"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstMemInfo : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 1182;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemInfo"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_UpdateStreamType(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

  private:
    // The address as a number, taken at the last trigger. It is never dereferenced here, so it
    // does no harm that the block may have gone since.
    uint64_t m_address = 0;
    int32_t m_size = 0;
    int32_t m_channels = 0;
};

// Keeps no state: a trigger just passes on, and each pull fetches position and block anew, so the
// answer reflects the bytes at that moment.
class CInstMemReadByte : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 378;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemReadByte"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
};

// Changes the block in place when input 3 is triggered. No output fires, so whoever reads that
// buffer has to be triggered separately.
class CInstMemWriteByte : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 380;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemWriteByte"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

class CInstMemToFloatArray : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 1179;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemToFloatArray"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

  private:
    // Handed out by pointer and refilled on each trigger of input 3, so a receiver that needs the
    // earlier values must copy them.
    std::vector<float> m_values;
};

// The four arrays run in parallel: entry i of each describes the same group of frames. A mono
// block gives equal left and right entries.
class CInstMemStereoToFloatArray : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 347;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemStereoToFloatArray"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void InputUnlinked(int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;

  private:
    // Does the whole job of pulling, reducing and firing the five outputs. Triggers and unlinking
    // both come through here, so the peaks do not outlast a removed input.
    void Reduce();
    std::vector<float> m_points[4]; // left minima, left maxima, right minima, right maxima
    int32_t m_count = 0;
};

// The three array-to-block converters; Convert says how one element becomes 32 bits.
class CInstArrayToMem : public CInstMemProducer
{
  public:
    CInstArrayToMem(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    // Converts again from the input array instead of announcing the held block, because that block
    // is not saved.
    void ReLinkStreamInputs() override;

  protected:
    enum class Kind
    {
        FloatToFloat,
        IntToFloat,
        IntToInt
    };
    // Asked during each conversion, not in the constructor, where a derived class's answer could
    // not be reached yet.
    virtual Kind GetKind() const = 0;
};

class CInstFloatArrayToFloatMem : public CInstArrayToMem
{
  public:
    static constexpr int kTypeId = 457;
    using CInstArrayToMem::CInstArrayToMem;
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayToFloatMem"; }

  protected:
    Kind GetKind() const override { return Kind::FloatToFloat; }
};

// A float holds integers exactly up to 16777216; beyond that, low digits can be lost: 16777217
// becomes 16777216.
class CInstIntArrayToFloatMem : public CInstArrayToMem
{
  public:
    static constexpr int kTypeId = 458;
    using CInstArrayToMem::CInstArrayToMem;
    const char* GetRuntimeClassName() const override { return "CInstIntArrayToFloatMem"; }

  protected:
    Kind GetKind() const override { return Kind::IntToFloat; }
};

// Whoever reads this block must take each 32 bits as an int32_t: the integer 1 is stored as
// 0x00000001, whereas the float 1.0 would be 0x3F800000.
class CInstIntArrayToIntMem : public CInstArrayToMem
{
  public:
    static constexpr int kTypeId = 490;
    using CInstArrayToMem::CInstArrayToMem;
    const char* GetRuntimeClassName() const override { return "CInstIntArrayToIntMem"; }

  protected:
    Kind GetKind() const override { return Kind::IntToInt; }
};
