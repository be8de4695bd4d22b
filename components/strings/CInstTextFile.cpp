/*
 * Moves text between files and the schematic. A trigger pulls the path, resolves it against the
 * schematic folder and calls LoadTextFile or SaveTextFile; outputs fire only when that call
 * succeeds. The loaded text stays in m_text, so later pulls answer from memory without touching
 * the file.
 */
#include "components/strings/CInstTextFile.h"

#include "components/strings/StringArrayRecord.h"
#include "platform/files/CParsePath.h"
#include "platform/files/PathUtils.h"
#include "resources/StringResources.h"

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
    // One read may deliver less than asked, so the loop runs until the block is full or the file
    // ends. A result below `count` therefore means the end of the file, which LoadTextFile relies
    // on.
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
    // A path that still has no folder at this point, such as a bare file name, is joined to the
    // schematic folder.
    if (path.GetFolder().IsEmpty())
        path.Parse(*schematicFolder + "\\" + path.GetFileName());
    return path.GetPath();
}

bool LoadTextFile(const CString& storedPath, CString& text)
{
    const std::string native = StoredPathToNative(storedPath);
    if (native.empty())
        return false;
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The type is tested on the open descriptor, so the file
    // tested is the file read.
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
    // One byte more than a block, for the terminator that the append below needs.
    char buffer[101];
    for (;;)
    {
        const ssize_t n = ReadBlock(fd, buffer, 100);
        // The size is tested again here because the file can grow after fstat.
        if (n < 0 || static_cast<int64_t>(read.size()) > kMaxTextFileBytes)
        {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        buffer[n] = '\0';
        read += buffer; // up to the block's first zero byte
        // A short block is the last: 250 bytes come as 100, 100 and 50. After exactly 200 bytes, a
        // third read returns 0 and ends the loop above.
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
    // 2500 bytes count as 2500 / 1000 + 1 = 3, so the save is refused when `kib` is 3 or less. If
    // the free space cannot be determined, the save goes ahead.
    if (GetFreeDiskSpace(folder.IsEmpty() ? CString("/") : folder, kib, mib, gib) &&
        text.GetLength() / 1000 + 1 >= kib)
        return false;
    if (!folder.IsEmpty())
        CreateFolderPath(folder);
    return ReplaceFileContents(StoredPathToNative(storedPath), text.GetString(),
                               static_cast<size_t>(text.GetLength()));
}
} // namespace kestrune

void CInstTextLoad::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex != 1)
        return;
    const CString path =
        kestrune::ResolveSchematicPath(this, kestrune::PullString(this, 0, NewStamp()));
    if (!kestrune::LoadTextFile(path, m_text))
        return;
    // m_text is already replaced here, so whatever pulls during these triggers gets the new text.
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
    const CString path =
        kestrune::ResolveSchematicPath(this, kestrune::PullString(this, 1, NewStamp()));
    if (kestrune::SaveTextFile(path, text))
        kestrune::TriggerOutput(this, 0, NewStamp());
}
