// Custom line caps: a shape, given as a fill path or a stroke path, that a pen draws at the
// end of an open figure instead of one of its built-in caps (scripts build them through their
// CustomLineCap class and hand them to a pen's custom start or end cap).
//
// The cap's own coordinates put the line's end point at the origin, with +y pointing out of
// the line along its end direction and one unit being the pen width times the width scale.
// A fill path is filled with the winding rule whatever its own fill mode; a stroke path is
// stroked with the pen's width, the stroke caps and the stroke join. When both paths are
// given, the stroke path is used; a cap with neither is refused (InvalidParameter). The line
// itself stops the base inset (in the same units) short of its end point, and gets the base
// cap there.
#pragma once

#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"

#include <memory>

namespace Gdiplus
{
class CustomLineCap
{
  public:
    CustomLineCap(const GraphicsPath* fillPath, const GraphicsPath* strokePath,
                  LineCap baseCap = LineCapFlat, REAL baseInset = 0);
    CustomLineCap(const CustomLineCap& other);
    CustomLineCap& operator=(const CustomLineCap& other);
    ~CustomLineCap();
    CustomLineCap* Clone() const { return new CustomLineCap(*this); }

    // The caps and join of the lines that make up a stroke path (Flat, Square, Round or
    // Triangle; Miter, Bevel, Round or MiterClipped).
    Status SetStrokeCaps(LineCap startCap, LineCap endCap);
    Status GetStrokeCaps(LineCap* startCap, LineCap* endCap) const;
    Status SetStrokeCap(LineCap cap) { return SetStrokeCaps(cap, cap); }
    Status SetStrokeJoin(LineJoin join);
    LineJoin GetStrokeJoin() const { return m_strokeJoin; }
    Status SetBaseCap(LineCap cap);
    LineCap GetBaseCap() const { return m_baseCap; }
    Status SetBaseInset(REAL inset);
    REAL GetBaseInset() const { return m_baseInset; }
    Status SetWidthScale(REAL scale);
    REAL GetWidthScale() const { return m_widthScale; }
    Status GetLastStatus() const { return m_lastStatus; }

    // The shape the cap draws: exactly one of the two is set on a cap made without failure.
    const GraphicsPath* FillPath() const { return m_fill.get(); }
    const GraphicsPath* StrokePath() const { return m_stroke.get(); }

  private:
    Status Fail(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }

    std::unique_ptr<GraphicsPath> m_fill;
    std::unique_ptr<GraphicsPath> m_stroke;
    LineCap m_baseCap = LineCapFlat;
    REAL m_baseInset = 0;
    REAL m_widthScale = 1;
    LineCap m_strokeStart = LineCapFlat;
    LineCap m_strokeEnd = LineCapFlat;
    LineJoin m_strokeJoin = LineJoinMiter;
    mutable Status m_lastStatus = Ok;
};
} // namespace Gdiplus
