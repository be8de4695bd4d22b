/*
 * Paints a row of titles and turns a left press on one into a popup menu, then into a command for
 * the owner. The constructor lays the titles out once, and painting, hit testing and menu
 * placement read that layout. HandleEvent posts Open to the UI loop; Open builds the menu, tracks
 * it and passes a positive result on. m_open links painting and tracking: it marks the title drawn
 * as open and keeps a second menu from starting.
 */
#include "tools/EditorMenuBar.h"

#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/MenuWindow.h"
#include "platform/x11/X11Window.h"

namespace
{
constexpr uint32_t kGround = 0xFFECECEC;
constexpr uint32_t kOpenGround = 0xFFC8D8F0;
constexpr int kPadding = 10;
} // namespace

EditorMenuBar::EditorMenuBar(std::vector<Menu> menus, CommandHandler onCommand, KeyHandler onKey)
    : m_menus(std::move(menus)), m_onCommand(std::move(onCommand)), m_onKey(std::move(onKey))
{
    // Layout reads m_menus, so it runs once the members are set. Nothing here changes the menus
    // later, so the spans stay valid.
    Layout();
}

void EditorMenuBar::Layout()
{
    m_x.clear();
    m_w.clear();
    int x = 4;
    for (const Menu& m : m_menus)
    {
        // Padding goes on both sides: a title measuring 30 pixels becomes 50 wide, covers x 4 to
        // 53, and the next one starts at 54.
        const int w = kestrune::MeasureMenuText(m.title) + 2 * kPadding;
        m_x.push_back(x);
        m_w.push_back(w);
        x += w;
    }
}

bool EditorMenuBar::Create(unsigned long parent, int x, int y, int w)
{
    if (!CreateChild(parent, x, y, w, kHeight))
        return false;
    Repaint();
    return true;
}

bool EditorMenuBar::GetTitleSpan(size_t index, int* x, int* w) const
{
    if (index >= m_menus.size())
        return false;
    *x = m_x[index];
    *w = m_w[index];
    return true;
}

void EditorMenuBar::Repaint()
{
    PutFrame(kGround,
             [this](Gdiplus::Graphics& g)
             {
                 for (size_t i = 0; i < m_menus.size(); ++i)
                 {
                     const Gdiplus::RectF r{static_cast<float>(m_x[i]), 0.0f,
                                            static_cast<float>(m_w[i]),
                                            static_cast<float>(kHeight)};
                     if (int(i) == m_open)
                     {
                         Gdiplus::SolidBrush open{Gdiplus::Color(kOpenGround)};
                         g.FillRectangle(&open, r);
                     }
                     DrawStringWithFontName(&g, r, CString(m_menus[i].title.c_str()), "Tahoma",
                                            13.0f, Gdiplus::FontStyleRegular, 0xFF000000,
                                            Gdiplus::StringAlignmentCenter,
                                            Gdiplus::StringAlignmentCenter, false);
                 }
                 Gdiplus::Pen line{Gdiplus::Color(0xFFB4B4B4), 1.0f};
                 g.DrawLine(&line, 0.0f, float(kHeight) - 0.5f, float(GetWidth()),
                            float(kHeight) - 0.5f);
             });
}

void EditorMenuBar::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    if (e.kind == X11Event::kExpose)
        Repaint();
    else if (e.kind == X11Event::kKey && m_onKey)
        m_onKey(e.keysym, e.down);
    else if (e.kind == X11Event::kButtonPress && e.button == 1)
        for (size_t i = 0; i < m_menus.size(); ++i)
            if (e.x >= m_x[i] && e.x < m_x[i] + m_w[i])
            {
                // The menu's own loop runs from the loop's top level, not inside this tick.
                kestrune::UiLoop().Post([this, i] { Open(i); });
                break;
            }
}

void EditorMenuBar::Open(size_t index)
{
    // The call was posted, so the window may be gone since the press, or a menu may already be
    // open.
    if (index >= m_menus.size() || !HasWindow() || m_open >= 0)
        return;
    std::unique_ptr<CPopupMenu> menu = m_menus[index].build();
    int sx = 0, sy = 0;
    if (!menu || !GetX11Window()->ClientToScreen(m_x[index], kHeight, &sx, &sy))
        return;
    // Set only after the checks that can return, so an early return leaves no title marked as
    // open.
    m_open = static_cast<int>(index);
    Repaint();
    const int command =
        kestrune::TrackPopupMenuAt(*menu, GetWindowId(), sx, sy, kestrune::UiLoop());
    // Cleared before the handler runs, so a command starts with the bar drawn closed.
    m_open = -1;
    Repaint();
    if (command > 0 && m_onCommand)
        m_onCommand(command);
}
