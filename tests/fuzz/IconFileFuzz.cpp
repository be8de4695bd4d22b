// libFuzzer target for the pictures of an icon file (an exported application decodes the one
// its archive carries): any bytes give pictures or none, never a crash or out-of-bounds
// access, and every picture holds one word per pixel, of at most 256 pixels a side.
// Build and run: scripts/fuzz (clang only; see the script).
#include "plugin/IconFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const kestrune::WindowIcon& picture : DecodeIconPictures(bytes))
    {
        if (picture.width <= 0 || picture.height <= 0 || picture.width > 256 ||
            picture.height > 256 ||
            picture.argb.size() != size_t(picture.width) * size_t(picture.height))
            std::abort();
    }
    return 0;
}
