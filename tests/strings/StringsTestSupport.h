// What the string components' tests share: the value tests' engine and links, the oracle
// script of tests/fixtures/strings, and hexadecimal transport of byte strings.
#pragma once

#include "tests/support/TestPaths.h"
#include "tests/values/ValuesTestSupport.h"

#include <string>
#include <vector>

namespace stringstest
{
using namespace valuestest;

// Hex keeps zero bytes, quotes, tabs and newlines intact through the command line and the line
// splitting in Oracle.
inline std::string ToHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: 0xe9 as a negative char would index before the digits, whereas
    // here it gives "e9".
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Adding to k instead of subtracting from the size keeps empty input from wrapping around. An
    // odd last digit is dropped.
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    return bytes;
}

// Runs the oracle in `mode` and answers its lines (each split at tabs).
inline std::vector<std::vector<std::string>> Oracle(const std::string& mode,
                                                    const std::vector<std::string>& args,
                                                    const std::vector<std::string>& env = {})
{
    std::vector<std::string> argv{
        "/usr/bin/python3", std::string(KESTRUNE_FIXTURES) + "/strings/strings_oracle.py", mode};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command = "env";
    for (const std::string& e : env)
        command += " '" + e + "'";
    // The quotes keep an empty argument, such as the hex of an empty string, in its place.
    for (const std::string& a : argv)
        command += " '" + a + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // ASSERT macros cannot be used in a function that returns a value, so the later steps test the
    // pipe themselves.
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << "the oracle failed: " << out;
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
    {
        std::vector<std::string> fields;
        size_t start = 0;
        // A line without tabs, even an empty one, still yields one field, so callers may read
        // field 0 of any line.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        lines.push_back(fields);
    }
    return lines;
}
} // namespace stringstest
