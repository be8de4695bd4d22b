// The code component's editor window: a press on the text item opens it over the text area,
// in the component's text and colours; a typed error line is flagged and tinted and sets the
// component's error; the end of the edit is one undoable change in the editor window (none for
// an unchanged text), and undo brings both the component and its body back.
#include "code/editor/TextView.h"
#include "components/code/CInstStreamCode.h"
#include "components/gui/CMultiLineStateData.h"
#include "editor/CSchematicWnd.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;
using kestrune::X11Event;

namespace
{
struct FakeWindow : ITextViewWindow
{
    struct Log
    {
        int x = -1, y = -1, w = 0, h = 0;
        int frames = 0;
        bool open = false;
    };
    explicit FakeWindow(Log& log) : log(log) {}
    bool Create(unsigned long, int x, int y, int w, int h) override
    {
        log = Log{x, y, w, h, 0, true};
        return true;
    }
    void Destroy() override { log.open = false; }
    bool HasWindow() const override { return log.open; }
    unsigned long GetId() const override { return log.open ? 3 : 0; }
    int GetWidth() const override { return log.w; }
    int GetHeight() const override { return log.h; }
    void Hide() override {}
    void TakeFocus() override {}
    void PollEvents(const std::function<void(const X11Event&)>&) override {}
    void PutPixels(const uint32_t*, int, int) override { ++log.frames; }
    void OwnClipboardText(const std::string&) override {}
    bool ReadClipboardText(std::string*) override { return false; }
    bool IsPumped() const override { return false; }
    Log& log;
};

struct CodeEditor : testing::Test
{
    CodeEditor()
    {
        wnd.SetEngine(&t.engine);
        t.engine.SetEditorWindow(&wnd);
        t.root->m_zoom = 8.0f;
        {
            EngineLock lock;
            code = Place(t.root, new CInstStreamCode(154, &t.engine, t.root, 4, 6));
        }
        code->SetText("float x;\r\nx = 1;");
        code->GetEditor().SetWindowMaker([this] { return std::make_unique<FakeWindow>(log); });
    }
    ~CodeEditor() override { t.engine.SetEditorWindow(nullptr); }
    void Open(float x, float y)
    {
        CMouseEventInfo press(kMouseLeftDown, x, y, 8.0f);
        code->OnSchematicMouse(press);
        code->GetEditor().HandleEvent(X11Event{X11Event::kFocusIn});
    }
    void Close() { code->GetEditor().HandleEvent(X11Event{X11Event::kFocusOut}); }

    TestEngine t;
    CSchematicWnd wnd; // no system window: the end repaints instead of replaying the click
    CInstStreamCode* code = nullptr;
    FakeWindow::Log log;
};

TEST_F(CodeEditor, APressOpensTheEditorOverTheTextArea)
{
    Open(9.5f, 7.25f);
    CMultiLineEditor& editor = code->GetEditor();
    ASSERT_TRUE(editor.HasWindow());
    // The text area (x + 1, y, width, height) = (5, 6, 20, 18) units at zoom 8.
    EXPECT_EQ((std::vector<int>{log.x, log.y, log.w, log.h}), (std::vector<int>{40, 48, 160, 144}));
    EXPECT_EQ(editor.GetFontPixels(), 16); // twice the zoom
    EXPECT_FALSE(editor.IsMarginShown());  // 160 is not above 320
    EXPECT_EQ(editor.GetText().Str(), "float x;\r\nx = 1;");
    EXPECT_EQ(editor.GetLineColours().size(), 2u); // coloured on opening
    // The caret at ((9.5 - 4 - 1) * 8, (7.25 - 6) * 8) = (36, 10).
    EXPECT_EQ(editor.GetCaret(), editor.PositionAt(36, 10));
    EXPECT_EQ(editor.GetCaret().line, 0);
    const int frames = log.frames;
    editor.SetSelection({1, 2}, {1, 2});
    Open(9.5f, 7.25f); // open already: nothing
    EXPECT_EQ(log.frames, frames);
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{1, 2}));
}

TEST_F(CodeEditor, TheBodyIsColouredOnceBeforeItsFirstDraw)
{
    EXPECT_TRUE(code->GetPreview().GetLineColours().empty());
    Gdiplus::Bitmap bitmap(300, 300);
    Gdiplus::Graphics g(&bitmap);
    code->DrawAt(&g, Gdiplus::PointF(4, 6), 8.0f);
    EXPECT_EQ(code->GetPreview().GetLineColours().size(), 2u);
}

TEST_F(CodeEditor, ATypedErrorLineIsTintedAndTheEndIsOneUndoableChange)
{
    Open(0, 0);
    CMultiLineEditor& editor = code->GetEditor();
    ASSERT_TRUE(editor.HasWindow());
    editor.SetSelection({1, 6}, {1, 6});
    editor.Type("\rx = ;");
    EXPECT_EQ(code->GetText().Str(), "float x;\r\nx = 1;\r\nx = ;");
    EXPECT_EQ(editor.Buffer().GetLineFlags(2), 1u);
    EXPECT_EQ(editor.Buffer().GetLineFlags(1), 0u);
    EXPECT_TRUE(code->HasErrorFlag());
    editor.Render();
    const int lh = editor.LineHeight();
    const auto at = [&](int x, int y) { return editor.GetFrame()[size_t(y * log.w + x)]; };
    EXPECT_EQ(at(log.w - 2, 2 * lh + lh / 2), 0xFFFFF0F0u); // the error line's tint
    EXPECT_EQ(at(log.w - 2, lh + lh / 2), 0xFFFFFFFFu);
    Close();
    EXPECT_FALSE(editor.HasWindow());
    ASSERT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    EXPECT_EQ(code->GetPreview().GetText().Str(), "float x;\r\nx = 1;\r\nx = ;");
    EXPECT_EQ(code->GetLineFlags(), (std::map<int32_t, int32_t>{{2, 1}}));

    // Unchanged: no step.
    Open(0, 0);
    Close();
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 1u);

    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    EXPECT_EQ(code->GetText().Str(), "float x;\r\nx = 1;");
    EXPECT_EQ(code->GetPreview().GetText().Str(), "float x;\r\nx = 1;");
    EXPECT_FALSE(code->HasErrorFlag());
    ASSERT_TRUE(wnd.GetUndoStack().Redo());
    EXPECT_EQ(code->GetText().Str(), "float x;\r\nx = 1;\r\nx = ;");
    EXPECT_EQ(code->GetPreview().GetText().Str(), "float x;\r\nx = 1;\r\nx = ;");
    EXPECT_EQ(code->GetPreview().Buffer().GetLineFlags(2), 1u);
}
} // namespace
