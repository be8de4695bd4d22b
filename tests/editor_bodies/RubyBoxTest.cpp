// The Ruby component's box in the editor: its sizes with and without an engine, the resize
// rules, the status panel's height as drawn, the connector type choices, what lies under each
// point, the drawing (read back from the PNG by PIL), the handles that add and remove
// connectors as undoable edits, and the splitter's drag and double click.
#include "tests/editor_bodies/BodyTestSupport.h"

#include "components/gui/CMultiLineStateData.h"
#include "components/gui/DropListMenu.h"
#include "components/ruby/CInstRubyEdit.h"
#include "editor/CSchematicWnd.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "platform/x11/PopupMenu.h"
#include "schematic/CInstCustom.h"
#include "schematic/CSchematicItem.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/FakeEditWindow.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace modeltest;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
constexpr float kZoom = 8;

struct RubyBox : testing::Test
{
    void SetUp() override { RubyTest::StartHost(); }
    CInstRubyEdit* Make(int x = 10, int y = 10)
    {
        EngineLock lock;
        auto* c = Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, x, y));
        c->SetCode("");
        return c;
    }
    // Exactly `inputs` inputs and `outputs` outputs of type Float.
    static void SetConnectors(CInstRubyEdit* c, int inputs, int outputs)
    {
        EngineLock lock;
        const CSchematicItem item(c);
        while (c->GetInputCount() > inputs)
            delete item.RemoveInput(c->GetInputCount() - 1);
        while (c->GetOutputCount() > outputs)
            delete item.RemoveOutput(c->GetInputCount() + c->GetOutputCount() - 1);
        while (c->GetInputCount() < inputs)
            c->AppendInput(kConnectorTypeFloat, 0, int16_t(2 * c->GetInputCount() + 1));
        while (c->GetOutputCount() < outputs)
            c->AppendOutput(kConnectorTypeFloat, int16_t(c->GetCodeWidth() + 2),
                            int16_t(2 * c->GetOutputCount() + 1));
    }
    static int Hit(CInstRubyEdit* c, float x, float y)
    {
        const auto* hit = reinterpret_cast<const int32_t*>(c->HitTest(PointF(x, y)));
        return hit ? *hit : 0;
    }
    // The live editor's window log outlives the components (their editors' windows report
    // to it until the components go).
    FakeEditWindow::Log log;
    TestEngine t;
};
} // namespace

TEST_F(RubyBox, SizesResizeRulesStatusHeightsAndTypeChoices)
{
    CInstRubyEdit* c = Make(10, 10);
    EXPECT_EQ(c->GetCodeWidth(), 40.0f);
    EXPECT_EQ(c->GetCodeHeight(), 25.0f);
    const RectF r = c->GetRect(kZoom);
    EXPECT_EQ(r.X, 9 * kZoom);
    EXPECT_EQ(r.Y, 9 * kZoom);
    EXPECT_EQ(r.Width, 44 * kZoom);
    EXPECT_EQ(r.Height, 27 * kZoom);
    EXPECT_TRUE(c->IsResizable());
    {
        // Made for a toolbox entry (no engine): an 18 by 18 code area.
        EngineLock lock;
        auto* loose = new CInstRubyEdit(1110, nullptr, nullptr, 0, 0);
        EXPECT_EQ(loose->GetCodeWidth(), 18.0f);
        EXPECT_EQ(loose->GetCodeHeight(), 18.0f);
        delete loose;
    }

    struct Resize
    {
        int inputs, outputs;
        float w, h;
        float width, height;
    };
    const Resize resizes[] = {
        {0, 0, 3, 3, 1, 1},
        // two units per connector row win over h - 2
        {3, 0, 10, 4, 6, 6},
        {1, 3, 10, 4, 6, 6},
        {2, 2, 20, 30, 16, 28},
    };
    for (const Resize& row : resizes)
    {
        SetConnectors(c, row.inputs, row.outputs);
        c->SetSize(row.w, row.h);
        EXPECT_EQ(c->GetCodeWidth(), row.width) << row.w << "x" << row.h;
        EXPECT_EQ(c->GetCodeHeight(), row.height) << row.w << "x" << row.h;
        for (int i = 0; i < c->GetOutputCount(); ++i)
        {
            EXPECT_EQ(c->GetOutput(i)->m_offsetX, int(row.width + 2));
            EXPECT_EQ(c->GetOutput(i)->m_offsetY, 2 * i + 1);
        }
    }

    struct Status
    {
        int inputs, outputs;
        float codeHeight;
        float shown;
    };
    const Status statuses[] = {
        {0, 3, 10, 4}, // 10 - 6
        {0, 0, 5, 3},  // 5 - 2: the code keeps two units without connectors
        {3, 3, 6, 0},  // never negative
        {0, 0, 25, 6}, {12, 0, 25, 1}, {13, 0, 26, 0},
    };
    for (const Status& row : statuses)
    {
        SetConnectors(c, row.inputs, row.outputs);
        c->SetSize(44, row.codeHeight + 2);
        EXPECT_EQ(c->GetStatusHeight(), row.shown) << row.inputs << " " << row.codeHeight;
        EXPECT_EQ(c->GetStatusHeightSetting(), 6.0f);
    }

    const std::vector<int> choices = {2, 3, 1,  23, 24, 33, 9,  15, 51,
                                      7, 8, 12, 13, 14, 17, 18, 16, 4};
    EXPECT_EQ(c->GetInputTypeChoices(0), choices);
    EXPECT_EQ(c->GetOutputTypeChoices(5), choices);
}

TEST_F(RubyBox, HitCodesFollowThePanelAndTheConnectors)
{
    CInstRubyEdit* c = Make();
    SetConnectors(c, 0, 0);
    c->SetSize(44, 27); // 40 x 25, panel 6
    ASSERT_EQ(c->GetStatusHeight(), 6.0f);
    struct Probe
    {
        float x, y;
        int code;
    };
    const Probe probes[] = {
        {38.0f, 23.0f, 3},                    // the ON/OFF tab
        {38.0f, 0.0f, 3},                     // the snippets button
        {1.0f, 0.0f, 1},   {40.9f, 18.9f, 1}, // the code
        {0.99f, 5.0f, 0},  {20.0f, 19.0f, 9}, // the splitter
        {20.0f, 19.5f, 0}, // the panel below it (no scroll strip: no text taller than it)
        {-0.5f, 0.25f, 7}, {0.62f, 1.24f, 7}, // the input handle under no inputs
        {41.5f, 0.25f, 7},                    // the output handle
        {-0.5f, 2.25f, 0},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(Hit(c, p.x, p.y), p.code) << p.x << "," << p.y;

    // 12 inputs leave a panel of one unit; the handle sits under the last input.
    SetConnectors(c, 12, 0);
    ASSERT_EQ(c->GetStatusHeight(), 1.0f);
    EXPECT_EQ(Hit(c, 20.0f, 24.0f), 9);
    EXPECT_EQ(Hit(c, -0.5f, 24.25f), 7);
    EXPECT_EQ(Hit(c, 0.0f, 0.25f), 0);
    // 13: no panel, no splitter, no handles.
    SetConnectors(c, 13, 0);
    ASSERT_EQ(c->GetStatusHeight(), 0.0f);
    EXPECT_EQ(Hit(c, 20.0f, 24.5f), 1);
    EXPECT_EQ(Hit(c, -0.5f, 26.25f), 0);
    EXPECT_EQ(Hit(c, 41.5f, 0.25f), 0);

    // A code area two units high has no snippets button.
    SetConnectors(c, 0, 0);
    c->SetSize(44, 4);
    EXPECT_EQ(Hit(c, 38.5f, -0.2f), 0);
    EXPECT_EQ(c->GetSnippetsButtonRect(PointF(0, 0), kZoom, PointF(0, 0)).X, -1.0f);
    c->SetSize(44, 5);
    EXPECT_EQ(Hit(c, 38.5f, -0.2f), 3);

    // Text taller than the panel: its right-hand strip scrolls (code 2).
    c->SetSize(44, 27);
    for (int i = 0; i < 8; ++i)
        c->SetWatch(CString("w") + char('a' + i), "1");
    bodytest::ShadowOff noShadow;
    bodytest::Draw(c, PointF(2, 2), kZoom, 400, 260);
    ASSERT_GT(c->GetStatusTextHeight(), 6.0f);
    EXPECT_EQ(Hit(c, 40.0f, 21.0f), 2);
    EXPECT_EQ(Hit(c, 39.0f, 21.0f), 0);
}

TEST_F(RubyBox, DrawsTheFrameTheCodeAreaThePanelTheTabAndTheHandles)
{
    CInstRubyEdit* c = Make();
    SetConnectors(c, 1, 1);
    c->SetSize(24, 17); // 20 x 15, panel 6
    bodytest::ShadowOff noShadow;
    const PointF at(2, 3);
    const float W = 20, H = 15, s = 6;
    const auto probesFor = [&](uint32_t frame)
    {
        return std::vector<bodytest::PixelProbe>{
            {at.X + 0.5f, at.Y + 8.0f, frame},                     // the frame, left
            {at.X + 5.0f, at.Y + 3.0f, 0xFFFFFFFF},                // the code area
            {at.X + 1.5f, at.Y + H - s + 0.1f, frame},             // the splitter bar
            {at.X + W + 0.5f, at.Y + H - 0.25f, frame},            // the tab's foot
            {at.X - 0.5f + 0.375f, at.Y + 2.25f + 0.15f, frame},   // the input handle
            {at.X - 0.5f + 0.5f, at.Y + 2.25f + 0.3f, 0xFFFFFFFF}, // one of its dots
            {at.X + W + 2.5f, at.Y + 5.0f, 0xFFFFFFFF},            // outside
        };
    };
    bodytest::ExpectPixels(bodytest::Draw(c, at, kZoom, 240, 200), probesFor(0xFF600000), kZoom);
    // Switched off, the frame, the bar, the tab and the handles turn grey.
    {
        EngineLock lock;
        c->SetTimedOut(true, false);
    }
    bodytest::ExpectPixels(bodytest::Draw(c, at, kZoom, 240, 200), probesFor(0xFF606060), kZoom);
    {
        EngineLock lock;
        c->SetTimedOut(false, false);
    }
    // A code area of 3 units shows the snippets button, one of 2 does not; 13 inputs leave no
    // panel and no handles.
    SetConnectors(c, 0, 0);
    const auto button = [&](float height)
    {
        c->SetSize(24, height + 2);
        return bodytest::PixelProbe{at.X + W - 2.1f + 0.2f, at.Y - 0.375f + 0.5f, 0};
    };
    bodytest::PixelProbe shown = button(3);
    shown.argb = 0xFF600000;
    bodytest::ExpectPixels(bodytest::Draw(c, at, kZoom, 240, 200), {shown}, kZoom);
    bodytest::PixelProbe hidden = button(2);
    hidden.argb = 0xFFFFFFFF;
    bodytest::ExpectPixels(bodytest::Draw(c, at, kZoom, 240, 200), {hidden}, kZoom);
    SetConnectors(c, 13, 0);
    c->SetSize(24, 28);
    ASSERT_EQ(c->GetStatusHeight(), 0.0f);
    bodytest::ExpectPixels(bodytest::Draw(c, at, kZoom, 240, 260),
                           {{at.X - 0.5f + 0.375f, at.Y + 26.25f + 0.15f, 0xFFFFFFFF},
                            {at.X + 5.0f, at.Y + 25.8f, 0xFFFFFFFF}},
                           kZoom);
}

TEST_F(RubyBox, HandlesAddAndRemoveConnectorsAsUndoableEdits)
{
    CInstRubyEdit* c = Make(10, 10);
    SetConnectors(c, 1, 1);
    // @outs starts empty; an insertion after its end pads it, so the script fills it first.
    {
        EngineLock lock;
        c->SetCode("@outs[0] ||= 0");
        ASSERT_TRUE(c->PostRunCode(true, true));
    }
    t.engine.SetViewedModule(t.root);
    t.root->m_zoom = kZoom;
    CSchematicWnd wnd;
    wnd.SetEngine(&t.engine);
    t.engine.SetEditorWindow(&wnd);
    wnd.OnSize(640, 480);
    struct Detach
    {
        ~Detach()
        {
            engine.SetEditorWindow(nullptr);
            wnd.SetEngine(nullptr);
        }
        CSynth& engine;
        CSchematicWnd& wnd;
    } detach{t.engine, wnd};
    const std::vector<uint8_t> before = SaveRecord(t.root);
    const auto send = [&](int kind, float x, float y)
    {
        EngineLock lock;
        CMouseEventInfo e(kind, 10.0f + x, 10.0f + y, kZoom);
        c->OnSchematicMouse(e);
    };
    // The input handle under one input: a press, then moves by 1.2, 1.6 and 3.6 units below.
    const float hx = -0.5f + 0.5f, hy = 2.0f + 0.75f;
    send(kMouseLeftDown, hx, hy);
    ASSERT_TRUE(c->IsDraggingHandle());
    send(kMouseCapturedMove, hx, hy + 1.2f);
    EXPECT_EQ(c->GetInputCount(), 1);
    send(kMouseCapturedMove, hx, hy + 1.6f);
    EXPECT_EQ(c->GetInputCount(), 2);
    EXPECT_EQ(c->GetInput(1)->m_offsetY, 3);
    send(kMouseCapturedMove, hx, hy + 3.6f);
    EXPECT_EQ(c->GetInputCount(), 3);
    // Back up: one input goes per 1.5 units past the position of the count.
    send(kMouseCapturedMove, hx, hy + 2.8f);
    EXPECT_EQ(c->GetInputCount(), 3);
    send(kMouseCapturedMove, hx, hy + 2.4f);
    EXPECT_EQ(c->GetInputCount(), 2);
    send(kMouseCaptureRelease, hx, hy);
    EXPECT_FALSE(c->IsDraggingHandle());
    // The output handle under one output adds the second output at the right edge.
    send(kMouseLeftDown, 40.0f + 1.5f + 0.5f, hy);
    send(kMouseCapturedMove, 42.0f, hy + 2.0f);
    send(kMouseCaptureRelease, 42.0f, hy + 2.0f);
    ASSERT_EQ(c->GetOutputCount(), 2);
    EXPECT_EQ(c->GetOutput(1)->m_offsetX, 42);
    EXPECT_EQ(c->GetOutput(1)->m_offsetY, 3);
    // Four edits, each taken back by the undo stack: the first save comes back.
    CUndoStack& undo = wnd.GetUndoStack();
    EXPECT_EQ(undo.UndoCount(), 4u);
    while (undo.Undo())
    {
    }
    EXPECT_EQ(SaveRecord(t.root), before);
}

TEST_F(RubyBox, TheSplitterDragsAndItsDoubleClickShowsTheWholeText)
{
    CInstRubyEdit* c = Make(10, 10);
    SetConnectors(c, 0, 0);
    c->SetSize(44, 27); // 40 x 25, panel 6
    const auto send = [&](int kind, float x, float y)
    {
        EngineLock lock;
        CMouseEventInfo e(kind, 10.0f + x, 10.0f + y, kZoom);
        c->OnSchematicMouse(e);
    };
    // A drag of the splitter to 10 units above the bottom.
    send(kMouseLeftDown, 20.0f, 19.2f);
    send(kMouseCapturedMove, 20.0f, 15.0f);
    EXPECT_EQ(c->GetStatusHeightSetting(), 10.0f);
    send(kMouseCapturedMove, 20.0f, 0.0f); // the code keeps two units
    EXPECT_EQ(c->GetStatusHeightSetting(), 23.0f);
    send(kMouseCapturedMove, 20.0f, 30.0f); // at least half a unit
    EXPECT_EQ(c->GetStatusHeightSetting(), 0.5f);
    send(kMouseCapturedMove, 20.0f, 19.0f);
    send(kMouseCaptureRelease, 20.0f, 19.0f);
    EXPECT_EQ(c->GetStatusHeightSetting(), 6.0f);
    EXPECT_EQ(c->GetStatusHeightAlt(), 0.5f);

    // Text taller than the panel of 6: a double click shows all of it, a second one puts the
    // other height back (and keeps this one as the other).
    for (int i = 0; i < 6; ++i)
        c->SetWatch(CString("w") + char('a' + i), "1");
    bodytest::ShadowOff noShadow;
    bodytest::Draw(c, PointF(2, 2), kZoom, 400, 260);
    const float text = c->GetStatusTextHeight();
    ASSERT_GT(text, 6.0f);
    ASSERT_LT(text, 23.0f);
    send(kMouseLeftDoubleClick, 20.0f, 19.2f);
    EXPECT_EQ(c->GetStatusHeightSetting(), text);
    send(kMouseLeftDoubleClick, 20.0f, 25.0f - text + 0.2f);
    EXPECT_EQ(c->GetStatusHeightSetting(), 0.5f);
    EXPECT_EQ(c->GetStatusHeightAlt(), text);
    EXPECT_EQ(c->GetStatusScroll(), 0.0f);
}

namespace
{
// A snippets folder of its own for the test (the application-data folder is the test's
// private home): the files and folders given, with their texts.
void WriteSnippets(const std::vector<std::pair<std::string, std::string>>& files)
{
    namespace fs = std::filesystem;
    const fs::path root(GetSnippetFolder().GetString());
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    for (const auto& [name, text] : files)
    {
        const fs::path path = root / name;
        if (name.back() == '/')
        {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
}

// The component's live editor opens in a window of the test's own.
void UseFakeWindow(CInstRubyEdit* c, FakeEditWindow::Log& log)
{
    c->GetLiveEditor().SetWindowMaker(
        [&log, c] { return std::make_unique<FakeEditWindow>(log, c->GetLiveEditor()); });
}

std::vector<std::string> MenuLines(const CPopupMenu& menu, int depth = 0)
{
    std::vector<std::string> lines;
    for (const CPopupMenu::Item& item : menu.Items())
    {
        std::string line(size_t(depth) * 2, ' ');
        line += item.IsSeparator() ? std::string("-") : item.text;
        if (item.id)
            line += "=" + std::to_string(item.id);
        lines.push_back(line);
        if (item.submenu)
            for (const std::string& sub : MenuLines(*item.submenu, depth + 1))
                lines.push_back(sub);
    }
    return lines;
}
} // namespace

TEST_F(RubyBox, SnippetsAreListedInNameOrderAndNumberedInMenuOrder)
{
    WriteSnippets({{"b.txt", "b = 2"},
                   {"a.txt", "a = 1"},
                   {"{default}.txt", "default code"},
                   {"empty.txt", ""},
                   {"Folder/{default}.txt", "x"},
                   {"Folder/c.txt", "c = 3"},
                   {"Folder/Deeper/d.txt", "d = 4"},
                   {"Lonely/", ""},
                   {"notes.md", "not a snippet"}});
    CInstRubyEdit* c = Make();
    c->LoadSnippets();
    std::vector<std::string> labels;
    for (const CString& l : c->GetSnippetLabels())
        labels.push_back(l.GetString());
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "empty", "Folder", "c", "Deeper", "d",
                                                "Lonely"}));
    EXPECT_EQ(c->GetSnippetLevels(), (std::vector<int32_t>{1, 1, 1, 1, 2, 2, 3, 1}));
    std::vector<std::string> texts;
    for (const CString& t : c->GetSnippetTexts())
        texts.push_back(t.GetString());
    EXPECT_EQ(texts,
              (std::vector<std::string>{"a = 1", "b = 2", "", "", "c = 3", "", "d = 4", ""}));
    // Headings take no id; a heading with nothing deeper after it is a command.
    EXPECT_EQ(MenuLines(*c->BuildSnippetsMenu()),
              (std::vector<std::string>{"Add Code Snippets", "-", "a=64000", "b=64001",
                                        "empty=64002", "Folder", "  c=64003", "  Deeper",
                                        "    d=64004", "Lonely=64005", "-", "Set Default=64006",
                                        "Save Snippet...=64007", "Open Snippets Folder...=64008"}));
}

TEST_F(RubyBox, ASnippetIsAppendedAsOneUndoableCodeChange)
{
    RecordingWnd window;
    t.engine.SetEditorWindow(&window);
    t.root->m_zoom = kZoom;
    WriteSnippets({{"a.txt", "x = 1\r\ny = 2"}, {"empty.txt", ""}});
    CInstRubyEdit* c = Make();
    UseFakeWindow(c, log);
    c->LoadSnippets();
    {
        EngineLock lock;
        // Into empty code: the text alone, no blank line before it.
        c->ApplySnippetCommand(0);
        EXPECT_STREQ(c->GetCode().GetString(), "x = 1\r\ny = 2");
        EXPECT_EQ(c->GetLastSnippetFirstLine(), 0);
        // An empty snippet inserts nothing and records nothing.
        c->ApplySnippetCommand(1);
        // Into code of 10 lines (9 line feeds): a blank line, then the snippet from line 11.
        CString ten;
        for (int i = 0; i < 10; ++i)
            ten += i ? "\r\nn = 0" : "n = 0";
        c->SetCode(ten);
        c->ApplySnippetCommand(0);
        EXPECT_STREQ(c->GetCode().GetString(), (ten + "\r\n\r\nx = 1\r\ny = 2").GetString());
        EXPECT_EQ(c->GetLastSnippetFirstLine(), 11);
    }
    // The live editor is open over the code, showing it, with the caret at the snippet's first
    // line and the three line feeds it brought in view.
    CMultiLineEditor& editor = c->GetLiveEditor();
    ASSERT_TRUE(editor.HasWindow());
    EXPECT_TRUE(log.shown);
    EXPECT_STREQ(editor.GetText().GetString(), c->GetCode().GetString());
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{11, 0}));
    EXPECT_FALSE(editor.HasSelection());
    const int shown = editor.VisibleLineCount();
    ASSERT_GT(shown, 3);
    EXPECT_EQ(editor.GetTopLine(), std::max(0, 11 + 3 - shown));
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_EQ(window.cursor, 5000) << "the text cursor shows where typing goes";
    const auto* before =
        dynamic_cast<const CMultiLineStateData*>(window.notices[1]->oldState.get());
    const auto* after = dynamic_cast<const CMultiLineStateData*>(window.notices[1]->newState.get());
    ASSERT_TRUE(before && after);
    EXPECT_EQ(window.notices[1]->component, c);
    EXPECT_FALSE(window.notices[1]->replayClick);
    EXPECT_EQ(after->m_topLine, 0);
    EXPECT_STREQ(after->m_text.GetString(), c->GetCode().GetString());
    // The undo step puts the code back and runs it.
    {
        EngineLock lock;
        CMultiLineStateData back = *before;
        c->SetData(&back);
    }
    EXPECT_EQ(c->GetCode().GetLength(), before->m_text.GetLength());
    t.engine.SetEditorWindow(nullptr);
}

TEST(RubyDropList, FortyEntriesOnASixHundredPixelScreenMakeColumnsOfTwentyNine)
{
    const droplist::DropListLayout layout = droplist::ChooseDropListLayout("", 40, 20, 600);
    EXPECT_TRUE(layout.columns);
    EXPECT_EQ(layout.perColumn, 29);
    EXPECT_FALSE(droplist::ChooseDropListLayout("Scroll", 40, 20, 600).columns);
    EXPECT_EQ(droplist::ChooseDropListLayout("10", 40, 20, 600).perColumn, 10);
}

TEST_F(RubyBox, OpenSnippetsFolderHandsTheFolderToTheOpenerAsOneArgument)
{
    utilstest::TempFolder bin;
    const std::string record = bin / "record.txt";
    utilstest::WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record +
                                               ".part'\nmv '" + record + ".part' '" + record +
                                               "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (bin.Path().string() + ":" + saved).c_str(), 1);
    WriteSnippets({{"a.txt", "a = 1"}});
    CInstRubyEdit* c = Make();
    c->LoadSnippets();
    {
        EngineLock lock;
        c->ApplySnippetCommand(1 + 2);
    }
    bool done = false;
    for (int i = 0; i < 3000 && !done; ++i)
    {
        done = std::filesystem::exists(record);
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(done);
    EXPECT_EQ(utilstest::ReadFile(record), "1|" + std::string(GetSnippetFolder().GetString()));
}

TEST_F(RubyBox, APressOnTheCodeOpensTheLiveEditorWhoseEndIsOneCodeChange)
{
    RecordingWnd window;
    t.engine.SetEditorWindow(&window);
    t.root->m_zoom = kZoom;
    CInstRubyEdit* c = Make(10, 10);
    SetConnectors(c, 0, 0);
    c->SetSize(44, 27); // 40 x 25, panel 6
    const CString before = "$typed = 0\r\nb = 2\r\nc = 3";
    {
        EngineLock lock;
        c->SetCode(before);
        ASSERT_TRUE(c->PostRunCode(true, true));
    }
    UseFakeWindow(c, log);
    CMultiLineEditor& editor = c->GetLiveEditor();
    // A press on the code, half way down its second line.
    CMultiLineEditor probe(nullptr);
    probe.SetFont(CMultiLineEditor::kFace, int(2 * kZoom)); // the live editor's face and size
    const float lineHeight = float(probe.LineHeight());
    {
        EngineLock lock;
        CMouseEventInfo press(kMouseLeftDown, 10.0f + 4.0f, 10.0f + 1.5f * 2 * lineHeight / 16,
                              kZoom);
        c->OnSchematicMouse(press);
    }
    ASSERT_TRUE(editor.HasWindow());
    EXPECT_EQ(log.parent, 77u);
    // The code area (x + 1, y, 40, 25 - 6) at zoom 8, a pixel in from each edge.
    EXPECT_EQ(log.rect, (PixelRect{11 * 8 + 1, 10 * 8 + 1, 51 * 8 - 1, 29 * 8 - 1}));
    EXPECT_TRUE(log.shown);
    EXPECT_STREQ(editor.GetText().GetString(), before.GetString());
    EXPECT_EQ(editor.GetCaret().line, 1);
    EXPECT_TRUE(c->IsSwitchTabShown()); // a panel of 6 keeps the tab
    // A second press opens nothing more.
    EXPECT_FALSE(c->OpenEditor(nullptr));

    // Each change of the text is the code at once, run again.
    log.window->Type("$typed = 7");
    EXPECT_STREQ(c->GetCode().GetString(), "$typed = 7");
    EXPECT_EQ(RubyTest::EvalOnRuby("$typed"), "7");
    EXPECT_TRUE(window.notices.empty());
    // Typed while Ruby is off for the component, the text runs when it is switched on.
    {
        EngineLock lock;
        c->SetTimedOut(true, false);
    }
    log.window->Type("$typed = 9");
    EXPECT_EQ(RubyTest::EvalOnRuby("$typed"), "7");
    {
        EngineLock lock;
        c->SetTimedOut(false, false);
    }
    EXPECT_EQ(RubyTest::EvalOnRuby("$typed"), "9");
    log.window->Type("$typed = 7");
    // The focus goes: one code change with both states, the closing click passed on, the box
    // showing the final text and the window gone.
    log.window->End();
    EXPECT_TRUE(log.destroyed);
    EXPECT_FALSE(editor.HasWindow());
    ASSERT_EQ(window.notices.size(), 1u);
    const auto* oldState =
        dynamic_cast<const CMultiLineStateData*>(window.notices[0]->oldState.get());
    const auto* newState =
        dynamic_cast<const CMultiLineStateData*>(window.notices[0]->newState.get());
    ASSERT_TRUE(oldState && newState);
    EXPECT_EQ(window.notices[0]->component, c);
    EXPECT_TRUE(window.notices[0]->replayClick);
    EXPECT_STREQ(oldState->m_text.GetString(), before.GetString());
    EXPECT_STREQ(newState->m_text.GetString(), "$typed = 7");
    EXPECT_STREQ(c->GetRenderer().GetText().GetString(), "$typed = 7");

    // The undo of that change: both editors and the code take the old state, which runs.
    {
        EngineLock lock;
        CMultiLineStateData back = *oldState;
        c->SetData(&back);
    }
    EXPECT_STREQ(c->GetCode().GetString(), before.GetString());
    EXPECT_STREQ(c->GetRenderer().GetText().GetString(), before.GetString());
    EXPECT_STREQ(editor.GetText().GetString(), before.GetString());
    EXPECT_EQ(RubyTest::EvalOnRuby("$typed"), "0");

    // Over a panel lower than two units the editor hides the tab until it closes.
    {
        EngineLock lock;
        CMouseEventInfo press(kMouseLeftDown, 10.0f + 20.0f, 10.0f + 19.2f, kZoom);
        c->OnSchematicMouse(press);
        CMouseEventInfo move(kMouseCapturedMove, 10.0f + 20.0f, 10.0f + 30.0f, kZoom);
        c->OnSchematicMouse(move);
        CMouseEventInfo release(kMouseCaptureRelease, 10.0f + 20.0f, 10.0f + 30.0f, kZoom);
        c->OnSchematicMouse(release);
    }
    ASSERT_EQ(c->GetStatusHeightSetting(), 0.5f);
    ASSERT_TRUE(c->OpenEditor(nullptr));
    EXPECT_FALSE(c->IsSwitchTabShown());
    log.window->End();
    EXPECT_TRUE(c->IsSwitchTabShown());
    // No change: the record holds equal states.
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_TRUE(
        dynamic_cast<const CMultiLineStateData*>(window.notices[1]->oldState.get())
            ->SameAs(*dynamic_cast<const CMultiLineStateData*>(window.notices[1]->newState.get())));
    t.engine.SetEditorWindow(nullptr);
}
