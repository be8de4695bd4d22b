// libFuzzer target for the SVG component's parser and drawing: any bytes (cut at 1 MiB as a
// file is) must give an image or none, never a crash, hang or out-of-bounds access. Every path
// of an image holds a start point and whole segments; images up to 512 pixels a side are drawn
// as the component draws them.
// Build and run: scripts/fuzz (clang only; see the script).
#include "components/gui/CInstSvg.h"
#include "platform/gdiplus/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size > size_t(CInstSvg::kMaxSvgBytes))
        size = size_t(CInstSvg::kMaxSvgBytes);
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::unique_ptr<SvgImage> image = CInstSvg::ParseSvgText(text.data(), int(text.size()));
    if (!image)
        return 0;
    for (const SvgShape& shape : image->shapes)
        for (const SvgPath& path : shape.paths)
            if (path.points.size() % 2 != 0 || path.PointCount() < 4 || (path.PointCount() - 1) % 3)
                std::abort();
    if (image->width <= 512 && image->height <= 512)
    {
        CInstSvg svg(1185, nullptr, nullptr, 0, 0);
        svg.Render(*image);
    }
    return 0;
}
