// ComputeFft against FFTW at 1024 to 65536 points, in the same run. Both transform a complex
// double array in place from the same input, copied in before every transform (ComputeFft
// works in place on split real and imaginary arrays, FFTW on interleaved pairs with a plan
// measured once before timing, FFTW_MEASURE). Both results (FFTW's divided by n, as ComputeFft
// divides) must agree to within 1e-6 of the spectrum's largest magnitude (counter
// max_rel_error). Counter "ratio_vs_fftw": ComputeFft time over FFTW time, the two alternated
// in one run (goal at 65536: at most 5).
#include "code/maths/Fft.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <fftw3.h>

namespace
{
void BM_ComputeFftVsFftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<double> re0(static_cast<size_t>(n)), im0(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        re0[static_cast<size_t>(k)] = std::sin(0.1 * k) + 0.25 * std::cos(1.7 * k);
        im0[static_cast<size_t>(k)] = 0.5 * std::sin(0.03 * k);
    }
    std::vector<double> re(re0), im(im0);
    const auto ours = [&]
    {
        std::memcpy(re.data(), re0.data(), re0.size() * sizeof(double));
        std::memcpy(im.data(), im0.data(), im0.size() * sizeof(double));
        ComputeFft(1, n, re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
    };
    fftw_complex* data = fftw_alloc_complex(static_cast<size_t>(n));
    // FFTW_MEASURE overwrites the array while it plans: the input is copied in afterwards
    fftw_plan plan = fftw_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    const auto reference = [&]
    {
        for (int k = 0; k < n; ++k)
        {
            data[k][0] = re0[static_cast<size_t>(k)];
            data[k][1] = im0[static_cast<size_t>(k)];
        }
        fftw_execute(plan);
        benchmark::DoNotOptimize(data);
    };
    for (auto _ : state)
        ours();
    ours();
    reference();
    double largest = 0, error = 0;
    for (int k = 0; k < n; ++k)
    {
        const size_t i = static_cast<size_t>(k);
        // ComputeFft divides its forward transform by n, FFTW does not
        const double fre = data[k][0] / n, fim = data[k][1] / n;
        largest = std::max(largest, std::hypot(fre, fim));
        error = std::max(error, std::hypot(re[i] - fre, im[i] - fim));
    }
    state.counters["max_rel_error"] = error / largest;
    if (!(error <= 1e-6 * largest))
        state.SkipWithError("ComputeFft's spectrum differs from FFTW's");
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(400);
    const RoundRobinResult r = RoundRobinNs(options, ours, reference);
    state.counters["us_computefft"] = r.Ns(0) / 1000.0;
    state.counters["us_fftw"] = r.Ns(1) / 1000.0;
    state.counters["ratio_vs_fftw"] = r.Ratio(0, 1);
    fftw_destroy_plan(plan);
    fftw_free(data);
}
} // namespace

BENCHMARK(BM_ComputeFftVsFftw)->RangeMultiplier(2)->Range(1024, 65536);
