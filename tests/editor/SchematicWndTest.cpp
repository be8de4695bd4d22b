// The schematic window without an X server: the push and its notifications, the permission of
// the module actions, the key table, the drags of the mouse, the repaint rectangles and the
// timers of the current window.
#include "tests/support/SchematicViewSupport.h"

#include "catalogue/ComponentFactory.h"
#include "editor/ActionBar.h"
#include "editor/CGOToolboxItem.h"
#include "editor/CSchematicWnd.h"
#include "editor/ConnectorActions.h"
#include "editor/SelectionActions.h"
#include "editor/ToolboxModel.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineListeners.h"
#include "engine/MidiDeviceTables.h"
#include "engine/StaticTables.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using Gdiplus::PointF;
using viewtest::Box;
using viewtest::HeldKeys;
using viewtest::PlaceBox;
using viewtest::RunModeScope;

namespace
{
constexpr int kVkF10 = 0x79, kVkDelete = 0x2E, kVkLeft = 0x25, kVkRight = 0x27, kVkOemPlus = 0xBB;

// Hears every key that reaches the engine.
class KeyProbe : public Box, public IKeyEventComponent
{
  public:
    explicit KeyProbe(CInstCustom* parent) : Box(parent, 900, 900, 4, 4) {}
    void FireKey(int virtualKey, int, int) override { keys.push_back(virtualKey); }
    std::vector<int> keys;
};

class RecordingOwner : public ISchematicWndOwner
{
  public:
    void OnSchematicNotify(int code) override { codes.push_back(code); }
    void OnSchematicHostNotify(int message, int value) override
    {
        host.push_back({message, value});
    }
    std::vector<int> codes;
    std::vector<std::pair<int, int>> host;
};

class KeyboardListener : public IMidiInputListener
{
  public:
    KeyboardListener() : IMidiInputListener(nullptr) {}
    void OnMidiInput(MidiMessage*) override {}
    void OnMidiInDeviceOpenFailed(int) override {}
    void OnMidiInDevicesChanged() override {}
    void SelectMidiInDevice(int) override {}
};

// An engine with its window, the owner and the key probe.
struct World
{
    World()
    {
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = 8;
        wnd.SetEngine(&t.engine);
        wnd.SetOwner(&owner);
        probe = modeltest::Place(t.root, new KeyProbe(t.root));
        t.engine.AddKeyDownListener(probe);
    }
    ~World() { t.engine.RemoveKeyDownComponent(probe); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    size_t Count() const { return t.root->m_pContents->m_components.size(); }
    bool Forwarded(int key) const
    {
        return std::find(probe->keys.begin(), probe->keys.end(), key) != probe->keys.end();
    }
    // The client point of a grid point of the module in view.
    static int Px(float grid) { return static_cast<int>(grid * 8); }

    RunModeScope mode{kRunModeEditor};
    modeltest::TestEngine t;
    CSchematicWnd wnd;
    RecordingOwner owner;
    KeyProbe* probe = nullptr;
};

struct WndTest : testing::Test, World
{
};

// ---- the push ----

TEST_F(WndTest, APushNotifiesBeforeAndAfterAndIgnoredActionsAreDeletedUnapplied)
{
    Box* b = PlaceBox(t.root, 10, 10, 4, 4);
    wnd.GetModifier().SetSelected(CSchematicItem(b), true);
    wnd.PushAction(std::make_unique<CActionOffsetSelected>(&wnd.GetModifier(), 16.0f, 0.0f));
    EXPECT_EQ(owner.codes, (std::vector<int>{0, 1}));
    EXPECT_EQ(b->m_x, 12);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);

    owner.codes.clear();
    wnd.m_bIgnoreActions = true;
    wnd.PushAction(std::make_unique<CActionOffsetSelected>(&wnd.GetModifier(), 16.0f, 0.0f));
    wnd.PushAction(nullptr);
    EXPECT_TRUE(owner.codes.empty());
    EXPECT_EQ(b->m_x, 12);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
}

namespace
{
// An edit that changes nothing and says whether it touches the stream code.
class StreamEdit : public CAction
{
  public:
    StreamEdit(CSchematicModifier* modifier, bool affects)
        : CAction(modifier, false), affects(affects)
    {
    }
    bool AffectsStreams() const override { return affects; }
    bool IsSyncable() const override { return false; }

  protected:
    void DoEdit() override {}
    void UndoEdit() override {}

  private:
    bool affects;
};
} // namespace

// The push hands the action's stream flag to the engine's rebuild: an engine that compiles
// after edits (a plugin's) compiles once for an edit of the stream code and not at all for
// any other.
TEST_F(WndTest, APushThatAffectsStreamsCompilesOnceAndAnyOtherNotAtAll)
{
    RunModeScope plugin{kRunModePlugin};
    const uint32_t before = t.engine.GetStampCounter();
    wnd.PushAction(std::make_unique<StreamEdit>(&wnd.GetModifier(), false));
    EXPECT_EQ(t.engine.GetStampCounter(), before);
    wnd.PushAction(std::make_unique<CActionRenameComponent>(&wnd.GetModifier(),
                                                            CSchematicItem(probe), CString("k")));
    EXPECT_EQ(t.engine.GetStampCounter(), before);
    wnd.PushAction(std::make_unique<StreamEdit>(&wnd.GetModifier(), true));
    EXPECT_EQ(t.engine.GetStampCounter(), before + 1);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 3u);
}

TEST_F(WndTest, PanelEditingAloneRefusesDeleteAndRunsMoveIntoModule)
{
    auto* m = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
    modeltest::Place(t.root, m);
    CSchematicModifier& view = wnd.GetModifier();
    view.SetSelected(CSchematicItem(m), true);
    const std::vector<int16_t> ids = view.GetModuleActionIds();
    const auto indexOf = [&](int id)
    { return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin()); };
    ASSERT_LT(indexOf(kActionDelete), static_cast<int>(ids.size()));
    ASSERT_LT(indexOf(kActionMoveIntoModule), static_cast<int>(ids.size()));

    wnd.m_bEditSchematic = false;
    const size_t before = Count();
    EXPECT_FALSE(wnd.RunModuleAction(indexOf(kActionDelete)));
    EXPECT_EQ(Count(), before);
    EXPECT_TRUE(wnd.RunModuleAction(indexOf(kActionMoveIntoModule)));
    EXPECT_EQ(view.GetViewedModule(), m);
}

// "Show This Panel" and a view reset tell the host window in run modes 3 and 4 only.
TEST_F(WndTest, ShowThisPanelAndAViewResetNotifyTheHostInRunModesThreeAndFourOnly)
{
    auto* m = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
    modeltest::Place(t.root, m);
    m->AddAutoModuleGui();
    CSchematicModifier& view = wnd.GetModifier();
    view.SetSelected(CSchematicItem(m), true);
    const std::vector<std::pair<int, int>> both = {{CSchematicWnd::kNotifyShowThisPanel, 1},
                                                   {CSchematicWnd::kNotifyViewReset, 1}};
    for (const int mode : {kRunModeEditor, kRunModeFLStudio, kRunModeFLStudioAlt})
    {
        SCOPED_TRACE(mode);
        RunModeScope scope{mode};
        owner.host.clear();
        // The offered actions depend on the run mode.
        const std::vector<int16_t> ids = view.GetModuleActionIds();
        const int focus =
            static_cast<int>(std::find(ids.begin(), ids.end(), kActionFocusMode) - ids.begin());
        ASSERT_LT(focus, static_cast<int>(ids.size()));
        EXPECT_TRUE(wnd.RunModuleAction(focus));
        wnd.ResetView();
        EXPECT_EQ(owner.host, mode == kRunModeEditor ? decltype(both){} : both);
        EXPECT_EQ(view.GetViewedModule(), t.root); // the action shows nothing itself
    }
}

// ---- keys ----

struct KeyRow
{
    const char* what;
    bool edit;         // both edit flags
    int key;           // virtual key
    ModifierKeys held; // the modifiers held
    bool select;       // one box selected first
    bool keyboardMidi; // the computer keyboard is the MIDI input
    bool forwarded;    // the engine hears the key
    int created;       // components added
    int deleted;       // components removed
    int zoomChange;    // of the zoom
    int moved;         // grid units the selected box moved right
};

TEST(SchematicWndKeys, KeyTable)
{
    int shortcut = 0;
    {
        World w;
        for (int k = 'A'; k <= 'Z' && !shortcut; ++k)
            if (const int type = GetPrimitiveForShortcutKey(k);
                type > 0 && w.wnd.GetModifier().IsTypePlaceable(type))
                shortcut = k;
    }
    ASSERT_NE(shortcut, 0);
    const KeyRow rows[] = {
        {"edit off: Delete", false, kVkDelete, {}, true, false, true, 0, 0, 0, 0},
        {"edit off: +", false, kVkOemPlus, {}, false, false, true, 0, 0, 0, 0},
        {"edit off: a shortcut letter", false, shortcut, {}, false, false, true, 0, 0, 0, 0},
        {"edit off: an arrow", false, kVkRight, {}, true, false, true, 0, 0, 0, 0},
        {"Delete", true, kVkDelete, {}, true, false, true, 0, 1, 0, 0},
        {"+", true, kVkOemPlus, {}, false, false, true, 0, 0, 1, 0},
        {"a shortcut letter", true, shortcut, {}, false, false, false, 1, 0, 0, 0},
        {"a shortcut letter with Ctrl",
         true,
         shortcut,
         {false, true, false},
         false,
         false,
         true,
         0,
         0,
         0,
         0},
        {"an arrow, nothing selected", true, kVkRight, {}, false, false, false, 0, 0, 0, 0},
        {"an arrow moves the selection", true, kVkRight, {}, true, false, true, 0, 0, 0, 1},
        {"an arrow left", true, kVkLeft, {}, true, false, true, 0, 0, 0, -1},
        {"keyboard MIDI: the letter", true, shortcut, {}, false, true, true, 0, 0, 0, 0},
    };
    for (const KeyRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        World w;
        Box* b = PlaceBox(w.t.root, 20, 20, 4, 4);
        CSchematicModifier& view = w.wnd.GetModifier();
        if (row.select)
            view.SetSelected(CSchematicItem(b), true);
        w.wnd.m_bEditSchematic = w.wnd.m_bEditPanel = row.edit;
        KeyboardListener listener;
        if (row.keyboardMidi)
        {
            ASSERT_TRUE(w.t.engine.ClaimMidiInDevice(0, &listener));
        }
        const size_t before = w.Count();
        const float zoom = view.GetZoom();
        {
            HeldKeys held(row.held);
            w.wnd.OnKeyDown(row.key, 1, 0);
            w.wnd.OnKeyUp(row.key, 1, 0x8000 | 0x4000);
        }
        EXPECT_EQ(w.Forwarded(row.key), row.forwarded);
        EXPECT_EQ(static_cast<int>(w.Count()) - static_cast<int>(before),
                  row.created - row.deleted);
        EXPECT_EQ(static_cast<int>(view.GetZoom() - zoom), row.zoomChange);
        if (row.deleted == 0)
        {
            EXPECT_EQ(b->m_x, 20 + row.moved);
        }
        w.t.engine.ReleaseMidiInListener(&listener);
    }
}

TEST_F(WndTest, WithKeyboardMidiTheDigitsDoNotJump)
{
    auto* m = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
    modeltest::Place(t.root, m);
    CSchematicModifier& view = wnd.GetModifier();
    ASSERT_TRUE(view.EnterModule(CSchematicItem(m)));
    KeyboardListener listener;
    ASSERT_TRUE(t.engine.ClaimMidiInDevice(0, &listener));
    wnd.OnKeyDown('1', 1, 0);
    EXPECT_EQ(view.GetViewedModule(), m);
    t.engine.ReleaseMidiInListener(&listener);
    wnd.OnKeyDown('1', 1, 0);
    EXPECT_EQ(view.GetViewedModule(), t.root);
}

kestrune::X11Event KeyEvent(int virtualKey, unsigned modifiers)
{
    kestrune::X11Event e{kestrune::X11Event::kKey};
    e.down = true;
    e.virtualKey = virtualKey;
    e.modifiers = modifiers;
    return e;
}

TEST_F(WndTest, AltF10IsAPlainKeyAndAltLettersAreTheSystemsKeys)
{
    using kestrune::X11Event;
    wnd.HandleEvent(KeyEvent(kVkF10, X11Event::kAlt));
    EXPECT_TRUE(Forwarded(kVkF10));
    wnd.HandleEvent(KeyEvent('Q', X11Event::kAlt));
    EXPECT_FALSE(Forwarded('Q'));
    HeldKeys held({false, true, true}); // what the X window tells the key table
    wnd.HandleEvent(KeyEvent('Q', X11Event::kAlt | X11Event::kControl));
    EXPECT_TRUE(Forwarded('Q'));
}

TEST_F(WndTest, ShiftCtrlAltTOpensTheTriggerLimitDialogAndShiftCtrlKTogglesKeyboardMidi)
{
    CSynth* asked = nullptr;
    wnd.SetTriggerLimitDialogRunner([&](CSynth* engine) { asked = engine; });
    {
        HeldKeys held({true, true, true});
        wnd.OnKeyDown('T', 1, 0);
    }
    EXPECT_EQ(asked, &t.engine);
    EXPECT_FALSE(Forwarded('T'));

    KeyboardListener listener;
    ASSERT_TRUE(t.engine.ClaimMidiInDevice(0, &listener));
    EXPECT_TRUE(t.engine.IsKeyboardMidiInput());
    {
        HeldKeys held({true, true, false});
        wnd.OnKeyDown(CSchematicWnd::kToggleKeyboardMidiKey, 1, 0);
    }
    EXPECT_FALSE(Forwarded(CSchematicWnd::kToggleKeyboardMidiKey));
    t.engine.ReleaseMidiInListener(&listener);
}

// ---- the X key message ----

TEST(X11KeyFlags, ScanCodeExtendedBitPreviousStateAndRelease)
{
    using kestrune::MakeKeyFlags;
    using kestrune::X11Event;
    // q: key code 24, scan code 16
    EXPECT_EQ(MakeKeyFlags(24, XK_q, true, false, false), 16u);
    EXPECT_EQ(MakeKeyFlags(24, XK_q, true, true, false), 16u | X11Event::kKeyFlagWasDown);
    EXPECT_EQ(MakeKeyFlags(24, XK_q, false, true, false),
              16u | X11Event::kKeyFlagWasDown | X11Event::kKeyFlagRelease);
    EXPECT_EQ(MakeKeyFlags(24, XK_q, true, false, true), 16u | X11Event::kKeyFlagAlt);
    EXPECT_EQ(MakeKeyFlags(114, XK_Right, true, false, false), 106u | X11Event::kKeyFlagExtended);
}

TEST(X11KeyFlags, KeysymsGiveTheVirtualKeysOfKeyMessages)
{
    struct Row
    {
        uint32_t keysym;
        int virtualKey;
    };
    for (const Row& row :
         {Row{XK_plus, 0xBB}, Row{XK_equal, 0xBB}, Row{XK_minus, 0xBD}, Row{XK_F1, 0x70},
          Row{XK_F13, 0x7C}, Row{XK_F24, 0x87}, Row{XK_Shift_L, 0x10}, Row{XK_Control_R, 0x11},
          Row{XK_Alt_L, 0x12}, Row{XK_a, 'A'}, Row{XK_A, 'A'}, Row{XK_1, '1'}, Row{XK_Delete, 0x2E},
          Row{XK_Prior, 0x21}, Row{XK_ydiaeresis, 0}})
        EXPECT_EQ(kestrune::VirtualKeyOfKeysym(row.keysym), row.virtualKey) << row.keysym;
}

// ---- drags ----

TEST_F(WndTest, AMoveOf15PixelsAtZoom8MovesOneUnitAnd7None)
{
    for (const int dx : {15, 7})
    {
        SCOPED_TRACE(dx);
        Box* b = PlaceBox(t.root, 10, 10, 4, 4);
        wnd.GetModifier().ClearSelection(false);
        wnd.GetModifier().SetSelected(CSchematicItem(b), true);
        const size_t pushed = wnd.GetUndoStack().UndoCount();
        wnd.OnLButtonDown(Px(11), Px(11));
        EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragMove);
        wnd.TrackMouse(Px(11) + dx, Px(11), true);
        wnd.OnLButtonUp(Px(11) + dx, Px(11));
        EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
        EXPECT_EQ(b->m_x, dx == 15 ? 11 : 10);
        EXPECT_EQ(wnd.GetUndoStack().UndoCount(), pushed + (dx == 15 ? 1 : 0));
        if (dx == 15)
        {
            ASSERT_TRUE(wnd.GetUndoStack().Undo());
            EXPECT_EQ(b->m_x, 10);
        }
    }
}

TEST_F(WndTest, DragModesStartOnTheirPressesAndEndOnTheRelease)
{
    CSchematicModifier& view = wnd.GetModifier();
    // The source has an input too: the link leaves its output, whose index counts the inputs.
    Box* a = PlaceBox(t.root, 10, 10, 6, 6, 1, 1);
    Box* b = PlaceBox(t.root, 30, 10, 6, 6, 1, 0);
    Box* r = PlaceBox(t.root, 10, 40, 6, 6);
    r->resizable = true;
    const float z = 8;
    const PointF out = CSchematicItem(a).GetConnectorCentre(CSchematicItem(a).GetInputCount(), z);
    const PointF in = CSchematicItem(b).GetConnectorCentre(0, z);

    // 3: from an output to an input makes a link
    wnd.OnLButtonDown(static_cast<int>(out.X), static_cast<int>(out.Y));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragLink);
    wnd.TrackMouse(static_cast<int>(in.X), static_cast<int>(in.Y), true);
    wnd.OnLButtonUp(static_cast<int>(in.X), static_cast<int>(in.Y));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    ASSERT_EQ(CSchematicItem(b).IsInputLinked(0), true);
    EXPECT_FALSE(CSchematicItem(a).IsInputLinked(0));

    // 4: on the link, a bend point; the move before it makes it the hovered link
    const int midX = static_cast<int>((out.X + in.X) / 2), midY = static_cast<int>(out.Y);
    view.ClearSelection(false);
    wnd.TrackMouse(midX, midY, true);
    EXPECT_TRUE(wnd.HasLinkHover());
    EXPECT_EQ(wnd.GetHoverLink(), CSchematicItem(b).GetTopInputLink(0));
    wnd.OnLButtonDown(midX, midY);
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragBendPoint);
    wnd.TrackMouse(midX, midY + 40, true);
    wnd.OnLButtonUp(midX, midY + 40);
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    EXPECT_EQ(CSchematicItem(b).GetTopInputLink(0).GetBendPoints(z).size(), 1u);

    // 5: a band from empty space selects what lies inside
    view.ClearSelection(false);
    wnd.OnLButtonDown(Px(5), Px(35));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragBand);
    wnd.TrackMouse(Px(20), Px(50), true);
    wnd.OnLButtonUp(Px(20), Px(50));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    ASSERT_EQ(view.GetSelection().size(), 1u);
    EXPECT_EQ(view.GetSelection().front().GetInst(), r);

    // 6: the size handle of the one selected item resizes it
    wnd.OnLButtonDown(Px(15.5f), Px(45.5f));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragResize);
    wnd.TrackMouse(Px(17.5f), Px(47.5f), true);
    wnd.OnLButtonUp(Px(17.5f), Px(47.5f));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    EXPECT_EQ(r->w, 8);
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    EXPECT_EQ(r->w, 6);

    // 1: the space bar pans
    kestrune::ProcessKeyStateTable().Press(XK_space);
    wnd.OnLButtonDown(Px(50), Px(50));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragPan);
    wnd.OnLButtonUp(Px(50), Px(50));
    kestrune::ProcessKeyStateTable().Release(XK_space);
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
}

// At a zoom of at most 4 a pan shows a picture of the whole module, made once when it starts:
// the window shows its part at the view origin. The release drops it; a pan ended by a right
// release or the focus loss leaves none behind, and a pan at zoom 8 makes none.
namespace
{
// The back buffer's pixels after a render.
std::vector<uint32_t> Rendered(CSchematicWnd& wnd)
{
    wnd.RenderBackBuffer();
    std::vector<uint32_t> pixels;
    Gdiplus::Bitmap* b = wnd.GetBackBuffer().GetBitmap();
    if (!b)
        return pixels;
    for (int y = 0; y < int(b->GetHeight()); ++y)
        for (int x = 0; x < int(b->GetWidth()); ++x)
        {
            Gdiplus::Color c;
            b->GetPixel(x, y, &c);
            pixels.push_back(c.GetValue());
        }
    return pixels;
}

// The picture of a move's frame composed from the view model's paints on a cleared buffer:
// the schematic without the selection, then the selection over it (no connector labels).
std::vector<uint32_t> Composed(CSchematicWnd& wnd)
{
    const int w = wnd.GetBackBuffer().GetWidth(), h = wnd.GetBackBuffer().GetHeight();
    Gdiplus::Bitmap b(w, h, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&b);
        g.Clear(Gdiplus::Color(0xFFFFFFFF));
        const Gdiplus::RectF client(0, 0, static_cast<float>(w), static_cast<float>(h));
        wnd.GetModifier().PaintModule(&g, client);
        wnd.GetModifier().Paint(&g, client, true, false, false, false);
    }
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            Gdiplus::Color c;
            b.GetPixel(x, y, &c);
            pixels.push_back(c.GetValue());
        }
    return pixels;
}
} // namespace

// A move paints the schematic without the selection once, then only the selection over it:
// each picture of the drag equals a render made from scratch and the view model's paints
// composed on a cleared buffer, a link from the selection to a component that stays included;
// a scroll during the drag paints the static part again, and so does a link made during it.
TEST_F(WndTest, AMovePaintsTheStaticPartOnceAndShowsWhatAFreshRenderShows)
{
    wnd.OnSize(320, 240);
    Box* a = PlaceBox(t.root, 4, 4, 6, 6, 0, 1);
    Box* b = PlaceBox(t.root, 20, 4, 6, 6, 1, 0);
    PlaceBox(t.root, 4, 16, 6, 6);
    modeltest::Wire(t.root, a, 0, b, 0);
    CSchematicModifier& view = wnd.GetModifier();
    view.SetSelected(CSchematicItem(a), true);
    const std::vector<uint32_t> rest = Rendered(wnd);
    EXPECT_EQ(wnd.GetDragBackRenderCount(), 0) << "not used at rest";
    wnd.OnLButtonDown(Px(7), Px(7));
    ASSERT_EQ(wnd.m_dragMode, CSchematicWnd::kDragMove);
    ASSERT_TRUE(wnd.UsesDragBackBuffer());
    std::vector<uint32_t> shown;
    for (int step = 1; step <= 3; ++step)
    {
        wnd.TrackMouse(Px(7) + 8 * step, Px(7) + 4 * step, true);
        shown = Rendered(wnd);
        EXPECT_EQ(shown, Composed(wnd)) << "step " << step;
        wnd.DropDragBackBuffer();
        EXPECT_EQ(shown, Rendered(wnd)) << "step " << step;
    }
    EXPECT_NE(shown, rest) << "the selection moved";
    const int renders = wnd.GetDragBackRenderCount();
    wnd.TrackMouse(Px(7) + 32, Px(7) + 16, true);
    Rendered(wnd);
    wnd.TrackMouse(Px(7) + 40, Px(7) + 20, true);
    Rendered(wnd);
    EXPECT_EQ(wnd.GetDragBackRenderCount(), renders + 0) << "reused while the view stays";
    view.ScrollBy(8, 0);
    shown = Rendered(wnd);
    EXPECT_EQ(wnd.GetDragBackRenderCount(), renders + 1);
    wnd.DropDragBackBuffer();
    EXPECT_EQ(shown, Rendered(wnd));
    wnd.OnLButtonUp(Px(7) + 40, Px(7) + 20);
    EXPECT_FALSE(wnd.UsesDragBackBuffer());

    // Link proposals shown while a move pauses near another component: the same.
    Box* c = PlaceBox(t.root, 40, 40, 6, 6, 0, 1);
    Box* d = PlaceBox(t.root, 52, 40, 6, 6, 1, 0);
    view.ClearSelection(false);
    view.SetSelected(CSchematicItem(c), true);
    const PointF at = view.SchematicToClient(PointF(43 * 8, 43 * 8));
    wnd.OnLButtonDown(static_cast<int>(at.X), static_cast<int>(at.Y));
    ASSERT_EQ(wnd.m_dragMode, CSchematicWnd::kDragMove);
    wnd.TrackMouse(static_cast<int>(at.X) + 32, static_cast<int>(at.Y), true);
    Rendered(wnd);
    for (int i = 0; i < 4; ++i)
        wnd.FireLinkTimer();
    EXPECT_FALSE(wnd.GetProposedLinks().empty()) << "the proposal shows";
    shown = Rendered(wnd);
    wnd.DropDragBackBuffer();
    EXPECT_EQ(shown, Rendered(wnd));
    // Away from it again the proposal goes, and so does its picture.
    wnd.TrackMouse(static_cast<int>(at.X) - 64, static_cast<int>(at.Y) + 80, true);
    shown = Rendered(wnd);
    wnd.DropDragBackBuffer();
    EXPECT_EQ(shown, Rendered(wnd)) << wnd.GetProposedLinks().size() << " proposals";
    // Back near it until the proposal is accepted: the link made joins a component of the
    // static part, and the frames after it show it.
    wnd.TrackMouse(static_cast<int>(at.X) + 32, static_cast<int>(at.Y), true);
    Rendered(wnd);
    for (int i = 0; i < 12 && !CSchematicItem(d).IsInputLinked(0); ++i)
        wnd.FireLinkTimer();
    ASSERT_TRUE(CSchematicItem(d).IsInputLinked(0)) << "the proposal was accepted";
    for (int dy : {0, 24})
    {
        wnd.TrackMouse(static_cast<int>(at.X) + 40, static_cast<int>(at.Y) + dy, true);
        shown = Rendered(wnd);
        wnd.DropDragBackBuffer();
        EXPECT_EQ(shown, Rendered(wnd)) << "after the link, " << dy;
    }
    wnd.OnLButtonUp(static_cast<int>(at.X) + 40, static_cast<int>(at.Y) + 24);
    EXPECT_NE(CSchematicItem(d).GetInputCount(), 0);

    // A resize of the selected component by its handle: the same.
    Box* r = PlaceBox(t.root, 60, 10, 6, 6);
    r->resizable = true;
    view.ClearSelection(false);
    view.SetSelected(CSchematicItem(r), true);
    const PointF corner = view.SchematicToClient(PointF(65.5f * 8, 15.5f * 8));
    wnd.OnLButtonDown(static_cast<int>(corner.X), static_cast<int>(corner.Y));
    ASSERT_EQ(wnd.m_dragMode, CSchematicWnd::kDragResize);
    for (int step = 1; step <= 2; ++step)
    {
        wnd.TrackMouse(static_cast<int>(corner.X) + 16 * step,
                       static_cast<int>(corner.Y) + 8 * step, true);
        shown = Rendered(wnd);
        wnd.DropDragBackBuffer();
        EXPECT_EQ(shown, Rendered(wnd)) << "resize step " << step;
    }
    wnd.OnLButtonUp(static_cast<int>(corner.X) + 32, static_cast<int>(corner.Y) + 16);
    EXPECT_EQ(r->w, 10);
}

TEST_F(WndTest, APanAtZoom4ShowsTheWholeModulesPictureUntilItEnds)
{
    CSchematicModifier& view = wnd.GetModifier();
    PlaceBox(t.root, 10, 10, 6, 6, 1, 1);
    PlaceBox(t.root, 60, 30, 6, 6, 1, 1);
    t.root->m_zoom = 4;
    wnd.OnSize(320, 240);
    const auto pan = [&](int dx, int dy)
    {
        kestrune::ProcessKeyStateTable().Press(XK_space);
        wnd.OnLButtonDown(100, 100);
        kestrune::ProcessKeyStateTable().Release(XK_space);
        wnd.TrackMouse(100 - dx, 100 - dy, true);
    };
    pan(10, 5);
    ASSERT_EQ(wnd.m_dragMode, CSchematicWnd::kDragPan);
    const Gdiplus::Bitmap* snapshot = wnd.GetPanSnapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetWidth(), 4 * 2 + 4 * 1024u);
    EXPECT_EQ(snapshot->GetHeight(), snapshot->GetWidth());
    wnd.TrackMouse(90, 95, true);
    EXPECT_EQ(wnd.GetPanSnapshot(), snapshot) << "one picture for the whole pan";
    EXPECT_EQ(view.GetViewOrigin().X, 10.0f);
    EXPECT_EQ(view.GetViewOrigin().Y, 5.0f);
    wnd.RenderBackBuffer();
    Gdiplus::Bitmap* shown = wnd.GetBackBuffer().GetBitmap();
    ASSERT_NE(shown, nullptr);
    int differ = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
        {
            Gdiplus::Color a, b;
            shown->GetPixel(x, y, &a);
            const_cast<Gdiplus::Bitmap*>(snapshot)->GetPixel(x + 10, y + 5, &b);
            differ += a.GetValue() != b.GetValue();
            colours.insert(a.GetValue());
        }
    EXPECT_EQ(differ, 0) << "the window shows the picture's part at the origin";
    EXPECT_GT(colours.size(), 1u) << "not a plain fill";
    wnd.OnLButtonUp(90, 95);
    EXPECT_EQ(wnd.GetPanSnapshot(), nullptr);
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);

    // A right release and the focus loss end a pan too.
    for (const bool focus : {false, true})
    {
        kestrune::ProcessKeyStateTable().Press(XK_space);
        wnd.OnLButtonDown(100, 100);
        kestrune::ProcessKeyStateTable().Release(XK_space);
        ASSERT_NE(wnd.GetPanSnapshot(), nullptr);
        kestrune::X11Event e{focus ? kestrune::X11Event::kFocusOut
                                   : kestrune::X11Event::kButtonRelease};
        e.button = 3;
        wnd.HandleEvent(e);
        EXPECT_EQ(wnd.GetPanSnapshot(), nullptr) << focus;
        EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone) << focus;
    }

    // At zoom 8 the pan paints the schematic as always.
    t.root->m_zoom = 8;
    kestrune::ProcessKeyStateTable().Press(XK_space);
    wnd.OnLButtonDown(100, 100);
    kestrune::ProcessKeyStateTable().Release(XK_space);
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragPan);
    EXPECT_EQ(wnd.GetPanSnapshot(), nullptr);
    wnd.OnLButtonUp(100, 100);
}

// A toolbox row inserted three times places three components as one action, selected; with
// schematic editing off nothing is placed, and the window going leaves the toolbox unbound.
TEST_F(WndTest, AToolboxRowInsertedThreeTimesIsOneActionAndSelected)
{
    wnd.OnSize(320, 240);
    auto toolbox = std::make_unique<ToolboxModel>();
    auto* row = new CGOToolboxItem(toolbox.get(), CreatePrimitiveIfAllowed(11));
    toolbox->AddPrimitiveRow(row);
    toolbox->AttachEditor(&wnd);
    const size_t before = Count();
    owner.codes.clear();
    toolbox->InsertRow(row, 3);
    ASSERT_EQ(Count(), before + 3);
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    EXPECT_EQ(wnd.GetModifier().GetSelection().size(), 3u);
    for (const CSchematicItem& item : wnd.GetModifier().GetSelection())
        EXPECT_EQ(item.GetInst()->GetTypeId(), 11);
    EXPECT_EQ(owner.codes, (std::vector<int>{0, 0, 1})) << "the drop's notice, then the push's";
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    EXPECT_EQ(Count(), before);
    wnd.m_bEditSchematic = false;
    toolbox->InsertRow(row, 1);
    EXPECT_EQ(Count(), before);
    {
        CSchematicWnd other;
        toolbox->AttachEditor(&other);
    }
    EXPECT_EQ(toolbox->GetEditor(), nullptr);
}

// A toolbox of one row (primitive 11) on the editor, components of a type made in the root and
// Shift+Ctrl+T pressed.
struct KindsInToolboxTest : WndTest
{
    KindsInToolboxTest()
    {
        toolbox->AddPrimitiveRow(new CGOToolboxItem(toolbox.get(), CreatePrimitiveIfAllowed(11)));
        toolbox->AttachEditor(&wnd);
        toolbox->Refilter();
    }
    ~KindsInToolboxTest() override { toolbox->AttachEditor(nullptr); }
    CInst* make(int16_t type, int x)
    {
        return modeltest::Place(t.root, CreateComponent(t.root, type, &t.engine, x, 10));
    }
    void shiftCtrlT()
    {
        HeldKeys held({true, true, false});
        wnd.OnKeyDown('T', 1, 0);
    }
    std::unique_ptr<ToolboxModel> toolbox = std::make_unique<ToolboxModel>();
};

// Shift+Ctrl+T shows the selection's kinds as the toolbox's rows, again shows all rows; with
// nothing selected the kinds listed before come back, but not a kind deleted meanwhile (the
// list holds plain pointers).
TEST_F(KindsInToolboxTest, ShiftCtrlTShowsTheSelectionsKindsInTheToolbox)
{
    CInst* a = make(305, 10);
    CInst* b = make(305, 20);
    CInst* c = make(11, 30);
    ASSERT_TRUE(a && b && c);
    for (CInst* item : {a, b, c})
        wnd.GetModifier().SetSelected(CSchematicItem(item), true);
    shiftCtrlT();
    ASSERT_EQ(toolbox->GetShownRows().size(), 2u); // one row per kind
    EXPECT_EQ(toolbox->GetTransientRows().size(), 2u);
    EXPECT_TRUE(t.engine.GetEngineState()->m_editorSelectionInToolbox);
    EXPECT_FALSE(Forwarded('T'));
    shiftCtrlT(); // the same selection: all rows again
    EXPECT_TRUE(toolbox->GetTransientRows().empty());
    EXPECT_EQ(toolbox->GetShownRows().size(), 1u);
    EXPECT_FALSE(t.engine.GetEngineState()->m_editorSelectionInToolbox);
    // Nothing selected: the kinds listed before, without the deleted one.
    wnd.GetModifier().ClearSelection(false);
    const CSchematicItem listed(t.engine.GetEngineState()->m_editorSelection.front());
    wnd.GetModifier().DetachItems({listed});
    listed.DeleteComponent();
    shiftCtrlT();
    ASSERT_EQ(toolbox->GetTransientRows().size(), 1u);
}

// A kind listed by Shift+Ctrl+T and deleted since is not read when the next Shift+Ctrl+T
// compares the new selection's kinds with the listed ones: the new kinds are shown.
TEST_F(KindsInToolboxTest, ShiftCtrlTAfterAListedKindWasDeletedShowsTheNewKinds)
{
    CInst* a = make(305, 10);
    CInst* c = make(11, 30);
    ASSERT_TRUE(a && c);
    wnd.GetModifier().SetSelected(CSchematicItem(a), true);
    wnd.GetModifier().SetSelected(CSchematicItem(c), true);
    shiftCtrlT();
    ASSERT_EQ(toolbox->GetTransientRows().size(), 2u);
    // Made before the delete, so it cannot take the deleted component's place in memory.
    CInst* d = make(305, 50);
    ASSERT_TRUE(d);
    wnd.GetModifier().ClearSelection(false);
    const CSchematicItem listed(a);
    wnd.GetModifier().DetachItems({listed});
    listed.DeleteComponent();
    wnd.GetModifier().SetSelected(CSchematicItem(d), true);
    wnd.GetModifier().SetSelected(CSchematicItem(c), true);
    shiftCtrlT();
    const std::vector<CInst*>& kinds = t.engine.GetEngineState()->m_editorSelection;
    EXPECT_EQ(toolbox->GetTransientRows().size(), 2u);
    EXPECT_TRUE(t.engine.GetEngineState()->m_editorSelectionInToolbox);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), d), kinds.end());
}

TEST_F(WndTest, WithBothEditFlagsClearNoPressStartsADrag)
{
    Box* b = PlaceBox(t.root, 10, 10, 4, 4);
    wnd.m_bEditSchematic = wnd.m_bEditPanel = false;
    wnd.OnLButtonDown(Px(11), Px(11));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    wnd.OnLButtonUp(Px(11), Px(11));
    wnd.OnLButtonDown(Px(60), Px(60));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    wnd.OnLButtonUp(Px(60), Px(60));
    kestrune::ProcessKeyStateTable().Press(XK_space);
    wnd.OnLButtonDown(Px(60), Px(60));
    EXPECT_EQ(wnd.m_dragMode, CSchematicWnd::kDragNone);
    wnd.OnLButtonUp(Px(60), Px(60));
    kestrune::ProcessKeyStateTable().Release(XK_space);
    EXPECT_EQ(b->m_x, 10);
}

// ---- repaints ----

TEST_F(WndTest, RedrawItemRectGrowsOnePixelAtZoom8AndThreeAt24)
{
    Box* b = PlaceBox(t.root, 10, 10, 10, 10);
    for (const int zoom : {8, 24})
    {
        t.root->m_zoom = static_cast<float>(zoom);
        const int grow = zoom == 8 ? 1 : 3;
        const int x = 10 * zoom + 20, y = 10 * zoom + 20;
        const PixelRect r = wnd.GetItemRepaintRect(b, PixelRect{x, y, x + 10, y + 10});
        EXPECT_EQ(r, (PixelRect{x - grow, y - grow, x + 10 + grow, y + 10 + grow})) << zoom;
        // outside the body: nothing
        EXPECT_EQ(wnd.GetItemRepaintRect(b, PixelRect{0, 0, 10, 10}), PixelRect{}) << zoom;
    }
}

// ---- timers and the current window ----

TEST(SchematicWndTimers, TheCrashCheckRunsInTheEditorsCurrentWindowOnly)
{
    RunModeScope mode{kRunModeEditor};
    {
        CSchematicWnd first, second;
        first.OnSetFocus();
        EXPECT_EQ(CSchematicWnd::GetCurrentWindow(), &first);
        EXPECT_TRUE(first.HasCrashCheckTimer());
        second.OnSetFocus();
        EXPECT_EQ(CSchematicWnd::GetCurrentWindow(), &second);
        EXPECT_FALSE(first.HasCrashCheckTimer());
        EXPECT_TRUE(second.HasCrashCheckTimer());
        EXPECT_TRUE(second.HasEngineTimer());
    }
    EXPECT_EQ(CSchematicWnd::GetCurrentWindow(), nullptr);
}

TEST(SchematicWndTimers, ThePluginWindowHasNoCrashCheckAndLeavesNoPointerOrActionsBehind)
{
    RunModeScope mode{kRunModePlugin};
    modeltest::TestEngine t;
    t.engine.SetViewedModule(t.root);
    {
        CSchematicWnd wnd;
        wnd.SetEngine(&t.engine);
        wnd.OnSetFocus();
        EXPECT_FALSE(wnd.HasCrashCheckTimer());
        EXPECT_TRUE(wnd.HasEngineTimer());
        EXPECT_EQ(CSchematicWnd::GetCurrentWindow(), &wnd);
        Box* b = PlaceBox(t.root, 10, 10, 4, 4);
        wnd.GetModifier().SetSelected(CSchematicItem(b), true);
        wnd.PushAction(std::make_unique<CActionDeleteSelected>(&wnd.GetModifier()));
        EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    } // the deleted box goes with the stack
    EXPECT_EQ(CSchematicWnd::GetCurrentWindow(), nullptr);
}
} // namespace
