// The C++ side of the stream oracles (tests/fixtures/stream/*.py, run by Debian's python3 with
// numpy and scipy): the array file both sides read and write, and running a script. A record
// is a 16-byte name (NUL padded), a kind byte ('f' float32, 'd' float64, 'u' uint32), three
// zero bytes, a little-endian uint32 count and the values; stream arrays hold four lanes per
// sample. A script that cannot run (no python3, no numpy) fails the test: the oracles are part
// of the suite, not optional. A header only.
#pragma once

#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace streamoracle
{
// One array of the file, its values kept as bytes of the declared kind.
struct OracleArray
{
    char kind = 'f';
    std::vector<uint8_t> bytes;

    size_t Count() const { return bytes.size() / (kind == 'd' ? 8 : 4); }
    template <class T> T At(size_t i) const
    {
        T value;
        std::memcpy(&value, bytes.data() + i * sizeof(T), sizeof(T));
        return value;
    }
    // Lane `lane` of sample `sample` as a double (float and uint32 arrays widen).
    double Lane(size_t sample, int lane) const
    {
        const size_t i = sample * 4 + static_cast<size_t>(lane);
        return kind == 'd' ? At<double>(i) : kind == 'f' ? At<float>(i) : At<uint32_t>(i);
    }
    size_t Samples() const { return Count() / 4; }
};

using OracleArrays = std::map<std::string, OracleArray>;

template <class T> OracleArray MakeArray(const std::vector<T>& values)
{
    OracleArray a;
    a.kind = sizeof(T) == 8 ? 'd' : std::is_floating_point_v<T> ? 'f' : 'u';
    a.bytes.resize(values.size() * sizeof(T));
    std::memcpy(a.bytes.data(), values.data(), a.bytes.size());
    return a;
}

inline bool ReadArrays(const std::string& path, OracleArrays* arrays)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)),
                                    std::istreambuf_iterator<char>());
    size_t pos = 0;
    while (pos + 24 <= data.size())
    {
        std::string name(reinterpret_cast<const char*>(&data[pos]), 16);
        name.resize(std::strlen(name.c_str()));
        OracleArray a;
        a.kind = static_cast<char>(data[pos + 16]);
        uint32_t count;
        std::memcpy(&count, &data[pos + 20], 4);
        const size_t size = static_cast<size_t>(count) * (a.kind == 'd' ? 8 : 4);
        pos += 24;
        if (data.size() - pos < size)
            return false;
        a.bytes.assign(data.begin() + static_cast<long>(pos),
                       data.begin() + static_cast<long>(pos + size));
        pos += size;
        (*arrays)[name] = std::move(a);
    }
    return pos == data.size() && !arrays->empty();
}

inline void WriteArrays(const std::string& path, const OracleArrays& arrays)
{
    std::ofstream f(path, std::ios::binary);
    for (const auto& [name, a] : arrays)
    {
        char head[24] = {};
        std::strncpy(head, name.c_str(), 15);
        head[16] = a.kind;
        const uint32_t count = static_cast<uint32_t>(a.Count());
        std::memcpy(head + 20, &count, 4);
        f.write(head, sizeof head);
        f.write(reinterpret_cast<const char*>(a.bytes.data()),
                static_cast<std::streamsize>(a.bytes.size()));
    }
}

// A script of tests/fixtures/stream run with `args`; its exit status (-1 when it did not run
// to its end) and its output.
struct ScriptResult
{
    int status = -1;
    std::string output;
};

inline ScriptResult RunScript(const std::string& script, std::vector<std::string> args)
{
    args.insert(args.begin(), KESTRUNE_FIXTURES + "/stream/" + script);
    const kestrune::ChildProcessResult child = kestrune::RunChildProcess("/usr/bin/python3", args);
    ScriptResult r;
    r.output = child.output;
    if (child.outcome == kestrune::ChildOutcome::Exited)
        r.status = child.exitCode;
    return r;
}

// A file name in the temporary folder, unique to this process and `tag`.
inline std::string TempPath(const std::string& tag)
{
    return (std::filesystem::temp_directory_path() /
            ("kestrune_oracle_" + std::to_string(::getpid()) + "_" + tag + ".bin"))
        .string();
}

// Runs "SCRIPT gen ARGS... OUT" (ARGS split at spaces) and reads the arrays it wrote; fails
// the test when it cannot.
inline OracleArrays Generate(const std::string& script, const std::string& args)
{
    OracleArrays arrays;
    const std::string path = TempPath("gen");
    std::vector<std::string> argv = {"gen"};
    std::istringstream words(args);
    for (std::string word; words >> word;)
        argv.push_back(word);
    argv.push_back(path);
    const ScriptResult r = RunScript(script, argv);
    EXPECT_EQ(r.status, 0) << script << " gen " << args << ": " << r.output;
    EXPECT_TRUE(ReadArrays(path, &arrays)) << script << " gen " << args << " wrote nothing";
    std::filesystem::remove(path);
    return arrays;
}

// Writes `got` and runs "SCRIPT check CASE GOT"; the script's message when it fails.
inline void Check(const std::string& script, const std::string& name, const OracleArrays& got)
{
    const std::string path = TempPath("check");
    WriteArrays(path, got);
    const ScriptResult r = RunScript(script, {"check", name, path});
    EXPECT_EQ(r.status, 0) << script << " check " << name << ": " << r.output;
    std::filesystem::remove(path);
}
} // namespace streamoracle
