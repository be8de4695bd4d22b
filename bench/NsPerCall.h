// Timing helpers of the benchmarks. Every ratio a benchmark prints comes from RoundRobinNs: the
// path and its references are timed in alternation within one run, batch by batch, on one
// clock, so that a machine that gets busier or quieter during the run weighs on both alike.
// ThreadCpuNs and BestNs time by this thread's CPU time (other processes on a busy machine do
// not count against a loop); NsPerCall is the wall time of one call, for absolute figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <vector>

inline double ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

inline double WallNs()
{
    return std::chrono::duration<double, std::nano>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class Run> double BestNs(Run run)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
    {
        const double start = ThreadCpuNs();
        run();
        best = std::min(best, ThreadCpuNs() - start);
    }
    return best;
}

template <class F>
double NsPerCall(F f, std::chrono::milliseconds budget = std::chrono::milliseconds(50),
                 int warmUp = 10)
{
    using Clock = std::chrono::steady_clock;
    for (int warm = 0; warm < warmUp; ++warm)
        f();
    long calls = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do
    {
        f();
        ++calls;
        elapsed = Clock::now() - start;
    } while (elapsed < budget);
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
}

// ---- round robin ------------------------------------------------------------------------------

enum class BenchClock
{
    ThreadCpu, // this thread's CPU time: work done on this thread only
    Wall,      // the steady clock: work that waits for other threads or processes
};

struct RoundRobinOptions
{
    int rounds = 15;
    std::chrono::milliseconds budget{300}; // for all rounds of all callables together
    BenchClock clock = BenchClock::ThreadCpu;
    int warmUp = 3; // calls of each callable before the rounds
};

struct RoundRobinResult
{
    // [callable][round]: ns per call of that callable in that round
    std::vector<std::vector<double>> rounds;

    // The median ns per call of callable k.
    double Ns(size_t k) const { return Median(rounds[k]); }
    // Callable a over callable b: the median of the per-round ratios, and their range.
    double Ratio(size_t a, size_t b) const { return Median(Ratios(a, b)); }
    double RatioLow(size_t a, size_t b) const
    {
        const auto r = Ratios(a, b);
        return *std::min_element(r.begin(), r.end());
    }
    double RatioHigh(size_t a, size_t b) const
    {
        const auto r = Ratios(a, b);
        return *std::max_element(r.begin(), r.end());
    }

    std::vector<double> Ratios(size_t a, size_t b) const
    {
        std::vector<double> r(rounds[a].size());
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = rounds[a][i] / rounds[b][i];
        return r;
    }
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

// Times every callable in `calls` (each makes the number of calls it is given) round by round: per
// round one batch of each, the order reversed every other round. A batch is as many calls as fill
// its share of the budget (at least one), fixed per callable from its warm-up.
inline RoundRobinResult RoundRobinBatches(const RoundRobinOptions& o,
                                          const std::vector<std::function<void(long)>>& calls)
{
    const auto now = [&] { return o.clock == BenchClock::Wall ? WallNs() : ThreadCpuNs(); };
    const size_t count = calls.size();
    const int rounds = std::max(1, o.rounds);
    const double share = std::chrono::duration<double, std::nano>(o.budget).count() /
                         (static_cast<double>(rounds) * static_cast<double>(count));
    std::vector<long> batch(count, 1);
    for (size_t k = 0; k < count; ++k)
    {
        const double start = now();
        calls[k](std::max(1, o.warmUp));
        const double perCall = (now() - start) / std::max(1, o.warmUp);
        batch[k] = std::max(1L, static_cast<long>(share / std::max(perCall, 1.0)));
    }
    RoundRobinResult result;
    result.rounds.assign(count, std::vector<double>(static_cast<size_t>(rounds)));
    for (int r = 0; r < rounds; ++r)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const size_t k = r % 2 ? count - 1 - i : i;
            const double start = now();
            calls[k](batch[k]);
            result.rounds[k][static_cast<size_t>(r)] =
                (now() - start) / static_cast<double>(batch[k]);
        }
    }
    return result;
}

// The same for plain callables of no arguments (each batch loops over them, so the calls are
// not made through a function pointer each).
template <class... F> RoundRobinResult RoundRobinNs(const RoundRobinOptions& o, F&... f)
{
    return RoundRobinBatches(o, std::vector<std::function<void(long)>>{[&f](long n)
                                                                       {
                                                                           for (long i = 0; i < n;
                                                                                ++i)
                                                                               f();
                                                                       }...});
}

// The usual report of a path against its reference: both timed by RoundRobinNs within the
// benchmark's loop, then the counters `pathCounter` and "reference_ns" (ns per unit, where one
// call makes `units` units: samples, voices) and "ratio", "ratio_lo", "ratio_hi" (path over
// reference). Further callables are timed in the same rounds, after the reference (their
// times are the result's from index 2). A template on the state so that this header needs no
// benchmark library.
template <class State, class Path, class Reference, class... Extra>
RoundRobinResult ReportRoundRobin(State& state, const char* pathCounter, double units, Path& path,
                                  Reference& reference, const RoundRobinOptions& o = {},
                                  Extra&... extra)
{
    RoundRobinResult result;
    for (auto _ : state)
        result = RoundRobinNs(o, path, reference, extra...);
    state.counters[pathCounter] = result.Ns(0) / units;
    state.counters["reference_ns"] = result.Ns(1) / units;
    state.counters["ratio"] = result.Ratio(0, 1);
    state.counters["ratio_lo"] = result.RatioLow(0, 1);
    state.counters["ratio_hi"] = result.RatioHigh(0, 1);
    return result;
}
