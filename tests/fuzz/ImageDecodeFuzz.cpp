// libFuzzer target for the image decoders (PNG, JPEG, GIF, BMP, TIFF): any bytes must give a
// bitmap with pixels or one without, never a crash, hang or out-of-bounds access. Decoded
// images are also re-encoded as PNG, which walks every pixel.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/gdiplus/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromBytes(data, size));
    if (bitmap->HasPixels())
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
