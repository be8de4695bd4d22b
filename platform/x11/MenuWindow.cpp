// The menu windows (see MenuWindow.h).
#include "platform/x11/MenuWindow.h"

#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Window.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kestrune
{
namespace
{
using menus::MenuLevel;
using menus::MenuTracker;

// Runs a popup menu from opening to a pick or a cancel and shows it in X windows. TrackPopupMenuAt
// makes a session, ticks it once, then ticks it from a timer inside a nested loop until the
// tracker is done. A tick sees to the grabs, feeds the top window's events to the tracker as
// screen points, lets it scroll, and then makes the windows follow the tracker's levels. A window
// is repainted when the tracker's version differs from the one it last showed, so a change to a
// level's look must raise the version.
constexpr uint32_t kTickMs = 10;
constexpr int kTicksPerScrollStep = 5; // a row per 50 ms while the pointer rests on an arrow
constexpr int kGrabTicks = 100;        // a second to get the grabs, then the menu gives up
constexpr Gdiplus::ARGB kFace = 0xFFF2F2F2;
constexpr Gdiplus::ARGB kFrame = 0xFF404040;
constexpr Gdiplus::ARGB kText = 0xFF000000;
constexpr Gdiplus::ARGB kHotFace = 0xFF3269C3; // the lists' hot row
constexpr Gdiplus::ARGB kHotText = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kGrayText = 0xFF8C8C8C; // greyed entries
constexpr Gdiplus::ARGB kLine = 0xFFA0A0A0;
constexpr float kFontPixels = 12.0f;

// MeasureMenuText and Render share this font, so the columns are as wide as the text they will
// hold.
const Gdiplus::Font& MenuFont()
{
    static const Gdiplus::Font font("Arial", kFontPixels, Gdiplus::FontStyleRegular,
                                    Gdiplus::UnitPixel);
    return font;
}

void FillTriangle(Gdiplus::Graphics& g, Gdiplus::ARGB colour, float x0, float y0, float x1,
                  float y1, float x2, float y2)
{
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    const Gdiplus::PointF points[] = {{x0, y0}, {x1, y1}, {x2, y2}};
    g.FillPolygon(&brush, points, 3);
}

void Render(const MenuLevel& level, Gdiplus::Bitmap& bitmap)
{
    Gdiplus::Graphics g(&bitmap);
    const float w = static_cast<float>(level.window.w), h = static_cast<float>(level.window.h);
    Gdiplus::SolidBrush face{Gdiplus::Color(kFace)};
    g.FillRectangle(&face, Gdiplus::RectF(0, 0, w, h));
    Gdiplus::StringFormat format;
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const auto& items = level.menu->Items();
    const int top = level.ContentTop();
    // Scrolled rows can reach into the arrow bands, so drawing is clipped to the content until the
    // rows are done.
    g.SetClip(
        Gdiplus::RectF(0, static_cast<float>(top), w, static_cast<float>(level.ContentHeight())));
    for (size_t i = 0; i < items.size(); ++i)
    {
        const menus::Rect& cell = level.layout.cells[i];
        const float x = static_cast<float>(cell.x);
        // Must stay the inverse of MenuLevel::HitTest, or the row drawn hot would not be the one
        // under the pointer. With top 10, cell.y 50 and scroll 20 the row is drawn at 40, and
        // HitTest maps a point at 40 back to 50.
        const float y = static_cast<float>(top + cell.y - level.scroll);
        const float cw = static_cast<float>(cell.w), ch = static_cast<float>(cell.h);
        // Skips rows scrolled out of the window and columns cut off by the work area's width.
        if (y + ch < 0 || y > h || x > w)
            continue;
        const CPopupMenu::Item& item = items[i];
        if (item.IsSeparator())
        {
            Gdiplus::Pen line{Gdiplus::Color(kLine), 1.0f};
            g.DrawLine(&line, x + 2, y + ch / 2, x + cw - 2, y + ch / 2);
            continue;
        }
        if (item.IsTitle())
        {
            // On the menu's face (the row less 4 pixels below), in black however it is flagged.
            const Gdiplus::Font title("Tahoma", 13.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
            Gdiplus::SolidBrush black{Gdiplus::Color(kText)};
            g.DrawString(item.text.c_str(), -1, &title, Gdiplus::RectF(x + 8, y, cw - 8, ch - 4),
                         &format, &black);
            continue;
        }
        // Separators and titles have left the loop by now, so they show no bar even when the
        // tracker has made them hot.
        const bool hot = static_cast<int>(i) == level.hot;
        if (hot)
        {
            Gdiplus::SolidBrush hotFace{Gdiplus::Color(kHotFace)};
            g.FillRectangle(&hotFace, Gdiplus::RectF(x, y, cw, ch));
        }
        // Grey wins over hot: a greyed entry under the pointer gets the bar but keeps its grey
        // text.
        const Gdiplus::ARGB ink = item.IsGrayed() ? kGrayText : hot ? kHotText : kText;
        if (item.flags & CPopupMenu::kChecked)
        {
            Gdiplus::Pen tick{Gdiplus::Color(ink), 2.0f};
            const Gdiplus::PointF points[] = {
                {x + 5, y + ch / 2}, {x + 8, y + ch / 2 + 3}, {x + 13, y + ch / 2 - 4}};
            g.DrawLines(&tick, points, 3);
        }
        Gdiplus::SolidBrush text{Gdiplus::Color(ink)};
        g.DrawString(item.text.c_str(), -1, &MenuFont(),
                     Gdiplus::RectF(x + menus::kTickWidth, y, cw - menus::kTickWidth, ch), &format,
                     &text);
        if (item.IsHeader())
        {
            const float ax = x + cw - menus::kArrowWidth / 2.0f, ay = y + ch / 2;
            FillTriangle(g, ink, ax - 2, ay - 4, ax + 2, ay, ax - 2, ay + 4);
        }
    }
    g.ResetClip();
    if (level.scrolls)
    {
        const float bar = static_cast<float>(menus::kScrollBarHeight);
        // An arrow turns pale when there is nothing more to show in its direction.
        const Gdiplus::ARGB up = level.scroll > 0 ? kText : kLine;
        const Gdiplus::ARGB down = level.scroll < level.MaxScroll() ? kText : kLine;
        FillTriangle(g, up, w / 2 - 4, bar - 4, w / 2 + 4, bar - 4, w / 2, 3);
        FillTriangle(g, down, w / 2 - 4, h - bar + 4, w / 2 + 4, h - bar + 4, w / 2, h - 3);
    }
    // The half pixel puts the one pixel pen on pixel centres, from 0.5 to w - 0.5, so the frame
    // covers the outermost pixels. It is drawn last, over rows that reach the edge.
    Gdiplus::Pen frame{Gdiplus::Color(kFrame), 1.0f};
    g.DrawRectangle(&frame, Gdiplus::RectF(0.5f, 0.5f, w - 1, h - 1));
}

// The caller must look at `known` before the key: an unmapped keysym also answers kEscape, and
// acting on that would close a level.
MenuTracker::Key KeyOf(unsigned long keysym, bool* known)
{
    *known = true;
    switch (keysym)
    {
    case 0xFF52: // XK_Up
        return MenuTracker::Key::kUp;
    case 0xFF54: // XK_Down
        return MenuTracker::Key::kDown;
    case 0xFF51: // XK_Left
        return MenuTracker::Key::kLeft;
    case 0xFF53: // XK_Right
        return MenuTracker::Key::kRight;
    case 0xFF0D: // XK_Return
    case 0xFF8D: // XK_KP_Enter
        return MenuTracker::Key::kReturn;
    case 0xFF1B: // XK_Escape
        return MenuTracker::Key::kEscape;
    default:
        *known = false;
        return MenuTracker::Key::kEscape;
    }
}

// One tracked menu: the model and a window per open level.
class MenuSession
{
  public:
    MenuSession(const CPopupMenu& menu, const DesktopRect& work, int x, int y)
        : m_tracker(menu, MeasureMenuText, work, x, y)
    {
    }
    ~MenuSession() { Close(); }

    bool IsDone() const { return m_tracker.IsDone(); }
    int PickedId() const { return m_tracker.PickedId(); }
    void Cancel() { m_tracker.Cancel(); }
    // Destroys every window (and with the top one the grabs).
    void Close()
    {
        // Deepest first, so the top window, which holds the grabs, goes last. The list is then
        // empty, which makes a second Close harmless.
        for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
            (*it)->Destroy();
        m_windows.clear();
    }

    // One step of the menu. The windows are synced at the end, so what the events changed shows in
    // the same tick. Once the tracker is done a tick does nothing; Close takes the windows away.
    void OnTick()
    {
        if (IsDone())
            return;
        if (m_windows.empty())
            SyncWindows();
        if (m_windows.empty())
        {
            Cancel(); // no window could be made
            return;
        }
        X11Window& top = *m_windows.front();
        if (!top.HasPointerGrab() || !top.HasKeyboardGrab())
        {
            // The keyboard is tried only once the pointer is held. While a grab is missing the
            // events below are still read.
            if (!top.HasPointerGrab())
                top.GrabPointer();
            if (top.HasPointerGrab() && !top.HasKeyboardGrab())
                top.GrabKeyboard();
            // Counts only the ticks that end without both grabs and is not set back when they are
            // won: the 101st such tick cancels.
            if ((!top.HasPointerGrab() || !top.HasKeyboardGrab()) && ++m_grabTicks > kGrabTicks)
            {
                Cancel(); // another client keeps the pointer or the keyboard
                return;
            }
        }
        // A copy, since an event can resize the tracker's levels while it is handled. Event points
        // are relative to the top window; adding this origin gives the screen points the tracker
        // works in.
        const menus::Rect origin = m_tracker.Levels().front().window;
        top.PollEvents([&](const X11Event& e) { Handle(e, origin.x, origin.y); });
        // The pointer and keyboard are grabbed by the top window, so the submenu windows are read
        // for exposes alone.
        for (size_t i = 1; i < m_windows.size(); ++i)
            m_windows[i]->PollEvents(
                [&](const X11Event& e)
                {
                    if (e.kind == X11Event::kExpose)
                        m_painted.clear();
                });
        if (++m_ticks % kTicksPerScrollStep == 0)
            m_tracker.Tick();
        if (!IsDone())
            SyncWindows();
    }

  private:
    void Handle(const X11Event& e, int ox, int oy)
    {
        switch (e.kind)
        {
        case X11Event::kMotion:
            m_tracker.Motion(ox + e.x, oy + e.y);
            break;
        case X11Event::kButtonPress:
            // X reports the wheel as presses of buttons 4 and 5. Their releases are ignored below,
            // otherwise turning the wheel would pick the row under the pointer.
            if (e.button == 4 || e.button == 5)
                m_tracker.Wheel(ox + e.x, oy + e.y, e.button == 4 ? -1 : 1);
            else
                m_tracker.Press(ox + e.x, oy + e.y);
            break;
        case X11Event::kButtonRelease:
            if (e.button != 4 && e.button != 5)
                m_tracker.Release(ox + e.x, oy + e.y);
            break;
        case X11Event::kKey:
            if (e.down)
            {
                bool known = false;
                const MenuTracker::Key key = KeyOf(e.keysym, &known);
                if (known)
                    m_tracker.KeyDown(key);
            }
            break;
        case X11Event::kExpose:
            // Forgets what every window showed, so the sync at the end of the tick paints them all
            // again.
            m_painted.clear();
            break;
        case X11Event::kDestroyed:
        case X11Event::kUnmapped:
            // After a pick this changes nothing, because Cancel leaves a finished tracker alone.
            m_tracker.Cancel();
            break;
        default:
            break;
        }
    }

    // Makes the windows match the open levels and paints what changed.
    void SyncWindows()
    {
        const auto& levels = m_tracker.Levels();
        while (m_windows.size() > levels.size())
        {
            m_windows.back()->Destroy();
            m_windows.pop_back();
        }
        m_painted.resize(std::min(m_painted.size(), levels.size()));
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const menus::Rect& r = levels[i].window;
            // The menu pointer identifies a level. Moving from one header to the next puts another
            // submenu at the same depth, so the old window and all deeper ones must go.
            if (i >= m_windows.size() || m_windows[i]->GetMenu() != levels[i].menu)
            {
                m_windows.resize(i);
                m_painted.resize(i);
                auto window = std::make_unique<LevelWindow>(levels[i].menu);
                // On failure the list stays shorter: without a top window OnTick cancels, while a
                // submenu's window is tried again on the next tick.
                if (!window->CreatePopup(r.x, r.y, r.w, r.h, kPopupListClass))
                    return;
                window->Show();
                m_windows.push_back(std::move(window));
            }
            // ~0u is taken as a version the tracker has not reached, so the test below paints a
            // new or exposed window.
            if (m_painted.size() <= i)
                m_painted.push_back(~0u);
            if (m_painted[i] != m_tracker.Version())
            {
                Gdiplus::Bitmap bitmap(r.w, r.h, Gdiplus::PixelFormat32bppPARGB);
                Render(levels[i], bitmap);
                m_windows[i]->PutPixels(bitmap.Words().data(), r.w, r.h);
                m_painted[i] = m_tracker.Version();
            }
        }
    }

    // A level's window remembers which menu it shows.
    class LevelWindow : public X11Window
    {
      public:
        explicit LevelWindow(const CPopupMenu* menu) : m_menu(menu) {}
        const CPopupMenu* GetMenu() const { return m_menu; }

      private:
        const CPopupMenu* m_menu;
    };

    MenuTracker m_tracker;
    std::vector<std::unique_ptr<LevelWindow>> m_windows;
    std::vector<uint32_t> m_painted; // the tracker's version each window last showed
    int m_ticks = 0;
    int m_grabTicks = 0;
};
} // namespace

// Rounds up so that a fraction of a pixel is not lost: 40.2 gives 41. When measuring fails it
// counts 7 pixels a byte, so 10 bytes give 70.
int MeasureMenuText(const std::string& text)
{
    Gdiplus::RectF bounds;
    if (Gdiplus::Graphics::MeasureStringStatic(text.c_str(), static_cast<int>(text.size()),
                                               &MenuFont(), Gdiplus::RectF(0, 0, 0, 0), nullptr,
                                               &bounds) != Gdiplus::Ok)
        return static_cast<int>(text.size()) * 7;
    return static_cast<int>(std::ceil(bounds.Width));
}

int TrackPopupMenuAt(const CPopupMenu& menu, unsigned long nearWindow, int screenX, int screenY,
                     RunLoop& loop)
{
    if (menu.Items().empty())
        return 0;
    DesktopRect work;
    if (!GetDesktopWorkArea(nearWindow, &work))
        return 0; // no X server
    // Declared before `end`, so it is released only after `end` has stopped the timer and closed
    // the windows.
    auto session = std::make_shared<MenuSession>(menu, work, screenX, screenY);
    session->OnTick(); // the windows open now, not a tick later
    const uint32_t timer =
        loop.SetTimer(0, kTickMs,
                      [weak = std::weak_ptr<MenuSession>(session)](uint32_t, uint32_t)
                      {
                          // The lock keeps the session alive through the tick, and a call after
                          // its end does nothing.
                          if (auto s = weak.lock())
                              s->OnTick();
                      });
    // Whatever ends the loop (a pick, a cancel, the loop's stop, an exception), the timer
    // stops and the windows go with their grabs.
    struct End
    {
        RunLoop& loop;
        uint32_t timer;
        MenuSession& session;
        ~End()
        {
            loop.KillTimer(timer);
            session.Close();
        }
    } end{loop, timer, *session};
    loop.RunNestedUntil([&] { return session->IsDone(); });
    // The loop can also return because it was stopped, with the tracker not done; that counts as
    // no pick.
    return session->IsDone() ? session->PickedId() : 0;
}
} // namespace kestrune
