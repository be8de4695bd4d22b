// The time of one call of f in nanoseconds: a few warm-up calls, then calls until at least
// `budget` has passed. The benchmarks use it to time their references in the same run.
// ThreadCpuNs and BestNs time by this thread's CPU time instead, so that other processes on a
// busy machine do not count against a loop: BestNs is the fastest of five rounds, the round
// least disturbed by the machine.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

inline double ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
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

// Path and reference timed alternately within one run: each round times `calls` calls of the
// path, then `calls` calls of the reference, by this thread's CPU time, so that whatever the
// machine does meanwhile falls on both alike. Ratios are path over reference per round; the
// result holds their lowest, median and highest, and the median nanoseconds per call of each.
struct RoundRobinResult
{
    double pathNs = 0;
    double referenceNs = 0;
    double ratioLow = 0;
    double ratioMedian = 0;
    double ratioHigh = 0;
};

template <class Path, class Reference>
RoundRobinResult RoundRobin(Path path, Reference reference, int rounds = 21,
                            std::chrono::microseconds roundBudget = std::chrono::microseconds(2000))
{
    // As many calls per round as the slower of the two makes in the budget.
    const double slower = std::max(NsPerCall(path, std::chrono::milliseconds(5), 100),
                                   NsPerCall(reference, std::chrono::milliseconds(5), 100));
    const long calls = std::max(1L, static_cast<long>(roundBudget.count() * 1000.0 / slower));
    auto time = [calls](auto& f)
    {
        const double start = ThreadCpuNs();
        for (long i = 0; i < calls; ++i)
            f();
        return (ThreadCpuNs() - start) / static_cast<double>(calls);
    };
    std::vector<double> ratios, pathNs, referenceNs;
    for (int r = 0; r < rounds; ++r)
    {
        pathNs.push_back(time(path));
        referenceNs.push_back(time(reference));
        ratios.push_back(pathNs.back() / referenceNs.back());
    }
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    RoundRobinResult result;
    result.pathNs = median(pathNs);
    result.referenceNs = median(referenceNs);
    result.ratioLow = *std::min_element(ratios.begin(), ratios.end());
    result.ratioHigh = *std::max_element(ratios.begin(), ratios.end());
    result.ratioMedian = median(ratios);
    return result;
}
