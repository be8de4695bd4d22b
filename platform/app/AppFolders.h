// The application's folders: install folder, per-user data, documents, toolbox module folders,
// export templates and the running plugin's own folder. Paths are POSIX paths with '/' between
// components, held as CString text (Windows-1252; converted from and to the file system's UTF-8
// here). None of these fail: they fall back to the install folder or to empty text.
//
// Shell folders map onto the XDG places (platform/xdg/XdgFolders.h):
//   CSIDL_APPDATA                 $XDG_DATA_HOME, or ~/.local/share (created when missing)
//   CSIDL_PERSONAL                the XDG documents folder, or ~/Documents (created when missing)
//   CSIDL_PROGRAM_FILES, ..._X86  ~/.vst, the Linux VST folder, where exported plugins go by
//                                 default; it is not created here (Program Files always exists
//                                 on Windows, and reading the settings should not make a plugin
//                                 folder appear)
// Any other number answers empty text.
//
// Files of the install folder: "icon.ico", "upx", the plugin templates "libkestrune.so" (64-bit)
// and "libkestrune32.so" (32-bit), the application templates "kestrune-app" and
// "kestrune-app32".
#pragma once

#include "platform/files/PathUtils.h"
#include "platform/mfc/CString.h"

// Shell folder numbers, as schematics may pass them, and the flag bits that may ride along.
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002A;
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
