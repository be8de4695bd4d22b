// The front-panel edit control without a window system: the arithmetic of opening its editor
// (style, window rectangle, font height, colours), what goes out while typing and at the end
// with and without send-on-end, Escape, the once-only end, the mouse and position rules, the
// drawing of its text and its payload.
#include "PanelEditSupport.h"

#include "engine/CMouseEventInfo.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace paneledit;

// These are the pure helpers the editor is opened with, checked without a rig. The opening test
// further down uses some of the same numbers, so a change to a formula shows up in both places.
TEST(PanelEditArithmetic, StylesRectanglesFontHeightsAndColourReferences)
{
    struct StyleCase
    {
        bool password, multiLine;
        uint32_t style;
    };
    // Password takes precedence: both password rows give 0x500000A0, so the multi-line flag has no
    // effect once password is set.
    for (const StyleCase& c :
         {StyleCase{false, false, 0x50000080}, StyleCase{false, true, 0x50000044},
          StyleCase{true, false, 0x500000A0}, StyleCase{true, true, 0x500000A0}})
        EXPECT_EQ(guiedit::EditStyle(c.password, c.multiLine), c.style)
            << c.password << c.multiLine;

    struct RectCase
    {
        Gdiplus::RectF in;
        PixelRect out;
    };
    const float nan = std::nanf("");
    for (const RectCase& c : {
             // Left and top gain 1.5, right and bottom lose 0.5, and the sum is cut to an integer.
             // Here 116 + 1.5 gives 117 and 116 + 80 - 0.5 gives 195. In the next row 20.6 + 1.5 =
             // 22.1 gives 22. The last row pins NaN and values too large for 32 bits to INT32_MIN,
             // so neither depends on an undefined conversion.
             RectCase{{116, 74, 80, 16}, {117, 75, 195, 89}},
             RectCase{{10.4f, 20.6f, 30.2f, 9.9f}, {11, 22, 40, 30}},
             // Toward zero: 0.8 gives 0, -1.7 and -1.1 give -1, -3.5 gives -3.
             RectCase{{-0.7f, -3.2f, 0.1f, 0.2f}, {0, -1, -1, -3}},
             RectCase{{nan, 3e9f, 1, 1}, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
         })
        EXPECT_EQ(guiedit::WindowRect(c.in), c.out) << c.in.X << "," << c.in.Y;

    // A quarter unit is added to the size before both scales are applied, so a font of size 0
    // still gets a height: 0.25 x 8 x 1 = 2.
    EXPECT_FLOAT_EQ(guiedit::FontHeight(1.5f, 8, 2), 28.0f);
    EXPECT_FLOAT_EQ(guiedit::FontHeight(0, 8, 1), 2.0f);
    EXPECT_FLOAT_EQ(guiedit::FontHeight(1.75f, 12, 0.5f), 12.0f);

    // Alpha is dropped and red and blue change places: red 11, green 22, blue 33 become 0x332211.
    // The last two rows tell a real swap from a mere mask.
    EXPECT_EQ(guiedit::ToColorRef(0x80112233u), 0x332211u);
    EXPECT_EQ(guiedit::ToColorRef(0xFFFF0000u), 0x0000FFu);
    EXPECT_EQ(guiedit::ToColorRef(0x000000FFu), 0xFF0000u);
}

TEST(PanelEdit, OpensOverTheAreaWithThePanelsFontAndColours)
{
    Rig r;
    r.t.engine.SetViewedModule(r.t.root);
    r.t.root->m_zoom = 8;
    FontSource* font = r.AddFont(1.5f, 2, "DejaVu Serif");
    // Input 3 supplies the text colour and input 4 the background. The two values differ in each
    // channel, so mixed-up inputs or an unswapped channel order would fail below.
    r.AddColour(3, 0x80112233);
    r.AddColour(4, 0xFF405060);
    r.SetText("hello");
    r.open->Fire();

    // The view above is asked once, in grid units and at scale 1. The pixels and the scale 2 used
    // further down come from its answer, not from the request.
    ASSERT_EQ(r.above->asked.size(), 1u);
    EXPECT_EQ(r.above->asked[0].X, 2);
    EXPECT_EQ(r.above->asked[0].Width, 10);
    EXPECT_EQ(r.above->askedZooms[0], 1.0f);
    EXPECT_EQ(r.editor->style, 0x50000080u);
    // (100 + 16, 50 + 24, 80, 16) pixels.
    EXPECT_EQ(r.editor->rect, (PixelRect{117, 75, 195, 89}));
    EXPECT_EQ(r.editor->parent, &r.above->parent);
    EXPECT_EQ(r.editor->controlId, 4);
    EXPECT_EQ(r.editor->face, "DejaVu Serif");
    EXPECT_EQ(r.editor->fontStyle, 2);
    // (1.5 + 0.25) x module zoom 8 x the answer's scale 2.
    EXPECT_FLOAT_EQ(r.editor->fontSize, 28.0f);
    // The font is also asked at scale 1. If it were asked at the module's zoom, the size would be
    // scaled twice, because the height formula multiplies by the zoom itself.
    EXPECT_EQ(font->zooms.back(), 1.0f);
    EXPECT_EQ(r.editor->textColour, 0x332211u);
    EXPECT_EQ(r.editor->backColour, 0x605040u);
    EXPECT_EQ(r.editor->text, "hello");
    // The scripted editor copies its text into initial at the moment it gets the focus. Finding
    // "hello" here therefore proves that the text was set before the focus, which Escape relies on
    // to restore it.
    EXPECT_EQ(r.editor->initial, "hello");
    EXPECT_FALSE(r.edit->m_bEditEnded);
    EXPECT_EQ(r.editingOut->triggers, 1);
    EXPECT_TRUE(r.editingOut->PullBoolean());
    // Setting the text into the window sent nothing.
    EXPECT_EQ(r.textOut->triggers, 0);

    // A second opening while the window is there does nothing.
    r.open->Fire();
    EXPECT_EQ(r.editor->creates, 1);
    EXPECT_EQ(r.editingOut->triggers, 1);
}

// The scripted editor starts with size and style -1 and both colours 0x12345678, so the zeros
// expected here show that the defaults were really handed over and not just left untouched.
TEST(PanelEdit, WithoutFontOrColoursTheWindowsHeightBlackOnWhiteAndTheStyleInputs)
{
    struct Case
    {
        bool password, multiLine;
        uint32_t style;
    };
    for (const Case& c : {Case{false, true, 0x50000044}, Case{true, true, 0x500000A0}})
    {
        Rig r;
        r.password->b = c.password;
        r.multiLine->b = c.multiLine;
        r.open->Fire();
        EXPECT_EQ(r.editor->style, c.style);
        EXPECT_EQ(r.editor->face, "Arial");
        EXPECT_EQ(r.editor->fontStyle, 0);
        EXPECT_EQ(r.editor->fontSize, 0.0f);
        EXPECT_EQ(r.editor->textColour, 0u);
        EXPECT_EQ(r.editor->backColour, 0xFFFFFFu);
    }
}

// Opening can stop at three stages, and each block fails one of them: no area on input 1, no
// answer from the view above, and a window that refuses to be created.
TEST(PanelEdit, NothingOpensWithoutAreaWindowAreaOrWindow)
{
    {
        Rig r;
        r.areaSource->area = nullptr;
        r.open->Fire();
        EXPECT_EQ(r.editor->creates, 0);
        // A missing area ends the attempt before the view above is even asked.
        EXPECT_TRUE(r.above->asked.empty());
    }
    {
        Rig r;
        r.above->answers = false;
        r.open->Fire();
        EXPECT_EQ(r.editor->creates, 0);
    }
    {
        Rig r;
        // Create is reached but returns false, so the edit must still count as ended, and output 2
        // must neither fire nor answer true. Otherwise listeners would wait for an end that never
        // comes.
        r.editor->refuse = true;
        r.open->Fire();
        EXPECT_EQ(r.editor->creates, 1);
        EXPECT_TRUE(r.edit->m_bEditEnded);
        EXPECT_EQ(r.editingOut->triggers, 0);
        EXPECT_FALSE(r.editingOut->PullBoolean());
    }
}

TEST(PanelEdit, OutputOneFollowsEveryKeyOrGoesOnceAtTheEndWithSendOnEnd)
{
    struct Case
    {
        bool sendOnEnd;
        std::vector<const char*> keys;
        int whileTyping;
        int atEnd;
    };
    // Three keys give three triggers while typing and none at the end, or none while typing and
    // one at the end. The rows without keys show that only send-on-end makes the end itself send.
    for (const Case& c :
         {Case{false, {"h", "hi", "hi!"}, 3, 0}, Case{true, {"h", "hi", "hi!"}, 0, 1},
          // Sent once at the end also when the text did not change.
          Case{true, {}, 0, 1}, Case{false, {}, 0, 0}})
    {
        Rig r;
        r.sendOnEnd->b = c.sendOnEnd;
        r.SetText("start");
        r.open->Fire();
        for (const char* k : c.keys)
            r.editor->Type(k);
        EXPECT_EQ(r.textOut->triggers, c.whileTyping) << c.sendOnEnd << c.keys.size();
        // back() on an empty vector is undefined, so the rows without keys skip this check.
        if (!c.keys.empty())
        {
            EXPECT_EQ(r.textOut->PullString(), c.keys.back());
        }
        r.editor->End(false, false);
        EXPECT_EQ(r.textOut->triggers, c.whileTyping + c.atEnd) << c.sendOnEnd << c.keys.size();
        // Pulling output 1 gives the current text whether or not it was triggered: the last row
        // pulls "start" after no trigger at all.
        EXPECT_EQ(r.textOut->PullString(), c.keys.empty() ? "start" : c.keys.back());
        EXPECT_TRUE(r.edit->m_bEditEnded);
        // One trigger came from the opening and one from the end.
        EXPECT_EQ(r.editingOut->triggers, 2);
        EXPECT_FALSE(r.editingOut->PullBoolean());
    }
}

TEST(PanelEdit, EscapeRestoresTheTextTheWindowStartedWith)
{
    Rig r;
    r.sendOnEnd->b = true;
    r.SetText("keep");
    r.open->Fire();
    r.editor->Type("gone");
    // Escape puts the starting text back, reports that as a change and then ends the edit. With
    // send-on-end the change itself is silent, so the single trigger carries "keep" and "gone"
    // never goes out.
    r.editor->Escape();
    EXPECT_EQ(r.edit->m_controlText, "keep");
    EXPECT_EQ(r.textOut->triggers, 1);
    EXPECT_EQ(r.textOut->PullString(), "keep");
    EXPECT_EQ(r.editor->notices, 1);
}

TEST(PanelEdit, TheEndIsReportedOncePerWindowAndTheEditorIsReused)
{
    Rig r;
    r.sendOnEnd->b = true;
    r.open->Fire();
    r.editor->Type("a");
    r.editor->End(true, false);
    // The first end has already closed the window, so this one must change no count. In addition,
    // each scripted end that closes a window reports twice, as a real window does when it loses
    // the focus while being destroyed.
    r.editor->End(false, true);
    EXPECT_EQ(r.textOut->triggers, 1);
    EXPECT_EQ(r.editingOut->triggers, 2);
    EXPECT_EQ(r.editor->notices, 1);

    // The same editor opens again, with the text the last edit left.
    r.open->Fire();
    EXPECT_EQ(r.editor->creates, 2);
    EXPECT_EQ(r.editor->text, "a");
    EXPECT_TRUE(r.editingOut->PullBoolean());
    // The second edit typed nothing but still sends once and reports its own end. That shows the
    // once-only guard is reset by a new opening; output 2 then stands at two triggers per edit.
    r.editor->End(false, false);
    EXPECT_EQ(r.textOut->triggers, 2);
    EXPECT_EQ(r.editingOut->triggers, 4);
}

TEST(PanelEdit, InputFiveTakesTheTextOncePerStampAndSendsNothing)
{
    Rig r;
    r.SetText("one");
    EXPECT_EQ(r.edit->m_controlText, "one");
    const int pulls = r.text->pulls;
    // Both triggers share this stamp, so the second must not pull again. That is why "two", set in
    // between, never reaches the control.
    const uint32_t stamp = r.edit->NewStamp();
    r.edit->L2R_TriggerId(stamp, 5);
    r.text->s = "two";
    r.edit->L2R_TriggerId(stamp, 5);
    EXPECT_EQ(r.text->pulls, pulls + 1);
    EXPECT_EQ(r.edit->m_controlText, "one");
    EXPECT_EQ(r.textOut->triggers, 0);
    EXPECT_TRUE(r.below->log.empty());
    EXPECT_EQ(r.textOut->PullString(), "one");
}

TEST(PanelEdit, ALeftPressInTheAreaOpensAndTakesTheCaptureElseGoesOn)
{
    struct Case
    {
        int kind;
        float x, y;
        bool captured;
        bool opens;
    };
    // The area is (2, 3, 10, 2): left and top edges in, right and bottom out.
    for (const Case& c :
         {Case{kMouseLeftDown, 2, 3, false, true}, Case{kMouseLeftDown, 11.9f, 4.9f, false, true},
          Case{kMouseLeftDown, 12, 4, false, false}, Case{kMouseLeftDown, 5, 5, false, false},
          Case{kMouseLeftDown, 5, 4, true, false}, Case{kMouseMove, 5, 4, false, false},
          Case{5, 5, 4, false, false}})
    {
        Rig r;
        // A capture held by another component blocks the opening even for a press inside the area,
        // and the event goes on to the view below.
        if (c.captured)
            r.t.engine.SetMouseCaptureComponent(r.below);
        CMouseEventInfo event(c.kind, c.x, c.y, 8);
        r.edit->L2R_MouseEvent(r.edit->NewStamp(), &event, 0);
        EXPECT_EQ(r.editor->creates, c.opens ? 1 : 0) << c.kind << " " << c.x << "," << c.y;
        EXPECT_EQ(event.m_result, c.opens ? 1 : 0);
        EXPECT_EQ(r.above->captures, c.opens ? 1 : 0);
        // The event is either consumed, with result 1 and the capture taken, or handed to the view
        // below exactly once, never both.
        EXPECT_EQ(r.below->events.size(), c.opens ? 0u : 1u);
    }
}

TEST(PanelEdit, PositionQueriesAnswerTheTextCursorOverTheAreaUnlessTheChainAnswers)
{
    Rig r;
    r.below->answer = false;
    Gdiplus::PointF inside(4, 4), outside(12, 4);
    // The answer points at a member of the control, so the caller must not free it.
    MousePositionInfo* info = r.edit->L2R_GetMousePositionInfo(r.edit->NewStamp(), &inside, 0);
    ASSERT_EQ(info, &r.edit->m_mouseInfo);
    EXPECT_EQ(info->cursor, 1);
    EXPECT_EQ(info->text, "");
    EXPECT_EQ(r.edit->L2R_GetMousePositionInfo(r.edit->NewStamp(), &outside, 0), nullptr);
    // The chain has priority: once the view below answers, the control's own answer is not used,
    // even inside the area.
    r.below->answer = true;
    EXPECT_NE(r.edit->L2R_GetMousePositionInfo(r.edit->NewStamp(), &inside, 0),
              &r.edit->m_mouseInfo);
    r.below->answer = false;
    r.areaSource->area = nullptr;
    EXPECT_EQ(r.edit->L2R_GetMousePositionInfo(r.edit->NewStamp(), &inside, 0), nullptr);
}

namespace
{
std::vector<std::string> Draw(Rig& r, float ox, float oy, float zoom)
{
    // The recording is declared before the graphics object that writes to it, so it is destroyed
    // after it.
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    r.edit->L2R_Draw(r.edit->NewStamp(), g.get(), ox, oy, zoom, 0, nullptr);
    std::vector<std::string> texts;
    for (const std::string& call : rec.calls)
        if (call.rfind("DrawString", 0) == 0)
            texts.push_back(call);
    return texts;
}
} // namespace

TEST(PanelEdit, DrawsItsTextInTheAreaAndPassesThePassOn)
{
    struct Case
    {
        bool password, multiLine;
        float fontSize; // < 0: no font linked
        const char* text;
        const char* layout; // after the family name
    };
    // Area (2, 3, 10, 2) at zoom 8 with offsets (4, 6): x 12, y 18 + 1, width 80, height 15;
    // the default size is 15 - 4 + 1 = 12 pixels, a linked font's 2 grid units are 16.
    for (const Case& c : {
             // The offsets are subtracted after scaling: 2 x 8 - 4 = 12 and 3 x 8 - 6 = 18. A
             // password shows one dot per character, and its flags 4128 do not change with
             // multi-line. In the last row a font of size 0 falls back to the default 12 pixels
             // but keeps its style 1.
             Case{false, false, -1, "Ab", " 12px style=0 at 12,19,80,15 flags=4096 align=0/0"},
             Case{false, true, -1, "Ab", " 12px style=0 at 12,19,80,15 flags=0 align=0/0"},
             Case{true, true, -1, "\xE2\x97\x8F\xE2\x97\x8F",
                  " 12px style=0 at 12,19,80,15 flags=4128 align=0/0"},
             Case{true, false, -1, "\xE2\x97\x8F\xE2\x97\x8F",
                  " 12px style=0 at 12,19,80,15 flags=4128 align=0/0"},
             Case{false, false, 2, "Ab", " 16px style=1 at 12,19,80,15 flags=4096 align=0/0"},
             Case{false, false, 0, "Ab", " 12px style=1 at 12,19,80,15 flags=4096 align=0/0"},
         })
    {
        Rig r;
        r.password->b = c.password;
        r.multiLine->b = c.multiLine;
        if (c.fontSize >= 0)
            r.AddFont(c.fontSize, 1);
        r.SetText("Ab");
        const std::vector<std::string> calls = Draw(r, 4, 6, 8);
        ASSERT_EQ(calls.size(), 1u);
        // The family name between head and tail is not compared, so the two ends are checked
        // separately. The size check before the tail keeps the unsigned subtraction from wrapping.
        const std::string head = std::string("DrawString \"") + c.text + "\" ";
        EXPECT_EQ(calls[0].substr(0, head.size()), head);
        const std::string tail = c.layout;
        ASSERT_GT(calls[0].size(), tail.size());
        EXPECT_EQ(calls[0].substr(calls[0].size() - tail.size()), tail) << calls[0];
        EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(PanelEdit, NoAreaOrAnOpenWindowDrawsNothingAndPassesNothingOn)
{
    {
        Rig r;
        r.areaSource->area = nullptr;
        EXPECT_TRUE(Draw(r, 0, 0, 8).empty());
        EXPECT_TRUE(r.below->log.empty());
    }
    {
        Rig r;
        r.open->Fire();
        // While the editor is open the control paints nothing and does not pass the draw on
        // either; both resume after the end.
        EXPECT_TRUE(Draw(r, 0, 0, 8).empty());
        EXPECT_TRUE(r.below->log.empty());
        r.editor->End(false, false);
        EXPECT_EQ(Draw(r, 0, 0, 8).size(), 1u);
        EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"});
    }
}

TEST(PanelEdit, ThePayloadIsTheTextAsAnArchiveString)
{
    Rig r;
    const std::string longText(300, 'x');
    struct Case
    {
        std::string text;
        std::vector<uint8_t> head;
    };
    // The length comes first, in one byte when short. For 300 characters a 0xFF marker is followed
    // by the length as 16 bits, low byte first: 300 = 0x012C, stored as 2C 01.
    for (const Case& c : {Case{"", {0}}, Case{"abc", {3}}, Case{longText, {0xFF, 0x2C, 0x01}}})
    {
        r.edit->m_controlText = c.text.c_str();
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            r.edit->SaveBinData(ar);
            ar.Flush();
        }
        std::vector<uint8_t> bytes = file.Data();
        ASSERT_EQ(bytes.size(), c.head.size() + c.text.size());
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), bytes.begin()));
        // A different text is put in first, so a load that did nothing would fail, also for the
        // empty string.
        r.edit->m_controlText = "other";
        CMemFile in(bytes);
        CArchive ar(&in, CArchive::load);
        r.edit->LoadBinData(ar, 170);
        EXPECT_EQ(std::string(r.edit->m_controlText.GetString()), c.text);
    }
}

TEST(PanelEdit, TypingRefreshesTheNavigatorAndTheEndRedrawsTheEditor)
{
    Rig r;
    CountingWnd wnd;
    r.t.engine.SetEditorWindow(&wnd);
    r.open->Fire();
    // The count is taken after the opening, so any refresh the opening itself causes does not
    // matter.
    const size_t refreshes = wnd.navigatorModes.size();
    r.editor->Type("x");
    EXPECT_EQ(wnd.navigatorModes.size(), refreshes + 1);
    EXPECT_EQ(wnd.navigatorModes.back(), 0);
    EXPECT_EQ(wnd.redraws, 0);
    r.editor->End(false, false);
    EXPECT_EQ(wnd.redraws, 1);
    // The window was declared after the rig and is destroyed before it, so the engine must let go
    // of the pointer here.
    r.t.engine.SetEditorWindow(nullptr);
}

TEST(PanelEdit, GoingWhileAnEditIsOpenReportsNothing)
{
    Rig r;
    CountingWnd wnd;
    r.t.engine.SetEditorWindow(&wnd);
    r.open->Fire();
    // The component goes first; the end its editor's window reports does not reach it.
    CInstGuiEdit* edit = r.edit;
    // Removal takes the component out of its module before the test deletes it. Deleting it
    // destroys the scripted editor, whose destructor ends the open edit; a normal end would redraw
    // once, so a count of 0 shows that this late end went nowhere.
    r.t.root->m_pContents->RemoveComponent(edit);
    delete edit;
    EXPECT_EQ(wnd.redraws, 0);
    r.t.engine.SetEditorWindow(nullptr);
}
