// The wave file components: the loader (340) reads one wave or MP3 file into a block, the
// file array (364) fills an array of blocks from files, the saver (539) writes a block as a
// wave file. Relative paths are looked up below the schematic's folder, a bare name in it;
// paths reach the file system through the stored-path mapping (platform/files/CParsePath.h),
// and a name that is no file may still be a "WAVE"/"WAV" resource. A reader's exception is
// caught here: the file then counts as unreadable (status 3 or 4).
//
// Loader status: 0 empty, 1 loading, 2 loaded, 3 the file opened but gave no samples, 4 it
// did not open. The saver writes blocks without channel information (views) as mono.
#pragma once

#include "components/samples/CInstMemArrays.h"
#include "components/samples/CInstMemComponents.h"

namespace samples
{
// The samples of a file: a buffer (FreeBlockBuffer), count, channels and rate. False (and no
// buffer) when no reader opened it; true with count 0 when it gave no samples.
struct FileSamples
{
    float* buffer = nullptr;
    int count = 0;
    int channels = 0;
    int rate = 0;
};
bool ReadAudioFile(const CString& storedPath, FileSamples& out);
} // namespace samples

class CInstWaveLoad : public CInstMemProducer
{
  public:
    static constexpr int kTypeId = 340;
    CInstWaveLoad(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstWaveLoad"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;
    void LoadBinData(CArchive& ar, int16_t version) override;

  private:
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    int32_t m_samples = 0;
    int32_t m_status = 0;
};

class CInstWaveFileArray : public CInstWaveArrayBase
{
  public:
    static constexpr int kTypeId = 364;
    CInstWaveFileArray(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
        : CInstWaveArrayBase(typeId, engine, parent, x, y, true)
    {
    }
    const char* GetRuntimeClassName() const override { return "CInstWaveFileArray"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool TriggersOnInput(int inIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    void SaveBinData(CArchive& ar) override;
};

class CInstWaveSave : public samples::CInstSampleBase
{
  public:
    static constexpr int kTypeId = 539;
    using CInstSampleBase::CInstSampleBase;
    const char* GetRuntimeClassName() const override { return "CInstWaveSave"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;

    // "int8" 0, "int24" 2, "int32" 3, "float32" 4, anything else 1 (16-bit).
    static int FormatCode(const CString& name);
    // Writes the block; false on any failure.
    static bool Save(const MemoryBlock& block, const CString& path, int rate, int format);
};
