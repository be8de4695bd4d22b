// Locked pixel rows of a bitmap (see Bitmap.h): a copy of the area in the lock's format,
// written back on unlock when the lock asks for it.
#include "platform/gdiplus/Bitmap.h"

#include <atomic>
#include <cstring>

namespace Gdiplus
{
namespace
{
int BytesPerPixel(PixelFormat f)
{
    switch (f)
    {
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
    case PixelFormat32bppRGB:
        return 4;
    case PixelFormat24bppRGB:
        return 3;
    default:
        return 0;
    }
}

std::uintptr_t NextToken()
{
    static std::atomic<std::uintptr_t> next{1};
    return next++;
}
} // namespace

Status Bitmap::LockBits(const Rect* rect, unsigned flags, PixelFormat format, BitmapData* data)
{
    if (!data)
        return m_lastStatus = InvalidParameter;
    if (m_locked)
        return m_lastStatus = WrongState;
    const Rect area = rect ? *rect : Rect(0, 0, m_width, m_height);
    const int bpp = BytesPerPixel(format);
    if (!HasPixels() || bpp == 0 || area.Width <= 0 || area.Height <= 0 || area.X < 0 ||
        area.Y < 0 || area.X + area.Width > m_width || area.Y + area.Height > m_height ||
        (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return m_lastStatus = InvalidParameter;
    const int stride = (area.Width * bpp + 3) & ~3;
    m_lockRows.assign(size_t(stride) * size_t(area.Height), 0);
    const std::vector<std::uint32_t> words =
        format == PixelFormat32bppPARGB ? PremultipliedWords() : StraightWords();
    for (int y = 0; y < area.Height; ++y)
    {
        std::uint8_t* row = m_lockRows.data() + size_t(y) * size_t(stride);
        for (int x = 0; x < area.Width; ++x)
        {
            std::uint32_t v = words[size_t(area.Y + y) * size_t(m_width) + size_t(area.X + x)];
            if (format == PixelFormat32bppRGB)
                v |= 0xFF000000u;
            for (int c = 0; c < bpp; ++c)
                row[x * bpp + c] = std::uint8_t(v >> (8 * c));
        }
    }
    m_locked = true;
    m_lockRect = area;
    m_lockFlags = flags;
    m_lockFormat = format;
    m_lockToken = NextToken();
    data->Width = unsigned(area.Width);
    data->Height = unsigned(area.Height);
    data->Stride = stride;
    data->PixelFormat = format;
    data->Scan0 = m_lockRows.data();
    data->Reserved = m_lockToken;
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data)
{
    if (!data || !m_locked || data->Reserved != m_lockToken || data->Scan0 != m_lockRows.data())
        return m_lastStatus = InvalidParameter;
    if ((m_lockFlags & ImageLockModeWrite) || m_lockFormat == m_format)
    {
        const int bpp = BytesPerPixel(m_lockFormat);
        const int stride = data->Stride;
        std::vector<std::uint32_t> straight = StraightWords();
        for (int y = 0; y < m_lockRect.Height; ++y)
        {
            const std::uint8_t* row = m_lockRows.data() + size_t(y) * size_t(stride);
            for (int x = 0; x < m_lockRect.Width; ++x)
            {
                std::uint32_t v = bpp == 3 ? 0xFF000000u : 0;
                for (int c = 0; c < bpp; ++c)
                    v |= std::uint32_t(row[x * bpp + c]) << (8 * c);
                if (m_lockFormat == PixelFormat32bppPARGB)
                    v = UnpremultiplyWord(v);
                else if (m_lockFormat == PixelFormat32bppRGB)
                    v |= 0xFF000000u;
                straight[size_t(m_lockRect.Y + y) * size_t(m_width) + size_t(m_lockRect.X + x)] = v;
            }
        }
        Assign(m_width, m_height, std::move(straight), m_format);
    }
    m_locked = false;
    m_lockRows.clear();
    m_lockRows.shrink_to_fit();
    m_lockToken = 0;
    return Ok;
}
} // namespace Gdiplus
