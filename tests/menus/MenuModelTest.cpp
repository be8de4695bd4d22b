// The menu and list rules without an X server: list texts into items, levels and header
// offsets; the drop-list menu (ids, submenus, separators, column breaks, the tick); the
// choice of columns; the menu layout, placement, scrolling and tracking; the popup list's
// placement, hot rows and scroll steps. Tables of cases throughout.
#include "components/gui/DropListMenu.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/PopupListModel.h"
#include "platform/x11/PopupMenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using kestrune::menus::kBorder;
using kestrune::menus::kRowHeight;
using kestrune::menus::MenuLevel;
using kestrune::menus::MenuTracker;

namespace
{
// Turns the parsed items into standard strings, which the test library can compare and print.
std::vector<std::string> Texts(const std::vector<CString>& items)
{
    std::vector<std::string> out;
    for (const CString& s : items)
        out.push_back(s.Str());
    return out;
}

// Every command id of the menu, depth first, as "text=id" (headers as "text>").
void Flatten(const CPopupMenu& menu, std::vector<std::string>* out)
{
    // A header appears as its text and ">", then its submenu's entries, then "<"; its id is left
    // out. A command's id may be followed by "s" for a separator, "v" for a tick and "|" for a
    // column break, in that order.
    for (const auto& item : menu.Items())
    {
        if (item.IsHeader())
        {
            out->push_back(item.text + ">");
            Flatten(*item.submenu, out);
            out->push_back("<");
        }
        else
            out->push_back(item.text + "=" + std::to_string(item.id) +
                           (item.IsSeparator() ? "s" : "") +
                           (item.flags & CPopupMenu::kChecked ? "v" : "") +
                           (item.flags & CPopupMenu::kMenuBarBreak ? "|" : ""));
    }
}

std::vector<std::string> MenuOf(const char* text, int tick = -1,
                                droplist::DropListLayout layout = {})
{
    const auto list = droplist::ParseDropList(text);
    std::vector<std::string> out;
    // The built menu is a temporary that lives until the end of this statement, so Flatten has to
    // copy out what it needs before returning.
    Flatten(*droplist::BuildDropListMenu(list, layout, tick), &out);
    return out;
}

// Ten pixels a character, whatever the font, so that expected widths can be worked out by hand:
// "three" is 50 wide.
int FixedWidth(const std::string& text)
{
    return static_cast<int>(text.size()) * 10;
}
} // namespace

TEST(DropListItems, ListTextsGiveItemsLevelsAndHeaderOffsets)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> items;
        std::vector<int32_t> levels;
        std::vector<int32_t> offsets;
    };
    // An offset belongs to a command, not to an item: command k is item k + offsets[k]. In the
    // first case B is a header, so command 1 is item 1 + 1 = 2, which is C, and command 3 is item
    // 4, E. A separator takes a place among the commands. Blanks and line breaks around an item
    // are trimmed.
    const Case cases[] = {
        {"A,B,<<,C,D,>>,E", {"A", "B", "C", "D", "E"}, {0, 0, 1, 1, 0}, {0, 1, 1, 1}},
        // An unmatched ">>" leaves the depth at 0.
        {">>,A,>>,B", {"A", "B"}, {0, 0}, {0, 0}},
        {"A,-----,B", {"A", "-----", "B"}, {0, 0, 0}, {0, 0, 0}},
        {" A ,\r\nB", {"A", "B"}, {0, 0}, {0, 0}},
        {"A,<<,<<,B,>>,>>,C", {"A", "B", "C"}, {0, 2, 0}, {1, 1}},
        {"", {}, {}, {}},
        {"<<", {}, {}, {0}},
        // A last item that would open a submenu has nothing deeper after it: a command.
        {"A,<<", {"A"}, {0}, {0}},
    };
    for (const Case& c : cases)
    {
        // The three results are checked side by side because they describe the same list: levels
        // runs parallel to items, while headerOffsets is shorter by the number of headers in the
        // cases that have items.
        const auto list = droplist::ParseDropList(c.text);
        EXPECT_EQ(Texts(list.items), c.items) << c.text;
        EXPECT_EQ(list.levels, c.levels) << c.text;
        EXPECT_EQ(list.headerOffsets, c.offsets) << c.text;
    }
}

TEST(DropListItems, CommandsAndTheSelectedTextSkipHeaders)
{
    const auto list = droplist::ParseDropList("A,B,<<,C,D,>>,E");
    // Commands are counted without the header B, so index 1 is C. The fifth entry lies past the
    // last command and must give an empty text, as a negative index does.
    const char* commands[] = {"A", "C", "D", "E", ""};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(list.CommandText(k).Str(), commands[k]) << k;
    EXPECT_EQ(list.CommandText(-1).Str(), "");
    // Index 2 is taken as a command first and gives D, although the item at position 2 is C.
    EXPECT_EQ(list.SelectedText(2).Str(), "D");
    // Index 4 is an item but no command: the item of that index.
    EXPECT_EQ(list.SelectedText(4).Str(), "E");
    EXPECT_EQ(list.SelectedText(5).Str(), "");
    EXPECT_EQ(list.SelectedText(-1).Str(), "");
}

TEST(DropListMenu, BuildsIdsSubmenusSeparatorsAndTheTick)
{
    struct Case
    {
        const char* text;
        int tick;
        std::vector<std::string> menu;
    };
    // Ids start at 64000 and follow the commands in depth-first order. A header uses up no id, but
    // a separator does, which is why B is 64002 in the third case. The tick is a command index
    // too: 2 marks D. Two opening marks in a row still make a single submenu.
    const Case cases[] = {
        {"A,B,<<,C,D,>>,E", -1, {"A=64000", "B>", "C=64001", "D=64002", "<", "E=64003"}},
        {"A,B,<<,C,D,>>,E", 2, {"A=64000", "B>", "C=64001", "D=64002v", "<", "E=64003"}},
        {"A,-----,B", -1, {"A=64000", "-----=64001s", "B=64002"}},
        {">>,A,>>,B", 1, {"A=64000", "B=64001v"}},
        // A tick beyond the items, or below 0, ticks nothing.
        {"A,B", 2, {"A=64000", "B=64001"}},
        {"A,B", -1, {"A=64000", "B=64001"}},
        {"A,<<,<<,B,>>,>>,C", -1, {"A>", "B=64000", "<", "C=64001"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuOf(c.text, c.tick), c.menu) << c.text;
}

TEST(DropListMenu, ColumnsBreakWhenTheCountIsAPositiveMultipleOfTheColumnLength)
{
    // Five items in columns of two: breaks before the third and the fifth; the submenu's own
    // count starts at 0.
    EXPECT_EQ(MenuOf("A,B,C,D,E", -1, {true, 2}),
              (std::vector<std::string>{"A=64000", "B=64001", "C=64002|", "D=64003", "E=64004|"}));
    // E is the third entry of the submenu and breaks there. F follows it in the list but is the
    // fourth entry of the top menu, at a count of 3, so it does not. Flatten shows no break on a
    // header, so H has no mark either way.
    EXPECT_EQ(MenuOf("A,B,H,<<,C,D,E,>>,F", -1, {true, 2}),
              (std::vector<std::string>{"A=64000", "B=64001", "H>", "C=64002", "D=64003",
                                        "E=64004|", "<", "F=64005"}));
    // Without columns nothing breaks.
    EXPECT_EQ(MenuOf("A,B,C", -1, {false, 1}),
              (std::vector<std::string>{"A=64000", "B=64001", "C=64002"}));
}

TEST(DropListLayout, StylesChooseColumnsOrScrolling)
{
    // perColumn is the resulting column length in rows, and columns tells whether the menu is to
    // break at that length. The length is worked out even where no break follows.
    struct Case
    {
        const char* style;
        int items;
        int screen;
        bool columns;
        int perColumn;
    };
    // For 52 items, 19 x 53 = 1007 still fits into 1024, so there is one column. A positive number
    // at the start of the style is used as the column length even when the items would fit. Zero
    // and unknown words fall back to the automatic choice, while a negative number turns columns
    // off.
    const Case cases[] = {
        // 1024 / 19 - 1 = 52 rows; 19 x (60 + 1) > 1024 breaks.
        {"", 60, 1024, true, 52},
        {"AutoCol", 60, 1024, true, 52},
        {"AutoCol", 52, 1024, false, 52},
        {"Scroll", 60, 1024, false, 52},
        {"12", 5, 1024, true, 12},
        {"12 rows", 5, 1024, true, 12},
        {"0", 60, 1024, true, 52},
        {"-3", 5, 1024, false, 52},
        {"scroll", 60, 1024, true, 52}, // exact and case-sensitive
        // A screen under two rows: no column length, one column (no division by zero).
        {"", 60, 20, false, 0},
        {"", 60, 0, false, -1},
    };
    for (const Case& c : cases)
    {
        const auto layout = droplist::ChooseDropListLayout(c.style, c.items, kRowHeight, c.screen);
        EXPECT_EQ(layout.columns, c.columns) << c.style << " " << c.items << " " << c.screen;
        EXPECT_EQ(layout.perColumn, c.perColumn) << c.style << " " << c.items << " " << c.screen;
    }
    // A menu built with a column length of 0 never divides by it.
    EXPECT_EQ(MenuOf("A,B", -1, {true, 0}), (std::vector<std::string>{"A=64000", "B=64001"}));
}

TEST(MenuLayout, ColumnsRowsAndWidths)
{
    // Two items in the first column and a third that starts a second one, which is enough to check
    // that widths are shared down a column and that rows start again at the top after a break.
    CPopupMenu menu;
    menu.AppendCommand(0, 1, "one");
    menu.AppendCommand(0, 2, "three");
    menu.AppendCommand(CPopupMenu::kMenuBarBreak, 3, "a");
    const auto layout = kestrune::menus::LayoutMenu(menu, FixedWidth);
    ASSERT_EQ(layout.cells.size(), 3u);
    // A column is as wide as its widest text, here the 50 pixels of "three", plus the room for the
    // tick, the padding and the submenu arrow. The shorter "one" gets the same width.
    const int first = kestrune::menus::kTickWidth + 50 + kestrune::menus::kTextPadding +
                      kestrune::menus::kArrowWidth;
    struct Cell
    {
        int x, y, w;
    };
    // The single letter in the second column needs less than the minimum, so that column takes
    // kMinColumnWidth.
    const Cell want[] = {{kBorder, kBorder, first},
                         {kBorder, kBorder + kRowHeight, first},
                         {kBorder + first, kBorder, kestrune::menus::kMinColumnWidth}};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(layout.cells[i].x, want[i].x) << i;
        EXPECT_EQ(layout.cells[i].y, want[i].y) << i;
        EXPECT_EQ(layout.cells[i].w, want[i].w) << i;
        EXPECT_EQ(layout.cells[i].h, kRowHeight) << i;
    }
    // The widths of the columns add up, but the height is that of the longest column, two rows
    // here. The border counts on both sides.
    EXPECT_EQ(layout.width, first + kestrune::menus::kMinColumnWidth + 2 * kBorder);
    EXPECT_EQ(layout.height, 2 * kRowHeight + 2 * kBorder);
}

TEST(MenuPlacement, StaysOnTheWorkAreaAndScrollsWhenTaller)
{
    CPopupMenu small, tall;
    for (int i = 0; i < 3; ++i)
        small.AppendCommand(0, 64000 + i, "x");
    for (int i = 0; i < 100; ++i)
        tall.AppendCommand(0, 64000 + i, "x");
    // The four numbers are edges, not a size: the area reaches from y = 24 to y = 600 and is 576
    // pixels high.
    const kestrune::DesktopRect work{0, 24, 800, 600};
    struct Case
    {
        const CPopupMenu* menu;
        int x, y;
        int wantX, wantY, wantH;
        bool scrolls;
    };
    const int smallH = 3 * kRowHeight + 2;
    // The width comes from the layout itself, so the expected positions follow when paddings or
    // minimum widths change.
    const int smallW = kestrune::menus::LayoutMenu(small, FixedWidth).width;
    // Near the right edge the menu moves to the other side of the point, to 790 - smallW, instead
    // of just sliding back to the edge. At the bottom it slides up until it ends at 600, and at
    // the top left it is pushed in to (0, 24). The tall menu takes the full 576 pixels and
    // scrolls.
    const Case cases[] = {
        {&small, 100, 100, 100, 100, smallH, false},
        {&small, 790, 590, 790 - smallW, 600 - smallH, smallH, false},
        {&small, -50, 0, 0, 24, smallH, false},
        {&tall, 100, 300, 100, 24, 576, true},
    };
    for (const Case& c : cases)
    {
        const MenuLevel level = kestrune::menus::PlaceMenu(*c.menu, FixedWidth, c.x, c.y, work);
        EXPECT_EQ(level.window.x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(level.window.y, c.wantY) << c.x << "," << c.y;
        EXPECT_EQ(level.window.h, c.wantH) << c.x << "," << c.y;
        EXPECT_EQ(level.scrolls, c.scrolls) << c.x << "," << c.y;
    }
}

TEST(MenuPlacement, AMenuOfAnyLengthIsNoLargerThanTheWorkArea)
{
    // A column per item: far wider than the screen, cut off at the work area's width.
    CPopupMenu wide;
    for (int i = 0; i < 100000; ++i)
        wide.AppendCommand(CPopupMenu::kMenuBarBreak, 64000 + i, "x");
    // The asked-for x of 300 gives way to 0, since a window as wide as the work area fits nowhere
    // else. Its height stays that of one row because each item opens a new column.
    const MenuLevel level = kestrune::menus::PlaceMenu(wide, FixedWidth, 300, 10, {0, 0, 800, 600});
    EXPECT_EQ(level.window.w, 800);
    EXPECT_EQ(level.window.x, 0);
    EXPECT_EQ(level.window.h, kRowHeight + 2);
    // Without a desktop to keep to, still bounded.
    const MenuLevel bare = kestrune::menus::PlaceMenu(wide, FixedWidth, 0, 0, {});
    EXPECT_LE(bare.window.w, 8192);
}

TEST(MenuPlacement, HitTestsAndScrollingOfATallMenu)
{
    CPopupMenu tall;
    for (int i = 0; i < 100; ++i)
        tall.AppendCommand(0, 64000 + i, "x");
    // A hundred rows in a 400 pixel work area make the menu scroll. The window starts at (0, 0),
    // so window and screen coordinates coincide in the hit tests below.
    MenuLevel level = kestrune::menus::PlaceMenu(tall, FixedWidth, 0, 0, {0, 0, 800, 400});
    ASSERT_TRUE(level.scrolls);
    const int bar = kestrune::menus::kScrollBarHeight;
    int item = -1;
    // When the menu scrolls, a strip at the top and one at the bottom of the window belong to the
    // scroll bars, so a point two pixels down hits the upper bar and not the first item.
    EXPECT_EQ(level.HitTest(10, 2, &item), MenuLevel::Hit::kScrollUp);
    EXPECT_EQ(level.HitTest(10, 399, &item), MenuLevel::Hit::kScrollDown);
    // The first row starts below the upper bar and the border. The same point is tried again after
    // scrolling by three rows and then has to hit item 3.
    ASSERT_EQ(level.HitTest(10, bar + kBorder + 1, &item), MenuLevel::Hit::kItem);
    EXPECT_EQ(item, 0);
    EXPECT_FALSE(level.ScrollRows(-1)); // at the top already
    EXPECT_TRUE(level.ScrollRows(3));
    ASSERT_EQ(level.HitTest(10, bar + kBorder + 1, &item), MenuLevel::Hit::kItem);
    EXPECT_EQ(item, 3);
    // A step far past the end stops at the maximum and still answers true, because the position
    // did change. The answer is false when nothing moves, as at the top above.
    EXPECT_TRUE(level.ScrollRows(1000));
    EXPECT_EQ(level.scroll, level.MaxScroll());
    // The scroll position is in pixels: the height of all rows and both borders, less what is
    // visible between the two bars.
    EXPECT_EQ(level.MaxScroll(), 100 * kRowHeight + 2 * kBorder - (400 - 2 * bar));
    // Scrolling an item into view goes just as far as needed: the first item brings the position
    // back to 0, the last one to the maximum.
    level.ScrollIntoView(0);
    EXPECT_EQ(level.scroll, 0);
    level.ScrollIntoView(99);
    EXPECT_EQ(level.scroll, level.MaxScroll());
    EXPECT_EQ(level.HitTest(900, 10, &item), MenuLevel::Hit::kNone);
}

namespace
{
// The drop list "A,B,<<,C,D,>>,E" tracked at (100, 100) on an 800 x 600 work area.
struct Tracked
{
    Tracked()
        : menu(droplist::BuildDropListMenu(droplist::ParseDropList("A,B,<<,C,D,>>,E"), {}, -1)),
          tracker(*menu, FixedWidth, {0, 0, 800, 600}, 100, 100)
    {
    }
    // The middle of item `i` of level `level`.
    std::pair<int, int> At(size_t level, int i)
    {
        // The rectangle is in screen coordinates, as Motion, Press and Release take them. The
        // level has to be open when this is called, because Levels() is indexed without a check.
        const auto r = tracker.Levels()[level].ItemOnScreen(i);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // Declared before the tracker, because members are built in this order and the tracker's
    // constructor is given *menu.
    std::unique_ptr<CPopupMenu> menu;
    MenuTracker tracker;
};
} // namespace

TEST(MenuTracking, PickingDOpensTheSubmenuAndAnswersItsId)
{
    Tracked t;
    // Item 1 is the header B. Moving onto it is enough to open its submenu, with no press needed.
    auto [bx, by] = t.At(0, 1);
    t.tracker.Motion(bx, by);
    ASSERT_EQ(t.tracker.Levels().size(), 2u);
    // The submenu opens on the header's right, level with it.
    EXPECT_EQ(t.tracker.Levels()[1].window.x, t.tracker.Levels()[0].window.x +
                                                  t.tracker.Levels()[0].layout.cells[1].x +
                                                  t.tracker.Levels()[0].layout.cells[1].w);
    // Item 1 of the submenu is D. Its position can be asked for only now that the second level
    // exists.
    auto [dx, dy] = t.At(1, 1);
    t.tracker.Motion(dx, dy);
    t.tracker.Press(dx, dy);
    t.tracker.Release(dx, dy);
    EXPECT_TRUE(t.tracker.IsDone());
    // A has 64000, the header B has no id, C has 64001 and D 64002.
    EXPECT_EQ(t.tracker.PickedId(), 64002);
}

TEST(MenuTracking, ReleasesPressesAndKeys)
{
    // One input to the tracker. A key step reads just the key; the other kinds read just the
    // position, so the default key has no effect on them.
    struct Step
    {
        enum Kind
        {
            kMove,
            kPress,
            kRelease,
            kKey,
        } kind;
        int level, item; // where: item -1 outside every level, -2 the opening point
        MenuTracker::Key key = MenuTracker::Key::kEscape;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        // What must hold after the last step: whether tracking has ended, the picked id, with 0
        // for none, and how many menu levels are still listed.
        bool done;
        int picked;
        size_t levels;
    };
    using K = MenuTracker::Key;
    // With nothing hot, Down goes to the first item and Up to the last. In the submenu case, two
    // Downs reach B, Right opens its submenu with C hot, and one more Down reaches D, 64002. A
    // release picks only after the pointer has moved, so the click that opened the menu does not
    // choose what happens to lie under it.
    const Case cases[] = {
        {"the opening click's release picks nothing", {{Step::kRelease, 0, -2}}, false, 0, 1},
        {"a release after a move picks",
         {{Step::kMove, 0, 2}, {Step::kRelease, 0, 2}},
         true,
         64003,
         1},
        {"a header does not pick", {{Step::kMove, 0, 1}, {Step::kRelease, 0, 1}}, false, 0, 2},
        {"a press outside cancels", {{Step::kPress, 0, -1}}, true, 0, 1},
        {"a release outside keeps the menu",
         {{Step::kMove, 0, 0}, {Step::kRelease, 0, -1}},
         false,
         0,
         1},
        {"Escape on the top menu cancels", {{Step::kKey, 0, 0, K::kEscape}}, true, 0, 1},
        {"Down, Return picks A",
         {{Step::kKey, 0, 0, K::kDown}, {Step::kKey, 0, 0, K::kReturn}},
         true,
         64000,
         1},
        {"Up wraps to E",
         {{Step::kKey, 0, 0, K::kUp}, {Step::kKey, 0, 0, K::kReturn}},
         true,
         64003,
         1},
        {"Right opens the submenu, Down, Return picks D",
         {{Step::kKey, 0, 0, K::kDown},
          {Step::kKey, 0, 0, K::kDown},
          {Step::kKey, 0, 0, K::kRight},
          {Step::kKey, 0, 0, K::kDown},
          {Step::kKey, 0, 0, K::kReturn}},
         true,
         64002,
         2},
        {"Escape in the submenu closes only it",
         {{Step::kMove, 0, 1}, {Step::kKey, 0, 0, K::kEscape}},
         false,
         0,
         1},
        {"moving onto a command closes the submenu",
         {{Step::kMove, 0, 1}, {Step::kMove, 0, 0}},
         false,
         0,
         1},
    };
    for (const Case& c : cases)
    {
        // Each case starts with a newly opened menu, so the hot item and the open levels of one
        // case cannot affect the next.
        Tracked t;
        for (const Step& s : c.steps)
        {
            int x = 5, y = 5; // outside the menu
            if (s.item == -2)
                std::tie(x, y) = std::pair{100, 100};
            else if (s.item >= 0)
                std::tie(x, y) = t.At(static_cast<size_t>(s.level), s.item);
            switch (s.kind)
            {
            case Step::kMove:
                t.tracker.Motion(x, y);
                break;
            case Step::kPress:
                t.tracker.Press(x, y);
                break;
            case Step::kRelease:
                t.tracker.Release(x, y);
                break;
            case Step::kKey:
                t.tracker.KeyDown(s.key);
                break;
            }
        }
        EXPECT_EQ(t.tracker.IsDone(), c.done) << c.what;
        EXPECT_EQ(t.tracker.PickedId(), c.picked) << c.what;
        EXPECT_EQ(t.tracker.Levels().size(), c.levels) << c.what;
    }
}

TEST(MenuTracking, SeparatorsAreSkippedByKeysAndNeverPicked)
{
    auto menu = droplist::BuildDropListMenu(droplist::ParseDropList("A,-----,B"), {}, -1);
    MenuTracker tracker(*menu, FixedWidth, {0, 0, 800, 600}, 100, 100);
    // Five pixels into the row is well inside it. The move makes the separator hot, so the release
    // is not ignored as the opening click's and really tests that a separator is not picked.
    const auto sep = tracker.Levels()[0].ItemOnScreen(1);
    tracker.Motion(sep.x + 5, sep.y + 5);
    tracker.Release(sep.x + 5, sep.y + 5);
    EXPECT_FALSE(tracker.IsDone());
    tracker.KeyDown(MenuTracker::Key::kDown); // from the hot separator to B
    tracker.KeyDown(MenuTracker::Key::kReturn);
    // The separator used up 64001, so B is 64002.
    EXPECT_EQ(tracker.PickedId(), 64002);
}

// A script's disabled entries are greyed: a release or Return on them picks nothing, and the
// other entries still pick.
TEST(MenuTracking, GreyedEntriesAreNeverPicked)
{
    auto menu = droplist::BuildDropListMenu(droplist::ParseDropList("A,B,C"), {}, -1);
    // GrayCommand finds the entry by its id and tells whether there was one: the menu has 64000 to
    // 64002, so 64009 gives false.
    ASSERT_TRUE(menu->GrayCommand(64001));
    EXPECT_FALSE(menu->GrayCommand(64009));
    MenuTracker tracker(*menu, FixedWidth, {0, 0, 800, 600}, 100, 100);
    const auto b = tracker.Levels()[0].ItemOnScreen(1);
    tracker.Motion(b.x + 5, b.y + 5);
    tracker.Release(b.x + 5, b.y + 5);
    EXPECT_FALSE(tracker.IsDone());
    // B is still hot from the move above, so Return is aimed at the greyed entry and has to leave
    // the menu open.
    tracker.KeyDown(MenuTracker::Key::kReturn);
    EXPECT_FALSE(tracker.IsDone());
    // The same move and release on the next entry does pick, which shows that the refusal belongs
    // to B and that the tracker still works after it.
    const auto c = tracker.Levels()[0].ItemOnScreen(2);
    tracker.Motion(c.x + 5, c.y + 5);
    tracker.Release(c.x + 5, c.y + 5);
    EXPECT_TRUE(tracker.IsDone());
    EXPECT_EQ(tracker.PickedId(), 64002);
}

// ---- the popup list ----

using kestrune::popuplist::ListRect;
using kestrune::popuplist::PopupListModel;

namespace
{
PopupListModel ListOf(int entries, int maxRows = 8)
{
    // Entries are named "a", "b", "c" and so on, so a letter gives its index: "k" is entry 10. Up
    // to 26 entries the names are letters.
    PopupListModel m;
    for (int i = 0; i < entries; ++i)
        m.entries.push_back(std::string(1, static_cast<char>('a' + i)));
    m.maxRows = maxRows;
    return m;
}
} // namespace

TEST(PopupListModel, TheCurrentEntryLiesOverTheControl)
{
    // Left, top, right and bottom: a control 80 pixels wide and 14 high, the same height as one
    // list row.
    const ListRect control{100, 200, 180, 214};
    struct Case
    {
        int entries;
        int maxRows;
        const char* current;
        int hot, top, visible;
        int windowTop;
    };
    const int row = 14;
    // For "k", entry 10, four rows go above it: the list starts at 10 - 4 = 6 and the window at
    // 200 - 4 * 14 = 144. For "l", the last of 12, the list cannot start later than 12 - 8 = 4, so
    // seven rows lie above it and the window starts at 200 - 98 = 102.
    const Case cases[] = {
        {20, 8, "c", 2, 0, 8, 200 - 2 * row},
        {20, 8, "k", 10, 6, 8, 200 - 4 * row},
        // Near the end: the last eight entries, the current one still over the control.
        {12, 8, "l", 11, 4, 8, 200 - 7 * row},
        {3, 8, "b", 1, 0, 3, 200 - 1 * row},
        // No current entry: the middle row lies over the control.
        {20, 8, "zz", -1, 0, 8, 200 - 4 * row},
        {20, 1, "k", 10, 10, 1, 200},
    };
    for (const Case& c : cases)
    {
        PopupListModel m = ListOf(c.entries, c.maxRows);
        // Locate must come first: Place puts the window where the hot row it found lies over the
        // control.
        m.Locate(c.current);
        const ListRect w = m.Place(control, 30, row);
        EXPECT_EQ(m.hotRow, c.hot) << c.current;
        EXPECT_EQ(m.topRow, c.top) << c.current;
        EXPECT_EQ(m.visibleRows, c.visible) << c.current;
        EXPECT_EQ(w.top, c.windowTop) << c.current;
        EXPECT_EQ(w.left, 100);
        // The two extra pixels are the frame, on top of the visible rows.
        EXPECT_EQ(w.Height(), c.visible * row + 2) << c.current;
        // 30 + 4, or + 12 with the scroll arrows, but at least the control's 80.
        EXPECT_EQ(w.Width(), 80);
        // The rule behind the table: counted from the window's top, the current row starts at the
        // control's own top edge, 200. Without a current entry there is no such row to check.
        if (c.hot >= 0)
        {
            EXPECT_EQ(w.top + (c.hot - c.top) * row, 200) << c.current;
        }
    }
    // Twenty entries do not fit into eight rows, so the width is 100 + 12 with the scroll arrows;
    // three entries need no arrows and give 100 + 4. Both exceed the control's 80.
    PopupListModel wide = ListOf(20);
    wide.Locate("a");
    EXPECT_EQ(wide.Place(control, 100, row).Width(), 112);
    PopupListModel few = ListOf(3);
    few.Locate("a");
    EXPECT_EQ(few.Place(control, 100, row).Width(), 104);
    // No entries: two pixels high.
    PopupListModel none = ListOf(0);
    none.Locate("");
    EXPECT_EQ(none.Place(control, 0, 0).Height(), 2);
    EXPECT_EQ(none.HotText(), "");
}

TEST(PopupListModel, MovesSetTheHotRowTheTimerAndTheScrollStep)
{
    // Window (100, 100)-(180, 214): 8 rows of 14 pixels and the frame.
    const ListRect window{100, 100, 180, 214};
    using Timer = PopupListModel::Timer;
    // insideBefore stands for where the pointer was at the previous move. The timer depends on it:
    // leaving upwards or downwards starts it, coming back stops it.
    struct Case
    {
        const char* what;
        bool insideBefore;
        int x, y;
        int hot;
        Timer timer;
        int step;
        bool insideAfter;
    };
    // With topRow 2, y = 143 is 43 pixels down, 43 / 14 = 3, and 3 + 2 makes entry 5 hot. Above
    // the window the step is the distance divided by 50, but at least one row: 1 and 50 pixels
    // both give -1, 120 give -2. After a sideways exit the step is set but the timer is left as it
    // is.
    const Case cases[] = {
        {"inside, row 3", true, 120, 100 + 3 * 14 + 1, 5, Timer::kKeep, 0, true},
        {"back inside stops the timer", false, 120, 101, 2, Timer::kStop, 0, true},
        {"just above: one row up", true, 120, 99, -1, Timer::kStart, -1, false},
        {"50 above: still one", true, 120, 50, -1, Timer::kStart, -1, false},
        {"120 above: two", true, 120, -20, -1, Timer::kStart, -2, false},
        {"above on the right edge counts as above", true, 180, 90, -1, Timer::kStart, -1, false},
        // Below, the step counts from the top edge: 10 below a 114-high window is 124 / 50.
        {"10 below: from the top edge", true, 120, 224, -1, Timer::kStart, 2, false},
        {"sideways: no scrolling", true, 181, 150, -1, Timer::kKeep, 0, false},
        {"above after a sideways exit: no new timer", false, 120, 99, -1, Timer::kKeep, -1, false},
    };
    for (const Case& c : cases)
    {
        // A new list for each case, with the row height and first row set by hand in place of
        // Locate and Place, so the result depends on the move alone.
        PopupListModel m = ListOf(20);
        m.rowHeight = 14;
        m.topRow = 2;
        m.inside = c.insideBefore;
        const auto result = m.MouseMove(c.x, c.y, window);
        EXPECT_EQ(m.hotRow, c.hot) << c.what;
        EXPECT_EQ(result.timer, c.timer) << c.what;
        EXPECT_EQ(m.scrollStep, c.step) << c.what;
        EXPECT_EQ(m.inside, c.insideAfter) << c.what;
    }
}

TEST(PopupListModel, TicksMoveByTheStepWithinTheEntries)
{
    PopupListModel m = ListOf(20);
    // With 20 entries and 8 visible rows, the first row can be 0 to 12. So 1 - 3 stops at 0 and 11
    // + 4 stops at 12. A step of 0 moves nothing and asks for no repaint.
    m.visibleRows = 8;
    struct Case
    {
        int top, step, want;
        bool repaint;
    };
    const Case cases[] = {
        {5, -1, 4, true}, {1, -3, 0, true}, {5, 2, 7, true}, {11, 4, 12, true}, {5, 0, 5, false}};
    for (const Case& c : cases)
    {
        m.topRow = c.top;
        m.scrollStep = c.step;
        EXPECT_EQ(m.Tick(), c.repaint) << c.top << " " << c.step;
        EXPECT_EQ(m.topRow, c.want) << c.top << " " << c.step;
    }
}

TEST(MenuLayout, ATitleRowIsItsTextsHeightAndTwelvePixelsAndIsNeverPicked)
{
    // The text height of bold 13-pixel Tahoma (its stand-in face) as the drawing layer
    // measures it.
    const Gdiplus::Font font("Tahoma", 13.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::RectF bounds;
    ASSERT_EQ(Gdiplus::Graphics::MeasureStringStatic("Add Code Snippets", -1, &font,
                                                     Gdiplus::RectF(0, 0, 0, 0), nullptr, &bounds),
              Gdiplus::Ok);
    // The measured height is a fraction and is rounded up before the 12 pixels are added. An empty
    // title has no text height and keeps just the 12.
    const int title = static_cast<int>(std::ceil(bounds.Height)) + 12;
    EXPECT_EQ(kestrune::menus::TitleRowHeight("Add Code Snippets"), title);
    EXPECT_EQ(kestrune::menus::TitleRowHeight(""), 12);
    // A title, a separator and a command, to show that the rows below a title start lower by its
    // own height, while the separator takes a full normal row.
    CPopupMenu menu;
    menu.AppendCommand(CPopupMenu::kTitle, 0, "Add Code Snippets");
    menu.AppendCommand(CPopupMenu::kSeparator, 0, "");
    menu.AppendCommand(0, 64000, "a");
    const auto layout = kestrune::menus::LayoutMenu(menu, FixedWidth);
    ASSERT_EQ(layout.cells.size(), 3u);
    EXPECT_EQ(layout.cells[0].y, kBorder);
    EXPECT_EQ(layout.cells[0].h, title);
    EXPECT_EQ(layout.cells[1].y, kBorder + title);
    EXPECT_EQ(layout.cells[2].y, kBorder + title + kRowHeight);
    EXPECT_EQ(layout.height, title + 2 * kRowHeight + 2 * kBorder);
    EXPECT_FALSE(menu.Items()[0].IsPickable());
    EXPECT_TRUE(menu.Items()[2].IsPickable());
}
