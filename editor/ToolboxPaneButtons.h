// The buttons of the toolbox frame's panes: a text button (a tag of the tag bar, a kind or
// the list's mode) and a connector-type button (a type filter, showing the type's glyph).
// Both show a faint outline at rest, so that a pane shows where its buttons are, and the
// standard button states over it (a selected button is a filter that is on).
#pragma once

#include "gui/CGOButton.h"
#include "platform/mfc/CString.h"

// Kinds of our own, after the toolbox row's parts.
inline constexpr int kGOKindToolboxTextBtn = 80;
inline constexpr int kGOKindToolboxTypeBtn = 81;
inline constexpr int kGOKindToolboxScrollBar = 82;

class CGOToolboxPaneBtn : public CGOButton
{
  public:
    explicit CGOToolboxPaneBtn(int value) : CGOButton(Gdiplus::RectF(), true), m_value(value) {}
    void DrawBackground(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) override;
    // Clears the selected state and the byte that goes with it.
    void Release();

    // What the button stands for: a kind bit, a connector type id, a mode.
    int m_value;
    // A byte of the button's state, cleared with it.
    uint8_t m_byte = 0;
};

class CGOToolboxTextBtn : public CGOToolboxPaneBtn
{
  public:
    // The height in the filter pane (the tag bar sets its own).
    static constexpr float kHeight = 12.0f;
    explicit CGOToolboxTextBtn(const CString& text, int value = 0);
    int GetKind() const override { return kGOKindToolboxTextBtn; }
    void DrawContent(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) override;
    // The width the text needs in the button's font, its padding included.
    static float NeededWidth(const CString& text);

    CString m_text;
};

class CGOToolboxTypeBtn : public CGOToolboxPaneBtn
{
  public:
    static constexpr float kWidth = 18.0f;
    static constexpr float kHeight = 12.0f;
    explicit CGOToolboxTypeBtn(int typeId);
    int GetKind() const override { return kGOKindToolboxTypeBtn; }
    void DrawContent(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) override;
};

// The item list's scroll bar, a strip along its right edge: a thumb as long as the shown part
// of the content (at least 12 pixels) where the scroll fraction puts it; nothing while the
// whole content shows.
class CGOToolboxScrollBar : public CGraphicsObj
{
  public:
    int GetKind() const override { return kGOKindToolboxScrollBar; }
    void Draw(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) override;
    // The thumb's rectangle for the fractions.
    Gdiplus::RectF ThumbRect() const;

    float m_scrollFraction = 0.0f;
    float m_visibleFraction = 1.0f;
};

// Moves the hover mark from `hot` to `now`; true when it moved (the pane repaints).
template <class Button> bool MoveHover(Button*& hot, Button* now)
{
    if (now == hot)
        return false;
    if (hot)
        hot->SetHover(false);
    hot = now;
    if (hot)
        hot->SetHover(true);
    return true;
}
