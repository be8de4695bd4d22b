// The rules of the front panel's popup list window apart from its X window, so they are
// tested without a server: where the list opens (the current entry over the control), which
// row is hot under the mouse, and how the list scrolls while the mouse is above or below it.
// Rectangles are screen pixels with right and bottom exclusive for the inside test, as the
// Windows rectangles they stand for.
//
// Two rules are kept as the list has always had them: `inside` is not reset when the list
// opens (a still release picks only when the last move left it true), and the step below the
// list is measured from the list's top edge, not its bottom edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::popuplist
{
constexpr uint32_t kScrollTimerMs = 100; // the scroll timer (the list's timer 1)
constexpr int kPixelsPerStep = 50;       // one more row per tick for each 50 pixels away
constexpr int kDefaultMaxRows = 8;

struct ListRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class PopupListModel
{
  public:
    std::vector<std::string> entries; // m_listItems
    int rowHeight = 0;
    int maxRows = kDefaultMaxRows;
    int visibleRows = kDefaultMaxRows;
    int topRow = 0;
    int hotRow = -1;
    bool inside = true;
    int scrollStep = 0;

    int Count() const { return static_cast<int>(entries.size()); }
    // The last first row: the rows shown end with the last entry.
    int MaxTopRow() const { return Count() > visibleRows ? Count() - visibleRows : 0; }

    // Opening, before the window: the visible rows, the current entry as the hot row (-1 when
    // no entry equals `current`) and the first row that centres it.
    void Locate(const std::string& current);
    // The window for the control rectangle, rows of rowHeight pixels and entries at most
    // `widest` pixels wide: at least the control's width, w + 4 (w + 12 with scroll arrows)
    // wide, visibleRows x rowHeight + 2 high, moved up so that the current entry (or the
    // middle row when none) lies over the control.
    ListRect Place(const ListRect& control, int widest, int rowHeightPixels);

    enum class Timer
    {
        kKeep,
        kStart,
        kStop,
    };
    struct MoveResult
    {
        bool repaint = false;
        Timer timer = Timer::kKeep;
    };
    // A mouse move at the screen point over the list's window rectangle.
    MoveResult MouseMove(int x, int y, const ListRect& window);
    // A tick of the scroll timer; true when the rows shown moved or a repaint is due.
    bool Tick();
    // The entry a release picks: the hot row's text, empty outside the entries.
    std::string HotText() const;
};
} // namespace kestrune::popuplist
