// The registry stand-in's file: parsing, writing and the locked read-change-write transaction.
// See RegistryStore.h for the format and the rules.
#include "platform/registry/RegistryStore.h"

#include "platform/mfc/CString.h"
#include "platform/msgbox/Log.h"
#include "platform/text/Win1252.h"
#include "platform/xdg/XdgFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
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

// The form names and paths are indexed under: ASCII letters in lower case.
std::string Folded(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = FoldAscii(c);
    return out;
}

struct Entry
{
    std::string name;
    RegistryValue value;
};

// A key's values in file order, found by name without regard to case. Most keys hold a handful
// of values and are searched in order; a key with more gets a hash index of its names.
class Key
{
  public:
    explicit Key(std::string keyPath) : path(std::move(keyPath)) {}

    const std::vector<Entry>& Values() const { return m_values; }

    const Entry* Find(std::string_view name) const
    {
        if (m_byName.empty())
        {
            for (const Entry& e : m_values)
                if (EqualNoCase(e.name, name))
                    return &e;
            return nullptr;
        }
        auto it = m_byName.find(Folded(name));
        return it == m_byName.end() ? nullptr : &m_values[it->second];
    }

    // Replaces the value of the entry of that name (which keeps its first spelling and its
    // place) or appends an entry.
    void Set(std::string_view name, RegistryValue value)
    {
        if (const Entry* e = Find(name))
        {
            m_values[static_cast<size_t>(e - m_values.data())].value = std::move(value);
            return;
        }
        m_values.push_back(Entry{std::string(name), std::move(value)});
        if (!m_byName.empty())
            m_byName.emplace(Folded(name), m_values.size() - 1);
        else if (m_values.size() > kSearchedInOrder)
            for (size_t i = 0; i < m_values.size(); ++i)
                m_byName.emplace(Folded(m_values[i].name), i);
    }

    std::string path;

  private:
    static constexpr size_t kSearchedInOrder = 8;
    std::vector<Entry> m_values;
    std::unordered_map<std::string, size_t> m_byName; // folded name -> place; empty if small
};

// The keys in file order (the order they are written back in), with an ordered index of their
// folded paths: a key exists when its path is indexed or a path below it is, and the paths
// below p are the ones that sort right after p + '\\'.
class Contents
{
  public:
    const std::vector<Key>& Keys() const { return m_keys; }

    bool KeyExists(std::string_view path) const
    {
        if (path.empty())
            return true;
        std::string folded = Folded(path);
        if (m_byPath.contains(folded))
            return true;
        folded += '\\';
        auto below = m_byPath.lower_bound(folded);
        return below != m_byPath.end() && below->first.starts_with(folded);
    }

    const Key* FindKey(std::string_view path) const
    {
        auto it = m_byPath.find(Folded(path));
        return it == m_byPath.end() ? nullptr : &m_keys[it->second];
    }

    // The key of that path, appended when it has no entry of its own. The reference lasts
    // until the next key is added.
    Key& FindOrAddKey(std::string_view path)
    {
        auto [it, added] = m_byPath.try_emplace(Folded(path), m_keys.size());
        if (added)
            m_keys.emplace_back(std::string(path));
        return m_keys[it->second];
    }

  private:
    std::vector<Key> m_keys;
    std::map<std::string, size_t, std::less<>> m_byPath; // folded path -> place
};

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
    for (const Key& key : contents.Keys())
    {
        out += '[' + EncodeText(key.path) + "]\n";
        for (const Entry& e : key.Values())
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
            current = &contents.FindOrAddKey(*path);
            continue;
        }
        size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            return std::nullopt;
        std::optional<std::string> name = DecodeText(line.substr(0, eq));
        std::optional<RegistryValue> value = DecodeValue(line.substr(eq + 1));
        if (!name || !value || !IsValidRegistryValueName(*name))
            return std::nullopt;
        current->Set(*name, std::move(*value));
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

// Reads the whole file through fd, whose status is st.
FileState ReadOpenFile(int fd, const struct stat& st, Contents& contents)
{
    if (!S_ISREG(st.st_mode))
        return FileState::Unreadable;
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
        return FileState::Corrupt;
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[16384];
    for (;;)
    {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileState::Unreadable;
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxFileBytes)
            return FileState::Corrupt;
    }
    std::optional<Contents> parsed = Parse(text);
    if (!parsed)
        return FileState::Corrupt;
    contents = std::move(*parsed);
    return FileState::Ok;
}

FileState LoadFile(const std::string& path, Contents& contents)
{
    contents = Contents();
    if (path.empty())
        return FileState::Missing;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
    struct stat st
    {
    };
    FileState state = fstat(fd, &st) == 0 ? ReadOpenFile(fd, st, contents) : FileState::Unreadable;
    close(fd);
    return state;
}

// ---- what queries read ------------------------------------------------------------------------

// Queries answer from the last reading of a file for as long as the file is the same one,
// unchanged: the same device and inode (writers replace the file by rename), size, and times of
// the last modification and status change. Those times advance in clock ticks, so a file whose
// status changed less than kSettledSeconds ago could change again without any of them moving:
// such a reading answers its own query only, and the next query reads the file again.
constexpr time_t kSettledSeconds = 2;

struct Reading
{
    FileState state = FileState::Missing;
    Contents contents;
    struct stat id
    {
    };
};

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

bool Settled(const struct stat& st, const timespec& now)
{
    const timespec& changed = st.st_ctim;
    const time_t settled = changed.tv_sec + kSettledSeconds;
    return settled < now.tv_sec || (settled == now.tv_sec && changed.tv_nsec < now.tv_nsec);
}

// The readings kept for the last few files queried, most recent first. Shared by every store
// object of the process (CRegistryAccess makes one per operation) and by every thread.
class KeptReadings
{
  public:
    std::shared_ptr<const Reading> Find(const std::string& path, const struct stat& id)
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_kept.size(); ++i)
            if (m_kept[i].first == path)
            {
                if (!SameFile(m_kept[i].second->id, id))
                    return nullptr;
                std::rotate(m_kept.begin(), m_kept.begin() + static_cast<long>(i),
                            m_kept.begin() + static_cast<long>(i) + 1);
                return m_kept.front().second;
            }
        return nullptr;
    }

    void Keep(const std::string& path, std::shared_ptr<const Reading> reading)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_kept, [&](const auto& kept) { return kept.first == path; });
        m_kept.insert(m_kept.begin(), {path, std::move(reading)});
        if (m_kept.size() > kKept)
            m_kept.pop_back();
    }

    void Forget(const std::string& path)
    {
        std::shared_ptr<const Reading> gone; // freed outside the lock
        std::lock_guard lock(m_mutex);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->first == path)
            {
                gone = std::move(it->second);
                m_kept.erase(it);
                break;
            }
    }

  private:
    static constexpr size_t kKept = 8;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::shared_ptr<const Reading>>> m_kept;
};

// Never destroyed: settings may still be read by static destructors.
KeptReadings& Kept()
{
    static auto* kept = new KeptReadings;
    return *kept;
}

// The file as it is now; null when there is none or it cannot be read (an empty store).
std::shared_ptr<const Reading> ReadForQuery(const std::string& path)
{
    if (path.empty())
        return nullptr;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now); // before the file is looked at
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd < 0 || fstat(fd, &st) != 0)
    {
        if (fd >= 0)
            close(fd);
        Kept().Forget(path);
        return nullptr;
    }
    if (std::shared_ptr<const Reading> kept = Kept().Find(path, st))
    {
        close(fd);
        return kept;
    }
    auto reading = std::make_shared<Reading>();
    reading->id = st;
    reading->state = ReadOpenFile(fd, st, reading->contents);
    close(fd);
    if (reading->state != FileState::Unreadable && Settled(st, now))
        Kept().Keep(path, reading);
    else
        Kept().Forget(path);
    return reading;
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
        {
            result = ReplaceFile(path, contents, mode, flush, state == FileState::Corrupt);
            Kept().Forget(path); // it no longer names the file; queries read the new one
        }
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
    std::shared_ptr<const Reading> reading = ReadForQuery(m_path);
    return reading && reading->contents.KeyExists(keyPath) ? kRegOk : kRegNotFound;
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
                        if (!contents.KeyExists(keyPath))
                        {
                            contents.FindOrAddKey(keyPath);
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
    std::shared_ptr<const Reading> reading = ReadForQuery(m_path);
    const Key* key = reading ? reading->contents.FindKey(keyPath) : nullptr;
    const Entry* entry = key ? key->Find(name) : nullptr;
    if (!entry)
        return kRegNotFound;
    value = entry->value;
    return kRegOk;
}

int32_t RegistryStore::EnumerateSubkeys(std::string_view keyPath,
                                        std::vector<std::string>* names) const
{
    if (!names || (!keyPath.empty() && !IsValidRegistryKeyPath(keyPath)))
        return kRegInvalidParameter;
    names->clear();
    std::shared_ptr<const Reading> reading = ReadForQuery(m_path);
    if (!reading || !reading->contents.KeyExists(keyPath))
        return kRegNotFound;
    std::string prefix = Folded(keyPath);
    if (!prefix.empty())
        prefix += '\\';
    std::vector<std::string> seen; // folded names
    for (const Key& key : reading->contents.Keys())
    {
        const std::string folded = Folded(key.path);
        if (folded.size() <= prefix.size() || !folded.starts_with(prefix))
            continue;
        const size_t end = key.path.find('\\', prefix.size());
        const std::string name = key.path.substr(prefix.size(), end - prefix.size());
        const std::string foldedName = Folded(name);
        if (std::find(seen.begin(), seen.end(), foldedName) != seen.end())
            continue;
        seen.push_back(foldedName);
        names->push_back(name);
    }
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
                        if (!contents.KeyExists(keyPath))
                            return static_cast<int32_t>(kRegNotFound);
                        // A key that exists because a key below it was created gets its own
                        // section at the end.
                        contents.FindOrAddKey(keyPath).Set(name, value);
                        changed = true;
                        return static_cast<int32_t>(kRegOk);
                    });
}
} // namespace kestrune
