#include "platform/mfc/CArchive.h"

#include "platform/text/Win1252.h"

#include <limits>

uint64_t CArchive::BytesRemaining() const
{
    uint64_t length = m_file->GetLength();
    uint64_t pos = m_file->GetPosition();
    return pos < length ? length - pos : 0;
}

void CArchive::RequireBytes(uint64_t count) const
{
    if (count > BytesRemaining())
        throw CArchiveException(CArchiveException::endOfFile);
}

void CArchive::ReadExact(void* buffer, size_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0)
    {
        uint32_t chunk = count > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(count);
        uint32_t got = m_file->Read(p, chunk);
        if (got == 0)
            throw CArchiveException(CArchiveException::endOfFile);
        p += got;
        count -= got;
    }
}

void CArchive::Write(const void* buffer, size_t count)
{
    if (m_loading)
        throw CArchiveException(CArchiveException::readOnly);
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0)
    {
        uint32_t chunk = count > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(count);
        m_file->Write(p, chunk);
        p += chunk;
        count -= chunk;
    }
}

CArchive& CArchive::operator>>(bool& v)
{
    uint8_t b = 0;
    Get(b);
    v = b != 0;
    return *this;
}

CArchive& CArchive::operator<<(const CString& s)
{
    uint64_t n = static_cast<uint64_t>(s.GetLength());
    if (n < 0xFF)
        Put<uint8_t>(static_cast<uint8_t>(n));
    else if (n < 0xFFFE)
    {
        Put<uint8_t>(0xFF);
        Put<uint16_t>(static_cast<uint16_t>(n));
    }
    else
    {
        Put<uint8_t>(0xFF);
        Put<uint16_t>(0xFFFF);
        Put<uint32_t>(static_cast<uint32_t>(n));
    }
    Write(s.GetString(), static_cast<size_t>(n));
    return *this;
}

namespace
{
// Reads one length prefix. `unicode` is set by the 0xFF 0xFFFE marker, which is followed by
// another prefix for a UTF-16 string.
uint64_t ReadStringLength(CArchive& ar, bool& unicode)
{
    unicode = false;
    for (;;)
    {
        uint8_t b = ar.ReadValue<uint8_t>();
        if (b < 0xFF)
            return b;
        uint16_t w = ar.ReadValue<uint16_t>();
        if (w == 0xFFFE && !unicode)
        {
            unicode = true;
            continue;
        }
        if (w < 0xFFFF)
            return w;
        uint32_t d = ar.ReadValue<uint32_t>();
        if (d < 0xFFFFFFFFu)
            return d;
        return ar.ReadValue<uint64_t>();
    }
}
} // namespace

CArchive& CArchive::operator>>(CString& s)
{
    bool unicode = false;
    uint64_t n = ReadStringLength(*this, unicode);
    uint64_t bytes = unicode ? n * 2 : n;
    if (n > std::numeric_limits<int32_t>::max() / 2)
        throw CArchiveException(CArchiveException::endOfFile);
    RequireBytes(bytes);
    std::string raw(static_cast<size_t>(bytes), '\0');
    ReadExact(raw.data(), raw.size());
    if (!unicode)
    {
        s = CString(std::move(raw));
        return *this;
    }
    // UTF-16LE units; surrogate pairs fall outside the code page anyway and become '?'.
    std::string out;
    out.reserve(raw.size() / 2);
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
    {
        char32_t cp = static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8);
        int byte = kestrune::CodePointToWin1252(cp);
        out += byte < 0 ? '?' : char(byte);
    }
    s = CString(std::move(out));
    return *this;
}

void CArchive::WriteCount(uint32_t count)
{
    if (count < 0xFFFF)
        Put<uint16_t>(static_cast<uint16_t>(count));
    else
    {
        Put<uint16_t>(0xFFFF);
        Put<uint32_t>(count);
    }
}

uint32_t CArchive::ReadCount()
{
    uint16_t w = ReadValue<uint16_t>();
    if (w != 0xFFFF)
        return w;
    return ReadValue<uint32_t>();
}
