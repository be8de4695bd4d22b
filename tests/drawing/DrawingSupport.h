// Shared pieces of the schematic drawing tests: colour comparison with a tolerance for
// antialiasing, and a GUI item that fills its panel rectangle and records mouse events.
#pragma once

#include "catalogue/ComponentFactory.h"
#include "engine/CInOutSymbol.h"
#include "engine/CMouseEventInfo.h"
#include "platform/gdiplus/Gdiplus.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/ModelTestComponents.h"

#include <cstdlib>
#include <vector>

namespace drawtest
{
// Every channel within tol of the expected one.
inline bool Near(Gdiplus::ARGB a, Gdiplus::ARGB b, int tol = 6)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tol)
            return false;
    return true;
}

// The straight colour c painted once over white.
inline Gdiplus::ARGB OverWhite(Gdiplus::ARGB c)
{
    const int a = int(c >> 24);
    auto mix = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
    return 0xFF000000u | Gdiplus::ARGB(mix(int(c >> 16 & 0xFF))) << 16 |
           Gdiplus::ARGB(mix(int(c >> 8 & 0xFF))) << 8 | Gdiplus::ARGB(mix(int(c & 0xFF)));
}

// A float source at (x0, y0) linked to a sink at (x1, y1) in an engine's root module.
struct LinkedPair
{
    LinkedPair(int x0, int y0, int x1, int y1)
    {
        source = modeltest::Place(t.root, new modeltest::TestSource(t.root, modeltest::kFloat));
        sink = modeltest::Place(t.root, new modeltest::TestSink(t.root));
        source->m_x = uint16_t(x0);
        source->m_y = uint16_t(y0);
        sink->m_x = uint16_t(x1);
        sink->m_y = uint16_t(y1);
        t.root->LinkOutputToInput(source, sink, 0, 0);
        link = t.root->m_pContents->m_links.back();
    }
    modeltest::TestEngine t;
    CInst* source;
    CInst* sink;
    CLink* link;
};

// A GUI item on a View input: fills (x, y, w, h) of its panel (grid units) in its colour at
// whatever offset the draw pass hands it, and records the mouse events that reach it.
class PanelFill : public CInst
{
  public:
    PanelFill(CInstCustom* parent, Gdiplus::RectF area, Gdiplus::ARGB colour)
        : CInst(0, nullptr, parent, 0, 0), m_area(area), m_colour(colour)
    {
        AppendInput(kConnectorTypeView, 0, 3);
    }
    void L2R_Draw(uint32_t, Gdiplus::Graphics* g, float x, float y, float zoom, int,
                  const Gdiplus::RectF*) override
    {
        ++draws;
        Gdiplus::SolidBrush brush{Gdiplus::Color(m_colour)};
        g->FillRectangle(&brush, Gdiplus::RectF(m_area.X * zoom - x, m_area.Y * zoom - y,
                                                m_area.Width * zoom, m_area.Height * zoom));
    }
    void L2R_MouseEvent(uint32_t, CMouseEventInfo* event, int) override
    {
        events.push_back({event->m_kind, event->m_x, event->m_y});
    }
    struct Seen
    {
        int kind;
        float x, y;
    };
    Gdiplus::RectF m_area;
    Gdiplus::ARGB m_colour;
    int draws = 0;
    std::vector<Seen> events;
};
} // namespace drawtest
