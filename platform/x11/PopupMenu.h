// The popup menus of the native controls: the menu a control builds (CPopupMenu, items with
// the flags a Windows menu takes), and the model of an open menu that the menu window shows:
// the layout of a menu's items in rows and columns, its place on the work area, hit tests,
// scrolling when it is taller than the work area, and the tracking of the mouse and keys over
// the menu and its open submenus (MenuTracker). Nothing here talks to the X server, so the
// rules are tested without one; platform/x11/MenuWindow.h shows the model in X windows.
//
// Texts are Windows-1252 bytes, as the components hold them.
#pragma once

#include "platform/x11/X11Desktop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPopupMenu
{
  public:
    // The flags of an item (the values of the Windows menu flags they stand for).
    static constexpr uint32_t kGrayed = 0x1; // shown grey, never picked
    static constexpr uint32_t kChecked = 0x8;
    static constexpr uint32_t kPopup = 0x10;
    static constexpr uint32_t kMenuBarBreak = 0x20; // the item starts a new column
    static constexpr uint32_t kSeparator = 0x800;
    // A drawn title (Windows' owner-drawn item): bold "Tahoma" of 13 pixels, 8 pixels from the
    // left, on a row 12 pixels higher than the text; never picked.
    static constexpr uint32_t kTitle = 0x100;

    struct Item
    {
        std::string text;
        uint32_t flags = 0;
        int id = 0; // the command id; 0 for a submenu header
        std::unique_ptr<CPopupMenu> submenu;
        bool IsSeparator() const { return (flags & kSeparator) != 0; }
        bool IsHeader() const { return submenu != nullptr; }
        bool IsGrayed() const { return (flags & kGrayed) != 0; }
        // What a release or Return picks: neither a separator, a header nor a greyed entry.
        bool IsTitle() const { return (flags & kTitle) != 0; }
        bool IsPickable() const
        {
            return !IsSeparator() && !IsHeader() && !IsGrayed() && !IsTitle();
        }
    };

    // A command (or, with kSeparator, a separator line that still holds its id).
    void AppendCommand(uint32_t flags, int id, std::string text);
    // A header that opens a new, empty submenu; answers that submenu (owned by this menu).
    CPopupMenu& AppendSubmenu(uint32_t flags, std::string text);
    // Ticks (greys) the item with the command id, searched through the submenus; false when none
    // has it.
    bool CheckCommand(int id) { return AddCommandFlags(id, kChecked); }
    bool GrayCommand(int id) { return AddCommandFlags(id, kGrayed); }
    bool AddCommandFlags(int id, uint32_t flags);
    const std::vector<Item>& Items() const { return m_items; }
    // A deep copy (a menu shown after its builder destroyed the original).
    std::unique_ptr<CPopupMenu> Clone() const;

  private:
    std::vector<Item> m_items;
};

namespace kestrune::menus
{
// Every row of a menu is this high: a drop list breaks its columns by the same height, so a
// column of (screen height / row height - 1) rows fits the screen.
constexpr int kRowHeight = 19;
constexpr int kBorder = 1;
constexpr int kTickWidth = 18;       // left of the text: the tick
constexpr int kArrowWidth = 18;      // right of the text: the submenu arrow
constexpr int kTextPadding = 6;      // after the text, before the arrow column
constexpr int kScrollBarHeight = 12; // the scroll arrows of a menu taller than the work area
constexpr int kMinColumnWidth = 60;

// Text width in pixels.
using MeasureText = std::function<int(const std::string& text)>;

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// The items of one menu in columns, in the menu's own pixels before scrolling (the border
// included: the first row starts at kBorder).
struct MenuLayout
{
    std::vector<Rect> cells; // one per item, in item order
    int width = 0;
    int height = 0;
};
MenuLayout LayoutMenu(const CPopupMenu& menu, const MeasureText& measure);
// The height of a title row: the title's text height in the title font and 12 pixels (12 for
// an empty title).
int TitleRowHeight(const std::string& text);

// One menu shown on screen: its layout, its window's place and its scrolling.
struct MenuLevel
{
    const CPopupMenu* menu = nullptr;
    MenuLayout layout;
    Rect window;          // screen pixels
    bool scrolls = false; // taller than the work area: shown with scroll arrows
    int scroll = 0;       // pixels of the layout above the visible part
    int hot = -1;         // the item under the mouse or chosen by the keys

    enum class Hit
    {
        kNone,
        kItem,
        kScrollUp,
        kScrollDown,
    };
    // What lies at the screen point: an item (its index in *item), a scroll arrow, or nothing.
    Hit HitTest(int sx, int sy, int* item) const;
    int MaxScroll() const;
    // The top of the visible items in the window (below the upper scroll arrow).
    int ContentTop() const { return scrolls ? kScrollBarHeight : 0; }
    int ContentHeight() const;
    // Moves the scroll by whole rows, within [0, MaxScroll()]; false when it did not move.
    bool ScrollRows(int rows);
    // Scrolls the least that shows the item whole.
    void ScrollIntoView(int item);
    // The item's cell in screen pixels, scroll applied.
    Rect ItemOnScreen(int item) const;
};

// A top menu opened with its corner at (x, y): it goes left or up where it would leave the
// work area, and scrolls (as high as the work area) when it is taller than the work area.
MenuLevel PlaceMenu(const CPopupMenu& menu, const MeasureText& measure, int x, int y,
                    const kestrune::DesktopRect& work);
// A submenu beside the header's cell: on the right, or on the left where the right is short.
MenuLevel PlaceSubmenu(const CPopupMenu& menu, const MeasureText& measure, const Rect& parent,
                       const Rect& headerCell, const kestrune::DesktopRect& work);

// The state of a tracked menu: the open levels (the top menu and the submenus opened from
// it), the pick and the end. Points are screen pixels.
//
// A release picks the command under it only once the pointer moved or a button went down
// since the menu opened: the release of the click that opened the menu does not pick the
// item that happens to lie under the menu's corner. A press outside every open level ends
// the tracking without a pick, as does Escape on the top menu.
class MenuTracker
{
  public:
    enum class Key
    {
        kUp,
        kDown,
        kLeft,
        kRight,
        kReturn,
        kEscape,
    };

    MenuTracker(const CPopupMenu& menu, MeasureText measure, const kestrune::DesktopRect& work,
                int x, int y);

    void Motion(int sx, int sy);
    void Press(int sx, int sy);
    void Release(int sx, int sy);
    // The wheel over a level scrolls it by rows (negative: up).
    void Wheel(int sx, int sy, int rows);
    void KeyDown(Key key);
    // The scroll repeat: while the pointer rests on a scroll arrow, a row per tick.
    void Tick();
    // Ends the tracking without a pick (the grab was lost, the window went).
    void Cancel();

    bool IsDone() const { return m_done; }
    // The picked command id; 0 when none was picked.
    int PickedId() const { return m_picked; }
    const std::vector<MenuLevel>& Levels() const { return m_levels; }
    // Grows whenever what the levels show changes (a repaint is due).
    uint32_t Version() const { return m_version; }

  private:
    // The deepest level holding the point, or -1.
    int LevelAt(int sx, int sy) const;
    void SetHot(int level, int item);
    void CloseBelow(int level);
    void OpenSubmenu(int level, int item);
    void Pick(const CPopupMenu::Item& item);
    void MoveHot(int step);

    MeasureText m_measure;
    kestrune::DesktopRect m_work;
    std::vector<MenuLevel> m_levels;
    int m_startX, m_startY;
    bool m_armed = false; // the pointer moved or a button went down since the opening
    int m_pointerX, m_pointerY;
    bool m_done = false;
    int m_picked = 0;
    uint32_t m_version = 0;
};
} // namespace kestrune::menus
