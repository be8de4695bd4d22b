// A wave-table build from a 16384-sample cycle (one forward and one inverse transform of 16384
// points per table, here 64 tables) against FFTW doing the same transforms with the same bin
// copies. The counter "ratio" is our time over FFTW's (goal: at most 5).
#include "components/samples/CInstWaveTable.h"

#include <benchmark/benchmark.h>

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

double OurSeconds(const std::vector<float>& cycle, const std::vector<int>& limits,
                  std::vector<float>& out)
{
    const auto start = std::chrono::steady_clock::now();
    CInstCreateWaveTable::BuildTables(cycle.data(), kLength, false, limits, out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#ifdef KESTRUNE_HAVE_FFTW
double FftwSeconds(const std::vector<float>& cycle, const std::vector<int>& limits,
                   std::vector<float>& out)
{
    auto* spectrum = fftw_alloc_complex(kLength);
    auto* bins = fftw_alloc_complex(kLength);
    auto* time = fftw_alloc_complex(kLength);
    fftw_plan forward = fftw_plan_dft_1d(kLength, time, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_1d(kLength, bins, time, FFTW_BACKWARD, FFTW_ESTIMATE);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLength; ++i)
    {
        time[i][0] = cycle[size_t(i)];
        time[i][1] = 0;
    }
    fftw_execute(forward);
    for (size_t t = 0; t < limits.size(); ++t)
    {
        const int h = std::min(limits[t], kLength / 2);
        for (int b = 0; b < kLength; ++b)
            bins[b][0] = bins[b][1] = 0;
        for (int b = 1; b <= h; ++b)
        {
            bins[b][0] = spectrum[b][0] / kLength;
            bins[b][1] = spectrum[b][1] / kLength;
        }
        for (int b = std::max(kLength - h, 1); b < kLength; ++b)
        {
            bins[b][0] = spectrum[b][0] / kLength;
            bins[b][1] = spectrum[b][1] / kLength;
        }
        fftw_execute(inverse);
        for (int i = 0; i < kLength; ++i)
            out[t * kLength + size_t(i)] = float(time[i][0]);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(spectrum);
    fftw_free(bins);
    fftw_free(time);
    return seconds;
}
#endif

void WaveTableBuild(benchmark::State& state)
{
    const std::vector<float> cycle = Cycle();
    const std::vector<int> limits = Limits();
    std::vector<float> ours(size_t(kLength) * kTables), reference(ours.size());
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state)
    {
        oursTotal += OurSeconds(cycle, limits, ours);
#ifdef KESTRUNE_HAVE_FFTW
        referenceTotal += FftwSeconds(cycle, limits, reference);
#endif
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(reference.data());
    }
    if (referenceTotal > 0)
        state.counters["ratio"] = oursTotal / referenceTotal;
}
BENCHMARK(WaveTableBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
