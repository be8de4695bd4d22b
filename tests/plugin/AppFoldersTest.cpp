// The application folders: the install folder by run mode, the shell folders on their XDG
// places (the documents folder checked against xdg-user-dir), the folders built on them, and
// the plugin's own folder.
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/registry/CRegistryAccess.h"
#include "platform/text/Win1252.h"
#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using testenv::ScopedEnvVar;
using testenv::ScopedRunMode;
using testenv::ScopedSettingsEnv;
namespace fs = std::filesystem;

// The environment is built before the run mode is set, and both are in place before a test body
// asks for a folder. Tests for other modes set their own on top.
class AppFoldersTest : public ::testing::Test
{
  protected:
    ScopedSettingsEnv m_env;
    ScopedRunMode m_mode{kRunModeEditor};
};

// What `xdg-user-dir DOCUMENTS` answers in the test's environment.
std::string XdgUserDirDocuments()
{
    kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdg-user-dir", {"DOCUMENTS"});
    // EXPECT is used because ASSERT expands to a plain return, which does not compile in a
    // function that returns a string.
    EXPECT_EQ(r.outcome, kestrune::ChildOutcome::Exited);
    std::string out = r.output;
    // The tool ends its answer with a newline, which has to go before the text can be compared
    // with a path.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(AppFoldersTest, InstallFolderHoldsTheRunningExecutableInRunMode0)
{
    EXPECT_EQ(GetProductName(), "Kestrune");
    CString install = GetInstallFolder();
    ASSERT_FALSE(install.IsEmpty());
    // The test executable itself ties the install folder to a real place. The paths below are
    // compared as text alone, and their files need not exist.
    EXPECT_TRUE(fs::is_regular_file(install.Str() + "/test_plugin")) << install;
    EXPECT_EQ(GetModulesFolder(), install + "/Modules");
    EXPECT_EQ(GetDefaultIconPath(), install + "/icon.ico");
    EXPECT_EQ(GetUpxPath(), install + "/upx");
    EXPECT_EQ(GetVstTemplatePath(true), install + "/libkestrune.so");
    EXPECT_EQ(GetVstTemplatePath(false), install + "/libkestrune32.so");
    EXPECT_EQ(GetExeTemplatePath(true), install + "/kestrune-app");
    EXPECT_EQ(GetExeTemplatePath(false), install + "/kestrune-app32");
}

TEST_F(AppFoldersTest, InstallFolderComesFromTheMachineStoreInRunModes3And4)
{
    {
        // The value goes into the machine store, not into the user store that CRegistryAccess
        // opens when no root key is set.
        CRegistryAccess machine;
        machine.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(machine.OpenKey(GetRegistryKeyPath(), true));
        ASSERT_TRUE(machine.WriteString("Install Folder", "/opt/kestrune"));
    }
    for (int mode : {3, 4})
    {
        ScopedRunMode m(mode);
        EXPECT_EQ(GetInstallFolder(), "/opt/kestrune");
        EXPECT_EQ(GetDefaultIconPath(), "/opt/kestrune/icon.ico");
    }
    // The machine value is still there, but modes 1 and 2 do not take it. With an empty install
    // folder the modules path shrinks to "/Modules", because the parts are simply joined.
    for (int mode : {1, 2})
    {
        ScopedRunMode m(mode);
        EXPECT_EQ(GetInstallFolder(), "");
        EXPECT_EQ(GetModulesFolder(), "/Modules");
    }
    // Deleting the store file must show at once, so the folder found earlier in this test may not
    // be remembered.
    fs::remove(m_env.MachineStoreFile());
    ScopedRunMode fl(kRunModeFLStudio);
    EXPECT_EQ(GetInstallFolder(), "");
    // A user value of that name is not the install folder.
    CRegistryAccess user;
    ASSERT_TRUE(user.OpenKey(GetRegistryKeyPath(), true));
    ASSERT_TRUE(user.WriteString("Install Folder", "/home/elsewhere"));
    EXPECT_EQ(GetInstallFolder(), "");
}

TEST_F(AppFoldersTest, AppDataFolderIsTheXdgDataHomeWithTheProductName)
{
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), m_env.DataHome());
    // The create flag is combined with the folder number by OR and must not change which folder is
    // meant.
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE), m_env.DataHome());
    EXPECT_EQ(GetAppDataFolder(), m_env.DataHome() + "/Kestrune");
    // Checked after the call above: asking for the application data folder is what brings it into
    // being.
    EXPECT_TRUE(fs::is_directory(m_env.DataHome() + "/Kestrune"));
    EXPECT_EQ(GetUserModulesFolder(), m_env.DataHome() + "/Kestrune/Modules");

    // Unset or relative: ~/.local/share.
    for (const char* value : {static_cast<const char*>(nullptr), "relative/data"})
    {
        // nullptr stands for an unset variable. The XDG rules demand an absolute path, so a
        // relative value counts as unset too.
        ScopedEnvVar data("XDG_DATA_HOME", value);
        EXPECT_EQ(GetAppDataFolder(), m_env.Home() + "/.local/share/Kestrune");
        EXPECT_TRUE(fs::is_directory(m_env.Home() + "/.local/share/Kestrune"));
    }
}

TEST_F(AppFoldersTest, DocumentsFolderIsWhereXdgUserDirFindsIt)
{
    // Lines of user-dirs.dirs, as xdg-user-dirs-update writes them and as users edit them.
    const std::string lines[] = {
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"",
        "  XDG_DOCUMENTS_DIR=\"" + m_env.Root() + "/abs docs\"",
        "XDG_DOCUMENTS_DIR=\"$HOME/Doc \\\"quoted\\\"\"",
        "XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"",
        "XDG_DOCUMENTS_DIR=\"$HOME/J\xC3\xB6rg\"",
    };
    // The expected path comes from xdg-user-dir, not from this test. That tool reads the file as
    // shell code, so escaped quotes are undone and the second of two assignments wins.
    for (const std::string& line : lines)
    {
        SCOPED_TRACE(line);
        // The desktop line comes first, so a reader that takes the first directory it meets,
        // whatever its key, gets the wrong folder.
        testenv::WriteFile(m_env.ConfigHome() + "/user-dirs.dirs",
                           "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + line +
                               "\n");
        std::string oracle = XdgUserDirDocuments();
        ASSERT_FALSE(oracle.empty());
        CString documents = GetSpecialFolder(CSIDL_PERSONAL);
        // The CString holds Windows-1252 text and the tool answers in UTF-8, so the F6 in J\xF6rg
        // has to become C3 B6 before the two can be equal.
        EXPECT_EQ(kestrune::Win1252ToUtf8(documents.View()), oracle);
        EXPECT_TRUE(fs::is_directory(oracle)); // created when missing
        EXPECT_EQ(GetDocumentsFolder(), documents);
    }
    // No user-dirs.dirs: the environment, else ~/Documents (xdg-user-dir would answer ~).
    fs::remove(m_env.ConfigHome() + "/user-dirs.dirs");
    {
        // The inner block ends the variable's life, so the check after it sees neither a file nor
        // an environment value.
        ScopedEnvVar env("XDG_DOCUMENTS_DIR", (m_env.Root() + "/from-env").c_str());
        EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), m_env.Root() + "/from-env");
    }
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), m_env.Home() + "/Documents");
    EXPECT_TRUE(fs::is_directory(m_env.Home() + "/Documents"));
}

// Every user-dirs place of the shell folder table is where `xdg-user-dir KEY` finds it, under
// the test's temporary home; the desktop (number 0) also without a user-dirs.dirs.
TEST_F(AppFoldersTest, ShellFolderTableAgreesWithXdgUserDir)
{
    auto oracle = [](const char* key)
    {
        kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdg-user-dir", {key});
        EXPECT_EQ(r.exitCode, 0);
        std::string out = r.output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    // Both desktop numbers map to the one DESKTOP key of user-dirs.dirs.
    struct Row
    {
        int csidl;
        const char* key;
    } rows[] = {{CSIDL_DESKTOP, "DESKTOP"},    {CSIDL_DESKTOPDIRECTORY, "DESKTOP"},
                {CSIDL_PERSONAL, "DOCUMENTS"}, {CSIDL_MYMUSIC, "MUSIC"},
                {CSIDL_MYVIDEO, "VIDEOS"},     {CSIDL_MYPICTURES, "PICTURES"},
                {CSIDL_TEMPLATES, "TEMPLATES"}};
    // Names such as Schreibtisch differ from the English defaults, so a hard-wired folder name
    // would not pass. The templates folder is absolute, to cover a line without $HOME.
    testenv::WriteFile(
        m_env.ConfigHome() + "/user-dirs.dirs",
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_TEMPLATES_DIR=\"" +
            m_env.Root() + "/Vorlagen\"\n");
    for (const Row& row : rows)
    {
        const std::string expected = oracle(row.key);
        ASSERT_FALSE(expected.empty()) << row.key;
        EXPECT_EQ(kestrune::Win1252ToUtf8(GetSpecialFolder(row.csidl).View()), expected) << row.key;
        EXPECT_TRUE(fs::is_directory(expected)) << row.key;
    }
    fs::remove(m_env.ConfigHome() + "/user-dirs.dirs");
    // Without the file xdg-user-dir still answers ~/Desktop for DESKTOP but the bare home folder
    // for other keys, so the desktop alone can be compared in this state.
    EXPECT_EQ(kestrune::Win1252ToUtf8(GetSpecialFolder(0).View()), oracle("DESKTOP"));
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROFILE), m_env.Home());
    EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), m_env.DataHome());
}

TEST_F(AppFoldersTest, ProgramFilesFoldersAreTheVstFolderAndAreNotCreated)
{
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), m_env.Home() + "/.vst");
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILESX86 | CSIDL_FLAG_CREATE), m_env.Home() + "/.vst");
    // This has to come after both calls: not even the create flag may bring the folder into being.
    EXPECT_FALSE(fs::exists(m_env.Home() + "/.vst"));
    // Shell folders without a place here answer empty text.
    for (int csidl : {0x0023, 0x002E, 0x00FF, -1})
        EXPECT_EQ(GetSpecialFolder(csidl), "") << csidl;
}

TEST_F(AppFoldersTest, PathsOutsideWindows1252BecomeCStringTextAtTheEdge)
{
    // The variable holds UTF-8 bytes, as the file system does, while the returned CString holds
    // one byte for each accented letter: C3 A9 becomes E9.
    ScopedEnvVar data("XDG_DATA_HOME", (m_env.Root() + "/d\xC3\xA9j\xC3\xA0").c_str()); // déjà
    CString folder = GetAppDataFolder();
    EXPECT_EQ(folder, (m_env.Root() + "/d\xE9j\xE0/Kestrune").c_str());
    // The folder on disk keeps the UTF-8 name. Creating it from the CString bytes would have made
    // a second, wrongly named folder.
    EXPECT_TRUE(fs::is_directory(m_env.Root() + "/d\xC3\xA9j\xC3\xA0/Kestrune"));
}

TEST_F(AppFoldersTest, PluginFolderIsTheFolderOfThePluginPath)
{
    // The folder is the text before the last slash. For "/plugin.so" that is empty, the same
    // answer as for a path without a slash.
    struct Case
    {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/usr/lib/vst/My Synth.so", "/usr/lib/vst"},
        {"/plugin.so", ""},
        {"plugin.so", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SetPluginPath(c.path);
        EXPECT_EQ(GetPluginFolder(), c.folder) << c.path;
    }
    // The plugin path is not part of the fixture, so it is cleared by hand for later tests.
    SetPluginPath("");
}
} // namespace

TEST_F(AppFoldersTest, ToolboxModulePathsUseTheInstalledAndUserModulesFolders)
{
    // The colon is dropped from the file name, and the category User leads to the user's modules
    // folder. The System category below leads to the installed one, and an empty name becomes
    // noname.
    EXPECT_EQ(MakeToolboxModulePath("My:Synth", "User"),
              m_env.DataHome() + "/Kestrune/Modules/User/MySynth.hom");
    EXPECT_EQ(MakeToolboxModulePath("", "System"), GetModulesFolder() + "/System/noname.hom");
    EXPECT_EQ(FindModuleCategoryFolder("No such category"), "");
}
