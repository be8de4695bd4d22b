// Painting of the front-panel layout overlay (CPanelEditArea::Paint): the outlines of the GUI
// items, the selection with its handles and corners, the position readout, and, on the
// requested module's own panel, its border, the marks of items lying off the panel and the
// border grips. Every size is a multiple of the zoom z.
#include "editor/PanelEditArea.h"

#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Region.h"
#include "schematic/AutoPanelPair.h"
#include "schematic/CInstCustom.h"
#include "schematic/GuiItemSelection.h"

#include <algorithm>
#include <memory>

using namespace Gdiplus;

namespace
{
constexpr ARGB kHandleBlue = 0xFF7896FF; // (255, 120, 150, 255)
constexpr ARGB kWhite = 0xFFFFFFFF;

RectF Grow(const RectF& r, float d)
{
    return RectF(r.X - d, r.Y - d, r.Width + 2 * d, r.Height + 2 * d);
}

bool Overlaps(const RectF& a, const RectF& b)
{
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height &&
           b.Y < a.Y + a.Height;
}

// Saves the clip on construction and puts it back at the end of the scope.
class SavedClip
{
  public:
    explicit SavedClip(Graphics* g) : m_g(g) { g->GetClip(&m_region); }
    ~SavedClip() { m_g->SetClip(&m_region); }
    SavedClip(const SavedClip&) = delete;
    SavedClip& operator=(const SavedClip&) = delete;

  private:
    Graphics* m_g;
    Region m_region;
};

int ArrowDirection(int kind)
{
    // Kinds 1 and 2 point left and up, 4 and 8 right and down.
    switch (kind)
    {
    case 1:
        return 1;
    case 2:
        return 2;
    case 8:
        return 3;
    default:
        return 4;
    }
}

void Line(Graphics* g, const Pen& pen, float x0, float y0, float x1, float y1)
{
    g->DrawLine(&pen, x0, y0, x1, y1);
}
} // namespace

void CPanelEditArea::Paint(Graphics* g, float zoom, PointF offset) const
{
    if (!g || !m_shownModule.HasRules() || m_bHidden || !(zoom > 0))
        return;
    const float z = zoom;
    DrawingQualityScope quality;
    quality.BeginSmooth(g, false);
    const PointF origin = GetPanelOrigin(z);
    const GraphicsState state = g->Save();
    g->TranslateTransform(origin.X - offset.X, origin.Y - offset.Y);
    const RectF panel = GetPanelRect(z);
    {
        SavedClip clip(g);
        const bool own = m_shownModule == m_requestedModule;
        if (own)
            g->IntersectClip(panel);
        else if (CInstCustom* requested = m_requestedModule.AsModule())
        {
            // A nested panel: everything of the requested panel outside it is darkened.
            const PointF nested = GetPanelOrigin(z);
            CPanelEditArea outer = InitFromItem(m_requestedModule);
            const PointF top = outer.GetPanelOrigin(z);
            const RectF r = requested->GetGuiRect();
            const RectF outside(top.X - nested.X, top.Y - nested.Y, r.Width * z, r.Height * z);
            GraphicsPath shade(FillModeAlternate);
            shade.AddRectangle(outside);
            AddRoundedRectFigure(&shade, panel, z, false);
            SolidBrush dark{Color(64, 0, 0, 0)};
            g->FillPath(&dark, &shade);
            g->IntersectClip(outside);
            g->IntersectClip(panel);
        }
        PaintItems(g, z);
        if (m_selection.size() >= 2)
        {
            Pen dashed{Color(150, 255, 255, 255), 0.2f * z};
            dashed.SetDashStyle(DashStyleDash);
            g->DrawRectangle(&dashed, GetSelectionBounds(z));
        }
        if (!m_selection.empty())
        {
            const RectF readout = GetReadoutRect(z);
            const CString text = GetReadoutText();
            const RectF below(readout.X, readout.Y + 1, readout.Width, readout.Height);
            DrawStringWithFontName(g, below, text, "Arial", 1.2f * z, FontStyleBold,
                                   Color::MakeARGB(255, 64, 64, 64), StringAlignmentNear,
                                   StringAlignmentNear, false);
            DrawStringWithFontName(g, readout, text, "Arial", 1.2f * z, FontStyleBold, kWhite,
                                   StringAlignmentNear, StringAlignmentNear, false);
        }
    }
    if (m_shownModule == m_requestedModule)
        PaintBorder(g, panel, z);
    g->Restore(state);
    quality.End();
}

void CPanelEditArea::PaintItems(Graphics* g, float z) const
{
    Pen dashed{Color(100, 255, 255, 255), 0.1875f * z};
    dashed.SetDashStyle(DashStyleDash);
    Pen solid{Color(kWhite), 0.25f * z};
    for (const GuiItemSelection& item : m_guiItems)
    {
        const Area a = GetGuiItemArea(item);
        const RectF r(a.x * z, a.y * z, a.width * z, a.height * z);
        if (!IsSelected(item))
            DrawRoundedRect(g, &dashed, r, z);
        else if (m_selection.size() > 1)
            DrawRoundedRect(g, &solid, r, z);
        else
            PaintSingleSelection(g, r, item, z);
    }
    Pen dotted{Color(75, 255, 255, 255), 0.1875f * z};
    dotted.SetDashStyle(DashStyleDot);
    for (const GuiItemRef& ref : m_guiComponents)
    {
        std::vector<RectF> rects;
        GetConnectedGuiRects(ref.component, rects);
        if (rects.size() >= 2)
            g->DrawRectangle(&dotted, ScaleRect(GetConnectedGuiBounds(ref.component), z, true));
    }
}

void CPanelEditArea::PaintSingleSelection(Graphics* g, RectF r, const GuiItemSelection& item,
                                          float z) const
{
    const std::vector<Handle> handles = GetHandles(z);
    for (const Handle& handle : handles)
    {
        const bool aligned = GuiItemHasEdgeAlignment(item, static_cast<uint8_t>(handle.code));
        SolidBrush fill{Color(aligned ? kHandleBlue : kWhite)};
        g->FillEllipse(&fill, handle.square);
        const bool horizontal = handle.code == kHandleLeft || handle.code == kHandleRight;
        const int kind = aligned ? (horizontal ? 4 : 8) : (horizontal ? 1 : 2);
        SolidBrush arrow{Color(aligned ? kWhite : kHandleBlue)};
        FillArrow(g, &arrow, handle.square, ArrowDirection(kind), 0.65f, 0.35f);
    }
    {
        SavedClip clip(g);
        for (const Handle& handle : handles)
            g->ExcludeClip(Grow(handle.square, 0.25f * z));
        Pen outline{Color(kWhite), 0.25f * z};
        g->DrawRectangle(&outline, r);
    }
    Pen corners{Color(150, 64, 100, 250), 0.25f * z};
    const float right = r.X + r.Width - z, bottom = r.Y + r.Height - z;
    g->DrawArc(&corners, RectF(r.X, r.Y, z, z), 180, 90);
    g->DrawArc(&corners, RectF(right, r.Y, z, z), 270, 90);
    g->DrawArc(&corners, RectF(right, bottom, z, z), 0, 90);
    g->DrawArc(&corners, RectF(r.X, bottom, z, z), 90, 90);
}

void CPanelEditArea::PaintBorder(Graphics* g, RectF panel, float z) const
{
    const float w = 0.25f * z;
    const RectF b = Grow(panel, w / 2);
    const float L = b.X, T = b.Y, Rt = b.X + b.Width, Bb = b.Y + b.Height;
    {
        DrawingQualityScope sharp;
        sharp.BeginSharp(g, false);
        Pen border{Color(90, 64, 64, 64), w};
        g->DrawRectangle(&border, b);
        Pen edge{Color(200, 64, 64, 64), w};
        const struct
        {
            int bit;
            float x0, y0, x1, y1;
        } edges[] = {{1, L, T, L, Bb}, {2, L, T, Rt, T}, {4, Rt, T, Rt, Bb}, {8, L, Bb, Rt, Bb}};
        for (const auto& e : edges)
            if (!m_shownModule.HasGuiFlag(e.bit))
                Line(g, edge, e.x0, e.y0, e.x1, e.y1);

        // Items off the panel: a red mark on the side (or at the corner) they lie beyond.
        Pen red{Color(255, 255, 0, 0), w};
        const RectF inner = Grow(panel, -z);
        auto along = [z](float r0, float r1, float s, float e, float* a, float* bEnd)
        {
            *a = std::min(std::max(r0, s), e - z);
            *bEnd = std::max(std::min(r1, e), s + z);
        };
        for (const GuiItemSelection& item : m_guiItems)
        {
            const Area a = GetGuiItemArea(item);
            const float x0 = a.x * z, y0 = a.y * z, x1 = (a.x + a.width) * z,
                        y1 = (a.y + a.height) * z;
            if (Overlaps(RectF(x0, y0, x1 - x0, y1 - y0), inner))
                continue;
            float s, e;
            if (x1 > L && x0 < Rt)
            {
                along(x0, x1, L, Rt, &s, &e);
                if (y1 <= T)
                    Line(g, red, s, T, e, T);
                else if (y0 >= Bb)
                    Line(g, red, s, Bb, e, Bb);
            }
            else if (x0 >= Rt || x1 <= L)
            {
                const float X = x0 >= Rt ? Rt : L;
                const float inward = x0 >= Rt ? -z : z;
                const float top = x0 >= Rt ? 0.0f : T;
                if (y1 > top && y0 < Bb)
                {
                    along(y0, y1, T, Bb, &s, &e);
                    Line(g, red, X, s, X, e);
                }
                else if (y1 > top)
                {
                    Line(g, red, X, Bb, X, Bb - z);
                    Line(g, red, X, Bb, X + inward, Bb);
                }
                else
                {
                    Line(g, red, X, T, X, T + z);
                    Line(g, red, X, T, X + inward, T);
                }
            }
        }
        sharp.End();
    }
    // The grips: four short lines across the middle of each side, in the band around it.
    SavedClip clip(g);
    g->IntersectClip(Grow(panel, w));
    g->ExcludeClip(panel);
    Pen grip{Color(230, 255, 255, 255), 0.5f * w};
    const float cx = panel.X + panel.Width / 2, cy = panel.Y + panel.Height / 2;
    for (float k : {-1.5f, -0.5f, 0.5f, 1.5f})
    {
        const float dx = cx + k * w, dy = cy + k * w;
        Line(g, grip, dx, panel.Y - w, dx, panel.Y);
        Line(g, grip, dx, panel.Y + panel.Height, dx, panel.Y + panel.Height + w);
        Line(g, grip, panel.X - w, dy, panel.X, dy);
        Line(g, grip, panel.X + panel.Width, dy, panel.X + panel.Width + w, dy);
    }
}
