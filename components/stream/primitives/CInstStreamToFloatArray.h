// CInstStreamToFloatArray (types 233, 553, 554 and 555: one, two, four and eight channels): the
// last `length` samples of each of n mono streams, sent as float arrays. Inputs 0 to n-1 are
// the streams, input n the length (1 to 44100 samples, read at a trigger there and after
// loading), input n+1 the trigger that sends; outputs 0 to n-1 answer the arrays, oldest
// sample first.
//
// Per sample the template stores lane 0 of input i at ring[i × length + write position] for
// every channel, then advances the write position, back to 0 at the length. The ring holds
// 44100 samples per channel; only the first length × n are used. A trigger copies that part
// of the ring under the engine lock (so the audio thread never writes what is being copied)
// and reorders it into the output arrays after the lock is released. A new length resets the
// write position under the same lock; the ring keeps its contents.
#pragma once

#include "components/stream/primitives/CInstStreamMonoEndPoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CInstStreamToFloatArray : public CInstStreamMonoEndPoint
{
  public:
    static constexpr int kMaxChannels = 8;
    static constexpr int32_t kMaxLength = 44100;
    static constexpr int32_t kInitialLength = 1024;

    CInstStreamToFloatArray(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstStreamToFloatArray() override;
    const char* GetRuntimeClassName() const override { return "CInstStreamToFloatArray"; }
    CString TemplateKey() const override;
    CString GetHelp() override;

    void ReLinkStreamInputs() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t stamp, int outIndex) override;

    int GetChannelCount() const { return m_channels; }
    int32_t GetLength() const { return m_length; }
    int32_t GetWritePosition() const { return m_writePosition; }

  protected:
    CString TemplateText() const override;
    void ResolveExternals(CompiledCode& code) override;

  private:
    // The length input's value brought into 1 to 44100; the arrays follow it and, under the
    // engine lock, the write position starts again at 0.
    void ReadLength(uint32_t stamp);
    // The ring's used part copied under the engine lock, each channel's samples put in time
    // order into its output array, then every output fired.
    void SendArrays(uint32_t stamp);

    int m_channels;
    std::unique_ptr<float[]> m_ring;
    std::unique_ptr<float[]> m_snapshot;
    int32_t m_writePosition = 0;
    int32_t m_length = kInitialLength;
    std::array<std::vector<float>, kMaxChannels> m_arrays;
};
