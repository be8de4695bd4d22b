// One child X window of the toolbox frame (the search bar, the tag bar, the filter pane, the
// item list), a painted child window whose owner paints it with graphics objects at zoom 1.
// The picture is kept: an expose shows it again without painting, Redraw paints it anew. A
// pane the frame lays out with an empty rectangle is unmapped, not destroyed.
#pragma once

#include "gui/PaintedChildWindow.h"
#include "platform/gdiplus/GdiPlusTypes.h"

#include <functional>

class ToolboxChildWindow : public kestrune::PaintedChildWindow
{
  public:
    using PaintFunction = std::function<void(Gdiplus::Graphics*)>;
    using EventFunction = std::function<void(const kestrune::X11Event&)>;

    ToolboxChildWindow(PaintFunction paint, EventFunction handle);
    ~ToolboxChildWindow() override;

    // A mapped child of `parent` at (x, y), w x h pixels, painted at once; false without an
    // X server.
    bool Create(unsigned long parent, int x, int y, int w, int h);
    void Destroy();
    using PaintedChildWindow::GetHeight;
    using PaintedChildWindow::GetWidth;
    using PaintedChildWindow::HasWindow;
    unsigned long GetId() const { return GetWindowId(); }
    kestrune::X11Window* GetWindow() const { return GetX11Window(); }
    // Moves and sizes the window to the rectangle (rounded), mapped; an empty one unmaps it.
    void Place(const Gdiplus::RectF& rect);
    bool IsShown() const { return HasWindow() && m_mapped; }

    // Paints the picture anew and shows it (on the UI loop thread only: elsewhere the next
    // expose or redraw paints).
    void Redraw();

    void HandleEvent(const kestrune::X11Event& event) override;

  private:
    void Paint();

    PaintFunction m_paint;
    EventFunction m_handle;
    bool m_mapped = false;
    // A redraw asked for where it could not paint: the next expose paints.
    bool m_stale = false;
};
