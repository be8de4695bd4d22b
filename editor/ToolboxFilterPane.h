// The toolbox frame's filter pane, a band above the item list. Its first row holds the kind
// buttons "Primitives", "Modules" and "GUI Modules" (the model's kind bits 1, 2 and 4: a row
// passes when it is of any kind that is on); the filter buttons below show connector types by
// their glyphs (a row passes when it has every type that is on). The common types show at
// first; the add button after them ("+") shows the others too, and ("-") hides them again.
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

class ToolboxFilterPane
{
  public:
    explicit ToolboxFilterPane(ToolboxModel* model);
    ~ToolboxFilterPane();

    void SetClientSize(float width, float height);
    // Lays the buttons out for a width (negative: the client width; nothing below 1) and
    // sets m_neededHeight.
    void Layout(int width);
    void Paint(Gdiplus::Graphics* g);
    void Redraw();
    void ReleaseButtons(bool redraw);
    void HandleEvent(const kestrune::X11Event& event);

    ToolboxChildWindow& Window() { return m_window; }

    // Called when a press changed m_neededHeight (the frame lays out again).
    std::function<void()> m_onHeightChanged;

    std::vector<std::unique_ptr<CGOToolboxTextBtn>> m_firstRow;
    std::vector<std::unique_ptr<CGOToolboxTypeBtn>> m_filterButtons;
    CGOToolboxTextBtn m_addButton;
    // An optional field after the first row; hidden here (nothing asks for it).
    CGraphicsObj m_editField;
    int m_neededHeight = 0;
    float m_width = 0.0f;
    float m_height = 0.0f;

  private:
    void Press(CGOToolboxPaneBtn* button);
    void ShowAllTypes(bool all);
    CGOToolboxPaneBtn* ButtonAt(Gdiplus::PointF p);

    ToolboxModel* m_pModel;
    ToolboxChildWindow m_window;
    CGOToolboxPaneBtn* m_pHot = nullptr;
};
