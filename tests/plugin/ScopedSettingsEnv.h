// Test helpers for the settings, the registry store and the folders: a private home for one
// test (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and the machine store's folder inside a fresh
// temporary folder, XDG_DOCUMENTS_DIR unset), restored and removed afterwards; a run mode for
// one scope; small file helpers.
#pragma once

#include "plugin/RunMode.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testenv
{
// Gives a test its own folders and environment and puts the old state back through destructors.
// ScopedSettingsEnv first makes a unique folder, then points the home and XDG variables into it
// through ScopedEnvVar members; at the end it deletes the folder before those members restore the
// old values. ScopedRunMode saves and restores the run mode in the same way. The environment
// belongs to the whole process, so scopes that touch the same variable must end in the reverse
// order of their start, as local objects do.
inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    out << in.rdbuf();
    return out.str();
}

inline void WriteFileText(const std::string& path, const std::string& text)
{
    // An ofstream creates a missing file but not a missing folder, so the folders come first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every path below `folder`, relative to it (folders end in '/').
inline std::set<std::string> ListTree(const std::string& folder)
{
    std::set<std::string> out;
    std::error_code ec;
    // The error code replaces exceptions here: a missing folder gives an empty set, and an error
    // on the way ends the list early.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        std::string rel = std::filesystem::relative(it->path(), folder).string();
        out.insert(it->is_directory() ? rel + "/" : rel);
    }
    return out;
}

class ScopedEnvVar
{
public:
    ScopedEnvVar(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvVar()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    // A copy would restore the variable a second time, perhaps after a later change.
    ScopedEnvVar(const ScopedEnvVar&) = delete;
    ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

private:
    std::string m_name;
    // Empty when the variable was not set, which differs from set to an empty text: the first is
    // unset again, the second set again.
    std::optional<std::string> m_old;
};

class ScopedSettingsEnv
{
public:
    ScopedSettingsEnv()
        : m_root(MakeRoot()), m_home("HOME", (m_root + "/home").c_str()),
          m_config("XDG_CONFIG_HOME", (m_root + "/config").c_str()),
          m_data("XDG_DATA_HOME", (m_root + "/data").c_str()),
          m_machine("KESTRUNE_MACHINE_CONFIG_HOME", (m_root + "/machine").c_str()),
          m_documents("XDG_DOCUMENTS_DIR", nullptr)
    {
        // Only these two folders are made. The data and machine folders do not exist until
        // something creates them, so a fresh root lists as "home/" and "config/".
        std::filesystem::create_directories(Home());
        std::filesystem::create_directories(ConfigHome());
    }
    ~ScopedSettingsEnv()
    {
        // With an error code a failed removal is ignored, where an exception leaving a destructor
        // would end the process.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    ScopedSettingsEnv(const ScopedSettingsEnv&) = delete;
    ScopedSettingsEnv& operator=(const ScopedSettingsEnv&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Home() const { return m_root + "/home"; }
    std::string ConfigHome() const { return m_root + "/config"; }
    std::string DataHome() const { return m_root + "/data"; }
    std::string MachineHome() const { return m_root + "/machine"; }
    std::string StoreFolder() const { return ConfigHome() + "/Ostrevane/Kestrune"; }
    std::string UserStoreFile() const { return StoreFolder() + "/user.registry"; }
    std::string MachineStoreFile() const
    {
        return MachineHome() + "/Ostrevane/Kestrune/machine.registry";
    }

private:
    static std::string MakeRoot()
    {
        // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
        // afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }

    // Must stay above the variables: members are initialised in the order of their declaration,
    // and the values of the variables are built from m_root.
    std::string m_root;
    ScopedEnvVar m_home, m_config, m_data, m_machine, m_documents;
};

class ScopedRunMode
{
public:
    // The initialiser reads the old mode before the body sets the new one.
    explicit ScopedRunMode(int mode) : m_old(GetRunMode()) { SetRunMode(mode); }
    ~ScopedRunMode() { SetRunMode(m_old); }
    ScopedRunMode(const ScopedRunMode&) = delete;
    ScopedRunMode& operator=(const ScopedRunMode&) = delete;

private:
    int m_old;
};
} // namespace testenv
