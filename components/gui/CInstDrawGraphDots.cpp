// The graph dots: one filled circle per value, centred on where the value lies.
#include "components/gui/CInstDrawGraphDots.h"

#include "components/gui/GraphPlot.h"
#include "components/gui/ViewDrawing.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

#include <vector>

CString CInstDrawGraphDots::GetName()
{
    return LoadResourceString(21474);
}
CString CInstDrawGraphDots::GetHelp()
{
    return LoadResourceString(21473);
}

void CInstDrawGraphDots::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                  float zoom, int inIndex, const Gdiplus::RectF* clip)
{
    if (g)
        DrawDots(stamp, g, x, y, zoom);
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}

void CInstDrawGraphDots::DrawDots(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                  float zoom)
{
    CInstInput* valuesIn = GetInput(1);
    const std::vector<float>* pulled = valuesIn ? valuesIn->R2L_GetFloatArray(stamp) : nullptr;
    if (!pulled || pulled->size() < 2)
        return;
    const std::vector<float> values = *pulled;
    CInstInput* areaIn = GetInput(2);
    CInstInput* colourIn = GetInput(3);
    const Area* area = areaIn ? areaIn->R2L_GetArea(stamp) : nullptr;
    if (!area)
        return;
    const graphplot::PixelRect r = graphplot::ToPixels(*area, x, y, zoom);
    const ColourValue* colour = colourIn ? colourIn->R2L_GetColor(stamp) : nullptr;
    if (!colour)
        return;
    const float radius = kestrune::PullFloat(this, 4, stamp) * zoom;
    const bool centred = !viewdraw::IsLinked(this, 5) || kestrune::PullBoolean(this, 5, stamp);
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour->argb)};
    const int n = static_cast<int>(values.size());
    for (int i = 0; i < n; ++i)
    {
        const float px = r.left + graphplot::XFraction(i, n, false) * r.width;
        const float py = r.top + graphplot::YFraction(values[size_t(i)], centred) * r.height;
        g->FillEllipse(&brush, px - radius, py - radius, 2 * radius, 2 * radius);
    }
}
