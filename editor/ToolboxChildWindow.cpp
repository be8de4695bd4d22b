/*
 * Runs a child X window whose picture and event reaction come from two callbacks. Redraw marks the
 * picture stale and paints at once if the window is shown and the call is on the UI loop's thread;
 * otherwise the mark waits for the next expose. HandleEvent then either puts the kept frame back
 * or paints a new one.
 */
#include "editor/ToolboxChildWindow.h"

#include "platform/gdiplus/Graphics.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"

#include <cmath>

ToolboxChildWindow::ToolboxChildWindow(PaintFunction paint, EventFunction handle)
    : m_paint(std::move(paint)), m_handle(std::move(handle))
{
}

ToolboxChildWindow::~ToolboxChildWindow() = default;

bool ToolboxChildWindow::Create(unsigned long parent, int x, int y, int w, int h)
{
    if (!CreateChild(parent, x, y, w, h))
        return false;
    m_mapped = true;
    Redraw();
    return true;
}

void ToolboxChildWindow::Destroy()
{
    DestroyChild();
    m_mapped = false;
}

void ToolboxChildWindow::Place(const Gdiplus::RectF& rect)
{
    kestrune::X11Window* window = GetX11Window();
    if (!HasWindow())
        return;
    // The right and bottom edges are rounded rather than the size, so panes sharing an edge meet
    // without a gap: x 10.4 and width 20.3 give 10 to 31, a width of 21.
    const int x = static_cast<int>(std::lround(rect.X));
    const int y = static_cast<int>(std::lround(rect.Y));
    const int w = static_cast<int>(std::lround(rect.X + rect.Width)) - x;
    const int h = static_cast<int>(std::lround(rect.Y + rect.Height)) - y;
    if (w <= 0 || h <= 0)
    {
        if (m_mapped)
            window->SetChildMapped(false);
        m_mapped = false;
        return;
    }
    window->MoveResize(x, y, w, h);
    if (!m_mapped)
        window->SetChildMapped(true);
    m_mapped = true;
}

void ToolboxChildWindow::Redraw()
{
    m_stale = true;
    if (IsShown() && kestrune::UiLoop().IsLoopThread())
        Paint();
}

void ToolboxChildWindow::Paint()
{
    m_stale = false;
    PutFrame(0xFFFFFFFFu,
             [this](Gdiplus::Graphics& g)
             {
                 if (m_paint)
                     m_paint(&g);
             });
}

void ToolboxChildWindow::HandleEvent(const kestrune::X11Event& e)
{
    if (e.kind == kestrune::X11Event::kExpose && IsShown())
    {
        // The kept picture, when it still has the window's size.
        const int w = GetWidth(), h = GetHeight();
        if (!m_stale && GetFrameWidth() == w &&
            GetFrame().size() == static_cast<size_t>(w) * static_cast<size_t>(h))
            GetX11Window()->PutPixels(GetFrame().data(), w, h);
        else
            Paint();
    }
    // The owner gets the event after the picture is dealt with, exposes included.
    if (m_handle)
        m_handle(e);
}
