// Construction, layout and measuring of the shape family (see CGOShapes.h); the drawing is
// in CGOShapesDraw.cpp.
#include "gui/CGOShapes.h"

#include "gui/ITextMeasurer.h"
#include "platform/gdiplus/GraphicsPath.h"

using Gdiplus::ARGB;
using Gdiplus::PointF;
using Gdiplus::RectF;
using Gdiplus::SizeF;

namespace
{
// Font style codes and em heights (grid units) of the label and title texts.
constexpr int kLabelFontStyle = 10;
constexpr int kGroupLabelFontStyle = 11;
constexpr int kTitleFontStyle = 9;
constexpr float kLabelSizeFactor = 1.1f;

// Texts sit a tenth of their em height below the top of their rectangle.
constexpr float TextDrop(float sizeFactor)
{
    // A size factor of 1.1 gives a drop of 0.11 units.
    return 0.1f * sizeFactor;
}

// Returns a copy owned by the caller and writes the copy's bounds through the pointer. The path
// constructors pass their own m_rect from the initialiser list; that works because the base class
// holding it is constructed before the members.
std::unique_ptr<Gdiplus::GraphicsPath> ClonePath(const Gdiplus::GraphicsPath& path, RectF* bounds)
{
    std::unique_ptr<Gdiplus::GraphicsPath> clone(path.Clone());
    clone->GetBounds(bounds);
    return clone;
}

// Only the width grows, and the argument is a copy, so the measured height passes through
// unchanged.
SizeF Widened(SizeF size, float extra)
{
    size.Width += extra;
    return size;
}
} // namespace

CGOArc::CGOArc(const RectF& rect, ARGB colour, float penWidth, float startAngle, float sweepAngle,
               int dashStyle)
    : CGraphicsObj(rect), m_penWidth(penWidth), m_startAngle(startAngle), m_sweepAngle(sweepAngle),
      m_dashStyle(dashStyle)
{
    // The colour is a base class member, so it can't be set in this class's initialiser list.
    m_colour = colour;
}

CGOEllipse::CGOEllipse(const RectF& rect, ARGB colour, float penWidth, int dashStyle)
    : CGraphicsObj(rect), m_penWidth(penWidth), m_dashStyle(dashStyle)
{
    m_colour = colour;
}

CGOEllipseFilled::CGOEllipseFilled(const RectF& rect, ARGB colour) : CGraphicsObj(rect)
{
    m_colour = colour;
}

CGOLine::CGOLine(const RectF& startAndExtent, ARGB colour, float penWidth, int dashStyle)
    : CGraphicsObj(startAndExtent), m_penWidth(penWidth), m_dashStyle(dashStyle)
{
    m_colour = colour;
}

CGORectFilled::CGORectFilled(const RectF& rect, ARGB colour) : CGraphicsObj(rect)
{
    m_colour = colour;
}

CGORoundRectFilled::CGORoundRectFilled(const RectF& rect, ARGB colour) : CGraphicsObj(rect)
{
    m_colour = colour;
}

CGOStdPrimitiveBackground::CGOStdPrimitiveBackground(const RectF& rect)
    : CGORoundRectFilled(rect, kBodyColour)
{
}

CGOPath::CGOPath(const Gdiplus::GraphicsPath& path, ARGB colour, float penWidth, int dashStyle)
    : m_pPath(ClonePath(path, &m_rect)), m_penWidth(penWidth), m_dashStyle(dashStyle)
{
    m_colour = colour;
}

// Defaulted here and not in the header, because deleting the path through unique_ptr needs the
// complete GraphicsPath type, which the header only declares.
CGOPath::~CGOPath() = default;

CGOPathFilled::CGOPathFilled(const Gdiplus::GraphicsPath& path, ARGB colour)
    : m_pPath(ClonePath(path, &m_rect))
{
    m_colour = colour;
}

CGOPathFilled::~CGOPathFilled() = default;

CGOSingleLineText::CGOSingleLineText(const RectF& rect, const CString& text, int fontStyle,
                                     float sizeFactor, ARGB colour)
    : CGraphicsObj(rect), m_text(text), m_fontStyle(fontStyle), m_sizeFactor(sizeFactor)
{
    m_colour = colour;
}

SizeF CGOSingleLineText::GetSize(ITextMeasurer* measurer) const
{
    // Without a measurer the size is zero; the labels and the title still add their margins to it.
    if (!measurer)
        return SizeF();
    // The em height is passed at 8 pixels per unit and the result is divided by 8 again. A factor
    // of 1.1 measures at 8.8, and a text 44 pixels wide comes out as 5.5 units.
    SizeF pixels = measurer->MeasureText(m_text, m_fontStyle, 8.0f * m_sizeFactor);
    return SizeF(pixels.Width * 0.125f, pixels.Height * 0.125f);
}

// ---- connector labels ---------------------------------------------------------------------

CGOStdPrimitiveLabel::CGOStdPrimitiveLabel(int index, const CString& text, float value, int hAlign)
    : CGraphicsObj(RectF(0, 2.0f * index + 2.2f, 0, 1.6f)),
      m_text(RectF(), text, kLabelFontStyle, kLabelSizeFactor, 0xFF000000), m_index(index),
      m_value(value)
{
    m_colour = kFillColour;
    // Replaces the black given to the text part's constructor.
    m_text.SetColour(kTextColour);
    m_text.SetHAlign(hAlign);
}

SizeF CGOStdPrimitiveLabel::GetSize(ITextMeasurer* measurer) const
{
    return Widened(m_text.GetSize(measurer), 1.75f);
}

// The shape comes from the subclass and must be drawn first, or it would cover the text.
void CGOStdPrimitiveLabel::Draw(Gdiplus::Graphics* graphics, float zoom, PointF offset)
{
    DrawLabelShape(graphics, zoom, offset);
    m_text.DrawIfVisible(graphics, zoom, offset);
}

// The base SetRect is called by its qualified name: a plain call would dispatch to the subclass
// override, which calls PlaceText again without end.
void CGOStdPrimitiveLabel::PlaceText(const RectF& rect, float dx)
{
    CGraphicsObj::SetRect(rect);
    m_text.SetRect(
        RectF(rect.X + dx, rect.Y + TextDrop(m_text.GetSizeFactor()), rect.Width, rect.Height));
}

CGOStdPrimitiveInputLabel::CGOStdPrimitiveInputLabel(int index, const CString& text, float value)
    : CGOStdPrimitiveLabel(index, text, value, 0)
{
    // Placed from the leaf constructor, since a virtual call in the base constructor would not
    // reach this override. Until then the text part has an empty rectangle. For index 1 the label
    // sits at y 4.2 and its text at x 1.25, y 4.31.
    SetRect(m_rect);
}

void CGOStdPrimitiveInputLabel::SetRect(const RectF& rect)
{
    PlaceText(rect, 1.25f);
}

CGOStdPrimitiveOutputLabel::CGOStdPrimitiveOutputLabel(int index, const CString& text, float value)
    : CGOStdPrimitiveLabel(index, text, value, 2)
{
    SetRect(m_rect);
}

void CGOStdPrimitiveOutputLabel::SetRect(const RectF& rect)
{
    // The text is far-aligned, so the negative shift keeps its right end 1.25 units short of the
    // label's right edge.
    PlaceText(rect, -1.25f);
}

// ---- group labels -------------------------------------------------------------------------

CGOStdPrimitiveGroupLabel::CGOStdPrimitiveGroupLabel(int firstIndex, int count, const CString& text,
                                                     int hAlign)
    : CGraphicsObj(RectF(0, 2.0f * firstIndex + 2.2f, 0, 2.0f * count - 0.4f)),
      m_text(RectF(), text, kGroupLabelFontStyle, kLabelSizeFactor, 0xFF000000),
      m_firstIndex(firstIndex), m_count(count)
{
    // The rectangle covers whole rows: first index 2 with count 3 gives y 6.2 and height 5.6,
    // ending at 11.8, exactly where row 4's own label ends.
    m_colour = kFillColour;
    m_text.SetColour(kTextColour);
    m_text.SetHAlign(hAlign);
}

SizeF CGOStdPrimitiveGroupLabel::GetSize(ITextMeasurer* measurer) const
{
    return Widened(m_text.GetSize(measurer), 1.5f);
}

void CGOStdPrimitiveGroupLabel::Draw(Gdiplus::Graphics* graphics, float zoom, PointF offset)
{
    DrawLabelShape(graphics, zoom, offset);
    m_text.DrawIfVisible(graphics, zoom, offset);
}

void CGOStdPrimitiveGroupLabel::PlaceText(const RectF& rect, float dx)
{
    CGraphicsObj::SetRect(rect);
    // The 0.5 units taken off the width form a gap at one end. For a label 6 wide at x 0, an
    // input's text spans 0 to 5.5 and an output's 0.5 to 6.
    m_text.SetRect(RectF(rect.X + dx, rect.Y + TextDrop(m_text.GetSizeFactor()), rect.Width - 0.5f,
                         rect.Height));
}

CGOStdPrimitiveInputGroupLabel::CGOStdPrimitiveInputGroupLabel(int firstIndex, int count,
                                                               const CString& text)
    : CGOStdPrimitiveGroupLabel(firstIndex, count, text, 2)
{
    // Group labels align opposite to the single labels: far for inputs, near for outputs.
    SetRect(m_rect);
}

void CGOStdPrimitiveInputGroupLabel::SetRect(const RectF& rect)
{
    PlaceText(rect, 0);
}

CGOStdPrimitiveOutputGroupLabel::CGOStdPrimitiveOutputGroupLabel(int firstIndex, int count,
                                                                 const CString& text)
    : CGOStdPrimitiveGroupLabel(firstIndex, count, text, 0)
{
    SetRect(m_rect);
}

void CGOStdPrimitiveOutputGroupLabel::SetRect(const RectF& rect)
{
    PlaceText(rect, 0.5f);
}

// ---- title --------------------------------------------------------------------------------

CGOStdPrimitiveTitle::CGOStdPrimitiveTitle(const RectF& rect, const CString& text, int noBadge)
    : m_background(RectF(), kBarColour),
      m_text(RectF(), text, kTitleFontStyle, kLabelSizeFactor, kTextColour), m_noBadge(noBadge)
{
    m_colour = kBarColour;
    m_text.SetHAlign(1);
    // Both parts were built with empty rectangles, so this call gives them their first layout.
    SetRect(rect);
}

void CGOStdPrimitiveTitle::SetRect(const RectF& rect)
{
    // The height passed in is ignored: a rectangle 9 high still yields a bar of 1.5. Bar,
    // background and text are set together so that they stay aligned.
    RectF bar(rect.X, rect.Y, rect.Width, kHeight);
    CGraphicsObj::SetRect(bar);
    m_background.SetRect(bar);
    m_text.SetRect(RectF(rect.X, rect.Y + TextDrop(m_text.GetSizeFactor()), rect.Width, kHeight));
}

bool CGOStdPrimitiveTitle::SetColour(ARGB colour)
{
    // Both calls run before the results are combined. Written as one || expression, a change of
    // the own colour would skip the second call and leave the bar in its old colour. The text
    // keeps its colour.
    bool own = CGraphicsObj::SetColour(colour);
    bool bar = m_background.SetColour(colour);
    return own || bar;
}

SizeF CGOStdPrimitiveTitle::GetSize(ITextMeasurer* measurer) const
{
    // A text 5 units wide needs 6 without the badge and 8 with it.
    return Widened(m_text.GetSize(measurer), m_noBadge ? 1.0f : 3.0f);
}
