// The components tied to the engine's bookkeeping: the editor-open component (made by the
// factory, told of each change of the editor-open flag with one stamp), the load and save
// progress counter (total, steps, bar, pumping, cancel honoured by a module load), the goal
// progress display and the redraw-requesting base of the drawing components.
#include "catalogue/ComponentFactory.h"
#include "components/gui/CInstDrawRedraw.h"
#include "components/values/CInstGoalProgress.h"
#include "engine/CSynthRooms.h"
#include "engine/ComponentProgress.h"
#include "engine/MidiDeviceTables.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/midi/MidiMessage.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CInstVSTEditorOpen.h"
#include "tests/support/MakeComponent.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <functional>

using namespace modeltest;

// ---- the editor-open component ----

namespace
{
struct EditorOpenFixture
{
    EditorOpenFixture()
    {
        for (int i = 0; i < 2; ++i)
        {
            components[i] = MakeComponent<CInstVSTEditorOpen>(t, CInstVSTEditorOpen::kTypeId);
            sinks[i] = Place(t.root, new TestSink(t.root, kBoolean));
            Wire(t.root, components[i], 0, sinks[i], 0);
        }
    }
    TestEngine t;
    CInstVSTEditorOpen* components[2];
    TestSink* sinks[2];
};
} // namespace

TEST(EditorOpenComponent, AnswersTheFlagAtOnceWithoutATrigger)
{
    EditorOpenFixture f;
    EXPECT_EQ(CSynthRooms::Editor(f.t.engine).m_editorOpenComponents,
              (std::vector<CInst*>{f.components[0], f.components[1]}));
    EXPECT_TRUE(f.sinks[0]->PullBoolean()); // the editor counts as open from the start
    EXPECT_EQ(f.sinks[0]->triggers, 0);
    CSynthRooms::Editor(f.t.engine).m_editorOpen = false;
    EXPECT_FALSE(f.sinks[0]->PullBoolean());
}

TEST(EditorOpenComponent, EachChangeFiresEveryComponentWithOneStamp)
{
    EditorOpenFixture f;
    const bool sequence[] = {true, false, false, true, true, true, false};
    int changes = 0;
    for (bool open : sequence)
    {
        changes += open != f.t.engine.IsEditorOpen();
        SetEditorOpen(&f.t.engine, open);
        EXPECT_EQ(f.t.engine.IsEditorOpen(), open);
        EXPECT_EQ(f.sinks[0]->triggers, changes);
        EXPECT_EQ(f.sinks[1]->triggers, changes);
        EXPECT_EQ(f.sinks[1]->PullBoolean(), open);
    }
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(f.sinks[0]->stamps, f.sinks[1]->stamps);
    EXPECT_NE(f.sinks[0]->stamps[0], f.sinks[0]->stamps[1]);
}

TEST(EditorOpenComponent, LeavesTheListWhenUnregisteredOrDeleted)
{
    EditorOpenFixture f;
    f.components[0]->UnregisterFromSynth();
    EXPECT_EQ(CSynthRooms::Editor(f.t.engine).m_editorOpenComponents,
              std::vector<CInst*>{f.components[1]});
    f.components[0]->RegisterWithSynth();
    EXPECT_EQ(CSynthRooms::Editor(f.t.engine).m_editorOpenComponents,
              (std::vector<CInst*>{f.components[1], f.components[0]}));
    f.t.root->m_pContents->RemoveComponent(f.components[1]);
    delete f.components[1];
    f.t.root->m_pContents->RemoveComponent(f.components[0]);
    delete f.components[0];
    EXPECT_TRUE(CSynthRooms::Editor(f.t.engine).m_editorOpenComponents.empty());
    // Without components only the flag is stored.
    const uint32_t stamps = CSynthRooms::Core(f.t.engine).m_stampCounter;
    SetEditorOpen(&f.t.engine, false);
    EXPECT_FALSE(f.t.engine.IsEditorOpen());
    EXPECT_EQ(CSynthRooms::Core(f.t.engine).m_stampCounter, stamps);
    SetEditorOpen(nullptr, true); // no engine: nothing
}

// The first component's trigger deletes the second: the walk must not reach it.
TEST(EditorOpenComponent, AHandlerMayDeleteAnotherListedComponent)
{
    struct Deleter : TestSink
    {
        using TestSink::TestSink;
        void L2R_TriggerId(uint32_t stamp, int i) override
        {
            TestSink::L2R_TriggerId(stamp, i);
            if (victim)
            {
                victim->GetParent()->m_pContents->RemoveComponent(victim);
                delete victim;
                victim = nullptr;
            }
        }
        CInst* victim = nullptr;
    };
    TestEngine t;
    auto* first = MakeComponent<CInstVSTEditorOpen>(t, CInstVSTEditorOpen::kTypeId);
    auto* second = MakeComponent<CInstVSTEditorOpen>(t, CInstVSTEditorOpen::kTypeId);
    auto* sink = Place(t.root, new Deleter(t.root, kBoolean));
    Wire(t.root, first, 0, sink, 0);
    sink->victim = second;
    SetEditorOpen(&t.engine, false);
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_EQ(CSynthRooms::Editor(t.engine).m_editorOpenComponents, std::vector<CInst*>{first});
}

// ---- the progress counter ----

namespace
{
struct FakeBar : IProgressBar
{
    void SetRange(int low, int high) override
    {
        calls.push_back("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void SetPos(int position) override { calls.push_back("pos " + std::to_string(position)); }
    std::vector<std::string> calls;
};
} // namespace

TEST(ComponentProgress, StepsUpToTheTotalAndDrivesTheBar)
{
    TestEngine t;
    FakeBar bar;
    int pumped = 0;
    int pending = 0;
    ComponentProgress::SetMessagePump(
        [&] { return pending > 0 ? (--pending, ++pumped, true) : false; });
    {
        ComponentProgress progress(&t.engine, 3);
        EXPECT_EQ(t.engine.GetProgressCounter(), &progress);
        progress.AttachProgressBar(&bar);
        pending = 4;
        progress.Step(true); // every pending message runs
        progress.Step(false);
        progress.Step(false);
        progress.Step(true);
        EXPECT_EQ(progress.GetPosition(), 3); // never beyond the total
        EXPECT_EQ(pumped, 4);
        progress.Finish();
        EXPECT_EQ(bar.calls,
                  (std::vector<std::string>{"range 0 3", "pos 0", "pos 1", "pos 3", "pos 3"}));

        SetRunMode(kRunModeFLStudio); // the FL hosts are not pumped
        pending = 2;
        progress.Step(true);
        SetRunMode(kRunModeEditor);
        EXPECT_EQ(pumped, 4);
    }
    ComponentProgress::SetMessagePump(nullptr);
    EXPECT_EQ(t.engine.GetProgressCounter(), nullptr); // gone with its owner
}

TEST(ComponentProgress, ATotalOfZeroCountsModulesAndPrimitives)
{
    TestEngine t;
    auto* child = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    Place(child, new TestSink(child));
    Place(t.root, new TestSink(t.root));
    Place(t.root, new TestSink(t.root));
    ComponentProgress progress(&t.engine, 0);
    EXPECT_EQ(progress.GetTotal(), 4);
    progress.Detach();
    EXPECT_EQ(t.engine.GetProgressCounter(), nullptr);
    ComponentProgress given(&t.engine, 7);
    EXPECT_EQ(given.GetTotal(), 7);
}

TEST(ComponentProgress, ACancelledCounterStopsTheLoad)
{
    TestEngine t;
    auto* module = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
    module->m_caption = "saved";
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        module->SaveBin(ar);
        ar.Flush();
    }
    const auto bytes = file.Data();
    ASSERT_FALSE(bytes.empty());
    struct Case
    {
        bool cancelled;
        bool readsAnything;
    };
    for (const Case c : {Case{false, true}, Case{true, false}})
    {
        ComponentProgress progress(&t.engine, 10);
        if (c.cancelled)
            progress.Cancel();
        CMemFile in(bytes.data(), bytes.size());
        CArchive ar(&in, CArchive::load);
        ar.ReadValue<int16_t>(); // the type id, read by whoever creates the component
        CInstCustom loaded(&t.engine, t.root, 0, 0);
        loaded.LoadBin(ar, kSchematicFileVersion);
        EXPECT_EQ(in.GetPosition() > 2, c.readsAnything) << c.cancelled;
        EXPECT_EQ(loaded.m_caption == CString("saved"), c.readsAnything) << c.cancelled;
        EXPECT_EQ(progress.GetPosition() > 0, c.readsAnything) << c.cancelled;
    }
}

// ---- the goal progress component ----

namespace
{
struct FakeGoal : ITeachingGoal
{
    explicit FakeGoal(const char* caption, bool completed = false)
        : caption(caption), completed(completed)
    {
    }
    CString GetGoalCaption() override { return caption; }
    bool IsGoalCompleted() override { return completed; }
    void ClearGoalCompleted() override { completed = false; }
    int32_t GetCompletionSeconds() override { return 61; }
    CString caption;
    bool completed;
};

struct GoalFixture
{
    GoalFixture()
    {
        progress = MakeComponent<CInstGoalProgress>(t, CInstGoalProgress::kTypeId);
        for (int i = 0; i < 3; ++i)
        {
            sinks[i] = Place(t.root, new TestSink(t.root, i < 2 ? kInt : kString));
            Wire(t.root, progress, i, sinks[i], 0);
        }
    }
    TestEngine t;
    CInstGoalProgress* progress;
    TestSink* sinks[3];
};
} // namespace

TEST(GoalProgress, ShowsGoalsAsTheyAreAddedAndCompleted)
{
    GoalFixture f;
    EXPECT_EQ(CSynthRooms::Document(f.t.engine).m_pGoalProgress, f.progress);
    FakeGoal a("Find it", true), b("");
    f.t.engine.AddTeachingGoal(&a);
    f.t.engine.AddTeachingGoal(&b);
    EXPECT_EQ(f.sinks[0]->PullInt(), 2);
    EXPECT_EQ(f.sinks[1]->PullInt(), 1);
    EXPECT_EQ(f.sinks[2]->PullString(), CString("Find it, Completed in 00:01:01\r\nGoal2"));
    // Every output fired once per update, all with one stamp.
    for (TestSink* sink : f.sinks)
        EXPECT_EQ(sink->triggers, 2);
    EXPECT_EQ(f.sinks[0]->stamps, f.sinks[2]->stamps);
}

TEST(GoalProgress, ATriggerResetsEveryGoal)
{
    GoalFixture f;
    FakeGoal a("a", true), b("b", true);
    f.t.engine.AddTeachingGoal(&a);
    f.t.engine.AddTeachingGoal(&b);
    f.progress->L2R_TriggerId(f.t.engine.NewStamp(), 0);
    EXPECT_FALSE(a.completed);
    EXPECT_FALSE(b.completed);
    EXPECT_EQ(f.sinks[0]->PullInt(), 2);
    EXPECT_EQ(f.sinks[1]->PullInt(), 0);
    EXPECT_EQ(f.sinks[1]->triggers, 3);
}

TEST(GoalProgress, TheEngineForgetsADisplayThatGoes)
{
    GoalFixture f;
    auto* second =
        MakeComponent<CInstGoalProgress>(f.t, CInstGoalProgress::kTypeId); // the last one wins
    EXPECT_EQ(CSynthRooms::Document(f.t.engine).m_pGoalProgress, second);
    f.progress->UnregisterFromSynth(); // not the stored one: nothing
    EXPECT_EQ(CSynthRooms::Document(f.t.engine).m_pGoalProgress, second);
    second->Detach();
    EXPECT_EQ(CSynthRooms::Document(f.t.engine).m_pGoalProgress, nullptr);
    second->Reattach();
    EXPECT_EQ(CSynthRooms::Document(f.t.engine).m_pGoalProgress, second);
    f.t.root->m_pContents->RemoveComponent(second);
    delete second;
    EXPECT_EQ(CSynthRooms::Document(f.t.engine).m_pGoalProgress, nullptr);
    FakeGoal a("a");
    f.t.engine.AddTeachingGoal(&a); // no display: nothing to tell
}

// ---- the redraw-requesting base ----

namespace
{
struct CountingRedraw : CInstDrawRedraw
{
    explicit CountingRedraw(CInstCustom* parent)
        : CInstDrawRedraw(0, parent->GetSynth(), parent, 0, 0)
    {
    }
    void DoRedraw() override { ++redraws; }
    int redraws = 0;
};

// The host MIDI bridge: runs an action inside the engine's MIDI delivery.
struct MidiBridge : CInst, IHostMidiInput
{
    explicit MidiBridge(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}
    void PostMidi(MidiMessage*) override { action(); }
    std::function<void()> action;
};

class DrawRedraw : public ::testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        SetRunMode(kRunModeEditor);
        ShutdownCentralTickers();
        SetWindowsTimerLoop(nullptr);
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
};
} // namespace

TEST_F(DrawRedraw, RunsAtOnceOrOnTheNextTickDuringMidi)
{
    struct Case
    {
        const char* name;
        int hold;
        bool midi;
        int runMode;
        bool editorOpen;
        int atOnce; // redraws right after the request
        int afterTick;
    };
    const Case cases[] = {
        {"plain", 0, false, kRunModeEditor, true, 1, 1},
        {"held", 1, false, kRunModeEditor, true, 0, 0},
        {"duringMidi", 0, true, kRunModeEditor, true, 0, 1},
        {"heldDuringMidi", 1, true, kRunModeEditor, true, 0, 0},
        {"midiPluginEditorOpen", 0, true, kRunModePlugin, true, 0, 1},
        // A closed editor in the plugin: the pending redraw is dropped.
        {"midiPluginEditorClosed", 0, true, kRunModePlugin, false, 0, 0},
        {"midiApplicationEditorClosed", 0, true, kRunModeApplication, false, 0, 1},
    };
    for (const Case& c : cases)
    {
        TestEngine t;
        auto* component = Place(t.root, new CountingRedraw(t.root));
        CSynthRooms::Editor(t.engine).m_holdRedrawCount = c.hold;
        CSynthRooms::Editor(t.engine).m_editorOpen = c.editorOpen;
        SetRunMode(c.runMode);
        if (c.midi)
        {
            auto* bridge = Place(t.root, new MidiBridge(t.root));
            bridge->action = [&] { component->RequestRedraw(); };
            CSynthRooms::Midi(t.engine).m_pMidiVstInput = bridge;
            MidiMessage note(0x90, 0, 60, 100);
            t.engine.SendMidiToModules(&note);
            CSynthRooms::Midi(t.engine).m_pMidiVstInput = nullptr;
        }
        else
            component->RequestRedraw();
        EXPECT_EQ(component->redraws, c.atOnce) << c.name;
        component->OnTick();
        EXPECT_EQ(component->redraws, c.afterTick) << c.name;
        EXPECT_FALSE(component->IsRedrawPending()) << c.name;
        component->OnTick(); // nothing pending any more
        EXPECT_EQ(component->redraws, c.afterTick) << c.name;
        SetRunMode(kRunModeEditor);
    }
}

TEST_F(DrawRedraw, ViewChainPullsGoOnThroughTheFirstInput)
{
    struct Capturer : TestSource
    {
        explicit Capturer(CInstCustom* parent) : TestSource(parent, kFloat) {}
        void R2L_InvalidateRect(uint32_t, Gdiplus::RectF* rect, int) override
        {
            invalidated = rect;
        }
        void R2L_SetMouseCapture(uint32_t, CLink* link, int) override { captured = link; }
        Gdiplus::RectF* invalidated = nullptr;
        CLink* captured = reinterpret_cast<CLink*>(1);
    };
    TestEngine t;
    auto* view = Place(t.root, new Capturer(t.root));
    struct Drawing : CInstDrawRedraw
    {
        explicit Drawing(CInstCustom* parent) : CInstDrawRedraw(0, parent->GetSynth(), parent, 0, 0)
        {
            AppendInput(kFloat, 0, 3);
        }
    };
    auto* drawing = Place(t.root, new Drawing(t.root));
    CLink* link = Wire(t.root, view, 0, drawing, 0);
    Gdiplus::RectF area{1, 2, 3, 4};
    drawing->R2L_InvalidateRect(1, &area, 0);
    drawing->R2L_SetMouseCapture(2, nullptr, 0);
    EXPECT_EQ(view->invalidated, &area);
    EXPECT_EQ(view->captured, link); // the link passes itself on
    EXPECT_EQ(drawing->R2L_GetModuleGui(3, 0), nullptr);
}
