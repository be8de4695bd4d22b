// Drawing of a link in the schematic view (see CLink::Draw).
#include "schematic/CLink.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "schematic/CLinkPoints.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Gdiplus;

namespace
{
// ARGB keeps alpha in the top byte: 0x64 is 100 of 255, and the 0x80 of the next two is 128, so
// what lies beneath shows through all three.
constexpr ARGB kPreviewColour = 0x64000000;
constexpr ARGB kFlaggedColour = 0x80FF0000;
constexpr ARGB kTickColour = 0x80000000;

float Distance(PointF a, PointF b)
{
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

// The unit vector from a to b; zero when they coincide.
PointF Direction(PointF a, PointF b)
{
    const float d = Distance(a, b);
    // Written as !(d > 0) so that a NaN distance also ends in the zero vector instead of being
    // divided by.
    if (!(d > 0))
        return PointF(0, 0);
    return PointF((b.X - a.X) / d, (b.Y - a.Y) / d);
}

uint8_t Channel(ARGB c, int shift)
{
    return static_cast<uint8_t>((c >> shift) & 0xFF);
}

ARGB Assemble(float a, float r, float g, float b)
{
    // The cast drops the fraction before the clamp, so 191.5 is stored as 191.
    auto clamp = [](float v) { return static_cast<ARGB>(std::clamp(static_cast<int>(v), 0, 255)); };
    return clamp(a) << 24 | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// White and light yellow fade towards white; every other colour darkens towards black while
// its alpha rises towards opaque in the first half of the fade.
ARGB Fade(ARGB colour, int fadePercent)
{
    if (fadePercent == 0)
        return colour;
    const float d = static_cast<float>(100 - fadePercent) / 100.0f;
    const float a = Channel(colour, 24), r = Channel(colour, 16), g = Channel(colour, 8),
                b = Channel(colour, 0);
    // Alpha plays no part in this test; only full red and green with a blue of 255 or 128 count as
    // light.
    const bool light = r == 255 && g == 255 && (b == 255 || b == 128);
    if (light)
        return Assemble(a * d + (1 - d) * 255, r * d + (1 - d) * 255, g * d + (1 - d) * 255,
                        b * d + (1 - d) * 255);
    // While d is at least 0.5, w stays 1 and the alpha is unchanged; below that w falls to 0 and
    // lifts the alpha to 255. At fadePercent 75, d is 0.25 and w is 0.5, so an alpha of 128
    // becomes 127.5 + 64, stored as 191.
    const float w = d >= 0.5f ? 1.0f : 2 * d;
    return Assemble((1 - w) * 255 + a * w, r * d, g * d, b * d);
}

PointF GridPoint(const CInstConnector* c, float zoom)
{
    return PointF(static_cast<float>(c->GetAbsoluteX()) * zoom,
                  static_cast<float>(c->GetAbsoluteY()) * zoom);
}

int PositionIn(const LinkVector& links, const CLink* link)
{
    auto found = std::find(links.begin(), links.end(), link);
    // A link missing from the list answers 0 like the first one, so it gets no ticks.
    return found == links.end() ? 0 : static_cast<int>(found - links.begin());
}

// One short dash per link in front of this one on the connector, from `from` along `dir`.
void DrawTicks(Graphics* g, PointF from, PointF dir, int count, float zoom, float clearance)
{
    if (count <= 0 || (dir.X == 0 && dir.Y == 0))
        return;
    Pen pen(Color(kTickColour), 0.5f * zoom);
    for (int k = 0; k < count; ++k)
    {
        // Dashes repeat every zoom/10 + zoom/3 and are zoom/3 - 1 long. At zoom 12 with clearance
        // 1.2 the first runs from 15.4 to 18.4 and the second starts at 20.6.
        const float d0 = static_cast<float>(k) * (zoom / 10 + zoom / 3) + 1 + clearance * zoom;
        const float d1 = d0 + zoom / 3 - 1;
        g->DrawLine(&pen, PointF(from.X + dir.X * d0, from.Y + dir.Y * d0),
                    PointF(from.X + dir.X * d1, from.Y + dir.Y * d1));
    }
}
} // namespace

void CLink::Draw(Graphics* g, float zoom, bool dragPreview, PointF* freeEnd, int fadePercent)
{
    if (!g || !m_pInput || !m_pOutput)
        return;
    const PointF s = GridPoint(m_pOutput, zoom);
    PointF e = GridPoint(m_pInput, zoom);
    // The free end is taken as it is, without the zoom factor, so it must already be in the scaled
    // coordinates of s and e.
    if (dragPreview && freeEnd && freeEnd->X > 0 && freeEnd->Y > 0)
        e = *freeEnd;
    // Coinciding ends draw nothing, even when bend points lie between them.
    if (s.X == e.X && s.Y == e.Y)
        return;

    // The path, and the points that give the arrow's and the start ticks' directions.
    GraphicsPath path;
    PointF arrowFrom = s;
    PointF startTowards = e;
    const int bends = m_pPoints ? m_pPoints->GetPointCount() : 0;
    if (bends > 0)
    {
        std::vector<PointF> points{s};
        for (int i = 0; i < bends; ++i)
            points.emplace_back(static_cast<float>(m_pPoints->GetX(i)) * zoom,
                                static_cast<float>(m_pPoints->GetY(i)) * zoom);
        points.push_back(e);
        // Tension 0 turns the spline into straight segments between the points.
        const float tension =
            (m_flags & kFlagEndSentinel) ? 0.0f : GetAppSettings()->m_linkCurvature;
        path.AddCurve(points.data(), static_cast<int>(points.size()), tension);
        // A flattened copy supplies points on the drawn curve for the directions, while path
        // itself keeps the curve.
        GraphicsPath flat;
        flat.AddCurve(points.data(), static_cast<int>(points.size()), tension);
        flat.Flatten();
        const int n = flat.GetPointCount();
        std::vector<PointF> fp(static_cast<size_t>(std::max(n, 0)));
        if (n > 0)
            flat.GetPathPoints(fp.data(), n);
        if (n >= 2)
            startTowards = fp[1];
        arrowFrom = n >= 2 ? fp[static_cast<size_t>(n - 2)] : s;
        // Walks back from the end to the first point at least two grid units from e, so a very
        // short last segment does not set the arrow's direction. If none is that far, the last
        // point but one stays.
        for (int i = n - 2; i >= 0; --i)
            if (Distance(fp[static_cast<size_t>(i)], e) >= 2 * zoom)
            {
                arrowFrom = fp[static_cast<size_t>(i)];
                break;
            }
    }
    else
        path.AddLine(s, e);

    // The pen.
    ARGB colour = m_pOutput->GetTypeColour();
    float width = 0.3f * zoom;
    DashStyle dash = DashStyleSolid;
    const bool triggerFlag = (m_flags & kFlagTriggerLimit) != 0;
    const bool pullFlag = (m_flags & kFlagPullLimit) != 0;
    // The preview look takes precedence over the recursion flags.
    if (dragPreview)
    {
        dash = DashStyleDash;
        colour = kPreviewColour;
        width = 0.25f * zoom;
    }
    else if (triggerFlag || pullFlag)
    {
        dash = triggerFlag && pullFlag ? DashStyleDashDot
                                       : (triggerFlag ? DashStyleDash : DashStyleDot);
        colour = kFlaggedColour;
    }
    colour = Fade(colour, fadePercent);

    // The line stays out of the connectors' glyphs.
    Region saved;
    g->GetClip(&saved);
    GraphicsPath keepOut;
    keepOut.AddEllipse(s.X - 1.2f * zoom, s.Y - 1.2f * zoom, 2.4f * zoom, 2.4f * zoom);
    // This comes to 2.05 * zoom, wider than the 1.2 * zoom around the output end.
    const float r = (2.4f * zoom + 3.4f * 0.5f * zoom) / 2;
    keepOut.AddEllipse(e.X - r, e.Y - r, 2 * r, 2 * r);
    // Excluding from the current clip keeps whatever clip the caller had set.
    g->SetClip(&keepOut, CombineModeExclude);
    Pen pen(Color(colour), width);
    pen.SetDashStyle(dash);
    g->DrawPath(&pen, &path);
    // Must come before the arrow, which spans 2.04 to 1.19 * zoom from e and so lies within the
    // circle just excluded.
    g->SetClip(&saved);

    // The arrow before the input end.
    const PointF dir = Direction(arrowFrom, e);
    if (dir.X != 0 || dir.Y != 0)
    {
        Pen arrow(Color(dragPreview ? kPreviewColour : colour), 0.5f * zoom);
        arrow.SetEndCap(LineCapArrowAnchor);
        const float far = 2.4f * 0.85f * zoom, near = 1.4f * 0.85f * zoom;
        g->DrawLine(&arrow, PointF(e.X - dir.X * far, e.Y - dir.Y * far),
                    PointF(e.X - dir.X * near, e.Y - dir.Y * near));
    }

    // The order ticks.
    DrawTicks(g, s, Direction(s, startTowards), PositionIn(m_pOutput->m_links, this), zoom, 1.2f);
    // The clearances, 1.2 at the output and 2.2 here, start the ticks just outside the excluded
    // circles; these run back from e along the line.
    DrawTicks(g, e, Direction(e, arrowFrom), PositionIn(m_pInput->m_links, this), zoom, 2.2f);
}
