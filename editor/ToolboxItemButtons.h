// The two small buttons of a toolbox row and their icons: the favourite star and the add-tag
// button. Neither draws a background: the icon alone shows the state, more opaque when
// hovered or pressed, yellow when the button is on (a favourite row), white otherwise.
#pragma once

#include "gui/CGOButton.h"

inline constexpr int kGOKindFavouriteIcon = 37;
inline constexpr int kGOKindToolboxItemFavouriteBtn = 66;
inline constexpr int kGOKindToolboxItemAddTagBtn = 68;
inline constexpr int kGOKindTagIcon = 69;

// An icon with a fill (none while its alpha is 0) and an outline (m_colour, none while its
// alpha is 0).
class CGOFilledIcon : public CGraphicsObj
{
  public:
    CGOFilledIcon(const Gdiplus::RectF& rect, Gdiplus::ARGB colour) : CGraphicsObj(rect)
    {
        m_colour = colour;
    }
    Gdiplus::ARGB m_fillColour = 0x00FFFFFF;
};

// A five-pointed star of ten points whose side tips sit a quarter of the half height above
// the middle and whose bottom tips 0.65 of the half width from the middle.
class CGOFavouriteIcon : public CGOFilledIcon
{
  public:
    using CGOFilledIcon::CGOFilledIcon;
    int GetKind() const override { return kGOKindFavouriteIcon; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    // The ten points in drawing order, from the top tip clockwise (tips and inner corners
    // alternating), for a destination rectangle.
    static void StarPoints(const Gdiplus::RectF& r, Gdiplus::PointF out[10]);
};

// A price tag: a pentagon pointing up and right, with a round hole near its bottom-left
// corner that the fill leaves open.
class CGOTagIcon : public CGOFilledIcon
{
  public:
    using CGOFilledIcon::CGOFilledIcon;
    int GetKind() const override { return kGOKindTagIcon; }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
};

// What both row buttons share: the icon fills the button's rectangle; the state sets its
// colours (alpha 155, 205 when hovered or pressed, 255 when both; on: yellow with a golden
// outline, off: white with a grey one).
template <class Icon, int Kind> class CGOToolboxItemIconBtn : public CGOButton
{
  public:
    CGOToolboxItemIconBtn(const Gdiplus::RectF& rect, bool visible)
        : CGOButton(rect, visible), m_icon(Gdiplus::RectF(), 0xFF000000)
    {
        m_icon.SetRect(rect);
    }
    int GetKind() const override { return Kind; }
    void SetRect(const Gdiplus::RectF& rect) override
    {
        CGOButton::SetRect(rect);
        m_icon.SetRect(rect);
    }
    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;
    // The outline's alpha for the current states.
    int IconAlpha() const;
    const Icon& GetIcon() const { return m_icon; }

  private:
    Icon m_icon;
};

using CGOToolboxItemFavouriteBtn =
    CGOToolboxItemIconBtn<CGOFavouriteIcon, kGOKindToolboxItemFavouriteBtn>;
using CGOToolboxItemAddTagBtn = CGOToolboxItemIconBtn<CGOTagIcon, kGOKindToolboxItemAddTagBtn>;

extern template class CGOToolboxItemIconBtn<CGOFavouriteIcon, kGOKindToolboxItemFavouriteBtn>;
extern template class CGOToolboxItemIconBtn<CGOTagIcon, kGOKindToolboxItemAddTagBtn>;
