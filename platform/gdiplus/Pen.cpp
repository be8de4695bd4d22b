// Pen state (see Pen.h).
#include "platform/gdiplus/Pen.h"

#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/CustomLineCap.h"

#include <cmath>

namespace Gdiplus
{
// Holds what a pen draws with: brush, width, dashes, joins, caps and transform. Brushes and custom
// caps are cloned on the way in, so the pen owns its copies and the caller keeps its own. Setters
// that check their argument do so before storing, which leaves the previous state in place on
// failure. StrokeWidth folds the transform into the width, and DashLengths turns the dash style
// into the lengths that both dash getters report.
Pen::Pen(const Color& colour, REAL width) : m_brush(new SolidBrush(colour)), m_width(width) {}

// A null brush is replaced by a solid one as well as reported, so m_brush is never null; GetColor,
// GetPenType and Clone dereference it without a check.
Pen::Pen(const Brush* brush, REAL width)
    : m_brush(brush ? brush->Clone() : new SolidBrush(Color())), m_width(width)
{
    if (!brush)
        Fail(InvalidParameter);
}

Pen::~Pen() = default;

Pen* Pen::Clone() const
{
    // The constructor clones the brush, and everything else is copied by hand below, so a new
    // field has to be added here too. The caller owns the returned pen.
    auto* p = new Pen(m_brush.get(), m_width);
    p->m_dashStyle = m_dashStyle;
    p->m_customDash = m_customDash;
    p->m_dashOffset = m_dashOffset;
    p->m_dashCap = m_dashCap;
    p->m_join = m_join;
    p->m_miterLimit = m_miterLimit;
    p->m_startCap = m_startCap;
    p->m_endCap = m_endCap;
    p->m_transform = m_transform;
    if (m_customStart)
        p->m_customStart.reset(m_customStart->Clone());
    if (m_customEnd)
        p->m_customEnd.reset(m_customEnd->Clone());
    p->m_alignment = m_alignment;
    return p;
}

Status Pen::SetWidth(REAL width)
{
    m_width = width;
    return Ok;
}

Status Pen::SetColor(const Color& colour)
{
    m_brush.reset(new SolidBrush(colour));
    return Ok;
}

Status Pen::GetColor(Color* colour) const
{
    if (!colour)
        return Fail(InvalidParameter);
    // This check is what makes the downcast below valid; a pen with another kind of brush has no
    // single colour to give.
    if (m_brush->GetType() != BrushTypeSolidColor)
        return Fail(WrongState);
    return static_cast<const SolidBrush*>(m_brush.get())->GetColor(colour);
}

Status Pen::SetBrush(const Brush* brush)
{
    if (!brush)
        return Fail(InvalidParameter);
    // The clone is made before the old brush is released, so passing the pen's own brush works.
    m_brush.reset(brush->Clone());
    return Ok;
}

PenType Pen::GetPenType() const
{
    // The cast relies on PenType and the brush type enumeration using matching values.
    return PenType(m_brush->GetType());
}

Status Pen::SetDashStyle(DashStyle style)
{
    if (style < DashStyleSolid || style > DashStyleCustom)
        return Fail(InvalidParameter);
    m_dashStyle = style;
    return Ok;
}

Status Pen::SetDashPattern(const REAL* pattern, int count)
{
    if (!pattern || count <= 0)
        return Fail(InvalidParameter);
    // The whole pattern is checked before any of it is stored. Writing the test as !(x > 0) also
    // turns away NaN.
    for (int i = 0; i < count; ++i)
        if (!(pattern[i] > 0) || !std::isfinite(pattern[i]))
            return Fail(InvalidParameter);
    m_customDash.assign(pattern, pattern + count);
    m_dashStyle = DashStyleCustom;
    return Ok;
}

// Lengths alternate between dash and gap, starting with a dash. A solid pen yields an empty list,
// so its pattern count is 0.
std::vector<REAL> Pen::DashLengths() const
{
    switch (m_dashStyle)
    {
    case DashStyleDash:
        return {3, 1};
    case DashStyleDot:
        return {1, 1};
    case DashStyleDashDot:
        return {3, 1, 1, 1};
    case DashStyleDashDotDot:
        return {3, 1, 1, 1, 1, 1};
    case DashStyleCustom:
        return m_customDash;
    default:
        return {};
    }
}

int Pen::GetDashPatternCount() const
{
    return int(DashLengths().size());
}

Status Pen::GetDashPattern(REAL* pattern, int count) const
{
    std::vector<REAL> d = DashLengths();
    // The buffer must hold the whole pattern, as nothing is written in part: a dash-dot pen needs
    // a count of at least 4.
    if (!pattern || count < int(d.size()))
        return Fail(InvalidParameter);
    for (size_t i = 0; i < d.size(); ++i)
        pattern[i] = d[i];
    return Ok;
}

Status Pen::SetDashOffset(REAL offset)
{
    m_dashOffset = offset;
    return Ok;
}

Status Pen::SetDashCap(DashCap cap)
{
    m_dashCap = cap;
    return Ok;
}

Status Pen::SetLineJoin(LineJoin join)
{
    // The range test depends on miter being the first join value and clipped miter the last.
    if (join < LineJoinMiter || join > LineJoinMiterClipped)
        return Fail(InvalidParameter);
    m_join = join;
    return Ok;
}

Status Pen::SetMiterLimit(REAL limit)
{
    m_miterLimit = limit < 1 ? 1 : limit;
    return Ok;
}

Status Pen::ScaleTransform(REAL sx, REAL sy, MatrixOrder order)
{
    return Fail(m_transform.Scale(sx, sy, order));
}

REAL Pen::StrokeWidth() const
{
    const double* e = m_transform.Elements();
    // The square root of the determinant's size is the average scale of the transform. Scaling by
    // 2 and 8 gives a determinant of 16 and a factor of 4, so a width of 3 becomes 12. The
    // absolute value keeps mirrored transforms from producing a negative root.
    return REAL(m_width * std::sqrt(std::fabs(e[0] * e[3] - e[1] * e[2])));
}

Status Pen::SetStartCap(LineCap cap)
{
    m_startCap = cap;
    // A plain cap replaces a custom one, so the stored custom cap is dropped to keep it in step
    // with the cap kind.
    m_customStart.reset();
    return Ok;
}

Status Pen::SetEndCap(LineCap cap)
{
    m_endCap = cap;
    m_customEnd.reset();
    return Ok;
}

Status Pen::SetLineCap(LineCap startCap, LineCap endCap, DashCap dashCap)
{
    SetStartCap(startCap);
    SetEndCap(endCap);
    m_dashCap = dashCap;
    return Ok;
}

namespace
{
// Shared by both ends of the line. The slot and the kind change together, and a null cap changes
// neither.
Status SetCustom(const CustomLineCap* cap, std::unique_ptr<CustomLineCap>& slot, LineCap& kind)
{
    if (!cap)
        return InvalidParameter;
    slot.reset(cap->Clone());
    kind = LineCapCustom;
    return Ok;
}

Status GetCustom(const std::unique_ptr<CustomLineCap>& slot, CustomLineCap* out)
{
    if (!out)
        return InvalidParameter;
    // An empty slot means no custom cap is set at that end; the output object is then left
    // untouched.
    if (!slot)
        return WrongState;
    *out = *slot;
    return Ok;
}
} // namespace

Status Pen::SetCustomStartCap(const CustomLineCap* cap)
{
    return Fail(SetCustom(cap, m_customStart, m_startCap));
}

Status Pen::SetCustomEndCap(const CustomLineCap* cap)
{
    return Fail(SetCustom(cap, m_customEnd, m_endCap));
}

Status Pen::GetCustomStartCap(CustomLineCap* cap) const
{
    return Fail(GetCustom(m_customStart, cap));
}

Status Pen::GetCustomEndCap(CustomLineCap* cap) const
{
    return Fail(GetCustom(m_customEnd, cap));
}

Status Pen::SetAlignment(PenAlignment alignment)
{
    m_alignment = alignment;
    return Ok;
}
} // namespace Gdiplus
