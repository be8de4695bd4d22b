// The drop-down menu of a list text (see DropListMenu.h).
#include "components/gui/DropListMenu.h"

#include "engine/ISchematicControlParent.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/text/StringUtils.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/X11Desktop.h"
#include "schematic/CInstModuleGui.h"

#include <climits>

namespace droplist
{
namespace
{
const char* const kSeparatorItem = "-----";

// The leading decimal number of the style (an optional sign, then digits), 0 when none.
long long LeadingNumber(const CString& style)
{
    const std::string& s = style.Str();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (s[i] - '0'), INT_MAX);
    return negative ? -value : value;
}
} // namespace

CString DropListItems::CommandText(int command) const
{
    if (command < 0 || static_cast<size_t>(command) >= headerOffsets.size())
        return CString();
    const size_t item = static_cast<size_t>(command) + static_cast<size_t>(headerOffsets[command]);
    return item < items.size() ? items[item] : CString();
}

CString DropListItems::SelectedText(int selected) const
{
    if (selected < 0 || static_cast<size_t>(selected) >= items.size())
        return CString();
    const size_t index = static_cast<size_t>(selected);
    if (index < headerOffsets.size())
    {
        const size_t item = index + static_cast<size_t>(headerOffsets[index]);
        if (item < items.size())
            return items[item];
    }
    return items[index];
}

DropListItems ParseDropList(const CString& text, bool lineBreaksAsSeparators)
{
    DropListItems out;
    CStringList pieces;
    SplitString(text, pieces, ",", true, lineBreaksAsSeparators);
    int depth = 0, headers = 0;
    for (const CString& piece : pieces)
    {
        if (piece == "<<")
        {
            ++depth;
            continue;
        }
        if (piece == ">>")
        {
            depth = depth > 0 ? depth - 1 : 0;
            continue;
        }
        if (!out.items.empty())
        {
            if (out.levels.back() < depth)
                ++headers; // the previous item opens a submenu
            else
                out.headerOffsets.push_back(headers);
        }
        out.items.push_back(piece);
        out.levels.push_back(depth);
    }
    if (!pieces.empty())
        out.headerOffsets.push_back(headers); // the last item's
    return out;
}

DropListLayout ChooseDropListLayout(const CString& style, int itemCount, int itemHeight,
                                    int screenHeight)
{
    DropListLayout layout;
    const int h = itemHeight > 0 ? itemHeight : 1;
    layout.perColumn = screenHeight / h - 1;
    layout.columns = static_cast<long long>(h) * (static_cast<long long>(itemCount) + 1) >
                     static_cast<long long>(screenHeight);
    if (style == "Scroll")
        layout.columns = false;
    else if (style != "AutoCol" && !style.Str().empty() && LeadingNumber(style) > 0)
    {
        layout.perColumn = static_cast<int>(LeadingNumber(style));
        layout.columns = true;
    }
    // A screen lower than two rows leaves no rows to a column: one column then.
    if (layout.perColumn <= 0)
        layout.columns = false;
    return layout;
}

DropListLayout ChooseDropListLayoutForScreen(const CString& style, int itemCount)
{
    int32_t width = 0, height = 0;
    if (!kestrune::GetScreenSize(&width, &height))
        height = 0;
    return ChooseDropListLayout(style, itemCount, kestrune::menus::kRowHeight, height);
}

std::unique_ptr<CPopupMenu> BuildDropListMenu(const DropListItems& list,
                                              const DropListLayout& layout, int tick)
{
    auto top = std::make_unique<CPopupMenu>();
    std::vector<CPopupMenu*> menus{top.get()};
    std::vector<int> counts{0};
    int nextId = kFirstMenuCommand;
    const size_t n = std::min(list.items.size(), list.levels.size());
    for (size_t k = 0; k < n; ++k)
    {
        uint32_t flags = 0;
        if (layout.columns && layout.perColumn > 0 && counts.back() > 0 &&
            counts.back() % layout.perColumn == 0)
            flags = CPopupMenu::kMenuBarBreak;
        if (list.items[k] == kSeparatorItem)
            flags |= CPopupMenu::kSeparator;
        if (k > 0 && list.levels[k] < list.levels[k - 1])
            for (int up = list.levels[k - 1] - list.levels[k]; up > 0 && menus.size() > 1; --up)
            {
                menus.pop_back();
                counts.pop_back();
            }
        ++counts.back();
        const std::string& text = list.items[k].Str();
        if (k + 1 < n && list.levels[k + 1] > list.levels[k])
        {
            menus.push_back(&menus.back()->AppendSubmenu(CPopupMenu::kPopup, text));
            counts.push_back(0);
            continue;
        }
        menus.back()->AppendCommand(flags, nextId++, text);
    }
    if (tick >= 0 && static_cast<size_t>(tick) < list.items.size())
        top->CheckCommand(kFirstMenuCommand + tick);
    return top;
}

bool ShowDropListMenu(CSchematicControlArea& area, const CPopupMenu& menu, ITrackPopupMenu* target)
{
    ISchematicControlParent* parent = area.GetParent();
    if (!parent)
        return false;
    const Gdiplus::RectF rect = area.GetRect();
    const Gdiplus::PointF corner(static_cast<float>(static_cast<int>(rect.X + 0.5f)),
                                 static_cast<float>(static_cast<int>(rect.Y + 0.5f)));
    return parent->TrackPopupMenu(target, corner, const_cast<CPopupMenu*>(&menu));
}
} // namespace droplist
