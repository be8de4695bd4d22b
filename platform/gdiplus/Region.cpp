// Regions as combining steps over paths (see Region.h): point tests, bounds, transforms.
#include "platform/gdiplus/Region.h"

#include "platform/gdiplus/GraphicsPath.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus
{
namespace
{
// The bounds the interface reports for an unbounded region.
const RectF kInfiniteBounds(-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f);

// Membership of one point after a step, given whether it was in so far and whether it lies in the
// operand. Exclude and complement mirror each other: a point in both is dropped by either, while a
// point only in the operand is kept by complement alone. An unknown mode leaves the membership as
// it was.
bool Apply(CombineMode mode, bool current, bool operand)
{
    switch (mode)
    {
    case CombineModeReplace:
        return operand;
    case CombineModeIntersect:
        return current && operand;
    case CombineModeUnion:
        return current || operand;
    case CombineModeXor:
        return current != operand;
    case CombineModeExclude:
        return current && !operand;
    case CombineModeComplement:
        return operand && !current;
    }
    return current;
}

// An empty box is skipped, not merged, so its corner cannot stretch the result: an empty box at
// the origin joined with (10, 10, 5, 5) stays (10, 10, 5, 5) and does not grow to start at 0.
RectF UnionRect(const RectF& a, const RectF& b)
{
    if (a.IsEmptyArea())
        return b;
    if (b.IsEmptyArea())
        return a;
    REAL x = std::min(a.X, b.X), y = std::min(a.Y, b.Y);
    return RectF(x, y, std::max(a.GetRight(), b.GetRight()) - x,
                 std::max(a.GetBottom(), b.GetBottom()) - y);
}

RectF IntersectRect(const RectF& a, const RectF& b)
{
    REAL x = std::max(a.X, b.X), y = std::max(a.Y, b.Y);
    REAL r = std::min(a.GetRight(), b.GetRight()), bt = std::min(a.GetBottom(), b.GetBottom());
    // Boxes that only touch share no area: spans 0..10 and 10..20 give x = 10 and r = 10, hence
    // the empty rectangle.
    if (r <= x || bt <= y)
        return RectF();
    return RectF(x, y, r - x, bt - y);
}

std::shared_ptr<GraphicsPath> RectPath(const RectF& r)
{
    auto path = std::make_shared<GraphicsPath>();
    path->AddRectangle(r);
    return path;
}

// The rectangle of a path that is exactly one axis-aligned rectangle.
bool PathRect(const GraphicsPath& path, RectF* out)
{
    const auto& p = path.Points();
    const auto& t = path.Types();
    if (p.size() != 4 || (t[0] & PathPointTypePathTypeMask) != PathPointTypeStart)
        return false;
    for (int i = 1; i < 4; ++i)
        if ((t[i] & PathPointTypePathTypeMask) != PathPointTypeLine)
            return false;
    // The corners may run either way round: in a the first edge is horizontal, in b it is
    // vertical. The comparisons are exact, so a slightly rotated rectangle is refused.
    bool a = p[0].Y == p[1].Y && p[1].X == p[2].X && p[2].Y == p[3].Y && p[3].X == p[0].X;
    bool b = p[0].X == p[1].X && p[1].Y == p[2].Y && p[2].X == p[3].X && p[3].Y == p[0].Y;
    if (!a && !b)
        return false;
    // Points 0 and 2 are opposite corners in both orders, so min and max give a non-negative size
    // wherever the figure starts.
    REAL x0 = std::min(p[0].X, p[2].X), x1 = std::max(p[0].X, p[2].X);
    REAL y0 = std::min(p[0].Y, p[2].Y), y1 = std::max(p[0].Y, p[2].Y);
    *out = RectF(x0, y0, x1 - x0, y1 - y0);
    return true;
}
} // namespace

// Replays the steps in order on a single point, recursing into nested regions. The point must be
// in the space the steps are stored in; order matters, since each step works on the result of
// those before it.
bool RegionData::Contains(double x, double y) const
{
    bool in = startsInfinite;
    for (const Step& s : steps)
    {
        bool operand = s.path ? s.path->IsVisible(REAL(x), REAL(y)) : s.region->Contains(x, y);
        in = Apply(s.mode, in, operand);
    }
    return in;
}

// Follows the steps with boxes instead of shapes, so the result is an outer limit and can be
// larger than the region itself.
RectF RegionData::Bounds() const
{
    RectF b = startsInfinite ? kInfiniteBounds : RectF();
    for (const Step& s : steps)
    {
        RectF o;
        if (s.path)
            s.path->GetBounds(&o);
        else
            o = s.region->Bounds();
        switch (s.mode)
        {
        // A complement keeps only parts of the operand, so the operand's box bounds it whatever
        // came before.
        case CombineModeReplace:
        case CombineModeComplement:
            b = o;
            break;
        case CombineModeIntersect:
            b = IntersectRect(b, o);
            break;
        case CombineModeUnion:
        case CombineModeXor:
            b = UnionRect(b, o);
            break;
        // Taking something away cannot enlarge the box, and what remains may still reach its
        // edges, so it is left as it is.
        case CombineModeExclude:
            break;
        }
    }
    return b;
}

std::shared_ptr<RegionData> RegionData::Transformed(const Matrix& m) const
{
    auto out = std::make_shared<RegionData>();
    out->startsInfinite = startsInfinite;
    for (const Step& s : steps)
    {
        Step t;
        t.mode = s.mode;
        if (s.path)
        {
            // Steps are shared between descriptions, so the path is cloned and the clone
            // transformed; other holders keep their geometry.
            std::shared_ptr<GraphicsPath> p(s.path->Clone());
            p->Transform(&m);
            t.path = std::move(p);
        }
        else
        {
            t.region = s.region->Transformed(m);
        }
        out->steps.push_back(std::move(t));
    }
    return out;
}

bool RegionData::AsRectangle(RectF* rect) const
{
    bool infinite = startsInfinite;
    RectF r = kInfiniteBounds;
    for (const Step& s : steps)
    {
        RectF o;
        if (!s.path || !PathRect(*s.path, &o))
            return false;
        if (s.mode == CombineModeReplace)
            r = o;
        else if (s.mode == CombineModeIntersect)
            r = infinite ? o : IntersectRect(r, o);
        else
            return false;
        infinite = false;
    }
    if (infinite)
        return false;
    *rect = r;
    return true;
}

void RegionData::Combine(CombineMode mode, Step step)
{
    step.mode = mode;
    // A replacement makes earlier steps irrelevant. They are dropped and the operand is stored as
    // a union with nothing, which gives the same shape and keeps the list from growing.
    if (mode == CombineModeReplace)
    {
        steps.clear();
        startsInfinite = false;
        step.mode = CombineModeUnion;
    }
    steps.push_back(std::move(step));
}

Region::Region() : m_data(std::make_shared<RegionData>()) {}

Region::Region(const RectF& rect) : Region()
{
    // The default region is infinite, and a union with that would stay infinite, so it is emptied
    // first.
    MakeEmpty();
    Combine(rect, CombineModeUnion);
}

Region::Region(const GraphicsPath* path) : Region()
{
    MakeEmpty();
    Combine(path, CombineModeUnion);
}

Region* Region::Clone() const
{
    // The description is shared, not copied; Mutable() separates the two regions when either is
    // next combined. The caller owns the returned object.
    auto* r = new Region;
    r->Assign(m_data, m_toBase);
    return r;
}

void Region::Assign(std::shared_ptr<const RegionData> data, const Matrix& toBase)
{
    m_data = std::move(data);
    m_toBase = toBase;
}

RegionData& Region::Mutable()
{
    // Copy on write: clones and Graphics clips share descriptions.
    auto copy = std::make_shared<RegionData>(*m_data);
    // m_data keeps the copy alive after this returns, so the reference holds until m_data is next
    // replaced. Only the step list is duplicated; the paths and nested regions in it stay shared.
    m_data = copy;
    return *copy;
}

Status Region::MakeInfinite()
{
    m_data = std::make_shared<RegionData>();
    m_toBase.Reset();
    return Ok;
}

Status Region::MakeEmpty()
{
    auto d = std::make_shared<RegionData>();
    d->startsInfinite = false;
    m_data = d;
    m_toBase.Reset();
    return Ok;
}

Status Region::Combine(const RectF& rect, CombineMode mode)
{
    if (mode < CombineModeReplace || mode > CombineModeComplement)
        return Fail(InvalidParameter);
    std::shared_ptr<GraphicsPath> path = RectPath(rect);
    // Steps are stored in base space, so the operand is mapped there on entry. A path is used
    // because the mapping may turn the rectangle into a shape RectF cannot hold.
    path->Transform(&m_toBase);
    RegionData::Step step;
    step.path = std::move(path);
    Mutable().Combine(mode, std::move(step));
    return Ok;
}

Status Region::Combine(const GraphicsPath* path, CombineMode mode)
{
    if (!path || mode < CombineModeReplace || mode > CombineModeComplement)
        return Fail(InvalidParameter);
    std::shared_ptr<GraphicsPath> copy(path->Clone());
    copy->Transform(&m_toBase);
    RegionData::Step step;
    step.path = std::move(copy);
    Mutable().Combine(mode, std::move(step));
    return Ok;
}

std::shared_ptr<const RegionData> Region::DataIn(const Matrix& target) const
{
    // own -> base is m_toBase; own -> target space is target; base -> target = inverse, then
    // target.
    if (m_toBase.Equals(&target))
        return m_data;
    Matrix inv = m_toBase;
    if (inv.Invert() != Ok)
        return m_data;
    // The left factor applies first. With an own-to-base scale of 2 and an identity target, a
    // stored 20 becomes 10.
    Matrix m = Matrix::Product(inv, target);
    if (m.IsIdentity())
        return m_data;
    return m_data->Transformed(m);
}

Status Region::Combine(const Region* region, CombineMode mode)
{
    if (!region || mode < CombineModeReplace || mode > CombineModeComplement)
        return Fail(InvalidParameter);
    std::shared_ptr<const RegionData> operand = region->DataIn(m_toBase);
    if (mode == CombineModeReplace)
    {
        // The operand is already in this region's base space, so its description can be shared
        // directly and m_toBase stays unchanged.
        m_data = operand;
        return Ok;
    }
    RegionData::Step step;
    step.region = std::move(operand);
    // Combining a region with itself is no cycle: the step holds the old description, while
    // Mutable() installs a new one to receive it.
    Mutable().Combine(mode, std::move(step));
    return Ok;
}

Status Region::Transform(const Matrix* matrix)
{
    if (!matrix)
        return Fail(InvalidParameter);
    // new own = matrix(old own): base data maps by base->own, matrix, own->base.
    Matrix inv = m_toBase;
    if (inv.Invert() != Ok)
        return Fail(InvalidParameter);
    // With an own-to-base scale of 2, moving by 5 takes a stored 20 to 10, then 15, then 30.
    Matrix m = Matrix::Product(Matrix::Product(inv, *matrix), m_toBase);
    if (!m.IsIdentity())
        m_data = m_data->Transformed(m);
    return Ok;
}

Status Region::Translate(REAL dx, REAL dy)
{
    Matrix m(1, 0, 0, 1, dx, dy);
    return Transform(&m);
}

Status Region::GetBounds(RectF* rect, const Graphics*) const
{
    if (!rect)
        return Fail(InvalidParameter);
    RectF b = m_data->Bounds();
    // The infinite box is a fixed marker and is returned unmapped.
    if (b == kInfiniteBounds || m_toBase.IsIdentity())
    {
        *rect = b;
        return Ok;
    }
    Matrix inv = m_toBase;
    inv.Invert();
    GraphicsPath p;
    p.AddRectangle(b);
    return p.GetBounds(rect, &inv);
}

bool Region::IsVisible(REAL x, REAL y, const Graphics*) const
{
    // The point is taken to base space, so no inverse is needed and the stored paths stay
    // untouched.
    double bx = x, by = y;
    m_toBase.TransformPointD(bx, by);
    return m_data->Contains(bx, by);
}

bool Region::IsInfinite(const Graphics*) const
{
    return m_data->IsInfinite();
}

bool Region::IsEmpty(const Graphics*) const
{
    if (m_data->IsEmpty())
        return true;
    RectF b = m_data->Bounds();
    return b.IsEmptyArea();
}
} // namespace Gdiplus
