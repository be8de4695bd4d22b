// PIL's reading of a bitmap: the bitmap is written as PNG and Debian's python3 with PIL prints
// the RGBA of each pixel asked for ("r,g,b,a"), so pictures are checked by a reader that is
// not ours.
#pragma once

#include "tests/gdiplus/PictureRig.h"
#include "tests/support/UtilsTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace rig
{
inline std::vector<std::string> PilPixels(const Gdiplus::Bitmap& bitmap, const std::string& name,
                                          const std::vector<Gdiplus::Point>& at)
{
    static const char* kProbe = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
for a in sys.argv[2:]:
    x, y = (int(v) for v in a.split(','))
    print('%d,%d,%d,%d' % im.getpixel((x, y)))
)";
    std::vector<std::uint8_t> png;
    EXPECT_EQ(bitmap.Save(&png, &PngEncoder()), Gdiplus::Ok);
    const std::string file = testing::TempDir() + name + ".png";
    WriteBytes(file, png);
    std::vector<std::string> args{file};
    for (const Gdiplus::Point& p : at)
        args.push_back(std::to_string(p.X) + "," + std::to_string(p.Y));
    std::istringstream out(utilstest::RunPython(kProbe, args));
    std::vector<std::string> pixels;
    std::string line;
    while (out >> line)
        pixels.push_back(line);
    std::filesystem::remove(file);
    return pixels;
}

// The four channels of a "r,g,b,a" reading.
inline std::vector<int> Channels(const std::string& rgba)
{
    std::vector<int> c(4, -1);
    std::sscanf(rgba.c_str(), "%d,%d,%d,%d", &c[0], &c[1], &c[2], &c[3]);
    return c;
}
} // namespace rig
