// Debian's python3 running tests/fixtures/values/editbox.py, the edit box's reference. A
// missing script or interpreter fails the calling test.
#pragma once

#include "tests/support/PythonOracle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace editboxtest
{
inline std::string RunOracle(const std::vector<std::string>& args)
{
    return pythonoracle::Run("values/editbox.py", args);
}
using pythonoracle::Lines;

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
