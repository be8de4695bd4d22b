// The toolbox frame's tag bar: a column of tag buttons on the left, one per tag of the rows
// (the saved modules' tags, then, after a "---" separator, the primitives' categories), and a
// "Clear" button after them. A press on a tag turns it on or off in the model's selected tags
// (a row passes when it has any of them) and refilters; "Clear" turns them all off. The
// buttons fill columns top-down; the frame's tag bar is as wide as they need.
#pragma once

#include "editor/ToolboxChildWindow.h"
#include "editor/ToolboxPaneButtons.h"

#include <functional>
#include <memory>
#include <vector>

class ToolboxModel;

namespace kestrune
{
struct X11Event;
}

class ToolboxTagBar
{
  public:
    explicit ToolboxTagBar(ToolboxModel* model);
    ~ToolboxTagBar();

    // One button per tag of the model's rows, on where the model's filter holds the tag;
    // laid out again (the frame hears when the bar's width changed).
    void RebuildButtons();
    void SetClientSize(float width, float height);
    float GetItemHeight() const;
    // Empty while "Show Tag Bar" is off; else the union of the buttons' rectangles.
    Gdiplus::RectF GetBounds() const;
    void Layout(bool notify, bool force);
    void Paint(Gdiplus::Graphics* g);
    void Redraw();
    void ReleaseButtons();
    void HandleEvent(const kestrune::X11Event& event);

    ToolboxChildWindow& Window() { return m_window; }
    const std::vector<std::unique_ptr<CGOToolboxTextBtn>>& GetButtons() const { return m_buttons; }
    CGOToolboxTextBtn* GetTail() { return &m_tail; }

    // Called when a notifying layout changed the bar's right edge (the frame lays out again).
    std::function<void()> m_onWidthChanged;

    std::vector<std::unique_ptr<CGOToolboxTextBtn>> m_buttons;
    CGOToolboxTextBtn* m_pHot = nullptr;
    CGOToolboxTextBtn m_tail;
    float m_columnWidth = 60.0f;
    CGOToolboxTextBtn* m_pCurrent = nullptr;

  private:
    void Press(CGOToolboxTextBtn* button);

    ToolboxModel* m_pModel;
    ToolboxChildWindow m_window;
    float m_width = 0.0f;
    float m_height = 0.0f;
};
