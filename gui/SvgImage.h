// The picture model of an SVG text, the way the SVG component draws it: the image size in
// pixels (96 dots per inch) and its shapes in document order, each with a fill and a stroke
// paint (type 0 none, 1 a colour, 2 a linear and 3 a radial gradient; colours with red in the
// low byte and the fill or stroke opacity in the alpha), a stroke width and paths of cubic
// Bezier segments (a start point, then three points per segment, every transform and the
// viewBox already applied). A gradient paint carries the colour of its first stop.
//
// ParseSvgImage reads a private zero-terminated copy of the bytes (no entity expansion, no
// external references). The parser (SVG++ over rapidxml_ns) stays in SvgImage.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SvgPaint
{
    int type = 0;
    uint32_t abgr = 0;
};

struct SvgPath
{
    std::vector<float> points; // x0, y0, x1, y1, ...
    bool closed = false;
    int PointCount() const { return static_cast<int>(points.size() / 2); }
};

struct SvgShape
{
    bool visible = true;
    SvgPaint fill;
    SvgPaint stroke;
    float strokeWidth = 1;
    std::vector<SvgPath> paths;
};

struct SvgImage
{
    float width = 0;
    float height = 0;
    std::vector<SvgShape> shapes;
};

// The image of the text, or null when it is no SVG document; the size may be 0.
std::unique_ptr<SvgImage> ParseSvgImage(const char* bytes, size_t length);
