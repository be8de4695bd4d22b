// The shell file-copy record and its double-zero-terminated path lists (ShellFileOperation.h).
#include "platform/files/ShellFileOperation.h"

#include "platform/text/Win1252.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::vector<fs::path> PathsOf(const char* list)
{
    std::vector<fs::path> out;
    for (const char* p = list; p && *p; p += std::strlen(p) + 1)
        out.emplace_back(kestrune::Win1252ToUtf8(p));
    return out;
}
} // namespace

void ShellFileOperation::AddPath(int list, const CString& path)
{
    if (list != kSourceList && list != kDestinationList)
        return;
    Buffer& b = m_lists[list];
    int used = b.used + path.GetLength() + 1;
    auto grown = std::make_unique<char[]>(size_t(used) + 1);
    if (b.used > 0)
        std::memcpy(grown.get(), b.data.get(), size_t(b.used));
    std::memcpy(grown.get() + b.used, path.GetString(), size_t(path.GetLength()));
    grown[size_t(used) - 1] = '\0';
    grown[size_t(used)] = '\0';
    b.data = std::move(grown);
    b.used = used;
    b.capacity = used + 1;
    (list == kSourceList ? m_op.pFrom : m_op.pTo) = b.data.get();
}

const char* ShellFileOperation::GetListBuffer(int list) const
{
    return (list == kSourceList || list == kDestinationList) ? m_lists[list].data.get() : nullptr;
}

int ShellFileOperation::GetUsedLength(int list) const
{
    return (list == kSourceList || list == kDestinationList) ? m_lists[list].used : 0;
}

int ShellFileOperation::GetCapacity(int list) const
{
    return (list == kSourceList || list == kDestinationList) ? m_lists[list].capacity : 0;
}

int ShellFileOperation::RunCopy()
{
    m_op.fAnyOperationsAborted = false;
    m_op.wFunc = kOperationCopy;
    std::vector<fs::path> sources = PathsOf(m_op.pFrom);
    std::vector<fs::path> destinations = PathsOf(m_op.pTo);
    if (sources.empty() || destinations.empty())
        return EINVAL;
    const fs::path& destination = destinations.front();
    std::error_code ec;
    bool intoFolder = fs::is_directory(destination, ec) || sources.size() > 1;
    if (intoFolder)
        fs::create_directories(destination, ec);
    for (const fs::path& source : sources)
    {
        if (!fs::is_regular_file(source, ec))
            return fs::exists(source, ec) ? EISDIR : ENOENT;
        fs::path target = intoFolder ? destination / source.filename() : destination;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return ec.value() ? ec.value() : EIO;
    }
    return 0;
}
