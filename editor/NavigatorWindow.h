// The module navigator's window: a child X window of ours that shows CModuleNavigator's strip
// (one thumbnail per level of the module path, root first) and repaints when the navigator
// asks. A press on an entry goes to that level of the path; the wheel slides the strip by one
// entry. Its events are read on a 10 ms tick of the UI loop, where it lives.
#pragma once

#include "editor/CNavigator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune
{
class X11Window;
struct X11Event;
} // namespace kestrune

class NavigatorWindow : public INavigatorWindow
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
    unsigned long GetWindowId() const;

    void HandleEvent(const kestrune::X11Event& event);
    // A round trip on the window's connection, then its events (hosts that wait for idle).
    void ProcessPendingEvents();

    void RepaintNow() override;
    void CopyStrip(const Gdiplus::Bitmap& strip, int x) override;
    // The last picture put on the window (ARGB, its width a row).
    const std::vector<uint32_t>& GetFrame() const { return m_frame; }

  private:
    void Poll();

    std::unique_ptr<kestrune::X11Window> m_window;
    std::unique_ptr<CModuleNavigator> m_navigator;
    uint32_t m_timer = 0;
    int m_thumbnailWidth = 1;
    std::vector<uint32_t> m_frame;
};
