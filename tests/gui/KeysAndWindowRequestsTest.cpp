// The key component's key texts and its answers from the key table (fed directly), the readers
// the Ruby host and the edit boxes take from the same table; the frame requests of the
// full-screen, focus-mode and zoom components as a recording frame receives them in each run
// mode; the application background's payload, its trigger, the first one found and the end of
// the exported application's header.
#include "components/gui/CInstExeBackCol.h"
#include "components/gui/CInstExeZoom.h"
#include "components/gui/CInstFullScreen.h"
#include "components/gui/CInstIsKeyPressed.h"
#include "engine/IEditorFrame.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/AppBackground.h"
#include "schematic/PluginHeader.h"
#include "tests/gui/GuiValueRig.h"
#include "tests/support/NullSchematicWnd.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace guivaluerig;

namespace
{
// The run mode and focus mode of the process for one scope.
struct ModeScope
{
    // The initialisers read the mode and focus of the process before the body overwrites them, so
    // the destructor has the earlier pair to put back.
    ModeScope(int mode, bool focus) : m_mode(GetRunMode()), m_focus(IsFocusMode())
    {
        SetRunMode(mode);
        SetFocusMode(focus);
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so one
    // test's mode does not leak into the next.
    ~ModeScope()
    {
        SetRunMode(m_mode);
        SetFocusMode(m_focus);
    }
    // A copy would write the saved modes back a second time, possibly after a later scope had
    // changed them.
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;
    int m_mode;
    bool m_focus;
};

// Keeps request codes in order of arrival and counts close requests apart from them. Nothing is
// cleared between triggers, so a test either expects the accumulated list or clears codes itself.
struct RecordingFrame : IEditorFrame
{
    void OnFrameRequest(int32_t code) override { codes.push_back(code); }
    void PostCloseRequest() override { ++closes; }
    std::vector<int32_t> codes;
    int closes = 0;
};

// The frame pointer is not owned and may be null, which stands for a window that has no frame.
struct FramedWindow : NullSchematicWnd
{
    IEditorFrame* GetFrame() override { return frame; }
    IEditorFrame* frame = nullptr;
};

// An engine whose editor window has a recording frame.
struct Framed
{
    Framed()
    {
        window.frame = &frame;
        t.engine.SetEditorWindow(&window);
    }
    // The engine is detached first because members are destroyed in reverse order: window and
    // frame go before t, and the engine would otherwise still point at a destroyed window.
    ~Framed() { t.engine.SetEditorWindow(nullptr); }
    Framed(const Framed&) = delete;
    Framed& operator=(const Framed&) = delete;
    TestEngine t;
    RecordingFrame frame;
    FramedWindow window;
};

// The key table belongs to the process, so keys left down by one test would show in another.
// Releasing at both ends gives an empty table at the start and leaves one behind.
struct KeyTableScope
{
    KeyTableScope() { kestrune::ProcessKeyStateTable().ReleaseAll(); }
    ~KeyTableScope() { kestrune::ProcessKeyStateTable().ReleaseAll(); }
};
} // namespace

// ---- keys ----

TEST(KeyText, NamesItsVirtualKey)
{
    struct Row
    {
        const char* text;
        int code; // 0: names no key (any answer of 0 or less)
    };
    // The rows fix how a text is read. A modifier name at the start wins over what follows
    // ("shift+a" is 0x10), and a number may have spaces before it and other text after it ("  20x"
    // is 20). Otherwise the first character decides ("abc" is 65, the key of A), with a sign
    // giving the key that carries it ("!" is 0x31, the key of 1). A number too large for an int
    // ends at 0x7FFFFFFF.
    const Row rows[] = {
        {"ctrl", 0x11},
        {"LCtrl", 0x11},
        {"Control", 0x11},
        {"CONTROL", 0x11},
        {"shift", 0x10},
        {"shift+a", 0x10},
        {"ctrl+shift", 0x11},
        {"alt", 0x12},
        {"Alt Gr", 0x12},
        {"65", 65},
        {"1", 1},
        {"  20x", 20},
        {"-3", -3},
        {"a", 65},
        {"A", 65},
        {"z", 90},
        {"abc", 65},
        {"!", 0x31},
        {"?", 0xBF},
        {"{", 0xDB},
        {"0", 0},
        {" ", 0},
        {"", 0},
        {"5", 5},
        {"-", 0},
        {"\xe9", 0},
        {"99999999999", 0x7FFFFFFF},
    };
    for (const Row& row : rows)
    {
        const int code = KeyTextVirtualKey(CString(row.text));
        // Only positive codes are compared exactly. For the rest, such as "-3" or the empty text,
        // the sign is what counts, since no key has a code of 0 or less.
        if (row.code > 0)
            EXPECT_EQ(code, row.code) << row.text;
        else
            EXPECT_LE(code, 0) << row.text;
    }
}

TEST(KeyPressed, AnswersFromTheKeyTableAndFiresOnEitherInput)
{
    KeyTableScope keys;
    TestEngine t;
    auto* key = Make<CInstIsKeyPressed>(t, 253);
    ASSERT_NE(key, nullptr);
    TestSource* text = Source(t, kString, key, 0);
    TestSink* sink = Sink(t, key, 0, kBoolean);
    kestrune::KeyStateTable& table = kestrune::ProcessKeyStateTable();
    struct Row
    {
        std::vector<uint32_t> press;
        const char* text;
        bool down;
    };
    // Presses add up from row to row, so the order matters: the left Ctrl of the second row is
    // still down in the last. That is why "162", the left Ctrl key, answers true and "163", the
    // right one, false. "shift+a" stays false with only A down, because the text names Shift
    // alone. "321" is 256 + 65 and must not wrap round to the A key, which is down at that point.
    const Row rows[] = {
        {{}, "ctrl", false},
        {{XK_Control_L}, "ctrl", true},
        {{}, "LCtrl", true},
        {{}, "Control", true},
        {{}, "162", true},
        {{}, "163", false},
        {{}, "shift+a", false},
        {{XK_a}, "shift+a", false},
        {{}, "a", true},
        {{}, "65", true},
        {{}, "A", true},
        {{}, "-65", false},
        {{XK_Shift_R}, "shift+a", true},
        {{}, "0", false},
        {{}, " ", false},
        {{XK_space}, " ", false},
        {{}, "32", true},
        {{}, "", false},
        {{}, "321", false},
        {{XK_1}, "!", true},
    };
    for (const Row& row : rows)
    {
        for (uint32_t keysym : row.press)
            table.Press(keysym);
        text->s = row.text;
        // The pull comes after the text has changed and without a trigger between, so the
        // component has to read both its text and the table at the time of the pull.
        EXPECT_EQ(sink->PullBoolean(), row.down) << row.text;
    }
    table.ReleaseAll(); // the focus left our windows
    text->s = "ctrl";
    EXPECT_FALSE(sink->PullBoolean());
    // The left mouse button is virtual key 1.
    table.PressButton(1);
    // "1" is read as the number of a virtual key, here the mouse button, and not as the digit key,
    // which is 0x31.
    text->s = "1";
    EXPECT_TRUE(sink->PullBoolean());
    table.ReleaseButton(1);
    EXPECT_FALSE(sink->PullBoolean());

    // A trigger on either input fires output 0 with its stamp, again for a repeated stamp.
    for (int input : {0, 1, 1})
        key->L2R_TriggerId(40, input);
    // All three triggers carry stamp 40, so a component that skipped a stamp it had already seen
    // would leave fewer entries here.
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{40, 40, 40}));
    // This trigger comes through the link from the text source instead of a direct call, and makes
    // the fourth.
    text->Fire();
    EXPECT_EQ(sink->triggers, 4);
}

TEST(KeyPressed, TheScriptAndEditBoxReadersAskTheSameTable)
{
    KeyTableScope keys;
    kestrune::KeyStateTable& table = kestrune::ProcessKeyStateTable();
    struct Row
    {
        uint32_t press;
        bool control, shift, vk65;
    };
    // Keys stay down from one row to the next, so Control is still expected in the last row, where
    // only A is newly pressed.
    const Row rows[] = {
        {0, false, false, false},
        {XK_Control_R, true, false, false},
        {XK_Shift_L, true, true, false},
        {XK_a, true, true, true},
    };
    for (const Row& row : rows)
    {
        if (row.press)
            table.Press(row.press);
        // Both flags start as the opposite of the expected answer, so a reader that left one of
        // them untouched would fail.
        bool control = !row.control, shift = !row.shift;
        KeyTableModifiers(control, shift);
        EXPECT_EQ(control, row.control) << row.press;
        EXPECT_EQ(shift, row.shift) << row.press;
        EXPECT_EQ(KeyTableProbe(nullptr, 65), row.vk65) << row.press;
        // 17 is 0x11, the virtual key for either Ctrl; the key pressed in the table is the right
        // one.
        EXPECT_EQ(KeyTableProbe(nullptr, 17), row.control) << row.press;
    }
}

// ---- frame requests ----

TEST(FrameRequests, TheZoomComponentAsksForItsLevelsCode)
{
    // Application mode lets zoom requests through even without focus mode, so the codes below
    // depend on the level alone.
    ModeScope mode(kRunModeApplication, false);
    Framed f;
    auto* zoom = Make<CInstExeZoom>(f.t, 557);
    ASSERT_NE(zoom, nullptr);
    TestSource* level = Source(f.t, kInt, zoom, 0);
    struct Row
    {
        int level;
        int input;
        std::vector<int32_t> codes; // what the frame has received after the row
    };
    // The code is the level plus 6, with levels above 8 taken as 8: level 3 gives 9, level 12
    // gives 14 and level -100 gives -94. Each list repeats the earlier codes because the frame is
    // not cleared between rows.
    const Row rows[] = {
        {3, 0, {}}, // a new level alone applies nothing
        {3, 1, {9}},
        {12, 1, {9, 14}},
        {-1, 1, {9, 14, 5}}, // no lower bound: level -1 is the full-screen request
        {0, 1, {9, 14, 5, 6}},
        {8, 1, {9, 14, 5, 6, 14}},
        {-100, 1, {9, 14, 5, 6, 14, -94}},
    };
    uint32_t stamp = 100;
    for (const Row& row : rows)
    {
        level->i = row.level;
        zoom->L2R_TriggerId(++stamp, row.input);
        EXPECT_EQ(f.frame.codes, row.codes) << row.level;
    }
    EXPECT_EQ(ZoomRequestCode(INT32_MIN), INT32_MIN + 6);
    // The upper limit has to apply before the 6 is added, since INT32_MAX + 6 does not fit in a
    // 32-bit int.
    EXPECT_EQ(ZoomRequestCode(INT32_MAX), 14);
}

TEST(FrameRequests, EachRunModeAndFocusModeAsTheComponentsGateThem)
{
    struct Row
    {
        int mode;
        bool focus;
        bool fullScreen, zoom, close;
    };
    // In these rows the full-screen request passes in application mode or with focus mode on. Zoom
    // passes in the editor and the application, in the plugin only with focus mode, and in neither
    // FL Studio mode. Closing needs application mode and focus mode together.
    const Row rows[] = {
        {kRunModeEditor, false, false, true, false},
        {kRunModeEditor, true, true, true, false},
        {kRunModeApplication, false, true, true, false},
        {kRunModeApplication, true, true, true, true},
        {kRunModePlugin, false, false, false, false}, // the plugin sends nothing
        {kRunModePlugin, true, true, true, false},
        {kRunModeFLStudio, false, false, false, false},
        {kRunModeFLStudio, true, true, false, false},
        {kRunModeFLStudioAlt, true, true, false, false},
    };
    for (const Row& row : rows)
    {
        // The scope is declared before the components, so the row's mode holds until they have
        // been destroyed. Each row also gets a new frame with empty records.
        ModeScope mode(row.mode, row.focus);
        Framed f;
        auto* full = Make<CInstFullScreen>(f.t, 485);
        auto* zoom = Make<CInstExeZoom>(f.t, 557);
        auto* focus = Make<CInstFocusMode>(f.t, 1067);
        ASSERT_TRUE(full && zoom && focus);
        // Level 2 makes the zoom request 2 + 6 = 8, which cannot be mistaken for the full-screen
        // code 5.
        Source(f.t, kInt, zoom, 0)->i = 2;
        full->L2R_TriggerId(1, 0);
        EXPECT_EQ(f.frame.codes, row.fullScreen ? std::vector<int32_t>{5} : std::vector<int32_t>{})
            << row.mode << row.focus;
        // Cleared so that the next comparison sees the zoom request alone.
        f.frame.codes.clear();
        zoom->L2R_TriggerId(2, 1);
        EXPECT_EQ(f.frame.codes, row.zoom ? std::vector<int32_t>{8} : std::vector<int32_t>{})
            << row.mode << row.focus;
        focus->L2R_TriggerId(3, 1); // only input 0 closes
        EXPECT_EQ(f.frame.closes, 0);
        focus->L2R_TriggerId(4, 0);
        EXPECT_EQ(f.frame.closes, row.close ? 1 : 0) << row.mode << row.focus;
        // TriggersOnInput does not tell which inputs act on a trigger: the focus component answers
        // false for input 0, the one that closes, while the zoom component answers true for input
        // 0, where a trigger sends nothing.
        EXPECT_FALSE(focus->TriggersOnInput(0));
        EXPECT_TRUE(zoom->TriggersOnInput(0));
    }
}

TEST(FrameRequests, NothingIsAskedWithoutAFrameAWindowOrAnEngine)
{
    // With this mode and focus all three components would send their requests, so silence below
    // can only come from the missing frame or window.
    ModeScope mode(kRunModeApplication, true);
    Framed f;
    f.window.frame = nullptr; // an editor window without a frame
    for (int id : {485, 557, 1067})
    {
        CInst* c = CreateComponentById(id, &f.t.engine, f.t.root, 0, 0);
        ASSERT_NE(c, nullptr);
        Place(f.t.root, c);
    }
    // Triggers every input of each component in the root module, so the test need not know which
    // input sends the request.
    auto triggerAll = [&](uint32_t stamp)
    {
        for (CInst* c : f.t.root->m_pContents->m_components)
            for (int input = 0; input < c->GetInputCount(); ++input)
                c->L2R_TriggerId(stamp, input);
    };
    triggerAll(7);
    // The frame is there but the engine has no editor window.
    f.t.engine.SetEditorWindow(nullptr);
    // The frame is put back so that the missing editor window is the only thing left to stop a
    // request.
    f.window.frame = &f.frame;
    triggerAll(8);
    EXPECT_TRUE(f.frame.codes.empty());
    EXPECT_EQ(f.frame.closes, 0);
    // Outside a module a component has no engine.
    std::unique_ptr<CInst> loose(CreateComponentById(557, nullptr, nullptr, 0, 0));
    ASSERT_NE(loose, nullptr);
    // There is nothing to compare here: the trigger only has to return without an engine to ask.
    // The unique_ptr owns the component because no module holds it.
    loose->L2R_TriggerId(9, 1);
}

// ---- the application background ----

TEST(AppBackground, SavesRedGreenBlueAndLoadsOpaque)
{
    TestEngine t;
    auto* back = Make<CInstExeBackCol>(t, 1055);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_colour, 0xFFFFFFFFu); // a new component holds opaque white
    struct Row
    {
        uint32_t colour;
        uint32_t loaded;
    };
    // The alpha byte is not stored, so 0x80123456 is written as 12 34 56 and comes back as
    // 0xFF123456.
    const Row rows[] = {{0x80123456u, 0xFF123456u},
                        {0x00000000u, 0xFF000000u},
                        {0xFFFFFFFFu, 0xFFFFFFFFu},
                        {0x7FABCDEFu, 0xFFABCDEFu}};
    for (const Row& row : rows)
    {
        back->m_colour = row.colour;
        CMemFile file;
        {
            // The inner block destroys the archive before the bytes are read, since an MFC archive
            // may hold stored data in its buffer until it is closed.
            CArchive ar(&file, CArchive::store);
            back->SaveBinData(ar);
        }
        const std::vector<uint8_t> bytes = file.Data();
        ASSERT_EQ(bytes.size(), 3u);
        EXPECT_EQ(bytes[0], (row.colour >> 16) & 0xFF);
        EXPECT_EQ(bytes[1], (row.colour >> 8) & 0xFF);
        EXPECT_EQ(bytes[2], row.colour & 0xFF);
        file.Seek(0, CFile::begin);
        CArchive in(&file, CArchive::load);
        // Set to 0 so that the value checked next must come from the load; even the black row
        // differs from it, by its alpha.
        back->m_colour = 0;
        back->LoadBinData(in, kSchematicFileVersion);
        EXPECT_EQ(back->m_colour, row.loaded);
    }
    // A short payload is the archive's error, not a crash.
    CMemFile shortFile;
    {
        // Two bytes where the payload needs three, so the load runs out at blue.
        CArchive ar(&shortFile, CArchive::store);
        ar << uint8_t(1) << uint8_t(2);
    }
    shortFile.Seek(0, CFile::begin);
    CArchive in(&shortFile, CArchive::load);
    EXPECT_THROW(back->LoadBinData(in, kSchematicFileVersion), CArchiveException);
}

TEST(AppBackground, ATriggerTakesTheColourOfInput0)
{
    TestEngine t;
    auto* back = Make<CInstExeBackCol>(t, 1055);
    ASSERT_NE(back, nullptr);
    back->L2R_TriggerId(1, 0); // unlinked: unchanged
    EXPECT_EQ(back->m_colour, 0xFFFFFFFFu);
    ColourSource* colour = Colour(t, back, 0, 0x80102030u);
    colour->present = false;
    back->L2R_TriggerId(2, 0); // the pull answers none: unchanged
    EXPECT_EQ(back->m_colour, 0xFFFFFFFFu);
    colour->present = true;
    back->L2R_TriggerId(3, 0);
    EXPECT_EQ(back->m_colour, 0x80102030u); // kept as given until saved and loaded
    colour->colour.argb = 0xFF445566u;
    // Stamp 3 is used a second time and input 5 is not the linked one, yet the colour is still
    // pulled from input 0.
    back->L2R_TriggerId(3, 5); // any input index, no stamp check
    EXPECT_EQ(back->m_colour, 0xFF445566u);
}

TEST(AppBackground, TheFirstFoundCountsInnerModulesDepthFirst)
{
    TestEngine t;
    // With no background to find, or no module at all, the answer is opaque white, the same colour
    // a new background component holds.
    EXPECT_EQ(FindAppBackgroundColour(t.root), 0xFFFFFFFFu);
    EXPECT_EQ(FindAppBackgroundColour(nullptr), 0xFFFFFFFFu);
    // root: [inner module: [background A], background B]: A comes first.
    CInst* inner = CreateComponentById(1, &t.engine, t.root, 0, 0);
    ASSERT_NE(inner, nullptr);
    Place(t.root, inner);
    auto* innerModule = static_cast<CInstCustom*>(inner);
    auto* b = Make<CInstExeBackCol>(t, 1055);
    ASSERT_NE(b, nullptr);
    b->m_colour = 0xFF0000BBu;
    // The inner module comes first but is still empty, so the search has to go through it and on
    // to B.
    EXPECT_EQ(FindAppBackgroundColour(t.root), 0xFF0000BBu);
    // Created after B but placed inside the module that precedes it, so the result follows the
    // position in the tree and not the order of creation.
    auto* a =
        static_cast<CInstExeBackCol*>(CreateComponentById(1055, &t.engine, innerModule, 0, 0));
    ASSERT_NE(a, nullptr);
    Place(innerModule, a);
    a->m_colour = 0xFF0000AAu;
    EXPECT_EQ(FindAppBackgroundColour(t.root), 0xFF0000AAu);
    EXPECT_EQ(FindAppBackgroundColour(innerModule), 0xFF0000AAu);
}

TEST(AppBackground, TheApplicationHeaderEndsWithItsRedGreenBlue)
{
    for (const bool withBackground : {false, true})
    {
        TestEngine t;
        CInst* c = CreateComponentById(1, &t.engine, t.root, 0, 0);
        ASSERT_NE(c, nullptr);
        Place(t.root, c);
        auto* module = static_cast<CInstCustom*>(c);
        if (withBackground)
        {
            // The background goes into the inner module because that module, not the root, is the
            // one handed to the header writer.
            auto* back =
                static_cast<CInstExeBackCol*>(CreateComponentById(1055, &t.engine, module, 1, 1));
            ASSERT_NE(back, nullptr);
            Place(module, back);
            back->m_colour = 0xFF102030u;
        }
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            WriteApplicationHeader(module, ar, AppExportSettings(), true);
        }
        const std::vector<uint8_t> bytes = file.Data();
        // Has to stop the test when it fails, because end() - 3 is not a valid iterator on a
        // shorter vector.
        ASSERT_GE(bytes.size(), 3u);
        const std::vector<uint8_t> tail(bytes.end() - 3, bytes.end());
        // Without a background the header ends in white, three bytes of 255. The parentheses
        // matter: braces would make a vector of the two values 3 and 255.
        const std::vector<uint8_t> expected =
            withBackground ? std::vector<uint8_t>{0x10, 0x20, 0x30} : std::vector<uint8_t>(3, 255);
        EXPECT_EQ(tail, expected);
    }
}
