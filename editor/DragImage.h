// DragImage: the picture of dragged modules that follows the pointer while they are dragged
// over the toolbox. It is a window of its own (an override-redirect X window), shaped to the
// picture: what the bitmap leaves transparent is no part of it, and it takes no pointer input,
// so the window under the pointer is still the one under the picture. Points are screen
// pixels; the hotspot is the picture's point that sits at the pointer.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Gdiplus
{
class Bitmap;
}

namespace kestrune
{
class X11Window;
}

class DragImage
{
  public:
    explicit DragImage(const Gdiplus::Bitmap* bitmap);
    ~DragImage();
    DragImage(const DragImage&) = delete;
    DragImage& operator=(const DragImage&) = delete;

    // Ends a drag in progress and takes the bitmap's picture, on the background 0xFFC8C8C8,
    // which is then the transparent colour.
    void SetImage(const Gdiplus::Bitmap* bitmap);
    // Makes the window (hidden) with the hotspot at the point; false without an X server.
    bool BeginDrag(Gdiplus::Point hotspot, Gdiplus::Point point);
    void DragMove(Gdiplus::Point point);
    // Shows or hides the picture (where the last point put it).
    void Show(bool show);
    void EndDrag();

    bool IsDragging() const { return m_dragging; }
    bool IsShown() const { return m_shown; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The window's id (0 without one) and its screen position.
    unsigned long GetWindowId() const;
    Gdiplus::Point GetPosition() const { return m_position; }

  private:
    std::vector<uint32_t> m_pixels; // premultiplied ARGB words on the grey background
    int m_width = 0;
    int m_height = 0;
    Gdiplus::Point m_hotspot;
    Gdiplus::Point m_position;
    bool m_dragging = false;
    bool m_shown = false;
    std::unique_ptr<kestrune::X11Window> m_window;
};
