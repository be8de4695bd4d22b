// The popup list window (see CVXGuiPopupList.h).
#include "components/gui/CVXGuiPopupList.h"

#include "components/gui/CInstGuiPopupList.h"
#include "engine/CSynth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/MenuWindow.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kTickMs = 10;
constexpr int kGrabTicks = 100; // a second to get the grabs
constexpr int kDefaultFontHeight = 16;
constexpr Gdiplus::ARGB kFrame = 0xFF404040;

Gdiplus::ARGB ArgbOf(CVXGuiPopupList::COLORREF c)
{
    return 0xFF000000u | (c & 0xFF) << 16 | (c >> 8 & 0xFF) << 8 | (c >> 16 & 0xFF);
}

int FontStyleOf(int style)
{
    return style == 1 ? Gdiplus::FontStyleBold : style == 2 ? Gdiplus::FontStyleItalic : 0;
}

void FillTriangle(Gdiplus::Graphics& g, const Gdiplus::PointF (&points)[3])
{
    Gdiplus::SolidBrush black{Gdiplus::Color(0xFF000000)};
    g.FillPolygon(&black, points, 3);
}
} // namespace

struct CVXGuiPopupList::Link
{
    std::recursive_mutex mutex;
    CVXGuiPopupList* list = nullptr;
    // The loop's timers call in with the engine lock first (a pick triggers outputs), then
    // this mutex, as a component's destruction does.
    template <class F> static kestrune::RunLoop::TimerProc Proc(std::shared_ptr<Link> link, F f)
    {
        return [link, f](uint32_t, uint32_t)
        {
            EngineLock engine;
            std::lock_guard lock(link->mutex);
            if (link->list)
                (link->list->*f)();
        };
    }
};

CVXGuiPopupList::CVXGuiPopupList(CInstGuiPopupList* owner)
    : m_pPopupOwner(owner), m_link(std::make_shared<Link>())
{
    m_link->list = this;
}

CVXGuiPopupList::~CVXGuiPopupList()
{
    {
        std::lock_guard lock(m_link->mutex);
        m_link->list = nullptr;
    }
    Finish(false);
}

kestrune::RunLoop& CVXGuiPopupList::Loop()
{
    return m_loop ? *m_loop : kestrune::UiLoop();
}

bool CVXGuiPopupList::IsOpen() const
{
    return m_window && m_window->HasWindow();
}

unsigned long CVXGuiPopupList::GetWindowId() const
{
    return m_window ? m_window->GetId() : 0;
}

bool CVXGuiPopupList::Open(kestrune::X11Window* parent,
                           const kestrune::popuplist::ListRect& clientRect, const std::string& face,
                           int style)
{
    if (!parent || IsOpen())
        return false;
    int sx = 0, sy = 0;
    if (!parent->ClientToScreen(clientRect.left, clientRect.top, &sx, &sy))
        return false;
    const kestrune::popuplist::ListRect control{sx, sy, sx + clientRect.Width(),
                                                sy + clientRect.Height()};
    m_face = face;
    m_style = style;
    m_fontHeight = clientRect.Height() > 0 ? clientRect.Height() : kDefaultFontHeight;
    const Gdiplus::Font font(m_face.c_str(), static_cast<float>(m_fontHeight), FontStyleOf(m_style),
                             Gdiplus::UnitPixel);
    int widest = 0;
    for (const std::string& entry : m_model.entries)
    {
        Gdiplus::RectF bounds;
        if (Gdiplus::Graphics::MeasureStringStatic(entry.c_str(), static_cast<int>(entry.size()),
                                                   &font, Gdiplus::RectF(0, 0, 0, 0), nullptr,
                                                   &bounds) == Gdiplus::Ok)
            widest = std::max(widest, static_cast<int>(std::ceil(bounds.Width)));
    }
    // A row is as high as the font's cells; no entries measure no row.
    const int rowHeight = m_model.entries.empty() ? 0 : m_fontHeight;
    m_rect = m_model.Place(control, widest, rowHeight);
    // Never larger than the work area (a very long entry or row count would ask for a window
    // and a picture of any size); the place over the control stays.
    kestrune::DesktopRect work;
    if (kestrune::GetDesktopWorkArea(parent->GetId(), &work))
    {
        m_rect.right = m_rect.left + std::min(m_rect.Width(), work.right - work.left);
        m_rect.bottom = m_rect.top + std::min(m_rect.Height(), work.bottom - work.top);
    }
    // The window object (and its connection) stays for later openings: a release ends the
    // list from inside the object's own event loop.
    if (!m_window)
        m_window = std::make_unique<kestrune::X11Window>();
    if (!m_window->CreatePopup(m_rect.left, m_rect.top, std::max(m_rect.Width(), 1),
                               std::max(m_rect.Height(), 1), kestrune::kPopupListClass))
        return false;
    m_parent = parent;
    // The press that opened the list grabbed the pointer for the parent window: the list
    // takes it over, as a Windows window takes the capture; the parent forgets that press.
    parent->HandOverPointerGrab();
    m_window->Show();
    m_grabTicks = 0;
    m_window->GrabPointer();
    if (m_window->HasPointerGrab())
        m_window->GrabKeyboard();
    Paint();
    m_tickTimer = Loop().SetTimer(0, kTickMs, Link::Proc(m_link, &CVXGuiPopupList::OnTick));
    return true;
}

void CVXGuiPopupList::Close()
{
    Finish(false);
}

void CVXGuiPopupList::Finish(bool pick)
{
    if (m_tickTimer)
        Loop().KillTimer(m_tickTimer);
    m_tickTimer = 0;
    StopScrollTimer();
    const bool wasOpen = IsOpen();
    if (m_window)
        m_window->Destroy(); // the grabs go with it
    m_parent = nullptr;
    if (pick && wasOpen && m_model.inside && m_pPopupOwner)
        m_pPopupOwner->OnListClosed();
}

void CVXGuiPopupList::StartScrollTimer()
{
    m_scrollTimer = Loop().SetTimer(m_scrollTimer, kestrune::popuplist::kScrollTimerMs,
                                    Link::Proc(m_link, &CVXGuiPopupList::OnScrollTimer));
    if (!m_scrollTimer) // the id had gone: a new timer
        m_scrollTimer = Loop().SetTimer(0, kestrune::popuplist::kScrollTimerMs,
                                        Link::Proc(m_link, &CVXGuiPopupList::OnScrollTimer));
}

void CVXGuiPopupList::StopScrollTimer()
{
    if (m_scrollTimer)
        Loop().KillTimer(m_scrollTimer);
    m_scrollTimer = 0;
}

void CVXGuiPopupList::OnMouseMove(int screenX, int screenY)
{
    if (!IsOpen())
        return;
    const auto result = m_model.MouseMove(screenX, screenY, m_rect);
    using Timer = kestrune::popuplist::PopupListModel::Timer;
    if (result.timer == Timer::kStop)
        StopScrollTimer();
    else if (result.timer == Timer::kStart)
        StartScrollTimer();
    if (result.repaint)
        Paint();
}

void CVXGuiPopupList::OnLeftButtonUp()
{
    Finish(true);
}

void CVXGuiPopupList::OnScrollTimer()
{
    if (IsOpen() && m_model.Tick())
        Paint();
}

void CVXGuiPopupList::OnTick()
{
    if (!IsOpen())
        return;
    if (!m_window->HasPointerGrab() || !m_window->HasKeyboardGrab())
    {
        if (!m_window->HasPointerGrab())
            m_window->GrabPointer();
        if (m_window->HasPointerGrab() && !m_window->HasKeyboardGrab())
            m_window->GrabKeyboard();
        if ((!m_window->HasPointerGrab() || !m_window->HasKeyboardGrab()) &&
            ++m_grabTicks > kGrabTicks)
        {
            Finish(false); // another client keeps the pointer or the keyboard
            return;
        }
    }
    m_window->PollEvents([this](const kestrune::X11Event& e) { Handle(e); });
}

void CVXGuiPopupList::Handle(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    if (!IsOpen())
        return;
    switch (e.kind)
    {
    case X11Event::kMotion:
        OnMouseMove(m_rect.left + e.x, m_rect.top + e.y);
        break;
    case X11Event::kButtonRelease:
        // The hot row and `inside` are the last move's: a still release keeps them.
        if (e.button == 1)
            OnLeftButtonUp();
        break;
    case X11Event::kKey:
        if (e.down && e.keysym == kestrune::X11Window::kKeysymEscape)
            Finish(false);
        break;
    case X11Event::kExpose:
        Paint();
        break;
    case X11Event::kDestroyed:
    case X11Event::kUnmapped:
        Finish(false);
        break;
    default:
        break;
    }
}

void CVXGuiPopupList::Paint()
{
    if (!IsOpen())
        return;
    const int w = std::max(m_rect.Width(), 1), h = std::max(m_rect.Height(), 1);
    Gdiplus::Bitmap bitmap(w, h, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&bitmap);
        Gdiplus::SolidBrush back{Gdiplus::Color(ArgbOf(m_backColour))};
        g.FillRectangle(&back, Gdiplus::RectF(0, 0, static_cast<float>(w), static_cast<float>(h)));
        const Gdiplus::Font font(m_face.c_str(), static_cast<float>(m_fontHeight),
                                 FontStyleOf(m_style), Gdiplus::UnitPixel);
        const auto& model = m_model;
        for (int i = 0; i < model.visibleRows && model.topRow + i < model.Count(); ++i)
        {
            const int entry = model.topRow + i;
            const bool hot = entry == model.hotRow;
            const float y = static_cast<float>(i * model.rowHeight);
            Gdiplus::SolidBrush row{Gdiplus::Color(ArgbOf(hot ? m_hotBackColour : m_backColour))};
            g.FillRectangle(&row, Gdiplus::RectF(0, y, static_cast<float>(w),
                                                 static_cast<float>(model.rowHeight)));
            Gdiplus::SolidBrush text{
                Gdiplus::Color(ArgbOf(hot ? m_hotTextColour : m_listTextColour))};
            const std::string& s = model.entries[static_cast<size_t>(entry)];
            g.DrawString(s.c_str(), static_cast<int>(s.size()), &font, Gdiplus::PointF(2, y),
                         nullptr, &text);
        }
        if (model.Count() > model.visibleRows)
        {
            const float r = static_cast<float>(w) - 8, b = static_cast<float>(h) - 8;
            if (model.topRow > 0)
                FillTriangle(g, {{r, 7}, {r + 6, 7}, {r + 3, 2}});
            if (model.topRow < model.MaxTopRow())
                FillTriangle(g, {{r, b + 1}, {r + 6, b + 1}, {r + 3, b + 6}});
        }
        Gdiplus::Pen frame{Gdiplus::Color(kFrame), 1.0f};
        g.DrawRectangle(&frame, Gdiplus::RectF(0.5f, 0.5f, static_cast<float>(w) - 1,
                                               static_cast<float>(h) - 1));
    }
    m_window->PutPixels(bitmap.Words().data(), w, h);
    ++m_paintCount;
}
