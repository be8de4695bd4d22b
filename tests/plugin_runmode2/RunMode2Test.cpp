// Run mode 2: GetAppSettings() answers the defaults, and neither loading, saving nor the window
// placement touches the settings store or creates a file or folder.
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
std::string Env(const char* name)
{
    return std::getenv(name);
}

const std::set<std::string> kPlantedStore = {"Ostrevane/", "Ostrevane/Kestrune/",
                                             "Ostrevane/Kestrune/user.registry"};

TEST(RunMode2, SettingsAreTheDefaultsAndTheStoreIsNotRead)
{
    ASSERT_EQ(GetRunMode(), kRunModePlugin);
    const std::string config = Env("XDG_CONFIG_HOME");
    const std::string store = config + "/Ostrevane/Kestrune/user.registry";
    const std::string before = testenv::ReadFile(store);

    CAppSettings* s = GetAppSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetAppSettings(), s);
    EXPECT_EQ(s->m_triggerLimit, 1000);
    EXPECT_EQ(s->m_defaultZoom, 8.0f);
    EXPECT_EQ(s->m_lastMaxCodeSize, 500000);
    EXPECT_EQ(s->m_rubyTimeout, 8000);
    EXPECT_TRUE(s->m_showToolbox);
    EXPECT_EQ(s->m_appExport[0].m_folder, "");            // no documents folder in the plugin
    EXPECT_EQ(s->m_appExport[0].m_iconPath, "/icon.ico"); // no install folder either
    EXPECT_EQ(s->m_vstExport[1].m_folder, (Env("HOME") + "/.vst").c_str());
    EXPECT_FALSE(s->m_windowPositionRead);

    s->m_showToolbox = false;
    s->SaveToRegistry();
    s->LoadFromRegistry();
    EXPECT_FALSE(s->m_showToolbox);
    WindowPlacement p{44};
    WriteWindowPlacement(p);
    EXPECT_FALSE(ReadWindowPlacement(p));

    EXPECT_EQ(testenv::ListTree(config), kPlantedStore); // no lock file, no temporary file
    EXPECT_EQ(testenv::ReadFile(store), before);
    EXPECT_TRUE(testenv::ListTree(Env("HOME")).empty()); // no Documents, no .vst
}

TEST(RunMode2, AFreshSettingsObjectCreatesNoFileOrFolder)
{
    testenv::ScopedSettingsEnv empty;
    CAppSettings s;
    s.LoadFromRegistry();
    s.m_zubrik = "board";
    s.SaveToRegistry();
    EXPECT_EQ(s.m_triggerLimit, 1000);
    EXPECT_TRUE(testenv::ListTree(empty.ConfigHome()).empty());
    EXPECT_TRUE(testenv::ListTree(empty.Home()).empty());
    EXPECT_EQ(GetInstallFolder(), "");
}
} // namespace
