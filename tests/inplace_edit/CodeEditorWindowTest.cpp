// The code component's editor under Xvfb, in the schematic window: the press opens the code
// editor's window over the text area (xwininfo -tree), typed keys reach the code, an error
// line shows its tint on the screen (read back with XGetImage), a click outside ends the edit
// as one undoable change (none for an unchanged text), the saved stream holds the text, and
// undo brings the component and its body back.
#include "components/code/CInstStreamCode.h"
#include "editor/CSchematicWnd.h"
#include "engine/CMouseEventInfo.h"
#include "gui/DialogWindow.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstCustom.h"
#include "tests/support/ModelTestComponents.h"

// Last: it brings Xlib, whose macros would break the headers above.
#include "tests/inplace_edit/EditTestSupport.h"

#include <X11/Xutil.h>

#include <memory>
#include <string>

using namespace modeltest;
using xinput::Settle;
using xinput::WaitFor;
using xinput::Xdotool;

namespace
{
// The schematic window (400 x 300) in a host window, its module at zoom 8 holding a DSP code
// component at (4, 4).
struct Rig : xwindow::SchematicWindowRig
{
    Rig() : SchematicWindowRig(400, 300)
    {
        if (!host.display)
            return;
        kestrune::UiLock ui;
        root->m_zoom = 8.0f;
        {
            EngineLock lock;
            code = Place(root, new CInstStreamCode(154, &engine, root, 4, 4));
        }
        code->SetText("float x;\r\nx = 1;");
        Show(400, 300);
    }
    // The editor is open with the pointer resting outside it, at (350, 280).
    bool Open()
    {
        if (!RestPointer(350, 280))
            return false;
        kestrune::UiLock ui;
        CMouseEventInfo press(kMouseLeftDown, 0, 0, 8.0f);
        code->OnSchematicMouse(press);
        return code->GetEditor().HasWindow();
    }
    bool Closed()
    {
        return WaitFor(
            [&]
            {
                kestrune::UiLock ui;
                return !code->GetEditor().HasWindow();
            });
    }
    // The pixel the X server shows at (x, y) of the editor's window, as 0xRRGGBB.
    unsigned long ScreenPixel(unsigned long id, int x, int y)
    {
        XImage* image = XGetImage(host.display, id, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0x1000000;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
    CString Text()
    {
        kestrune::UiLock ui;
        return code->GetText();
    }
    CInstStreamCode* code = nullptr;
};

TEST(CodeEditorWindow, TypingAnErrorLineTintsItAndAClickOutsideRecordsOneChange)
{
    Rig rig;
    ASSERT_NE(rig.host.display, nullptr);
    ASSERT_TRUE(rig.Open());
    unsigned long id = 0;
    int lineHeight = 0;
    {
        kestrune::UiLock ui;
        id = rig.code->GetEditor().GetWindowId();
        lineHeight = rig.code->GetEditor().LineHeight();
    }
    // The text area (5, 4, 20, 18) units at zoom 8.
    EXPECT_EQ(edittest::TreeGeometry(rig.window->GetSystemWindowId(), id), "160x144+40+32");
    Settle();
    ASSERT_TRUE(Xdotool({"key", "ctrl+End", "Return"}));
    ASSERT_TRUE(Xdotool({"type", "x = ;"}));
    ASSERT_TRUE(WaitFor([&] { return rig.Text() == "float x;\r\nx = 1;\r\nx = ;"; }));
    // The error line (the third) turns (255, 240, 240) at its right end; the others stay white.
    EXPECT_TRUE(WaitFor([&] { return rig.ScreenPixel(id, 150, 2 * lineHeight + 3) == 0xFFF0F0; }));
    EXPECT_EQ(rig.ScreenPixel(id, 150, lineHeight + 3), 0xFFFFFFu);
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(rig.code->HasErrorFlag());
    }
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(rig.Closed());
    kestrune::UiLock ui;
    ASSERT_EQ(rig.window->GetUndoStack().UndoCount(), 1u);
    EXPECT_EQ(rig.code->GetPreview().GetText(), "float x;\r\nx = 1;\r\nx = ;");
    // The saved stream holds the text.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        rig.code->SaveBinData(ar);
    }
    const std::vector<uint8_t> bytes = file.Detach();
    const std::string saved(bytes.begin(), bytes.end());
    EXPECT_NE(saved.find("x = 1;\r\nx = ;"), std::string::npos);
    ASSERT_TRUE(rig.window->GetUndoStack().Undo());
    EXPECT_EQ(rig.code->GetText(), "float x;\r\nx = 1;");
    EXPECT_EQ(rig.code->GetPreview().GetText(), "float x;\r\nx = 1;");
    EXPECT_FALSE(rig.code->HasErrorFlag());
}

// xclip, another client of the desktop's CLIPBOARD, reads what the editor copies and offers
// what the editor pastes (its "\n" breaks become the editor's "\r\n").
TEST(CodeEditorWindow, CopyAndPasteGoThroughTheDesktopsClipboard)
{
    Rig rig;
    ASSERT_NE(rig.host.display, nullptr);
    ASSERT_TRUE(rig.Open());
    Settle();
    const auto offered = xinput::Run(
        "/bin/sh", {"-c", "printf 'y = 2;\\nz' | setsid xclip -i -selection clipboard -target "
                          "UTF8_STRING >/dev/null 2>&1"});
    ASSERT_EQ(offered.exitCode, 0);
    Settle();
    ASSERT_TRUE(Xdotool({"key", "ctrl+End", "ctrl+v"}));
    ASSERT_TRUE(WaitFor([&] { return rig.Text() == "float x;\r\nx = 1;y = 2;\r\nz"; }))
        << rig.Text().Str();
    ASSERT_TRUE(Xdotool({"key", "ctrl+Home", "shift+Down", "ctrl+c"}));
    Settle();
    // Read without the UI lock: the editor's window answers xclip from the UI loop.
    std::string copied;
    for (int i = 0; i < 50 && copied != "float x;\n"; ++i)
    {
        copied = xinput::Run("timeout", {"5", "xclip", "-o", "-selection", "clipboard", "-target",
                                         "UTF8_STRING"})
                     .output;
        Settle();
    }
    EXPECT_EQ(copied, "float x;\n");
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(rig.Closed());
}

TEST(CodeEditorWindow, AnEditThatChangesNothingRecordsNothing)
{
    Rig rig;
    ASSERT_NE(rig.host.display, nullptr);
    ASSERT_TRUE(rig.Open());
    Settle();
    ASSERT_TRUE(Xdotool({"type", "y"}));
    ASSERT_TRUE(WaitFor([&] { return rig.Text() == "yfloat x;\r\nx = 1;"; }));
    ASSERT_TRUE(Xdotool({"key", "BackSpace"}));
    ASSERT_TRUE(WaitFor([&] { return rig.Text() == "float x;\r\nx = 1;"; }));
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(rig.Closed());
    kestrune::UiLock ui;
    EXPECT_EQ(rig.window->GetUndoStack().UndoCount(), 0u);
}

// Ctrl+F opens the Find dialog with the focus in its field; the editor stays open while the
// dialog has the focus; Return (Find Next) selects the match; Escape gives the focus back to
// the same edit; the focus going from the dialog to the schematic ends the edit as one change.
TEST(CodeEditorWindow, FindKeepsTheEditOpenAndSelectsTheMatch)
{
    Rig rig;
    ASSERT_NE(rig.host.display, nullptr);
    ASSERT_TRUE(rig.Open());
    Settle();
    const auto dialog = [&]
    {
        kestrune::UiLock ui;
        return rig.code->GetEditor().GetOpenDialog();
    };
    const auto dialogHasFocus = [&]
    {
        kestrune::UiLock ui;
        kestrune::DialogWindow* d = rig.code->GetEditor().GetDialogWindow();
        return d && d->HasFocus();
    };
    ASSERT_TRUE(Xdotool({"key", "ctrl+f"}));
    ASSERT_TRUE(WaitFor([&] { return dialog() == TextView::Dialog::kFind && dialogHasFocus(); }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(rig.code->GetEditor().GetDialogWindow()->GetTitle().Str(), "Find");
    }
    ASSERT_TRUE(Xdotool({"type", "X = 1"}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    const auto selected = [&]
    {
        kestrune::UiLock ui;
        return rig.code->GetEditor().GetSelectedText();
    };
    ASSERT_TRUE(WaitFor([&] { return selected() == "x = 1"; })) << selected();
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(rig.code->GetEditor().HasWindow());
        EXPECT_EQ(rig.code->GetEditor().GetAnchor(), (TextBuffer::Position{1, 0}));
        EXPECT_EQ(rig.window->GetUndoStack().UndoCount(), 0u);
    }
    // Escape: back in the editor, where typing replaces the selection.
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            kestrune::UiLock ui;
            return dialog() == TextView::Dialog::kNone && rig.code->GetEditor().HasFocus();
        }));
    ASSERT_TRUE(Xdotool({"type", "y"}));
    ASSERT_TRUE(WaitFor([&] { return rig.Text() == "float x;\r\ny;"; })) << rig.Text().Str();
    // Again, and from the dialog to the schematic: the edit ends.
    ASSERT_TRUE(Xdotool({"key", "ctrl+f"}));
    ASSERT_TRUE(WaitFor([&] { return dialog() == TextView::Dialog::kFind && dialogHasFocus(); }));
    {
        kestrune::UiLock ui;
        EXPECT_TRUE(rig.code->GetEditor().HasWindow());
    }
    // (The dialog, centred on the screen, covers where the pointer rests.)
    ASSERT_TRUE(Xdotool({"mousemove", "380", "20", "click", "1"}));
    ASSERT_TRUE(rig.Closed());
    EXPECT_TRUE(WaitFor([&] { return dialog() == TextView::Dialog::kNone; }));
    kestrune::UiLock ui;
    EXPECT_EQ(rig.window->GetUndoStack().UndoCount(), 1u);
    EXPECT_EQ(rig.code->GetPreview().GetText(), "float x;\r\ny;");
}
} // namespace
