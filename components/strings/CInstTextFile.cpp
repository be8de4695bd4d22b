#include "components/strings/CInstTextFile.h"

#include "components/strings/StringArrayRecord.h"
#include "engine/CSynth.h"
#include "platform/files/CParsePath.h"
#include "platform/files/PathUtils.h"
#include "resources/StringResources.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KESTRUNE_STRING_TEXTS(CInstTextLoad, 25738, 25737)
KESTRUNE_STRING_TEXTS(CInstTextSave, 25740, 25739)

namespace
{
// Reads up to `count` bytes; -1 on an error.
ssize_t ReadBlock(int fd, char* buffer, size_t count)
{
    size_t got = 0;
    while (got < count)
    {
        const ssize_t n = ::read(fd, buffer + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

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

namespace kestrune
{
CString ResolveTextPath(const CString& text, const CString* schematicFolder)
{
    CParsePath path(text);
    if (!schematicFolder)
        return path.GetPath();
    if (path.IsRelative())
        path.Parse(path.GetAbsolutePath(*schematicFolder));
    if (path.GetFolder().IsEmpty())
        path.Parse(*schematicFolder + "\\" + path.GetFileName());
    return path.GetPath();
}

bool LoadTextFile(const CString& storedPath, CString& text)
{
    const std::string native = StoredPathToNative(storedPath);
    if (native.empty())
        return false;
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTextFileBytes)
    {
        ::close(fd);
        return false;
    }
    std::string read;
    char buffer[101];
    for (;;)
    {
        const ssize_t n = ReadBlock(fd, buffer, 100);
        if (n < 0 || static_cast<int64_t>(read.size()) > kMaxTextFileBytes)
        {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        buffer[n] = '\0';
        read += buffer; // up to the block's first zero byte
        if (n < 100)
            break;
    }
    ::close(fd);
    text = CString(std::move(read));
    return true;
}

bool SaveTextFile(const CString& storedPath, const CString& text)
{
    const CString posix = StoredPathToPosix(storedPath);
    if (posix.IsEmpty())
        return false;
    int32_t kib = 0, mib = 0;
    float gib = 0;
    const CString folder = GetFolderOfPath(posix);
    if (GetFreeDiskSpace(folder.IsEmpty() ? CString("/") : folder, kib, mib, gib) &&
        text.GetLength() / 1000 + 1 >= kib)
        return false;
    if (!folder.IsEmpty())
        CreateFolderPath(folder);
    const std::string target = StoredPathToNative(storedPath);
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
    bool ok = WriteAll(fd, text.GetString(), static_cast<size_t>(text.GetLength()));
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
} // namespace kestrune

void CInstTextLoad::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 1)
        return;
    const CString text = kestrune::PullString(this, 0, NewStamp());
    CSynth* engine = GetSynth();
    const CString folder = engine ? engine->GetSchematicFolder() : CString();
    const CString path = kestrune::ResolveTextPath(text, engine ? &folder : nullptr);
    if (!kestrune::LoadTextFile(path, m_text))
        return;
    kestrune::TriggerOutput(this, 0, NewStamp());
    kestrune::TriggerOutput(this, 1, NewStamp());
}

CString CInstTextLoad::R2L_GetString(uint32_t, int)
{
    return m_text;
}

void CInstTextSave::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 2)
        return;
    const CString text = kestrune::PullString(this, 0, NewStamp());
    const CString pathText = kestrune::PullString(this, 1, NewStamp());
    CSynth* engine = GetSynth();
    const CString folder = engine ? engine->GetSchematicFolder() : CString();
    const CString path = kestrune::ResolveTextPath(pathText, engine ? &folder : nullptr);
    if (kestrune::SaveTextFile(path, text))
        kestrune::TriggerOutput(this, 0, NewStamp());
}
