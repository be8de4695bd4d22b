// CInstCreateWaveTable (1178): one cycle of a waveform (input 0) becomes a block of T
// band-limited tables of E floats each, E the largest power of two not above min(length,
// 16384). Without a list of harmonic limits (input 2) table t holds harmonics 1..t (T = E/2);
// with one, table t holds harmonics up to entry t (cut to 0..E/2). Input 1 keeps the mean
// (bin 0) in every table. The tables keep the cycle's amplitude. A rebuild of the same
// dimensions writes into the same buffer, so readers keep a valid pointer.
//
// CInstDispWave (51): the wave display: the array of input 0 scaled by its peak (or by the
// level of input 1 when that is linked), plotted centred in its symbol by the display base. An
// all-zero array with no level keeps its zeros (no division by zero).
#pragma once

#include "components/gui/CInstDispBase.h"
#include "components/samples/CInstMemComponents.h"

#include <vector>

class CInstCreateWaveTable : public CInstMemProducer
{
  public:
    static constexpr int kTypeId = 1178;
    static constexpr int kMaxTableLength = 16384;
    CInstCreateWaveTable(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstCreateWaveTable"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;

    // Writes the tables of `cycle` (E samples) into `out` (limits.size() tables of E floats).
    static void BuildTables(const float* cycle, int tableLength, bool keepMean,
                            const std::vector<int>& limits, float* out);

  private:
    void Build(uint32_t stamp);
};

class CInstDispWave : public CInstDispBase
{
  public:
    static constexpr int kTypeId = 51;
    CInstDispWave(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDispWave"; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void ReLinkStreamInputs() override;

    const std::vector<float>& GetSamples() const { return m_samples; }

  private:
    void ShowSamples();

    std::vector<float> m_samples;
};
