// CSchematicLink: the value through which the editor names one link (CLink) with its highlight
// pulse, answers questions about the link's route, hit-tests it and edits its bend points; and
// LinkEnds, a proposed or existing link named by its two ends (source item and combined output
// index, target item and input index).
//
// The route runs from the output connector through the bend points to the input connector. A
// link with bend points is a cardinal spline through all of them (GraphicsPath::AddCurve, the
// tension "Link Curvature", 0 for a straight link), as CLink::Draw draws it; the polyline is
// that spline flattened to 1.0 grid unit at zoom 1 and then scaled, so the bend points stay
// vertices of it and (segment, parameter) pairs order points along the route. Flattening is
// the costly part of the hit tests and repaint rectangles, so the flattened route and the
// spline's bounds of each link are cached (per thread) with the ends, bend points and tension
// they were made from, and made again when any of those changes.
//
// A link record stores at most CLinkPoints::kMaxPoints (255) bend points, so adding or setting
// points stops there.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "schematic/CSchematicItem.h"

#include <vector>

class CLink;

struct LinkEnds
{
    CSchematicItem m_source;
    CSchematicItem m_target;
    int m_nSourceIndex = -1; // combined index of the output end
    int m_nTargetIndex = -1; // input index of the input end

    void Init(const CSchematicItem& source, int sourceIndex, const CSchematicItem& target,
              int targetIndex);
    bool Equals(const LinkEnds& other) const;
    // The source output's type colour; 0x80000000 when the index names no output.
    Gdiplus::ARGB GetSourceColour() const;
    Gdiplus::PointF GetSourceConnectorCentre(float zoom) const;
    Gdiplus::PointF GetTargetConnectorCentre(float zoom) const;
};

class CSchematicLink
{
  public:
    CSchematicLink() = default;
    explicit CSchematicLink(CLink* link) : m_pLink(link) {}

    // ---- identity ----
    bool IsSameLink(const CSchematicLink& other) const { return m_pLink == other.m_pLink; }
    friend bool operator==(const CSchematicLink& a, const CSchematicLink& b)
    {
        return a.m_pLink == b.m_pLink;
    }
    LinkEnds GetEnds() const;
    void GetItems(CSchematicItem* source, CSchematicItem* target) const;
    CSchematicItem GetSourceItem() const;
    CSchematicItem GetTargetItem() const;
    int GetSourceType() const;
    int GetTargetType() const;
    int GetOutputLinkPosition() const;
    int GetInputLinkPosition() const;

    // ---- route geometry (view pixels: grid units times the zoom) ----
    Gdiplus::PointF GetSourcePoint(float zoom) const;
    Gdiplus::PointF GetTargetPoint(float zoom) const;
    bool HasBendPoints() const;
    std::vector<Gdiplus::PointF> GetBendPoints(float zoom) const;
    std::vector<Gdiplus::PointF> GetRoutePoints(float zoom) const;
    std::vector<Gdiplus::PointF> GetRoutePolyline(float zoom) const;
    Gdiplus::RectF GetBounds(float zoom) const;
    bool IsStraight() const;
    void ToggleStraight() const;
    bool IsInTriggerLoop() const;

    // ---- hit tests ----
    // The first polyline segment within `tolerance` of the point (perpendicular distance,
    // foot on the segment): its index, the foot point and the parameter; -1 for none.
    int HitTestSegment(Gdiplus::PointF p, float tolerance, float zoom, Gdiplus::PointF* foot,
                       float* parameter) const;
    bool IsOnLink(Gdiplus::PointF p, float tolerance, float zoom, Gdiplus::PointF* foot) const;
    int HitTestBendPoint(Gdiplus::PointF p, float tolerance, float zoom,
                         Gdiplus::PointF* position) const;

    // ---- bend points ----
    // A point inserted where the click lies along the route; -1 (nothing changed) when the
    // click is not within one zoom of it or the link holds the most points it can.
    int AddBendPoint(Gdiplus::PointF p, float zoom) const;
    void MoveBendPoint(int i, Gdiplus::PointF p, float zoom) const;
    void DeleteBendPoint(int i) const;
    void OffsetBendPoints(int dx, int dy) const;
    void SetBendPoints(const std::vector<Gdiplus::PointF>& points, float zoom) const;

    // ---- drawing and highlight ----
    void DrawTranslated(Gdiplus::Graphics* g, Gdiplus::PointF offset, float zoom,
                        bool useAlternativeEnd, Gdiplus::PointF alternativeEnd) const;
    // +10 or -10 by direction; the direction turns at 100 and at 70.
    void StepPulse();

    CLink* m_pLink = nullptr;
    int m_nPulse = 0;
    bool m_bPulseUp = true;
};
