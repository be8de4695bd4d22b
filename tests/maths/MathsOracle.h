// Debian's python3 running a script of tests/fixtures/maths/ as the outside reference. A
// missing script or interpreter fails the calling test.
#pragma once

#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mathstest
{
inline std::string RunOracle(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{std::string(KESTRUNE_FIXTURES) + "/maths/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", argv);
    EXPECT_EQ(r.outcome, kestrune::ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace mathstest
