// The drop-down menu of a list text, shared by the drop-list component and the drop lists
// that scripts open. The text is split at "," (line breaks count as separators, pieces are
// trimmed); "<<" opens a submenu level, ">>" closes one (never below the top), "-----" is a
// separator line that still takes a command id. An item followed by a deeper item is a
// submenu header and takes no id; every other item is a command: command k has the id
// kFirstMenuCommand + k and is item k + headerOffsets[k].
#pragma once

#include "components/gui/PopupMenuTracking.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPopupMenu;
class CSchematicControlArea;
class ITrackPopupMenu;

namespace droplist
{
struct DropListItems
{
    std::vector<CString> items;         // every item, headers and separators included
    std::vector<int32_t> levels;        // the submenu depth of each item
    std::vector<int32_t> headerOffsets; // per command: the headers before it

    // The item that command `command` is; the empty string outside the commands.
    CString CommandText(int command) const;
    // The text of the selection, read as the drop-list component reads it: the command's
    // item when the offsets know it, else the item of that index; empty outside the items.
    CString SelectedText(int selected) const;
};
// Scripts' nested lists take line breaks as part of their pieces (lineBreaksAsSeparators
// false).
DropListItems ParseDropList(const CString& text, bool lineBreaksAsSeparators = true);

// Whether the menu breaks into columns, every perColumn items.
struct DropListLayout
{
    bool columns = false;
    int perColumn = 0;
};
// The style ("Scroll", "AutoCol", a positive leading number, anything else as "AutoCol") for
// `itemCount` items of itemHeight pixels on a screen screenHeight pixels high.
DropListLayout ChooseDropListLayout(const CString& style, int itemCount, int itemHeight,
                                    int screenHeight);
// The same with the menu row height and this desktop's screen height.
DropListLayout ChooseDropListLayoutForScreen(const CString& style, int itemCount);

// The menu of the items; `tick` >= 0 below the number of items ticks command tick.
std::unique_ptr<CPopupMenu> BuildDropListMenu(const DropListItems& items,
                                              const DropListLayout& layout, int tick);

// Shows the menu at the corner of the window area (x + 0.5 and y + 0.5 cut toward zero)
// through the area's control parent for the target; false without a control parent or when
// the parent refused it. The pick comes to the target's OnPopupMenuCommand.
bool ShowDropListMenu(CSchematicControlArea& area, const CPopupMenu& menu, ITrackPopupMenu* target);
} // namespace droplist
