/*
 * Builds the application's folder paths from two kinds of root: the install folder, whose source
 * depends on the run mode, and the shell folders, which a table maps to places under the user's
 * home. Most other getters append a fixed name to one of these roots, and the toolbox functions
 * pass both modules folders on to the folder-taking forms. File system text is converted from
 * UTF-8 before it leaves as CString. The only state kept here is the plugin path, which has to be
 * set before the plugin's folder can be answered.
 */
#include "platform/app/AppFolders.h"

#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/files/PathUtils.h"
#include "platform/registry/CRegistryAccess.h"
#include "platform/text/Win1252.h"
#include "platform/xdg/XdgFolders.h"

#include <filesystem>
#include <mutex>

namespace
{
CString FromFileSystem(const std::string& path)
{
    return CString(kestrune::Utf8ToWin1252(path));
}

// Creates the folder with every missing level; answers whether it is there afterwards.
bool MakeFolder(const std::string& path)
{
    // The outcome is judged by looking at the disk afterwards, so a folder that already existed
    // counts as success. The error_code overload turns a failed look into false instead of an
    // exception.
    CreateFolderPath(FromFileSystem(path));
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// A function-local static is built on the first call, so the lock and the path can be used even
// while other statics are still being initialised.
std::mutex& PluginPathMutex()
{
    static std::mutex m;
    return m;
}

CString& PluginPath()
{
    static CString path;
    return path;
}
} // namespace

CString GetProductName()
{
    return "Kestrune";
}

CString GetInstallFolder()
{
    if (GetRunMode() == kRunModeEditor)
    {
        std::error_code ec;
        // On Linux this link points to the running executable, so the answer does not depend on
        // the working directory.
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? CString() : FromFileSystem(exe.parent_path().string());
    }
    if (IsFLStudioMode())
    {
        CRegistryAccess registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (registry.OpenKey(GetRegistryKeyPath(), false, true))
            return registry.ReadString("Install Folder", CString());
    }
    return CString();
}

CString GetSpecialFolder(int csidl)
{
    enum class Place
    {
        UserDir,
        DataHome,
        Home,
        Vst
    };
    struct Row
    {
        int number;
        Place place;
        const char* key;
        const char* underHome;
        bool create;
    };
    // The rows come from the same list as the CSIDL_ constants in the header, so a number and its
    // place are edited together.
    static constexpr Row kRows[] = {
#define SHELL_FOLDER(name, number, place, key, underHome, create)                                  \
    {number, Place::place, key, underHome, create},
#include "platform/app/ShellFolders.def"
#undef SHELL_FOLDER
    };
    // Drops the flag bits before the search: 0x801A (CSIDL_APPDATA with CSIDL_FLAG_CREATE) becomes
    // 0x1A. Whether a folder is created is decided by the row, not by that flag.
    const int number = csidl & ~CSIDL_FLAG_MASK;
    for (const Row& row : kRows)
    {
        if (row.number != number)
            continue;
        std::string folder;
        switch (row.place)
        {
        case Place::UserDir:
            folder = kestrune::XdgUserDir(row.key, row.underHome);
            break;
        case Place::DataHome:
            folder = kestrune::XdgDataHome();
            break;
        case Place::Home:
            folder = kestrune::HomeFolder();
            break;
        case Place::Vst:
            folder = kestrune::HomeFolder();
            if (!folder.empty())
                folder += "/.vst";
            break;
        }
        // A row without the create mark is answered without checking that its folder exists.
        if (folder.empty() || (row.create && !MakeFolder(folder)))
            return CString();
        return FromFileSystem(folder);
    }
    return CString();
}

CString GetAppDataFolder()
{
    CString appData = GetSpecialFolder(CSIDL_APPDATA);
    if (appData.IsEmpty())
        return GetInstallFolder();
    CString folder = appData + "/" + GetProductName();
    CreateFolderPath(folder);
    return folder;
}

CString GetDocumentsFolder()
{
    CString documents = GetSpecialFolder(CSIDL_PERSONAL);
    return documents.IsEmpty() ? GetInstallFolder() : documents;
}

CString GetModulesFolder()
{
    return GetInstallFolder() + "/Modules";
}

CString GetUserModulesFolder()
{
    return GetAppDataFolder() + "/Modules";
}

CString GetDefaultIconPath()
{
    return GetInstallFolder() + "/icon.ico";
}

CString GetExeTemplatePath(bool is64)
{
    return GetInstallFolder() + (is64 ? "/kestrune-app" : "/kestrune-app32");
}

CString GetVstTemplatePath(bool is64)
{
    return GetInstallFolder() + (is64 ? "/libkestrune.so" : "/libkestrune32.so");
}

CString GetUpxPath()
{
    return GetInstallFolder() + "/upx";
}

void SetPluginPath(const CString& path)
{
    std::lock_guard lock(PluginPathMutex());
    PluginPath() = path;
}

CString GetPluginFolder()
{
    std::lock_guard lock(PluginPathMutex());
    // The result is built before the lock is released, so a concurrent SetPluginPath cannot change
    // the text while it is being read.
    return GetFolderOfPath(PluginPath());
}

std::vector<ModuleCategory> ListModuleCategories()
{
    return ListModuleCategories(GetModulesFolder());
}

CString FindModuleCategoryFolder(const CString& name)
{
    return FindModuleCategoryFolder(name, GetModulesFolder());
}

CString MakeToolboxModulePath(const CString& name, const CString& category)
{
    return MakeToolboxModulePath(name, category, GetModulesFolder(), GetUserModulesFolder());
}
