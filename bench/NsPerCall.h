// The time of one call of f in nanoseconds: a few warm-up calls, then calls until at least
// `budget` has passed. The benchmarks use it to time their references in the same run.
#pragma once

#include <chrono>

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
