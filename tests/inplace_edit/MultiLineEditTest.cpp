// Editing a multi-line text box in place under Xvfb, in the schematic window: the press opens
// the code editor's window over the text area (xwininfo -tree), every key reaches the box,
// Return breaks the line, a click outside ends the edit as one undoable change, and Escape
// ends nothing.
#include "components/gui/CInPlaceEdit.h"
#include "components/gui/CInstMultiLineEdit.h"
#include "editor/CSchematicWnd.h"
#include "engine/CMouseEventInfo.h"
#include "engine/ComponentFactory.h"
#include "schematic/CInstCustom.h"
#include "tests/support/ModelTestComponents.h"

// Last: it brings Xlib, whose macros would break the headers above.
#include "tests/inplace_edit/EditTestSupport.h"

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

using namespace modeltest;
using xinput::Settle;
using xinput::WaitFor;
using xinput::Xdotool;

namespace
{
// The schematic window (400 x 300) in a host window of its own, its viewed module at zoom 8
// holding a text box at (4, 4) whose output feeds a sink.
struct Rig : xwindow::SchematicWindowRig
{
    Rig() : SchematicWindowRig(400, 300)
    {
        if (!host.display)
            return;
        kestrune::UiLock ui;
        root->m_zoom = 8.0f;
        box = dynamic_cast<CInstMultiLineEdit*>(CreateComponentById(236, &engine, root, 4, 4));
        Place(root, box);
        sink = Place(root, new TestSink(root, kString));
        Wire(root, box, 0, sink, 0);
        CMultiLineStateData s;
        s.m_text = "old";
        box->SetData(&s);
        Show(400, 300);
    }
    // The edit is open with the pointer resting outside it, at (350, 280).
    bool Open()
    {
        if (!RestPointer(350, 280))
            return false;
        kestrune::UiLock ui;
        sink->triggers = 0;
        CMouseEventInfo press(kMouseLeftDown, 0, 0, 8.0f);
        box->OnSchematicMouse(press);
        return box->m_editView.HasWindow();
    }
    bool Closed()
    {
        return WaitFor([&] { return !box->m_editView.HasWindow(); });
    }
    CInstMultiLineEdit* box = nullptr;
    TestSink* sink = nullptr;
};

// The geometry xwininfo -tree gives the only child of the schematic window.
std::string ChildGeometry(unsigned long parent)
{
    const auto r = xinput::Run("xwininfo", {"-tree", "-id", std::to_string(parent)});
    const std::regex child(R"(1 child:\s*\n\s*0x[0-9a-f]+[^\n]*?(\d+x\d+\+-?\d+\+-?\d+))");
    std::smatch m;
    return std::regex_search(r.output, m, child) ? m[1].str() : "";
}

TEST(MultiLineInPlace, ReturnBreaksTheLineAndAClickOutsideEndsTheEditAsOneUndoStep)
{
    Rig rig;
    ASSERT_NE(rig.host.display, nullptr);
    ASSERT_TRUE(rig.Open());
    // The text area (5, 4, 10, 14) units at zoom 8.
    EXPECT_EQ(ChildGeometry(rig.window->GetSystemWindowId()), "80x112+40+32");
    Settle();
    ASSERT_TRUE(Xdotool({"type", "ab"}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(Xdotool({"type", "c"}));
    // The caret starts at the beginning of the text.
    ASSERT_TRUE(WaitFor([&] { return rig.box->m_state.m_text == "ab\r\ncold"; }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(rig.sink->triggers, 4); // a, b, the line break, c
        EXPECT_TRUE(rig.box->m_editView.HasWindow());
    }
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(rig.Closed());
    EXPECT_TRUE(WaitFor([&] { return rig.host.PointerIsFree(); }));
    kestrune::UiLock ui;
    EXPECT_EQ(rig.box->m_state.m_text, "ab\r\ncold");
    ASSERT_EQ(rig.window->GetUndoStack().UndoCount(), 1u);
    ASSERT_TRUE(rig.window->GetUndoStack().Undo());
    EXPECT_EQ(rig.box->m_state.m_text, "old");
    ASSERT_TRUE(rig.window->GetUndoStack().Redo());
    EXPECT_EQ(rig.box->m_state.m_text, "ab\r\ncold");
}

// The code editor keeps what was typed on Escape (a cancel would lose a whole edit with no
// undo step): the edit goes on, and the click outside records it.
TEST(MultiLineInPlace, EscapeKeepsTheTextAndTheEdit)
{
    Rig rig;
    ASSERT_NE(rig.host.display, nullptr);
    ASSERT_TRUE(rig.Open());
    Settle();
    ASSERT_TRUE(Xdotool({"type", "x"}));
    ASSERT_TRUE(WaitFor([&] { return rig.box->m_state.m_text == "xold"; }));
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_TRUE(Xdotool({"type", "y"}));
    ASSERT_TRUE(WaitFor([&] { return rig.box->m_state.m_text == "xyold"; }));
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(rig.box->m_editView.HasWindow());
    }
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(rig.Closed());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.box->m_state.m_text, "xyold");
    EXPECT_EQ(rig.window->GetUndoStack().UndoCount(), 1u);
}
} // namespace
