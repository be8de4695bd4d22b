// The linear gradient element.
#include "components/gui/CInstFillLinearGradRect.h"

#include "components/gui/ViewDrawing.h"
#include "resources/StringResources.h"

CInstFillLinearGradRect::CInstFillLinearGradRect(int typeId, CSynth* engine, CInstCustom* parent,
                                                 int x, int y)
    : CInstViewBase(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstFillLinearGradRect::GetName()
{
    return LoadResourceString(21736);
}
CString CInstFillLinearGradRect::GetHelp()
{
    return LoadResourceString(21735);
}

void CInstFillLinearGradRect::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                       float zoom, int inIndex, const Gdiplus::RectF* clip)
{
    const viewdraw::Pass pass{x, y, zoom};
    // Without an area or a graphics object nothing is filled, but the base class still draws
    // below.
    if (auto area = viewdraw::PullArea(this, 1, stamp); area && g)
    {
        const std::string shape = viewdraw::PullLowerText(this, 2, stamp);
        auto start = viewdraw::PullColour(this, 3, stamp);
        auto end = viewdraw::PullColour(this, 4, stamp);
        // Both colours must be there; with only one of them the fill is left out.
        if (start && end)
        {
            const float angle = viewdraw::PullFloat(this, 5, stamp);
            const Gdiplus::RectF r = pass.ToPixels(*area);
            // Tiling starts the gradient again at its ends, so the extra pixel keeps edge pixels
            // of the shape from taking the colour of the opposite end. A shape at (10, 10) of 100
            // by 50 gets a gradient rectangle at (9, 9) of 102 by 52.
            Gdiplus::LinearGradientBrush brush(
                Gdiplus::RectF(r.X - 1, r.Y - 1, r.Width + 2, r.Height + 2), Gdiplus::Color(*start),
                Gdiplus::Color(*end), angle, false);
            brush.SetWrapMode(Gdiplus::WrapModeTile);
            // Any text without "ell", the empty one included, gives a rectangle.
            if (shape.find("ell") != std::string::npos)
                g->FillEllipse(&brush, r);
            else
                g->FillRectangle(&brush, r);
        }
    }
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}
