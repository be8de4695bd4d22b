// The point-array line: the points the two vectors hold together, joined by lines or by one
// cardinal curve through `count` points (points that the vectors do not hold stay at the
// origin of the Graphics).
#include "components/gui/CInstDrawPALines.h"

#include "components/arrays/ArrayValues.h"
#include "components/gui/GraphPlot.h"
#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "platform/gdiplus/Graphics.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <vector>

CString CInstDrawPALines::GetName()
{
    return LoadResourceString(21452);
}
CString CInstDrawPALines::GetHelp()
{
    return LoadResourceString(21451);
}

void CInstDrawPALines::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                                int inIndex, const Gdiplus::RectF* clip)
{
    if (g)
        DrawPoints(stamp, g, x, y, zoom);
    CInstViewBase::L2R_Draw(stamp, g, x, y, zoom, inIndex, clip);
}

void CInstDrawPALines::DrawPoints(uint32_t stamp, Gdiplus::Graphics* g, float x, float y,
                                  float zoom)
{
    CInstInput* areaIn = GetInput(1);
    const Area* area = areaIn ? areaIn->R2L_GetArea(stamp) : nullptr;
    if (!area)
        return;
    const graphplot::PixelRect r = graphplot::ToPixels(*area, x, y, zoom);
    CInstInput* penIn = GetInput(3);
    CInstInput* pointsIn = GetInput(2);
    const PenValue* pulledPen = penIn ? penIn->R2L_GetPen(stamp, 1.0f) : nullptr;
    const PointArrayValue* pa = pointsIn ? pointsIn->R2L_GetPointArray(stamp) : nullptr;
    if (!pulledPen || !pa || pa->count < 1)
        return;
    const bool centred = kestrune::PullBoolean(this, 4, stamp);
    const bool curve = kestrune::PullBoolean(this, 5, stamp);
    PenValue scaled = *pulledPen;
    scaled.width *= zoom;
    std::unique_ptr<Gdiplus::Pen> pen = CreateGdiplusPen(scaled);

    // The count comes from another component: it sizes the curve's array only up to the
    // largest point count any array may hold, and never walks past either vector.
    const size_t count = size_t(std::min(pa->count, arrays::kMaxElements));
    const size_t held = std::min({count, pa->x ? pa->x->size() : 0, pa->y ? pa->y->size() : 0});
    std::vector<Gdiplus::PointF> points(curve ? count : held);
    for (size_t i = 0; i < held; ++i)
    {
        const float px = (*pa->x)[i], py = (*pa->y)[i];
        const float fx = centred ? (1 + px) / 2 : px;
        points[i] = Gdiplus::PointF(r.left + fx * r.width,
                                    r.top + graphplot::YFraction(py, centred) * r.height);
    }
    Gdiplus::GraphicsPath path;
    if (curve)
        path.AddCurve(points.data(), static_cast<int>(count));
    else
        for (size_t i = 1; i < held; ++i)
            path.AddLine(points[i - 1], points[i]);
    if (path.GetPointCount() > 0)
        g->DrawPath(pen.get(), &path);
}
