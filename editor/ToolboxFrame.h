// The toolbox frame: a child X window holding the search bar, the tag bar, the filter pane
// and the item list, and the toolbox model they show. It lays its panes out with a short
// animation (ToolboxFrameLayout) whenever the tag bar's width or the filter pane's height
// changes, and is the model's way to the panes (IToolboxFrame).
#pragma once

#include "editor/CToolboxItemsWnd.h"
#include "editor/ToolboxChildWindow.h"
#include "editor/ToolboxFilterPane.h"
#include "editor/ToolboxFrameLayout.h"
#include "editor/ToolboxModel.h"
#include "editor/ToolboxSearchBar.h"
#include "editor/ToolboxTagBar.h"

class ToolboxFrame : private IToolboxFrame
{
  public:
    ToolboxFrame();
    ~ToolboxFrame() override;
    ToolboxFrame(const ToolboxFrame&) = delete;
    ToolboxFrame& operator=(const ToolboxFrame&) = delete;

    // The frame's window, a child of `parent` at (x, y) of w x h pixels, with its four panes
    // laid out; false without an X server.
    bool Create(unsigned long parent, int x, int y, int w, int h);
    void Destroy();
    unsigned long GetWindowId() const { return m_window.GetId(); }
    // Headless: the client size the layout works with (Create sets it from the window).
    void SetClientSize(float width, float height);

    // Moves the tag bar's width and the filter pane's height toward their targets in passes,
    // placing the panes after each (see ToolboxFrameLayout); between the passes the windows'
    // due timers run (their ticks read the X events), at most 50.
    void Relayout();
    void SetShowTagBar(bool show) override;

    ToolboxModel& GetModel() { return m_model; }
    ToolboxSearchBar& GetSearchBar() { return m_searchBar; }
    ToolboxTagBar& GetTagBar() { return m_tagBar; }
    ToolboxFilterPane& GetFilterPane() { return m_filterPane; }
    CToolboxItemsWnd* GetList() { return m_model.GetList(); }
    const ToolboxFrameLayout::Placement& GetPlacement() const { return m_placement; }

    // A round trip on every pane's connection, then their events (hosts that wait for idle).
    void ProcessPendingEvents();

  private:
    void ResetSearch() override;
    void ReleaseFilterButtons() override;
    void ReleaseTagButtons() override;
    void TagsChanged() override;
    void Place(const ToolboxFrameLayout::Placement& p);
    void HandleEvent(const kestrune::X11Event& event);

    ToolboxModel m_model;
    ToolboxSearchBar m_searchBar;
    ToolboxTagBar m_tagBar;
    ToolboxFilterPane m_filterPane;
    ToolboxFrameLayout m_layout;
    ToolboxFrameLayout::Placement m_placement;
    ToolboxChildWindow m_window;
    float m_width = 0.0f;
    float m_height = 0.0f;
};
