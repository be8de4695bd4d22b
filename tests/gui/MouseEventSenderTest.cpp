// The mouse senders' shared translation of X11 pointer events into mouse-event kinds, as table
// rows: a script of window events (button, motion, leave, focus loss) and the events that
// reach the items, in both window styles. No X server: the sender's window has no connection,
// so its pointer grabs do nothing.
#include "components/gui/MouseEventSender.h"
#include "engine/CMouseEventInfo.h"
#include "platform/x11/X11Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using kestrune::X11Event;

// Items by their place: x below 100 is item A, from 100 on item B, negative x none.
class FakeWindow : public MouseEventSender::IWindow
{
  public:
    // Only x decides and y is ignored, so a script picks the item with x alone: 99 is still A, 100
    // is B.
    CInst* ItemAt(int x, int) override
    {
        if (x < 0)
            return nullptr;
        return x < 100 ? a : b;
    }
    // Null is never live. Pointing deleted at a or b turns that one item dead without destroying
    // anything, and its null default leaves both alive.
    bool IsLiveItem(CInst* item) override { return item && item != deleted; }
    // Writes one event as item letter, kind number, position and, when the wheel is not 0, its
    // signed amount: kind 9 on B at (150,5) with wheel 1 becomes B9(150,5)+1. Whatever is not a is
    // written as B.
    void SendToItem(CInst* item, int kind, int x, int y, float wheel) override
    {
        char text[64];
        if (wheel != 0)
            std::snprintf(text, sizeof text, "%c%d(%d,%d)%+g", item == a ? 'A' : 'B', kind, x, y,
                          double(wheel));
        else
            std::snprintf(text, sizeof text, "%c%d(%d,%d)", item == a ? 'A' : 'B', kind, x, y);
        sent += (sent.empty() ? "" : " ") + std::string(text);
    }
    bool AcceptsInput() override { return accepts; }
    // The blank goes in even when nothing was sent before, so a call in a row that expects an
    // empty text makes that row fail.
    void AfterLeftRelease() override { sent += " R"; }
    bool KeepsCaptureAfterRightUp() override { return keepsAfterRightUp; }

    // Made-up addresses that serve as identities. They are compared and handed on but point to no
    // object, so code under test that read through an item pointer would crash.
    CInst* a = reinterpret_cast<CInst*>(0x10);
    CInst* b = reinterpret_cast<CInst*>(0x20);
    CInst* deleted = nullptr;
    bool accepts = true;
    bool keepsAfterRightUp = false;
    std::string sent;
};

// Buttons have their X11 numbers: 1 is left, 3 is right, 4 and 5 are wheel notches up and down.
// The time is in milliseconds, as X11 gives it.
X11Event Press(int button, int x, int y, uint32_t t)
{
    X11Event e{X11Event::kButtonPress};
    e.button = button;
    e.x = x;
    e.y = y;
    // The time decides the double click. After a press at 1000, one at 1500 that is 4 px off each
    // way still adds kind 7, while one 501 ms later or 5 px away stays single. A press right after
    // a double click starts over, so the one at 1600 gives a plain 0.
    e.time = t;
    return e;
}
X11Event Release(int button, int x, int y, uint32_t t)
{
    X11Event e = Press(button, x, y, t);
    e.kind = X11Event::kButtonRelease;
    return e;
}
X11Event Motion(int x, int y)
{
    X11Event e{X11Event::kMotion};
    e.x = x;
    e.y = y;
    return e;
}
X11Event Leave(int x, int y)
{
    X11Event e = Motion(x, y);
    e.kind = X11Event::kLeave;
    return e;
}
// For events that the scripts give no position. The end of a drag then uses the last place known:
// after a motion to (30,30), a focus loss sends A2(30,30).
X11Event Just(X11Event::Kind kind)
{
    return X11Event{kind};
}

struct Row
{
    // Also the gtest case name, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    MouseEventSender::Style style;
    // One sender handles these in order, so each event meets the capture, hover and click state
    // that the earlier ones left.
    std::vector<X11Event> script;
    const char* expected;
};

// The kinds as the rows show them: 0 and 5 are a left and a right press, 2 the end of a left drag,
// 1 a left release (left out after a drag in the view window style), 3 a move without a capture, 4
// a move during a drag, 6 a right release, 7 and 8 the left and right double click, 9 the wheel
// and 10 the wheel during a drag.
const Row kRows[] = {
    {"EditorDragSends0Then4sThen2And1",
     MouseEventSender::Style::kEditor,
     {Press(1, 10, 10, 0), Motion(20, 12), Motion(300, -40), Release(1, 300, -40, 90)},
     "A0(10,10) A4(20,12) A4(300,-40) A2(300,-40) A1(300,-40) R"},
    {"ViewWindowDragSends2Only",
     MouseEventSender::Style::kViewWindow,
     {Press(1, 10, 10, 0), Motion(20, 12), Release(1, 20, 12, 90)},
     "A0(10,10) A4(20,12) A2(20,12) R"},
    {"ReleaseWithoutPressGoesUnderThePointer",
     MouseEventSender::Style::kEditor,
     {Release(1, 150, 5, 0)},
     "B1(150,5)"},
    {"DoubleClickWithin500msAnd4px",
     MouseEventSender::Style::kEditor,
     {Press(1, 10, 10, 1000), Release(1, 10, 10, 1050), Press(1, 14, 6, 1500),
      Release(1, 14, 6, 1550), Press(1, 14, 6, 1600)},
     "A0(10,10) A2(10,10) A1(10,10) R A0(14,6) A7(14,6) A2(14,6) A1(14,6) R A0(14,6)"},
    {"SlowOrFarSecondPressIsSingle",
     MouseEventSender::Style::kViewWindow,
     {Press(1, 10, 10, 1000), Release(1, 10, 10, 1001), Press(1, 10, 10, 1501),
      Release(1, 10, 10, 1502), Press(1, 15, 10, 1600)},
     "A0(10,10) A2(10,10) R A0(10,10) A2(10,10) R A0(15,10)"},
    {"RightButtonAndRightDoubleClick",
     MouseEventSender::Style::kEditor,
     {Press(3, 10, 10, 0), Release(3, 10, 10, 10), Press(3, 10, 10, 100), Release(3, 10, 10, 110)},
     "A5(10,10) A6(10,10) A5(10,10) A8(10,10) A6(10,10)"},
    // A list opened by the press takes the pointer over: its release never comes here, and
    // the moves after it are no drag.
    {"ACaptureTakenOverIsForgottenSilently",
     MouseEventSender::Style::kViewWindow,
     {Press(1, 10, 10, 0), Just(X11Event::kCaptureLost), Motion(20, 12), Release(1, 150, 5, 90)},
     "A0(10,10) A3(20,12) B1(150,5)"},
    {"ACaptureTakenOverInTheEditor",
     MouseEventSender::Style::kEditor,
     {Press(1, 10, 10, 0), Just(X11Event::kCaptureLost), Motion(150, 12)},
     "A0(10,10) B3(150,12)"},
    {"WheelNotchesAndCapturedWheel",
     MouseEventSender::Style::kEditor,
     {Motion(150, 5), Press(4, 150, 5, 0), Press(5, 150, 5, 10), Press(1, 10, 10, 20),
      Press(4, 10, 10, 30), Release(1, 10, 10, 40)},
     "B3(150,5) B9(150,5)+1 B9(150,5)-1 A0(10,10) A10(10,10)+1 A2(10,10) A1(10,10) R"},
    {"HoverMovesToOldAndNewItem",
     MouseEventSender::Style::kEditor,
     {Motion(10, 1), Motion(120, 1), Motion(130, 1)},
     "A3(10,1) A3(120,1) B3(120,1) B3(130,1)"},
    {"LeaveSendsTwoMovesOnce",
     MouseEventSender::Style::kViewWindow,
     {Motion(10, 1), Leave(-3, 8), Leave(-3, 8)},
     "A3(10,1) A3(-3,8) A3(-999,-999)"},
    // A window that takes the press late hears the leave during the drag (the press's own
    // grab reports it): the drag stays whole and the leave follows the release, once.
    {"ALeaveDuringADragWaitsForTheRelease",
     MouseEventSender::Style::kViewWindow,
     {Motion(10, 1), Press(1, 10, 10, 0), Leave(-3, 8), Motion(-40, -20), Release(1, -40, -20, 9),
      Leave(-40, -20)},
     "A3(10,1) A0(10,10) A4(-40,-20) A2(-40,-20) R A3(-40,-20) A3(-999,-999)"},
    {"ALeaveDuringADragEndedByFocusLoss",
     MouseEventSender::Style::kEditor,
     {Motion(10, 1), Press(1, 10, 10, 0), Motion(-40, -20), Leave(-40, -20),
      Just(X11Event::kFocusOut)},
     "A3(10,1) A0(10,10) A4(-40,-20) A2(-40,-20) A3(-40,-20) A3(-999,-999)"},
    {"FocusLossEndsTheDragWith2",
     MouseEventSender::Style::kEditor,
     {Press(1, 10, 10, 0), Motion(30, 30), Just(X11Event::kFocusOut), Motion(40, 40)},
     "A0(10,10) A4(30,30) A2(30,30) A3(40,40)"},
    {"UnmapEndsTheDragWith2",
     MouseEventSender::Style::kViewWindow,
     {Press(1, 10, 10, 0), Just(X11Event::kUnmapped), Release(1, 10, 10, 5)},
     "A0(10,10) A2(10,10) A1(10,10)"},
    {"NoPressOutsideEveryItem",
     MouseEventSender::Style::kEditor,
     {Press(1, -5, 10, 0), Motion(-6, 10), Release(1, -6, 10, 5)},
     ""},
};

class MouseEventSenderTable : public testing::TestWithParam<Row>
{
};

TEST_P(MouseEventSenderTable, SendsTheKinds)
{
    const Row& row = GetParam();
    // Window and sender are new for each row, so no drag, hover or earlier click carries over from
    // one row to the next.
    FakeWindow window;
    kestrune::X11Window system;
    MouseEventSender sender(window, system, row.style);
    for (const X11Event& e : row.script)
        sender.Handle(e);
    // Comparing the whole text also checks the order and that no extra event was sent.
    EXPECT_EQ(window.sent, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, MouseEventSenderTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

TEST(MouseEventSender, TheRightReleaseKeepsTheCaptureItemWhileTheEngineCaptures)
{
    FakeWindow window;
    window.keepsAfterRightUp = true;
    kestrune::X11Window system;
    MouseEventSender sender(window, system, MouseEventSender::Style::kEditor);
    // The motion is at x 150, over B. That it arrives as kind 4 at A, not as kind 3 at B, shows
    // that the capture outlived the right release.
    for (const X11Event& e : {Press(3, 10, 10, 0), Release(3, 10, 10, 5), Motion(150, 3)})
        sender.Handle(e);
    EXPECT_EQ(window.sent, "A5(10,10) A6(10,10) A4(150,3)");
}

TEST(MouseEventSender, ACaptureItemDeletedDuringTheDragGetsNothingMore)
{
    FakeWindow window;
    kestrune::X11Window system;
    MouseEventSender sender(window, system, MouseEventSender::Style::kEditor);
    sender.Handle(Press(1, 10, 10, 0));
    // Changes only what IsLiveItem answers. ItemAt would still return A below 100, so the script
    // goes on at x 150.
    window.deleted = window.a;
    sender.Handle(Motion(150, 10));
    sender.Handle(Release(1, 150, 10, 5));
    // With its item gone the drag ends without a 2: the motion is a plain hover over B, and the
    // release counts as one without a press, hence kind 1 and no R.
    EXPECT_EQ(window.sent, "A0(10,10) B3(150,10) B1(150,10)");
}

TEST(MouseEventSender, NothingIsSentWhileTheWindowTakesNoInput)
{
    FakeWindow window;
    window.accepts = false;
    kestrune::X11Window system;
    MouseEventSender sender(window, system, MouseEventSender::Style::kViewWindow);
    for (const X11Event& e :
         {Motion(1, 1), Press(1, 1, 1, 0), Press(4, 1, 1, 1), Leave(-1, 1), Release(1, 1, 1, 2)})
        sender.Handle(e);
    EXPECT_EQ(window.sent, "");
    // A press that was refused must not leave a capture behind, or later moves would count as a
    // drag.
    EXPECT_EQ(sender.GetCaptureItem(), nullptr);
}
} // namespace
