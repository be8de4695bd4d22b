// The schematic of the link benchmarks: pairs of 6 x 6 boxes at random places of a module,
// each pair joined by a link with two or three random bend points, and random points to test
// (all from fixed seeds, so every run and every benchmark sees the same schematic).
#pragma once

#include "schematic/CLinkPoints.h"
#include "schematic/CSchematicLink.h"
#include "tests/support/SchematicViewSupport.h"

#include <cmath>
#include <random>
#include <vector>

namespace benchlinks
{
struct RandomLinks
{
    std::vector<CSchematicLink> links;
    std::vector<std::vector<Gdiplus::PointF>> routes; // each link's route at the zoom
    std::vector<Gdiplus::PointF> points;              // 64 points of the extent at the zoom
};

inline RandomLinks PlaceRandomLinks(CInstCustom* module, int count, float zoom)
{
    RandomLinks s;
    std::mt19937 random(2000);
    std::uniform_int_distribution<int> place(0, 900), bend(0, 1000), bends(2, 3);
    for (int i = 0; i < count; ++i)
    {
        auto* from = viewtest::PlaceBox(module, place(random), place(random), 6, 6, 0, 1);
        auto* to = viewtest::PlaceBox(module, place(random), place(random), 6, 6, 1, 0);
        CLink* link = CSchematicItem(from).CreateLink(0, CSchematicItem(to), 0, false);
        link->m_pPoints = new CLinkPoints;
        for (int k = bends(random); k > 0; --k)
            link->m_pPoints->AddPoint(static_cast<int16_t>(bend(random)),
                                      static_cast<int16_t>(bend(random)));
        s.links.emplace_back(link);
        s.routes.push_back(s.links.back().GetRoutePolyline(zoom));
    }
    for (int i = 0; i < 64; ++i)
        s.points.emplace_back(static_cast<float>(place(random)) * zoom,
                              static_cast<float>(place(random)) * zoom);
    return s;
}

// The reference hit test: a point within tolerance of a segment of the route (its projection
// on the segment, then the distance to the line), written as plainly as a hand loop would be.
inline bool PointOnRouteRaw(const std::vector<Gdiplus::PointF>& r, Gdiplus::PointF p,
                            float tolerance)
{
    for (size_t k = 0; k + 1 < r.size(); ++k)
    {
        const float dx = r[k + 1].X - r[k].X, dy = r[k + 1].Y - r[k].Y;
        const float l = dx * dx + dy * dy;
        if (!(l > 0))
            continue;
        const float t = ((p.X - r[k].X) * dx + (p.Y - r[k].Y) * dy) / l;
        if (t < 0 || t > 1)
            continue;
        if (std::fabs((r[k].Y - p.Y) * dx - (r[k].X - p.X) * dy) / std::sqrt(l) < tolerance)
            return true;
    }
    return false;
}
} // namespace benchlinks
