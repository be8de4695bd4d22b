// The RubyEdit methods on a headless engine: what a script asks for is queued and reaches the
// scheduler only after the run (values for its own inputs, scheduled method calls, window
// requests, triggers of outputs sent outside a trigger), watches and keys answer at once, and
// values and scheduled calls arrive at exactly the sample their time names.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "ruby/RubyConvert.h"
#include "schematic/CInstCustom.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace modeltest;

namespace
{
// Counts the samples the stream code ran, so a delivery knows the sample it falls on.
struct CountingEngine : CSynth
{
    bool HasStreamCode() const override { return true; }
    // An event read between two calls sees the number of samples run before it. For an event at
    // sample 5 of a 64-sample block to read 5, the block has to reach this method in pieces cut at
    // the event times.
    void RunStreamCode(int frames, float**, int, bool, bool) override { samples += frames; }
    long samples = 0;
};

// Records the sample and time of every event that reaches its input.
class EventSink : public CInst
{
  public:
    EventSink(CInstCustom* parent, int type, CountingEngine* counting)
        : CInst(0, nullptr, parent, 0, 0), m_counting(counting)
    {
        AppendInput(type, 0, 3);
    }
    // Copies what it needs and leaves the event alone; the sink neither keeps nor deletes it.
    // Without a counting engine the sample is recorded as -1.
    void T_Event(CTimedEventBase* event, int16_t) override
    {
        samples.push_back(m_counting ? m_counting->samples : -1);
        times.push_back(event->m_time);
    }
    // Triggers have their own counter, so they can't add entries to the sample list, which is
    // compared as a whole.
    void L2R_TriggerId(uint32_t, int) override { ++triggers; }
    std::vector<long> samples;
    std::vector<double> times;
    int triggers = 0;

  private:
    // Borrowed, may be null, and has to outlive any delivery to this sink.
    CountingEngine* m_counting;
};

// A RubyEdit with string inputs whose output 0 feeds a sink. Nothing here steps the scheduler, so
// queued requests stay queued until a test pops and delivers them itself.
struct Script
{
    // The count includes input 0, which the component already has and which is only retyped; the
    // loop appends the rest. The default of 2 therefore appends one input, index 1.
    explicit Script(int inputs = 2)
    {
        RubyTest::StartHost();
        ruby = Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
        ruby->SetInputType(0, kString);
        for (int i = 1; i < inputs; ++i)
            ruby->AppendInput(kString, 0, static_cast<int16_t>(2 * i + 1));
        ruby->SetOutputType(0, kString);
        sink = Place(t.root, new TestSink(t.root, kString));
        Wire(t.root, ruby, 0, sink, 0);
    }
    // Runs the code and answers its error text.
    std::string Run(const char* code)
    {
        ruby->SetCode(code);
        // A script that raises is still expected to answer true here. Its failure shows only in
        // the returned error text, so callers compare that with "" or search it.
        EXPECT_TRUE(ruby->PostRunCode(true, true));
        return ruby->GetErrorText().GetString();
    }
    // Evaluates on the Ruby side through OnRuby, outside the component's own script. The result is
    // turned into text whatever its class, so a size comes back as "0". The state isn't read: a
    // source that raises shows only as a text that differs from the expected one.
    std::string Eval(const char* source)
    {
        std::string out;
        RubyTest::OnRuby(
            [&]
            {
                int state = 0;
                out = RubyToCString(EvalRubySource(source, &state)).GetString();
            });
        return out;
    }
    TimedEventScheduler* Scheduler() { return t.engine.GetScheduler(); }
    // Takes every queued trigger (the trigger heap), oldest first.
    std::vector<CTimedEventBase*> TakeTriggers()
    {
        // The limit of 1e9 lies far beyond any time used here, so everything on the heap counts as
        // due. Popped events are the caller's to deliver and then pass to PostOrDeleteEvent.
        std::vector<CTimedEventBase*> out;
        while (CTimedEventBase* e = Scheduler()->PopDueTrigger(1e9))
            out.push_back(e);
        return out;
    }
    // Declared ahead of the engine on purpose: members are built in this order and destroyed in
    // reverse, so the lock is held before the engine exists and until it is gone.
    EngineLock lock;
    TestEngine t;
    CInstRubyEdit* ruby;
    TestSink* sink;
};

// Kept at file scope because the probe is a plain function and can't carry state of its own.
bool g_keyA = false;
// Reports key 65 alone as down, and only when the asking component is a CInstRubyEdit, so a wrong
// or null component shows up as a key that isn't pressed.
bool ProbeOnlyA(CInst* component, int key)
{
    return g_keyA && key == 65 && dynamic_cast<CInstRubyEdit*>(component);
}
} // namespace

TEST(RubyEditMethods, KeyNamesMapToVirtualKeys)
{
    struct Row
    {
        const char* text;
        int code;
    };
    // Case doesn't matter. Digits are the code itself, so "7" gives 7 and not the character's 55.
    // A word that is no key name falls back to its first letter: "upper" gives 85 for U, although
    // it begins with "up" (38). A sign may map to its key, as "!" to 49, or to 0, as the comma
    // does.
    const Row rows[] = {
        {"shift", 16}, {"Left Shift", 16}, {"ctrl", 17},   {"CONTROL", 17}, {"alt", 18},
        {"space", 32}, {"enter", 13},      {"return", 13}, {"up", 38},      {"arrow down", 40},
        {"left", 37},  {"RIGHT", 39},      {"a", 65},      {"Z", 90},       {",", 0},
        {"65", 65},    {"!", 49},          {"", 0},        {"upper", 85},   {"7", 7}};
    for (const Row& row : rows)
        EXPECT_EQ(RubyKeyCodeOf(row.text), row.code) << row.text;
}

TEST(RubyEditMethods, TheEdgeCasesOfTheScriptsVocabulary)
{
    Script s;
    SetRubyKeyStateProbe(&ProbeOnlyA);
    g_keyA = true;
    struct Row
    {
        const char* code;
        const char* result; // the run's result text
    };
    // In the key row 'a', 'A' and '65' all become code 65, which the probe reports as down; the
    // comma becomes 0, and 16 isn't 65. Calls with too few coordinates, no time or a negative
    // input index answer nil or false without raising.
    const Row rows[] = {
        // watch: nil alone is the quick watch; a name and false; a raising to_s changes nothing
        {"watch nil\nwatch 'g', false\no = Object.new\ndef o.to_s; raise 'x'; end\nwatch 'g', o\n"
         "1",
         "1"},
        {"[isKeyPressed('a'), isKeyPressed('A'), isKeyPressed(','), isKeyPressed(16), "
         "isKeyPressed('65'), isKeyPressed(nil)].inspect",
         "[true, true, false, false, true, false]"},
        // no view answers on a headless engine
        {"[getViewSize, getViewPos(1), getViewSize(7)].inspect", "[nil, nil, nil]"},
        {"[setViewSize([5]), showInParent(1), scheduleMethod('m'), input(-1, 2)].inspect",
         "[nil, nil, nil, nil]"},
        {"[createDropList(0, 1, [2, 3]), createEdit(0, 1), createEdit(9, 1, [0, 0, 1, 1]), "
         "createDropList(0, 1, [2], 'a')].inspect",
         "[false, false, false, false]"},
        {"parent.caption", "root"},
        {"setTimeout(-1) == timeout && setTimeout('x') == timeout && setTimeout(0) == 0", "true"},
    };
    // Read by the row that asks for parent.caption.
    s.t.root->m_caption = "root";
    // All rows run on the same component, so the watches set by the first row must survive the
    // later scripts to be found after the loop.
    for (const Row& row : rows)
    {
        EXPECT_EQ(s.Run(row.code), "") << row.code;
        EXPECT_STREQ(s.ruby->GetResultText().GetString(), row.result) << row.code;
    }
    EXPECT_STREQ(s.ruby->WatchText("Quick Watch").GetString(), "nil");
    // The second watch of 'g' was given an object whose to_s raises, so the earlier false has to
    // remain.
    EXPECT_STREQ(s.ruby->WatchText("g").GetString(), "false");
    // A non-String connector name is a type error of the script.
    EXPECT_NE(s.Run("input [1], 2").find("wrong argument type Array"), std::string::npos)
        << s.ruby->GetErrorText().GetString();
    // With no probe, no key counts as pressed. This also keeps ProbeOnlyA from staying in force
    // for the tests that follow.
    SetRubyKeyStateProbe(nullptr);
    EXPECT_EQ(s.Run("isKeyPressed('a')"), "");
    EXPECT_STREQ(s.ruby->GetResultText().GetString(), "false");
    // Neither the refused calls nor the type error may leave anything behind in either queue.
    EXPECT_EQ(s.Scheduler()->PendingEvents(), 0u);
    EXPECT_EQ(s.Scheduler()->PendingTriggers(), 0u);
}

TEST(RubyEditMethods, WindowRequestsAreQueuedAsTriggersWithTheirFields)
{
    Script s;
    // A size is two numbers, or four of which the last two are width and height. Without a leading
    // index it is meant for input 0: [10, 20] is 10 by 20 on input 0, and 1, [0, 0, 30, 40] is 30
    // by 40 on input 1.
    ASSERT_EQ(s.Run("setViewSize [10, 20]\nsetViewSize 1, [0, 0, 30, 40]\nshowInParent true\n"
                    "createDropList nil, 7, [2, 3], 'a;b', 1, 'style', [0, 2]\n"
                    "createEdit 1, 8, [1, 2, 3, 4], 'text', nil, nil, nil, true"),
              "");
    std::vector<CTimedEventBase*> queued = s.TakeTriggers();
    std::string names;
    for (CTimedEventBase* e : queued)
        names += std::string(e->GetName().GetString()) + " ";
    // Has to stop the test on a mismatch, since the next lines index up to queued[4]. The casts
    // also rely on the events coming out in the order of the script's calls.
    ASSERT_EQ(queued.size(), 5u) << names;
    auto* a = dynamic_cast<CTimedEventSetViewSize*>(queued[0]);
    auto* b = dynamic_cast<CTimedEventSetViewSize*>(queued[1]);
    auto* show = dynamic_cast<CTimedEventSetShowInParent*>(queued[2]);
    auto* list = dynamic_cast<CTimedEventCreateDropList*>(queued[3]);
    auto* edit = dynamic_cast<CTimedEventCreateEdit*>(queued[4]);
    ASSERT_TRUE(a && b && show && list && edit);
    EXPECT_EQ(a->m_inputIndex, 0);
    EXPECT_EQ(a->m_width, 10.0f);
    EXPECT_EQ(a->m_height, 20.0f);
    EXPECT_EQ(b->m_inputIndex, 1);
    EXPECT_EQ(b->m_width, 30.0f);
    EXPECT_EQ(b->m_height, 40.0f);
    EXPECT_TRUE(show->m_show);
    EXPECT_EQ(list->m_id, 7);
    EXPECT_EQ(list->m_x, 2.0f);
    EXPECT_EQ(list->m_y, 3.0f);
    EXPECT_STREQ(list->m_items.GetString(), "a;b");
    EXPECT_EQ(list->m_selected, 1);
    EXPECT_STREQ(list->m_style.GetString(), "style");
    EXPECT_EQ(list->m_disabled, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(edit->m_inputIndex, 1);
    EXPECT_EQ(edit->m_width, 3.0f);
    EXPECT_STREQ(edit->m_text.GetString(), "text");
    // The script passed nil for everything between the text and the multi-line flag, so these are
    // the defaults: opaque black on opaque white.
    EXPECT_EQ(edit->m_textArgb, 0xFF000000u);
    EXPECT_EQ(edit->m_backArgb, 0xFFFFFFFFu);
    // Set by the eighth argument, true; the password flag was left out and stays false.
    EXPECT_TRUE(edit->m_multiLine);
    EXPECT_FALSE(edit->m_password);
    for (CTimedEventBase* e : queued)
    {
        EXPECT_TRUE(e->m_keep);
        e->Deliver(); // nothing to open on a headless engine
        // The event may be deleted here, so nothing may read it afterwards.
        PostOrDeleteEvent(e, false);
    }
}

TEST(RubyEditMethods, AValueSentToAnInputArrivesAfterTheRunAsAnEvent)
{
    Script s;
    ASSERT_EQ(s.Run("def event(c, v, t)\n @got = [c.index, v, t]\nend\n"
                    "input 1, [1, 'x']\ninput 'nolabel', 3"),
              "");
    TimedEventScheduler* scheduler = s.Scheduler();
    // Sending to an unknown label is dropped without a script error, which leaves just the value
    // for input 1.
    ASSERT_EQ(scheduler->PendingEvents(), 1u); // no input has that label
    // The value was sent without a time, so it is due at the current time already.
    CTimedEventBase* e = scheduler->PopDueEvent(scheduler->GetTime());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_connectorIndex, 1);
    e->Deliver();
    PostOrDeleteEvent(e, false);
    // The script's instance variables live on $intern_this. The time is 0.0 because no block has
    // run on this engine.
    EXPECT_EQ(s.Eval("$intern_this.instance_variable_get(:@got).inspect"), "[1, [1, \"x\"], 0.0]");
    // The value was held until it arrived, then let go.
    EXPECT_EQ(s.Eval("$intern_fouts.size"), "0");
}

TEST(RubyEditMethods, ScheduledMethodsRunWhenDueWithTheirArgumentsAndClearEventsDropsThem)
{
    Script s;
    // The last argument is the time, the ones before it go to the method. m takes two, so the 3 is
    // dropped and it gets [1, "two"]; many takes all three.
    ASSERT_EQ(s.Run("def m(a, b)\n @calls = (@calls || []) << [a, b]\nend\n"
                    "def many(*a)\n @many = a\nend\n"
                    "scheduleMethod 'm', 1, 'two', 3, time + 0.5\n"
                    "scheduleMethod 'many', 1, 2, 3, time + 0.5\n"
                    "scheduleMethod 'nothing', time + 0.5\n"
                    "scheduleMethod '', time"),
              "");
    TimedEventScheduler* scheduler = s.Scheduler();
    // The call with an empty name isn't queued. The one to a method that doesn't exist is, and its
    // delivery must leave no error text.
    ASSERT_EQ(scheduler->PendingEvents(), 3u);
    // The clock stands still here, so both limits are measured from the same time the script added
    // 0.5 to: nothing is due at 0.49, and all three are at exactly 0.5.
    EXPECT_EQ(scheduler->PopDueEvent(scheduler->GetTime() + 0.49), nullptr);
    while (CTimedEventBase* e = scheduler->PopDueEvent(scheduler->GetTime() + 0.5))
    {
        EXPECT_EQ(e->GetEventType(), 21);
        EXPECT_STREQ(e->GetName().GetString(), "ScheduleMethod");
        e->Deliver();
        PostOrDeleteEvent(e, false);
    }
    EXPECT_EQ(s.ruby->GetErrorText(), CString(""));
    EXPECT_EQ(s.Eval("$intern_this.instance_eval { [@calls, @many].inspect }"),
              "[[[1, \"two\"]], [1, 2, 3]]");
    // Ruby's collector doesn't see values held only by queued C++ events, so they are listed in
    // this global meanwhile. Size 0 means each delivery removed its entries.
    EXPECT_EQ(s.Eval("$intern_fouts.size"), "0");

    ASSERT_EQ(s.Run("scheduleMethod 'm', 1, 2, time + 1\noutput 0, 'x', time + 1\n"
                    "input 0, 5, time + 1\nclearEvents\nscheduleMethod 'm', 3, 4, time + 2"),
              "");
    // clearEvents drops the method call, the output and the input value queued before it; the call
    // scheduled after it is the one left.
    EXPECT_EQ(scheduler->PendingEvents(), 1u);
}

TEST(RubyEditMethods, AnOutputSentOutsideATriggerFiresFromTheTriggerHeap)
{
    Script s;
    // Empties the queues first, so that the single trigger counted below can only come from the
    // script.
    s.Scheduler()->DiscardAll();
    ASSERT_EQ(s.Run("output 'now'"), "");
    EXPECT_EQ(s.sink->triggers, 0);
    std::vector<CTimedEventBase*> queued = s.TakeTriggers();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->GetName().GetString(), "Trigger");
    EXPECT_EQ(queued[0]->GetEventType(), 1);
    queued[0]->Deliver();
    PostOrDeleteEvent(queued[0], false);
    EXPECT_EQ(s.sink->triggers, 1);
    EXPECT_STREQ(s.sink->PullString().GetString(), "now");
    // The output has just answered "now", so its value stays available to pulls without an entry
    // in this list.
    EXPECT_EQ(s.Eval("$intern_fouts.size"), "0");
}

// Values sent for time + k/44100 and methods scheduled for that time arrive at sample k, in
// blocks of any size.
TEST(RubyEditMethods, TimesAreSampleExact)
{
    RubyTest::StartHost();
    // With blocks of 1 every time falls on a block border, with 3 the offsets vary, and with 64
    // the samples 63, 64 and 65 lie around a border.
    for (int block : {1, 3, 64})
    {
        SCOPED_TRACE(block);
        EngineLock lock;
        CountingEngine engine;
        // Fixes the rate the script divides by, so k/44100.0 seconds is k samples.
        CSynthRooms::Devices(engine).m_sampleRate = 44100.0;
        CInstCustom* root = engine.GetRootModule();
        auto* ruby = Place(root, new CInstRubyEdit(1110, &engine, root, 0, 0));
        ruby->SetOutputType(0, kConnectorTypeValue);
        ruby->AppendOutput(kConnectorTypeValue, 20, 3);
        auto* values = Place(root, new EventSink(root, kConnectorTypeValue, &engine));
        auto* methods = Place(root, new EventSink(root, kConnectorTypeValue, &engine));
        Wire(root, ruby, 0, values, 0);
        Wire(root, ruby, 1, methods, 0);
        // Start away from zero, so the times are sums.
        engine.GetScheduler()->RunBlock(100, nullptr, 0, false, true);
        // The 100 samples above moved the clock but must not count: the script's time now
        // corresponds to count 0, and an event for time + k/44100.0 should read k.
        engine.samples = 0;
        // tick sends on output 1 without a time, so the second sink records the sample at which
        // the method itself ran.
        ruby->SetCode(
            "def tick(k)\n output 1, k\nend\n"
            "[0, 1, 2, 5, 17, 63, 64, 65, 200].each { |k| output 0, k, time + k/44100.0 }\n"
            "[0, 4, 31, 64, 99, 128].each { |k| scheduleMethod 'tick', k, time + "
            "k/44100.0 }");
        ASSERT_TRUE(ruby->PostRunCode(true, true));
        ASSERT_STREQ(ruby->GetErrorText().GetString(), "");
        // Runs at least 256 samples, past the last time of 200. Blocks of 3 end at 258, as 86 of
        // them are needed.
        for (int done = 0; done < 256; done += block)
            engine.GetScheduler()->RunBlock(block, nullptr, 0, false, true);
        // Comparing the whole list also catches events that are lost, doubled or out of order.
        EXPECT_EQ(values->samples, (std::vector<long>{0, 1, 2, 5, 17, 63, 64, 65, 200}));
        EXPECT_EQ(methods->samples, (std::vector<long>{0, 4, 31, 64, 99, 128}))
            << ruby->GetErrorText().GetString();
    }
}

TEST(RubyEditMethods, ANewInputTypeSendsTheInputAgain)
{
    Script s;
    ASSERT_EQ(s.Run("def event(c, v, t)\n @seen = (@seen || []) << [c.index, v]\nend"), "");
    // Input 1 is a string input already, yet setting the same type sends it again. Unlinked, it
    // gives "" as a string and nil as a value or MIDI input. The event method has run by the time
    // each call returns, with no scheduler step.
    s.ruby->SetInputType(1, kString);
    s.ruby->SetInputType(1, kConnectorTypeValue);
    s.ruby->SetInputType(0, kConnectorTypeMidi);
    s.ruby->SetInputType(7, kString); // no such input: nothing
    EXPECT_EQ(s.Eval("$intern_this.instance_eval { @seen.inspect }"),
              "[[1, \"\"], [1, nil], [0, nil]]");
}

namespace
{
// A view end whose output counts the capture requests that reach it.
class CaptureCounter : public CInst
{
  public:
    explicit CaptureCounter(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        // Capture requests travel from the script's input back to the output linked to it, so the
        // counter needs an output, not an input.
        AppendOutput(kConnectorTypeView, 2, 3);
    }
    void R2L_SetMouseCapture(uint32_t, CLink*, int) override { ++captures; }
    void R2L_ClearMouseCapture(uint32_t, int) override { ++releases; }
    int captures = 0;
    int releases = 0;
};
} // namespace

TEST(RubyEditMethods, CaptureAndReleaseTheMouseChangeTheEnginesHolderAndTellTheView)
{
    struct Row
    {
        const char* code;
        bool holds;   // the component is the engine's holder afterwards
        int listed;   // its entries on the capture list (each capture appends one)
        int captures; // requests that reached the view on input 1
        int releases;
    };
    // A release removes all of the component's entries at once: two captures and one release leave
    // 0 listed. It reaches the view even when nothing was captured, and an index without an input,
    // such as 9, still releases in the engine.
    const Row rows[] = {
        {"captureMouse", true, 1, 0, 0},     // input 0 is no view: the engine still changes
        {"captureMouse 1", true, 1, 1, 0},   // the view on input 1 is told
        {"captureMouse 'v'", true, 1, 1, 0}, // a label names the view
        {"captureMouse 7", true, 1, 0, 0},   // no such input
        {"captureMouse 1; captureMouse 1", true, 2, 2, 0},
        {"captureMouse 1; captureMouse 1; releaseMouse 1", false, 0, 2, 1},
        {"captureMouse 1; releaseMouse 1", false, 0, 1, 1},
        {"captureMouse; releaseMouse 9", false, 0, 0, 0},
        {"releaseMouse 1", false, 0, 0, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.code);
        // A fresh engine for each row, so no holder or list entry carries over from the row
        // before.
        Script s;
        // Retyped before the wiring below, so the counter's view output meets a view input.
        s.ruby->SetInputType(1, kConnectorTypeView);
        s.ruby->m_inputs[1]->m_label = "v";
        auto* view = Place(s.t.root, new CaptureCounter(s.t.root));
        Wire(s.t.root, view, 0, s.ruby, 1);
        EXPECT_EQ(s.Run(row.code), "");
        CSynth& engine = s.t.engine;
        EXPECT_EQ(engine.GetMouseCaptureComponent() == s.ruby, row.holds);
        const auto& list = engine.GetMouseCaptureList();
        EXPECT_EQ(std::count(list.begin(), list.end(), s.ruby), row.listed);
        EXPECT_EQ(view->captures, row.captures);
        EXPECT_EQ(view->releases, row.releases);
        // The engine's release of every capture reaches the script's view on input 0 only.
        engine.ReleaseMouseCaptures();
        EXPECT_EQ(engine.GetMouseCaptureComponent(), nullptr);
        EXPECT_TRUE(engine.GetMouseCaptureList().empty());
    }
    // Without an engine both do nothing (and answer nil).
    RubyTest::StartHost();
    EngineLock lock;
    TestEngine t;
    // Has neither engine nor parent, so nothing else owns it and the test deletes it at the end.
    // The engine t beside it serves to show that its holder stays unset.
    auto* loose = new CInstRubyEdit(1110, nullptr, nullptr, 0, 0);
    loose->SetCode("[captureMouse, releaseMouse(1)].inspect");
    EXPECT_TRUE(loose->PostRunCode(true, true));
    EXPECT_STREQ(loose->GetErrorText().GetString(), "");
    EXPECT_STREQ(loose->GetResultText().GetString(), "[nil, nil]");
    EXPECT_EQ(t.engine.GetMouseCaptureComponent(), nullptr);
    delete loose;
}
