// The shape family of the graphics objects: lines, arcs, ellipses, filled and rounded
// rectangles, paths, single-line texts, and the composites of a standard component body
// (background, title bar, connector labels and group labels).
//
// These classes hold geometry, colours and texts, measure themselves and draw through the
// drawing layer (CGOShapesDraw.cpp). Every rule that decides where and in which colour
// something is drawn lives with them: a line's rectangle is a start point and an extent, a
// path keeps its own bounds as its rectangle, a title is always 1.5 units high, labels place
// their text part beside the connector they name.
//
// Pen widths are in grid units and scale with the zoom; dash styles use the drawing
// interface's numbering (0 solid).
#pragma once

#include "gui/CGraphicsObj.h"
#include "platform/mfc/CString.h"

#include <memory>

namespace Gdiplus
{
class GraphicsPath;
}

// The outline of the arc of the ellipse in the rectangle, angles in degrees.
class CGOArc : public CGraphicsObj
{
  public:
    CGOArc(const Gdiplus::RectF& rect, Gdiplus::ARGB colour, float penWidth, float startAngle,
           float sweepAngle, int dashStyle);
    int GetKind() const override { return kGOKindArc; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    float GetPenWidth() const { return m_penWidth; }
    float GetStartAngle() const { return m_startAngle; }
    float GetSweepAngle() const { return m_sweepAngle; }
    int GetDashStyle() const { return m_dashStyle; }

  private:
    float m_penWidth;
    float m_startAngle;
    float m_sweepAngle;
    int m_dashStyle;
};

class CGOEllipse : public CGraphicsObj
{
  public:
    CGOEllipse(const Gdiplus::RectF& rect, Gdiplus::ARGB colour, float penWidth, int dashStyle);
    int GetKind() const override { return kGOKindEllipse; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    float GetPenWidth() const { return m_penWidth; }
    int GetDashStyle() const { return m_dashStyle; }

  private:
    float m_penWidth;
    int m_dashStyle;
};

class CGOEllipseFilled : public CGraphicsObj
{
  public:
    CGOEllipseFilled(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    int GetKind() const override { return kGOKindEllipseFilled; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// A line from (x, y) to (x + width, y + height) of its rectangle, with round caps; the
// extent may be negative.
class CGOLine : public CGraphicsObj
{
  public:
    CGOLine(const Gdiplus::RectF& startAndExtent, Gdiplus::ARGB colour, float penWidth,
            int dashStyle);
    int GetKind() const override { return kGOKindLine; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    float GetPenWidth() const { return m_penWidth; }
    int GetDashStyle() const { return m_dashStyle; }

  private:
    float m_penWidth;
    int m_dashStyle;
};

class CGORectFilled : public CGraphicsObj
{
  public:
    CGORectFilled(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    int GetKind() const override { return kGOKindRectFilled; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

class CGORoundRectFilled : public CGraphicsObj
{
  public:
    CGORoundRectFilled(const Gdiplus::RectF& rect, Gdiplus::ARGB colour);
    int GetKind() const override { return kGOKindRoundRectFilled; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// The body of a standard component box, in the standard body colour.
class CGOStdPrimitiveBackground : public CGORoundRectFilled
{
  public:
    static constexpr Gdiplus::ARGB kBodyColour = 0xFF606060;
    explicit CGOStdPrimitiveBackground(const Gdiplus::RectF& rect);
    int GetKind() const override { return kGOKindStdPrimitiveBackground; }
};

// A path outline. The object keeps its own copy of the path and the path's bounds as its
// rectangle; it is drawn mapped from those bounds onto the rectangle, which never changes.
class CGOPath : public CGraphicsObj
{
  public:
    CGOPath(const Gdiplus::GraphicsPath& path, Gdiplus::ARGB colour, float penWidth, int dashStyle);
    ~CGOPath() override;
    int GetKind() const override { return kGOKindPath; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    void SetRect(const Gdiplus::RectF&) override {}
    const Gdiplus::GraphicsPath& GetPath() const { return *m_pPath; }
    float GetPenWidth() const { return m_penWidth; }
    int GetDashStyle() const { return m_dashStyle; }

  private:
    std::unique_ptr<Gdiplus::GraphicsPath> m_pPath;
    float m_penWidth;
    int m_dashStyle;
};

class CGOPathFilled : public CGraphicsObj
{
  public:
    CGOPathFilled(const Gdiplus::GraphicsPath& path, Gdiplus::ARGB colour);
    ~CGOPathFilled() override;
    int GetKind() const override { return kGOKindPathFilled; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    void SetRect(const Gdiplus::RectF&) override {}
    const Gdiplus::GraphicsPath& GetPath() const { return *m_pPath; }

  private:
    std::unique_ptr<Gdiplus::GraphicsPath> m_pPath;
};

// One line of text in its rectangle, without wrapping. The font comes from a style code and
// an em height in grid units; alignments are 0 near, 1 centre, 2 far.
class CGOSingleLineText : public CGraphicsObj
{
  public:
    CGOSingleLineText(const Gdiplus::RectF& rect, const CString& text, int fontStyle,
                      float sizeFactor, Gdiplus::ARGB colour);
    int GetKind() const override { return kGOKindSingleLineText; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    // Measured as drawn at zoom 8, so the result is in grid units.
    Gdiplus::SizeF GetSize(ITextMeasurer* measurer) const override;

    CString GetText() const { return m_text; }
    int GetFontStyle() const { return m_fontStyle; }
    float GetSizeFactor() const { return m_sizeFactor; }
    void SetHAlign(int align) { m_hAlign = align; }
    int GetHAlign() const { return m_hAlign; }
    void SetVAlign(int align) { m_vAlign = align; }
    int GetVAlign() const { return m_vAlign; }

  private:
    CString m_text;
    int m_fontStyle;
    float m_sizeFactor;
    int m_hAlign = 0;
    int m_vAlign = 1;
};

// A connector label: a filled tab shape beside one connector row with the label's text in it.
// Row i (from 0) starts at y = 2i + 2.2 and is 1.6 high; the label is created 0 wide, so its
// x is the anchor from which the text runs (to the right for inputs, to the left for
// outputs). The value is kept for the caller (the symbol layout reads it as an extra gap).
class CGOStdPrimitiveLabel : public CGraphicsObj
{
  public:
    static constexpr Gdiplus::ARGB kFillColour = 0xFF808080;
    static constexpr Gdiplus::ARGB kTextColour = 0xFFFFFFFF;

    int GetKind() const override { return kGOKindStdPrimitiveLabel; }
    // The text's size plus room for the tab's ends.
    Gdiplus::SizeF GetSize(ITextMeasurer* measurer) const override;
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    virtual void DrawLabelShape(Gdiplus::Graphics* graphics, float zoom,
                                Gdiplus::PointF offset) = 0;

    const CGOSingleLineText& GetTextObj() const { return m_text; }
    int GetIndex() const { return m_index; }
    float GetValue() const { return m_value; }

  protected:
    CGOStdPrimitiveLabel(int index, const CString& text, float value, int hAlign);
    // Stores the rectangle and places the text part dx units to the side of it.
    void PlaceText(const Gdiplus::RectF& rect, float dx);

    CGOSingleLineText m_text;
    int m_index;
    float m_value;
};

class CGOStdPrimitiveInputLabel : public CGOStdPrimitiveLabel
{
  public:
    CGOStdPrimitiveInputLabel(int index, const CString& text, float value);
    int GetKind() const override { return kGOKindStdPrimitiveInputLabel; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawLabelShape(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

class CGOStdPrimitiveOutputLabel : public CGOStdPrimitiveLabel
{
  public:
    CGOStdPrimitiveOutputLabel(int index, const CString& text, float value);
    int GetKind() const override { return kGOKindStdPrimitiveOutputLabel; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawLabelShape(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// A label over a group of count connector rows from firstIndex (from 0): y = 2 first + 2.2,
// height 2 count - 0.4, half transparent.
class CGOStdPrimitiveGroupLabel : public CGraphicsObj
{
  public:
    static constexpr Gdiplus::ARGB kFillColour = 0x80808080;
    static constexpr Gdiplus::ARGB kTextColour = 0x80FFFFFF;

    int GetKind() const override { return kGOKindStdPrimitiveGroupLabel; }
    Gdiplus::SizeF GetSize(ITextMeasurer* measurer) const override;
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    virtual void DrawLabelShape(Gdiplus::Graphics* graphics, float zoom,
                                Gdiplus::PointF offset) = 0;

    const CGOSingleLineText& GetTextObj() const { return m_text; }
    int GetFirstIndex() const { return m_firstIndex; }
    int GetCount() const { return m_count; }

  protected:
    CGOStdPrimitiveGroupLabel(int firstIndex, int count, const CString& text, int hAlign);
    // Stores the rectangle; the text part takes it less 0.5 units, on the side given by dx.
    void PlaceText(const Gdiplus::RectF& rect, float dx);

    CGOSingleLineText m_text;
    int m_firstIndex;
    int m_count;
};

class CGOStdPrimitiveInputGroupLabel : public CGOStdPrimitiveGroupLabel
{
  public:
    CGOStdPrimitiveInputGroupLabel(int firstIndex, int count, const CString& text);
    int GetKind() const override { return kGOKindStdPrimitiveInputGroupLabel; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawLabelShape(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

class CGOStdPrimitiveOutputGroupLabel : public CGOStdPrimitiveGroupLabel
{
  public:
    CGOStdPrimitiveOutputGroupLabel(int firstIndex, int count, const CString& text);
    int GetKind() const override { return kGOKindStdPrimitiveOutputGroupLabel; }
    void SetRect(const Gdiplus::RectF& rect) override;
    void DrawLabelShape(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// The caption bar of a standard component body: a white rounded bar, always 1.5 units high,
// with the text centred in it, and a small badge at its left end unless noBadge is set.
class CGOStdPrimitiveTitle : public CGraphicsObj
{
  public:
    static constexpr float kHeight = 1.5f;
    static constexpr Gdiplus::ARGB kBarColour = 0xFFFFFFFF;
    static constexpr Gdiplus::ARGB kTextColour = 0xFF000000;
    static constexpr Gdiplus::ARGB kBadgeColour = 0xFFA40000;

    CGOStdPrimitiveTitle(const Gdiplus::RectF& rect, const CString& text, int noBadge);
    int GetKind() const override { return kGOKindStdPrimitiveTitle; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    void SetRect(const Gdiplus::RectF& rect) override;
    // Recolours the bar as well; true when either colour changed.
    bool SetColour(Gdiplus::ARGB colour) override;
    // The text's size plus 1 unit of margin, or 3 when the badge takes room too.
    Gdiplus::SizeF GetSize(ITextMeasurer* measurer) const override;

    const CGORoundRectFilled& GetBackground() const { return m_background; }
    const CGOSingleLineText& GetTextObj() const { return m_text; }
    int GetNoBadge() const { return m_noBadge; }

  private:
    CGORoundRectFilled m_background;
    CGOSingleLineText m_text;
    int m_noBadge;
};
