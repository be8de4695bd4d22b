// CGOButton: the interactive graphics object. Its owner lays it out with SetRect, sets its
// states from its own mouse handling (hovered, selected, pressed, disabled) and draws it;
// each setter answers whether the state changed, so the owner repaints only then. A button
// draws its background (a white fill and a black outline whose alphas add up by state) and
// then its content, which subclasses draw.
#pragma once

#include "gui/CGraphicsObj.h"

class CGOButton : public CGraphicsObj
{
  public:
    CGOButton(const Gdiplus::RectF& rect, bool visible);

    void Draw(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset) override;

    virtual bool SetHover(bool on);
    virtual bool IsHover() const { return m_bHover != 0; }
    virtual bool SetSelected(bool on);
    virtual bool IsSelected() const { return m_bSelected != 0; }
    virtual bool SetPressed(bool on);
    virtual bool IsPressed() const { return m_bPressed != 0; }
    virtual bool SetDisabled(bool on);
    virtual bool IsDisabled() const { return m_bDisabled != 0; }
    // A change lays the button out again (SetRect with its own rectangle): icons take the
    // room the background leaves.
    virtual bool SetDrawBackground(bool on);
    virtual bool DrawsBackground() const { return m_bDrawBackground != 0; }
    // Nothing while neither hovered, selected nor pressed. Otherwise the rectangle (moved by
    // the offset, scaled by the zoom) is filled white with alpha 100 (selected) + 20 (pressed)
    // + 40 (hovered) and outlined black with alpha 40 + 10 + 20 by the same states, with a pen
    // of max(1, height / 20).
    virtual void DrawBackground(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset);
    virtual void DrawContent(Gdiplus::Graphics* graphics, float zoom, Gdiplus::PointF offset);

    // The background's fill and outline alphas for the current states.
    int BackgroundFillAlpha() const;
    int BackgroundOutlineAlpha() const;

  protected:
    // The rectangle moved by the offset and scaled by the zoom.
    Gdiplus::RectF DestRect(float zoom, Gdiplus::PointF offset) const;

    uint8_t m_bHover = 0;
    uint8_t m_bSelected = 0;
    uint8_t m_bPressed = 0;
    uint8_t m_bDisabled = 0;
    uint8_t m_bDrawBackground = 1;
    float m_margin = 1.0f;
};
