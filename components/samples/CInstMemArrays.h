// Memory-block arrays: the wave array builder and the wave file array's shared store, the
// splitter into equal views, the mipmap builder and the two pickers.
//
// An array producer owns its records and buffers; what it answers on its MemArray output is a
// list of copies of them (an empty entry has no data). Views point into another block and own
// nothing; they carry 0 channels, and their maker joins the source block's user list, so the
// views go when the source goes. Replaced views and level buffers are released only after the
// new array has been announced.
#pragma once

#include "components/samples/MemBlocks.h"

#include <vector>

namespace samples
{
// The entries of a wave array: owned blocks with their frame counts (and, for files, sample
// rates) under one channel count.
class WaveArrayStore
{
  public:
    ~WaveArrayStore();
    int Count() const { return static_cast<int>(m_entries.size()); }
    bool InRange(int i) const { return i >= 0 && i < Count(); }

    // Each call answers what it replaced; ReleaseAll frees that after the announcement.
    std::vector<OwnedBlock> Resize(int n);
    std::vector<OwnedBlock> Clear(int i);
    std::vector<OwnedBlock> ClearAll();
    std::vector<OwnedBlock> Set(int i, OwnedBlock block, int32_t frames, int32_t rate);
    // Turns stereo entries into frame means (true) or mono entries into doubled samples.
    // False when the array has that channel count already.
    bool SetMono(bool mono, std::vector<OwnedBlock>& old);
    static void ReleaseAll(const std::vector<OwnedBlock>& blocks);

    // withRates: the file array's record (a sample rate before each frame count).
    void Save(CArchive& ar, bool leaveOut, bool withRates) const;
    void Load(CArchive& ar, int16_t version, bool withRates);
    CString Listing() const;

    MemoryBlockArray* GetArray() { return &m_published; }
    std::vector<int32_t> m_frames;
    std::vector<int32_t> m_rates;
    int32_t m_channels = 2;

  private:
    void Publish();
    std::vector<OwnedBlock> m_entries;
    MemoryBlockArray m_published;
};

// The channel conversions of blocks: frame means, doubled samples, the first two channels.
OwnedBlock ConvertChannels(const float* samples, int64_t count, int from, int to);
} // namespace samples

// The wave array builder and the wave file array: a store announced on output 0 after
// loading, whose record holds sample rates when withRates.
class CInstWaveArrayBase : public samples::CInstSampleBase
{
  public:
    CInstWaveArrayBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                       bool withRates);
    void ReLinkStreamInputs() override;
    MemoryBlockArray* R2L_GetMemArray(uint32_t stamp, int outIndex) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

  protected:
    samples::WaveArrayStore m_store;
    bool m_withRates;
};

class CInstMemArraySetAt : public CInstWaveArrayBase
{
  public:
    static constexpr int kTypeId = 537;
    CInstMemArraySetAt(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstWaveArrayBase(typeId, engine, parent, x, y, false)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstMemArraySetAt"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;
};

// Views into one source block, made again on every trigger.
class CInstViewMaker : public samples::CInstSampleBase, public MemoryBlockUser
{
  public:
    using CInstSampleBase::CInstSampleBase;
    ~CInstViewMaker() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    void Detach() override;
    void Reattach() override;
    MemoryBlockArray* R2L_GetMemArray(uint32_t stamp, int outIndex) override;
    void OnMemoryBlockGone(const MemoryBlock* block) override;

  protected:
    // Rebuild, announce, then release what the rebuild replaced.
    void Renew(uint32_t stamp);
    // Makes m_views from the source (registered already); may fill m_levels.
    virtual void MakeViews(uint32_t stamp, const MemoryBlock& source) = 0;
    void Forget();

    MemoryBlockArray m_views;
    MemoryBlockArray m_replaced;
    float* m_levels = nullptr;
    float* m_replacedLevels = nullptr;
    std::vector<MemoryBlockUser*>* m_sourceUsers = nullptr;
};

class CInstMemToMemArray : public CInstViewMaker
{
  public:
    static constexpr int kTypeId = 362;
    CInstMemToMemArray(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMemToMemArray"; }

  protected:
    void MakeViews(uint32_t stamp, const MemoryBlock& source) override;
};

class CInstMemToMipmap : public CInstViewMaker
{
  public:
    static constexpr int kTypeId = 448;
    // Levels beyond these are not built: one front-panel value must not ask for more memory.
    static constexpr int kMaxLevels = 64;
    static constexpr int64_t kMaxLevelBytes = int64_t(64) << 20;
    CInstMemToMipmap(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMemToMipmap"; }
    void InputUnlinked(int inIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;

    static int LevelCount(int waveLength, float levelsPerOctave);

  protected:
    void MakeViews(uint32_t stamp, const MemoryBlock& source) override;
};

class CInstMemGetAt : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 346;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemGetAt"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    MemoryBlock* R2L_GetMem(uint32_t stamp, int outIndex) override;

  private:
    MemoryBlock m_chosen;
    bool m_has = false;
};

class CInstMemArrayGetAt : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 361;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstMemArrayGetAt"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    MemoryBlock* R2L_GetMem(uint32_t stamp, int outIndex) override;
};
