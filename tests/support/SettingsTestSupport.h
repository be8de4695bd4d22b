// Helpers shared by the tests of the settings, the registry store and the application folders:
// a private home for one test (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and the machine store's
// folder inside a temporary folder, XDG_DOCUMENTS_DIR unset), restored and removed afterwards;
// an environment variable or a run mode for one scope; a listing of a folder tree.
#pragma once

#include "platform/app/RunMode.h"
#include "tests/support/UtilsTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace testenv
{
using utilstest::ReadFile;
using utilstest::WriteFile;

// Every path below `folder`, relative to it (folders end in '/').
inline std::set<std::string> ListTree(const std::string& folder)
{
    std::set<std::string> out;
    std::error_code ec;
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
    ScopedEnvVar(const ScopedEnvVar&) = delete;
    ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class ScopedSettingsEnv
{
  public:
    ScopedSettingsEnv()
        : m_root(m_folder.Path().string()), m_home("HOME", (m_root + "/home").c_str()),
          m_config("XDG_CONFIG_HOME", (m_root + "/config").c_str()),
          m_data("XDG_DATA_HOME", (m_root + "/data").c_str()),
          m_machine("KESTRUNE_MACHINE_CONFIG_HOME", (m_root + "/machine").c_str()),
          m_documents("XDG_DOCUMENTS_DIR", nullptr)
    {
        std::filesystem::create_directories(Home());
        std::filesystem::create_directories(ConfigHome());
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
    utilstest::TempFolder m_folder;
    std::string m_root;
    ScopedEnvVar m_home, m_config, m_data, m_machine, m_documents;
};

class ScopedRunMode
{
  public:
    explicit ScopedRunMode(int mode) : m_old(GetRunMode()) { SetRunMode(mode); }
    ~ScopedRunMode() { SetRunMode(m_old); }
    ScopedRunMode(const ScopedRunMode&) = delete;
    ScopedRunMode& operator=(const ScopedRunMode&) = delete;

  private:
    int m_old;
};
} // namespace testenv
