// Internal to the drawing layer: the image decoders and encoders behind Bitmap. Decoders get
// untrusted bytes: every size is checked against the data and against a pixel limit before
// anything is allocated, and a failure leaves the output empty.
#pragma once

#include "platform/gdiplus/Bitmap.h"

#include <cstdint>
#include <vector>

namespace Gdiplus::detail
{
struct DecodedImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> straight; // 0xAARRGGBB, straight alpha, row by row
    PixelFormat format = PixelFormat32bppARGB;
    std::vector<std::uint16_t> wide; // 16-bit images: straight R, G, B, A per pixel
};

// The largest image the decoders accept (width x height).
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;
inline bool SizeAcceptable(std::int64_t w, std::int64_t h)
{
    // The sides first: the product of two 32-bit sides may not fit.
    return w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= kMaxPixels;
}

// Pictures are refused, before their canvas is allocated, when their bytes cannot fill them.
// Each compression has a most that one byte of it can give:
// - a GIF's picture (screen and frame): 4096 pixels per byte of the file (an LZW code of 9 to
//   12 bits gives at most 4096 pixels);
// - an RLE bitmap: 256 pixels per byte of its bits (a run of two bytes gives at most 255; this
//   doubles it for the skips and line ends);
// - a PNG: 1032 bytes of filtered rows per byte of the file (deflate's most: a match of 258
//   bytes coded in two bits);
// - a Huffman-coded JPEG: 512 pixels per byte after its header (every 8 x 8 block of the
//   fullest component costs at least a bit); arithmetic coding can go below a bit per block,
//   and is held to the GIF's 4096;
// - a compressed TIFF: 4096 bytes of samples per byte of the file (LZW's most; deflate,
//   PackBits and JPEG give less).
constexpr std::int64_t kMaxGifPixelsPerByte = 4096;
constexpr std::int64_t kMaxRlePixelsPerByte = 256;
constexpr std::int64_t kMaxDeflateBytesPerByte = 1032;
constexpr std::int64_t kMaxHuffmanJpegPixelsPerByte = 512;
constexpr std::int64_t kMaxArithmeticJpegPixelsPerByte = 4096;
constexpr std::int64_t kMaxTiffBytesPerByte = 4096;
// Whether `bytes` of data, each giving at most `perByte` units (pixels or bytes), can give
// `units`.
inline bool BytesCanGive(std::int64_t units, size_t bytes, std::int64_t perByte)
{
    return units <= static_cast<std::int64_t>(bytes) * perByte;
}
inline bool BytesCanFill(std::int64_t w, std::int64_t h, size_t bytes, std::int64_t perByte)
{
    return BytesCanGive(w * h, bytes, perByte);
}

// Each answers Ok and fills the image, or a failure status with the image left empty.
Status DecodeAny(const std::uint8_t* data, size_t size, DecodedImage* out);
Status DecodePng(const std::uint8_t* data, size_t size, DecodedImage* out);
Status DecodeJpeg(const std::uint8_t* data, size_t size, DecodedImage* out);
Status DecodeGif(const std::uint8_t* data, size_t size, DecodedImage* out);
Status DecodeTiff(const std::uint8_t* data, size_t size, DecodedImage* out);
Status DecodeBmp(const std::uint8_t* data, size_t size, DecodedImage* out);

// Straight pixels in, encoded bytes out (appended to out).
struct EncodeInput
{
    int width;
    int height;
    const std::vector<std::uint32_t>& straight;
    bool hasAlpha; // whether any pixel is not opaque
    // 16-bit straight R, G, B, A per pixel for a 48/64-bit image, else empty (PNG writes it
    // at 16 bits; the other encoders use the words).
    const std::vector<std::uint16_t>& wide;
};
Status EncodePng(const EncodeInput& in, std::vector<std::uint8_t>* out);
Status EncodeJpeg(const EncodeInput& in, std::vector<std::uint8_t>* out);
Status EncodeGif(const EncodeInput& in, std::vector<std::uint8_t>* out);
Status EncodeTiff(const EncodeInput& in, std::vector<std::uint8_t>* out);
Status EncodeBmp(const EncodeInput& in, std::vector<std::uint8_t>* out);
} // namespace Gdiplus::detail
