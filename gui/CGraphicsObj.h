// CGraphicsObj: the base of the retained graphics objects (the CGO family). Each object is one
// shape, one text or one small composite, placed by a rectangle in schematic grid units, with
// a colour, a second colour it only stores, a visibility flag and a shadow offset. Connector
// glyphs, component symbols, popup buttons and toolbox rows are lists of such objects.
//
// Drawing takes a zoom (pixels per grid unit) and an offset in grid units; an object draws at
// (its coordinates + offset) x zoom. Draw does nothing here: each shape class draws itself
// through the drawing layer. A shadow is the same drawing, once, in half-transparent grey,
// moved down and right by the shadow offset.
//
// GetKind answers a fixed code per class; callers tell classes apart by it, so the codes never
// change.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

class ITextMeasurer;

enum GraphicsObjKind : int
{
    kGOKindBase = 0,
    kGOKindArc = 1,
    kGOKindEllipse = 3,
    kGOKindEllipseFilled = 4,
    kGOKindLine = 5,
    kGOKindPath = 7,
    kGOKindPathFilled = 8,
    kGOKindRectFilled = 10,
    kGOKindRoundRectFilled = 11,
    kGOKindSingleLineText = 14,
    kGOKindStdPrimitiveBackground = 20,
    kGOKindStdPrimitiveGroupLabel = 21,
    kGOKindStdPrimitiveInputGroupLabel = 22,
    kGOKindStdPrimitiveOutputGroupLabel = 23,
    kGOKindStdPrimitiveLabel = 24,
    kGOKindStdPrimitiveInputLabel = 25,
    kGOKindStdPrimitiveOutputLabel = 26,
    kGOKindStdPrimitiveTitle = 27,
    kGOKindConnectorIcon = 49,
    kGOKindIOModifierConnectorBtn = 51,
    kGOKindIOModifierAddBtn = 52,
    kGOKindIOModifierRemoveBtn = 53,
    kGOKindIOModifierRenameBtn = 54,
    kGOKindIOModifierMoveUpBtn = 55,
    kGOKindIOModifierMoveDownBtn = 56,
    kGOKindMoveConnectorIcon = 57,
    kGOKindRenameConnectorIcon = 58,
    kGOKindAddConnectorIcon = 59,
    kGOKindRemoveConnectorIcon = 60,
};

class CGraphicsObj
{
  public:
    CGraphicsObj() = default;
    explicit CGraphicsObj(const Gdiplus::RectF& rect) : m_rect(rect) {}
    CGraphicsObj(const CGraphicsObj&) = delete;
    CGraphicsObj& operator=(const CGraphicsObj&) = delete;
    virtual ~CGraphicsObj() = default;

    virtual int GetKind() const { return kGOKindBase; }

    // The setters answer whether the stored value changed.
    virtual bool SetVisible(bool visible);
    virtual bool IsVisible() const { return m_bVisible; }

    // Composite objects override SetRect to lay out their parts.
    virtual void SetRect(const Gdiplus::RectF& rect) { m_rect = rect; }
    virtual Gdiplus::RectF GetRect() const { return m_rect; }

    // Width and height in grid units: the rectangle's here, the measured text for texts
    // (a null measurer measures every text as empty).
    virtual Gdiplus::SizeF GetSize(ITextMeasurer* measurer) const;

    virtual bool SetColour(Gdiplus::ARGB colour);
    virtual Gdiplus::ARGB GetColour() const { return m_colour; }
    virtual bool SetColour2(Gdiplus::ARGB colour);
    virtual Gdiplus::ARGB GetColour2() const { return m_colour2; }
    // False only when the value equals the old one; a NaN always counts as a change.
    virtual bool SetShadowOffset(float offset);
    virtual float GetShadowOffset() const { return m_shadowOffset; }

    virtual void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset);
    virtual void DrawIfVisible(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset);
    // Draws once in grey 808080 with half the alpha, at the offset moved by the shadow offset
    // in x and y, and restores the colour afterwards.
    virtual void DrawShadow(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset);

    // The object when it is visible and p (grid units) lies inside its rectangle, right and
    // bottom edges excluded; otherwise null.
    virtual CGraphicsObj* HitTest(Gdiplus::PointF p);

  protected:
    bool m_bVisible = true;
    Gdiplus::RectF m_rect;
    Gdiplus::ARGB m_colour = 0xFF000000;
    Gdiplus::ARGB m_colour2 = 0x80808080;
    float m_shadowOffset = 0.4f;
};
