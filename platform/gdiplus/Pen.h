// Pens of the drawing interface: a brush (usually a solid colour), a width in world units,
// a dash style, joins and caps. Dash patterns are multiples of the width (a dash of style
// Dash is 3 widths long with 1 width of gap), as in the interface; custom patterns are too.
// Caps and joins use the interface's numbering. Start and end caps are drawn at the two ends
// of every open figure (closed figures get none), the dash cap at both ends of every dash
// inside a figure; a custom cap (CustomLineCap.h) replaces the start or end cap. Cap sizes
// are multiples of the width: Square, Round and Triangle reach half a width past the end,
// the anchor caps are two widths across, centred on the end point, except the arrow, whose
// tip is the end point and whose base lies two widths back over the line.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/gdiplus/Matrix.h"

#include <memory>
#include <vector>

namespace Gdiplus
{
class Brush;
class CustomLineCap;

enum DashStyle : int
{
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
    DashStyleCustom = 5,
};

enum LineJoin : int
{
    LineJoinMiter = 0,
    LineJoinBevel = 1,
    LineJoinRound = 2,
    LineJoinMiterClipped = 3,
};

enum LineCap : int
{
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
    LineCapNoAnchor = 0x10,
    LineCapSquareAnchor = 0x11,
    LineCapRoundAnchor = 0x12,
    LineCapDiamondAnchor = 0x13,
    LineCapArrowAnchor = 0x14,
    LineCapCustom = 0xff,
};

enum DashCap : int
{
    DashCapFlat = 0,
    DashCapRound = 2,
    DashCapTriangle = 3,
};

enum PenAlignment : int
{
    PenAlignmentCenter = 0,
    PenAlignmentInset = 1,
};

enum PenType : int
{
    PenTypeSolidColor = 0,
    PenTypeHatchFill = 1,
    PenTypeTextureFill = 2,
    PenTypePathGradient = 3,
    PenTypeLinearGradient = 4,
    PenTypeUnknown = -1,
};

class Pen
{
  public:
    Pen(const Color& colour, REAL width = 1.0f);
    Pen(const Brush* brush, REAL width = 1.0f);
    ~Pen();
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    Pen* Clone() const;

    Status SetWidth(REAL width);
    REAL GetWidth() const { return m_width; }
    Status SetColor(const Color& colour);
    Status GetColor(Color* colour) const;
    Status SetBrush(const Brush* brush);
    // The pen's brush (owned by the pen).
    const Brush* GetBrush() const { return m_brush.get(); }
    PenType GetPenType() const;

    Status SetDashStyle(DashStyle style);
    DashStyle GetDashStyle() const { return m_dashStyle; }
    // Lengths in multiples of the width; sets the style to custom.
    Status SetDashPattern(const REAL* pattern, int count);
    int GetDashPatternCount() const;
    Status GetDashPattern(REAL* pattern, int count) const;
    Status SetDashOffset(REAL offset);
    REAL GetDashOffset() const { return m_dashOffset; }
    Status SetDashCap(DashCap cap);
    DashCap GetDashCap() const { return m_dashCap; }

    Status SetLineJoin(LineJoin join);
    LineJoin GetLineJoin() const { return m_join; }
    Status SetMiterLimit(REAL limit);
    REAL GetMiterLimit() const { return m_miterLimit; }
    // Setting a cap drops a custom cap at that end.
    Status SetStartCap(LineCap cap);
    Status SetEndCap(LineCap cap);
    Status SetLineCap(LineCap startCap, LineCap endCap, DashCap dashCap);
    LineCap GetStartCap() const { return m_startCap; }
    LineCap GetEndCap() const { return m_endCap; }
    // The pen keeps a copy of the cap and its start or end cap becomes LineCapCustom.
    Status SetCustomStartCap(const CustomLineCap* cap);
    Status SetCustomEndCap(const CustomLineCap* cap);
    // Copies the custom cap into *cap; WrongState when that end has none.
    Status GetCustomStartCap(CustomLineCap* cap) const;
    Status GetCustomEndCap(CustomLineCap* cap) const;
    // The custom cap drawn at that end, or null (a LineCapCustom end without one draws flat).
    const CustomLineCap* CustomStartCap() const { return m_customStart.get(); }
    const CustomLineCap* CustomEndCap() const { return m_customEnd.get(); }
    Status SetAlignment(PenAlignment alignment);
    PenAlignment GetAlignment() const { return m_alignment; }
    // The pen transform. Strokes take its area scale (the square root of its determinant's
    // magnitude) as a factor of the width; a rotation or an uneven scale of the nib is not
    // drawn.
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status ResetTransform() { return m_transform.Reset(); }
    const Matrix& Transform() const { return m_transform; }
    // The width a stroke draws: the width times the transform's area scale.
    REAL StrokeWidth() const;

    Status GetLastStatus() const { return m_lastStatus; }

    // The dash lengths in multiples of the width for the current style (empty when solid).
    std::vector<REAL> DashLengths() const;

  private:
    Status Fail(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }

    std::unique_ptr<Brush> m_brush;
    REAL m_width;
    DashStyle m_dashStyle = DashStyleSolid;
    std::vector<REAL> m_customDash;
    REAL m_dashOffset = 0;
    DashCap m_dashCap = DashCapFlat;
    LineJoin m_join = LineJoinMiter;
    REAL m_miterLimit = 10.0f;
    LineCap m_startCap = LineCapFlat;
    LineCap m_endCap = LineCapFlat;
    std::unique_ptr<CustomLineCap> m_customStart;
    std::unique_ptr<CustomLineCap> m_customEnd;
    PenAlignment m_alignment = PenAlignmentCenter;
    Matrix m_transform;
    mutable Status m_lastStatus = Ok;
};
} // namespace Gdiplus
