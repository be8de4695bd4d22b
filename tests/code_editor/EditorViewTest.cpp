// The code editor's view: its state, the error line a parser flags (offsets count two for every
// "\r\n"), plain text without a parser, the owner told of every edit and of the end of an edit,
// and its drawing into a graphics: font and margin by zoom, the line tints, the margin and its
// marks, the colours of the ranges, read back by PIL; the cell is PIL's Liberation Mono
// advance.
#include "code/editor/CodeParser.h"
#include "components/gui/BitmapCodec.h"
#include "components/gui/CMultiLineEditor.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/EditModel.h"
#include "platform/x11/X11Window.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using kestrune::X11Event;

struct Owner : IEmbeddedEditor
{
    CMultiLineEditorParser* GetParser() override { return parser; }
    float GetEditorZoom() override { return zoom; }
    void OnEditorTextChanged() override { ++changes; }
    void CloseEditor(const CMultiLineStateData& before, const CMultiLineStateData& after) override
    {
        ++closes;
        oldState = before;
        newState = after;
    }
    CMultiLineEditorParser* parser = nullptr;
    float zoom = 16.0f;
    int changes = 0;
    int closes = 0;
    CMultiLineStateData oldState;
    CMultiLineStateData newState;
};

struct CodeOwner : ICodeParserOwner
{
    int GetCodeMode() const override { return mode; }
    void ClearCodeError() override { error = false; }
    void SetCodeError() override { error = true; }
    int mode = CCodeParser::kDspMode;
    bool error = false;
};

// A window that exists without an X server; the test hands the view its events.
struct FakeWindow : ITextViewWindow
{
    struct Log
    {
        unsigned long parent = 0;
        int x = 0, y = 0, w = 0, h = 0;
        int focusTaken = 0;
        int frames = 0;
        bool hidden = false;
    };
    explicit FakeWindow(Log& log) : log(log) {}
    bool Create(unsigned long parent, int x, int y, int w, int h) override
    {
        log = Log{parent, x, y, w, h};
        open = true;
        return true;
    }
    void Destroy() override { open = false; }
    bool HasWindow() const override { return open; }
    unsigned long GetId() const override { return open ? 5 : 0; }
    int GetWidth() const override { return log.w; }
    int GetHeight() const override { return log.h; }
    void Hide() override { log.hidden = true; }
    void TakeFocus() override { ++log.focusTaken; }
    void PollEvents(const std::function<void(const X11Event&)>&) override {}
    void PutPixels(const uint32_t*, int, int) override { ++log.frames; }
    void OwnClipboardText(const std::string& utf8) override { clipboard = utf8; }
    bool ReadClipboardText(std::string*) override { return false; }
    bool IsPumped() const override { return false; }
    Log& log;
    bool open = false;
    std::string clipboard;
};

X11Event Key(unsigned long keysym, const char* text = "", unsigned modifiers = 0)
{
    X11Event e{X11Event::kKey};
    e.keysym = keysym;
    e.down = true;
    e.modifiers = modifiers;
    std::snprintf(e.text, sizeof e.text, "%s", text);
    return e;
}

// The first row of the thumb in the last picture.
int ScrollThumbTop(CMultiLineEditor& editor)
{
    editor.Render();
    const int w = 120;
    const std::vector<uint32_t>& f = editor.GetFrame();
    for (size_t y = 0; y * w < f.size(); ++y)
        if (f[y * w + w - CMultiLineEditor::kScrollBarWidth / 2] == CMultiLineEditor::kScrollThumb)
            return int(y);
    return -1;
}

X11Event Focus(bool in)
{
    return X11Event{in ? X11Event::kFocusIn : X11Event::kFocusOut};
}

TEST(EditorView, GetStateAfterSetStateIsTheSameState)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    CMultiLineStateData before;
    before.m_lineFlags[9] = 5; // flags of an earlier text are cleared
    editor.SetState(before);
    CMultiLineStateData s;
    s.m_text = "a\r\n\r\nb c\r\nd\r\n\r\ne\r\n";
    s.m_lineFlags = {{0, 1}, {3, 0x100}, {6, static_cast<int32_t>(0x80000000u)}};
    s.m_topLine = 3;
    editor.SetState(s);
    CMultiLineStateData got;
    editor.GetState(got);
    EXPECT_TRUE(got.SameAs(s)) << got.m_text.Str() << " top " << got.m_topLine;
    EXPECT_EQ(editor.GetTopLine(), 3);
    EXPECT_EQ(editor.Buffer().GetLineCount(), 7);
    // Breaks of a lone "\r" come back as "\r\n".
    s.m_text = "x\ry";
    editor.SetState(s);
    editor.GetState(got);
    EXPECT_EQ(got.m_text.Str(), "x\r\ny");
}

TEST(EditorView, TheErrorLineIsFoundWithBreaksCountingTwo)
{
    // The DSP colouring stops at the ";" after "x = " of the third line: offset 21 counts
    // both characters of each "\r\n" before it.
    CodeOwner code;
    CCodeParser parser(code);
    Owner owner;
    owner.parser = &parser;
    CMultiLineEditor editor(&owner);
    CMultiLineStateData s;
    s.m_text = "float x;\r\nx = 1;\r\nx = ;\r\nx = 2;";
    s.m_lineFlags = {{0, 1}, {1, 0x100}};
    editor.SetState(s);
    editor.Reparse();
    EXPECT_TRUE(code.error);
    CMultiLineStateData got;
    editor.GetState(got);
    EXPECT_EQ(got.m_lineFlags, (std::map<int32_t, int32_t>{{1, 0x100}, {2, 1}}));
    // Corrected, the flags of bits 0 to 7 go; one colour list per line.
    s.m_text = "float x;\r\nx = 1;\r\nx = 3;\r\n";
    editor.SetState(s);
    editor.Reparse();
    EXPECT_FALSE(code.error);
    editor.GetState(got);
    EXPECT_EQ(got.m_lineFlags, (std::map<int32_t, int32_t>{{1, 0x100}}));
    // The last, empty line has no list.
    EXPECT_EQ(editor.GetLineColours().size(), 3u);
}

// ---- drawing, read back by PIL ----

struct Picture
{
    std::vector<uint8_t> png;
    std::vector<uint32_t> words;
    int width = 0;
    uint32_t At(int x, int y) const { return words[static_cast<size_t>(y * width + x)]; }
};

Picture DrawEditor(CMultiLineEditor& editor, PixelRect area, float zoom, int w, int h,
                   Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeNone,
                   Gdiplus::PixelOffsetMode offset = Gdiplus::PixelOffsetModeDefault)
{
    Gdiplus::Bitmap bitmap(w, h);
    {
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(0xFF808080));
        g.SetSmoothingMode(smoothing);
        g.SetPixelOffsetMode(offset);
        g.TranslateTransform(7, 3); // set aside: the area is in device pixels
        editor.DrawInto(&g, &area, zoom);
    }
    Picture p;
    EXPECT_TRUE(kestrune::EncodeBitmap(bitmap, "image/png", &p.png));
    p.words = bitmap.Words();
    p.width = w;
    return p;
}

std::vector<std::string> Probe(const Picture& picture, const std::vector<std::string>& args)
{
    utilstest::TempFolder folder;
    const std::string path = folder / "editor.png";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture.png.data()),
                  static_cast<std::streamsize>(picture.png.size()));
    }
    std::vector<std::string> all{args[0], path};
    all.insert(all.end(), args.begin() + 1, args.end());
    return pythonoracle::Lines(pythonoracle::Run("code_editor/view_probe.py", all));
}

std::string Box(int x0, int y0, int x1, int y1)
{
    return std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
           std::to_string(y1);
}

TEST(EditorView, AtZoomOneTheFontIsTwoPixelsAndTheMarginNeedsMoreThan40By2)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    editor.SetText("a\r\nb");
    const struct
    {
        int w, h;
        bool margin;
    } cases[] = {{41, 3, true}, {40, 3, false}, {41, 2, false}, {200, 100, true}, {10, 10, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        DrawEditor(editor, PixelRect{0, 0, c.w, c.h}, 1.0f, 220, 120);
        EXPECT_EQ(editor.GetFontPixels(), 2);
        EXPECT_EQ(editor.IsMarginShown(), c.margin);
    }
    // trunc(2 zoom + 0.5)
    DrawEditor(editor, PixelRect{0, 0, 10, 10}, 1.3f, 20, 20);
    EXPECT_EQ(editor.GetFontPixels(), 3);
    DrawEditor(editor, PixelRect{0, 0, 10, 10}, 8.0f, 20, 20);
    EXPECT_EQ(editor.GetFontPixels(), 16);
}

TEST(EditorView, TheCellIsLiberationMonosAdvance)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    const std::vector<std::string> advances = pythonoracle::Lines(
        pythonoracle::Run("code_editor/view_probe.py", {"advance", "2", "13", "16", "32"}));
    ASSERT_EQ(advances.size(), 4u);
    const int sizes[] = {2, 13, 16, 32};
    for (int i = 0; i < 4; ++i)
    {
        editor.SetFont(CMultiLineEditor::kFace, sizes[i]);
        // PIL gives the advance in 1/64 pixels.
        EXPECT_NEAR(editor.CharWidth(), std::stod(advances[static_cast<size_t>(i)]), 1.0 / 64)
            << sizes[i];
    }
}

TEST(EditorView, LineTintsMarginAndTheErrorMark)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    CMultiLineStateData s;
    s.m_text = "x = ;\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng";
    s.m_lineFlags = {
        {0, 1}, {1, 0x100}, {2, 0x10000}, {3, 0x200000}, {4, static_cast<int32_t>(0x80000000u)}};
    editor.SetState(s);
    const PixelRect area{10, 5, 410, 205};
    const Picture p = DrawEditor(editor, area, 8.0f, 420, 210);
    ASSERT_TRUE(editor.IsMarginShown()); // 400 > 320 and 200 > 16
    const int lh = editor.LineHeight();
    const int margin = editor.MarginWidth();
    ASSERT_GT(lh, 16);
    EXPECT_FALSE(editor.HasMoreBelow()); // 7 lines of 19 pixels fit in 200
    // The line backgrounds at the right end of each line, the margin's back and edge, and
    // the area's edges (the graphics' translation set aside).
    std::vector<std::string> args{"pixels"};
    for (int line = 0; line < 6; ++line)
        args.push_back(std::to_string(area.right - 2) + "," +
                       std::to_string(area.top + line * lh + lh / 2));
    args.push_back(std::to_string(area.left + 1) + "," + std::to_string(area.top + 1));
    args.push_back(std::to_string(area.left + margin - 1) + "," +
                   std::to_string(area.top + 3 * lh));
    args.push_back(std::to_string(area.left - 1) + "," + std::to_string(area.top + 1));
    args.push_back(std::to_string(area.right) + "," + std::to_string(area.top + 1));
    const std::vector<std::string> expected = {"FFFFF0F0", "FFFFEB6E", "FFD2EBFF", "FFF0F0F0",
                                               "FFEBF5EB", "FFFFFFFF", "FFF8F8F8", "FFE6E6E6",
                                               "FF808080", "FF808080"};
    EXPECT_EQ(Probe(p, args), expected);

    // The error line's circle at the margin's right end: red (220, 0, 0) with a white "!"
    // inside it; line 6 shows its number "007" in (200, 200, 200).
    const std::vector<std::string> marks =
        Probe(p, {"count", Box(area.left, area.top, area.left + margin - 1, area.top + lh),
                  "DC0000", "FFFFFF"});
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_GT(std::stoi(marks[0]), 40);
    EXPECT_GT(std::stoi(marks[1]), 3);
    const std::vector<std::string> exclamation =
        Probe(p, {"count", Box(area.left, area.top + lh, area.left + margin - 1, area.top + 2 * lh),
                  "DC0000", "FFFFFF"});
    EXPECT_EQ(exclamation, (std::vector<std::string>{"0", "0"})); // line 1 shows "?"
    const std::vector<std::string> number = Probe(
        p, {"count", Box(area.left, area.top + 6 * lh, area.left + margin - 1, area.top + 7 * lh),
            "C8C8C8", "DC0000"});
    EXPECT_GT(std::stoi(number[0]), 5);
    EXPECT_EQ(number[1], "0");
}

// The view paints its pixel rectangle as a device context does, whatever antialiasing and
// pixel offset the owner's graphics uses: every edge pixel of the area and of the margin is
// the view's own colour, and the pixels around the area keep what was there.
TEST(EditorView, TheAreaIsPaintedToItsEdgePixelsAndNotBeyondWithAnyDrawingMode)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    editor.SetText("a\r\nb");
    const struct
    {
        Gdiplus::SmoothingMode smoothing;
        Gdiplus::PixelOffsetMode offset;
    } modes[] = {{Gdiplus::SmoothingModeNone, Gdiplus::PixelOffsetModeDefault},
                 {Gdiplus::SmoothingModeHighQuality, Gdiplus::PixelOffsetModeDefault},
                 {Gdiplus::SmoothingModeAntiAlias, Gdiplus::PixelOffsetModeHalf},
                 {Gdiplus::SmoothingModeHighQuality, Gdiplus::PixelOffsetModeHighQuality}};
    const PixelRect area{12, 9, 212, 109}; // 200 > 40 zoom: with the margin
    for (const auto& m : modes)
    {
        SCOPED_TRACE(std::to_string(int(m.smoothing)) + "/" + std::to_string(int(m.offset)));
        const Picture p = DrawEditor(editor, area, 4.0f, 230, 120, m.smoothing, m.offset);
        ASSERT_TRUE(editor.IsMarginShown());
        const int margin = editor.MarginWidth();
        const int l = area.left, t = area.top, r = area.right - 1, b = area.bottom - 1;
        auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
        const std::vector<std::string> probe =
            Probe(p, {"pixels", at(l, b), at(l + margin - 2, b), at(l + margin - 1, t),
                      at(l + margin, t), at(r, t), at(r, b), at(l + margin, b), at(l - 1, t),
                      at(l, t - 1), at(r + 1, b), at(r, b + 1)});
        const std::vector<std::string> expected = {"FFF8F8F8", "FFF8F8F8", "FFE6E6E6", "FFFFFFFF",
                                                   "FFFFFFFF", "FFFFFFFF", "FFFFFFFF", "FF808080",
                                                   "FF808080", "FF808080", "FF808080"};
        EXPECT_EQ(probe, expected);
        // Below the two lines the text column is the background only, edge to edge.
        const int lh = editor.LineHeight();
        EXPECT_EQ(
            Probe(p, {"count", Box(l + margin, t + 2 * lh, r + 1, b + 1), "FFFFFF"}),
            std::vector<std::string>{std::to_string((r + 1 - l - margin) * (b + 1 - t - 2 * lh))});
    }
}

// Ranges in two colours and a line without a list.
struct TwoColours : CMultiLineEditorParser
{
    void ParseText(IColouredEditor&, ColourRangeLines& lines) override
    {
        lines.assign(1, ColourRangeList());
        lines[0].Add(0, 3, 0x0000FF); // red, as COLORREF
        lines[0].Add(4, 7, 0xFF0000); // blue
    }
};

TEST(EditorView, RangesAreDrawnInTheirColoursAndWithoutAParserAllIsPlain)
{
    TwoColours parser;
    Owner owner;
    CMultiLineEditor editor(&owner);
    editor.SetText("MMMMWWWW\r\nMMMMWWWW");
    const PixelRect area{0, 0, 300, 60}; // no margin at zoom 8
    const auto inks = [&](const Picture& p, int line, int from, int to)
    {
        const float cw = editor.CharWidth();
        const int lh = editor.LineHeight();
        const int x0 = static_cast<int>(editor.TextLeft() + from * cw);
        const int x1 = static_cast<int>(editor.TextLeft() + to * cw);
        const std::vector<std::string> r =
            Probe(p, {"inks", Box(x0 + 1, line * lh, x1 - 1, (line + 1) * lh)});
        EXPECT_EQ(r.size(), 1u);
        std::istringstream in(r.empty() ? "" : r[0]);
        int red = -1, blue = -1, grey = -1;
        in >> red >> blue >> grey;
        return std::vector<int>{red, blue, grey};
    };
    // No parser: plain, and nothing flagged.
    editor.Reparse();
    EXPECT_TRUE(editor.GetLineColours().empty());
    Picture p = DrawEditor(editor, area, 8.0f, 300, 60);
    ASSERT_FALSE(editor.IsMarginShown());
    for (int line = 0; line < 2; ++line)
    {
        const std::vector<int> all = inks(p, line, 0, 8);
        EXPECT_EQ(all[0], 0);
        EXPECT_EQ(all[1], 0);
        EXPECT_GT(all[2], 20);
    }
    owner.parser = &parser;
    editor.Reparse();
    ASSERT_EQ(editor.GetLineColours().size(), 1u);
    p = DrawEditor(editor, area, 8.0f, 300, 60);
    const std::vector<int> left = inks(p, 0, 0, 4), right = inks(p, 0, 4, 8);
    EXPECT_GT(left[0], 20);
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_GT(right[1], 20);
    // The second line has no list: plain.
    const std::vector<int> plain = inks(p, 1, 0, 8);
    EXPECT_EQ(plain[0] + plain[1], 0);
    EXPECT_GT(plain[2], 20);
}

TEST(EditorView, MoreBelowIsWhatTheLastDrawFound)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    CMultiLineStateData s;
    s.m_text = "1\r\n2\r\n3\r\n4";
    editor.SetState(s);
    const int lh = (DrawEditor(editor, PixelRect{0, 0, 50, 10}, 8.0f, 60, 60), editor.LineHeight());
    EXPECT_TRUE(editor.HasMoreBelow());
    DrawEditor(editor, PixelRect{0, 0, 50, 4 * lh}, 8.0f, 60, 4 * lh + 2);
    EXPECT_FALSE(editor.HasMoreBelow());
    DrawEditor(editor, PixelRect{0, 0, 50, 4 * lh - 1}, 8.0f, 60, 4 * lh + 2);
    EXPECT_TRUE(editor.HasMoreBelow()); // the fourth line is not whole
    s.m_topLine = 1;
    editor.SetState(s);
    DrawEditor(editor, PixelRect{0, 0, 50, 3 * lh}, 8.0f, 60, 4 * lh + 2);
    EXPECT_FALSE(editor.HasMoreBelow());
}

// ---- the window ----

TEST(EditorView, TheWindowTellsTheOwnerOfEditsAndEndsWithTheStateFromTheFocusGain)
{
    Owner owner;
    owner.zoom = 16.0f;
    CMultiLineEditor editor(&owner);
    FakeWindow::Log log;
    editor.SetWindowMaker([&log] { return std::make_unique<FakeWindow>(log); });
    CMultiLineStateData s;
    s.m_text = "ab";
    s.m_lineFlags = {{0, 0x100}};
    editor.SetState(s);
    ASSERT_TRUE(editor.CreateEditWindow(77, PixelRect{40, 32, 400, 300}, 3));
    EXPECT_EQ(log.parent, 77u);
    EXPECT_EQ((std::vector<int>{log.x, log.y, log.w, log.h}), (std::vector<int>{40, 32, 360, 268}));
    EXPECT_EQ(editor.GetFontPixels(), 16); // trunc(z + 0.5)
    EXPECT_TRUE(editor.IsMarginShown());   // 360 > 320 and 268 > 16
    editor.ShowAndFocus();
    EXPECT_EQ(log.focusTaken, 1);
    EXPECT_FALSE(editor.CreateEditWindow(77, PixelRect{0, 0, 10, 10}, 3)); // open already
    editor.HandleEvent(Focus(true));

    editor.HandleEvent(Key(0x63, "c")); // at the caret, the text's start
    EXPECT_EQ(owner.changes, 1);
    editor.HandleEvent(Key(0xFF0D)); // Return: a new line
    editor.HandleEvent(Key(0xFFFF)); // Delete
    EXPECT_EQ(owner.changes, 3);
    EXPECT_EQ(editor.GetText().Str(), "c\r\nb");
    // Paste of nothing and undo with nothing left still tell the owner.
    kestrune::EditModel::Clipboard().clear();
    editor.HandleEvent(Key(0x76, "", X11Event::kControl));
    EXPECT_EQ(owner.changes, 4);
    for (int i = 0; i < 4; ++i)
        editor.HandleEvent(Key(0x7A, "", X11Event::kControl));
    EXPECT_EQ(owner.changes, 8);
    EXPECT_EQ(editor.GetText().Str(), "ab");
    editor.HandleEvent(Key(0x79, "", X11Event::kControl)); // redo
    EXPECT_EQ(editor.GetText().Str(), "cab");

    editor.HandleEvent(Focus(false));
    EXPECT_EQ(owner.closes, 1);
    EXPECT_TRUE(owner.oldState.SameAs(s));
    EXPECT_EQ(owner.newState.m_text.Str(), "cab");
    EXPECT_EQ(owner.newState.m_lineFlags, s.m_lineFlags);
}

TEST(EditorView, WithTheWindowMoreBelowIsTheLinesUnderTheWholeVisibleOnes)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    FakeWindow::Log log;
    editor.SetWindowMaker([&log] { return std::make_unique<FakeWindow>(log); });
    editor.SetText("1\r\n2\r\n3\r\n4\r\n5");
    const int lh = (editor.SetFont(CMultiLineEditor::kFace, 16), editor.LineHeight());
    // Two whole lines and a part of a third.
    ASSERT_TRUE(editor.CreateEditWindow(1, PixelRect{0, 0, 100, 2 * lh + lh / 2}, 3));
    EXPECT_EQ(editor.VisibleLineCount(), 2);
    EXPECT_TRUE(editor.HasMoreBelow());
    editor.HandleEvent(Key(0xFF57, "", X11Event::kControl)); // Ctrl+End: the caret's line shows
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{4, 1}));
    EXPECT_EQ(editor.GetTopLine(), 3);
    EXPECT_FALSE(editor.HasMoreBelow());
    X11Event wheel{X11Event::kButtonPress};
    wheel.button = 4; // up three lines
    editor.HandleEvent(wheel);
    EXPECT_EQ(editor.GetTopLine(), 0);
    EXPECT_TRUE(editor.HasMoreBelow());
    // The state keeps the first visible line.
    CMultiLineStateData state;
    editor.HandleEvent(Key(0xFF56)); // Page Down
    editor.GetState(state);
    EXPECT_EQ(state.m_topLine, editor.GetTopLine());
    EXPECT_GT(state.m_topLine, 0);
}

TEST(EditorView, TheScrollBarShowsWhereTheViewIsAndScrollsIt)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    FakeWindow::Log log;
    editor.SetWindowMaker([&log] { return std::make_unique<FakeWindow>(log); });
    editor.SetText("1");
    const int lh = (editor.SetFont(CMultiLineEditor::kFace, 16), editor.LineHeight());
    const int w = 120, h = 4 * lh;
    ASSERT_TRUE(editor.CreateEditWindow(1, PixelRect{0, 0, w, h}, 3));
    EXPECT_FALSE(editor.HasScrollBar()); // everything fits
    editor.SetText("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11");
    ASSERT_TRUE(editor.HasScrollBar());
    editor.Render();
    const auto at = [&](int x, int y) { return editor.GetFrame()[size_t(y * w + x)]; };
    const int bar = w - CMultiLineEditor::kScrollBarWidth / 2;
    // Four of twelve lines: the thumb is the top third of the track.
    EXPECT_EQ(at(bar, 2), CMultiLineEditor::kScrollThumb);
    EXPECT_EQ(at(bar, h / 3 - 2), CMultiLineEditor::kScrollThumb);
    EXPECT_EQ(at(bar, h / 3 + 2), CMultiLineEditor::kScrollTrack);
    EXPECT_EQ(at(w - CMultiLineEditor::kScrollBarWidth - 1, h - 2), CMultiLineEditor::kBackground);
    X11Event press{X11Event::kButtonPress};
    press.button = 1;
    press.x = bar;
    press.y = h - 2; // below the thumb: a page (three lines) down
    editor.HandleEvent(press);
    EXPECT_EQ(editor.GetTopLine(), 3);
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{0, 0})); // the caret stays
    // The thumb dragged to the bottom: the last four lines.
    press.y = ScrollThumbTop(editor) + 1;
    editor.HandleEvent(press);
    X11Event move{X11Event::kMotion};
    move.x = bar;
    move.y = h + 50;
    editor.HandleEvent(move);
    EXPECT_EQ(editor.GetTopLine(), 8);
    move.y = -50;
    editor.HandleEvent(move);
    EXPECT_EQ(editor.GetTopLine(), 0);
    X11Event release{X11Event::kButtonRelease};
    release.button = 1;
    editor.HandleEvent(release);
    editor.HandleEvent(move);
    EXPECT_EQ(editor.GetTopLine(), 0);
}

TEST(EditorView, TypedLinesKeepTheIndentAndTabsAreSpaces)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    editor.SetText("  x");
    editor.SetSelection({0, 3}, {0, 3});
    editor.Type("\r");
    editor.Type("\ty");
    EXPECT_EQ(editor.GetText().Str(), "  x\r\n    y");
    // One undo step a typed piece.
    editor.OnEditUndo();
    EXPECT_EQ(editor.GetText().Str(), "  x\r\n  ");
    editor.SelectAll();
    editor.Type("z");
    EXPECT_EQ(editor.GetText().Str(), "z");
}

TEST(EditorView, CopyAndPasteGoThroughTheClipboard)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    FakeWindow::Log log;
    FakeWindow* window = nullptr;
    editor.SetWindowMaker(
        [&]
        {
            auto w = std::make_unique<FakeWindow>(log);
            window = w.get();
            return w;
        });
    editor.SetText("one\r\ntwo");
    ASSERT_TRUE(editor.CreateEditWindow(1, PixelRect{0, 0, 100, 100}, 3));
    editor.SetSelection({0, 1}, {1, 2});
    editor.HandleEvent(Key(0x63, "", X11Event::kControl));
    EXPECT_EQ(kestrune::EditModel::Clipboard(), "ne\r\ntw");
    EXPECT_EQ(window->clipboard, "ne\ntw"); // the desktop gets "\n" breaks
    editor.SetSelection({1, 3}, {1, 3});
    editor.HandleEvent(Key(0x76, "", X11Event::kControl));
    EXPECT_EQ(editor.GetText().Str(), "one\r\ntwone\r\ntw");
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{2, 2}));
    editor.SetSelection({0, 0}, {0, 3});
    editor.HandleEvent(Key(0x78, "", X11Event::kControl)); // cut
    EXPECT_EQ(editor.GetText().Str(), "\r\ntwone\r\ntw");
    EXPECT_EQ(kestrune::EditModel::Clipboard(), "one");
}
} // namespace

namespace
{
// Find Next selects the match after the caret and scrolls it into view, F3 repeats it; Replace
// and Replace All are one undo step each and the owner hears them as typing; Go to line moves
// the caret and the view. Without an X server the dialogs do not open (and nothing breaks).
TEST(EditorView, FindReplaceAndGoToLineWorkTheViewAndItsUndo)
{
    Owner owner;
    CMultiLineEditor editor(&owner);
    FakeWindow::Log log;
    editor.SetWindowMaker([&log] { return std::make_unique<FakeWindow>(log); });
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += (i == 30 ? "x = Sum;" : "y;") + std::string(i < 39 ? "\r\n" : "");
    editor.SetText(CString(text.c_str()));
    ASSERT_TRUE(editor.CreateEditWindow(1, PixelRect{0, 0, 200, 100}, 3));
    editor.HandleEvent(Focus(true));
    ASSERT_LT(editor.VisibleLineCount(), 30);

    ASSERT_TRUE(editor.FindNext("sum", false));
    EXPECT_EQ(editor.GetAnchor(), (TextBuffer::Position{30, 4}));
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{30, 7}));
    EXPECT_LE(editor.GetTopLine(), 30);
    EXPECT_GT(editor.GetTopLine() + editor.VisibleLineCount(), 30);
    EXPECT_FALSE(editor.FindNext("sum", true));
    EXPECT_EQ(editor.GetSelectedText(), "Sum"); // no match: the selection stays
    // F3 searches again with the last text and case ("Sum" with case now).
    ASSERT_TRUE(editor.FindNext("Sum", true));
    editor.HandleEvent(Key(0xFFC0)); // F3: wraps back to the same match
    EXPECT_EQ(editor.GetAnchor(), (TextBuffer::Position{30, 4}));

    const int changes = owner.changes;
    EXPECT_TRUE(editor.Replace("Sum", "Total", true));
    EXPECT_EQ(owner.changes, changes + 1);
    EXPECT_EQ(editor.Buffer().GetLine(30), "x = Total;");
    EXPECT_FALSE(editor.Replace("Sum", "Total", true)); // nothing selected is a match now
    EXPECT_EQ(editor.ReplaceAll("y;", "z;", true), 39);
    EXPECT_EQ(owner.changes, changes + 2);
    EXPECT_EQ(editor.Buffer().GetLine(39), "z;");
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{39, 2}));
    EXPECT_EQ(editor.ReplaceAll("nothing", "z;", true), 0);
    EXPECT_EQ(owner.changes, changes + 2);
    editor.HandleEvent(Key(0x7A, "", X11Event::kControl)); // undo: Replace All whole
    EXPECT_EQ(editor.Buffer().GetLine(39), "y;");
    EXPECT_EQ(editor.Buffer().GetLine(30), "x = Total;");
    editor.HandleEvent(Key(0x7A, "", X11Event::kControl)); // undo: the one replacement
    EXPECT_EQ(editor.GetText().Str(), text);

    editor.GoToLine(5);
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{4, 0}));
    EXPECT_FALSE(editor.HasSelection());
    EXPECT_EQ(editor.GetTopLine(), 4);
    editor.GoToLine(1000);
    EXPECT_EQ(editor.GetCaret(), (TextBuffer::Position{39, 0}));
    EXPECT_GT(editor.GetTopLine() + editor.VisibleLineCount(), 39);

    // Ctrl+F, Ctrl+H, Ctrl+G change no text; with no dialog open a focus loss ends the edit.
    for (unsigned long key : {0x66ul, 0x68ul, 0x67ul})
        editor.HandleEvent(Key(key, "", X11Event::kControl));
    EXPECT_EQ(editor.GetText().Str(), text);
    editor.CloseDialog(); // (one is open when the test has an X server)
    editor.HandleEvent(Focus(false));
    EXPECT_EQ(owner.closes, 1);
}
} // namespace
