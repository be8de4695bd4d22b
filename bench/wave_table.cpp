// A wave-table build from a 16384-sample cycle (one forward and one inverse transform of 16384
// points per table, here 64 tables) against FFTW doing the same transforms with the same bin
// copies (plans measured once with FFTW_MEASURE, before timing). The tables must agree with
// FFTW's to 1e-4 of their largest value (counter max_rel_error). The counter "ratio" is our
// time over FFTW's, the two alternated in one run (goal: at most 5).
#include "bench/NsPerCall.h"
#include "components/samples/CInstWaveTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#ifdef KESTRUNE_HAVE_FFTW
#include <fftw3.h>
#endif

namespace
{
constexpr int kLength = 16384;
constexpr int kTables = 64;

std::vector<float> Cycle()
{
    std::vector<float> c(kLength);
    for (int i = 0; i < kLength; ++i)
        c[size_t(i)] = float(std::sin(i * 0.001) + 0.3 * std::sin(i * 0.37));
    return c;
}

std::vector<int> Limits()
{
    std::vector<int> l;
    for (int t = 0; t < kTables; ++t)
        l.push_back(t * 127);
    return l;
}

#ifdef KESTRUNE_HAVE_FFTW
// FFTW's side: plans measured once (FFTW_MEASURE), outside the timing.
class FftwTables
{
  public:
    FftwTables()
        : m_spectrum(fftw_alloc_complex(kLength)), m_bins(fftw_alloc_complex(kLength)),
          m_time(fftw_alloc_complex(kLength)),
          m_forward(fftw_plan_dft_1d(kLength, m_time, m_spectrum, FFTW_FORWARD, FFTW_MEASURE)),
          m_inverse(fftw_plan_dft_1d(kLength, m_bins, m_time, FFTW_BACKWARD, FFTW_MEASURE))
    {
    }
    ~FftwTables()
    {
        fftw_destroy_plan(m_forward);
        fftw_destroy_plan(m_inverse);
        fftw_free(m_spectrum);
        fftw_free(m_bins);
        fftw_free(m_time);
    }
    FftwTables(const FftwTables&) = delete;
    FftwTables& operator=(const FftwTables&) = delete;

    void Build(const std::vector<float>& cycle, const std::vector<int>& limits,
               std::vector<float>& out)
    {
        for (int i = 0; i < kLength; ++i)
        {
            m_time[i][0] = cycle[size_t(i)];
            m_time[i][1] = 0;
        }
        fftw_execute(m_forward);
        for (size_t t = 0; t < limits.size(); ++t)
        {
            const int h = std::min(limits[t], kLength / 2);
            for (int b = 0; b < kLength; ++b)
                m_bins[b][0] = m_bins[b][1] = 0;
            for (int b = 1; b <= h; ++b)
            {
                m_bins[b][0] = m_spectrum[b][0] / kLength;
                m_bins[b][1] = m_spectrum[b][1] / kLength;
            }
            for (int b = std::max(kLength - h, 1); b < kLength; ++b)
            {
                m_bins[b][0] = m_spectrum[b][0] / kLength;
                m_bins[b][1] = m_spectrum[b][1] / kLength;
            }
            fftw_execute(m_inverse);
            for (int i = 0; i < kLength; ++i)
                out[t * kLength + size_t(i)] = float(m_time[i][0]);
        }
    }

  private:
    fftw_complex* m_spectrum;
    fftw_complex* m_bins;
    fftw_complex* m_time;
    fftw_plan m_forward;
    fftw_plan m_inverse;
};
#endif

void WaveTableBuild(benchmark::State& state)
{
    const std::vector<float> cycle = Cycle();
    const std::vector<int> limits = Limits();
    std::vector<float> ours(size_t(kLength) * kTables), reference(ours.size());
    auto build = [&]
    {
        CInstCreateWaveTable::BuildTables(cycle.data(), kLength, false, limits, ours.data());
        benchmark::DoNotOptimize(ours.data());
    };
    for (auto _ : state)
        build();
#ifdef KESTRUNE_HAVE_FFTW
    FftwTables fftw;
    auto reference_ = [&]
    {
        fftw.Build(cycle, limits, reference);
        benchmark::DoNotOptimize(reference.data());
    };
    reference_();
    float largest = 0, error = 0;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        largest = std::max(largest, std::fabs(reference[i]));
        error = std::max(error, std::fabs(ours[i] - reference[i]));
    }
    state.counters["max_rel_error"] = largest > 0 ? error / largest : error;
    if (!(error <= 1e-4f * largest))
    {
        state.SkipWithError("the tables differ from FFTW's");
        return;
    }
    RoundRobinOptions options;
    options.rounds = 7;
    options.budget = std::chrono::milliseconds(3000);
    state.counters["ratio"] = RoundRobinNs(options, build, reference_).Ratio(0, 1);
#endif
}
BENCHMARK(WaveTableBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
