// The registry stand-in's file: parsing, writing and the locked read-change-write transaction.
// See RegistryStore.h for the format and the rules.
#include "platform/registry/RegistryStore.h"

#include "platform/mfc/CString.h"
#include "platform/msgbox/Log.h"
#include "platform/text/Win1252.h"
#include "platform/xdg/XdgFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrune
{
namespace
{
constexpr std::string_view kHeader = "KESTRUNE-REGISTRY 1";
constexpr std::string_view kEnd = "END";
constexpr size_t kMaxFileBytes = 16u << 20; // far above any settings file; refuses a stray huge one
constexpr size_t kMaxKeyPath = 32767;
constexpr size_t kMaxKeyComponent = 255;
constexpr size_t kMaxValueName = 16383;
constexpr std::string_view kNameSpecials = "=#[";

struct Entry
{
    std::string name;
    RegistryValue value;
};

struct Key
{
    std::string path;
    std::vector<Entry> values;
};

using Contents = std::vector<Key>;

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

bool KeyExists(const Contents& contents, std::string_view path)
{
    if (path.empty())
        return true;
    for (const Key& key : contents)
    {
        std::string_view p = key.path;
        if (EqualNoCase(p.substr(0, path.size()), path) &&
            (p.size() == path.size() || p[path.size()] == '\\'))
            return true;
    }
    return false;
}

Key* FindKey(Contents& contents, std::string_view path)
{
    for (Key& key : contents)
        if (EqualNoCase(key.path, path))
            return &key;
    return nullptr;
}

Entry* FindEntry(Key& key, std::string_view name)
{
    for (Entry& e : key.values)
        if (EqualNoCase(e.name, name))
            return &e;
    return nullptr;
}

// ---- text encoding of names, paths and strings ---------------------------------------------

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Data bytes are written in lower-case hex, escapes in upper case ("%0A"), as URLs have them.
void AppendHexByte(std::string& out, unsigned char b, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
}

// Windows-1252 bytes to UTF-8, with control characters, '%' and the given extra characters
// escaped as %XX.
std::string EncodeText(std::string_view bytes, std::string_view specials = {})
{
    std::string out;
    for (char c : Win1252ToUtf8(bytes))
    {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '%' || specials.find(c) != std::string_view::npos)
        {
            out += '%';
            AppendHexByte(out, b, true);
        }
        else
            out += c;
    }
    return out;
}

std::optional<std::string> DecodeText(std::string_view text)
{
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            utf8 += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        utf8 += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return Utf8ToWin1252(utf8);
}

std::string EncodeHex(std::string_view data)
{
    std::string out;
    for (char c : data)
        AppendHexByte(out, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> DecodeHex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

bool IsStringType(uint32_t type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

std::string EncodeValue(const RegistryValue& v)
{
    if (v.type == REG_BINARY)
        return "binary:" + EncodeHex(v.data);
    if (IsStringType(v.type) && !v.data.empty() && v.data.back() == '\0')
        return (v.type == REG_SZ ? "sz:" : "expand_sz:") +
               EncodeText(std::string_view(v.data).substr(0, v.data.size() - 1));
    return "hex(" + std::to_string(v.type) + "):" + EncodeHex(v.data);
}

std::optional<RegistryValue> DecodeValue(std::string_view text)
{
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view form = text.substr(0, colon), data = text.substr(colon + 1);
    RegistryValue v;
    std::optional<std::string> bytes;
    if (form == "binary")
    {
        v.type = REG_BINARY;
        bytes = DecodeHex(data);
    }
    else if (form == "sz" || form == "expand_sz")
    {
        v.type = form == "sz" ? REG_SZ : REG_EXPAND_SZ;
        bytes = DecodeText(data);
        if (bytes)
            *bytes += '\0';
    }
    else if (form.size() > 5 && form.substr(0, 4) == "hex(" && form.back() == ')')
    {
        std::string_view number = form.substr(4, form.size() - 5);
        if (number.empty() || number.size() > 10)
            return std::nullopt;
        uint64_t type = 0;
        for (char c : number)
        {
            if (c < '0' || c > '9')
                return std::nullopt;
            type = type * 10 + static_cast<uint64_t>(c - '0');
        }
        if (type > UINT32_MAX)
            return std::nullopt;
        v.type = static_cast<uint32_t>(type);
        bytes = DecodeHex(data);
    }
    if (!bytes)
        return std::nullopt;
    v.data = std::move(*bytes);
    return v;
}

// ---- whole files -----------------------------------------------------------------------------

std::string Serialize(const Contents& contents)
{
    std::string out(kHeader);
    out += '\n';
    for (const Key& key : contents)
    {
        out += '[' + EncodeText(key.path) + "]\n";
        for (const Entry& e : key.values)
            out += EncodeText(e.name, kNameSpecials) + '=' + EncodeValue(e.value) + '\n';
    }
    out += kEnd;
    out += '\n';
    return out;
}

std::optional<Contents> Parse(std::string_view text)
{
    Contents contents;
    Key* current = nullptr;
    bool header = false, ended = false;
    while (!text.empty())
    {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!header)
        {
            if (line != kHeader)
                return std::nullopt;
            header = true;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (ended)
            return std::nullopt; // something after the closing line
        if (line == kEnd)
        {
            ended = true;
            continue;
        }
        if (line[0] == '[')
        {
            if (line.back() != ']')
                return std::nullopt;
            std::optional<std::string> path = DecodeText(line.substr(1, line.size() - 2));
            if (!path || (!path->empty() && !IsValidRegistryKeyPath(*path)))
                return std::nullopt;
            current = FindKey(contents, *path);
            if (!current)
                current = &contents.emplace_back(Key{*path, {}});
            continue;
        }
        size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            return std::nullopt;
        std::optional<std::string> name = DecodeText(line.substr(0, eq));
        std::optional<RegistryValue> value = DecodeValue(line.substr(eq + 1));
        if (!name || !value || !IsValidRegistryValueName(*name))
            return std::nullopt;
        if (Entry* e = FindEntry(*current, *name))
            e->value = std::move(*value);
        else
            current->values.push_back(Entry{std::move(*name), std::move(*value)});
    }
    if (!ended)
        return std::nullopt;
    return contents;
}

enum class FileState
{
    Missing,
    Ok,
    Corrupt,
    Unreadable,
};

FileState LoadFile(const std::string& path, Contents& contents)
{
    contents.clear();
    if (path.empty())
        return FileState::Missing;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
    struct stat st
    {
    };
    std::string text;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
    {
        close(fd);
        return FileState::Corrupt;
    }
    char buffer[16384];
    while (ok)
    {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxFileBytes)
        {
            close(fd);
            return FileState::Corrupt;
        }
    }
    close(fd);
    if (!ok)
        return FileState::Unreadable;
    std::optional<Contents> parsed = Parse(text);
    if (!parsed)
        return FileState::Corrupt;
    contents = std::move(*parsed);
    return FileState::Ok;
}

int32_t ResultOfErrno(int err)
{
    return err == EACCES || err == EPERM || err == EROFS ? kRegAccessDenied : kRegIoFailed;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

// Writes `contents` to a fresh file beside `path` and puts it in place. A damaged file that is
// being replaced is kept as "<path>.corrupt" first.
int32_t ReplaceFile(const std::string& path, const Contents& contents, uint32_t mode, bool flush,
                    bool keepCorrupt)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return ResultOfErrno(errno);
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, Serialize(contents)) &&
              (!flush || fsync(fd) == 0);
    int err = errno;
    if (close(fd) != 0 && ok)
    {
        ok = false;
        err = errno;
    }
    if (ok && keepCorrupt)
    {
        std::string aside = path + ".corrupt";
        std::string kept = rename(path.c_str(), aside.c_str()) == 0
                               ? "it was kept as " + aside
                               : "it could not be kept (" + std::string(strerror(errno)) + ")";
        LogWarning(CString(Utf8ToWin1252("The settings file " + path + " could not be read; " +
                                         kept + " and a new one was written.")));
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0)
    {
        ok = false;
        err = errno;
    }
    if (!ok)
    {
        unlink(temp.c_str());
        return ResultOfErrno(err);
    }
    if (flush)
        SyncFolder(folder);
    return kRegOk;
}

// One locked read-change-write. `change` edits the contents and answers a result; it sets
// `changed` when the file must be written.
template <class Change>
int32_t Transact(const std::string& path, uint32_t mode, bool flush, Change change)
{
    if (path.empty())
        return kRegAccessDenied;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec)
        return ResultOfErrno(ec.value());
    int lock = open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return ResultOfErrno(errno);
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    Contents contents;
    FileState state = LoadFile(path, contents);
    int32_t result = kRegAccessDenied; // a file we cannot read is never replaced
    if (state != FileState::Unreadable)
    {
        bool changed = false;
        result = change(contents, changed);
        if (result == kRegOk && changed)
            result = ReplaceFile(path, contents, mode, flush, state == FileState::Corrupt);
    }
    close(lock);
    return result;
}

bool IsControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

const char* RootFileName(HKEY root)
{
    switch (root)
    {
    case HKEY_CURRENT_USER:
        return "user.registry";
    case HKEY_CLASSES_ROOT:
        return "classes.registry";
    case HKEY_USERS:
        return "users.registry";
    case HKEY_LOCAL_MACHINE:
        return "machine.registry";
    default:
        return nullptr;
    }
}
} // namespace

bool IsValidRegistryKeyPath(std::string_view path)
{
    if (path.empty() || path.size() > kMaxKeyPath)
        return false;
    size_t start = 0;
    while (true)
    {
        size_t end = path.find('\\', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part.size() > kMaxKeyComponent || part == "." || part == "..")
            return false;
        for (char c : part)
            if (c == '/' || IsControl(c))
                return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool IsValidRegistryValueName(std::string_view name)
{
    return name.size() <= kMaxValueName && name.find('\0') == std::string_view::npos;
}

RegistryStore::RegistryStore(HKEY root)
{
    const char* file = RootFileName(root);
    if (!file)
        return;
    std::string base;
    if (root == HKEY_LOCAL_MACHINE)
    {
        const char* env = std::getenv("KESTRUNE_MACHINE_CONFIG_HOME");
        base = env && env[0] == '/' ? env : "/etc/xdg";
    }
    else
        base = XdgConfigHome();
    if (!base.empty())
        m_path = base + "/Ostrevane/Kestrune/" + file;
    // Machine settings are read by every user; the user's own files by the user alone.
    m_fileMode = root == HKEY_LOCAL_MACHINE ? 0644 : 0600;
}

RegistryStore RegistryStore::AtFile(std::string path)
{
    RegistryStore store;
    store.m_path = std::move(path);
    return store;
}

int32_t RegistryStore::CheckKey(std::string_view keyPath) const
{
    if (!keyPath.empty() && !IsValidRegistryKeyPath(keyPath))
        return kRegInvalidParameter;
    if (keyPath.empty())
        return m_path.empty() ? kRegNotFound : kRegOk;
    Contents contents;
    LoadFile(m_path, contents);
    return KeyExists(contents, keyPath) ? kRegOk : kRegNotFound;
}

int32_t RegistryStore::CreateKey(std::string_view keyPath, bool flush)
{
    if (!keyPath.empty() && !IsValidRegistryKeyPath(keyPath))
        return kRegInvalidParameter;
    if (CheckKey(keyPath) == kRegOk)
        return kRegOk;
    return Transact(m_path, m_fileMode, flush,
                    [&](Contents& contents, bool& changed)
                    {
                        if (!KeyExists(contents, keyPath))
                        {
                            contents.push_back(Key{std::string(keyPath), {}});
                            changed = true;
                        }
                        return kRegOk;
                    });
}

int32_t RegistryStore::QueryValue(std::string_view keyPath, std::string_view name,
                                  RegistryValue& value) const
{
    if ((!keyPath.empty() && !IsValidRegistryKeyPath(keyPath)) || !IsValidRegistryValueName(name))
        return kRegInvalidParameter;
    Contents contents;
    LoadFile(m_path, contents);
    if (m_path.empty() || !KeyExists(contents, keyPath))
        return kRegNotFound;
    Key* key = FindKey(contents, keyPath);
    Entry* entry = key ? FindEntry(*key, name) : nullptr;
    if (!entry)
        return kRegNotFound;
    value = entry->value;
    return kRegOk;
}

int32_t RegistryStore::SetValue(std::string_view keyPath, std::string_view name,
                                const RegistryValue& value, bool flush)
{
    if ((!keyPath.empty() && !IsValidRegistryKeyPath(keyPath)) || !IsValidRegistryValueName(name))
        return kRegInvalidParameter;
    return Transact(m_path, m_fileMode, flush,
                    [&](Contents& contents, bool& changed)
                    {
                        if (!KeyExists(contents, keyPath))
                            return static_cast<int32_t>(kRegNotFound);
                        Key* key = FindKey(contents, keyPath);
                        if (!key) // a key that exists because a key below it was created
                            key = &contents.emplace_back(Key{std::string(keyPath), {}});
                        if (Entry* e = FindEntry(*key, name))
                            e->value = value;
                        else
                            key->values.push_back(Entry{std::string(name), value});
                        changed = true;
                        return static_cast<int32_t>(kRegOk);
                    });
}
} // namespace kestrune
