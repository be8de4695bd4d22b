// Bitmaps of the drawing interface, their pixel formats, the image codecs and the colour
// matrix of image drawing.
//
// Pixels are kept as 32-bit words 0xAARRGGBB (in memory B, G, R, A), the layout the drawing
// backend paints on. Each bitmap keeps its declared pixel format: 32bppPARGB (and the formats
// without alpha) are stored premultiplied; 32bppARGB and the other formats with straight alpha
// are stored straight, so a pixel set with alpha 0 keeps its colour, until a Graphics draws on
// the bitmap (drawing needs premultiplied pixels; the declared format stays). The 48- and 64-bit
// formats also keep 16 bits per channel (straight R, G, B, A) beside the words, so a 16-bit PNG
// decodes and saves back losslessly; pixel access and drawing use the 8-bit words, and a pixel
// set or a Graphics made on the bitmap turns that pixel (or the whole image) to 8-bit precision.
// Indexed formats are declared as decoded and held as their (8-bit) palette colours.
//
// Decoding reads PNG, JPEG, GIF (first frame), TIFF and BMP (1, 4, 8, 16, 24, 32 bits, RLE)
// from a file or from bytes; data that cannot be decoded gives a bitmap without pixels (0 x 0,
// with a failure status). Encoding writes PNG, BMP, JPEG, GIF and TIFF, each byte-stable: the
// same pixels always give the same bytes (no time stamps).
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus
{
using PixelFormat = int;
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;
constexpr PixelFormat PixelFormat64bppPARGB = 0x001A400E;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;

constexpr PixelFormat PixelFormatIndexed = 0x00010000;
// Indexed images carry alpha in their palette, so they count as formats with alpha here.
inline bool IsAlphaPixelFormat(PixelFormat f)
{
    return (f & (PixelFormatAlpha | PixelFormatIndexed)) != 0;
}
inline bool IsPremultipliedPixelFormat(PixelFormat f)
{
    return (f & PixelFormatPAlpha) != 0;
}
inline bool IsWidePixelFormat(PixelFormat f)
{
    return f == PixelFormat48bppRGB || f == PixelFormat64bppARGB || f == PixelFormat64bppPARGB;
}

struct CLSID
{
    std::uint32_t Data1;
    std::uint16_t Data2, Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const CLSID&, const CLSID&) = default;
};

// One installed encoder: its class id and MIME type (wide, as the interface names them).
struct ImageCodecInfo
{
    CLSID Clsid;
    const wchar_t* MimeType;
    const char* FormatDescription;
};

// The encoders in the interface's order: BMP, JPEG, GIF, TIFF, PNG.
Status GetImageEncodersSize(unsigned* count, unsigned* size);
Status GetImageEncoders(unsigned count, unsigned size, ImageCodecInfo* encoders);

enum ColorAdjustType : int
{
    ColorAdjustTypeDefault = 0,
    ColorAdjustTypeBitmap = 1,
};

enum ColorMatrixFlags : int
{
    ColorMatrixFlagsDefault = 0,
    ColorMatrixFlagsSkipGrays = 1,
    ColorMatrixFlagsAltGray = 2,
};

// Row-vector convention: [r g b a 1] x m, channels in 0..1.
struct ColorMatrix
{
    REAL m[5][5];
};

class ImageAttributes
{
  public:
    ImageAttributes() = default;
    ImageAttributes* Clone() const { return new ImageAttributes(*this); }
    Status SetColorMatrix(const ColorMatrix* matrix,
                          ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
    const ColorMatrix* GetColorMatrix() const { return m_enabled ? &m_matrix : nullptr; }
    Status GetLastStatus() const { return m_lastStatus; }

  private:
    ColorMatrix m_matrix{};
    bool m_enabled = false;
    Status m_lastStatus = Ok;
};

enum ImageLockMode : int
{
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
};

// The pixel rows of a lock: Scan0 points at the first byte of the first row, rows Stride bytes
// apart (a multiple of 4), pixels in the lock's format (32-bit formats as B, G, R, A bytes; 24-bit
// as B, G, R).
struct BitmapData
{
    unsigned Width = 0;
    unsigned Height = 0;
    int Stride = 0;
    int PixelFormat = 0; // a PixelFormat value
    void* Scan0 = nullptr;
    std::uintptr_t Reserved = 0;
};

class Bitmap
{
  public:
    // A new bitmap of the size, cleared to transparent black.
    Bitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB);
    // Decodes the file (path as Windows-1252 bytes, mapped to the file system as UTF-8).
    explicit Bitmap(const char* path);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Decodes encoded bytes of any readable format.
    static Bitmap* FromBytes(const void* data, size_t size);
    static Bitmap* FromFile(const char* path) { return new Bitmap(path); }

    unsigned GetWidth() const { return unsigned(m_width); }
    unsigned GetHeight() const { return unsigned(m_height); }
    PixelFormat GetPixelFormat() const { return m_format; }
    Status GetLastStatus() const { return m_lastStatus; }
    bool HasPixels() const { return m_width > 0 && m_height > 0; }

    // Straight (not premultiplied) colour of a pixel.
    Status GetPixel(int x, int y, Color* colour) const;
    Status SetPixel(int x, int y, const Color& colour);

    // A copy of an area in the given format (premultiplied when the format is); the caller
    // owns it. Fails (null) for an area outside the bitmap.
    Bitmap* Clone(const Rect& rect, PixelFormat format) const;
    Bitmap* Clone(const RectF& rect, PixelFormat format) const;

    // Locks an area of the pixels for direct access in a 32-bit format (ARGB, PARGB, RGB) or
    // 24bppRGB; one lock at a time (WrongState otherwise). The rows stay valid until
    // UnlockBits, which writes them back into the image when the lock was made for writing or
    // in the image's own pixel format (the interface hands out the image's own memory then).
    Status LockBits(const Rect* rect, unsigned flags, PixelFormat format, BitmapData* data);
    // InvalidParameter for a record that is not this bitmap's current lock.
    Status UnlockBits(BitmapData* data);
    bool IsLocked() const { return m_locked; }

    // Encodes with the encoder of the class id into bytes or a file.
    Status Save(std::vector<std::uint8_t>* out, const CLSID* encoder) const;
    Status Save(const char* path, const CLSID* encoder) const;

    // For the drawing layer and codecs: the stored words, row by row without padding.
    const std::vector<std::uint32_t>& Words() const { return m_pixels; }
    // Writable words for drawing: the 16-bit channels are dropped (they would go stale).
    std::vector<std::uint32_t>& MutableWords()
    {
        m_wide.clear();
        return m_pixels;
    }
    // The straight 16-bit channels (R, G, B, A per pixel) of a 48- or 64-bit image: those kept
    // from decoding, else the 8-bit words widened. Empty for the other formats.
    std::vector<std::uint16_t> WideChannels() const;
    bool StoredPremultiplied() const { return m_premultiplied; }
    // Turns the storage premultiplied (a Graphics is about to draw on it).
    void MakeStoragePremultiplied();
    // The pixels premultiplied (a copy when stored straight).
    std::vector<std::uint32_t> PremultipliedWords() const;
    // The pixels with straight alpha.
    std::vector<std::uint32_t> StraightWords() const;
    // Replaces the image (codecs): straight words of the size, declared format.
    // wide: straight 16-bit R, G, B, A per pixel, kept for a 48- or 64-bit format (or empty).
    void Assign(int width, int height, std::vector<std::uint32_t> straight, PixelFormat declared,
                std::vector<std::uint16_t> wide = {});
    void SetLastStatus(Status s) { m_lastStatus = s; }

  private:
    Bitmap() = default;
    void Decode(const std::uint8_t* data, size_t size);

    int m_width = 0;
    int m_height = 0;
    PixelFormat m_format = PixelFormat32bppARGB;
    bool m_premultiplied = false;
    std::vector<std::uint32_t> m_pixels;
    std::vector<std::uint16_t> m_wide; // 16-bit channels of a 48/64-bit image, or empty
    mutable Status m_lastStatus = Ok;
    // The current lock: its rows, area, flags and format.
    bool m_locked = false;
    std::vector<std::uint8_t> m_lockRows;
    Rect m_lockRect;
    unsigned m_lockFlags = 0;
    PixelFormat m_lockFormat = 0;
    std::uintptr_t m_lockToken = 0;
};

using Image = Bitmap;

// A bitmap prepared for fast repeated drawing: here a copy of the premultiplied pixels.
class CachedBitmap
{
  public:
    CachedBitmap(const Bitmap* bitmap, const class Graphics* graphics);
    const Bitmap* Source() const { return m_copy.get(); }
    Status GetLastStatus() const { return m_lastStatus; }
    ~CachedBitmap();

  private:
    std::unique_ptr<Bitmap> m_copy;
    Status m_lastStatus = Ok;
};

// Premultiplies or un-premultiplies one 0xAARRGGBB word.
std::uint32_t PremultiplyWord(std::uint32_t straight);
std::uint32_t UnpremultiplyWord(std::uint32_t premultiplied);
} // namespace Gdiplus
