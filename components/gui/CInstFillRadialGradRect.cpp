// The radial gradient element.
#include "components/gui/CInstFillRadialGradRect.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

CInstFillRadialGradRect::CInstFillRadialGradRect(int typeId, CSynth* engine, CInstCustom* parent,
                                                 int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstFillRadialGradRect::GetName()
{
    return LoadResourceString(21738);
}
CString CInstFillRadialGradRect::GetHelp()
{
    return LoadResourceString(21737);
}

void CInstFillRadialGradRect::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                       float zoom, int inIndex, const Gdiplus::RectF* clip)
{
    const viewdraw::Pass pass{x, y, zoom};
    if (auto area = viewdraw::PullArea(this, 1, stamp); area && g)
    {
        // The ellipse is the default here: any text without "rect", the empty one included,
        // selects it.
        const bool rectangle =
            viewdraw::PullLowerText(this, 2, stamp).find("rect") != std::string::npos;
        auto centre = viewdraw::PullColour(this, 3, stamp);
        auto surround = viewdraw::PullColour(this, 4, stamp);
        if (centre && surround)
        {
            // One link is enough to move the centre, and then both coordinates come from the
            // inputs, not just the linked one.
            const bool movedCentre = viewdraw::IsLinked(this, 5) || viewdraw::IsLinked(this, 6);
            // The inputs are scaled to pixels first and the view offset is taken off afterwards: a
            // centre x of 4 at zoom 8 with x = 10 lands at 22.
            const Gdiplus::PointF centrePoint(viewdraw::PullFloat(this, 5, stamp) * zoom - x,
                                              viewdraw::PullFloat(this, 6, stamp) * zoom - y);
            const float focusX = viewdraw::PullFloat(this, 7, stamp);
            const float focusY = viewdraw::PullFloat(this, 8, stamp);
            const Gdiplus::RectF r = pass.ToPixels(*area);
            // A path gradient paints nothing outside its path, so the path is made larger than the
            // shape to cover the shape's edge pixels.
            const Gdiplus::RectF outer(r.X - 1, r.Y - 1, r.Width + 2, r.Height + 2);
            Gdiplus::GraphicsPath path;
            if (rectangle)
                path.AddRectangle(outer);
            else
                path.AddEllipse(outer);
            path.CloseFigure();
            // The brush takes its boundary from the path, so the figure has to be complete before
            // this line.
            Gdiplus::PathGradientBrush brush(&path);
            const Gdiplus::Color surroundColour(*surround);
            // The call takes the count by pointer, hence the variable. A single colour applies to
            // the whole boundary.
            int count = 1;
            brush.SetSurroundColors(&surroundColour, &count);
            brush.SetCenterColor(Gdiplus::Color(*centre));
            brush.SetFocusScales(focusX, focusY);
            // If this is skipped, the brush keeps the centre it worked out from the path.
            if (movedCentre)
                brush.SetCenterPoint(centrePoint);
            if (rectangle)
                g->FillRectangle(&brush, r);
            else
                g->FillEllipse(&brush, r);
        }
    }
    // Runs whether or not anything was filled, and after the fill, so what the base class draws
    // lies on top.
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
