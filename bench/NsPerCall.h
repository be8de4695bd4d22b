// The time of one call of f in nanoseconds: a few warm-up calls, then calls until at least
// `budget` has passed. The benchmarks use it to time their references in the same run.
// ThreadCpuNs and BestNs time by this thread's CPU time instead, so that other processes on a
// busy machine do not count against a loop: BestNs is the fastest of five rounds, the round
// least disturbed by the machine.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>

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
