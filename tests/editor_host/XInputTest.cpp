// Real pointer input under Xvfb, sent by xdotool (XTEST, as a user's mouse), in the editor
// window (the plugin's front panel as a child of a host's window) and in a view window: a drag
// reaches a capturing component as 0, 4..., 2, also when it is released outside the window; a
// double click adds 7; leaving the window sends the far-outside move once; wheel notches are
// +1 and -1. The view window's settings as xwininfo and xprop see them, its close request and
// Escape that hide it and fire output 1 once, and an xwd capture that equals the headless
// paint.
#include "components/gui/CInstIsKeyPressed.h"
#include "components/gui/CInstViewWindow.h"
#include "components/gui/CViewWindow.h"
#include "editor/CSchematicWnd.h"
#include "engine/ComponentFactory.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/editor_host/XInputSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SchematicWindowRig.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XCloseRequest.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

using xinput::DragRecorder;
using xinput::Settle;
using xinput::WaitFor;
using xinput::Xdotool;

namespace
{
// The leave point (-999, -999) lands below this in both windows (the view window's at -124.875,
// the editor's far lower); every exit point of the tests lies above it.
constexpr float kFarOutside = -100.0f;

// Every event from the first press to the first capture release, as kinds.
std::vector<int> DragKinds(const DragRecorder& r)
{
    std::vector<int> out;
    bool on = false;
    for (const DragRecorder::Seen& s : r.events)
    {
        on = on || s.kind == kMouseLeftDown;
        if (on)
            out.push_back(s.kind);
        if (on && s.kind == kMouseCaptureRelease)
            break;
    }
    return out;
}

int FarOutsideMoves(const DragRecorder& r)
{
    int n = 0;
    for (const DragRecorder::Seen& s : r.events)
        n += s.kind == kMouseMove && s.x < kFarOutside && s.y < kFarOutside;
    return n;
}

// 0, at least one 4, 2.
void ExpectDrag(const std::vector<int>& kinds)
{
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), kMouseLeftDown);
    EXPECT_EQ(kinds.back(), kMouseCaptureRelease);
    for (size_t i = 1; i + 1 < kinds.size(); ++i)
        EXPECT_EQ(kinds[i], kMouseCapturedMove) << i;
}

// ---- the editor window in a host's window at the screen's origin ----

// A host window of 400 x 300 at (0, 0) holding the editor window (300 x 200) whose viewed
// module holds a module with a front panel (1, 1, 60, 40) at zoom 4, scrolled so that the
// panel's corner is the window's origin: window pixel p is panel point p / 4. A drag recorder
// is linked to the module GUI's View output.
struct EditorRig : xwindow::SchematicWindowRig
{
    EditorRig() : SchematicWindowRig(400, 300)
    {
        if (!host.display)
            return;
        kestrune::UiLock ui;
        const xinput::RecordedPanel panel = xinput::PlaceRecordedPanel(engine, root);
        module = panel.module;
        gui = panel.gui;
        recorder = panel.recorder;
        Show(300, 200, false);
    }
    // The window is open and painted, the pointer rests at (x, y) and nothing is recorded yet.
    bool Ready(int x, int y)
    {
        if (!RestPointer(x, y))
            return false;
        kestrune::UiLock ui;
        recorder->events.clear();
        return true;
    }
    CInstCustom* module = nullptr;
    CInstModuleGui* gui = nullptr;
    DragRecorder* recorder = nullptr;
};
} // namespace

TEST(EditorWindowInput, ADragReachesTheCapturingComponentAs0Then4sThen2AlsoReleasedOutside)
{
    EditorRig rig;
    ASSERT_TRUE(rig.Ready(40, 40));
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(WaitFor([&] { return rig.window->HasMouseCapture(); }));
    for (const auto& [x, y] : {std::pair{60, 50}, std::pair{80, 60}, std::pair{350, 250}})
        ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            return !DragKinds(*rig.recorder).empty() &&
                   DragKinds(*rig.recorder).back() == kMouseCaptureRelease;
        }));
    kestrune::UiLock ui;
    ExpectDrag(DragKinds(*rig.recorder));
    // The press at window pixel (40, 40) is panel point (10, 10); the last move lies outside
    // the window at (350, 250) and still came to the capturing component.
    EXPECT_FLOAT_EQ(rig.recorder->events.front().x, 10);
    EXPECT_FLOAT_EQ(rig.recorder->events.front().y, 10);
    const auto& last = rig.recorder->events[DragKinds(*rig.recorder).size() - 2];
    EXPECT_FLOAT_EQ(last.x, 350 / 4.0f);
    EXPECT_FLOAT_EQ(last.y, 250 / 4.0f);
    EXPECT_FALSE(rig.window->HasMouseCapture());
    EXPECT_TRUE(rig.engine.GetMouseCaptureList().empty());
}

TEST(EditorWindowInput, ADoubleClickSends0Then7)
{
    EditorRig rig;
    ASSERT_TRUE(rig.Ready(40, 40));
    ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "60", "1"}));
    ASSERT_TRUE(WaitFor([&] { return rig.recorder->events.size() >= 7; }));
    Settle();
    kestrune::UiLock ui;
    EXPECT_EQ(rig.recorder->Kinds(),
              (std::vector<int>{kMouseLeftDown, kMouseCaptureRelease, kMouseLeftUp, kMouseLeftDown,
                                kMouseLeftDoubleClick, kMouseCaptureRelease, kMouseLeftUp}));
}

TEST(EditorWindowInput, LeavingSendsTheFarOutsideMoveOnceAndTheWheelCountsNotches)
{
    EditorRig rig;
    ASSERT_TRUE(Xdotool({"mousemove", "40", "40"}));
    ASSERT_TRUE(rig.Ready(100, 60));
    ASSERT_TRUE(Xdotool({"click", "4"}));
    ASSERT_TRUE(Xdotool({"click", "5"}));
    ASSERT_TRUE(WaitFor([&] { return rig.recorder->events.size() >= 2; }));
    {
        kestrune::UiLock ui;
        ASSERT_EQ(rig.recorder->events.size(), 2u);
        EXPECT_EQ(rig.recorder->events[0].kind, kMouseWheel);
        EXPECT_EQ(rig.recorder->events[0].wheel, 1.0f);
        EXPECT_EQ(rig.recorder->events[1].kind, kMouseWheel);
        EXPECT_EQ(rig.recorder->events[1].wheel, -1.0f);
    }
    // Out of the editor window, still inside the host's.
    ASSERT_TRUE(Xdotool({"mousemove", "390", "290"}));
    ASSERT_TRUE(WaitFor([&] { return FarOutsideMoves(*rig.recorder) > 0; }));
    Settle();
    kestrune::UiLock ui;
    EXPECT_EQ(FarOutsideMoves(*rig.recorder), 1);
    const auto& events = rig.recorder->events;
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.back().kind, kMouseMove);
    EXPECT_LT(events.back().x, kFarOutside);
    // The move before it is at the exit point.
    EXPECT_EQ(events[events.size() - 2].kind, kMouseMove);
    EXPECT_GT(events[events.size() - 2].x, 60);
}

// ---- the view window ----

namespace
{
// A view window (1189) with sources on its five inputs, the drag recorder on its View output
// and a boolean sink on output 1.
struct ViewRig
{
    ViewRig()
    {
        kestrune::UiLock ui;
        view = static_cast<CInstViewWindow*>(modeltest::Place(
            root, CreateComponentById(CInstViewWindow::kTypeId, &engine, root, 0, 0)));
        show = modeltest::Place(root, new modeltest::TestSource(root, modeltest::kBoolean));
        width = modeltest::Place(root, new modeltest::TestSource(root, modeltest::kInt));
        height = modeltest::Place(root, new modeltest::TestSource(root, modeltest::kInt));
        resizable = modeltest::Place(root, new modeltest::TestSource(root, modeltest::kBoolean));
        title = modeltest::Place(root, new modeltest::TestSource(root, modeltest::kString));
        int input = 0;
        for (modeltest::TestSource* s : {show, width, height, resizable, title})
            modeltest::Wire(root, s, 0, view, input++);
        recorder = modeltest::Place(root, new DragRecorder(root));
        modeltest::Wire(root, view, 0, recorder, 0);
        visible = modeltest::Place(root, new modeltest::TestSink(root, modeltest::kBoolean));
        modeltest::Wire(root, view, 1, visible, 0);
    }
    // Shows the window with the settings and waits until it is shown and painted.
    bool Show(int w, int h, const char* text, bool frame = false)
    {
        {
            kestrune::UiLock ui;
            show->b = true;
            width->i = w;
            height->i = h;
            resizable->b = frame;
            title->s = text;
        }
        show->Fire();
        // An empty client area paints nothing.
        const bool paints = w > 0 && h > 0;
        return WaitFor(
            [&] {
                return view->IsWindowVisible() &&
                       (!paints || view->GetWindow().GetPaintCount() > 0);
            });
    }
    unsigned long Id() { return view->GetWindow().GetSystemWindow().GetId(); }
    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
    CInstViewWindow* view = nullptr;
    modeltest::TestSource *show, *width, *height, *resizable, *title;
    DragRecorder* recorder = nullptr;
    modeltest::TestSink* visible = nullptr;
};

// A big-endian 32-bit word of the xwd header.
uint32_t Be32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// The window's pixels as xwd captures them (0xRRGGBB), row after row; empty when xwd failed or
// wrote another layout than 32-bit TrueColor.
std::vector<uint32_t> XwdPixels(unsigned long window, const std::string& file, int* w, int* h)
{
    std::vector<uint32_t> out;
    const auto r = xinput::Run("xwd", {"-id", std::to_string(window), "-silent", "-out", file});
    if (r.exitCode != 0)
        return out;
    std::ifstream in(file, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 100)
        return out;
    const uint32_t headerSize = Be32(b, 0), byteOrder = Be32(b, 28), bitsPerPixel = Be32(b, 44),
                   bytesPerLine = Be32(b, 48), ncolors = Be32(b, 76);
    *w = int(Be32(b, 16));
    *h = int(Be32(b, 20));
    const size_t start = headerSize + size_t(ncolors) * 12;
    if (bitsPerPixel != 32 || byteOrder != 0 || b.size() < start + size_t(*h) * bytesPerLine)
        return out;
    for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x)
        {
            const size_t at = start + size_t(y) * bytesPerLine + size_t(x) * 4;
            out.push_back(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
                          uint32_t(uint8_t(b[at + 2])) << 16);
        }
    return out;
}
} // namespace

TEST(ViewWindow, XwininfoAndXpropSeeTheSizeTheFixedFrameAndTheTitle)
{
    ViewRig rig;
    ASSERT_TRUE(rig.Show(320, 200, "Kestrune view"));
    const unsigned long id = rig.Id();
    EXPECT_EQ(xinput::XwininfoField(id, "Width:"), 320);
    EXPECT_EQ(xinput::XwininfoField(id, "Height:"), 200);
    EXPECT_EQ(xinput::XwininfoMapState(id), "IsViewable");
    // Centred on the 800 x 600 screen.
    EXPECT_EQ(xinput::XwininfoField(id, "Absolute upper-left X:"), 240);
    EXPECT_EQ(xinput::XwininfoField(id, "Absolute upper-left Y:"), 200);
    const std::string props = xinput::Xprop(id);
    EXPECT_NE(props.find("program specified minimum size: 320 by 200"), std::string::npos) << props;
    EXPECT_NE(props.find("program specified maximum size: 320 by 200"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_NAME(STRING) = \"Kestrune view\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Kestrune view\""), std::string::npos);
    EXPECT_NE(props.find("WM_DELETE_WINDOW"), std::string::npos);

    // A resizable frame drops the size limits; a new size and title are applied again.
    ASSERT_TRUE(rig.Show(240, 120, "Second", true));
    ASSERT_TRUE(WaitFor([&] { return rig.view->GetWindow().GetClientWidth() == 240; }));
    Settle();
    EXPECT_EQ(xinput::XwininfoField(id, "Width:"), 240);
    EXPECT_EQ(xinput::XwininfoField(id, "Height:"), 120);
    const std::string again = xinput::Xprop(id);
    EXPECT_EQ(again.find("program specified maximum size"), std::string::npos) << again;
    EXPECT_NE(again.find("WM_NAME(STRING) = \"Second\""), std::string::npos) << again;
}

TEST(ViewWindow, NegativeSizesGiveAnEmptyClientArea)
{
    ViewRig rig;
    ASSERT_TRUE(rig.Show(-5, 30, "Empty"));
    kestrune::UiLock ui;
    const ViewArea* area = rig.view->R2L_GetViewArea(1, 0);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->width, 0.0f);
    EXPECT_EQ(area->height, 30 * 0.125f);
    // X has no window of width 0: the window keeps one pixel there.
    EXPECT_EQ(xinput::XwininfoField(rig.Id(), "Width:"), 1);
    EXPECT_EQ(xinput::XwininfoField(rig.Id(), "Height:"), 30);
}

TEST(ViewWindow, TheCloseRequestAndEscapeHideItAndFireOutput1FalseOnce)
{
    ViewRig rig;
    ASSERT_TRUE(rig.Show(200, 100, "Close me"));
    const unsigned long id = rig.Id();
    int before = 0;
    {
        kestrune::UiLock ui;
        before = rig.visible->triggers;
        EXPECT_TRUE(rig.visible->PullBoolean());
    }
    // What a window manager sends when the user closes the window.
    ASSERT_TRUE(testx::SendCloseRequest(id));
    ASSERT_TRUE(WaitFor([&] { return !rig.view->IsWindowVisible(); }));
    Settle();
    {
        kestrune::UiLock ui;
        EXPECT_EQ(rig.visible->triggers - before, 1);
        EXPECT_FALSE(rig.visible->PullBoolean());
    }
    EXPECT_EQ(xinput::XwininfoMapState(id), "IsUnMapped");

    // Shown again through input 0, then Escape in the window.
    ASSERT_TRUE(rig.Show(200, 100, "Close me"));
    {
        kestrune::UiLock ui;
        before = rig.visible->triggers;
    }
    ASSERT_TRUE(Xdotool({"key", "--window", std::to_string(id), "Escape"}));
    ASSERT_TRUE(WaitFor([&] { return !rig.view->IsWindowVisible(); }));
    Settle();
    kestrune::UiLock ui;
    EXPECT_EQ(rig.visible->triggers - before, 1);
    EXPECT_EQ(xinput::XwininfoMapState(id), "IsUnMapped");
}

TEST(ViewWindow, AnXwdCaptureEqualsTheHeadlessPaint)
{
    ViewRig rig;
    ASSERT_TRUE(rig.Show(220, 150, "Picture"));
    Settle();
    utilstest::TempFolder dir;
    int w = 0, h = 0;
    const std::vector<uint32_t> shot = XwdPixels(rig.Id(), dir / "view.xwd", &w, &h);
    ASSERT_EQ(w, 220);
    ASSERT_EQ(h, 150);
    ASSERT_EQ(shot.size(), size_t(220 * 150));
    kestrune::UiLock ui;
    rig.view->GetWindow().RenderBackBuffer();
    const Gdiplus::Bitmap* back = rig.view->GetWindow().GetBackBuffer();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetWidth(), 221u); // one pixel beyond the client area each way
    ASSERT_EQ(back->GetHeight(), 151u);
    const std::vector<uint32_t> words = back->PremultipliedWords();
    int differ = 0, inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint32_t expected = words[size_t(y) * 221 + size_t(x)] & 0xFFFFFF;
            differ += shot[size_t(y * w + x)] != expected;
            inked += expected != 0xFFFFFF;
        }
    EXPECT_EQ(differ, 0);
    // The recorder's rectangle and ellipse cover a good part of the window.
    EXPECT_GT(inked, 220 * 150 / 4);
}

TEST(ViewWindow, ADragWheelAndLeaveReachTheChainAtAnEighthOfThePixels)
{
    ViewRig rig;
    ASSERT_TRUE(rig.Show(320, 200, "Mouse"));
    const int left = xinput::XwininfoField(rig.Id(), "Absolute upper-left X:");
    const int top = xinput::XwininfoField(rig.Id(), "Absolute upper-left Y:");
    ASSERT_GE(left, 0);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(left + 40), std::to_string(top + 40)}));
    Settle();
    {
        kestrune::UiLock ui;
        rig.recorder->events.clear();
    }
    ASSERT_TRUE(Xdotool({"click", "4"}));
    ASSERT_TRUE(Xdotool({"click", "5"}));
    {
        // A busy window sees the press only after the pointer has left.
        kestrune::UiLock ui;
        ASSERT_TRUE(Xdotool({"mousedown", "1"}));
        ASSERT_TRUE(Xdotool({"mousemove", std::to_string(left + 80), std::to_string(top + 48)}));
        // Released far outside the window, over the bare screen.
        ASSERT_TRUE(Xdotool({"mousemove", std::to_string(left - 100), std::to_string(top - 80)}));
    }
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitFor([&] { return FarOutsideMoves(*rig.recorder) > 0; }));
    Settle();
    kestrune::UiLock ui;
    const auto& events = rig.recorder->events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, kMouseWheel);
    EXPECT_EQ(events[0].wheel, 1.0f);
    EXPECT_FLOAT_EQ(events[0].x, 5);
    EXPECT_FLOAT_EQ(events[0].y, 5);
    EXPECT_EQ(events[1].kind, kMouseWheel);
    EXPECT_EQ(events[1].wheel, -1.0f);
    ExpectDrag(DragKinds(*rig.recorder));
    const std::vector<int> drag = DragKinds(*rig.recorder);
    const auto& lastMove = events[2 + drag.size() - 2];
    EXPECT_FLOAT_EQ(lastMove.x, -100 * 0.125f);
    EXPECT_FLOAT_EQ(lastMove.y, -80 * 0.125f);
    // After the release outside, the window hears that the pointer is gone: one move at the
    // exit point and one at (-999, -999) x 0.125.
    EXPECT_EQ(FarOutsideMoves(*rig.recorder), 1);
    EXPECT_FLOAT_EQ(events.back().x, -999 * 0.125f);
    EXPECT_FLOAT_EQ(events.back().y, -999 * 0.125f);
    EXPECT_TRUE(rig.engine.GetMouseCaptureList().empty());
    EXPECT_FALSE(rig.view->GetWindow().GetSystemWindow().HasPointerGrab());
}

TEST(ViewWindow, KeysAndTheFocusLossOfItsOwnWindowReachTheCallbacks)
{
    ViewRig rig;
    ASSERT_TRUE(rig.Show(100, 80, "Keys"));
    const unsigned long id = rig.Id();
    std::vector<std::pair<unsigned long, bool>> keys;
    int focusLost = 0;
    {
        kestrune::UiLock ui;
        kestrune::X11Window& window = rig.view->GetWindow().GetSystemWindow();
        window.SetKeyCallback([&](unsigned long keysym, bool down)
                              { keys.emplace_back(keysym, down); });
        window.SetFocusOutCallback([&] { ++focusLost; });
    }
    ASSERT_TRUE(Xdotool({"keydown", "--window", std::to_string(id), "ctrl"}));
    ASSERT_TRUE(Xdotool({"keyup", "--window", std::to_string(id), "ctrl"}));
    ASSERT_TRUE(WaitFor([&] { return keys.size() >= 2; }));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetInputFocus(display, id, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    Settle();
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    ASSERT_TRUE(WaitFor([&] { return focusLost > 0; }));
    kestrune::UiLock ui;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], std::make_pair(0xFFE3ul, true)); // XK_Control_L
    EXPECT_EQ(keys[1], std::make_pair(0xFFE3ul, false));
    EXPECT_EQ(focusLost, 1);
    kestrune::X11Window& window = rig.view->GetWindow().GetSystemWindow();
    window.SetKeyCallback(nullptr);
    window.SetFocusOutCallback(nullptr);
}

// The key texts a schematic asks about answer from the keys typed into our own window: every
// name of the control key, a virtual-key number and a letter; the focus leaving forgets them.
TEST(ViewWindow, KeysTypedIntoItAnswerTheKeyTextsUntilTheFocusLeaves)
{
    ViewRig rig;
    ASSERT_TRUE(rig.Show(100, 80, "Key texts"));
    const std::string id = std::to_string(rig.Id());
    auto down = [](const char* text)
    {
        const int code = KeyTextVirtualKey(CString(text));
        return code > 0 && kestrune::ProcessKeyStateTable().IsVirtualKeyDown(code);
    };
    kestrune::ProcessKeyStateTable().ReleaseAll();
    ASSERT_FALSE(down("ctrl"));
    ASSERT_TRUE(Xdotool({"keydown", "--window", id, "ctrl"}));
    ASSERT_TRUE(Xdotool({"keydown", "--window", id, "a"}));
    ASSERT_TRUE(WaitFor([&] { return down("a"); }));
    for (const char* text : {"ctrl", "LCtrl", "Control", "65", "a"})
        EXPECT_TRUE(down(text)) << text;
    EXPECT_FALSE(down("shift"));
    EXPECT_FALSE(down("b"));
    ASSERT_TRUE(Xdotool({"keyup", "--window", id, "a"}));
    ASSERT_TRUE(WaitFor([&] { return !down("a"); }));
    EXPECT_TRUE(down("ctrl"));

    // Still held when the focus goes elsewhere: forgotten, as no release will come.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetInputFocus(display, rig.Id(), RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    Settle();
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(WaitFor([&] { return !down("ctrl"); }));
    ASSERT_TRUE(Xdotool({"keyup", "--window", id, "ctrl"}));
}
