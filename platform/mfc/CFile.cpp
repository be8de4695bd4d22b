#include "platform/mfc/CFile.h"

#include "platform/text/Win1252.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

const char* CArchiveException::what() const noexcept
{
    switch (m_cause)
    {
    case endOfFile:
        return "archive: read past the end";
    case badIndex:
        return "archive: bad index";
    case badSchema:
        return "archive: bad schema";
    default:
        return "archive: error";
    }
}

namespace
{
CFileException::Cause CauseOf(int err)
{
    switch (err)
    {
    case ENOENT:
        return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return CFileException::badPath;
    case EACCES:
    case EPERM:
    case EROFS:
        return CFileException::accessDenied;
    case ENOSPC:
        return CFileException::diskFull;
    default:
        return CFileException::genericException;
    }
}
} // namespace

CFile::CFile(const CString& path, unsigned flags)
{
    CFileException error(CFileException::none, path);
    if (!Open(path, flags, &error))
        throw error;
}

CFile::~CFile()
{
    if (m_fp)
        std::fclose(m_fp);
}

bool CFile::Open(const CString& path, unsigned flags, CFileException* error)
{
    Close();
    const char* mode = "rb";
    bool write = flags & (modeWrite | modeReadWrite);
    if (write && (flags & modeCreate) && !(flags & modeNoTruncate))
        mode = (flags & modeReadWrite) ? "w+b" : "wb";
    else if (write)
        mode = "r+b";
    std::string native = kestrune::Win1252ToUtf8(path.View());
    m_fp = std::fopen(native.c_str(), mode);
    if (!m_fp && write && (flags & modeCreate) && (flags & modeNoTruncate) && errno == ENOENT)
        m_fp = std::fopen(native.c_str(), "w+b");
    if (!m_fp)
    {
        if (error)
            *error = CFileException(CauseOf(errno), path, errno);
        return false;
    }
    m_path = path;
    return true;
}

void CFile::Close()
{
    if (m_fp)
    {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
}

uint32_t CFile::Read(void* buffer, uint32_t count)
{
    if (!m_fp || count == 0)
        return 0;
    return static_cast<uint32_t>(std::fread(buffer, 1, count, m_fp));
}

void CFile::Write(const void* buffer, uint32_t count)
{
    if (!m_fp)
        throw CFileException(CFileException::genericException, m_path);
    if (count && std::fwrite(buffer, 1, count, m_fp) != count)
        throw CFileException(CauseOf(errno), m_path, errno);
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from)
{
    if (!m_fp || fseeko(m_fp, offset,
                        from == begin     ? SEEK_SET
                        : from == current ? SEEK_CUR
                                          : SEEK_END) != 0)
        throw CFileException(CFileException::badPath, m_path, errno);
    return GetPosition();
}

uint64_t CFile::GetPosition() const
{
    if (!m_fp)
        return 0;
    off_t p = ftello(m_fp);
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

uint64_t CFile::GetLength() const
{
    if (!m_fp)
        return 0;
    off_t here = ftello(m_fp);
    fseeko(m_fp, 0, SEEK_END);
    off_t length = ftello(m_fp);
    fseeko(m_fp, here, SEEK_SET);
    return length < 0 ? 0 : static_cast<uint64_t>(length);
}

void CFile::SetLength(uint64_t length)
{
    if (!m_fp || std::fflush(m_fp) != 0 || ::ftruncate(::fileno(m_fp), off_t(length)) != 0)
        throw CFileException(CauseOf(errno), m_path, errno);
}

void CFile::Flush()
{
    if (m_fp)
        std::fflush(m_fp);
}

CMemFile::CMemFile(const void* data, size_t size)
    : m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
{
}

uint32_t CMemFile::Read(void* buffer, uint32_t count)
{
    size_t n = std::min<size_t>(count, m_data.size() - std::min(m_pos, m_data.size()));
    if (n)
        std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return static_cast<uint32_t>(n);
}

void CMemFile::Reserve(size_t needed)
{
    if (m_growBytes == 0 || needed <= m_data.capacity())
        return;
    size_t target = std::max(needed, 2 * m_data.capacity());
    m_data.reserve((target + m_growBytes - 1) / m_growBytes * m_growBytes);
}

void CMemFile::SetLength(uint64_t length)
{
    Reserve(static_cast<size_t>(length));
    m_data.resize(static_cast<size_t>(length));
}

void CMemFile::Write(const void* buffer, uint32_t count)
{
    if (m_pos + count > m_data.size())
    {
        Reserve(m_pos + count);
        m_data.resize(m_pos + count);
    }
    if (count)
        std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos += count;
}

uint64_t CMemFile::Seek(int64_t offset, SeekPosition from)
{
    int64_t base = from == begin ? 0 : from == current ? int64_t(m_pos) : int64_t(m_data.size());
    int64_t target = base + offset;
    if (target < 0)
        throw CFileException(CFileException::badPath, "");
    m_pos = static_cast<size_t>(target);
    return m_pos;
}

std::vector<uint8_t> CMemFile::Detach()
{
    std::vector<uint8_t> out;
    out.swap(m_data);
    m_pos = 0;
    return out;
}
