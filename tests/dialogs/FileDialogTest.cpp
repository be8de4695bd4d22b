// The file and folder pickers: the filter conversion and its zenity form, the request a
// trigger makes, and the answer: the path goes through an undoable state change before OK
// fires, applied at once without an editor window; Cancel fires output 2; a name outside
// Windows-1252 counts as Cancel and is logged.
#include "components/gui/CInstFileDialog.h"
#include "components/gui/CInstFolderDialog.h"
#include "editor/CSchematicWnd.h"
#include "engine/CSynth.h"
#include "platform/dialogs/ZenityDialogs.h"
#include "platform/msgbox/Log.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeZenity.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace dialogtest;

namespace
{
using Strings = std::vector<std::string>;

// One filter text taken through both steps: its converted form, and the default extension read
// from that form.
struct FilterCase
{
    const char* filter;
    const char* converted;
    const char* extension; // GetFilterDefaultExtension of the converted filter
};

// A test engine whose schematic lies in a folder of its own.
struct DialogRig
{
    // Runs after the members are built, so the folder exists by now. The schematic file itself is
    // not created here; its path only supplies the folder that dialogs start in.
    DialogRig() { t.engine.SetSchematicPath((folder.Path() / "song.hom").string().c_str()); }
    std::string Folder() const { return folder.Path().string(); }
    utilstest::TempFolder folder;
    TestEngine t;
    FakeZenity zenity;
};

// Compares whole elements, so "--save" is not found inside a longer option.
bool Contains(const Strings& args, const std::string& one)
{
    return std::find(args.begin(), args.end(), one) != args.end();
}
} // namespace

TEST(FileFilter, ConversionTable)
{
    // Conversion trims blanks, completes a pattern to the "*." form and closes every pair with a
    // bar: " Wave | .wav |" becomes "Wave|*.wav|". A last description without a pattern is
    // dropped, as in "A|B|C", whereas an empty pattern in the first pair empties the whole result,
    // even with a valid pair behind it.
    const FilterCase cases[] = {
        {"", "", ""},
        {"txt", "", ""}, // a description without a pattern
        {".wav", "*.wav|*.wav|", "wav"},
        {"Wave|wav", "Wave|*.wav|", "wav"},
        {" Wave | .wav |", "Wave|*.wav|", "wav"},
        {"Text files|txt|Sound|*.wav;*.aif", "Text files|*.txt|Sound|*.wav;*.aif|", "txt"},
        {"*.*|*.*", "*.*|*.*|*.*|*.*|", ""},
        {"All|*.*;*.mid|Midi| *.midi ;*.mid", "All|*.*;*.mid|Midi|*.midi ;*.mid|", "midi"},
        {"A|B|C", "A|*.B|", "B"},
        {"Empty||Wave|wav", "", ""},
        {"Short|*.", "Short|*.|", ""},
    };
    for (const FilterCase& c : cases)
    {
        const CString converted = ConvertFileFilter(c.filter);
        EXPECT_STREQ(converted.GetString(), c.converted) << c.filter;
        // The extension is read from the converted text, not the raw one. In the "All" row the
        // first pair begins with *.* and is passed over together with its *.mid, so the next
        // pair's first pattern gives "midi".
        EXPECT_STREQ(GetFilterDefaultExtension(converted).GetString(), c.extension) << c.filter;
    }
}

TEST(FileFilter, ZenityPatternsAreSeparatedByBlanks)
{
    // Each pair becomes one argument, and the semicolons between patterns turn into blanks.
    EXPECT_EQ(zenity::FileFilterArguments("Sound|*.wav;*.aif|Text|*.txt|"),
              (Strings{"--file-filter=Sound | *.wav *.aif", "--file-filter=Text | *.txt"}));
    // zenity would split a pattern holding a blank in two: it is left out, and a pair left
    // without patterns with it.
    EXPECT_EQ(zenity::FileFilterArguments("Odd|*.my file; *.x |Bad|*.a b|"),
              (Strings{"--file-filter=Odd | *.x"}));
    // *.* is rewritten to a plain *, because as a glob it would hide names without a dot.
    EXPECT_EQ(zenity::FileFilterArguments("All|*.*;*.wav|"),
              (Strings{"--file-filter=All | * *.wav"}));
    // The filter is Windows-1252 inside the program and UTF-8 for zenity: E9 becomes C3 A9 in the
    // description and the pattern alike.
    EXPECT_EQ(zenity::FileFilterArguments("Caf\xE9|*.caf\xE9|"),
              (Strings{"--file-filter=Caf\xC3\xA9 | *.caf\xC3\xA9"}));
}

TEST(FileDialogComponent, WithNoInputLinkedAnOpenDialogInTheSchematicFolder)
{
    DialogRig rig;
    auto* dialog = MakeComponent<CInstFileDialog>(rig.t, 103);
    ASSERT_NE(dialog, nullptr);
    // Cancelled on purpose: only the arguments matter here, and the fake has written them by the
    // time it exits.
    rig.zenity.Answer("", 1);
    dialog->L2R_TriggerId(1, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    // Without a filter there is no default extension, so the proposed name ends in a bare dot. No
    // "--save" appears, so an unlinked mode input means open.
    EXPECT_EQ(rig.zenity.Arguments(), (Strings{"--file-selection", "--title=Choose File",
                                               "--filename=" + rig.Folder() + "/filename.",
                                               "--file-filter=All files (*.*) | *"}));
}

TEST(FileDialogComponent, TheRequestFromTheInputs)
{
    struct RequestCase
    {
        const char* filter;
        const char* extension; // null: unlinked
        const char* startFolder;
        std::string filename; // below the rig's folder
        bool save;
    };
    // An extension input overrides the filter's: ".txt" wins over wav. Stray characters are
    // stripped, so "*.|?mid" gives mid. A relative start folder is joined to the schematic's
    // folder, with backslashes turned round and dots resolved: "a\..\b" ends as /b. An empty one
    // leaves the schematic's folder.
    const RequestCase cases[] = {
        {"Wave|wav", nullptr, nullptr, "/filename.wav", false},
        {"Wave|wav", ".txt", "Samples", "/Samples/filename.txt", true},
        {"*.*|*.*", nullptr, "", "/filename.", false},
        {"Text|txt", "*.|?mid", "a\\..\\b", "/b/filename.mid", false},
    };
    for (const RequestCase& c : cases)
    {
        // A fresh rig for each case, so inputs linked for one do not reach the next. Its folder
        // differs each time, which is why the table holds only the part below it.
        DialogRig rig;
        auto* dialog = MakeComponent<CInstFileDialog>(rig.t, 103);
        ASSERT_NE(dialog, nullptr);
        StringInput(rig.t, dialog, 1, c.filter);
        // Null leaves the input unlinked, which is a different case from linking an empty text.
        if (c.extension)
            StringInput(rig.t, dialog, 6, c.extension);
        if (c.startFolder)
            StringInput(rig.t, dialog, 4, c.startFolder);
        if (c.save)
        {
            // Input 2 chooses the mode: a linked 0 asks for a save dialog.
            auto* open = Place(rig.t.root, new TestSource(rig.t.root, kInt));
            open->i = 0;
            Wire(rig.t.root, open, 0, dialog, 2);
        }
        rig.zenity.Answer("", 1);
        dialog->L2R_TriggerId(1, 0);
        ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
        const Strings args = rig.zenity.Arguments();
        // Joined only to show the full command when a check fails.
        std::string all;
        for (const std::string& a : args)
            all += a + " ";
        EXPECT_TRUE(Contains(args, "--filename=" + rig.Folder() + c.filename)) << all;
        EXPECT_EQ(Contains(args, "--save"), c.save);
        // Asking before an existing file is replaced goes with saving and must not appear when
        // opening.
        EXPECT_EQ(Contains(args, "--confirm-overwrite"), c.save);
    }
}

TEST(FileDialogComponent, ThePathFiresBeforeOkAndUndoRestoresIt)
{
    DialogRig rig;
    CSchematicWnd window;
    window.SetEngine(&rig.t.engine);
    rig.t.engine.SetEditorWindow(&window);
    auto* dialog = MakeComponent<CInstFileDialog>(rig.t, 103);
    ASSERT_NE(dialog, nullptr);
    StringInput(rig.t, dialog, 1, "Wave|wav");
    auto* recorder = Record(rig.t, dialog, kString);

    // zenity answers in UTF-8; the path is kept in Windows-1252, so C3 A9 arrives as E9.
    rig.zenity.Answer("/music/Caf\xC3\xA9.wav\n", 0);
    dialog->L2R_TriggerId(1, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    // The path output comes first, so that a listener on OK finds the new path already there.
    EXPECT_EQ(recorder->log, (Strings{"path=/music/Caf\xE9.wav", "ok"}));
    // One pick makes exactly one undo step.
    ASSERT_EQ(window.GetUndoStack().UndoCount(), 1u);

    // A second pick gives Undo a real path to return to, instead of the initial state.
    rig.zenity.Answer("/music/second.wav\n", 0);
    dialog->L2R_TriggerId(2, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    recorder->log.clear();
    {
        UiLock ui;
        EngineLock lock;
        ASSERT_TRUE(window.GetUndoStack().Undo());
    }
    // Undo fires the path output but not OK, since nobody confirmed a dialog.
    EXPECT_EQ(recorder->log, (Strings{"path=/music/Caf\xE9.wav"}));
    EXPECT_STREQ(dialog->m_path.GetString(), "/music/Caf\xE9.wav");
    rig.t.engine.SetEditorWindow(nullptr);
}

TEST(FileDialogComponent, CancelFiresOutputTwoAndAForeignNameCountsAsCancel)
{
    DialogRig rig;
    auto* dialog = MakeComponent<CInstFileDialog>(rig.t, 103);
    ASSERT_NE(dialog, nullptr);
    auto* recorder = Record(rig.t, dialog, kString);
    // Set directly, so that both refusals below can be shown to leave it alone.
    dialog->m_path = "/kept.wav";

    rig.zenity.Answer("", 1);
    dialog->L2R_TriggerId(1, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(recorder->log, (Strings{"cancel"}));

    // Starts only after the ordinary Cancel, so the single message expected below belongs to the
    // foreign name.
    LogCapture log;
    // The fake exits with 0 here: the dialog itself succeeded, and the component turns the answer
    // into Cancel because the name cannot be converted.
    rig.zenity.Answer("/music/\xD0\x96.wav\n", 0); // U+0416 has no Windows-1252 byte
    dialog->L2R_TriggerId(2, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    EXPECT_EQ(recorder->log, (Strings{"cancel", "cancel"}));
    EXPECT_STREQ(dialog->m_path.GetString(), "/kept.wav");
    ASSERT_EQ(log.Texts().size(), 1u);
    // Find gives -1 when the text is absent, so this asks for the message to name the character
    // set.
    EXPECT_NE(log.Texts()[0].Find("Windows-1252"), -1);
}

TEST(FileDialogComponent, WithoutAnEditorWindowThePathIsKeptBeforeOk)
{
    DialogRig rig;
    auto* dialog = MakeComponent<CInstFileDialog>(rig.t, 103);
    ASSERT_NE(dialog, nullptr);
    auto* recorder = Record(rig.t, dialog, kString);
    rig.zenity.Answer("/a/b.txt\n", 0);
    dialog->L2R_TriggerId(1, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    // The recorder pulls the path at the moment the output fires, so the logged value shows that
    // it was stored by then, not merely later.
    EXPECT_EQ(recorder->log, (Strings{"path=/a/b.txt", "ok"}));
}

TEST(FileDialogComponent, ASavedNameTypedWithoutExtensionGetsTheDefaultOne)
{
    FakeZenity zenity;
    // The service is called directly, without a component, because adding the extension is its
    // work.
    ZenityDialogService service;
    FileDialogRequest request;
    request.open = false;
    request.defaultExtension = "wav";
    struct NameCase
    {
        const char* typed;
        const char* path;
    };
    // Only the last part of the path decides: the dot in the folder "/a.b" does not count as an
    // extension, while an extension typed by the user, such as .aif, is kept.
    const NameCase cases[] = {
        {"/a/take\n", "/a/take.wav"},
        {"/a/take.aif\n", "/a/take.aif"},
        {"/a.b/take\n", "/a.b/take.wav"},
    };
    for (const NameCase& c : cases)
    {
        zenity.Answer(c.typed, 0);
        CString path;
        bool chosen = false;
        // The call runs on the UI loop while the test thread waits, so the locals captured by
        // reference are still alive when it fills them.
        OnUiLoop([&] { chosen = service.RunFileDialog(request, &path); });
        EXPECT_TRUE(chosen);
        EXPECT_STREQ(path.GetString(), c.path);
    }
    // The default extension is still "wav"; opening must ignore it, or it would point to a file
    // the user did not choose.
    request.open = true; // an opened file exists as it is
    zenity.Answer("/a/take\n", 0);
    CString path;
    OnUiLoop([&] { service.RunFileDialog(request, &path); });
    EXPECT_STREQ(path.GetString(), "/a/take");
}

TEST(FolderDialogComponent, TitleStartFolderAndAnswer)
{
    DialogRig rig;
    auto* dialog = MakeComponent<CInstFolderDialog>(rig.t, 1193);
    ASSERT_NE(dialog, nullptr);
    auto* recorder = Record(rig.t, dialog, kString);
    rig.zenity.Answer("/data/samples\n", 0);
    dialog->L2R_TriggerId(1, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    // The closing slash makes the value a folder to start in rather than a name to select.
    EXPECT_EQ(rig.zenity.Arguments(),
              (Strings{"--file-selection", "--directory", "--title=Choose Folder",
                       "--filename=" + rig.Folder() + "/"}));
    EXPECT_EQ(recorder->log, (Strings{"path=/data/samples", "ok"}));

    // Linked between two triggers: the inputs are read anew for each dialog, so the second one
    // shows the new title and folder.
    StringInput(rig.t, dialog, 1, "Where?");
    StringInput(rig.t, dialog, 2, "/opt/x");
    rig.zenity.Answer("", 1);
    dialog->L2R_TriggerId(2, 0);
    ASSERT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
    // An absolute start folder is used as it is and not joined to the schematic's folder; only the
    // slash is added.
    EXPECT_EQ(rig.zenity.Arguments(),
              (Strings{"--file-selection", "--directory", "--title=Where?", "--filename=/opt/x/"}));
    EXPECT_EQ(recorder->log.back(), "cancel");
    // Cancel keeps the folder from the first answer.
    EXPECT_STREQ(dialog->m_path.GetString(), "/data/samples");
}
