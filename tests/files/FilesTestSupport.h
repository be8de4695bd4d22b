// Helpers of the embedded-archive, document-container and bitmap-store tests: the oracle
// scripts of tests/fixtures/plugin/ run by Debian's python3, hex text, and byte patterns.
#pragma once

#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace filestest
{
inline const std::string kFixtures = KESTRUNE_FIXTURES + "/plugin/";

// Runs a script of tests/fixtures/plugin/ and answers what it printed.
inline std::string RunScript(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{kFixtures + script};
    argv.insert(argv.end(), args.begin(), args.end());
    kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", argv);
    EXPECT_EQ(r.outcome, kestrune::ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Runs a Python text with arguments (sys.argv[1:]) and answers what it printed.
inline std::string RunPython(const std::string& text, const std::vector<std::string>& args = {})
{
    return utilstest::RunPython(text, args);
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// n bytes of a pattern that deflate cannot shrink much but that is easy to check.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> out(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<uint8_t>(x >> 24);
    }
    return out;
}
} // namespace filestest
