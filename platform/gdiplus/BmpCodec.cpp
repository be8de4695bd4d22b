// Our own BMP codec. Reads the Windows and OS/2 headers with 1, 4, 8, 16, 24 and 32 bits per
// pixel, palettes, bit-field masks (an alpha mask only from the V4/V5 headers; 32-bit BI_RGB
// pixels are opaque, as the interface reads them), RLE8 and RLE4, bottom-up and top-down rows.
// Writes 24-bit rows for opaque images, else 32-bit rows with a V5 header whose masks carry
// the alpha, so that alpha survives a round trip.
#include "platform/gdiplus/detail/Codecs.h"

#include <cstring>

namespace Gdiplus::detail
{
namespace
{
std::uint32_t U16(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

struct Mask
{
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    void Set(std::uint32_t m)
    {
        mask = m;
        shift = 0;
        bits = 0;
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    std::uint32_t Get(std::uint32_t v, std::uint32_t absent) const
    {
        if (!mask)
            return absent;
        std::uint32_t x = (v & mask) >> shift;
        std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        return max ? (x * 255 + max / 2) / max : 0;
    }
};

void Put16(std::vector<std::uint8_t>& o, std::uint32_t v)
{
    o.push_back(std::uint8_t(v));
    o.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v)
{
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}
} // namespace

Status DecodeBmp(const std::uint8_t* d, size_t size, DecodedImage* out)
{
    if (size < 26 || d[0] != 'B' || d[1] != 'M')
        return UnknownImageFormat;
    std::uint32_t dataOffset = U32(d + 10);
    std::uint32_t hsize = U32(d + 14);
    if (hsize < 12 || 14 + std::uint64_t(hsize) > size)
        return InvalidParameter;
    const std::uint8_t* h = d + 14;
    std::int64_t width, height;
    int bpp;
    std::uint32_t compression = 0, coloursUsed = 0;
    bool core = hsize == 12;
    if (core)
    {
        width = U16(h + 4);
        height = std::int16_t(U16(h + 6));
        bpp = int(U16(h + 10));
    }
    else
    {
        if (hsize < 40)
            return InvalidParameter;
        width = std::int32_t(U32(h + 4));
        height = std::int32_t(U32(h + 8));
        bpp = int(U16(h + 14));
        compression = U32(h + 16);
        coloursUsed = U32(h + 32);
    }
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (!SizeAcceptable(width, height))
        return InvalidParameter;
    const int w = int(width), hgt = int(height);

    Mask r, g, b, a;
    bool alphaFromMask = false;
    if (bpp == 16)
    {
        r.Set(0x7C00);
        g.Set(0x03E0);
        b.Set(0x001F);
    }
    else if (bpp == 32)
    {
        r.Set(0x00FF0000);
        g.Set(0x0000FF00);
        b.Set(0x000000FF);
    }
    if (compression == 3 || compression == 6)
    {
        if (bpp != 16 && bpp != 32)
            return InvalidParameter;
        // Masks follow a 40-byte header, or sit inside the larger ones.
        if (14 + 40 + 12 > size)
            return InvalidParameter;
        const std::uint8_t* m = h + 40;
        r.Set(U32(m));
        g.Set(U32(m + 4));
        b.Set(U32(m + 8));
        if (compression == 6 || hsize >= 56)
        {
            if (14 + 40 + 16 > size)
                return InvalidParameter;
            a.Set(U32(m + 12));
            alphaFromMask = a.mask != 0;
        }
    }
    else if (compression != 0 &&
             !((compression == 1 && bpp == 8) || (compression == 2 && bpp == 4)))
    {
        return InvalidParameter;
    }

    // Palette.
    std::vector<std::uint32_t> palette;
    if (bpp <= 8)
    {
        if (bpp != 1 && bpp != 4 && bpp != 8)
            return InvalidParameter;
        std::uint32_t entries =
            coloursUsed && coloursUsed <= (1u << bpp) ? coloursUsed : (1u << bpp);
        size_t entrySize = core ? 3 : 4;
        size_t start = 14 + hsize + ((compression == 3) && hsize == 40 ? 12 : 0);
        if (start + entries * entrySize > size)
            return InvalidParameter;
        for (std::uint32_t i = 0; i < entries; ++i)
        {
            const std::uint8_t* e = d + start + i * entrySize;
            palette.push_back(0xFF000000u | (std::uint32_t(e[2]) << 16) |
                              (std::uint32_t(e[1]) << 8) | e[0]);
        }
        palette.resize(size_t(1) << bpp, 0xFF000000u);
    }
    else if (bpp != 16 && bpp != 24 && bpp != 32)
    {
        return InvalidParameter;
    }
    if (dataOffset >= size)
        return InvalidParameter;
    const bool rle = compression == 1 || compression == 2;
    const std::uint8_t* bits = d + dataOffset;
    const size_t avail = size - dataOffset;
    const size_t stride = ((size_t(bpp) * w + 31) / 32) * 4;
    if (rle && topDown)
        return InvalidParameter; // RLE images are bottom-up only
    // The canvas is allocated only when the bits can fill it: uncompressed rows are the file's
    // own bytes, and RLE bits fill at most so many pixels per byte.
    if (rle ? !BytesCanFill(w, hgt, avail, kMaxRlePixelsPerByte) : stride * hgt > avail)
        return InvalidParameter;

    std::vector<std::uint32_t> px(size_t(w) * hgt, 0);
    auto row = [&](int y) { return topDown ? y : hgt - 1 - y; }; // file row -> image row

    if (rle)
    {
        // The bits end at the end-of-bitmap mark, or when every row has been reached; bits that
        // run out before either are a cut file, refused rather than shown in part.
        bool ended = false;
        size_t i = 0;
        int x = 0, y = 0;
        auto set = [&](int idx)
        {
            if (x < w && y < hgt)
                px[size_t(row(y)) * w + x] = palette[size_t(idx)];
            ++x;
        };
        while (i + 1 < avail && y < hgt)
        {
            std::uint8_t n = bits[i], v = bits[i + 1];
            i += 2;
            if (n > 0)
            {
                for (int k = 0; k < n; ++k)
                    set(compression == 1 ? v : ((k & 1) ? (v & 15) : (v >> 4)));
            }
            else if (v == 0)
            {
                x = 0;
                ++y;
            }
            else if (v == 1)
            {
                ended = true;
                break;
            }
            else if (v == 2)
            {
                if (i + 1 >= avail)
                    return InvalidParameter;
                x += bits[i];
                y += bits[i + 1];
                i += 2;
            }
            else
            {
                size_t bytes = compression == 1 ? v : (v + 1) / 2;
                if (i + bytes > avail)
                    return InvalidParameter;
                for (int k = 0; k < v; ++k)
                    set(compression == 1
                            ? bits[i + k]
                            : ((k & 1) ? (bits[i + k / 2] & 15) : (bits[i + k / 2] >> 4)));
                i += (bytes + 1) & ~size_t(1);
            }
        }
        const bool lastRowFull = y == hgt - 1 && x >= w;
        if (!ended && y < hgt && !lastRowFull)
            return InvalidParameter;
    }
    else
    {
        for (int y = 0; y < hgt; ++y)
        {
            const std::uint8_t* s = bits + stride * y;
            std::uint32_t* dst = px.data() + size_t(row(y)) * w;
            for (int x = 0; x < w; ++x)
            {
                switch (bpp)
                {
                case 1:
                    dst[x] = palette[(s[x / 8] >> (7 - x % 8)) & 1];
                    break;
                case 4:
                    dst[x] = palette[(x & 1) ? (s[x / 2] & 15) : (s[x / 2] >> 4)];
                    break;
                case 8:
                    dst[x] = palette[s[x]];
                    break;
                case 24:
                    dst[x] = 0xFF000000u | (std::uint32_t(s[3 * x + 2]) << 16) |
                             (std::uint32_t(s[3 * x + 1]) << 8) | s[3 * x];
                    break;
                default:
                {
                    std::uint32_t v = bpp == 16 ? U16(s + 2 * x) : U32(s + 4 * x);
                    std::uint32_t al = alphaFromMask ? a.Get(v, 255) : 255;
                    dst[x] = (al << 24) | (r.Get(v, 0) << 16) | (g.Get(v, 0) << 8) | b.Get(v, 0);
                }
                }
            }
        }
    }
    out->width = w;
    out->height = hgt;
    out->straight = std::move(px);
    out->format = bpp == 1        ? PixelFormat1bppIndexed
                  : bpp == 4      ? PixelFormat4bppIndexed
                  : bpp == 8      ? PixelFormat8bppIndexed
                  : bpp == 16     ? PixelFormat16bppRGB555
                  : bpp == 24     ? PixelFormat24bppRGB
                  : alphaFromMask ? PixelFormat32bppARGB
                                  : PixelFormat32bppRGB;
    return Ok;
}

Status EncodeBmp(const EncodeInput& in, std::vector<std::uint8_t>* out)
{
    const int bpp = in.hasAlpha ? 32 : 24;
    const std::uint32_t header = in.hasAlpha ? 124 : 40;
    const size_t stride = ((size_t(bpp) * in.width + 31) / 32) * 4;
    const size_t imageSize = stride * in.height;
    const std::uint32_t offset = 14 + header;
    std::vector<std::uint8_t>& o = *out;
    o.push_back('B');
    o.push_back('M');
    Put32(o, std::uint32_t(offset + imageSize));
    Put32(o, 0);
    Put32(o, offset);
    Put32(o, header);
    Put32(o, std::uint32_t(in.width));
    Put32(o, std::uint32_t(in.height));
    Put16(o, 1);
    Put16(o, std::uint32_t(bpp));
    Put32(o, in.hasAlpha ? 3 : 0);
    Put32(o, std::uint32_t(imageSize));
    Put32(o, 3780); // 96 dots per inch
    Put32(o, 3780);
    Put32(o, 0);
    Put32(o, 0);
    if (in.hasAlpha)
    {
        Put32(o, 0x00FF0000);
        Put32(o, 0x0000FF00);
        Put32(o, 0x000000FF);
        Put32(o, 0xFF000000);
        Put32(o, 0x73524742);            // 'sRGB'
        o.resize(o.size() + 36 + 12, 0); // end points, gamma
        Put32(o, 4);                     // intent: perceptual
        Put32(o, 0);
        Put32(o, 0);
        Put32(o, 0);
    }
    for (int y = in.height - 1; y >= 0; --y)
    {
        size_t start = o.size();
        for (int x = 0; x < in.width; ++x)
        {
            std::uint32_t v = in.straight[size_t(y) * in.width + x];
            o.push_back(std::uint8_t(v));
            o.push_back(std::uint8_t(v >> 8));
            o.push_back(std::uint8_t(v >> 16));
            if (bpp == 32)
                o.push_back(std::uint8_t(v >> 24));
        }
        o.resize(start + stride, 0);
    }
    return Ok;
}
} // namespace Gdiplus::detail
