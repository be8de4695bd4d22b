// Helpers shared by the tests of the file, process and string utilities: a temporary folder
// that removes itself, small file writers, and Debian's python3 as an outside reference. A
// header only: tests/support/ holds no test executable of its own.
#pragma once

#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace utilstest
{
class TempFolder
{
  public:
    TempFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrune-utils-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = std::filesystem::canonical(pattern);
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return (m_path / rel).string(); }

  private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a script with Debian's python3 and answers what it printed.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv{"-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", argv);
    EXPECT_EQ(r.outcome, kestrune::ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}
} // namespace utilstest
