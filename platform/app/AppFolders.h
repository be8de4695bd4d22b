// The application's folders: install folder, per-user data, documents, toolbox module folders,
// export templates and the running plugin's own folder. Paths are POSIX paths with '/' between
// components, held as CString text (Windows-1252; converted from and to the file system's UTF-8
// here). None of these fail: they fall back to the install folder or to empty text.
//
// Shell folders map onto the XDG places (platform/xdg/XdgFolders.h) by the table
// platform/app/ShellFolders.def: number 0 is the desktop, 5 the documents, 0x1A the per-user
// application data; any number the table does not hold answers empty text.
//
// Files of the install folder: "icon.ico", "upx", the plugin templates "libkestrune.so" (64-bit)
// and "libkestrune32.so" (32-bit), the application templates "kestrune-app" and
// "kestrune-app32".
#pragma once

#include "platform/files/PathUtils.h"
#include "platform/mfc/CString.h"

// Shell folder numbers, as schematics may pass them, and the flag bits that may ride along.
#define SHELL_FOLDER(name, number, ...) inline constexpr int CSIDL_##name = number;
#include "platform/app/ShellFolders.def"
#undef SHELL_FOLDER
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;

// "Kestrune".
CString GetProductName();

// Run mode 0: the folder of the running executable. Run modes 3 and 4: the string "Install
// Folder" under HKEY_LOCAL_MACHINE and the settings' key path, opened read-only (empty when
// missing). Other run modes: empty.
CString GetInstallFolder();

// The folder of a shell folder number (see above); empty when it has none or when it cannot
// be created.
CString GetSpecialFolder(int csidl);

// The CSIDL_APPDATA folder + "/Kestrune", created when missing; the install folder when there
// is no such folder.
CString GetAppDataFolder();
// The CSIDL_PERSONAL folder; the install folder when there is none.
CString GetDocumentsFolder();

CString GetModulesFolder();     // install folder + "/Modules"
CString GetUserModulesFolder(); // per-user data folder + "/Modules"

// The toolbox's module categories and paths, over the installed and the user's modules
// folders (the folder-taking forms are in platform/files/PathUtils.h).
std::vector<ModuleCategory> ListModuleCategories();
CString FindModuleCategoryFolder(const CString& name);
CString MakeToolboxModulePath(const CString& name, const CString& category);
CString GetDefaultIconPath(); // install folder + "/icon.ico"
CString GetExeTemplatePath(bool is64);
CString GetVstTemplatePath(bool is64);
CString GetUpxPath(); // install folder + "/upx"

// The running plugin's own file path, stored at start-up by the plugin-header reader.
void SetPluginPath(const CString& path);
// The folder of that path (GetFolderOfPath; empty when none was set).
CString GetPluginFolder();
