// A child X window of ours whose whole picture we paint (the editor's navigator and info
// pane). It lives on the UI loop: its events are read on a 10 ms tick there, and each paint
// fills a frame of the window's size that is put on the window and kept, so a host can save
// what the window shows and compare it with what the X server shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus
{
class Graphics;
} // namespace Gdiplus

namespace kestrune
{
class X11Window;
struct X11Event;

class PaintedChildWindow
{
  public:
    PaintedChildWindow();
    virtual ~PaintedChildWindow();
    PaintedChildWindow(const PaintedChildWindow&) = delete;
    PaintedChildWindow& operator=(const PaintedChildWindow&) = delete;

    unsigned long GetWindowId() const;
    // A round trip on the window's connection, then its events (hosts that wait for idle).
    void ProcessPendingEvents();
    // The last picture put on the window (ARGB, its width a row) and its size.
    const std::vector<uint32_t>& GetFrame() const { return m_frame; }
    int GetFrameWidth() const { return m_frameWidth; }
    // Writes the last picture as PNG; false when there is none or the file is not written.
    bool SaveFrame(const std::string& path) const;

    // Called for each event of the window, on the UI loop.
    virtual void HandleEvent(const X11Event& event) = 0;

  protected:
    // A child of `parent` at (x, y), w x h pixels, read on the tick from now on; false
    // without an X server.
    bool CreateChild(unsigned long parent, int x, int y, int w, int h);
    void DestroyChild();
    bool HasWindow() const;
    int GetWidth() const;
    int GetHeight() const;
    // Fills a frame of the window's size with `background`, lets `paint` draw into it and puts
    // it on the window; nothing without a window.
    void PutFrame(uint32_t background, const std::function<void(Gdiplus::Graphics&)>& paint);
    // The window itself, for what a subclass does with it (placing, focus, pointer grabs).
    X11Window* GetX11Window() const { return m_window.get(); }

  private:
    void Poll();

    std::unique_ptr<X11Window> m_window;
    uint32_t m_timer = 0;
    std::vector<uint32_t> m_frame;
    int m_frameWidth = 0;
};
} // namespace kestrune
