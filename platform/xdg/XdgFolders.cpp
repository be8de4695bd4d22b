#include "platform/xdg/XdgFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kestrune
{
namespace
{
std::string AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string UnderHome(const char* tail)
{
    std::string home = HomeFolder();
    return home.empty() ? home : home + tail;
}

// The value of one assignment line of user-dirs.dirs, which the shell sources: a double-quoted
// word with backslash escapes, "$HOME" standing for the home folder. Empty when the line does
// not give an absolute folder.
std::string UserDirValue(const std::string& raw)
{
    std::string value;
    if (!raw.empty() && raw[0] == '"')
    {
        for (size_t i = 1; i < raw.size() && raw[i] != '"'; ++i)
        {
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
    }
    else
        value = raw;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
    {
        std::string home = HomeFolder();
        if (home.empty())
            return {};
        value = home + value.substr(5);
    }
    return !value.empty() && value[0] == '/' ? value : std::string();
}
} // namespace

std::string HomeFolder()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

std::string XdgConfigHome()
{
    std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
    return dir.empty() ? UnderHome("/.config") : dir;
}

std::string XdgDataHome()
{
    std::string dir = AbsoluteEnv("XDG_DATA_HOME");
    return dir.empty() ? UnderHome("/.local/share") : dir;
}

std::string XdgDocumentsDir()
{
    return XdgUserDir("DOCUMENTS", "/Documents");
}

std::string XdgUserDir(const std::string& key, const char* underHome)
{
    const std::string variable = "XDG_" + key + "_DIR";
    const std::string assignment = variable + "=";
    std::string fromFile;
    std::string config = XdgConfigHome();
    if (!config.empty())
    {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        while (std::getline(in, line))
        {
            size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos &&
                line.compare(start, assignment.size(), assignment) == 0)
                fromFile = UserDirValue(line.substr(start + assignment.size()));
        }
    }
    if (!fromFile.empty())
        return fromFile;
    std::string fromEnv = AbsoluteEnv(variable.c_str());
    return fromEnv.empty() ? UnderHome(underHome) : fromEnv;
}
} // namespace kestrune
