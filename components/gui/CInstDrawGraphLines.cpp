// The graph line: the path runs through every value; a fill encloses the region between it
// and the baseline (the middle when centred, else the bottom edge) and is painted first, so
// the line lies on top.
#include "components/gui/CInstDrawGraphLines.h"

#include "components/gui/GraphPlot.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

#include <vector>

CString CInstDrawGraphLines::GetName()
{
    return LoadResourceString(22325);
}
CString CInstDrawGraphLines::GetHelp()
{
    return LoadResourceString(22326);
}

void CInstDrawGraphLines::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                   float zoom, int inIndex, const Gdiplus::RectF* clip)
{
    if (g)
        DrawGraph(stamp, g, x, y, zoom);
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}

void CInstDrawGraphLines::DrawGraph(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                    float zoom)
{
    CInstInput* valuesIn = GetInput(1);
    const std::vector<float>* pulled = valuesIn ? valuesIn->R2L_GetFloatArray(stamp) : nullptr;
    if (!pulled || pulled->empty())
        return;
    const std::vector<float> values = *pulled;
    CInstInput* areaIn = GetInput(2);
    const Area* area = areaIn ? areaIn->R2L_GetArea(stamp) : nullptr;
    if (!area)
        return;
    const graphplot::PixelRect r = graphplot::ToPixels(*area, x, y, zoom);
    CInstInput* penIn = GetInput(3);
    const PenValue* pulledPen = penIn ? penIn->R2L_GetPen(stamp, 1.0f) : nullptr;
    if (!pulledPen)
        return;
    PenValue scaled = *pulledPen;
    scaled.width *= zoom;
    std::unique_ptr<Gdiplus::Pen> pen = CreateGdiplusPen(scaled);
    pen->SetLineJoin(Gdiplus::LineJoinRound);
    const bool centred = kestrune::PullBoolean(this, 4, stamp);
    const bool logarithmic = kestrune::PullBoolean(this, 5, stamp);
    const bool curve = kestrune::PullBoolean(this, 6, stamp);
    const int fill = kestrune::PullInt(this, 7, stamp);

    const int n = static_cast<int>(values.size());
    std::vector<Gdiplus::PointF> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        points[size_t(i)] =
            Gdiplus::PointF(r.left + graphplot::XFraction(i, n, logarithmic) * r.width,
                            r.top + graphplot::YFraction(values[size_t(i)], centred) * r.height);
    // Lines join each point to the one before; the curve is one spline through all of them
    // (one point makes no segment, and a spline through one point fails in the path's status).
    auto addGraph = [&](Gdiplus::GraphicsPath& path)
    {
        if (curve)
            path.AddCurve(points.data(), n);
        else
            for (int i = 1; i < n; ++i)
                path.AddLine(points[size_t(i - 1)], points[size_t(i)]);
    };

    Gdiplus::GraphicsPath graph;
    addGraph(graph);
    if (fill == 1 || fill == 2)
    {
        const float baseline = centred ? r.top + r.height / 2 : r.top + r.height;
        const Gdiplus::PointF& last = points.back();
        Gdiplus::GraphicsPath region;
        region.AddLine(r.left, baseline, r.left, points.front().Y);
        addGraph(region);
        region.AddLine(last.X, last.Y, last.X, baseline);
        region.CloseFigure();
        const Gdiplus::ARGB colour = pulledPen->colour;
        if (fill == 1)
        {
            Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
            g->FillPath(&brush, &region);
        }
        else
        {
            Gdiplus::PathGradientBrush brush(&region);
            Gdiplus::Color surround(colour);
            int one = 1;
            brush.SetSurroundColors(&surround, &one);
            brush.SetCenterColor(Gdiplus::Color((colour & 0x00FFFFFFu) | 0x1E000000u));
            brush.SetFocusScales(1, 0.2f);
            brush.SetCenterPoint(Gdiplus::PointF(r.left, baseline));
            g->FillPath(&brush, &region);
        }
    }
    g->DrawPath(pen.get(), &graph);
}
