// Editing an edit box in place under Xvfb: a press on its "editArea" opens the editor at the
// field's rectangle in the editor window (xwininfo -tree; String boxes reach one zoom unit
// further right), with the text selected; every key sends the text; the end reaches the editor
// window once, while the editor is open and sending is blocked, with the old and new text and
// the flags. In the schematic window the change is an undoable action (undo and redo send),
// Escape records nothing, and a click outside both ends the edit and still reaches what lies
// under it. Then the hit test, the state data, the action, and the body's pixels.
#include "components/gui/CInPlaceEdit.h"
#include "components/gui/CInstEditBase.h"
#include "components/gui/CVXEdit.h"
#include "components/values/CInstAllEdit.h"
#include "editor/CActionChangeEdit.h"
#include "editor/CSchematicWnd.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/ComponentFactory.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CModuleContents.h"
#include "tests/inplace_edit/EditTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace modeltest;
using edittest::TreeGeometry;
using xinput::DragRecorder;
using xinput::Settle;
using xinput::WaitFor;
using xinput::Xdotool;

namespace
{
// An editor window that shows nothing but lends its X window to the editors and records the
// notices, with what held while each came.
struct FakeEditorWindow : NullSchematicWnd
{
    unsigned long GetSystemWindowId() const override { return id; }
    void OnEditChangeNotification(const EditChangeNotification& notice) override
    {
        notices.push_back(notice);
        auto* box = dynamic_cast<CInstEditBase*>(notice.component);
        openWhileNotified.push_back(box && box->m_pEditWnd != nullptr);
        blockedWhileNotified.push_back(box && box->m_bSendBlocked);
    }
    void RefreshNavigator(int mode) override { navigatorRefreshes += mode == 0; }
    unsigned long id = 0;
    int navigatorRefreshes = 0;
    std::vector<EditChangeNotification> notices;
    std::vector<bool> openWhileNotified;
    std::vector<bool> blockedWhileNotified;
};

CInstAllEdit* MakeBox(CSynth& engine, CInstCustom* module, int typeId, int x, int y)
{
    CInst* c = CreateComponentById(typeId, &engine, module, x, y);
    auto* box = dynamic_cast<CInstAllEdit*>(c);
    if (!box)
    {
        delete c;
        return nullptr;
    }
    return Place(module, box);
}

// The editor's rectangle as the edit box asks for it, from the field's area, the box's place,
// the module's zoom and scroll.
std::string ExpectedGeometry(CInstEditBase* box, CInstCustom* module)
{
    const Gdiplus::RectF* a = box->m_pSymbol->GetNamedArea("editArea");
    const float z = module->m_zoom;
    const float sx = (box->m_x + a->X) * z - module->m_scrollX;
    const float sy = (box->m_y + a->Y) * z - module->m_scrollY;
    const float pull = box->GetTypeId() == 88 ? 0.0f : z;
    const int left = static_cast<int>(std::trunc(sx + 1.5f));
    const int top = static_cast<int>(std::trunc(sy + 1.5f));
    const int right = static_cast<int>(std::trunc(sx + z * box->m_editWidth - 0.5f - pull));
    const int bottom = static_cast<int>(std::trunc(sy + z * a->Height - 0.5f));
    return std::to_string(right - left) + "x" + std::to_string(bottom - top) + "+" +
           std::to_string(left) + "+" + std::to_string(top);
}

void Press(CInst* box)
{
    CMouseEventInfo event(kMouseLeftDown, 0, 0, 8.0f);
    box->OnSchematicMouse(event);
}

struct FakeRig
{
    FakeRig()
    {
        fake.id = host.window;
        engine.SetEditorWindow(&fake);
        root->m_zoom = 8.0f;
        root->m_scrollX = 12.0f;
        root->m_scrollY = 6.0f;
    }
    ~FakeRig()
    {
        kestrune::UiLock ui;
        engine.SetEditorWindow(nullptr);
    }
    edittest::HostWindow host{500, 400};
    FakeEditorWindow fake;
    CSynth engine;
    CInstCustom* root = engine.GetRootModule();
};
} // namespace

TEST(EditBoxInPlace, APressOnTheFieldOpensTheEditorAtItsRectangleAndTheEndReachesTheWindow)
{
    const int32_t navigatorWas = GetAppSettings()->m_navigatorUpdates;
    GetAppSettings()->m_navigatorUpdates = 0;
    for (int typeId : {88, 11})
    {
        FakeRig rig;
        ASSERT_NE(rig.host.display, nullptr);
        CInstAllEdit* box = nullptr;
        TestSink* sink = nullptr;
        CVXEdit* editor = nullptr;
        std::string old;
        {
            kestrune::UiLock ui;
            box = MakeBox(rig.engine, rig.root, typeId, 4, 4);
            ASSERT_NE(box, nullptr) << typeId;
            sink = Place(rig.root, new TestSink(rig.root, typeId == 88 ? kString : kFloat));
            Wire(rig.root, box, 0, sink, 0);
            if (typeId == 88)
                box->m_text = "old";
            old = box->m_text.Str();
            Press(box);
            editor = box->m_pEditWnd;
            ASSERT_NE(editor, nullptr) << typeId;
            EXPECT_TRUE(editor->HasWindow());
            EXPECT_EQ(editor->GetStyle(), CInPlaceEdit::kStyleSingleLine);
            EXPECT_EQ(editor->GetDlgCtrlID(), 1);
            EXPECT_EQ(editor->GetWindowText(), old);
            EXPECT_EQ(editor->GetWidget().Model().SelectionEnd(), old.size());
            EXPECT_EQ(editor->GetWidget().Model().SelectionStart(), 0u);
            EXPECT_EQ(sink->triggers, 0) << "opening sends nothing";
            EXPECT_FALSE(box->m_bSendBlocked);
            // A second press while it is open opens nothing more.
            Press(box);
            EXPECT_EQ(box->m_pEditWnd, editor);
        }
        EXPECT_EQ(TreeGeometry(rig.host.window, editor->GetWindowId()),
                  ExpectedGeometry(box, rig.root))
            << typeId;
        Settle();
        ASSERT_TRUE(Xdotool({"type", "25"}));
        ASSERT_TRUE(WaitFor([&] { return sink->triggers == 2; })) << typeId;
        ASSERT_TRUE(Xdotool({"key", "Return"}));
        ASSERT_TRUE(WaitFor([&] { return box->m_pEditWnd == nullptr; })) << typeId;
        kestrune::UiLock ui;
        EXPECT_EQ(box->m_text, "25");
        ASSERT_EQ(rig.fake.notices.size(), 1u);
        const EditChangeNotification& n = rig.fake.notices[0];
        EXPECT_EQ(n.component, box);
        EXPECT_EQ(n.oldText, old);
        EXPECT_EQ(n.newText, "25");
        EXPECT_FALSE(n.byTab);
        EXPECT_FALSE(n.byClick);
        EXPECT_TRUE(rig.fake.openWhileNotified[0]);
        EXPECT_TRUE(rig.fake.blockedWhileNotified[0]);
        EXPECT_FALSE(box->m_bSendBlocked);
        EXPECT_EQ(sink->triggers, 2) << "the end sends nothing more";
        // Every change refreshed the navigator (the setting is 0): the opening and two keys.
        EXPECT_EQ(rig.fake.navigatorRefreshes, 3);
    }
    GetAppSettings()->m_navigatorUpdates = navigatorWas;
}

TEST(EditBoxInPlace, WithoutAnEditorWindowOrAFieldNothingOpens)
{
    CSynth engine;
    kestrune::UiLock ui;
    CInstAllEdit* box = MakeBox(engine, engine.GetRootModule(), 88, 2, 2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->OpenEditArea(), box->m_pSymbol->GetNamedArea("editArea"));
    EXPECT_EQ(box->m_pEditWnd, nullptr);
    // An editor window without a system window cannot host the editor either.
    FakeEditorWindow fake;
    engine.SetEditorWindow(&fake);
    box->OpenEditArea();
    EXPECT_EQ(box->m_pEditWnd, nullptr);
    engine.SetEditorWindow(nullptr);
}

TEST(EditBoxInPlace, ABoxDeletedWhileItsEditorIsOpenTakesTheEditorAlong)
{
    FakeRig rig;
    ASSERT_NE(rig.host.display, nullptr);
    kestrune::UiLock ui;
    CInstAllEdit* box = MakeBox(rig.engine, rig.root, 88, 4, 4);
    ASSERT_NE(box, nullptr);
    Press(box);
    ASSERT_NE(box->m_pEditWnd, nullptr);
    const unsigned long id = box->m_pEditWnd->GetWindowId();
    EXPECT_FALSE(TreeGeometry(rig.host.window, id).empty());
    rig.root->m_pContents->RemoveComponent(box);
    delete box;
    EXPECT_TRUE(TreeGeometry(rig.host.window, id).empty());
    EXPECT_TRUE(rig.fake.notices.empty());
}

// ---- in the schematic window ----

namespace
{
// The schematic window (400 x 300) in the host's window; its viewed module holds a module
// with a front panel covering window pixels (0, 0) to (240, 160), at zoom 4, whose View output
// feeds a drag recorder, and an edit box below the panel.
struct WindowRig : xwindow::SchematicWindowRig
{
    WindowRig() : SchematicWindowRig(500, 400)
    {
        if (!host.display)
            return;
        kestrune::UiLock ui;
        recorder = xinput::PlaceRecordedPanel(engine, root).recorder;
        box = MakeBox(engine, root, 88, 20, 50);
        sink = Place(root, new TestSink(root, kString));
        Wire(root, box, 0, sink, 0);
        box->m_text = "old";
        Show(400, 300, false);
        opened = opened && box;
    }
    // The editor is open over the box, the pointer rests at (x, y), nothing is recorded yet.
    bool Open(int x, int y)
    {
        if (!RestPointer(x, y))
            return false;
        kestrune::UiLock ui;
        recorder->events.clear();
        sink->triggers = 0;
        Press(box);
        return box->m_pEditWnd != nullptr;
    }
    bool Closed()
    {
        return WaitFor([&] { return box->m_pEditWnd == nullptr; });
    }
    DragRecorder* recorder = nullptr;
    CInstAllEdit* box = nullptr;
    TestSink* sink = nullptr;
};
} // namespace

TEST(EditBoxInPlace, AChangeIsUndoneAndRedoneThroughTheWindowsUndoStack)
{
    WindowRig rig;
    ASSERT_TRUE(rig.Open(350, 280));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(TreeGeometry(rig.window->GetSystemWindowId(), rig.box->m_pEditWnd->GetWindowId()),
                  ExpectedGeometry(rig.box, rig.root));
    }
    ASSERT_TRUE(Xdotool({"type", "new"}));
    ASSERT_TRUE(WaitFor([&] { return rig.sink->triggers == 3; }));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(rig.Closed());
    kestrune::UiLock ui;
    CUndoStack& undo = rig.window->GetUndoStack();
    ASSERT_EQ(undo.UndoCount(), 1u);
    EXPECT_EQ(rig.box->m_text, "new");
    EXPECT_EQ(rig.sink->triggers, 3) << "the action's execution sends nothing";
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(rig.box->m_text, "old");
    EXPECT_EQ(rig.sink->triggers, 4);
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(rig.box->m_text, "new");
    EXPECT_EQ(rig.sink->triggers, 5);
}

TEST(EditBoxInPlace, EscapeRestoresTheTextAndRecordsNothing)
{
    WindowRig rig;
    ASSERT_TRUE(rig.Open(350, 280));
    ASSERT_TRUE(Xdotool({"type", "x"}));
    ASSERT_TRUE(WaitFor([&] { return rig.box->m_text == "x"; }));
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_TRUE(rig.Closed());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.box->m_text, "old");
    // The restoring is a change of the text like any other: it was sent.
    EXPECT_EQ(rig.sink->triggers, 2);
    EXPECT_EQ(rig.window->GetUndoStack().UndoCount(), 0u);
}

TEST(EditBoxInPlace, AClickOutsideEndsTheEditAndStillReachesThePanelUnderIt)
{
    WindowRig rig;
    ASSERT_TRUE(rig.Open(40, 40));
    ASSERT_TRUE(Xdotool({"type", "clicked"}));
    ASSERT_TRUE(WaitFor([&] { return rig.box->m_text == "clicked"; }));
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(rig.Closed());
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const auto kinds = rig.recorder->Kinds();
            return std::find(kinds.begin(), kinds.end(), kMouseLeftDown) != kinds.end();
        }));
    Settle();
    kestrune::UiLock ui;
    const auto& first =
        *std::find_if(rig.recorder->events.begin(), rig.recorder->events.end(),
                      [](const DragRecorder::Seen& s) { return s.kind == kMouseLeftDown; });
    EXPECT_FLOAT_EQ(first.x, 10); // window pixel (40, 40) is panel point (10, 10)
    EXPECT_FLOAT_EQ(first.y, 10);
    EXPECT_EQ(rig.window->GetUndoStack().UndoCount(), 1u);
    EXPECT_EQ(rig.box->m_text, "clicked");
    EXPECT_FALSE(rig.window->HasMouseCapture());
}

TEST(EditBoxInPlace, TabEndsTheEditWithNothingToSelect)
{
    WindowRig rig;
    ASSERT_TRUE(rig.Open(350, 280));
    ASSERT_TRUE(Xdotool({"type", "t"}));
    ASSERT_TRUE(WaitFor([&] { return rig.box->m_text == "t"; }));
    ASSERT_TRUE(Xdotool({"key", "Tab"}));
    ASSERT_TRUE(rig.Closed());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.window->GetUndoStack().UndoCount(), 1u);
    const std::vector<int> kinds = rig.recorder->Kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kMouseLeftDown), 0) << "no click replayed";
}

// ---- without windows ----

TEST(EditBoxState, HitTestStateDataAndTheAction)
{
    TestEngine t;
    CInstAllEdit* box = MakeBox(t.engine, t.root, 88, 3, 3);
    ASSERT_NE(box, nullptr);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, box, 0, sink, 0);
    const Gdiplus::RectF a = *box->m_pSymbol->GetNamedArea("editArea");
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(a.X + 0.5f, a.Y + 0.5f)),
              reinterpret_cast<HitRecord*>(&box->m_hitCode));
    EXPECT_EQ(box->m_hitCode, 1);
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(a.X + box->m_editWidth, a.Y + 0.5f)), nullptr);
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(a.X - 0.01f, a.Y + 0.5f)), nullptr);
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(a.X + 1, a.Y + a.Height)), nullptr);

    box->m_text = "one";
    std::unique_ptr<CStateData> state(box->GetData());
    auto* text = dynamic_cast<CEditBaseStateData*>(state.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->m_text, "one");
    std::unique_ptr<CStateData> copy = state->Clone();
    box->m_text = "two";
    EXPECT_EQ(dynamic_cast<CEditBaseStateData*>(copy.get())->m_text, "one");
    box->SetData(copy.get());
    EXPECT_EQ(box->m_text, "one");
    EXPECT_EQ(sink->triggers, 1);

    CActionChangeEdit action(nullptr, CSchematicItem(box), "before", "after");
    action.Do();
    EXPECT_EQ(box->m_text, "after");
    action.Undo();
    EXPECT_EQ(box->m_text, "before");
    EXPECT_EQ(sink->triggers, 3);
    box->m_bSendBlocked = true;
    action.Do();
    EXPECT_EQ(box->m_text, "after");
    EXPECT_EQ(sink->triggers, 3);
    box->m_bSendBlocked = false;
}

namespace
{
uint32_t PixelAt(const std::vector<uint32_t>& px, int w, float x, float y)
{
    return px[static_cast<size_t>(std::floor(y)) * w + static_cast<size_t>(std::floor(x))];
}
} // namespace

TEST(EditBoxBody, PixelsOfTheBodyFieldTextShadowAndBadge)
{
    TestEngine t;
    CInstAllEdit* box = MakeBox(t.engine, t.root, 88, 0, 0);
    ASSERT_NE(box, nullptr);
    const Gdiplus::RectF a = *box->m_pSymbol->GetNamedArea("editArea");
    const float z = 8, x = 2, y = 3, W = box->m_editWidth;
    const int w = 240, h = 120;
    const float bodyX = (a.X + x - 1) * z, bodyY = (y + a.Y - 0.4f) * z, bodyW = (W + 2) * z,
                bodyH = (a.Height + 0.8f) * z;
    const float fieldX = (a.X + x) * z, fieldY = (y + a.Y) * z, fieldW = W * z,
                fieldH = a.Height * z;
    auto draw = [&](bool shadow, bool open, const char* text)
    {
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        Gdiplus::Graphics g(px.data(), w, h, w * 4);
        g.Clear(Gdiplus::Color(0xFFFFFFFF));
        const bool was = IsShadowOptionOn();
        SetShadowOption(shadow);
        box->m_text = text;
        box->m_bShowProperties = open;
        box->DrawAt(&g, Gdiplus::PointF(x, y), z);
        SetShadowOption(was);
        box->m_bShowProperties = false;
        return px;
    };
    const std::vector<uint32_t> plain = draw(false, false, "");
    // The green body between its top edge and the field, the white field.
    EXPECT_EQ(PixelAt(plain, w, bodyX + bodyW / 2, bodyY + 1), 0xFF006000u);
    EXPECT_EQ(PixelAt(plain, w, fieldX + fieldW / 2, fieldY + fieldH / 2), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(plain, w, bodyX + bodyW / 2, bodyY + bodyH + 1), 0xFFFFFFFFu);
    // The shadow: grey half-covering the white background just below the body.
    const std::vector<uint32_t> shadow = draw(true, false, "");
    const uint32_t grey = PixelAt(shadow, w, bodyX + bodyW / 2, bodyY + bodyH + 1);
    EXPECT_NEAR(static_cast<int>(grey & 0xFF), 0xBF, 2);
    EXPECT_NEAR(static_cast<int>(grey >> 8 & 0xFF), 0xBF, 2);
    // The badge hangs below the body while the properties are open.
    const float badgeX = bodyX + bodyW - 1.4f * z, belowBody = bodyY + bodyH + 0.5f * z;
    EXPECT_EQ(PixelAt(plain, w, badgeX, belowBody), 0xFFFFFFFFu);
    const std::vector<uint32_t> open = draw(false, true, "");
    EXPECT_EQ(PixelAt(open, w, badgeX - 0.9f * z, belowBody), 0xFF006000u);
    // Black text in the field's left part, vertically centred.
    const std::vector<uint32_t> text = draw(false, false, "WW");
    auto isDark = [](uint32_t p)
    { return (p & 0xFF) < 0x40 && (p >> 8 & 0xFF) < 0x40 && (p >> 16 & 0xFF) < 0x40; };
    int left = 0, right = 0;
    for (int py = static_cast<int>(fieldY); py < static_cast<int>(fieldY + fieldH); ++py)
        for (int px = static_cast<int>(fieldX); px < static_cast<int>(fieldX + fieldW); ++px)
            (px < fieldX + fieldW / 2 ? left : right) +=
                isDark(text[static_cast<size_t>(py) * w + px]);
    EXPECT_GT(left, 20) << "near (left) alignment";
    EXPECT_EQ(right, 0);
    EXPECT_EQ(PixelAt(text, w, fieldX + fieldW * 0.75f, fieldY + fieldH / 2), 0xFFFFFFFFu);
}
