// The message box: the zenity arguments of every button set and icon, its answers read back,
// and the component, whose box is posted to the UI loop (the trigger never waits) and whose
// output reads true for OK and Yes.
#include "components/gui/CInstMsgBox.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/dialogs/ZenityDialogs.h"
#include "tests/dialogs/FakeZenity.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace modeltest;
using dialogtest::FakeZenity;
using dialogtest::WaitFor;

namespace
{
// A style and the arguments that follow from it alone; title, text and the markup switch are the
// same for all rows and are appended in the loop.
struct StyleCase
{
    uint32_t style;
    std::vector<std::string> arguments;
};

// Gives the editor window a known id, so that the test can expect it in the box's "--attach"
// argument.
struct WindowWithId : NullSchematicWnd
{
    unsigned long GetSystemWindowId() const override { return 4242; }
};
} // namespace

TEST(MessageBoxArguments, EveryButtonSetAndIconAsOneElementPerValue)
{
    // The text holds tags and a shell expression to show that it travels as one untouched element.
    // "--no-markup" makes zenity display the tags literally, and the title's E9 goes out as UTF-8.
    const std::vector<std::string> tail{"--title=T\xC3\xA9", "--text=<b>$(x)</b>", "--no-markup"};
    // With one button the icon can choose the kind of box, as "--error" does; with more the kind
    // is "--question" and the icon needs "--icon-name". A third button becomes "--extra-button",
    // and MB_DEFBUTTON2 turns into "--default-cancel".
    const std::vector<StyleCase> cases = {
        {MB_OK, {"--info", "--ok-label=OK"}},
        {MB_OK | MB_ICONWARNING, {"--warning", "--ok-label=OK"}},
        {MB_OK | MB_ICONERROR, {"--error", "--ok-label=OK"}},
        {MB_OK | MB_ICONQUESTION, {"--info", "--icon-name=dialog-question", "--ok-label=OK"}},
        {MB_OKCANCEL, {"--question", "--cancel-label=Cancel", "--ok-label=OK"}},
        {MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2,
         {"--question", "--icon-name=dialog-information", "--cancel-label=No", "--default-cancel",
          "--ok-label=Yes"}},
        {MB_YESNOCANCEL,
         {"--question", "--cancel-label=Cancel", "--extra-button=No", "--ok-label=Yes"}},
        {MB_ABORTRETRYIGNORE,
         {"--question", "--cancel-label=Ignore", "--extra-button=Retry", "--ok-label=Abort"}},
        {MB_RETRYCANCEL | MB_ICONERROR,
         {"--question", "--icon-name=dialog-error", "--cancel-label=Cancel", "--ok-label=Retry"}},
        {MB_CANCELTRYCONTINUE,
         {"--question", "--cancel-label=Cancel", "--extra-button=Continue",
          "--ok-label=Try Again"}},
    };
    for (const StyleCase& c : cases)
    {
        MessageBoxRequest request;
        request.text = "<b>$(x)</b>";
        request.title = "T\xE9";
        request.style = c.style;
        std::vector<std::string> expected = c.arguments;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(zenity::MessageBoxArguments(request), expected) << std::hex << c.style;
    }
    // A request with an owner ends with the owner's window id; the rows above have no owner and
    // expect no such argument.
    MessageBoxRequest owned;
    owned.owner = 77;
    EXPECT_EQ(zenity::MessageBoxArguments(owned).back(), "--attach=77");
}

TEST(MessageBoxArguments, AnswersFromTheExitStatusAndTheExtraButton)
{
    struct AnswerCase
    {
        uint32_t style;
        int exitCode;
        const char* output;
        int answer;
    };
    // Exit status 1 stands for both the cancel button and the extra button, and only the printed
    // label tells them apart: MB_YESNOCANCEL with "No" is IDNO, with nothing IDCANCEL. Other
    // statuses give 0 even for MB_OK, so a failure to show the box is not mistaken for an answer.
    const AnswerCase cases[] = {
        {MB_OK, 0, "", IDOK},
        {MB_OK, 1, "", IDOK}, // a box with one button closed
        {MB_OKCANCEL, 0, "", IDOK},
        {MB_OKCANCEL, 1, "", IDCANCEL}, // Cancel, or closed
        {MB_YESNO, 0, "", IDYES},
        {MB_YESNO, 1, "", IDNO},
        {MB_YESNOCANCEL, 1, "No\n", IDNO},
        {MB_YESNOCANCEL, 1, "", IDCANCEL},
        {MB_ABORTRETRYIGNORE, 0, "", IDABORT},
        {MB_ABORTRETRYIGNORE, 1, "Retry\n", IDRETRY},
        {MB_ABORTRETRYIGNORE, 1, "", IDIGNORE},
        {MB_RETRYCANCEL, 0, "", IDRETRY},
        {MB_CANCELTRYCONTINUE, 0, "", IDTRYAGAIN},
        {MB_CANCELTRYCONTINUE, 1, "Continue\n", IDCONTINUE},
        {MB_YESNO, -1, "", 0}, // zenity did not run to its end
        {MB_OK, 255, "", 0},
    };
    for (const AnswerCase& c : cases)
        EXPECT_EQ(zenity::MessageBoxAnswer(c.style, c.exitCode, c.output), c.answer)
            << c.style << " " << c.exitCode << " " << c.output;
}

TEST(MessageBoxStyle, InputsGiveTheButtonsAndIcons)
{
    // The first argument picks the icon and the second the buttons. Values outside the known range
    // fall back to no icon and to a single OK: (3, 7) is a warning with OK, (5, 2) is Yes and No
    // without an icon.
    EXPECT_EQ(MessageBoxStyle(0, 0), MB_OK);
    EXPECT_EQ(MessageBoxStyle(1, 1), MB_OKCANCEL | MB_ICONINFORMATION);
    EXPECT_EQ(MessageBoxStyle(2, 2), MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(MessageBoxStyle(3, 7), MB_OK | MB_ICONWARNING);
    EXPECT_EQ(MessageBoxStyle(4, -1), MB_OK | MB_ICONERROR);
    EXPECT_EQ(MessageBoxStyle(5, 2), MB_YESNO);
}

TEST(MessageBoxComponent, YesReadsTrueNoReadsFalseAndTheTriggerNeverWaits)
{
    FakeZenity zenity;
    TestEngine t;
    WindowWithId window;
    t.engine.SetEditorWindow(&window);
    CInst* made = CreateComponentById(18, &t.engine, t.root, 0, 0);
    auto* box = dynamic_cast<CInstMsgBox*>(made);
    ASSERT_NE(box, nullptr);
    Place(t.root, box);
    auto* text = Place(t.root, new TestSource(t.root, kString));
    text->s = "Delete it?";
    Wire(t.root, text, 0, box, 1);
    auto* buttons = Place(t.root, new TestSource(t.root, kInt));
    // 2 asks for Yes and No, the same code as in the style test above.
    buttons->i = 2;
    Wire(t.root, buttons, 0, box, 4);
    auto* sink = Place(t.root, new TestSink(t.root, kBoolean));
    Wire(t.root, box, 0, sink, 0);

    // The output reads true although no box has been answered yet, so a later true alone proves
    // little; the No further down is the telling case.
    EXPECT_TRUE(sink->PullBoolean()); // before the first box

    zenity.Answer("", 0); // Yes
    // The hold must be set before the trigger, or the fake could answer before the check that the
    // trigger does not wait.
    zenity.Hold();
    const uint32_t stamp = sink->Stamp();
    box->L2R_TriggerId(stamp, 0);
    // The trigger came back while the box is still open.
    ASSERT_TRUE(WaitFor([&] { return zenity.Started(); }));
    // The box is on screen, yet the output has not fired: it waits for the answer, not for the
    // trigger.
    EXPECT_EQ(sink->triggers, 0);
    zenity.Release();
    ASSERT_TRUE(WaitFor([&] { return sink->triggers == 1; }));
    // The output fires with the stamp of the trigger that opened the box, even though the answer
    // arrives much later.
    EXPECT_EQ(sink->stamps.back(), stamp);
    EXPECT_TRUE(sink->PullBoolean());
    // The title input is unlinked, so the program's name stands in. The icon input is unlinked
    // too, and no icon argument appears.
    const std::vector<std::string> expected{
        "--question",        "--cancel-label=No", "--ok-label=Yes", "--title=Kestrune",
        "--text=Delete it?", "--no-markup",       "--attach=4242"};
    EXPECT_EQ(zenity.Arguments(), expected);

    // This also deletes the previous run's argument file and start mark; the hold is already gone,
    // so the second box closes by itself.
    zenity.Answer("", 1); // No
    box->L2R_TriggerId(sink->Stamp(), 0);
    ASSERT_TRUE(WaitFor([&] { return sink->triggers == 2; }));
    EXPECT_FALSE(sink->PullBoolean());
    // The window is destroyed before the engine, which must not keep a pointer to it.
    t.engine.SetEditorWindow(nullptr);
}

TEST(MessageBoxComponent, WithoutAnEditorWindowNoBoxAndTheOutputFiresAtOnce)
{
    FakeZenity zenity;
    TestEngine t;
    auto* box =
        Place(t.root, dynamic_cast<CInstMsgBox*>(CreateComponentById(18, &t.engine, t.root, 0, 0)));
    ASSERT_NE(box, nullptr);
    auto* sink = Place(t.root, new TestSink(t.root, kBoolean));
    Wire(t.root, box, 0, sink, 0);
    // No is chosen because it differs from the initial true, so the false read below shows that
    // the stored result was left alone.
    box->m_result = IDNO;
    box->L2R_TriggerId(sink->Stamp(), 0);
    // Checked without waiting: with no box to post, the output fires inside the trigger call.
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_FALSE(sink->PullBoolean()); // the result kept its value
    EXPECT_FALSE(zenity.Started());
}

TEST(MessageBoxComponent, AnAnswerForADeletedComponentIsDropped)
{
    FakeZenity zenity;
    TestEngine t;
    NullSchematicWnd window;
    t.engine.SetEditorWindow(&window);
    // Not handed to Place, as the other components are, because the test deletes this one itself.
    CInst* box = CreateComponentById(18, &t.engine, t.root, 0, 0);
    zenity.Answer("", 0);
    zenity.Hold();
    box->L2R_TriggerId(1, 0);
    // The box must be open before the delete; otherwise the component could go before there is any
    // answer to drop.
    ASSERT_TRUE(WaitFor([&] { return zenity.Started(); }));
    {
        // The delete happens under the engine lock, which is let go before the box is released so
        // that the answer can be delivered.
        EngineLock lock;
        delete box;
    }
    zenity.Release();
    // The answer finds its component gone and touches nothing (the sanitiser runs watch it).
    EXPECT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    t.engine.SetEditorWindow(nullptr);
}
