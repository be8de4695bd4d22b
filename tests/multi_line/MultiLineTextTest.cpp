// The multi-line text box: MIDI monitor lines for messages mido builds, texts from input 0
// and from the user's edit (text arriving during an edit is dropped), sizes, payloads of every
// layout (written by Python struct), drawing, and the end of an edit as one undoable change in
// the editor window.
#include "components/gui/CInstMultiLineEdit.h"
#include "editor/CSchematicWnd.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/ComponentFactory.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/midi/MidiMessage.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "tests/support/FakeEditWindow.h"
#include "tests/support/MakeComponent.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace modeltest;

namespace
{
CInstMultiLineEdit* MakeBox(TestEngine& t, int typeId = 236, int x = 4, int y = 6)
{
    return MakeComponent<CInstMultiLineEdit>(t, typeId, x, y);
}

std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> Payload(const std::string& name)
{
    static const std::vector<std::string> lines =
        pythonoracle::Lines(pythonoracle::Run("gui/multiline.py", {"payloads"}));
    for (const std::string& line : lines)
        if (line.substr(0, line.find(' ')) == name)
            return Hex(line.substr(line.find(' ') + 1));
    ADD_FAILURE() << "no payload " << name;
    return {};
}

void UseFakeWindow(CInstMultiLineEdit* box, FakeEditWindow::Log& log)
{
    box->m_editView.SetWindowMaker(
        [&log, box] { return std::make_unique<FakeEditWindow>(log, box->m_editView); });
}

void Click(CInstMultiLineEdit* box, float x, float y)
{
    CMouseEventInfo press(kMouseLeftDown, x, y, 8.0f);
    box->OnSchematicMouse(press);
}

TEST(MultiLineText, MidoMessagesGiveMonitorLines)
{
    TestEngine t;
    CInstMultiLineEdit* box = MakeBox(t);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, box, 0, sink, 0);
    const auto lines = pythonoracle::Lines(pythonoracle::Run("gui/multiline.py", {"midi"}));
    ASSERT_EQ(lines.size(), 9u);
    for (const std::string& line : lines)
    {
        SCOPED_TRACE(line);
        const size_t tab = line.find('\t');
        const std::vector<uint8_t> b = Hex(line.substr(0, tab));
        const std::string expected = line.substr(tab + 1);
        MidiMessage m =
            MidiMessage::FromStatusByte(b[0], b.size() > 1 ? b[1] : 0, b.size() > 2 ? b[2] : 0);
        const CString before = box->m_state.m_text;
        const int triggers = sink->triggers;
        box->L2R_MidiEvent(1, &m, 0);
        if (expected == "-")
        {
            EXPECT_EQ(box->m_state.m_text, before);
            EXPECT_EQ(sink->triggers, triggers);
        }
        else
        {
            EXPECT_EQ(box->R2L_GetString(2, 0), expected.c_str());
            EXPECT_EQ(sink->PullString(), expected.c_str());
            EXPECT_EQ(sink->triggers, triggers + 1);
        }
    }
}

TEST(MultiLineText, NoteOnShowsOnceAndProgramChangeKeepsItsSecondByte)
{
    TestEngine t;
    CInstMultiLineEdit* box = MakeBox(t);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, box, 0, sink, 0);
    EXPECT_TRUE(box->DefersMidi(nullptr, 0));
    MidiMessage on(0x90, 0, 60, 100);
    box->L2R_MidiEvent(5, &on, 0);
    EXPECT_EQ(box->m_state.m_text, "NOTEON note=60 vel=100 ch=0");
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_NE(sink->stamps[0], 5u); // a new stamp
    box->L2R_MidiEvent(6, &on, 0);
    EXPECT_EQ(sink->triggers, 1);
    MidiMessage program(0xC0, 2, 5, 0);
    box->L2R_MidiEvent(7, &program, 0);
    EXPECT_EQ(box->m_state.m_text, "PROGCHG data1=5 data2=0 ch=2");
    EXPECT_EQ(sink->triggers, 2);
    box->L2R_MidiEvent(8, nullptr, 0);
    EXPECT_EQ(sink->triggers, 2);
}

TEST(MultiLineText, InputTextReplacesTextFlagsAndTopLineWithTheIncomingStamp)
{
    TestEngine t;
    CInstMultiLineEdit* box = MakeBox(t);
    auto* source = Place(t.root, new TestSource(t.root, kString));
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, source, 0, box, 0);
    Wire(t.root, box, 0, sink, 0);
    box->m_state.m_lineFlags[1] = 3;
    box->m_state.m_topLine = 2;
    source->s = "one\r\ntwo";
    box->L2R_TriggerId(41, 0);
    EXPECT_EQ(box->m_state.m_text, "one\r\ntwo");
    EXPECT_TRUE(box->m_state.m_lineFlags.empty());
    EXPECT_EQ(box->m_state.m_topLine, 0);
    EXPECT_TRUE(box->m_bDisplayRefresh);
    ASSERT_EQ(sink->triggers, 1);
    EXPECT_EQ(sink->stamps[0], 41u);
    box->L2R_TriggerId(42, 0); // the same text: nothing
    EXPECT_EQ(sink->triggers, 1);
    source->s = "x";
    box->L2R_TriggerId(43, 1); // only input 0 reads
    EXPECT_EQ(box->m_state.m_text, "one\r\ntwo");
}

TEST(MultiLineText, AnEditOpensOverTheTextAreaAndDropsIncomingText)
{
    TestEngine t;
    RecordingWnd wnd;
    t.engine.SetEditorWindow(&wnd);
    t.root->m_zoom = 8.0f;
    t.root->m_scrollX = 3.0f;
    t.root->m_scrollY = 1.5f;
    CInstMultiLineEdit* box = MakeBox(t, 236, 4, 6);
    auto* source = Place(t.root, new TestSource(t.root, kString));
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, source, 0, box, 0);
    Wire(t.root, box, 0, sink, 0);
    source->s = "before";
    box->L2R_TriggerId(1, 0);
    FakeEditWindow::Log log;
    UseFakeWindow(box, log);

    Click(box, 7.25f, 8.5f);
    ASSERT_TRUE(box->m_editView.HasWindow());
    EXPECT_EQ(log.parent, 77u);
    EXPECT_EQ(box->m_editView.GetControlId(), 3);
    // (x + 1, y, 10, 14) times 8, less the view origin, edges rounded: 40 - 3 = 37 ...
    EXPECT_EQ(log.rect, (PixelRect{37, 47, 117, 159}));
    EXPECT_TRUE(log.shown);
    EXPECT_EQ(log.window->Text(), "before");
    // The caret goes where the user clicked: (7.25 - 4 - 1) * 8, (8.5 - 6) * 8, in the first
    // line after the first cell (16-pixel cells of 9.6 pixels from 5 pixels in).
    EXPECT_EQ(box->m_editView.GetCaret(), box->m_editView.PositionAt(18, 20));
    EXPECT_EQ(box->m_editView.GetCaret(), (TextBuffer::Position{0, 1}));
    box->m_editView.SetSelection({0, 4}, {0, 4});
    Click(box, 7.25f, 8.5f); // already open: nothing
    EXPECT_EQ(box->m_editView.GetCaret(), (TextBuffer::Position{0, 4}));

    const int triggers = sink->triggers;
    source->s = "from the input";
    box->L2R_TriggerId(2, 0);
    MidiMessage on(0x90, 1, 60, 100);
    box->L2R_MidiEvent(3, &on, 0);
    EXPECT_EQ(box->m_state.m_text, "before");
    EXPECT_EQ(sink->triggers, triggers);

    log.window->Type("typed");
    EXPECT_EQ(box->m_state.m_text, "typed");
    EXPECT_EQ(sink->triggers, triggers + 1);
    EXPECT_EQ(sink->PullString(), "typed");
    log.window->Type("typed more");
    EXPECT_EQ(sink->triggers, triggers + 2);

    log.window->End();
    EXPECT_FALSE(box->m_editView.HasWindow());
    EXPECT_TRUE(log.destroyed);
    ASSERT_EQ(wnd.notices.size(), 1u);
    const CodeEditorCloseNotification& n = *wnd.notices[0];
    EXPECT_EQ(n.component, box);
    EXPECT_TRUE(n.replayClick);
    EXPECT_EQ(dynamic_cast<CMultiLineStateData&>(*n.oldState).m_text, "before");
    EXPECT_EQ(dynamic_cast<CMultiLineStateData&>(*n.newState).m_text, "typed more");
    EXPECT_EQ(box->m_state.m_text, "typed more");
    // After the edit, the input sets the text again.
    source->s = "after";
    box->L2R_TriggerId(4, 0);
    EXPECT_EQ(box->m_state.m_text, "after");
}

TEST(MultiLineText, WithoutAnEditorWindowNothingOpens)
{
    TestEngine t;
    CInstMultiLineEdit* box = MakeBox(t);
    FakeEditWindow::Log log;
    UseFakeWindow(box, log);
    Click(box, 6, 7);
    EXPECT_FALSE(box->m_editView.HasWindow());
    EXPECT_EQ(log.window, nullptr);
}

TEST(MultiLineText, EndOfAnEditIsOneUndoableChangeInTheEditorWindow)
{
    TestEngine t;
    CSchematicWnd wnd; // no system window: the end repaints instead of replaying the click
    wnd.SetEngine(&t.engine);
    t.engine.SetEditorWindow(&wnd);
    CInstMultiLineEdit* box = MakeBox(t);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, box, 0, sink, 0);
    FakeEditWindow::Log log;
    UseFakeWindow(box, log);
    // The flags belong to lines of the text: the fourth line's survives the edit.
    box->m_state.m_text = "old\r\nb\r\nc\r\nd";
    box->m_state.m_lineFlags[3] = 1;

    Click(box, 0, 0); // a point not above 0: no caret press
    ASSERT_TRUE(box->m_editView.HasWindow());
    EXPECT_EQ(box->m_editView.GetCaret(), (TextBuffer::Position{0, 0}));
    log.window->End(); // closed unchanged: no undo step
    EXPECT_EQ(wnd.GetUndoStack().UndoCount(), 0u);

    Click(box, 0, 0);
    box->m_editView.Type("new"); // at the caret, the text's start
    log.window->End();
    ASSERT_EQ(wnd.GetUndoStack().UndoCount(), 1u);
    EXPECT_EQ(box->m_state.m_text, "newold\r\nb\r\nc\r\nd");
    EXPECT_EQ(box->m_state.m_lineFlags.at(3), 1);
    const int triggers = sink->triggers;
    ASSERT_TRUE(wnd.GetUndoStack().Undo());
    EXPECT_EQ(box->m_state.m_text, "old\r\nb\r\nc\r\nd");
    EXPECT_EQ(sink->triggers, triggers + 1);
    ASSERT_TRUE(wnd.GetUndoStack().Redo());
    EXPECT_EQ(box->m_state.m_text, "newold\r\nb\r\nc\r\nd");
    t.engine.SetEditorWindow(nullptr);
}

TEST(MultiLineText, SetDataCopiesTheStateAndIgnoresNull)
{
    TestEngine t;
    CInstMultiLineEdit* box = MakeBox(t);
    auto* sink = Place(t.root, new TestSink(t.root, kString));
    Wire(t.root, box, 0, sink, 0);
    box->SetData(nullptr);
    EXPECT_EQ(sink->triggers, 0);
    CMultiLineStateData s;
    s.m_text = "1,2";
    s.m_lineFlags[0] = 5;
    s.m_topLine = 1;
    box->SetData(&s);
    EXPECT_TRUE(box->m_state.SameAs(s));
    EXPECT_EQ(sink->triggers, 1);
    std::unique_ptr<CStateData> got(box->GetData());
    EXPECT_TRUE(dynamic_cast<CMultiLineStateData&>(*got).SameAs(s));
    EXPECT_EQ(box->R2L_GetIntArray(1, 0)->size(), 2u);
}

TEST(MultiLineText, SizesRectanglesAndHits)
{
    TestEngine t;
    CInstMultiLineEdit* box = MakeBox(t, 236, 5, 3);
    EXPECT_EQ(box->m_width, 10.0f);
    EXPECT_EQ(box->m_height, 14.0f);
    EXPECT_TRUE(box->IsResizable());
    box->SetSize(12, 3);
    EXPECT_EQ(box->m_width, 8.0f);
    EXPECT_EQ(box->m_height, 2.0f);
    for (CInstOutput* out : box->m_outputs)
        EXPECT_EQ(out->m_offsetX, 10);
    const Gdiplus::RectF r = box->GetRect(2.0f);
    EXPECT_EQ(r.X, 8.0f);
    EXPECT_EQ(r.Y, 4.0f);
    EXPECT_EQ(r.Width, 24.0f);
    EXPECT_EQ(r.Height, 8.0f);
    const struct
    {
        float w, h, width, height;
    } sizes[] = {{0, 0, 1, 2},
                 {5.5f, 4.5f, 1.5f, 2.5f},
                 {std::nanf(""), std::nanf(""), 1, 2},
                 {1e9f, 1e9f, 1e9f, 1e9f}};
    for (const auto& s : sizes)
    {
        box->SetSize(s.w, s.h);
        EXPECT_EQ(box->m_width, s.width);
        EXPECT_EQ(box->m_height, s.height);
    }
    box->SetSize(12, 3);
    EXPECT_NE(box->HitTest(Gdiplus::PointF(1, 0)), nullptr);
    EXPECT_EQ(box->m_hitRecord, 1);
    EXPECT_NE(box->HitTest(Gdiplus::PointF(8.9f, 1.9f)), nullptr);
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(9, 1)), nullptr);
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(0.9f, 1)), nullptr);
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(2, 2)), nullptr);
    EXPECT_EQ(box->HitTest(Gdiplus::PointF(2, -0.1f)), nullptr);
}

TEST(MultiLineText, PayloadsOfEveryLayout)
{
    TestEngine t;
    auto load = [&](int typeId, const std::string& name, int16_t version)
    {
        CInstMultiLineEdit* box = MakeBox(t, typeId);
        CMemFile file(Payload(name));
        CArchive ar(&file, CArchive::load);
        box->LoadBinData(ar, version);
        EXPECT_EQ(ar.BytesRemaining(), 0u) << name;
        return box;
    };
    CInstMultiLineEdit* v156 = load(236, "v156", 156);
    EXPECT_EQ(v156->m_width, 8.0f);
    EXPECT_EQ(v156->m_height, 2.0f);
    EXPECT_EQ(v156->m_state.m_text, "a\r\nb");
    EXPECT_EQ(v156->m_state.m_lineFlags, (std::map<int32_t, int32_t>{{2, 9}, {7, -1}}));
    // Saving writes the same bytes back.
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        v156->SaveBinData(ar);
        ar.Flush();
    }
    EXPECT_EQ(out.Data(), Payload("v156"));

    CInstMultiLineEdit* v150 = load(236, "v150", 150);
    EXPECT_EQ(v150->m_state.m_lineFlags, (std::map<int32_t, int32_t>{{2, 4}}));
    EXPECT_EQ(v150->m_width, 12.0f);
    CInstMultiLineEdit* v143 = load(236, "v143", 143);
    EXPECT_TRUE(v143->m_state.m_lineFlags.empty());
    EXPECT_EQ(v143->m_width, 3.0f);
    EXPECT_EQ(v143->m_height, 2.0f); // at least 2

    CInstMultiLineEdit* older = load(25, "older", 100);
    EXPECT_EQ(older->m_state.m_text, "old text");
    EXPECT_EQ(older->m_width, 10.0f);
    EXPECT_EQ(older->m_height, 14.0f);
    EXPECT_EQ(older->GetSymbol()->GetTypeId(), 236);
    const std::vector<uint8_t> record = SaveRecord(older);
    EXPECT_EQ(record[0], 236);
    CMemFile saved;
    {
        CArchive ar(&saved, CArchive::store);
        older->SaveBinData(ar);
        ar.Flush();
    }
    // width 10, height 14, "old text", no flags
    EXPECT_EQ(saved.Data(), Hex("00002041000060410"
                                "8"
                                "6f6c642074657874"
                                "00000000"));
}

TEST(MultiLineText, TruncatedAndOversizedPayloadsThrow)
{
    TestEngine t;
    const std::vector<uint8_t> full = Payload("v156");
    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        CInstMultiLineEdit* box = MakeBox(t);
        CMemFile file(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)));
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(box->LoadBinData(ar, 156), CArchiveException) << cut;
    }
    CInstMultiLineEdit* box = MakeBox(t);
    CMemFile file(Payload("v156-count"));
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(box->LoadBinData(ar, 156), CArchiveException);
    CMemFile list(Payload("v156-count"));
    CArchive ar150(&list, CArchive::load);
    EXPECT_THROW(box->LoadBinData(ar150, 150), CArchiveException);
}

TEST(MultiLineText, DrawsBodyTextAreaAndScrollIndicators)
{
    TestEngine t;
    CInstMultiLineEdit* box = MakeBox(t, 236, 0, 1);
    box->SetSize(14, 6); // 10 by 4 units: at zoom 8 a text area of 80 by 32 pixels, two lines
    CMultiLineStateData s;
    s.m_text = "1\r\n2\r\n3\r\n4";
    const struct
    {
        int topLine;
        bool up;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.topLine);
        s.m_topLine = c.topLine;
        box->SetData(&s);
        Gdiplus::Bitmap bitmap(160, 80, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(0xFF0000FF));
        box->DrawAt(&g, Gdiplus::PointF(1, 2), 8.0f);
        const auto pixel = [&bitmap](int x, int y)
        {
            Gdiplus::Color colour;
            bitmap.GetPixel(x, y, &colour);
            return colour.GetValue();
        };
        EXPECT_EQ(pixel(12, 14), 0xFF006000u); // the body: (1, 1.6) .. (13, 6.4) units
        EXPECT_EQ(pixel(17, 20), 0xFFFFFFFFu); // the text area, left of the text
        EXPECT_EQ(pixel(4, 70), 0xFF0000FFu);  // outside
        EXPECT_TRUE(box->m_displayView.HasMoreBelow());
        // The triangles' centres: right edge 96, top 16, bottom 48 pixels.
        EXPECT_EQ(pixel(89, 42), 0xFF808080u);
        EXPECT_EQ(pixel(89, 23) == 0xFF808080u, c.up);
    }
}
} // namespace
