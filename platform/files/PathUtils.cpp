// Paths, files and toolbox module folders over std::filesystem and POSIX calls. See
// PathUtils.h for the path convention and the contract of each function.
#include "platform/files/PathUtils.h"

#include "platform/text/Numbers.h"
#include "platform/text/StringUtils.h"
#include "platform/text/Win1252.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string Native(const CString& path)
{
    return kestrune::Win1252ToUtf8(path.View());
}

CString FromNative(const fs::path& name)
{
    return CString(kestrune::Utf8ToWin1252(name.string()));
}

int LastSeparator(const CString& path)
{
    size_t p = path.Str().find_last_of("\\/");
    return p == std::string::npos ? -1 : int(p);
}

CString Join(const CString& folder, const CString& name)
{
    return folder + "/" + name;
}

// Opens a regular file for reading; -1 when that is not possible. Not blocking on the open
// keeps a named pipe from hanging the caller; it changes nothing for a regular file.
int OpenForReading(const CString& path)
{
    int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
    {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// The folders directly in `folder`, with their sort prefixes read, sorted; "Deleted Modules"
// is not a category at either level.
std::vector<ModuleSubcategory> ReadCategoryFolders(const CString& folder)
{
    std::vector<ModuleSubcategory> out;
    std::error_code ec;
    for (fs::directory_iterator it(Native(folder), ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        CString folderName = FromNative(it->path().filename());
        if (folderName == "Deleted Modules")
            continue;
        ModuleSubcategory entry;
        entry.path = Join(folder, folderName);
        int close = folderName.Find(')');
        if (folderName.GetLength() > 3 && folderName[0] == '(' && close >= 2)
        {
            entry.order = kestrune::Atol32(folderName.Mid(1, close - 1));
            entry.name = folderName.Mid(close + 1).TrimLeft();
        }
        else
            entry.name = folderName;
        out.push_back(std::move(entry));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ModuleSubcategory& a, const ModuleSubcategory& b) {
                         return a.order != b.order ? a.order < b.order : a.name.Compare(b.name) < 0;
                     });
    return out;
}
} // namespace

// ---- paths ----------------------------------------------------------------------------------

CString GetFolderOfPath(const CString& path)
{
    int at = LastSeparator(path);
    return at < 0 ? CString() : path.Left(at);
}

CString GetFileNameOfPath(const CString& path)
{
    return path.Mid(LastSeparator(path) + 1);
}

CString CutFileExtension(CString& path)
{
    int dot = path.ReverseFind('.');
    if (dot < 0)
        return CString();
    CString extension = path.Mid(dot);
    path = path.Left(dot);
    return extension;
}

CString AddTrailingBackslash(const CString& path)
{
    if (path.IsEmpty() || path.View().ends_with('\\') || path.View().ends_with('/'))
        return path;
    return path + "/";
}

void MakeUniqueFilePath(const CString& folder, CString& name, const CString& extension)
{
    RemoveCharacters(name, kFileNameCharacters);
    const CString cleaned = name;
    for (int i = 1; FileExists(Join(folder, name) + extension) && i < INT_MAX; ++i)
        name = FormatString("%s-%d", cleaned.GetString(), i);
}

// ---- files ----------------------------------------------------------------------------------

bool FileExists(const CString& path)
{
    if (path.IsEmpty())
        return false;
    std::string native = Native(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0)
        return true;
    if (native.find_first_of("*?") == std::string::npos)
        return false;
    // Only '*' and '?' are wildcards for this function: a '[' in a name matches itself.
    std::string pattern;
    for (char c : native)
        pattern += c == '[' ? std::string("[[]") : std::string(1, c);
    glob_t found{};
    int r = ::glob(pattern.c_str(), GLOB_NOESCAPE | GLOB_NOSORT | GLOB_PERIOD, nullptr, &found);
    bool any = r == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return any;
}

bool CreateFolderPath(const CString& path)
{
    std::error_code ec;
    fs::path native(Native(path));
    if (fs::is_directory(native, ec))
        return true;
    if (!path.IsEmpty())
        fs::create_directories(native, ec);
    return false;
}

bool CopyFolderRecursive(const CString& source, const CString& destination, bool overwrite)
{
    std::error_code ec;
    bool all = true;
    fs::directory_iterator it(Native(source), ec), end;
    for (; !ec && it != end; it.increment(ec))
    {
        CString name = FromNative(it->path().filename());
        CString from = Join(source, name);
        CString to = Join(destination, name);
        std::error_code e;
        fs::file_status own = it->symlink_status(e);
        if (fs::is_directory(own))
        {
            fs::create_directory(Native(to), e);
            all = !e && CopyFolderRecursive(from, to, overwrite) && all;
        }
        else if (fs::is_regular_file(it->status(e)))
        {
            auto mode =
                overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing;
            fs::copy_file(it->path(), Native(to), mode, e);
            all = !e && all;
        }
        else
            all = false;
    }
    return all && !ec;
}

bool CanOpenFileDenyWrite(const CString& path)
{
    if (!FileExists(path))
        throw CString("Assumed existing file, actually doesn't exist");
    // Linux has no share modes, so no other process can be denied writing; what can be
    // answered is whether the file opens for reading.
    int fd = OpenForReading(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void ReadFileToBuffer(const CString& path, char* buffer, int32_t& length)
{
    int fd = (buffer && length > 0) ? OpenForReading(path) : -1;
    if (fd < 0)
    {
        length = -1;
        return;
    }
    int32_t total = 0;
    while (total < length)
    {
        ssize_t got = ::read(fd, buffer + total, size_t(length - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += int32_t(got);
    }
    ::close(fd);
    length = total;
}

namespace
{
bool WriteAll(int fd, const char* data, size_t count)
{
    while (count > 0)
    {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

std::atomic<unsigned> g_tempCounter{0};
} // namespace

bool ReplaceFileContents(const std::string& target, const void* data, size_t size)
{
    if (target.empty())
        return false;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temp = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777); // an existing file keeps its permissions
    bool ok = WriteAll(fd, static_cast<const char*>(data), size);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

void FreeSpaceToUnits(uint64_t bytes, int32_t& kib, int32_t& mib, float& gib)
{
    kib = int32_t(std::min<uint64_t>(bytes / 1024, INT32_MAX));
    mib = kib / 1024;
    gib = float(double(kib) / 1048576.0);
}

bool GetFreeDiskSpace(const CString& path, int32_t& kib, int32_t& mib, float& gib)
{
    struct statvfs st;
    if (::statvfs(Native(path).c_str(), &st) != 0)
        return false;
    FreeSpaceToUnits(uint64_t(st.f_bavail) * uint64_t(st.f_frsize), kib, mib, gib);
    return true;
}

// ---- folders --------------------------------------------------------------------------------

void ListSubfoldersRecursive(const CString& folder, CStringArray& paths, std::vector<int>& depths,
                             int& depth)
{
    std::error_code ec;
    for (fs::directory_iterator it(Native(folder), ec), end; !ec && it != end; it.increment(ec))
    {
        std::error_code typeError;
        if (!it->is_directory(typeError) || it->is_symlink(typeError))
            continue;
        CString sub = Join(folder, FromNative(it->path().filename()));
        paths.push_back(sub);
        ++depth;
        depths.push_back(depth);
        ListSubfoldersRecursive(sub, paths, depths, depth);
    }
    --depth;
}

std::vector<ModuleCategory> ListModuleCategories(const CString& modulesFolder)
{
    std::vector<ModuleCategory> categories;
    for (ModuleSubcategory& folder : ReadCategoryFolders(modulesFolder))
    {
        ModuleCategory category;
        static_cast<ModuleSubcategory&>(category) = std::move(folder);
        category.subcategories = ReadCategoryFolders(category.path);
        categories.push_back(std::move(category));
    }
    return categories;
}

CString FindModuleCategoryFolder(const CString& name, const CString& modulesFolder)
{
    for (const ModuleCategory& category : ListModuleCategories(modulesFolder))
        for (const ModuleSubcategory& sub : category.subcategories)
            if (sub.name == name)
                return sub.path;
    return CString();
}

CString MakeToolboxModulePath(const CString& name, const CString& category,
                              const CString& modulesFolder, const CString& userModulesFolder)
{
    CString folder = FindModuleCategoryFolder(category, modulesFolder);
    if (folder.IsEmpty())
        folder = modulesFolder;
    if (category == "Deleted Modules")
        folder = Join(userModulesFolder, "Deleted Modules");
    else if (category == "User")
        folder = Join(userModulesFolder, "User");
    else if (category == "System")
        folder = Join(modulesFolder, "System");
    // An empty name, or one made only of file-name characters, would give a bare ".hom".
    CString safe = name;
    RemoveCharacters(safe, kFileNameCharacters);
    if (safe.IsEmpty())
        safe = "noname";
    MakeUniqueFilePath(folder, safe, ".hom");
    return Join(folder, safe) + ".hom";
}
