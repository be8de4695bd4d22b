// The schematic of the paint benchmarks (bench/schematic_paint.cpp, bench/editor_window.cpp):
// 1000 Float Inv components and 2000 links at zoom 8 on a 1920 x 1080 view, and the same picture
// drawn by hand with Cairo and Pango, pixel for pixel (HandReference).
#pragma once

#include "bench/HandPango.h"
#include "catalogue/ComponentFactory.h"
#include "editor/CSchematicModifier.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CSchematicLink.h"
#include "tests/support/SchematicViewSupport.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace benchpaint
{
using Gdiplus::PointF;
using Gdiplus::RectF;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr float kZoom = 8.0f;
// The radii a link's line is kept out of about its ends (its start's and its end's).
constexpr double kStartKeepOut = 1.2 * kZoom;
constexpr double kEndKeepOut = (2.4 + 1.7) / 2 * kZoom;
constexpr int kComponents = 1000;
constexpr int kLinks = 2000;
constexpr int kFloatInv = 305; // one Float input, one Float output

// The schematic: Float Inv components at random places (fixed seeds), random links from
// their outputs to their inputs, viewed at the zoom with the view model of a window that only
// records what it is asked.
struct Schematic
{
    Schematic()
    {
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = static_cast<int16_t>(kZoom);
        std::mt19937 random(1000);
        std::uniform_int_distribution<int> x(0, kWidth / 8 - 8), y(0, kHeight / 8 - 6);
        for (int i = 0; i < kComponents; ++i)
            components.push_back(modeltest::Place(
                t.root, CreateComponent(t.root, kFloatInv, &t.engine, x(random), y(random))));
        std::uniform_int_distribution<int> pick(0, kComponents - 1);
        for (int i = 0; i < kLinks; ++i)
        {
            CInst* from = components[static_cast<size_t>(pick(random))];
            CInst* to = components[static_cast<size_t>(pick(random))];
            if (from != to)
                CSchematicItem(from).CreateLink(1, CSchematicItem(to), 0, false);
        }
        view.AttachSynth(&t.engine);
    }
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier view{&window};
    std::vector<CInst*> components;
};

inline double Channel(Gdiplus::ARGB c, int shift)
{
    return ((c >> shift) & 0xFF) / 255.0;
}

inline void SetSource(cairo_t* cr, Gdiplus::ARGB c)
{
    cairo_set_source_rgba(cr, Channel(c, 16), Channel(c, 8), Channel(c, 0), Channel(c, 24));
}

// How far two pictures of the same size (premultiplied 0xAARRGGBB words) are apart: the
// pixels that differ, and the largest difference of one channel.
struct PictureDifference
{
    long pixels = 0;
    int largest = 0;
};

inline PictureDifference ComparePictures(const std::uint32_t* a, const std::uint32_t* b,
                                         size_t count)
{
    PictureDifference d;
    for (size_t i = 0; i < count; ++i)
    {
        if (a[i] == b[i])
            continue;
        ++d.pixels;
        for (int shift = 0; shift < 32; shift += 8)
            d.largest = std::max(
                d.largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    }
    return d;
}

// The same picture drawn by hand, everything it needs prepared once: the extent's grey and
// grid, its frame's strip along the top and left edges, then every link (under the
// components) with its line kept out of the two connector glyphs it joins, its arrow and its
// order ticks, then every Float Inv box: shadow, body, name and its two connector glyphs.
// Shapes sit on pixel centres (half a pixel in); the keep-out discs are pixel sets (centres
// inside), as the schematic's clip is. The symbol's shadow pass draws the name and the
// connectors' letters too, where the body and the discs cover them again: they are left out.
class HandReference
{
  public:
    // clipEveryLine: every link's line is clipped by Cairo, as a plain program would do it.
    explicit HandReference(const Schematic& s, bool clipEveryLine = false)
        : m_clipEveryLine(clipEveryLine),
          m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)),
          m_cr(cairo_create(m_surface)), m_layout(pango_cairo_create_layout(m_cr))
    {
        benchtext::SetUnhintedFont(m_layout, "Liberation Sans", 1.1 * kZoom);
        pango_layout_set_text(m_layout, "Inv", -1);
        cairo_set_source_rgba(m_arrowCr, 0, 0, 0, 1);
        cairo_set_line_width(m_arrowCr, 0.5 * kZoom);
        cairo_set_line_cap(m_arrowCr, CAIRO_LINE_CAP_BUTT);
        PangoRectangle logical;
        pango_layout_get_extents(m_layout, nullptr, &logical);
        // The name centred in its box of 5 x 1.6 units, 1.1 units down.
        m_textX =
            (5 * kZoom - double(logical.width) / PANGO_SCALE) / 2 - double(logical.x) / PANGO_SCALE;
        m_textY = 1.1 * kZoom + (1.6 * kZoom - double(logical.height) / PANGO_SCALE) / 2 -
                  double(logical.y) / PANGO_SCALE;
        for (CInst* c : s.components)
            m_boxes.push_back({double(c->m_x) * kZoom, double(c->m_y) * kZoom});
        for (CLink* link : s.t.root->m_pContents->m_links)
        {
            const PointF from(float(link->m_pOutput->GetAbsoluteX()) * kZoom,
                              float(link->m_pOutput->GetAbsoluteY()) * kZoom);
            const PointF to(float(link->m_pInput->GetAbsoluteX()) * kZoom,
                            float(link->m_pInput->GetAbsoluteY()) * kZoom);
            if (from.X == to.X && from.Y == to.Y)
                continue;
            Line l{from, to, link->m_pOutput->GetTypeColour(), 0, 0};
            const auto position = [link](const LinkVector& links)
            { return int(std::find(links.begin(), links.end(), link) - links.begin()); };
            l.startTicks = position(link->m_pOutput->m_links);
            l.endTicks = position(link->m_pInput->m_links);
            m_lines.push_back(l);
        }
    }
    ~HandReference()
    {
        g_object_unref(m_layout);
        cairo_destroy(m_arrowCr);
        cairo_surface_destroy(m_arrowMask);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    HandReference(const HandReference&) = delete;
    HandReference& operator=(const HandReference&) = delete;
    const std::uint32_t* Pixels() const
    {
        return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(m_surface));
    }

    void operator()()
    {
        cairo_t* cr = m_cr;
        const double z = kZoom;
        cairo_identity_matrix(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        SetSource(cr, 0xFFD7D7D7);
        cairo_paint(cr);
        // Grid lines one pixel wide every unit, every fifth darker; the rows over the columns.
        for (int across = 0; across < 2; ++across)
            for (int dark = 0; dark < 2; ++dark)
            {
                const int end = across ? kHeight : kWidth;
                for (int p = int(z); p < end; p += int(z))
                    if ((p / int(z) % 5 == 0) == bool(dark))
                    {
                        if (across)
                            cairo_rectangle(cr, 0, p, kWidth, 1);
                        else
                            cairo_rectangle(cr, p, 0, 1, kHeight);
                    }
                SetSource(cr, dark ? 0xFFC0C0C0 : 0xFFCDCDCD);
                cairo_fill(cr);
            }
        // The extent's frame lies outside it but for its first row and column.
        cairo_rectangle(cr, 0, 0, kWidth, 1);
        cairo_rectangle(cr, 0, 1, 1, kHeight - 1);
        SetSource(cr, 0x32A4A4A4);
        cairo_fill(cr);

        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        for (const Line& l : m_lines)
        {
            SetSource(cr, l.colour);
            cairo_set_line_width(cr, 0.3 * z);
            KeptOutLine(cr, l);
            const float dx = l.to.X - l.from.X, dy = l.to.Y - l.from.Y;
            const float n = std::hypot(dx, dy);
            const float ux = dx / n, uy = dy / n;
            Arrow(cr, l, ux, uy);
            if (l.startTicks > 0 || l.endTicks > 0)
            {
                // One short dash per earlier link of the same connector.
                SetSource(cr, 0x80000000);
                cairo_set_line_width(cr, 0.5 * z);
                for (int k = 0; k < l.startTicks; ++k)
                    Tick(cr, l.from, ux, uy, k, 1.2f);
                for (int k = 0; k < l.endTicks; ++k)
                    Tick(cr, l.to, -ux, -uy, k, 2.2f);
            }
        }

        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (const Box& b : m_boxes)
        {
            const double shadow = 0.4 * z, top = b.y + z + 0.5;
            SetSource(cr, 0x7F808080);
            cairo_rectangle(cr, b.x + 0.5 + shadow, top + shadow, 5 * z, 1.6 * z);
            cairo_fill(cr);
            for (double x : {b.x + 5 * z, b.x})
                Glyph(cr, x + shadow, b.y + 2 * z + shadow, 0x7F808080, 0x7F808080, false);
            SetSource(cr, 0xFF808080);
            cairo_rectangle(cr, b.x + 0.5, top, 5 * z, 1.6 * z);
            cairo_fill(cr);
            SetSource(cr, 0xFFFFFFFF);
            cairo_move_to(cr, b.x + m_textX, b.y + m_textY);
            pango_cairo_show_layout(cr, m_layout);
            for (double x : {b.x + 5 * z, b.x})
                Glyph(cr, x, b.y + 2 * z, 0xFF004000, 0xFF80C080, true);
        }
        cairo_surface_flush(m_surface);
        benchmark::ClobberMemory();
    }

  private:
    struct Box
    {
        double x, y; // the component's place, in pixels
    };
    struct Line
    {
        PointF from, to;
        Gdiplus::ARGB colour;
        int startTicks, endTicks;
    };

    // The pixels whose centres lie in a disc about a pixel corner, as Cairo's aliased
    // rasteriser finds them: rows of a square `side` pixels across, the centre at (half, half).
    struct DiscPixels
    {
        int half = 0, side = 0;
        std::vector<unsigned char> in; // side x side
        bool At(int x, int y) const
        {
            return x >= 0 && y >= 0 && x < side && y < side && in[size_t(y * side + x)];
        }
    };
    static DiscPixels MakeDisc(double r)
    {
        DiscPixels d;
        d.half = int(std::ceil(r)) + 1;
        d.side = 2 * d.half;
        cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, d.side, d.side);
        cairo_t* m = cairo_create(a8);
        cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
        cairo_arc(m, d.half, d.half, r, 0, 2 * M_PI);
        cairo_fill(m);
        cairo_destroy(m);
        cairo_surface_flush(a8);
        const unsigned char* data = cairo_image_surface_get_data(a8);
        const int stride = cairo_image_surface_get_stride(a8);
        d.in.resize(size_t(d.side * d.side));
        for (int y = 0; y < d.side; ++y)
            for (int x = 0; x < d.side; ++x)
                d.in[size_t(y * d.side + x)] = data[y * stride + x] != 0;
        cairo_surface_destroy(a8);
        return d;
    }
    // The line of a link without the pixels whose centres lie in the discs about its ends,
    // taken under the even-odd rule (where the discs overlap the line shows), as the
    // schematic's aliased clip takes them. A clip of that kind makes Cairo composite through a
    // mask as large as the stroke's box; instead the pixels of the discs' squares are kept
    // before the line is stroked and put back after it.
    void KeptOutLine(cairo_t* cr, const Line& l)
    {
        const auto whole = [](PointF p)
        { return p.X == std::floor(p.X) && p.Y == std::floor(p.Y); };
        if (m_clipEveryLine || l.from.X == l.to.X || l.from.Y == l.to.Y || !whole(l.from) ||
            !whole(l.to))
        {
            // Cairo strokes an upright or level line unclipped as boxes, which cover its
            // edge pixels otherwise than the spans it draws under a clip: these few lines
            // take the clip itself (as would discs off whole pixels, which this scene has not).
            cairo_save(cr);
            cairo_rectangle(cr, 0, 0, kWidth, kHeight);
            for (const auto& [c, r] :
                 {std::pair(l.from, kStartKeepOut), std::pair(l.to, kEndKeepOut)})
            {
                cairo_new_sub_path(cr);
                cairo_arc(cr, c.X, c.Y, r, 0, 2 * M_PI);
            }
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_clip(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            cairo_move_to(cr, l.from.X + 0.5, l.from.Y + 0.5);
            cairo_line_to(cr, l.to.X + 0.5, l.to.Y + 0.5);
            cairo_stroke(cr);
            cairo_restore(cr);
            return;
        }
        const int ax = int(l.from.X) - m_keepStart.half, ay = int(l.from.Y) - m_keepStart.half;
        const int bx = int(l.to.X) - m_keepEnd.half, by = int(l.to.Y) - m_keepEnd.half;
        auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(m_surface));
        const auto keep = [&](int x0, int y0, const DiscPixels& d, std::vector<std::uint32_t>& to)
        {
            to.resize(size_t(d.side * d.side));
            for (int y = 0; y < d.side; ++y)
                for (int x = 0; x < d.side; ++x)
                    if (x0 + x >= 0 && y0 + y >= 0 && x0 + x < kWidth && y0 + y < kHeight)
                        to[size_t(y * d.side + x)] = pixels[(y0 + y) * kWidth + x0 + x];
        };
        const auto putBack = [&](int x0, int y0, const DiscPixels& d, int ox, int oy,
                                 const DiscPixels& other, const std::vector<std::uint32_t>& from)
        {
            for (int y = 0; y < d.side; ++y)
                for (int x = 0; x < d.side; ++x)
                    if (d.in[size_t(y * d.side + x)] && x0 + x >= 0 && y0 + y >= 0 &&
                        x0 + x < kWidth && y0 + y < kHeight && !other.At(x0 + x - ox, y0 + y - oy))
                        pixels[(y0 + y) * kWidth + x0 + x] = from[size_t(y * d.side + x)];
        };
        cairo_surface_flush(m_surface);
        keep(ax, ay, m_keepStart, m_keptStart);
        keep(bx, by, m_keepEnd, m_keptEnd);
        cairo_move_to(cr, l.from.X + 0.5, l.from.Y + 0.5);
        cairo_line_to(cr, l.to.X + 0.5, l.to.Y + 0.5);
        cairo_stroke(cr);
        cairo_surface_flush(m_surface);
        putBack(ax, ay, m_keepStart, bx, by, m_keepEnd, m_keptStart);
        putBack(bx, by, m_keepEnd, ax, ay, m_keepStart, m_keptEnd);
        cairo_surface_mark_dirty(m_surface);
    }
    // The arrow before the input: a stub of the link's direction, half a unit wide, from
    // 2.04 to 1.69 units before the input, and a point from there to 1.19 units before it,
    // one unit across at its back. Stub and point together are the coverage through which
    // the colour is painted once (the colour is translucent), drawn in a small alpha square.
    void Arrow(cairo_t* cr, const Line& l, float ux, float uy)
    {
        const float z = kZoom, far = 2.4f * 0.85f * z, near = 1.4f * 0.85f * z;
        const double x0 = l.to.X - ux * far + 0.5, y0 = l.to.Y - uy * far + 0.5;
        const double x1 = l.to.X - ux * near + 0.5, y1 = l.to.Y - uy * near + 0.5;
        const double w = 0.5 * z, n = std::hypot(x1 - x0, y1 - y0);
        const double ox = (x1 - x0) / n, oy = (y1 - y0) / n;
        const double left = std::floor(x1) - kArrowSquare / 2,
                     top = std::floor(y1) - kArrowSquare / 2;
        cairo_t* m = m_arrowCr;
        cairo_set_operator(m, CAIRO_OPERATOR_CLEAR);
        cairo_paint(m);
        cairo_set_operator(m, CAIRO_OPERATOR_OVER);
        cairo_move_to(m, x0 - left, y0 - top);
        cairo_line_to(m, x0 + ox * (n - w) - left, y0 + oy * (n - w) - top);
        cairo_stroke(m);
        cairo_move_to(m, x1 - left, y1 - top);
        cairo_line_to(m, x1 + oy * w - ox * 2 * w - left, y1 - ox * w - oy * 2 * w - top);
        cairo_line_to(m, x1 - oy * w - ox * 2 * w - left, y1 + ox * w - oy * 2 * w - top);
        cairo_close_path(m);
        cairo_fill(m);
        cairo_surface_flush(m_arrowMask);
        cairo_mask_surface(cr, m_arrowMask, left, top);
    }
    // A Float connector's glyph at (x, y): the disc, its ring and the letter F.
    static void Glyph(cairo_t* cr, double x, double y, Gdiplus::ARGB fill, Gdiplus::ARGB ring,
                      bool letter)
    {
        const double z = kZoom;
        x += 0.5;
        y += 0.5;
        cairo_new_path(cr);
        cairo_arc(cr, x, y, 0.9 * z, 0, 2 * M_PI);
        SetSource(cr, fill);
        cairo_fill_preserve(cr);
        SetSource(cr, ring);
        cairo_set_line_width(cr, 0.3 * z);
        cairo_stroke(cr);
        if (!letter)
            return;
        SetSource(cr, 0xFFFFFFFF);
        cairo_set_line_width(cr, 0.2 * z);
        const double l = x - 0.1 * z, t = y - 0.5 * z;
        const std::array<double, 4> strokes[] = {
            {l, t, l, y + 0.5 * z}, {l, t, l + 0.4 * z, t}, {l, y, l + 0.3 * z, y}};
        for (const std::array<double, 4>& s : strokes)
        {
            cairo_move_to(cr, s[0], s[1]);
            cairo_line_to(cr, s[2], s[3]);
            cairo_stroke(cr);
        }
    }
    static void Tick(cairo_t* cr, PointF from, float ux, float uy, int k, float clearance)
    {
        const float z = kZoom;
        const float d0 = float(k) * (z / 10 + z / 3) + 1 + clearance * z, d1 = d0 + z / 3 - 1;
        const PointF a(from.X + ux * d0, from.Y + uy * d0), b(from.X + ux * d1, from.Y + uy * d1);
        cairo_move_to(cr, a.X + 0.5, a.Y + 0.5);
        cairo_line_to(cr, b.X + 0.5, b.Y + 0.5);
        cairo_stroke(cr);
    }
    bool m_clipEveryLine;
    std::vector<Box> m_boxes;
    std::vector<Line> m_lines;
    static constexpr int kArrowSquare = 48;
    cairo_surface_t* m_arrowMask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, kArrowSquare, kArrowSquare);
    cairo_t* m_arrowCr = cairo_create(m_arrowMask);
    DiscPixels m_keepStart = MakeDisc(kStartKeepOut), m_keepEnd = MakeDisc(kEndKeepOut);
    std::vector<std::uint32_t> m_keptStart, m_keptEnd;
    double m_textX = 0, m_textY = 0;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    PangoLayout* m_layout;
};
} // namespace benchpaint
