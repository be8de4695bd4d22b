// The registry stand-in: a typed store of keys and values kept in one text file per root key.
//
// Keys are backslash-separated paths ("Software\Ostrevane\Kestrune"), compared without regard
// to ASCII case as the registry compares them; a key exists when it or a key below it was
// created. Each value has a registry type and raw data bytes, kept exactly: the typed readers
// and writers (CRegistryAccess) decide what the bytes mean. Key paths, value names and string
// data are Windows-1252 bytes, as every CString is.
//
// Where the files live (each folder is created on the first write):
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/Ostrevane/Kestrune/user.registry
//   HKEY_CLASSES_ROOT   $XDG_CONFIG_HOME/Ostrevane/Kestrune/classes.registry
//   HKEY_USERS          $XDG_CONFIG_HOME/Ostrevane/Kestrune/users.registry
//   HKEY_LOCAL_MACHINE  $KESTRUNE_MACHINE_CONFIG_HOME/Ostrevane/Kestrune/machine.registry
// XDG_CONFIG_HOME defaults to ~/.config, KESTRUNE_MACHINE_CONFIG_HOME to /etc/xdg; a value that
// is not an absolute path is ignored, as the XDG rules say. The environment is read when a
// store is constructed.
//
// Every operation is one transaction on the file. Reads take no lock: writers replace the file
// by rename, so a reader always sees one whole version. Writers hold an flock on "<file>.lock"
// while they read the current version, change it and write the new one to a mkstemp file in the
// same folder that then replaces the file; with `flush`, data and folder are fsync'ed.
//
// A read parses the file once into an index (keys by folded path in an ordered map, so that a
// key's existence through the keys below it is one lookup; the values of a key with more than a
// few by folded name in a hash map), in time linear in the file. Queries (CheckKey, QueryValue)
// of every store object in the process share the last reading of each of the last few files:
// a query opens the file and answers from the reading while the file is the same one with the
// same size and the same modification and status-change times; otherwise, or when the file's
// status changed less than two seconds before (a change within one tick of the file system's
// clock would move none of the times), it reads the file again. Writers always read the file
// afresh under their lock.
//
// A file that cannot be parsed (damaged, truncated, not ours) reads as an empty store; it is left
// alone until the next write that succeeds, which keeps it as "<file>.corrupt", logs a warning
// and writes a fresh file. A file that cannot be opened at all (permissions, a folder in its
// place) also reads as empty, but is never replaced: writes to it fail.
//
// File format (UTF-8 text, one item per line):
//   KESTRUNE-REGISTRY 1
//   [Software\Ostrevane\Kestrune]
//   Show Toolbox=binary:01000000
//   Exe Folder=sz:/home/user/Documents
//   END
// A key line holds the key path in brackets; a value line "name=form:data", where form is
// "binary" (REG_BINARY, hex pairs), "sz" / "expand_sz" (text, to which the terminating NUL is
// added when read) or "hex(N)" (any other type N, or string data without its NUL, as hex pairs).
// Names, paths and text escape control characters, '%' and (in names) '=', '#' and '[' as %XX.
// Blank lines and lines starting with '#' are ignored. The closing END line tells a whole file
// from a truncated one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The root keys, with the values the registry gives them.
enum HKEY : uint32_t
{
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u, // named by scripts, never given a store
};

// Value types (the registry's numbers).
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

namespace kestrune
{
// Result codes, with the registry's numbers, so that a "last result" means what it would there.
enum RegistryResult : int32_t
{
    kRegOk = 0,
    kRegNotFound = 2,          // ERROR_FILE_NOT_FOUND: no such key, value or store
    kRegAccessDenied = 5,      // ERROR_ACCESS_DENIED: the file or its folder cannot be written
    kRegInvalidParameter = 87, // ERROR_INVALID_PARAMETER: a key path or name that is refused
    kRegIoFailed = 1016,       // ERROR_REGISTRY_IO_FAILED: any other failure to write
};

struct RegistryValue
{
    uint32_t type = REG_NONE;
    std::string data;
};

// A key path the store accepts: not empty, at most 32767 bytes, components separated by single
// backslashes, none empty, "." or "..", longer than 255 bytes, or holding '/' or a control
// character (NUL included). Leading and trailing backslashes are refused with the rest: a key
// path never names anything outside its root.
bool IsValidRegistryKeyPath(std::string_view path);

// A value name the store accepts: at most 16383 bytes and no NUL; the empty name is the key's
// default value.
bool IsValidRegistryValueName(std::string_view name);

class RegistryStore
{
  public:
    // The store of a root key. An unknown root, or no home folder to put the file in, gives a
    // store whose every operation fails (kRegNotFound, or kRegAccessDenied for writes).
    explicit RegistryStore(HKEY root);
    // A store kept in the given file (its folder is created on the first write).
    static RegistryStore AtFile(std::string path);

    // Empty when the store has no file.
    const std::string& FilePath() const { return m_path; }

    // kRegOk when the key exists. The empty path names the root, which always exists.
    int32_t CheckKey(std::string_view keyPath) const;
    // Creates the key and the keys above it when missing (no write when it exists).
    int32_t CreateKey(std::string_view keyPath, bool flush);

    int32_t QueryValue(std::string_view keyPath, std::string_view name, RegistryValue& value) const;
    // The names of the keys directly below keyPath, in the order they were first written (each
    // once, in its first spelling); kRegNotFound when the key does not exist.
    int32_t EnumerateSubkeys(std::string_view keyPath, std::vector<std::string>* names) const;
    // Sets or replaces a value of an existing key; never creates the key.
    int32_t SetValue(std::string_view keyPath, std::string_view name, const RegistryValue& value,
                     bool flush);

  private:
    RegistryStore() = default;
    std::string m_path;
    uint32_t m_fileMode = 0600;
};
} // namespace kestrune
