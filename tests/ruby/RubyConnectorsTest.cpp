// Scripts and connectors on a headless engine: a trigger hands the input's value to the code
// (or to its event method), outputs sent now are triggered after the run and pulled from
// @outs with the pull table's conversions, and an output sent for later changes @outs only
// when its event is delivered.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "ruby/RubyConvert.h"
#include "tests/ruby/RubyNet.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

using namespace modeltest;

using Net = RubyTest::SourceNet;

TEST(RubyConnectors, ATriggerRunsTheCodeWithTheInputAndOutputsArePulledByTheTable)
{
    struct Row
    {
        const char* code;
        float inFloat;
        const char* inString;
        int outType;
        const char* expect; // as the sink pulls it: String, Float, Int or Boolean
    };
    const Row rows[] = {
        {"output @in * 2", 2.5f, nullptr, kFloat, "5"},
        {"output 3", 0, nullptr, kFloat, "3"}, // an Integer through its text form
        {"output 2.9", 0, nullptr, kInt, "2"}, // the leading integer of "2.9"
        {"output true", 0, nullptr, kBoolean, "1"},
        {"output 0", 0, nullptr, kBoolean, "0"},
        {"output nil", 0, nullptr, kString, ""},
        {"output 0, @in + 'x'", 0, "a", kString, "ax"},
        {"output [1, 2]", 0, "a", kString, "[1, 2]"},
        {"def event(c, v, t)\n output v * 2\nend", 0, "ab", kString, "abab"},
        {"def event(c)\n output c.index + 7\nend", 0, "ab", kInt, "7"},
        {"output 'in', 5", 0, "a", kString, ""}, // no output has that label
    };
    for (const Row& row : rows)
    {
        Net net(row.inString ? kString : kFloat, row.outType, row.code);
        net.source->f = row.inFloat;
        net.source->s = row.inString ? row.inString : "";
        net.source->Fire();
        std::string got;
        switch (row.outType)
        {
        case kFloat:
            got = std::to_string(net.sink->PullFloat());
            got.erase(got.find_last_not_of('0') + 1);
            if (got.back() == '.')
                got.pop_back();
            break;
        case kInt:
            got = std::to_string(net.sink->PullInt());
            break;
        case kBoolean:
            got = net.sink->PullBoolean() ? "1" : "0";
            break;
        default:
            got = net.sink->PullString().GetString();
        }
        EXPECT_EQ(got, row.expect) << row.code;
        const bool sent = std::string(row.code).find("'in'") == std::string::npos;
        EXPECT_EQ(net.sink->triggers, sent ? 1 : 0)
            << row.code << " / " << net.ruby->GetErrorText().GetString();
        EXPECT_STREQ(net.ruby->GetErrorText().GetString(), "") << row.code;
        EXPECT_FALSE(net.ruby->IsInterpreterOff()) << row.code;
    }
}

TEST(RubyConnectors, ALaterOutputChangesOutsOnlyOnArrival)
{
    Net net(kFloat, kFloat, "output 0, @in, time + 1");
    TimedEventScheduler* scheduler = net.t.engine.GetScheduler();
    const size_t before = scheduler->PendingEvents();
    net.source->f = 4;
    net.source->Fire();
    EXPECT_EQ(net.sink->triggers, 0);
    EXPECT_EQ(net.sink->PullFloat(), 0.0f);
    ASSERT_EQ(scheduler->PendingEvents(), before + 1);
    EXPECT_EQ(scheduler->PopDueEvent(scheduler->GetTime() + 0.5), nullptr);
    CTimedEventBase* e = scheduler->PopDueEvent(scheduler->GetTime() + 1.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEventType(), 21);
    EXPECT_TRUE(e->m_keep);
    e->Deliver();
    PostOrDeleteEvent(e, false);
    // A Float output fires from the trigger heap: the delivered value became a trigger.
    EXPECT_EQ(net.sink->triggers, 0);
    CTimedEventBase* trigger = scheduler->PopDueTrigger(scheduler->GetTime() + 2.0);
    ASSERT_NE(trigger, nullptr);
    EXPECT_STREQ(trigger->GetName().GetString(), "Trigger");
    trigger->Deliver();
    PostOrDeleteEvent(trigger, false);
    EXPECT_EQ(net.sink->triggers, 1);
    std::string outs;
    RubyTest::OnRuby(
        [&]
        {
            int state = 0;
            outs = RubyToCString(
                       EvalRubySource("[$intern_outs, $intern_fouts.values].inspect", &state))
                       .GetString();
        });
    // The held value was released by the delivery (the discarded first run's stays held).
    EXPECT_EQ(outs, "[[4.0], [0.0]]");
    EXPECT_EQ(net.sink->PullFloat(), 4.0f);
}

TEST(RubyConnectors, ConnectorReferencesCompareByIndexAndLabel)
{
    Net net(
        kString, kString,
        "c = RubyEditConnector.new(2, 'gain')\n"
        "output [c == 2, c == 'gain', c + 1, [RubyEditConnector.new(3, ''), c].min.index].inspect");
    net.source->Fire();
    EXPECT_STREQ(net.sink->PullString().GetString(), "[true, true, 3, 2]");
}

TEST(RubyConnectors, TheComponentsValuesSurviveCollectionsBetweenRuns)
{
    // @ins, @outs and the held values live in C++ fields: they are roots before the first of
    // them is allocated, so collections between (and inside) runs keep every one of them.
    Net net(kString, kString, "output @in * 3");
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE(RubyTest::OnRuby(
            []
            {
                int state = 0;
                EvalRubySource("100.times { Array.new(1000) { 'x' * 10 } }; GC.start", &state);
            }));
        net.source->s = "ab";
        net.source->Fire();
        EXPECT_STREQ(net.sink->PullString().GetString(), "ababab") << round;
    }
}

TEST(RubyConnectors, APulledTextIsReadWhereTheValueIsStillHeld)
{
    // An output whose text needs to_s is read and converted in one run on the interpreter
    // thread. Another thread keeps putting new Arrays into @outs and collecting the old ones:
    // a pull that carried the reference it read across to a later to_s would reach a freed
    // object.
    Net net(kString, kString, "output [0, 0]");
    net.source->s = "a";
    net.source->Fire();
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int n = 1; !stop; ++n)
                RubyTest::OnRuby(
                    [&, n]
                    {
                        int state = 0;
                        const RubyValue fresh =
                            EvalRubySource((std::string("[") + std::to_string(n) + ", " +
                                            std::to_string(n) + "]; GC.start")
                                               .c_str(),
                                           &state);
                        (void)fresh;
                        const RubyValue array = EvalRubySource(
                            (std::string("Array.new(2, ") + std::to_string(n) + ")").c_str(),
                            &state);
                        net.ruby->SetOutputValue(0, array);
                        EvalRubySource("GC.start", &state);
                    });
        });
    const std::regex shape("\\[([0-9]+), \\1\\]");
    int bad = 0;
    for (int i = 0; i < 1500; ++i)
    {
        const std::string got = net.sink->PullString().GetString();
        if (!std::regex_match(got, shape))
            ++bad;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(net.ruby->IsInterpreterOff());
}
