// The menu model (see PopupMenu.h).
#include "platform/x11/PopupMenu.h"

#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <cmath>

// Holds a menu as a tree of entries and works out its geometry and tracking without any window.
// LayoutMenu gives cells relative to the menu, PlaceMenu and PlaceSubmenu fit them to the work
// area as a MenuLevel, and MenuTracker keeps a stack of open levels, deepest last, which the
// pointer and key calls change. The levels point into the menu, so it must outlive the tracker and
// keep its entries unchanged meanwhile. A visible change raises m_version, by which the window
// side knows to repaint.
void CPopupMenu::AppendCommand(uint32_t flags, int id, std::string text)
{
    Item item;
    item.text = std::move(text);
    item.flags = flags & ~kPopup;
    item.id = id;
    m_items.push_back(std::move(item));
}

CPopupMenu& CPopupMenu::AppendSubmenu(uint32_t flags, std::string text)
{
    Item item;
    item.text = std::move(text);
    item.flags = flags | kPopup;
    item.submenu = std::make_unique<CPopupMenu>();
    m_items.push_back(std::move(item));
    // The submenu lives on the heap, so the reference stays good when later appends move m_items.
    return *m_items.back().submenu;
}

// Searches depth first and stops at the first entry with the id. A header's own id is not
// compared, only the entries below it. Flags are added, never cleared.
bool CPopupMenu::AddCommandFlags(int id, uint32_t flags)
{
    for (Item& item : m_items)
    {
        if (item.submenu)
        {
            if (item.submenu->AddCommandFlags(id, flags))
                return true;
        }
        else if (item.id == id)
        {
            item.flags |= flags;
            return true;
        }
    }
    return false;
}

// Copies the whole tree, so the clone shares no submenu with the original and either can go first.
std::unique_ptr<CPopupMenu> CPopupMenu::Clone() const
{
    auto copy = std::make_unique<CPopupMenu>();
    for (const Item& item : m_items)
    {
        Item c;
        c.text = item.text;
        c.flags = item.flags;
        c.id = item.id;
        if (item.submenu)
            c.submenu = item.submenu->Clone();
        copy->m_items.push_back(std::move(c));
    }
    return copy;
}

namespace kestrune::menus
{
// Must use the font Render draws titles with. A measured height of 15.2 gives 16 + 12 = 28; an
// empty title is 12 high, and a failed measurement gives 25.
int TitleRowHeight(const std::string& text)
{
    if (text.empty())
        return 12;
    const Gdiplus::Font font("Tahoma", 13.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::RectF bounds;
    if (Gdiplus::Graphics::MeasureStringStatic(text.c_str(), static_cast<int>(text.size()), &font,
                                               Gdiplus::RectF(0, 0, 0, 0), nullptr,
                                               &bounds) != Gdiplus::Ok)
        return 13 + 12;
    return static_cast<int>(std::ceil(bounds.Height)) + 12;
}

// Fills the columns from the top down. A cell's x, y and height are known at once, but its width
// only when its column closes, since it depends on the widest text there. Without a `measure` the
// texts count as 0 wide.
MenuLayout LayoutMenu(const CPopupMenu& menu, const MeasureText& measure)
{
    MenuLayout layout;
    const auto& items = menu.Items();
    layout.cells.resize(items.size());
    // rows: the pixels of the column so far.
    int columnX = kBorder, rows = 0, tallest = 0;
    size_t first = 0;
    // Closes the column of items [first, end): every cell gets the column's width.
    auto closeColumn = [&](size_t end)
    {
        int textWidth = 0;
        for (size_t i = first; i < end; ++i)
            if (!items[i].IsSeparator())
                textWidth = std::max(textWidth, measure ? measure(items[i].text) : 0);
        const int width =
            std::max(kTickWidth + textWidth + kTextPadding + kArrowWidth, kMinColumnWidth);
        for (size_t i = first; i < end; ++i)
            layout.cells[i].w = width;
        tallest = std::max(tallest, rows);
        columnX += width;
        rows = 0;
        first = end;
    };
    for (size_t i = 0; i < items.size(); ++i)
    {
        // The flagged entry is the first of the new column. On the very first entry the flag is
        // ignored, as there is no column to close.
        if (i > 0 && (items[i].flags & CPopupMenu::kMenuBarBreak))
            closeColumn(i);
        Rect& cell = layout.cells[i];
        cell.x = columnX;
        cell.y = kBorder + rows;
        cell.h = items[i].IsTitle() ? TitleRowHeight(items[i].text) : kRowHeight;
        rows += cell.h;
    }
    if (!items.empty())
        closeColumn(items.size());
    // An empty menu still gets the width of one narrowest column.
    layout.width = std::max(columnX + kBorder, kMinColumnWidth + 2 * kBorder);
    layout.height = tallest + 2 * kBorder;
    return layout;
}

int MenuLevel::ContentHeight() const
{
    return scrolls ? std::max(window.h - 2 * kScrollBarHeight, 0) : window.h;
}

int MenuLevel::MaxScroll() const
{
    return scrolls ? std::max(layout.height - ContentHeight(), 0) : 0;
}

// The arrow bands are tested before the cells, because scrolled rows lie hidden beneath them. The
// border and the space under a shorter column answer kNone. `item` may be null and is written only
// for kItem.
MenuLevel::Hit MenuLevel::HitTest(int sx, int sy, int* item) const
{
    if (!window.Contains(sx, sy))
        return Hit::kNone;
    const int lx = sx - window.x, ly = sy - window.y;
    if (scrolls && ly < kScrollBarHeight)
        return Hit::kScrollUp;
    if (scrolls && ly >= window.h - kScrollBarHeight)
        return Hit::kScrollDown;
    const int cy = ly - ContentTop() + scroll;
    for (size_t i = 0; i < layout.cells.size(); ++i)
        if (layout.cells[i].Contains(lx, cy))
        {
            if (item)
                *item = static_cast<int>(i);
            return Hit::kItem;
        }
    return Hit::kNone;
}

// False when already at the end, so that callers neither close submenus nor repaint for nothing.
bool MenuLevel::ScrollRows(int rows)
{
    const int next = std::clamp(scroll + rows * kRowHeight, 0, MaxScroll());
    if (next == scroll)
        return false;
    scroll = next;
    return true;
}

void MenuLevel::ScrollIntoView(int item)
{
    if (!scrolls || item < 0 || item >= static_cast<int>(layout.cells.size()))
        return;
    const Rect& cell = layout.cells[static_cast<size_t>(item)];
    // The border is taken in with the row, so going to the first row scrolls right back to 0. With
    // a content height of 200 and scroll 0, a row whose bottom is 230 sets scroll to 30.
    const int top = cell.y - kBorder, bottom = cell.y + cell.h + kBorder;
    if (top < scroll)
        scroll = top;
    else if (bottom > scroll + ContentHeight())
        scroll = bottom - ContentHeight();
    scroll = std::clamp(scroll, 0, MaxScroll());
}

Rect MenuLevel::ItemOnScreen(int item) const
{
    if (item < 0 || item >= static_cast<int>(layout.cells.size()))
        return {};
    const Rect& cell = layout.cells[static_cast<size_t>(item)];
    return {window.x + cell.x, window.y + ContentTop() + cell.y - scroll, cell.w, cell.h};
}

namespace
{
constexpr int kMaxSide = 8192;

bool HasArea(const kestrune::DesktopRect& work)
{
    return work.right > work.left && work.bottom > work.top;
}

// Places the level's window at (x, y) within the work area; `leftX` is where it goes when
// it would leave the work area on the right (a submenu flips to its parent's left side).
void Fit(MenuLevel& level, int x, int y, int leftX, const kestrune::DesktopRect& work)
{
    // Starts from the full layout size; the steps below shrink the window before they move it,
    // since the position depends on the final size.
    level.window = {x, y, level.layout.width, level.layout.height};
    Rect& w = level.window;
    if (!HasArea(work))
    {
        // No desktop to keep to: still no window beyond what a screen could show.
        w.w = std::min(w.w, kMaxSide);
        w.h = std::min(w.h, kMaxSide);
        return;
    }
    // Columns beyond the work area's width are cut off: a list of any length never asks for
    // a window (and a picture of it) larger than the screen.
    w.w = std::min(w.w, static_cast<int>(work.right - work.left));
    const int workHeight = work.bottom - work.top;
    if (w.h > workHeight)
    {
        level.scrolls = true;
        w.h = workHeight;
    }
    // With a work area ending at 1000, a submenu 300 wide at x 800 would end at 1100. If its
    // parent starts at 600 it goes to 300 instead, on the parent's left.
    if (w.x + w.w > work.right)
        w.x = leftX;
    w.x = std::max(std::min(w.x, work.right - w.w), static_cast<int>(work.left));
    w.y = std::max(std::min(w.y, work.bottom - w.h), static_cast<int>(work.top));
}
} // namespace

MenuLevel PlaceMenu(const CPopupMenu& menu, const MeasureText& measure, int x, int y,
                    const kestrune::DesktopRect& work)
{
    MenuLevel level;
    level.menu = &menu;
    level.layout = LayoutMenu(menu, measure);
    Fit(level, x, y, x - level.layout.width, work);
    return level;
}

MenuLevel PlaceSubmenu(const CPopupMenu& menu, const MeasureText& measure, const Rect& parent,
                       const Rect& headerCell, const kestrune::DesktopRect& work)
{
    MenuLevel level;
    level.menu = &menu;
    level.layout = LayoutMenu(menu, measure);
    // Raised by the border, so the submenu's first row lines up with its header.
    Fit(level, headerCell.x + headerCell.w, headerCell.y - kBorder, parent.x - level.layout.width,
        work);
    return level;
}

// ---- tracking ----

MenuTracker::MenuTracker(const CPopupMenu& menu, MeasureText measure,
                         const kestrune::DesktopRect& work, int x, int y)
    : m_measure(std::move(measure)), m_work(work), m_startX(x), m_startY(y), m_pointerX(x),
      m_pointerY(y)
{
    // The top level stays for the tracker's whole life: CloseBelow keeps at least one level, which
    // is why m_levels.back() can be used without a check.
    m_levels.push_back(PlaceMenu(menu, m_measure, x, y, m_work));
}

int MenuTracker::LevelAt(int sx, int sy) const
{
    // Deepest first, because a submenu can overlap its parent and lies on top of it.
    for (int i = static_cast<int>(m_levels.size()) - 1; i >= 0; --i)
        if (m_levels[static_cast<size_t>(i)].window.Contains(sx, sy))
            return i;
    return -1;
}

void MenuTracker::SetHot(int level, int item)
{
    MenuLevel& l = m_levels[static_cast<size_t>(level)];
    if (l.hot != item)
    {
        l.hot = item;
        ++m_version;
    }
}

void MenuTracker::CloseBelow(int level)
{
    if (static_cast<size_t>(level) + 1 < m_levels.size())
    {
        m_levels.resize(static_cast<size_t>(level) + 1);
        ++m_version;
    }
}

void MenuTracker::OpenSubmenu(int level, int item)
{
    const MenuLevel& parent = m_levels[static_cast<size_t>(level)];
    const CPopupMenu::Item& header = parent.menu->Items()[static_cast<size_t>(item)];
    if (!header.submenu)
        return;
    if (static_cast<size_t>(level) + 1 < m_levels.size() &&
        m_levels[static_cast<size_t>(level) + 1].menu == header.submenu.get())
        return; // open already
    CloseBelow(level);
    // Built before the push, which may move the levels and leave `parent` dangling.
    MenuLevel sub =
        PlaceSubmenu(*header.submenu, m_measure, parent.window, parent.ItemOnScreen(item), m_work);
    m_levels.push_back(std::move(sub));
    ++m_version;
}

void MenuTracker::Pick(const CPopupMenu::Item& item)
{
    m_picked = item.id;
    m_done = true;
    ++m_version;
}

// A finished tracker is left as it is, so a window lost after a pick does not wipe the picked id.
void MenuTracker::Cancel()
{
    if (m_done)
        return;
    m_done = true;
    m_picked = 0;
    ++m_version;
}

void MenuTracker::Motion(int sx, int sy)
{
    if (m_done)
        return;
    m_pointerX = sx;
    m_pointerY = sy;
    // Until the pointer leaves the opening point or a button is pressed, releases are ignored. The
    // release of the click that opened the menu therefore picks nothing.
    if (sx != m_startX || sy != m_startY)
        m_armed = true;
    const int level = LevelAt(sx, sy);
    if (level < 0)
        return; // outside: what is open stays open
    int item = -1;
    // Over an arrow or the border the hot row and the open submenus stay as they are.
    if (m_levels[static_cast<size_t>(level)].HitTest(sx, sy, &item) != MenuLevel::Hit::kItem)
        return;
    SetHot(level, item);
    if (m_levels[static_cast<size_t>(level)].menu->Items()[static_cast<size_t>(item)].IsHeader())
        OpenSubmenu(level, item);
    else
        CloseBelow(level);
}

// A press inside picks nothing by itself; the release does.
void MenuTracker::Press(int sx, int sy)
{
    if (m_done)
        return;
    m_armed = true;
    if (LevelAt(sx, sy) < 0)
        Cancel();
}

void MenuTracker::Release(int sx, int sy)
{
    if (m_done || !m_armed)
        return;
    const int level = LevelAt(sx, sy);
    if (level < 0)
        return;
    int item = -1;
    const MenuLevel& l = m_levels[static_cast<size_t>(level)];
    if (l.HitTest(sx, sy, &item) != MenuLevel::Hit::kItem)
        return;
    const CPopupMenu::Item& picked = l.menu->Items()[static_cast<size_t>(item)];
    // A release on an entry that cannot be picked leaves the menu open.
    if (picked.IsPickable())
        Pick(picked);
}

// Outside every level the wheel turns the deepest one.
void MenuTracker::Wheel(int sx, int sy, int rows)
{
    if (m_done)
        return;
    int level = LevelAt(sx, sy);
    if (level < 0)
        level = static_cast<int>(m_levels.size()) - 1;
    if (m_levels[static_cast<size_t>(level)].ScrollRows(rows))
    {
        // A submenu was placed beside its header's old position, so it closes when the rows move.
        CloseBelow(level);
        ++m_version;
    }
}

void MenuTracker::Tick()
{
    if (m_done)
        return;
    // A resting pointer sends no motion, so the last known point is used.
    const int level = LevelAt(m_pointerX, m_pointerY);
    if (level < 0)
        return;
    MenuLevel& l = m_levels[static_cast<size_t>(level)];
    const MenuLevel::Hit hit = l.HitTest(m_pointerX, m_pointerY, nullptr);
    const int rows = hit == MenuLevel::Hit::kScrollUp     ? -1
                     : hit == MenuLevel::Hit::kScrollDown ? 1
                                                          : 0;
    if (rows && l.ScrollRows(rows))
    {
        CloseBelow(level);
        ++m_version;
    }
}

void MenuTracker::MoveHot(int step)
{
    MenuLevel& l = m_levels.back();
    const int n = static_cast<int>(l.menu->Items().size());
    // With nothing hot, down starts before the first entry and up wraps to the last: for 5
    // entries, (0 - 1) % 5 is -1, and adding 5 gives 4.
    int i = l.hot < 0 ? (step > 0 ? -1 : 0) : l.hot;
    // At most one full round, so a menu of nothing but separators ends the loop, and an empty one
    // never reaches the division.
    for (int tries = 0; tries < n; ++tries)
    {
        i = ((i + step) % n + n) % n;
        if (!l.menu->Items()[static_cast<size_t>(i)].IsSeparator())
        {
            SetHot(static_cast<int>(m_levels.size()) - 1, i);
            const int scroll = l.scroll;
            l.ScrollIntoView(i);
            // Needed apart from SetHot, which raises nothing when the row was hot already but had
            // been scrolled out of view.
            if (scroll != l.scroll)
                ++m_version;
            return;
        }
    }
}

// Keys act on the deepest open level, wherever the pointer is.
void MenuTracker::KeyDown(Key key)
{
    if (m_done)
        return;
    const int deepest = static_cast<int>(m_levels.size()) - 1;
    MenuLevel& l = m_levels.back();
    const CPopupMenu::Item* hot =
        l.hot >= 0 ? &l.menu->Items()[static_cast<size_t>(l.hot)] : nullptr;
    switch (key)
    {
    case Key::kUp:
        MoveHot(-1);
        break;
    case Key::kDown:
        MoveHot(1);
        break;
    case Key::kLeft:
        if (deepest > 0)
            CloseBelow(deepest - 1);
        break;
    case Key::kRight:
    case Key::kReturn:
        if (hot && hot->IsHeader())
        {
            OpenSubmenu(deepest, l.hot);
            // The push in OpenSubmenu may have moved the levels, so `l` must not be used from here
            // on. MoveHot fetches the deepest level afresh and makes the submenu's first entry
            // that is no separator hot.
            MoveHot(1);
        }
        else if (key == Key::kReturn && hot && hot->IsPickable())
            Pick(*hot);
        break;
    case Key::kEscape:
        if (deepest > 0)
            CloseBelow(deepest - 1);
        else
            Cancel();
        break;
    }
}
} // namespace kestrune::menus
