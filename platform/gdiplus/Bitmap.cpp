// Bitmap storage, pixel access, area copies, the encoder list and saving (see Bitmap.h).
#include "platform/gdiplus/Bitmap.h"

#include "platform/gdiplus/detail/Codecs.h"
#include "platform/text/Win1252.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace Gdiplus
{
namespace
{
// The encoders, with the class ids the interface gives them.
const ImageCodecInfo kEncoders[] = {
    {{0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"image/bmp",
     "BMP"},
    {{0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"image/jpeg",
     "JPEG"},
    {{0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"image/gif",
     "GIF"},
    {{0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"image/tiff",
     "TIFF"},
    {{0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}},
     L"image/png",
     "PNG"},
};
constexpr unsigned kEncoderCount = sizeof(kEncoders) / sizeof(kEncoders[0]);

// A straight 0xAARRGGBB word as 16-bit R, G, B, A (each byte b becomes b * 257).
void WidenWord(std::uint32_t v, std::uint16_t* rgba)
{
    const int shifts[4] = {16, 8, 0, 24};
    for (int c = 0; c < 4; ++c)
        rgba[c] = std::uint16_t(((v >> shifts[c]) & 255) * 257);
}

bool StoresPremultiplied(PixelFormat f)
{
    return IsPremultipliedPixelFormat(f) || !IsAlphaPixelFormat(f);
}

// Files of at most this size are read for decoding.
constexpr off_t kMaxFileBytes = off_t(1) << 30;

bool ReadFile(const std::string& path, std::vector<std::uint8_t>* out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes;
    if (ok)
    {
        out->resize(size_t(st.st_size));
        size_t done = 0;
        while (done < out->size())
        {
            ssize_t n = ::read(fd, out->data() + done, out->size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        out->resize(done);
    }
    ::close(fd);
    return ok;
}
} // namespace

std::uint32_t PremultiplyWord(std::uint32_t v)
{
    std::uint32_t a = v >> 24;
    if (a == 255)
        return v;
    if (a == 0)
        return 0;
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((v >> 16) & 255) << 16) | (mul((v >> 8) & 255) << 8) | mul(v & 255);
}

std::uint32_t UnpremultiplyWord(std::uint32_t v)
{
    std::uint32_t a = v >> 24;
    if (a == 255 || a == 0)
        return a == 0 ? 0 : v;
    auto div = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (div((v >> 16) & 255) << 16) | (div((v >> 8) & 255) << 8) | div(v & 255);
}

Status GetImageEncodersSize(unsigned* count, unsigned* size)
{
    if (!count || !size)
        return InvalidParameter;
    *count = kEncoderCount;
    *size = unsigned(sizeof(kEncoders));
    return Ok;
}

Status GetImageEncoders(unsigned count, unsigned size, ImageCodecInfo* encoders)
{
    if (!encoders || count != kEncoderCount || size < sizeof(kEncoders))
        return InvalidParameter;
    std::copy(std::begin(kEncoders), std::end(kEncoders), encoders);
    return Ok;
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags, ColorAdjustType)
{
    if (!matrix)
        return m_lastStatus = InvalidParameter;
    m_matrix = *matrix;
    m_enabled = true;
    return Ok;
}

Status ImageAttributes::ClearColorMatrix(ColorAdjustType)
{
    m_enabled = false;
    return Ok;
}

Bitmap::Bitmap(int width, int height, PixelFormat format)
{
    if (width <= 0 || height <= 0 || !detail::SizeAcceptable(width, height))
    {
        m_lastStatus = InvalidParameter;
        return;
    }
    m_width = width;
    m_height = height;
    m_format = format;
    m_premultiplied = StoresPremultiplied(format);
    m_pixels.assign(size_t(width) * height, IsAlphaPixelFormat(format) ? 0u : 0xFF000000u);
}

std::vector<std::uint16_t> Bitmap::WideChannels() const
{
    if (!IsWidePixelFormat(m_format))
        return {};
    if (!m_wide.empty())
        return m_wide;
    std::vector<std::uint16_t> wide(m_pixels.size() * 4);
    for (size_t i = 0; i < m_pixels.size(); ++i)
    {
        std::uint32_t v = m_premultiplied ? UnpremultiplyWord(m_pixels[i]) : m_pixels[i];
        WidenWord(v, &wide[4 * i]);
    }
    return wide;
}

Bitmap::Bitmap(const char* path)
{
    std::vector<std::uint8_t> bytes;
    if (!path || !ReadFile(kestrune::Win1252ToUtf8(path), &bytes))
    {
        m_lastStatus = path ? FileNotFound : InvalidParameter;
        return;
    }
    Decode(bytes.data(), bytes.size());
}

Bitmap::~Bitmap() = default;

Bitmap* Bitmap::FromBytes(const void* data, size_t size)
{
    auto* b = new Bitmap;
    b->Decode(static_cast<const std::uint8_t*>(data), size);
    return b;
}

void Bitmap::Decode(const std::uint8_t* data, size_t size)
{
    detail::DecodedImage img;
    Status s = detail::DecodeAny(data, size, &img);
    if (s != Ok)
    {
        m_width = m_height = 0;
        m_pixels.clear();
        m_lastStatus = s;
        return;
    }
    Assign(img.width, img.height, std::move(img.straight), img.format, std::move(img.wide));
}

void Bitmap::Assign(int width, int height, std::vector<std::uint32_t> straight,
                    PixelFormat declared, std::vector<std::uint16_t> wide)
{
    m_width = width;
    m_height = height;
    m_format = declared;
    m_pixels = std::move(straight);
    m_premultiplied = false;
    if (!IsAlphaPixelFormat(declared))
        for (auto& v : m_pixels)
            v |= 0xFF000000u;
    if (StoresPremultiplied(declared))
        MakeStoragePremultiplied();
    bool keepWide = IsWidePixelFormat(declared) && wide.size() == m_pixels.size() * 4;
    m_wide = keepWide ? std::move(wide) : std::vector<std::uint16_t>();
    if (keepWide && !IsAlphaPixelFormat(declared))
        for (size_t i = 3; i < m_wide.size(); i += 4)
            m_wide[i] = 0xFFFF;
}

void Bitmap::MakeStoragePremultiplied()
{
    if (m_premultiplied)
        return;
    for (auto& v : m_pixels)
        v = PremultiplyWord(v);
    m_premultiplied = true;
}

std::vector<std::uint32_t> Bitmap::PremultipliedWords() const
{
    if (m_premultiplied)
        return m_pixels;
    std::vector<std::uint32_t> out(m_pixels.size());
    std::transform(m_pixels.begin(), m_pixels.end(), out.begin(), PremultiplyWord);
    return out;
}

std::vector<std::uint32_t> Bitmap::StraightWords() const
{
    if (!m_premultiplied)
        return m_pixels;
    std::vector<std::uint32_t> out(m_pixels.size());
    std::transform(m_pixels.begin(), m_pixels.end(), out.begin(), UnpremultiplyWord);
    return out;
}

Status Bitmap::GetPixel(int x, int y, Color* colour) const
{
    if (!colour || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return m_lastStatus = InvalidParameter;
    std::uint32_t v = m_pixels[size_t(y) * m_width + x];
    colour->SetValue(m_premultiplied ? UnpremultiplyWord(v) : v);
    return Ok;
}

Status Bitmap::SetPixel(int x, int y, const Color& colour)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return m_lastStatus = InvalidParameter;
    std::uint32_t v = colour.GetValue();
    if (!IsAlphaPixelFormat(m_format))
        v |= 0xFF000000u;
    size_t i = size_t(y) * m_width + x;
    m_pixels[i] = m_premultiplied ? PremultiplyWord(v) : v;
    if (!m_wide.empty())
    {
        WidenWord(v, &m_wide[4 * i]);
    }
    return Ok;
}

Bitmap* Bitmap::Clone(const Rect& r, PixelFormat format) const
{
    if (!HasPixels() || r.Width <= 0 || r.Height <= 0 || r.X < 0 || r.Y < 0 ||
        r.X + r.Width > m_width || r.Y + r.Height > m_height)
    {
        m_lastStatus = InvalidParameter;
        return nullptr;
    }
    std::vector<std::uint32_t> straight(size_t(r.Width) * r.Height);
    std::vector<std::uint16_t> wide(m_wide.empty() ? 0 : straight.size() * 4);
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x)
        {
            size_t from = size_t(r.Y + y) * m_width + (r.X + x), to = size_t(y) * r.Width + x;
            std::uint32_t v = m_pixels[from];
            straight[to] = m_premultiplied ? UnpremultiplyWord(v) : v;
            if (!wide.empty())
                std::copy_n(&m_wide[4 * from], 4, &wide[4 * to]);
        }
    auto* b = new Bitmap;
    b->Assign(r.Width, r.Height, std::move(straight), format, std::move(wide));
    return b;
}

Bitmap* Bitmap::Clone(const RectF& r, PixelFormat format) const
{
    return Clone(Rect(int(std::lround(r.X)), int(std::lround(r.Y)), int(std::lround(r.Width)),
                      int(std::lround(r.Height))),
                 format);
}

Status Bitmap::Save(std::vector<std::uint8_t>* out, const CLSID* encoder) const
{
    if (!out || !encoder)
        return m_lastStatus = InvalidParameter;
    if (!HasPixels())
        return m_lastStatus = InvalidParameter;
    std::vector<std::uint32_t> straight = StraightWords();
    bool alpha = IsAlphaPixelFormat(m_format) &&
                 std::any_of(straight.begin(), straight.end(),
                             [](std::uint32_t v) { return (v >> 24) != 255; });
    std::vector<std::uint16_t> wide = WideChannels();
    for (size_t i = 3; i < wide.size() && IsAlphaPixelFormat(m_format) && !alpha; i += 4)
        alpha = wide[i] != 0xFFFF;
    detail::EncodeInput in{m_width, m_height, straight, alpha, wide};
    Status (*encoders[])(const detail::EncodeInput&, std::vector<std::uint8_t>*) = {
        detail::EncodeBmp, detail::EncodeJpeg, detail::EncodeGif, detail::EncodeTiff,
        detail::EncodePng};
    for (unsigned i = 0; i < kEncoderCount; ++i)
        if (kEncoders[i].Clsid == *encoder)
        {
            Status s = encoders[i](in, out);
            if (s != Ok)
                m_lastStatus = s;
            return s;
        }
    return m_lastStatus = UnknownImageFormat;
}

Status Bitmap::Save(const char* path, const CLSID* encoder) const
{
    if (!path)
        return m_lastStatus = InvalidParameter;
    std::vector<std::uint8_t> bytes;
    Status s = Save(&bytes, encoder);
    if (s != Ok)
        return s;
    std::ofstream f(kestrune::Win1252ToUtf8(path), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f.good())
        return m_lastStatus = Win32Error;
    return Ok;
}

CachedBitmap::CachedBitmap(const Bitmap* bitmap, const Graphics*)
{
    if (!bitmap || !bitmap->HasPixels())
    {
        m_lastStatus = InvalidParameter;
        return;
    }
    m_copy.reset(bitmap->Clone(Rect(0, 0, int(bitmap->GetWidth()), int(bitmap->GetHeight())),
                               PixelFormat32bppPARGB));
}

CachedBitmap::~CachedBitmap() = default;
} // namespace Gdiplus
