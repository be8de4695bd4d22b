// What scripts ask of the window side: the requests wait on the trigger heap until an editor
// window's 10 ms tick delivers them (and wait for ever without one), then the cursor display
// count moves, the module GUI takes its new size or show-in-parent flag and the view redraws,
// drop lists report the picked entry, edits copy their font and let it go once delivered, and
// the error line's flag follows the error.
#include "components/gui/DialogSupport.h"
#include "components/ruby/CInstRubyEdit.h"
#include "components/ruby/CVXGuiEditRuby.h"
#include "components/ruby/SplitNestedList.h"
#include "components/system/CInstShowCursor.h"
#include "editor/CSchematicWnd.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/ComponentFactory.h"
#include "engine/ISchematicControlParent.h"
#include "engine/TimedEventScheduler.h"
#include "platform/dialogs/DialogService.h"
#include "platform/gdiplus/Font.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/editor_host/XInputSupport.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/NullSchematicWnd.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace modeltest;
using Gdiplus::RectF;
using RubyTest::EvalOnRuby;

namespace
{
// The desktop side of the cursor: nothing is hidden on the test's server, the count is read.
const CInstShowCursor::CursorBackend kQuietCursor = {[](bool) {}, [](int&, int&) { return false; },
                                                     [](int, int) {}};

struct RecordingWnd : NullSchematicWnd
{
    void Redraw() override { ++redraws; }
    int redraws = 0;
};

// Tracks every menu by picking the entry `pick` at once.
struct PickingParent : ISchematicControlParent
{
    bool TrackPopupMenu(ITrackPopupMenu* target, const Gdiplus::PointF& point,
                        CPopupMenu* menu) override
    {
        ++tracked;
        at = point;
        (void)menu;
        target->OnPopupMenuCommand(pick);
        return true;
    }
    kestrune::X11Window* GetWnd() override { return nullptr; }
    int pick = 0;
    int tracked = 0;
    Gdiplus::PointF at;
};

// A module at (10, 4) in the root, whose front panel (3, 2, 20, 10) feeds the View input 0 of a
// Ruby component; its View input 1 is linked to nothing. The root is the viewed module.
struct Requests
{
    Requests()
    {
        RubyTest::StartHost();
        CInstShowCursor::SetBackend(&kQuietCursor);
        cursordisplay::RestoreCursorDisplay();
        EngineLock lock;
        module = Place(t.root, new CInstCustom(&t.engine, t.root, 10, 4));
        gui = static_cast<CInstModuleGui*>(
            Place(module, CreateComponent(module, 1191, &t.engine, 2, 2)));
        gui->SetViewRect(true, RectF(3, 2, 20, 10));
        ruby = Place(module, new CInstRubyEdit(1110, &t.engine, module, 0, 0));
        ruby->SetInputType(0, kConnectorTypeView);
        ruby->AppendInput(kConnectorTypeView, 0, 3);
        module->LinkOutputToInput(gui, ruby, 0, 0);
        t.engine.SetViewedModule(t.root);
    }
    ~Requests()
    {
        {
            kestrune::UiLock ui;
            if (window)
                window->KillEngineTimer();
            t.engine.SetEditorWindow(nullptr);
            window.reset();
        }
        if (display)
            XCloseDisplay(display);
        CSynthRooms::Editor(t.engine).m_pSchematicControlParent = nullptr;
        cursordisplay::RestoreCursorDisplay();
        CInstShowCursor::SetBackend(nullptr);
    }
    // Runs the code; its error text.
    std::string Run(const std::string& code)
    {
        EngineLock lock;
        ruby->SetCode(code.c_str());
        EXPECT_TRUE(ruby->PostRunCode(true, true));
        return ruby->GetErrorText().GetString();
    }
    TimedEventScheduler* Scheduler() { return t.engine.GetScheduler(); }
    // The time line moves on (a block of audio), then what the editor window's tick does.
    void Tick()
    {
        {
            EngineLock lock;
            Scheduler()->RunBlock(64, nullptr, 0, false, true);
        }
        Scheduler()->DeliverDueTriggers();
    }
    void OpenFakeWindow() { t.engine.SetEditorWindow(&fake); }
    // An editor window on the test's X server, its 10 ms tick running on the UI loop.
    bool OpenWindow(int width, int height)
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        kestrune::UiLock ui;
        window = std::make_unique<CSchematicWnd>();
        window->SetEngine(&t.engine);
        t.engine.SetEditorWindow(window.get());
        if (!window->CreateEx(DefaultRootWindow(display), 0, 0, width, height))
            return false;
        window->StartEngineTimer();
        return true;
    }

    TestEngine t;
    CInstCustom* module = nullptr;
    CInstModuleGui* gui = nullptr;
    CInstRubyEdit* ruby = nullptr;
    RecordingWnd fake;
    std::unique_ptr<CSchematicWnd> window;
    Display* display = nullptr;
};

template <class Condition> bool WaitFor(Condition condition)
{
    for (int i = 0; i < 500; ++i)
    {
        {
            kestrune::UiLock ui;
            if (condition())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

TEST(RubyRequests, EveryRequestWaitsForTheEditorWindowsTick)
{
    Requests r;
    // Asked for before any editor window exists; the time line moves on, nothing drains them.
    ASSERT_EQ(r.Run("setViewSize [26, 13]\nshowInParent false\nshowCursor false"), "");
    EXPECT_EQ(r.Scheduler()->PendingTriggers(), 3u);
    {
        EngineLock lock;
        r.Scheduler()->RunBlock(64, nullptr, 0, false, true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(r.Scheduler()->PendingTriggers(), 3u);
    EXPECT_EQ(r.gui->GetViewRect(), RectF(3, 2, 20, 10));
    EXPECT_TRUE(r.gui->m_shown);
    EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);

    // An editor window on the test's X server: its 10 ms tick on the UI loop delivers them.
    ASSERT_TRUE(r.OpenWindow(90, 60));
    EXPECT_TRUE(WaitFor([&] { return r.Scheduler()->PendingTriggers() == 0; }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(r.gui->GetViewRect(), RectF(3, 2, 26, 13));
        EXPECT_FALSE(r.gui->m_shown);
        EXPECT_EQ(cursordisplay::GetDisplayCount(), -1);
    }
}

TEST(RubyRequests, ViewSizeAndShowInParentChangeTheModuleGuiAndRedrawTheView)
{
    struct Row
    {
        const char* code;
        RectF rect;
        bool shown;
        bool redraws;
    };
    const Row rows[] = {
        {"setViewSize [26, 13]", RectF(3, 2, 26, 13), true, true},
        // four numbers: the last two are the size
        {"setViewSize 'panel', [0, 0, 30, 40]", RectF(3, 2, 30, 40), true, true},
        {"showInParent false", RectF(3, 2, 20, 10), false, true},
        {"showInParent false\nshowInParent true", RectF(3, 2, 20, 10), true, true},
        // input 1 reaches no module GUI: nothing changes, nothing redraws
        {"setViewSize 1, [5, 5]\nshowInParent 1, false", RectF(3, 2, 20, 10), true, false},
    };
    for (const Row& row : rows)
    {
        Requests r;
        r.ruby->m_inputs[0]->m_label = "panel";
        r.OpenFakeWindow();
        ASSERT_EQ(r.Run(row.code), "") << row.code;
        r.Tick();
        EXPECT_EQ(r.Scheduler()->PendingTriggers(), 0u) << row.code;
        EXPECT_EQ(r.gui->GetViewRect(), row.rect) << row.code;
        EXPECT_EQ(r.gui->m_shown, row.shown) << row.code;
        EXPECT_EQ(r.fake.redraws > 0, row.redraws) << row.code;
    }
}

TEST(RubyRequests, ShowCursorMovesTheCursorDisplayCount)
{
    struct Row
    {
        const char* code;
        int count;
    };
    const Row rows[] = {
        {"showCursor false", -1},
        {"showCursor false\nshowCursor false", -2},
        {"showCursor false\nshowCursor nil", 0},
        {"showCursor true", 1},
    };
    for (const Row& row : rows)
    {
        Requests r;
        r.OpenFakeWindow();
        ASSERT_EQ(r.Run(row.code), "") << row.code;
        EXPECT_EQ(cursordisplay::GetDisplayCount(), 0) << row.code; // not before the tick
        r.Tick();
        EXPECT_EQ(cursordisplay::GetDisplayCount(), row.count) << row.code;
    }
}

TEST(RubyRequests, EventsHaveTheirNamesAndKinds)
{
    struct Row
    {
        std::unique_ptr<CTimedEventBase> event;
        const char* name;
        int kind;
    };
    Row rows[8];
    rows[0] = {std::make_unique<CTimedEventRefreshRubyEditor>(), "RunRuby", 22};
    rows[1] = {std::make_unique<CTimedEventTrigger>(), "Trigger", 1};
    rows[2] = {std::make_unique<CTimedEventMessageBox>(), "MessageBox", 1};
    rows[3] = {std::make_unique<CTimedEventShowCursor>(), "ShowCursor", 1};
    rows[4] = {std::make_unique<CTimedEventCreateDropList>(), "CreateDropList", 1};
    rows[5] = {std::make_unique<CTimedEventCreateEdit>(), "CreateEdit", 1};
    rows[6] = {std::make_unique<CTimedEventSetViewSize>(), "SetViewSize", 1};
    rows[7] = {std::make_unique<CTimedEventSetShowInParent>(), "SetShowInParent", 1};
    for (Row& row : rows)
    {
        EXPECT_STREQ(row.event->GetName().GetString(), row.name);
        EXPECT_EQ(row.event->GetEventType(), row.kind) << row.name;
        // Without a target every delivery does nothing.
        if (row.kind != 1 || std::string(row.name) != "ShowCursor")
            row.event->Deliver();
    }
    EXPECT_EQ(cursordisplay::GetDisplayCount(), 0);
}

TEST(RubyRequests, NestedItemListsSplitIntoLabelsLevelsAndGroups)
{
    struct Row
    {
        const char* text;
        std::vector<std::string> items;
        std::vector<int32_t> levels;
        std::vector<int32_t> groups;
    };
    const Row rows[] = {
        {"a,<<,b,c,>>,d", {"a", "b", "c", "d"}, {0, 1, 1, 0}, {1, 1, 1}},
        {"a,b,<<,c,d,>>,e", {"a", "b", "c", "d", "e"}, {0, 0, 1, 1, 0}, {0, 1, 1, 1}},
        // trimmed tokens; ">>" never goes below level 0; an unmatched "<<" stays open
        {" >> , a ,<<, b", {"a", "b"}, {0, 1}, {1}},
        {"a,-----,b", {"a", "-----", "b"}, {0, 0, 0}, {0, 0, 0}},
        {"", {}, {}, {}},
        {"<<,>>", {}, {}, {0}},
        // line breaks are part of the entries (the drop-list component splits at them)
        {"a\r\nb,c", {"a\r\nb", "c"}, {0, 0}, {0, 0}},
    };
    for (const Row& row : rows)
    {
        std::vector<CString> items{"stale"};
        std::vector<int32_t> levels{9}, groups{9};
        SplitNestedList(row.text, &items, &levels, &groups);
        std::vector<std::string> texts;
        for (const CString& item : items)
            texts.push_back(item.GetString());
        EXPECT_EQ(texts, row.items) << row.text;
        EXPECT_EQ(levels, row.levels) << row.text;
        EXPECT_EQ(groups, row.groups) << row.text;
    }
    // A pick counts the entries that take a command id: b opens a submenu and takes none.
    const droplist::DropListItems list = SplitNestedList("a,b,<<,c,d,>>,e");
    const char* picked[] = {"", "a", "c", "d", "e", ""};
    for (int i = -1; i < 5; ++i)
        EXPECT_STREQ(list.CommandText(i).GetString(), picked[i + 1]) << i;
}

TEST(RubyRequests, CreateEditCopiesItsFontAndLetsItGoOnceDelivered)
{
    Requests r;
    r.OpenFakeWindow();
    ASSERT_EQ(r.Run("f = Font.new('Liberation Serif', 2.5, 'bold')\n"
                    "createEdit 0, 5, [1, 2, 10, 3], 'text', f\n"
                    "createEdit 0, 6, [1, 2, 10, 3], 'plain', 'no font'\n"
                    "createEdit 0, 7, [1, 2, 10, 3], 'kept', f"),
              "");
    std::vector<CTimedEventCreateEdit*> edits;
    while (CTimedEventBase* e = r.Scheduler()->PopDueTrigger(1e9))
        edits.push_back(dynamic_cast<CTimedEventCreateEdit*>(e));
    ASSERT_EQ(edits.size(), 3u);
    ASSERT_TRUE(edits[0] && edits[1] && edits[2]);
    ASSERT_NE(edits[0]->m_pFont, nullptr);
    Gdiplus::FontFamily family;
    edits[0]->m_pFont->GetFamily(&family);
    EXPECT_EQ(edits[0]->m_pFont->GetSize(), 2.5f);
    EXPECT_EQ(edits[0]->m_pFont->GetStyle(), 1);
    EXPECT_EQ(edits[1]->m_pFont, nullptr);
    {
        EngineLock lock;
        edits[0]->Deliver();
        edits[1]->Deliver();
    }
    EXPECT_EQ(edits[0]->m_pFont, nullptr);
    // Delivered or not, each event goes with whatever font it still holds (the sanitizer
    // build sees a font freed twice or never).
    ASSERT_NE(edits[2]->m_pFont, nullptr);
    for (CTimedEventCreateEdit* e : edits)
        PostOrDeleteEvent(e, false);
}

TEST(RubyRequests, DropListPicksReachTheScriptWithTheirLabel)
{
    Requests r;
    PickingParent parent;
    parent.pick = 2;
    CSynthRooms::Editor(r.t.engine).m_pSchematicControlParent = &parent;
    r.OpenFakeWindow();
    ASSERT_EQ(r.Run("def dropListFinished(id, index, label)\n $log << [id, index, label]\nend\n"
                    "createDropList 0, 9, [1, 2], 'a,b,<<,c,d,>>,e'\n"
                    "createDropList 1, 10, [1, 2], 'x,y'"),
              "");
    EvalOnRuby("$log = []");
    r.Tick();
    // Input 1 has no view: refused, nothing tracked for it.
    EXPECT_EQ(parent.tracked, 1);
    EXPECT_EQ(EvalOnRuby("$log.inspect"), "[[9, 2, \"d\"]]");
    EXPECT_STREQ(r.ruby->GetDropListItems().GetString(), "");
    EXPECT_GT(r.fake.redraws, 0);
}

TEST(RubyRequests, TheErrorLinesFlagFollowsTheError)
{
    Requests r;
    r.OpenFakeWindow();
    ASSERT_NE(r.Run("x = 1\ny = 2\nraise 'broken'\n"), "");
    const int line = r.ruby->GetErrorLine();
    ASSERT_GE(line, 0);
    EXPECT_TRUE(r.ruby->GetLineFlags().empty()); // not before the tick
    r.Tick();
    EXPECT_EQ(r.ruby->GetLineFlags(), (std::map<int32_t, int32_t>{{line, 1}}));
    ASSERT_EQ(r.Run("x = 1\n"), "");
    r.Tick();
    EXPECT_TRUE(r.ruby->GetLineFlags().empty());
}

namespace
{
// Answers every message box with `answer` and records what it was asked.
struct AnsweringDialogs : kestrune::IDialogService
{
    int RunMessageBox(const kestrune::MessageBoxRequest& request) override
    {
        asked.push_back(request);
        return answer;
    }
    bool RunFileDialog(const kestrune::FileDialogRequest&, CString*) override { return false; }
    bool RunFolderDialog(const kestrune::FolderDialogRequest&, CString*) override { return false; }
    bool RunColourDialog(const kestrune::ColourDialogRequest&, uint32_t*) override { return false; }
    int answer = 0;
    std::vector<kestrune::MessageBoxRequest> asked;
};
} // namespace

TEST(RubyRequests, MessageBoxAnswersReachTheScriptByButtonName)
{
    struct Row
    {
        const char* style;
        uint32_t flags;
        int answer;
        const char* name;
    };
    const Row rows[] = {
        {"yesno question", MB_YESNO | MB_ICONQUESTION, IDYES, "yes"},
        {"yesno", MB_YESNO, IDNO, "no"},
        // an OK/Cancel box closed by its window's close button answers Cancel
        {"okcancel", MB_OKCANCEL, IDCANCEL, "cancel"},
        {"", MB_OK, IDOK, "ok"},
        {"abortretryignore", MB_ABORTRETRYIGNORE, IDABORT, "abort"},
        {"retrycancel", MB_RETRYCANCEL, IDRETRY, "retry"},
        {"abortretryignore", MB_ABORTRETRYIGNORE, IDIGNORE, "ignore"},
        // no box could be shown
        {"okcancel", MB_OKCANCEL, 0, ""},
    };
    for (const Row& row : rows)
    {
        AnsweringDialogs dialogs;
        dialogs.answer = row.answer;
        kestrune::IDialogService* before = kestrune::SetDialogService(&dialogs);
        {
            Requests r;
            r.OpenFakeWindow();
            ASSERT_EQ(r.Run(std::string("def messageBoxFinished(id, button)\n $log << [id, "
                                        "button]\nend\nmessageBox 4, 'Sure?', 'Ask', '") +
                            row.style + "'"),
                      "");
            EvalOnRuby("$log = []");
            EXPECT_TRUE(dialogs.asked.empty()); // not before the tick
            r.Tick();
            EXPECT_TRUE(WaitFor([] { return dialogsupport::PendingDialogs() == 0; }));
            ASSERT_EQ(dialogs.asked.size(), 1u) << row.style;
            EXPECT_STREQ(dialogs.asked[0].text.GetString(), "Sure?");
            EXPECT_STREQ(dialogs.asked[0].title.GetString(), "Ask");
            EXPECT_EQ(dialogs.asked[0].style, row.flags) << row.style;
            EXPECT_EQ(EvalOnRuby("$log.inspect"), std::string("[[4, \"") + row.name + "\"]]")
                << row.style;
        }
        kestrune::SetDialogService(before);
    }
}

TEST(RubyRequests, AScriptsEditReportsEachChangeAndItsEndOnce)
{
    Requests r;
    ASSERT_TRUE(r.OpenWindow(400, 300));
    // The second request comes while the first edit is open: refused, its id never answers.
    ASSERT_EQ(r.Run("$log = []\n"
                    "def editChanged(id, t)\n $log << ['changed', id, t]\nend\n"
                    "def editFinished(id, t)\n $log << ['finished', id, t]\nend\n"
                    "createEdit 0, 11, [1, 1, 10, 3], 'ab', Font.new('Arial', 1, 0)\n"
                    "createEdit 0, 12, [1, 1, 10, 3], 'other'"),
              "");
    ASSERT_TRUE(WaitFor(
        [&]
        {
            CVXGuiEditRuby* edit = r.ruby->GetInPlaceEdit();
            return r.Scheduler()->PendingTriggers() == 0 && edit && edit->HasWindow() &&
                   edit->HasFocus();
        }));
    {
        kestrune::UiLock ui;
        CVXGuiEditRuby* edit = r.ruby->GetInPlaceEdit();
        EXPECT_STREQ(edit->GetWindowText().GetString(), "ab");
        EXPECT_EQ(edit->GetStyle(), CInPlaceEdit::kStyleSingleLine);
        EXPECT_EQ(edit->GetDlgCtrlID(), 4);
        ASSERT_TRUE(edit->m_font.has_value());
        EXPECT_STREQ(edit->m_font->face.GetString(), "Arial");
        EXPECT_EQ(edit->m_font->height, 10); // (1 + 0.25) x zoom 8, + 0.5 cut
    }
    EXPECT_EQ(EvalOnRuby("$log.inspect"), "[]"); // the first text is no change
    ASSERT_TRUE(xinput::Xdotool({"type", "cd"}));
    ASSERT_TRUE(
        WaitFor([&] { return EvalOnRuby("$log.last.inspect").find("cd") != std::string::npos; }));
    ASSERT_TRUE(xinput::Xdotool({"key", "Return"}));
    ASSERT_TRUE(WaitFor([&] { return !r.ruby->GetInPlaceEdit()->HasWindow(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a late second end would show
    EXPECT_EQ(EvalOnRuby("$log.select { |e| e[0] == 'finished' }.inspect"),
              "[[\"finished\", 11, \"cd\"]]");
    EXPECT_EQ(EvalOnRuby("$log.select { |e| e[0] == 'changed' }.last.inspect"),
              "[\"changed\", 11, \"cd\"]");
    EXPECT_EQ(EvalOnRuby("$log.count { |e| e[1] != 11 }"), "0");
}
