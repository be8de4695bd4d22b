// Custom line cap state (see CustomLineCap.h); the drawing is in PenStroke.cpp.
#include "platform/gdiplus/CustomLineCap.h"

#include <cmath>

namespace Gdiplus
{
namespace
{
// The range test relies on the basic caps being numbered without gaps from LineCapFlat to
// LineCapTriangle; any value outside that range is refused.
bool IsBasicCap(LineCap cap)
{
    return cap >= LineCapFlat && cap <= LineCapTriangle;
}

// Clone hands over a new path, which the unique_ptr owns, so a cap never shares a path with its
// caller or with another cap. Null stays null, which lets copies of a cap keep the unset path
// unset.
std::unique_ptr<GraphicsPath> CopyOf(const GraphicsPath* path)
{
    return std::unique_ptr<GraphicsPath>(path ? path->Clone() : nullptr);
}
} // namespace

CustomLineCap::CustomLineCap(const GraphicsPath* fillPath, const GraphicsPath* strokePath,
                             LineCap baseCap, REAL baseInset)
{
    // A cap with no shape keeps the default settings; the two arguments after the paths are not
    // even looked at.
    if (!fillPath && !strokePath)
    {
        Fail(InvalidParameter);
        return;
    }
    if (strokePath)
        m_stroke = CopyOf(strokePath);
    else
    {
        m_fill = CopyOf(fillPath);
        // The mode is set on the cap's own copy, so the caller's path keeps its fill mode.
        m_fill->SetFillMode(FillModeWinding);
    }
    // Going through the setters means a bad base cap or inset leaves the default in place and
    // records InvalidParameter, while the shape is kept.
    SetBaseCap(baseCap);
    SetBaseInset(baseInset);
}

CustomLineCap::CustomLineCap(const CustomLineCap& other)
    : m_fill(CopyOf(other.m_fill.get())), m_stroke(CopyOf(other.m_stroke.get())),
      m_baseCap(other.m_baseCap), m_baseInset(other.m_baseInset), m_widthScale(other.m_widthScale),
      m_strokeStart(other.m_strokeStart), m_strokeEnd(other.m_strokeEnd),
      m_strokeJoin(other.m_strokeJoin), m_lastStatus(other.m_lastStatus)
{
}

CustomLineCap& CustomLineCap::operator=(const CustomLineCap& other)
{
    if (this != &other)
    {
        // Both paths are cloned before this cap is touched, so an exception while cloning leaves
        // it unchanged. After the swaps, the old paths are freed along with the temporary.
        CustomLineCap copy(other);
        std::swap(m_fill, copy.m_fill);
        std::swap(m_stroke, copy.m_stroke);
        m_baseCap = copy.m_baseCap;
        m_baseInset = copy.m_baseInset;
        m_widthScale = copy.m_widthScale;
        m_strokeStart = copy.m_strokeStart;
        m_strokeEnd = copy.m_strokeEnd;
        m_strokeJoin = copy.m_strokeJoin;
        m_lastStatus = copy.m_lastStatus;
    }
    return *this;
}

CustomLineCap::~CustomLineCap() = default;

Status CustomLineCap::SetStrokeCaps(LineCap startCap, LineCap endCap)
{
    // Both caps are checked before either is stored, so a refused call changes neither.
    if (!IsBasicCap(startCap) || !IsBasicCap(endCap))
        return Fail(InvalidParameter);
    m_strokeStart = startCap;
    m_strokeEnd = endCap;
    // Success does not reset m_lastStatus: an earlier failure stays visible through GetLastStatus.
    return Ok;
}

Status CustomLineCap::GetStrokeCaps(LineCap* startCap, LineCap* endCap) const
{
    if (!startCap || !endCap)
        return Fail(InvalidParameter);
    *startCap = m_strokeStart;
    *endCap = m_strokeEnd;
    return Ok;
}

Status CustomLineCap::SetStrokeJoin(LineJoin join)
{
    if (join < LineJoinMiter || join > LineJoinMiterClipped)
        return Fail(InvalidParameter);
    m_strokeJoin = join;
    return Ok;
}

Status CustomLineCap::SetBaseCap(LineCap cap)
{
    if (!IsBasicCap(cap))
        return Fail(InvalidParameter);
    m_baseCap = cap;
    return Ok;
}

Status CustomLineCap::SetBaseInset(REAL inset)
{
    // Refuses NaN and the infinities only; zero and negative insets are accepted.
    if (!std::isfinite(inset))
        return Fail(InvalidParameter);
    m_baseInset = inset;
    return Ok;
}

Status CustomLineCap::SetWidthScale(REAL scale)
{
    if (!std::isfinite(scale))
        return Fail(InvalidParameter);
    m_widthScale = scale;
    return Ok;
}
} // namespace Gdiplus
