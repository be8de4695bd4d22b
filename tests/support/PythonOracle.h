// Debian's python3 running a reference script of tests/fixtures/ and what it printed, split
// into lines. A missing script or interpreter fails the calling test. A header only.
#pragma once

#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pythonoracle
{
// `script` is relative to tests/fixtures/ ("maths/fft.py").
inline std::string Run(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{std::string(KESTRUNE_FIXTURES) + "/" + script};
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
} // namespace pythonoracle
