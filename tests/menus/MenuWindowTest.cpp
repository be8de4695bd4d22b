// The menu and list windows under Xvfb (1280 x 1024), driven by xdotool as a user's mouse and
// keys and looked at with xwininfo and xprop: a drop list in a view window picks D of
// "A,B,<<,C,D,>>,E" through its submenu and sends 2 and "D"; long lists break into columns of
// the screen's height or of the style's count, or scroll; the editor window tracks a drop
// list's menu too. The popup list opens with its current entry over the control, a still
// release picks it, and its scrolling, driven by a fake clock, moves a row per 100 ms plus one
// per 50 pixels above and counts from the top below. After every menu and list the pointer and
// the keyboard are free again (another client can grab them).
#include "platform/x11/MenuWindow.h"
#include "components/gui/CInstGuiDropList.h"
#include "components/gui/CInstGuiPopupList.h"
#include "components/gui/CInstViewWindow.h"
#include "components/gui/CViewWindow.h"
#include "components/gui/DropListMenu.h"
#include "editor/CSchematicWnd.h"
#include "engine/ComponentFactory.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/editor_host/XInputSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SchematicWindowRig.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

using xinput::Xdotool;
using xinput::XwininfoField;

namespace
{
using namespace std::chrono_literals;

// The shown menu and list windows, as xdotool finds them by their class.
std::vector<unsigned long> PopupWindows()
{
    const auto r =
        xinput::Run("xdotool", {"search", "--onlyvisible", "--class", kestrune::kPopupListClass});
    std::vector<unsigned long> ids;
    std::istringstream in(r.output);
    unsigned long id = 0;
    while (in >> id)
        ids.push_back(id);
    return ids;
}

// Waits up to three seconds, without the UI lock (the loop keeps running meanwhile).
template <class Condition> bool WaitX(Condition condition)
{
    for (int i = 0; i < 150; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct Geometry
{
    int x, y, w, h;
};
Geometry GeometryOf(unsigned long id)
{
    return {XwininfoField(id, "Absolute upper-left X:"),
            XwininfoField(id, "Absolute upper-left Y:"), XwininfoField(id, "Width:"),
            XwininfoField(id, "Height:")};
}

// Another client can take the pointer and the keyboard: no grab of ours is left.
bool PointerAndKeyboardFree()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    const bool pointer = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                      None, None, CurrentTime) == GrabSuccess;
    const bool keyboard =
        XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XCloseDisplay(d);
    return pointer && keyboard;
}

std::string Items(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::string("item ") + std::to_string(i);
    return s;
}

// A view window (400 x 300, centred: its client area at (440, 362)) whose View output holds the
// component under test.
struct ViewHost
{
    ViewHost()
    {
        kestrune::UiLock ui;
        view = static_cast<CInstViewWindow*>(modeltest::Place(
            root, CreateComponentById(CInstViewWindow::kTypeId, &engine, root, 0, 0)));
        show = Source(modeltest::kBoolean, view, 0);
        width = Source(modeltest::kInt, view, 1);
        height = Source(modeltest::kInt, view, 2);
    }
    modeltest::TestSource* Source(int type, CInst* to, int input)
    {
        auto* s = modeltest::Place(root, new modeltest::TestSource(root, type));
        modeltest::Wire(root, s, 0, to, input);
        return s;
    }
    modeltest::TestSink* Sink(int type, CInst* from, int output)
    {
        auto* s = modeltest::Place(root, new modeltest::TestSink(root, type));
        modeltest::Wire(root, from, output, s, 0);
        return s;
    }
    bool Show()
    {
        {
            kestrune::UiLock ui;
            show->b = true;
            width->i = 400;
            height->i = 300;
        }
        show->Fire();
        return xinput::WaitFor(
                   [&]
                   { return view->IsWindowVisible() && view->GetWindow().GetPaintCount() > 0; }) &&
               WaitX([&] { return XwininfoField(Id(), "Map State:") != 0; });
    }
    unsigned long Id() { return view->GetWindow().GetSystemWindow().GetId(); }
    int ClientX() { return XwininfoField(Id(), "Absolute upper-left X:"); }
    int ClientY() { return XwininfoField(Id(), "Absolute upper-left Y:"); }

    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    CInstViewWindow* view = nullptr;
    modeltest::TestSource *show, *width, *height;
};

struct DropRig : ViewHost
{
    DropRig()
    {
        kestrune::UiLock ui;
        drop = static_cast<CInstGuiDropList*>(modeltest::Place(
            root, CreateComponentById(CInstGuiDropList::kTypeId, &engine, root, 0, 0)));
        modeltest::Wire(root, view, 0, drop, 0);
        x = Source(modeltest::kFloat, drop, 1);
        y = Source(modeltest::kFloat, drop, 2);
        items = Source(modeltest::kString, drop, 3);
        open = Source(modeltest::kTrigger, drop, 4);
        style = Source(modeltest::kString, drop, 6);
        text = Sink(modeltest::kString, drop, 0);
        index = Sink(modeltest::kInt, drop, 1);
        x->f = 2;
        y->f = 3;
    }
    void Open(const std::string& list, const char* styleText)
    {
        kestrune::UiLock ui;
        items->s = list.c_str();
        style->s = styleText;
        open->Fire();
    }
    CInstGuiDropList* drop = nullptr;
    modeltest::TestSource *x, *y, *items, *open, *style;
    modeltest::TestSink *text, *index;
};

// The middle of row `row` of a menu window.
std::pair<int, int> RowOf(const Geometry& g, int row)
{
    return {g.x + 30, g.y + kestrune::menus::kBorder + row * kestrune::menus::kRowHeight +
                          kestrune::menus::kRowHeight / 2};
}

bool MoveTo(std::pair<int, int> p)
{
    return Xdotool({"mousemove", std::to_string(p.first), std::to_string(p.second)});
}
} // namespace

TEST(DropListWindow, PickingDThroughItsSubmenuSends2AndD)
{
    DropRig rig;
    ASSERT_TRUE(rig.Show());
    rig.Open("A,B,<<,C,D,>>,E", "");
    ASSERT_TRUE(WaitX([] { return PopupWindows().size() == 1; }));
    const unsigned long topId = PopupWindows().front();
    const Geometry top = GeometryOf(topId);
    // At the view point (2, 3): client pixel (16, 24).
    EXPECT_EQ(top.x, rig.ClientX() + 16);
    EXPECT_EQ(top.y, rig.ClientY() + 24);
    EXPECT_EQ(top.h, 3 * kestrune::menus::kRowHeight + 2);
    const std::string props = xinput::Xprop(topId);
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"VXPopupList\", \"VXPopupList\""), std::string::npos)
        << props;
    EXPECT_NE(xinput::Run("xwininfo", {"-id", std::to_string(topId)})
                  .output.find("Override Redirect State: yes"),
              std::string::npos);

    ASSERT_TRUE(MoveTo(RowOf(top, 1))); // B opens its submenu
    ASSERT_TRUE(WaitX([] { return PopupWindows().size() == 2; }));
    unsigned long subId = 0;
    for (unsigned long id : PopupWindows())
        if (id != topId)
            subId = id;
    const Geometry sub = GeometryOf(subId);
    EXPECT_EQ(sub.x, top.x + top.w - kestrune::menus::kBorder);
    ASSERT_TRUE(MoveTo(RowOf(sub, 1))); // D
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(xinput::WaitFor([&] { return rig.index->triggers > 0; }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(rig.text->triggers, 1);
        EXPECT_EQ(rig.index->triggers, 1);
        EXPECT_EQ(rig.index->PullInt(), 2);
        EXPECT_EQ(rig.text->PullString().Str(), "D");
        EXPECT_EQ(rig.drop->GetSelected(), 2);
        // Text first, then the index.
        EXPECT_LT(rig.text->stamps.front(), rig.index->stamps.front());
    }
    EXPECT_TRUE(WaitX([] { return PopupWindows().empty(); }));
    EXPECT_TRUE(PointerAndKeyboardFree());
}

TEST(DropListWindow, LongListsBreakIntoColumnsOfTheScreensHeightOrTheStylesCountOrScroll)
{
    struct Case
    {
        const char* style;
        int items;
        int height; // of the window
        int columns;
    };
    const int row = kestrune::menus::kRowHeight;
    const Case cases[] = {
        // 1024 / 19 - 1 = 52 rows a column.
        {"", 60, 52 * row + 2, 2},
        {"AutoCol", 60, 52 * row + 2, 2},
        {"12", 30, 12 * row + 2, 3},
        // Scrolling: as high as the work area (the whole screen here), at its top.
        {"Scroll", 60, 1024, 1},
    };
    DropRig rig;
    ASSERT_TRUE(rig.Show());
    for (const Case& c : cases)
    {
        rig.Open(Items(c.items), c.style);
        ASSERT_TRUE(WaitX([] { return PopupWindows().size() == 1; })) << c.style;
        const Geometry g = GeometryOf(PopupWindows().front());
        EXPECT_EQ(g.h, c.height) << c.style;
        // The width of that many columns, as the layout measures the same texts.
        const auto list = droplist::ParseDropList(Items(c.items).c_str());
        const auto menu = droplist::BuildDropListMenu(
            list, droplist::ChooseDropListLayout(c.style, c.items, row, 1024), -1);
        const auto layout = kestrune::menus::LayoutMenu(*menu, kestrune::MeasureMenuText);
        EXPECT_EQ(g.w, layout.width) << c.style;
        int breaks = 1;
        for (const auto& item : menu->Items())
            breaks += (item.flags & CPopupMenu::kMenuBarBreak) != 0;
        EXPECT_EQ(breaks, c.columns) << c.style;
        if (c.columns == 1)
        {
            EXPECT_EQ(g.y, 0) << c.style;
        }
        // Escape closes it without a pick.
        ASSERT_TRUE(Xdotool({"key", "Escape"}));
        ASSERT_TRUE(WaitX([] { return PopupWindows().empty(); })) << c.style;
        EXPECT_TRUE(PointerAndKeyboardFree()) << c.style;
    }
    kestrune::UiLock ui;
    EXPECT_EQ(rig.index->triggers, 0);
}

TEST(DropListWindow, APressOutsidePicksNothingAndKeepsTheSelection)
{
    DropRig rig;
    modeltest::TestSource* selected;
    {
        kestrune::UiLock ui;
        selected = rig.Source(modeltest::kInt, rig.drop, 5);
        selected->i = 1;
    }
    ASSERT_TRUE(rig.Show());
    rig.Open("A,B,C", "");
    ASSERT_TRUE(WaitX([] { return PopupWindows().size() == 1; }));
    const Geometry g = GeometryOf(PopupWindows().front());
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.w + 50), std::to_string(g.y)}));
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(WaitX([] { return PopupWindows().empty(); }));
    EXPECT_TRUE(PointerAndKeyboardFree());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.index->triggers, 0);
    EXPECT_EQ(rig.drop->GetSelected(), 1);
}

TEST(DropListWindow, TheEditorWindowTracksTheMenuAndPassesThePick)
{
    xwindow::SchematicWindowRig rig(400, 300);
    ASSERT_NE(rig.host.display, nullptr);
    CSynth& engine = rig.engine;
    CInstCustom* root = rig.root;
    CInstGuiDropList* drop = nullptr;
    modeltest::TestSink *text = nullptr, *index = nullptr;
    modeltest::TestSource *items = nullptr, *open = nullptr;
    {
        kestrune::UiLock ui;
        CInstCustom* module = modeltest::Place(root, new CInstCustom(&engine, root, 10, 4));
        auto* gui = static_cast<CInstModuleGui*>(
            modeltest::Place(module, CreateComponent(module, 1191, &engine, 0, 0)));
        drop = static_cast<CInstGuiDropList*>(modeltest::Place(
            module, CreateComponentById(CInstGuiDropList::kTypeId, &engine, module, 0, 0)));
        module->LinkOutputToInput(gui, drop, 0, 0);
        gui->SetBodyRect(Gdiplus::RectF(1, 1, 60, 40), false);
        items = modeltest::Place(module, new modeltest::TestSource(module, modeltest::kString));
        open = modeltest::Place(module, new modeltest::TestSource(module, modeltest::kTrigger));
        modeltest::Wire(module, items, 0, drop, 3);
        modeltest::Wire(module, open, 0, drop, 4);
        text = modeltest::Place(module, new modeltest::TestSink(module, modeltest::kString));
        index = modeltest::Place(module, new modeltest::TestSink(module, modeltest::kInt));
        modeltest::Wire(module, drop, 0, text, 0);
        modeltest::Wire(module, drop, 1, index, 0);
        items->s = "A,B,<<,C,D,>>,E";
        rig.Show(300, 200);
        ASSERT_TRUE(rig.opened);
        EXPECT_EQ(engine.GetSchematicControlParent(), rig.window.get());
        open->Fire();
        EXPECT_TRUE(rig.window->HasPendingMenu());
    }
    ASSERT_TRUE(WaitX([] { return PopupWindows().size() == 1; }));
    // The keys: Down to A, Down to B, Right into the submenu (C), Down to D, Return.
    ASSERT_TRUE(Xdotool({"key", "Down", "Down", "Right", "Down", "Return"}));
    ASSERT_TRUE(xinput::WaitFor([&] { return index->triggers > 0; }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(index->PullInt(), 2);
        EXPECT_EQ(text->PullString().Str(), "D");
    }
    EXPECT_TRUE(WaitX([] { return PopupWindows().empty(); }));
    EXPECT_TRUE(PointerAndKeyboardFree());
    {
        kestrune::UiLock ui;
        rig.window.reset();
        EXPECT_EQ(engine.GetSchematicControlParent(), nullptr);
    }
}

// ---- what the menu window shows ----

namespace
{
// The window's pixels as 0xRRGGBB words, read back from the server.
struct Screenshot
{
    explicit Screenshot(unsigned long id)
    {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            return;
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, id, &a))
            if (XImage* image = XGetImage(d, id, 0, 0, unsigned(a.width), unsigned(a.height),
                                          AllPlanes, ZPixmap))
            {
                w = a.width;
                h = a.height;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
                XDestroyImage(image);
            }
        XCloseDisplay(d);
    }
    uint32_t At(int x, int y) const { return pixels[size_t(y * w + x)]; }
    // The darkest channel value in the box, and whether every pixel there is a neutral grey.
    int Darkest(const kestrune::menus::Rect& r, bool* neutral = nullptr) const
    {
        int darkest = 255;
        bool grey = true;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
            {
                const uint32_t c = At(x, y);
                const int red = int(c >> 16), green = int(c >> 8 & 0xFF), blue = int(c & 0xFF);
                darkest = std::min({darkest, red, green, blue});
                grey = grey && red == green && green == blue;
            }
        if (neutral)
            *neutral = grey;
        return darkest;
    }
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};
} // namespace

// A menu whose second entry is ticked and whose third is greyed, tracked on the UI loop with
// the pointer away from it (no row is hot): the window's pixels show the tick's black strokes
// left of the ticked entry's text and nowhere else, black text on the plain entries, and the
// greyed entry's text in grey, none of it darker. Escape closes it without a pick.
TEST(MenuWindowPixels, TheTickAndGreyedEntriesAsTheWindowShowsThem)
{
    namespace menus = kestrune::menus;
    std::unique_ptr<CPopupMenu> menu =
        droplist::BuildDropListMenu(droplist::ParseDropList("Alpha,Beta,Gamma,Delta"), {}, 1);
    ASSERT_TRUE(menu->GrayCommand(64002));
    const menus::MenuLayout layout = menus::LayoutMenu(*menu, kestrune::MeasureMenuText);
    ASSERT_TRUE(MoveTo({5, 5}));
    std::atomic<bool> done{false};
    std::atomic<int> picked{-1};
    kestrune::UiLoop().Post(
        [&]
        {
            picked = kestrune::TrackPopupMenuAt(*menu, 0, 400, 300, kestrune::UiLoop());
            done = true;
        });
    ASSERT_TRUE(WaitX([] { return PopupWindows().size() == 1; }));
    const unsigned long id = PopupWindows().front();
    // A cell's tick column and its text, in window pixels (the rows start under the border).
    auto tickBox = [&](int item)
    {
        const menus::Rect& c = layout.cells[size_t(item)];
        return menus::Rect{c.x + 3, c.y + c.h / 2 - 6, 13, 12};
    };
    auto textBox = [&](int item)
    {
        const menus::Rect& c = layout.cells[size_t(item)];
        return menus::Rect{c.x + menus::kTickWidth, c.y + 1, c.w - menus::kTickWidth, c.h - 2};
    };
    std::unique_ptr<Screenshot> shot;
    ASSERT_TRUE(WaitX(
        [&]
        {
            shot = std::make_unique<Screenshot>(id);
            return shot->w == layout.width && shot->Darkest(textBox(0)) < 0x40;
        }))
        << "the menu was not painted";
    for (int item = 0; item < 4; ++item)
    {
        SCOPED_TRACE(item);
        bool neutral = false;
        const int tick = shot->Darkest(tickBox(item), &neutral);
        EXPECT_TRUE(neutral);
        if (item == 1)
            EXPECT_LT(tick, 0x30) << "the tick";
        else
            EXPECT_EQ(tick, 0xF2) << "only the face";
        const int text = shot->Darkest(textBox(item), &neutral);
        EXPECT_TRUE(neutral);
        if (item == 2)
        {
            // The greyed ink is 0x8C8C8C: antialiased edges only blend it toward the face.
            EXPECT_GE(text, 0x8C - 2);
            EXPECT_LE(text, 0x8C + 24);
        }
        else
            EXPECT_LT(text, 0x40);
    }
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_TRUE(WaitX([&] { return done.load(); }));
    EXPECT_EQ(picked, 0);
    EXPECT_TRUE(WaitX([] { return PopupWindows().empty(); }));
    EXPECT_TRUE(PointerAndKeyboardFree());
}

// ---- the popup list ----

namespace
{
// A popup list (194) in the view window, its control at view area (5, 5, 10, 2): client
// pixels (40, 40) to (120, 56).
struct PopupRig : ViewHost
{
    PopupRig()
    {
        kestrune::UiLock ui;
        list = static_cast<CInstGuiPopupList*>(modeltest::Place(
            root, CreateComponentById(CInstGuiPopupList::kTypeId, &engine, root, 0, 0)));
        modeltest::Wire(root, view, 0, list, 0);
        area = Source(modeltest::kArea, list, 1);
        area->area = &areaValue;
        items = Source(modeltest::kString, list, 5);
        selected = Source(modeltest::kInt, list, 7);
        text = Sink(modeltest::kString, list, 1);
        index = Sink(modeltest::kInt, list, 2);
        items->s = "a,b,c,d,e,f,g,h,i,j,k,l";
        items->Fire();
        selected->i = 11;
        selected->Fire();
    }
    // Presses on the control; true once the list is shown.
    bool Press()
    {
        return MoveTo({ClientX() + 44, ClientY() + 44}) && Xdotool({"mousedown", "1"}) &&
               WaitX([] { return PopupWindows().size() == 1; });
    }
    Area areaValue{5, 5, 10, 2};
    CInstGuiPopupList* list = nullptr;
    modeltest::TestSource *area, *items, *selected;
    modeltest::TestSink *text, *index;
};
} // namespace

TEST(PopupListWindow, TheCurrentEntryLiesOverTheControlAndAStillReleasePicksIt)
{
    PopupRig rig;
    ASSERT_TRUE(rig.Show());
    ASSERT_TRUE(rig.Press());
    const Geometry g = GeometryOf(PopupWindows().front());
    // The control: left 40, top 40.5 + 1 = 41, bottom 56.5 - 1 = 55: rows 14 high. "l" is
    // entry 11 of 12: rows 4 to 11 show, "l" is the eighth, 7 rows above the control.
    EXPECT_EQ(g.x, rig.ClientX() + 40);
    EXPECT_EQ(g.y, rig.ClientY() + 41 - 7 * 14);
    EXPECT_EQ(g.h, 8 * 14 + 2);
    EXPECT_GE(g.w, 81);
    EXPECT_NE(xinput::Xprop(PopupWindows().front()).find("\"VXPopupList\""), std::string::npos);
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(xinput::WaitFor([&] { return rig.index->triggers > 0; }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(rig.text->PullString().Str(), "l");
        EXPECT_EQ(rig.index->PullInt(), 11);
        // The list took the press's pointer over, and its release with it: the view window
        // holds no capture item, so its next moves are no drag.
        EXPECT_EQ(rig.view->GetWindow().GetMouseCaptureItem(), nullptr);
    }
    EXPECT_TRUE(WaitX([] { return PopupWindows().empty(); }));
    EXPECT_TRUE(PointerAndKeyboardFree());

    // Out sideways and released there: no pick; the next still release picks nothing either,
    // since the list's `inside` is not reset when it opens. A move back inside picks again.
    ASSERT_TRUE(rig.Press());
    const Geometry again = GeometryOf(PopupWindows().front());
    ASSERT_TRUE(MoveTo({again.x + again.w + 30, again.y + 20}));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitX([] { return PopupWindows().empty(); }));
    ASSERT_TRUE(rig.Press());
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitX([] { return PopupWindows().empty(); }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(rig.index->triggers, 1);
    }
    ASSERT_TRUE(rig.Press());
    const Geometry third = GeometryOf(PopupWindows().front());
    ASSERT_TRUE(MoveTo({third.x + 10, third.y + 14 * 2 + 5})); // the third row shown: "g"
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(xinput::WaitFor([&] { return rig.index->triggers > 1; }));
    kestrune::UiLock ui;
    EXPECT_EQ(rig.text->PullString().Str(), "g");
    EXPECT_EQ(rig.index->PullInt(), 6);
    EXPECT_TRUE(PointerAndKeyboardFree());
}

TEST(PopupListWindow, ScrollingAboveAndBelowByTheFakeClock)
{
    kestrune::RunLoop fake(kestrune::RunLoop::kFakeClock);
    kestrune::X11Window parent;
    ASSERT_TRUE(parent.CreateTopLevel(300, 200, "parent"));
    parent.Show();
    CVXGuiPopupList list(nullptr);
    list.SetLoop(&fake);
    auto& model = list.Model();
    for (int i = 0; i < 20; ++i)
        model.entries.push_back(std::string(1, static_cast<char>('a' + i)));
    model.Locate("k"); // entry 10: rows 6 to 13
    {
        kestrune::UiLock ui;
        ASSERT_TRUE(list.Open(&parent, {40, 41, 121, 55}, "Arial", 0));
    }
    const auto r = list.GetWindowRect();
    ASSERT_EQ(model.topRow, 6);
    struct Step
    {
        const char* what;
        int x, y;    // the move, relative to the window's left and top
        uint32_t ms; // then the fake clock runs on
        int top;     // the first row shown afterwards
        bool timer;
    };
    const int below = r.Height() + 10; // 124 from the top edge: 2 rows a tick
    const Step steps[] = {
        {"just above: a row per 100 ms", 10, -1, 100, 5, true},
        {"", 10, -1, 200, 3, true},
        {"120 above: two rows a tick", 10, -120, 100, 1, true},
        {"", 10, -120, 100, 0, true},
        {"back inside: no scrolling", 10, 5, 300, 0, false},
        {"below, counted from the top edge", 10, below, 100, 2, true},
        {"", 10, below, 300, 8, true},
        {"clamped at the last rows", 10, below, 500, 12, true},
        {"inside again", 10, 5, 100, 12, false},
        {"out sideways: no scrolling", r.Width() + 5, 50, 500, 12, false},
        {"above after a sideways exit: no new timer", 10, -1, 500, 12, false},
    };
    for (const Step& s : steps)
    {
        kestrune::UiLock ui;
        list.OnMouseMove(r.left + s.x, r.top + s.y);
        fake.Advance(s.ms);
        EXPECT_EQ(model.topRow, s.top) << s.what << " " << s.y;
        EXPECT_EQ(list.IsScrollTimerRunning(), s.timer) << s.what << " " << s.y;
    }
    kestrune::UiLock ui;
    list.Close();
    EXPECT_FALSE(list.IsOpen());
    EXPECT_FALSE(list.IsScrollTimerRunning());
    EXPECT_TRUE(PointerAndKeyboardFree());
}
