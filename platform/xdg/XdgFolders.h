// The per-user folders of the XDG base-directory and user-dirs rules, which stand in for the
// shell folders of the registry and the settings. Paths are UTF-8 (file-system bytes), not
// CString text; callers convert at their edge. The environment is read on every call.
#pragma once

#include <string>

namespace kestrune
{
// $HOME when it is an absolute path, else the password database's home of the user; empty
// when neither is known.
std::string HomeFolder();

// $XDG_CONFIG_HOME when absolute, else home + "/.config" (empty without a home).
std::string XdgConfigHome();

// $XDG_DATA_HOME when absolute, else home + "/.local/share" (empty without a home).
std::string XdgDataHome();

// The documents folder as `xdg-user-dir DOCUMENTS` finds it: XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs, else from the environment; when neither sets it,
// home + "/Documents" (where xdg-user-dir would answer the home itself). Empty without a home.
std::string XdgDocumentsDir();

// The same for any key of user-dirs.dirs ("DESKTOP", "MUSIC", ...): XDG_<key>_DIR from the
// file, else from the environment, else home + `underHome`. Empty without a home.
std::string XdgUserDir(const std::string& key, const char* underHome);
} // namespace kestrune
