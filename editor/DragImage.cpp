/*
 * Flattens a bitmap onto a solid grey and shows it in a popup window that follows the pointer.
 * SetImage prepares the pixels, BeginDrag creates and shapes the window, DragMove and Show act on
 * it, and EndDrag destroys it. The pixels outlive a drag, so one image can be dragged repeatedly.
 * m_dragging guards the calls that need a window.
 */
#include "editor/DragImage.h"

#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/x11/X11Window.h"

#include <cstring>

namespace
{
constexpr uint32_t kMaskColour = 0xFFC8C8C8;
}

DragImage::DragImage(const Gdiplus::Bitmap* bitmap)
    : m_window(std::make_unique<kestrune::X11Window>())
{
    SetImage(bitmap);
}

DragImage::~DragImage()
{
    EndDrag();
}

void DragImage::SetImage(const Gdiplus::Bitmap* bitmap)
{
    EndDrag();
    m_pixels.clear();
    m_width = bitmap ? static_cast<int>(bitmap->GetWidth()) : 0;
    m_height = bitmap ? static_cast<int>(bitmap->GetHeight()) : 0;
    // A null or empty bitmap leaves no pixels, which makes BeginDrag return false.
    if (m_width <= 0 || m_height <= 0)
    {
        m_width = m_height = 0;
        return;
    }
    Gdiplus::Bitmap grey(m_width, m_height, Gdiplus::PixelFormat32bppPARGB);
    {
        // Scoped so that the Graphics is gone before the bitmap is locked.
        Gdiplus::Graphics g(&grey);
        g.Clear(Gdiplus::Color(kMaskColour));
        g.DrawImage(bitmap, 0.0f, 0.0f);
    }
    Gdiplus::BitmapData data;
    const Gdiplus::Rect all(0, 0, m_width, m_height);
    if (grey.LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppPARGB, &data) !=
        Gdiplus::Ok)
        return;
    m_pixels.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    // Copied row by row because Stride may differ from width x 4.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width),
                    static_cast<const uint8_t*>(data.Scan0) +
                        static_cast<ptrdiff_t>(y) * data.Stride,
                    static_cast<size_t>(m_width) * 4);
    grey.UnlockBits(&data);
}

bool DragImage::BeginDrag(Gdiplus::Point hotspot, Gdiplus::Point point)
{
    EndDrag();
    if (m_pixels.empty())
        return false;
    m_hotspot = hotspot;
    // Pointer (200, 150) with hotspot (10, 5) puts the window at (190, 145).
    m_position = Gdiplus::Point(point.X - hotspot.X, point.Y - hotspot.Y);
    if (!m_window->CreatePopup(m_position.X, m_position.Y, m_width, m_height, "kestrune-drag") ||
        !m_window->SetShapeFromPixels(m_pixels.data(), m_width, m_height, kMaskColour))
    {
        // Also reached when the window was made but could not be shaped, so it must be destroyed
        // here.
        m_window->Destroy();
        return false;
    }
    m_dragging = true;
    return true;
}

void DragImage::DragMove(Gdiplus::Point point)
{
    if (!m_dragging)
        return;
    m_position = Gdiplus::Point(point.X - m_hotspot.X, point.Y - m_hotspot.Y);
    m_window->MoveResize(m_position.X, m_position.Y, m_width, m_height);
}

void DragImage::Show(bool show)
{
    if (!m_dragging || show == m_shown)
        return;
    m_shown = show;
    if (show)
    {
        // The pixels go out after the window is shown, as X need not keep what is drawn into an
        // unmapped window.
        m_window->MoveResize(m_position.X, m_position.Y, m_width, m_height);
        m_window->Show();
        m_window->PutPixels(m_pixels.data(), m_width, m_height);
    }
    else
        m_window->Hide();
}

void DragImage::EndDrag()
{
    if (!m_dragging)
        return;
    m_window->Destroy();
    m_dragging = false;
    m_shown = false;
}

unsigned long DragImage::GetWindowId() const
{
    return m_dragging ? m_window->GetId() : 0;
}
