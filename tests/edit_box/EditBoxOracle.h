// Debian's python3 running tests/fixtures/values/editbox.py, the edit box's reference. A
// missing script or interpreter fails the calling test.
#pragma once

#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace editboxtest
{
inline std::string RunOracle(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{std::string(KESTRUNE_FIXTURES) + "/values/editbox.py"};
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

// Every payload form of the reference, read once per process.
inline std::vector<uint8_t> PayloadBytes(const std::string& name)
{
    static const std::vector<std::string> lines = Lines(RunOracle({"payloads"}));
    for (const std::string& line : lines)
    {
        const size_t space = line.find(' ');
        if (line.substr(0, space) != name)
            continue;
        const std::string hex = line.substr(space + 1);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }
    ADD_FAILURE() << "no payload " << name;
    return {};
}
} // namespace editboxtest
