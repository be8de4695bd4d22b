// Drawing of the shape family (see CGOShapes.h): every object draws its rectangle moved by
// the offset and scaled by the zoom, with pens zoom x its pen width. Fonts, pens and brushes
// live only for the call.
#include "gui/CGOShapes.h"

#include "gui/DrawingFunctions.h"
#include "gui/TextStyles.h"

#include <memory>

using namespace Gdiplus;

namespace
{
RectF Dest(const RectF& r, float zoom, PointF o)
{
    // The offset is added before scaling because both it and the rectangle are in grid units. With
    // X 2, offset 1 and zoom 8 the left edge lands at pixel 24, not 17.
    return ScaleRect(RectF(r.X + o.X, r.Y + o.Y, r.Width, r.Height), zoom, true);
}

// The width is in pixels, so callers multiply by the zoom first. The dash style is a stored
// integer cast to the GDI+ enum without a range check. The caller owns the pen.
std::unique_ptr<Pen> MakePen(ARGB colour, float width, int dashStyle)
{
    auto pen = std::make_unique<Pen>(Color(colour), width);
    pen->SetDashStyle(DashStyle(dashStyle));
    return pen;
}

void FillPathWith(Graphics* g, const GraphicsPath& path, ARGB colour)
{
    // The braces matter: with parentheses the line would declare a function named brush instead of
    // an object.
    SolidBrush brush{Color(colour)};
    g->FillPath(&brush, &path);
}

// Square left end, half-round right end.
void FillInputTab(Graphics* g, RectF R, ARGB colour)
{
    // The height serves as the arc diameter, so two quarter arcs of radius d / 2 make up the round
    // end. For a 10 x 2 tab at the origin, d is 2 and the arc box spans x 8 to 10.
    const float d = R.Height;
    GraphicsPath path(FillModeAlternate);
    path.AddLine(R.X + d, R.Y, R.X + R.Width - d, R.Y);
    path.AddArc(R.X + R.Width - d, R.Y, d, d, 270, 90);
    // As d equals the height, this box coincides with the previous one. The first arc runs from
    // the top to the rightmost point, this one on to the bottom.
    path.AddArc(R.X + R.Width - d, R.Y + R.Height - d, d, d, 0, 90);
    PointF last;
    // The second arc ends at the bottom, d / 2 short of the right edge. Reading that point back
    // lets the bottom edge continue from it without a gap.
    path.GetLastPoint(&last);
    path.AddLine(last, PointF(R.X, R.Y + R.Height));
    path.AddLine(PointF(R.X, R.Y + R.Height), PointF(R.X, R.Y));
    // The figure began at X + d, so closing it adds the missing piece of the top edge, from the
    // top left corner to X + d.
    path.CloseFigure();
    FillPathWith(g, path, colour);
}

// Half-round left end, square right end.
void FillOutputTab(Graphics* g, RectF R, ARGB colour)
{
    const float d = R.Height;
    GraphicsPath path(FillModeAlternate);
    // The points run clockwise from the top edge to the bottom one, so the arc can follow on from
    // the bottom. It starts at 90 degrees (bottom), sweeps through the left side and ends at the
    // top. GDI+ joins the pieces with straight segments, which fill the d / 2 between the arc's
    // ends and X + d.
    PointF pts[4] = {{R.X + d, R.Y},
                     {R.X + R.Width, R.Y},
                     {R.X + R.Width, R.Y + R.Height},
                     {R.X + d, R.Y + R.Height}};
    path.AddLines(pts, 4);
    path.AddArc(R.X, R.Y, d, d, 90, 180);
    path.CloseFigure();
    FillPathWith(g, path, colour);
}

// The path mapped from its bounds onto the object's rectangle, moved and zoomed.
std::unique_ptr<GraphicsPath> PlacedPath(const GraphicsPath& path, const RectF& rect, float zoom,
                                         PointF o)
{
    RectF b;
    path.GetBounds(&b);
    // The bounds are divisors below. A purely horizontal or vertical path has one side of 0, so it
    // gets null, and both path classes then skip drawing.
    if (!(b.Width != 0) || !(b.Height != 0))
        return nullptr; // a degenerate transform draws nothing
    Matrix m(rect.Width / b.Width * zoom, 0, 0, rect.Height / b.Height * zoom,
             (rect.X - b.X + o.X) * zoom, (rect.Y - b.Y + o.Y) * zoom);
    // Only the clone is transformed. The object's own path keeps its coordinates, so the next call
    // can place it afresh at another zoom.
    std::unique_ptr<GraphicsPath> copy(path.Clone());
    copy->Transform(&m);
    return copy;
}
} // namespace

void CGOArc::Draw(Graphics* g, float zoom, PointF offset)
{
    auto pen = MakePen(m_colour, zoom * m_penWidth, m_dashStyle);
    // The angles are passed on unscaled, since the same zoom in x and y leaves them unchanged.
    g->DrawArc(pen.get(), Dest(m_rect, zoom, offset), m_startAngle, m_sweepAngle);
}

void CGOEllipse::Draw(Graphics* g, float zoom, PointF offset)
{
    auto pen = MakePen(m_colour, zoom * m_penWidth, m_dashStyle);
    g->DrawEllipse(pen.get(), Dest(m_rect, zoom, offset));
}

void CGOEllipseFilled::Draw(Graphics* g, float zoom, PointF offset)
{
    SolidBrush brush{Color(m_colour)};
    g->FillEllipse(&brush, Dest(m_rect, zoom, offset));
}

void CGOLine::Draw(Graphics* g, float zoom, PointF offset)
{
    auto pen = MakePen(m_colour, zoom * m_penWidth, m_dashStyle);
    pen->SetStartCap(LineCapRound);
    pen->SetEndCap(LineCapRound);
    // The rectangle serves as a start point plus a vector, so a negative width or height is
    // meaningful: (2, 5, 4, -3) gives a line from (2, 5) to (6, 2). The round caps reach half a
    // pen width beyond both ends.
    PointF a = ScalePoint(PointF(m_rect.X + offset.X, m_rect.Y + offset.Y), zoom);
    PointF b = ScalePoint(
        PointF(m_rect.X + m_rect.Width + offset.X, m_rect.Y + m_rect.Height + offset.Y), zoom);
    g->DrawLine(pen.get(), a, b);
}

void CGORectFilled::Draw(Graphics* g, float zoom, PointF offset)
{
    SolidBrush brush{Color(m_colour)};
    g->FillRectangle(&brush, Dest(m_rect, zoom, offset));
}

// Corner size one grid unit: the radius is half a unit.
void CGORoundRectFilled::Draw(Graphics* g, float zoom, PointF offset)
{
    SolidBrush brush{Color(m_colour)};
    FillRoundedRect(g, &brush, Dest(m_rect, zoom, offset), zoom);
}

void CGOPath::Draw(Graphics* g, float zoom, PointF offset)
{
    // m_pPath must be set before drawing, as it is dereferenced here. The transform is applied to
    // the points and not to the pen, so the outline keeps an even width even when the path is
    // stretched more in one direction.
    if (auto placed = PlacedPath(*m_pPath, m_rect, zoom, offset))
    {
        auto pen = MakePen(m_colour, zoom * m_penWidth, m_dashStyle);
        g->DrawPath(pen.get(), placed.get());
    }
}

void CGOPathFilled::Draw(Graphics* g, float zoom, PointF offset)
{
    if (auto placed = PlacedPath(*m_pPath, m_rect, zoom, offset))
        FillPathWith(g, *placed, m_colour);
}

void CGOSingleLineText::Draw(Graphics* g, float zoom, PointF offset)
{
    // The font is rebuilt at each draw because its size depends on the zoom.
    std::unique_ptr<Font> font(CreateStyledFont(unsigned(m_fontStyle), zoom * m_sizeFactor));
    DrawStringInRect(g, Dest(m_rect, zoom, offset), m_text, font.get(), m_colour,
                     StringAlignment(m_hAlign), StringAlignment(m_vAlign), false);
}

void CGOStdPrimitiveInputLabel::DrawLabelShape(Graphics* g, float zoom, PointF offset)
{
    FillInputTab(g, Dest(m_rect, zoom, offset), m_colour);
}

void CGOStdPrimitiveOutputLabel::DrawLabelShape(Graphics* g, float zoom, PointF offset)
{
    FillOutputTab(g, Dest(m_rect, zoom, offset), m_colour);
}

void CGOStdPrimitiveInputGroupLabel::DrawLabelShape(Graphics* g, float zoom, PointF offset)
{
    FillInputTab(g, Dest(m_rect, zoom, offset), m_colour);
}

void CGOStdPrimitiveOutputGroupLabel::DrawLabelShape(Graphics* g, float zoom, PointF offset)
{
    FillOutputTab(g, Dest(m_rect, zoom, offset), m_colour);
}

void CGOStdPrimitiveTitle::Draw(Graphics* g, float zoom, PointF o)
{
    // The order sets the layering: background, then badge, then text on top.
    m_background.DrawIfVisible(g, zoom, o);
    float shift = 0;
    if (m_noBadge == 0)
    {
        // The offset is already included here, so the badge goes through ScaleRect directly; Dest
        // would add it a second time.
        const float bx = m_rect.X + o.X + 0.2f, by = m_rect.Y + o.Y + 0.15f;
        SolidBrush badge{Color(kBadgeColour)};
        g->FillEllipse(&badge, ScaleRect(RectF(bx, by, 2.0f, 1.2f), zoom, true));
        // The ellipse's centre lies at (bx + 1.0, by + 0.6), half of its 2.0 x 1.2 size. The
        // caption is centred there, but 0.125 units lower.
        DrawStringAtPointWithFontName(g, ScalePoint(PointF(bx + 1.0f, by + 0.6f + 0.125f), zoom),
                                      "32", "Arial", 1.1f * zoom, FontStyleRegular, 0xFFFFFFFF,
                                      StringAlignmentCenter, StringAlignmentCenter);
        DrawingTextMeasurer measurer;
        // The width left over beside the measured size, in grid units. Below 2 units the text
        // moves right by half of what is missing: d = 0.5 shifts it by 0.75, d = 1.5 by 0.25. The
        // shift reaches 0 at d = 2, so there is no jump there; with d at 0 or below the text stays
        // put.
        const float d = m_rect.Width - GetSize(&measurer).Width;
        if (d > 0 && d < 2)
            shift = (2 - d) / 2;
    }
    m_text.DrawIfVisible(g, zoom, PointF(o.X + shift, o.Y));
}
