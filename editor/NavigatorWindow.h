// The module navigator's window: a child X window of ours that shows CModuleNavigator's strip
// (one thumbnail per level of the module path, root first) and repaints when the navigator
// asks. A press on an entry goes to that level of the path; the wheel slides the strip by one
// entry. Its events are read on a 10 ms tick of the UI loop, where it lives.
#pragma once

#include "editor/CNavigator.h"
#include "gui/PaintedChildWindow.h"

#include <memory>

class NavigatorWindow : public INavigatorWindow, public kestrune::PaintedChildWindow
{
  public:
    NavigatorWindow();
    ~NavigatorWindow() override;
    NavigatorWindow(const NavigatorWindow&) = delete;
    NavigatorWindow& operator=(const NavigatorWindow&) = delete;

    // A child of `parent` at (x, y), w x h pixels, showing `slots` entries of w / slots pixels
    // each; false without an X server.
    bool Create(unsigned long parent, int x, int y, int w, int h, int slots);
    void Destroy();
    // Follows the view model (null: none).
    void Attach(CSchematicModifier* model);
    CModuleNavigator* GetNavigator() const { return m_navigator.get(); }

    void HandleEvent(const kestrune::X11Event& event) override;

    void RepaintNow() override;
    void CopyStrip(const Gdiplus::Bitmap& strip, int x) override;

  private:
    std::unique_ptr<CModuleNavigator> m_navigator;
    int m_thumbnailWidth = 1;
};
