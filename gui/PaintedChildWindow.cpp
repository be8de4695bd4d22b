/*
 * Runs a painted X child window from a UI-loop timer: creating the window starts the timer, each
 * tick drains the pending X events into the subclass's HandleEvent, and PutFrame paints into a
 * pixel vector and pushes it to the window. That vector is not cleared with the window, so
 * SaveFrame can still write the last picture after DestroyChild. The timer callback holds a raw
 * this, so the timer has to be killed before the object goes, which the destructor does.
 */
#include "gui/PaintedChildWindow.h"

#include "gui/CVXBitmap.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"

namespace kestrune
{
PaintedChildWindow::PaintedChildWindow() : m_window(std::make_unique<X11Window>()) {}

PaintedChildWindow::~PaintedChildWindow()
{
    DestroyChild();
}

bool PaintedChildWindow::CreateChild(unsigned long parent, int x, int y, int w, int h)
{
    // A second call replaces the old window and timer, so two timers never poll the same object.
    DestroyChild();
    if (!m_window->Create(parent, x, y, w, h))
        return false;
    m_timer = UiLoop().SetTimer(0, 10, [this](uint32_t, uint32_t) { Poll(); });
    return true;
}

void PaintedChildWindow::DestroyChild()
{
    if (m_timer)
        UiLoop().KillTimer(m_timer);
    // Zero means no timer, so a repeated call kills nothing.
    m_timer = 0;
    m_window->Destroy();
}

unsigned long PaintedChildWindow::GetWindowId() const
{
    return m_window->GetId();
}

bool PaintedChildWindow::HasWindow() const
{
    return m_window->HasWindow();
}

int PaintedChildWindow::GetWidth() const
{
    return m_window->GetWidth();
}

int PaintedChildWindow::GetHeight() const
{
    return m_window->GetHeight();
}

void PaintedChildWindow::Poll()
{
    m_window->PollEvents([this](const X11Event& e) { HandleEvent(e); });
}

void PaintedChildWindow::ProcessPendingEvents()
{
    m_window->Sync();
    Poll();
    m_window->Sync(); // puts do not wait: what an expose painted is shown before this returns
}

void PaintedChildWindow::PutFrame(uint32_t background,
                                  const std::function<void(Gdiplus::Graphics&)>& paint)
{
    const int w = m_window->GetWidth(), h = m_window->GetHeight();
    if (!m_window->HasWindow() || w <= 0 || h <= 0)
        return;
    // Every pixel is refilled, so nothing of the previous frame shows where paint leaves gaps.
    m_frame.assign(size_t(w) * size_t(h), background);
    m_frameWidth = w;
    {
        Gdiplus::Graphics g(m_frame.data(), w, h, w * 4);
        paint(g);
    }
    m_window->PutPixels(m_frame.data(), w, h);
}

bool PaintedChildWindow::SaveFrame(const std::string& path) const
{
    if (m_frameWidth <= 0 || m_frame.empty())
        return false;
    // The height is not stored but derived: 12000 pixels at a width of 120 give 100 rows.
    const int w = m_frameWidth, h = static_cast<int>(m_frame.size() / size_t(w));
    Gdiplus::Bitmap picture(w, h, Gdiplus::PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.SetPixel(x, y, Gdiplus::Color(m_frame[size_t(y) * size_t(w) + size_t(x)]));
    Gdiplus::CLSID png{};
    return FindImageEncoderClsid(L"image/png", &png) >= 0 &&
           picture.Save(path.c_str(), &png) == Gdiplus::Ok;
}
} // namespace kestrune
