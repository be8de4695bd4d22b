// The popup list's rules (see PopupListModel.h).
#include "platform/x11/PopupListModel.h"

#include <algorithm>

namespace kestrune::popuplist
{
// Works out where the list opens, which row is hot and how far it scrolls, without touching a
// window. Locate comes before Place, which uses the hot and top rows it set to lay the current
// entry over the control. MouseMove then tells the caller when to start or stop the scroll timer
// and sets the step that Tick applies.
void PopupListModel::Locate(const std::string& current)
{
    visibleRows = std::min(Count(), maxRows);
    hotRow = -1;
    for (int i = 0; i < Count(); ++i)
        if (entries[static_cast<size_t>(i)] == current)
        {
            hotRow = i;
            break;
        }
    if (hotRow >= 0)
        topRow = std::clamp(hotRow - visibleRows / 2, 0, MaxTopRow());
}

ListRect PopupListModel::Place(const ListRect& control, int widest, int rowHeightPixels)
{
    visibleRows = std::min(Count(), maxRows);
    rowHeight = std::max(rowHeightPixels, 0);
    int width = widest + (Count() > visibleRows ? 12 : 4);
    width = std::max(width, control.Width());
    const int height = visibleRows * rowHeight + 2;
    topRow = std::clamp(topRow, 0, MaxTopRow());
    // With 20 entries, 8 shown and entry 10 current, Locate set topRow to 6, so the window starts
    // 4 rows above the control.
    const int above = hotRow >= 0 ? hotRow - topRow : visibleRows / 2;
    ListRect window;
    window.left = control.left;
    window.top = control.top - above * rowHeight;
    window.right = window.left + width;
    window.bottom = window.top + height;
    return window;
}

PopupListModel::MoveResult PopupListModel::MouseMove(int x, int y, const ListRect& window)
{
    MoveResult result;
    if (window.Contains(x, y))
    {
        if (!inside)
            result.timer = Timer::kStop;
        inside = true;
        if (rowHeight != 0)
        {
            const int row = (y - window.top) / rowHeight + topRow;
            if (row != hotRow)
            {
                hotRow = row;
                result.repaint = true;
            }
        }
        return result;
    }
    if (hotRow != -1)
    {
        hotRow = -1;
        result.repaint = true;
    }
    // Only straight above or below (the edges included) does the list scroll.
    if (x >= window.left && x <= window.right)
    {
        if (inside)
            result.timer = Timer::kStart;
        if (y < window.top)
        {
            // The division drops the fraction: 30 pixels above gives 0, raised to one row up, and
            // 120 above gives -2.
            scrollStep = (y - window.top) / kPixelsPerStep;
            if (scrollStep == 0)
                scrollStep = -1;
        }
        else if (y >= window.bottom)
            scrollStep = (y - window.top) / kPixelsPerStep; // from the top edge, as it was
    }
    inside = false;
    return result;
}

bool PopupListModel::Tick()
{
    topRow = std::clamp(topRow + scrollStep, 0, MaxTopRow());
    return scrollStep != 0;
}

std::string PopupListModel::HotText() const
{
    // The window is 2 pixels taller than its rows, so hotRow can be one past the last entry.
    return hotRow >= 0 && hotRow < Count() ? entries[static_cast<size_t>(hotRow)] : std::string();
}
} // namespace kestrune::popuplist
