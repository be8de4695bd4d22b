// libFuzzer target for the image decoders (PNG, JPEG, GIF, BMP, TIFF): any bytes must give a
// bitmap with pixels or one without, never a crash, hang or out-of-bounds access. A decoded
// bitmap must hold one word per pixel, and every word is read. Images up to a quarter of a
// million pixels are also re-encoded as PNG; larger ones (the decoders accept as many pixels as
// the bytes can fill: a few kilobytes of zlib can fill tens of millions of one-bit pixels) would
// spend the run in the encoder.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/gdiplus/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromBytes(data, size));
    if (!bitmap->HasPixels())
        return 0;
    const size_t pixels = size_t(bitmap->GetWidth()) * bitmap->GetHeight();
    const std::vector<std::uint32_t>& words = bitmap->Words();
    if (words.size() != pixels)
        std::abort();
    volatile std::uint32_t sum = 0;
    for (std::uint32_t w : words)
        sum = sum + w;
    if (pixels <= (size_t(1) << 18))
    {
        Gdiplus::ImageCodecInfo codecs[5];
        unsigned n = 0, bytes = 0;
        Gdiplus::GetImageEncodersSize(&n, &bytes);
        Gdiplus::GetImageEncoders(n, bytes, codecs);
        std::vector<std::uint8_t> out;
        bitmap->Save(&out, &codecs[4].Clsid);
    }
    return 0;
}
