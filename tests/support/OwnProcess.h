// Tests that need the process as it starts (no vendor library opened yet, no message said yet:
// what a process keeps for its life) begin with RUN_IN_OWN_PROCESS(). When ctest runs them,
// each alone, they run where they are; when the program runs more tests than that one (the
// whole program, a filter of several), the test runs again in a new process of the same
// program that runs it alone, and its outcome is this test's. A header only.
#pragma once

#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace ownprocess
{
enum class Outcome
{
    RunHere,
    RanThere, // passed or failed there; a failure was reported here
    SkippedThere,
};

inline Outcome Run()
{
    const testing::UnitTest* unit = testing::UnitTest::GetInstance();
    if (unit->test_to_run_count() <= 1)
        return Outcome::RunHere;
    const testing::TestInfo* test = unit->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    kestrune::ChildProcessOptions options;
    options.timeout = std::chrono::minutes(2);
    // Without this run's sharding (the new process runs one test whatever its shard) and
    // without its report file (which this process writes).
    const auto run =
        kestrune::RunChildProcess("env",
                                  {"-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX", "-u",
                                   "GTEST_OUTPUT", self, "--gtest_filter=" + name},
                                  options);
    if (run.outcome != kestrune::ChildOutcome::Exited || run.exitCode != 0)
    {
        ADD_FAILURE() << name << ", run in a process of its own, failed:\n" << run.output;
        return Outcome::RanThere;
    }
    if (run.output.find("[  PASSED  ] 1 test.") == std::string::npos)
    {
        if (run.output.find("[  SKIPPED ] 1 test") != std::string::npos)
            return Outcome::SkippedThere;
        ADD_FAILURE() << name << " did not run in a process of its own:\n" << run.output;
    }
    return Outcome::RanThere;
}
} // namespace ownprocess

#define RUN_IN_OWN_PROCESS()                                                                       \
    if (const ownprocess::Outcome own = ownprocess::Run(); own == ownprocess::Outcome::RanThere)   \
        return;                                                                                    \
    else if (own == ownprocess::Outcome::SkippedThere)                                             \
    GTEST_SKIP() << "skipped in a process of its own"
