// The schematic of the paint benchmarks (bench/schematic_paint.cpp, bench/editor_window.cpp):
// 1000 Float Inv components and 2000 links at zoom 8 on a 1920 x 1080 view, and the same picture
// drawn by hand with Cairo and Pango (the background, the grid lines, each component's shadow
// and rounded body with its name and its connector dots, and each link's line and arrow),
// everything it needs prepared once.
#pragma once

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

#include <cmath>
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

inline void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double d)
{
    const double r = d / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The same picture drawn by hand, everything it needs prepared once.
class HandReference
{
  public:
    explicit HandReference(const Schematic& s)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)),
          m_cr(cairo_create(m_surface)), m_layout(pango_cairo_create_layout(m_cr))
    {
        PangoFontDescription* font = pango_font_description_from_string("Arial");
        pango_font_description_set_absolute_size(font, 1.1 * kZoom * PANGO_SCALE);
        pango_layout_set_font_description(m_layout, font);
        pango_font_description_free(font);
        for (CInst* c : s.components)
        {
            Box b;
            const RectF r = c->GetRect(kZoom);
            b.x = r.X;
            b.y = r.Y;
            b.w = r.Width;
            b.h = r.Height;
            b.name = static_cast<const char*>(c->GetName());
            const CSchematicItem item(c);
            for (int k = 0; k < item.GetConnectorCount(); ++k)
            {
                const PointF centre = item.GetConnectorCentre(k, kZoom);
                b.dots.push_back({centre.X, centre.Y});
            }
            m_boxes.push_back(std::move(b));
            for (const CSchematicLink& link : item.GetLinks(false, true))
            {
                const PointF from = link.GetSourcePoint(kZoom), to = link.GetTargetPoint(kZoom);
                m_lines.push_back(
                    {from.X, from.Y, to.X, to.Y, link.m_pLink->m_pOutput->GetTypeColour()});
            }
        }
    }
    ~HandReference()
    {
        g_object_unref(m_layout);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    HandReference(const HandReference&) = delete;
    HandReference& operator=(const HandReference&) = delete;

    void operator()()
    {
        cairo_t* cr = m_cr;
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        SetSource(cr, 0xFFD7D7D7);
        cairo_paint(cr);
        cairo_set_line_width(cr, 1);
        for (int x = 0; x < kWidth; x += static_cast<int>(kZoom))
        {
            SetSource(cr, (x / 8) % 5 ? 0xFFCDCDCD : 0xFFC0C0C0);
            cairo_move_to(cr, x + 0.5, 0);
            cairo_line_to(cr, x + 0.5, kHeight);
            cairo_stroke(cr);
        }
        for (int y = 0; y < kHeight; y += static_cast<int>(kZoom))
        {
            SetSource(cr, (y / 8) % 5 ? 0xFFCDCDCD : 0xFFC0C0C0);
            cairo_move_to(cr, 0, y + 0.5);
            cairo_line_to(cr, kWidth, y + 0.5);
            cairo_stroke(cr);
        }
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        for (const Box& b : m_boxes)
        {
            const double shadow = 0.4 * kZoom;
            SetSource(cr, 0x40808080);
            RoundedRect(cr, b.x + shadow, b.y + shadow, b.w, b.h, kZoom);
            cairo_fill(cr);
            SetSource(cr, 0xFF606060);
            RoundedRect(cr, b.x, b.y, b.w, b.h, kZoom);
            cairo_fill(cr);
            SetSource(cr, 0xFFFFFFFF);
            pango_layout_set_text(m_layout, b.name.c_str(), -1);
            cairo_move_to(cr, b.x + 0.5 * kZoom, b.y + 0.2 * kZoom);
            pango_cairo_show_layout(cr, m_layout);
            SetSource(cr, 0xFFC8C8C8);
            for (const Dot& d : b.dots)
            {
                cairo_new_path(cr);
                cairo_arc(cr, d.x, d.y, 0.6 * kZoom, 0, 2 * M_PI);
                cairo_fill(cr);
            }
        }
        for (const Line& l : m_lines)
        {
            SetSource(cr, l.colour);
            cairo_set_line_width(cr, 0.3 * kZoom);
            cairo_move_to(cr, l.x0, l.y0);
            cairo_line_to(cr, l.x1, l.y1);
            cairo_stroke(cr);
            const double dx = l.x1 - l.x0, dy = l.y1 - l.y0;
            const double n = std::sqrt(dx * dx + dy * dy);
            if (n <= 0)
                continue;
            const double ux = dx / n, uy = dy / n, tip = 1.4 * 0.85 * kZoom,
                         back = 2.4 * 0.85 * kZoom;
            cairo_move_to(cr, l.x1 - ux * tip, l.y1 - uy * tip);
            cairo_line_to(cr, l.x1 - ux * back - uy * 0.5 * kZoom,
                          l.y1 - uy * back + ux * 0.5 * kZoom);
            cairo_line_to(cr, l.x1 - ux * back + uy * 0.5 * kZoom,
                          l.y1 - uy * back - ux * 0.5 * kZoom);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        cairo_surface_flush(m_surface);
        benchmark::ClobberMemory();
    }

  private:
    struct Dot
    {
        double x, y;
    };
    struct Box
    {
        double x, y, w, h;
        std::string name;
        std::vector<Dot> dots;
    };
    struct Line
    {
        double x0, y0, x1, y1;
        Gdiplus::ARGB colour;
    };
    std::vector<Box> m_boxes;
    std::vector<Line> m_lines;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    PangoLayout* m_layout;
};
} // namespace benchpaint
