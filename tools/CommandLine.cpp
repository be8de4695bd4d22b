// The shared argument reading and the checks before work (see the header).
#include "tools/CommandLine.h"

#include "plugin/TemplateMark.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace cli
{
const char* Arguments::Value()
{
    const std::string option = Current();
    if (m_index + 1 >= m_argc)
        throw UsageError(option + " wants a value");
    return m_argv[++m_index];
}

void Arguments::Unknown() const
{
    throw UsageError("unknown option '" + Current() + "'");
}

long WholeNumber(const char* option, const char* text, long low, long high, const char* unit)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < low || value > high)
        throw UsageError(std::string(option) + " wants a " + (low > 0 ? "positive " : "") +
                         "whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + unit + ", not '" + text + "'");
    return value;
}

std::string WhyNotWritable(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string cannot = "cannot write " + path + ": ";
    if (fs::is_directory(path, ec))
        return cannot + "it is a folder";
    if (fs::exists(path, ec))
        return access(path.c_str(), W_OK) == 0 ? std::string() : cannot + std::strerror(errno);
    const fs::path parent = fs::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    if (!fs::is_directory(folder, ec))
        return cannot + "the folder " + folder + " does not exist";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return cannot + "the folder " + folder + ": " + std::strerror(errno);
    return std::string();
}

std::string WhyNotATemplate(const std::string& path, TemplateKind kind)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot read the template " + path + ": " + std::strerror(errno);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ELF, 64-bit, little-endian, x86-64 (e_machine 62).
    const bool elf = bytes.size() > 20 &&
                     bytes.compare(0, 4,
                                   "\x7f"
                                   "ELF") == 0 &&
                     bytes[4] == 2 && bytes[5] == 1 && bytes[18] == 62 && bytes[19] == 0;
    const char* what = kind == TemplateKind::PluginLibrary ? "the plugin library (libkestrune.so)"
                                                           : "the application (kestrune-app)";
    if (!elf)
        return "the template " + path + " is no x86-64 ELF file: it must be " + what;
    const std::string mark = kestrune::TemplateMarkText(kind == TemplateKind::PluginLibrary);
    if (bytes.find(mark) == std::string::npos)
        return "the template " + path + " is not " + what + " of this run-time";
    return std::string();
}
} // namespace cli
