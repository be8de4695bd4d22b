// Boolean and integer operators, the switches, the trigger blocker and the teaching goal.
#include "components/values/CInstAllSwitches.h"
#include "components/values/CInstLogicOps.h"
#include "engine/CEngineState.h"
#include "tests/values/ValuesTestSupport.h"

#include <limits>

using namespace valuestest;

namespace
{
// Checks the integer and boolean operators, the edge and transition detectors, the loop, the
// switches and the teaching goal, each made by its type id. Sources answer pulls and count them,
// sinks count the triggers that come out, and the tests start things off by triggering an input.
// Values and triggers travel separately: a component may hold back a trigger and still answer a
// pull. A stamp is used twice only where the handling of repeats is being tested. The goal also
// depends on a replaceable clock, which its test has to reset.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Pulls one result from a new operator. b is ignored when the component has a single input, as the
// negation 303 has, so one table can hold both kinds.
int32_t IntOf(TestEngine& t, int typeId, int32_t a, int32_t b)
{
    CInst* op = Make(t, typeId);
    Feed(t, op, 0, kInt)->i = a;
    if (op->GetInputCount() > 1)
        Feed(t, op, 1, kInt)->i = b;
    return op->m_outputs[0]->R2L_GetInt(op->NewStamp());
}
} // namespace

TEST(IntegerOperators, TableOfCases)
{
    struct Case
    {
        int typeId;
        int32_t a, b, expected;
    };
    // Shift counts are taken modulo 32: 1 shifted left by 33 gives 2, by -1 (that is 31) gives
    // kIntMin, and 7 shifted by 32 stays 7. The right shift keeps the sign, so -8 by 1 is -4 and
    // kIntMin by 31 is -1. Negating kIntMin wraps back to itself.
    const Case cases[] = {
        {507, 12, 10, 8}, {1022, 12, 10, 14},         {1021, 12, 10, 6}, {1023, 0, 0, -1},
        {303, 5, 0, -5},  {303, kIntMin, 0, kIntMin}, {508, 1, 33, 2},   {508, 1, -1, kIntMin},
        {508, 7, 32, 7},  {509, -8, 1, -4},           {509, -8, 33, -4}, {509, kIntMin, -1, -1},
    };
    TestEngine t;
    for (const Case& c : cases)
        EXPECT_EQ(IntOf(t, c.typeId, c.a, c.b), c.expected) << c.typeId << " " << c.a << " " << c.b;
    // Nothing on B: A unchanged.
    CInst* shift = Make(t, 508);
    Feed(t, shift, 0, kInt)->i = 9;
    EXPECT_EQ(shift->m_outputs[0]->R2L_GetInt(shift->NewStamp()), 9);
}

TEST(BooleanOperators, AndAndOrSkipBWhenADecides)
{
    TestEngine t;
    CInst* andOp = Make(t, 439);
    TestSource* a = Feed(t, andOp, 0, kBoolean);
    TestSource* b = Feed(t, andOp, 1, kBoolean);
    a->b = false;
    EXPECT_FALSE(andOp->m_outputs[0]->R2L_GetBoolean(andOp->NewStamp()));
    // The pull count shows that B was not asked at all, which the result alone could not tell. The
    // same holds for OR below, where a true A decides.
    EXPECT_EQ(b->pulls, 0);
    CInst* orOp = Make(t, 440);
    TestSource* c = Feed(t, orOp, 0, kBoolean);
    TestSource* d = Feed(t, orOp, 1, kBoolean);
    c->b = true;
    EXPECT_TRUE(orOp->m_outputs[0]->R2L_GetBoolean(orOp->NewStamp()));
    EXPECT_EQ(d->pulls, 0);
    CInst* notOp = Make(t, 256);
    // Nothing is linked, and an unlinked Boolean input reads false, so NOT gives true. For the
    // same reason the XOR below needs a source on one side only.
    EXPECT_TRUE(notOp->m_outputs[0]->R2L_GetBoolean(notOp->NewStamp()));
    CInst* xorOp = Make(t, 1020);
    Feed(t, xorOp, 0, kBoolean)->b = true;
    EXPECT_TRUE(xorOp->m_outputs[0]->R2L_GetBoolean(xorOp->NewStamp()));
}

TEST(BooleanOperators, ATriggerTwiceWithOneStampPassesOnce)
{
    TestEngine t;
    CInst* op = Make(t, 439);
    TestSink* sink = Drain(t, op, 0, kBoolean);
    const uint32_t stamp = op->NewStamp();
    op->m_inputs[0]->L2R_TriggerId(stamp);
    // The other input gets the same stamp, so the operator has to remember it across both inputs.
    op->m_inputs[1]->L2R_TriggerId(stamp);
    EXPECT_EQ(sink->triggers, 1);
}

TEST(EdgeDetectors, FireOnTheEdgeOnly)
{
    TestEngine t;
    auto* toTrue = Make<CInstBoolToTrue>(t, 197);
    TestSource* in = Feed(t, toTrue, 0, kBoolean);
    TestSink* sink = Drain(t, toTrue, 0, kConnectorTypeTrigger);
    const bool sequence[] = {true, true, false, true};
    // Running totals: the first true fires, the repeated true does not, the fall to false only
    // prepares the next edge, and the last true fires again.
    const int expected[] = {1, 1, 1, 2};
    for (size_t k = 0; k < 4; ++k)
    {
        in->b = sequence[k];
        toTrue->m_inputs[0]->L2R_TriggerId(toTrue->NewStamp());
        EXPECT_EQ(sink->triggers, expected[k]) << k;
    }
    auto* loaded = Make<CInstBoolToTrue>(t, 197);
    // A version 40 payload carries the previous state in one byte. Version 39 gets no bytes below,
    // so loading it must not try to read one.
    LoadPayload(loaded, {1}, 40);
    EXPECT_TRUE(loaded->m_previous);
    LoadPayload(loaded, {}, 39);
    auto* toFalse = Make<CInstBoolToFalse>(t, 198);
    TestSource* in2 = Feed(t, toFalse, 0, kBoolean);
    TestSink* sink2 = Drain(t, toFalse, 0, kConnectorTypeTrigger);
    in2->b = true;
    toFalse->m_inputs[0]->L2R_TriggerId(toFalse->NewStamp());
    in2->b = false;
    toFalse->m_inputs[0]->L2R_TriggerId(toFalse->NewStamp());
    EXPECT_EQ(sink2->triggers, 1);
}

TEST(Transition, FiresOnFromToOnly)
{
    TestEngine t;
    auto* tr = Make<CInstIntTransition>(t, 266);
    TestSource* value = Feed(t, tr, 0, kInt);
    // Input 1 is the value to come from and input 2 the value to arrive at.
    Feed(t, tr, 1, kInt)->i = 1;
    Feed(t, tr, 2, kInt)->i = 2;
    TestSink* sink = Drain(t, tr, 0, kConnectorTypeTrigger);
    // Fires when a 2 directly follows a 1: at the third step, and again at the last. The 2 at the
    // fifth step follows a 3 and does not count.
    const int32_t sequence[] = {1, 1, 2, 3, 2, 1, 2};
    const int expected[] = {0, 0, 1, 1, 1, 1, 2};
    for (size_t k = 0; k < 7; ++k)
    {
        value->i = sequence[k];
        tr->m_inputs[0]->L2R_TriggerId(tr->NewStamp());
        EXPECT_EQ(sink->triggers, expected[k]) << k;
    }
    // The end of a load reads the value without firing.
    value->i = 1;
    tr->ReLinkStreamInputs();
    EXPECT_EQ(tr->m_previous, 1);
    EXPECT_EQ(sink->triggers, 2);
}

TEST(Loop, CountsAndCaps)
{
    struct Case
    {
        int32_t count, start;
        bool unlimited;
        int steps;
        int32_t lastIndex;
    };
    // The last index is start + count - 1, so 10 + 5 - 1 = 14. Without the unlimited flag a run
    // ends after 1000 steps, at index 999. A zero or negative count makes no step and leaves the
    // index at 0, as does 3 from 2147483646, which would run past the largest int.
    const Case cases[] = {{5, 10, false, 5, 14},       {5000, 0, false, 1000, 999},
                          {5000, 0, true, 5000, 4999}, {0, 3, false, 0, 0},
                          {-4, 3, false, 0, 0},        {3, 2147483646, false, 0, 0}};
    for (const Case& c : cases)
    {
        TestEngine t;
        auto* loop = Make<CInstIntLoop>(t, 272);
        Feed(t, loop, 0, kInt)->i = c.count;
        Feed(t, loop, 1, kInt)->i = c.start;
        Feed(t, loop, 3, kBoolean)->b = c.unlimited;
        TestSink* steps = Drain(t, loop, 1, kConnectorTypeTrigger);
        TestSink* done = Drain(t, loop, 2, kConnectorTypeTrigger);
        // Input 2 starts the run, so count, start and flag have to be in place before it.
        loop->m_inputs[2]->L2R_TriggerId(loop->NewStamp());
        EXPECT_EQ(steps->triggers, c.steps) << c.count;
        // The end is reported once in each case, even when no step was made.
        EXPECT_EQ(done->triggers, 1);
        EXPECT_EQ(loop->m_outputs[0]->R2L_GetInt(loop->NewStamp()), c.lastIndex);
    }
}

// ---- switches ----

TEST(Switches, LastValueSwitch)
{
    TestEngine t;
    auto* ls = Make<CInstAllLSwitch>(t, 97); // input 0 fixed as Float
    TestSource* a = Feed(t, ls, 0, kFloat);
    TestSource* b = Feed(t, ls, 1, kFloat);
    TestSink* sink = Drain(t, ls, 0, kFloat);
    a->f = 1;
    b->f = 2;
    const uint32_t stamp = ls->NewStamp();
    ls->m_inputs[0]->L2R_TriggerId(stamp);
    ls->m_inputs[0]->L2R_TriggerId(stamp);
    EXPECT_EQ(sink->triggers, 1);
    // Repeats are recognised here by input and stamp together: the second trigger at input 0 was
    // dropped, but the same stamp at input 1 passes. It also makes input 1 the last one used, so
    // the output reads 2.
    ls->m_inputs[1]->L2R_TriggerId(stamp);
    EXPECT_EQ(sink->triggers, 2);
    EXPECT_EQ(ls->m_outputs[0]->R2L_GetFloat(ls->NewStamp()), 2.0f);
    // Its own Int pull on a Float output answers 0: converting is the output's work.
    EXPECT_EQ(ls->R2L_GetInt(ls->NewStamp(), 0), 0);
}

TEST(Switches, BeforeAnyTriggerTheLastValueSwitchReadsItsLastInput)
{
    TestEngine t;
    auto* fresh = Make<CInstAllLSwitch>(t, 97);
    EXPECT_EQ(fresh->m_outputs[0]->R2L_GetFloat(fresh->NewStamp()), 0.0f); // input 0, unlinked
    auto* loaded = Make<CInstAllLSwitch>(t, 1054);
    // Starts from a valid current record and changes its last byte alone, the index of the input
    // used last.
    std::vector<uint8_t> bytes = PayloadOf(loaded);
    bytes.back() = 1; // the last input
    LoadPayload(loaded, bytes, kSchematicFileVersion);
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    source->f = 6;
    Wire(t.root, source, 0, loaded, 1);
    loaded->SetInputType(0, kConnectorTypeFloat);
    // Only input 1 has a source and no trigger was sent, so the 6 shows that the index came from
    // the record.
    EXPECT_EQ(loaded->m_outputs[0]->R2L_GetFloat(loaded->NewStamp()), 6.0f);
}

TEST(Switches, SampleSwitchSamplesOnInputOneOnly)
{
    TestEngine t;
    auto* ts = Make<CInstAllTSwitch>(t, 1053);
    ts->SetInputType(0, kConnectorTypeColour);
    TestSink* sink = Drain(t, ts, 0, kConnectorTypeColour);
    ts->m_inputs[0]->L2R_TriggerId(ts->NewStamp());
    EXPECT_EQ(sink->triggers, 0);
    // Each trigger here takes a sample and fires, even though the value has not changed between
    // the two.
    ts->m_inputs[1]->L2R_TriggerId(ts->NewStamp());
    ts->m_inputs[1]->L2R_TriggerId(ts->NewStamp());
    EXPECT_EQ(sink->triggers, 2);
    const ColourValue* held = ts->m_outputs[0]->R2L_GetColor(ts->NewStamp());
    ASSERT_NE(held, nullptr);
    // With nothing linked to input 0 the sample is opaque black, not a null pointer.
    EXPECT_EQ(held->argb, 0xFF000000u);
}

TEST(Switches, SelectorEvaluatesOncePerStampAndDropsUnchangedSelectors)
{
    TestEngine t;
    auto* sel = Make<CInstAllSelect>(t, 101); // Float inputs
    TestSource* whenFalse = Feed(t, sel, 0, kFloat);
    TestSource* whenTrue = Feed(t, sel, 1, kFloat);
    TestSource* selector = Feed(t, sel, 2, kBoolean);
    TestSink* sink = Drain(t, sel, 0, kFloat);
    whenFalse->f = 1;
    whenTrue->f = 2;
    const uint32_t stamp = sel->NewStamp();
    EXPECT_EQ(sel->m_outputs[0]->R2L_GetFloat(stamp), 1.0f);
    // The second pull with the same stamp must not raise this count, because the result is kept
    // for the stamp.
    const int pulls = whenFalse->pulls;
    EXPECT_EQ(sel->m_outputs[0]->R2L_GetFloat(stamp), 1.0f);
    EXPECT_EQ(whenFalse->pulls, pulls);
    sel->m_inputs[1]->L2R_TriggerId(sel->NewStamp()); // dropped: the selector is false
    EXPECT_EQ(sink->triggers, 0);
    sel->m_inputs[2]->L2R_TriggerId(sel->NewStamp()); // still false: dropped
    EXPECT_EQ(sink->triggers, 0);
    selector->b = true;
    // This trigger finds the selector turned from false to true, so it passes and the output
    // follows input 1.
    sel->m_inputs[2]->L2R_TriggerId(sel->NewStamp());
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_EQ(sel->m_outputs[0]->R2L_GetFloat(sel->NewStamp()), 2.0f);
}

TEST(Switches, TriggerSwitchGatesTriggersNotValues)
{
    TestEngine t;
    auto* ts = Make<CInstAllTriggerSwitch>(t, 1060);
    TestSource* value = Feed(t, ts, 0, kFloat);
    TestSource* on = Feed(t, ts, 1, kBoolean);
    TestSink* sink = Drain(t, ts, 0, kFloat);
    value->f = 4;
    ts->m_inputs[0]->L2R_TriggerId(ts->NewStamp());
    EXPECT_EQ(sink->triggers, 0);
    // The switch is off and has just held back a trigger, yet the pull still reads the source.
    EXPECT_EQ(ts->m_outputs[0]->R2L_GetFloat(ts->NewStamp()), 4.0f);
    on->b = true;
    ts->m_inputs[0]->L2R_TriggerId(ts->NewStamp());
    EXPECT_EQ(sink->triggers, 1);
}

TEST(Switches, TheBlockerPassesValuesAndNoTriggers)
{
    TestEngine t;
    auto* blocker = Make<CInstAllTriggerBlocker>(t, 1056);
    TestSource* source = Feed(t, blocker, 0, kFloat);
    TestSink* sink = Drain(t, blocker, 0, kFloat);
    source->f = 7;
    source->Fire();
    EXPECT_EQ(sink->triggers, 0);
    EXPECT_EQ(sink->PullFloat(), 7.0f);
}

// ---- teaching goal ----

namespace
{
// FakeClock takes no arguments, so the time it answers has to live outside it; a test moves the
// clock by writing here.
int64_t g_now = 0;
int64_t FakeClock()
{
    return g_now;
}
} // namespace

TEST(TeachingGoal, ReachedOnceWithTheSecondsSinceTheEngineStarted)
{
    TestEngine t;
    SetGoalClock(&FakeClock);
    g_now = t.engine.GetEngineState()->m_loadTime + 75;
    auto* goal = Make<CInstAllTeachingGoal>(t, 1071);
    goal->m_inputs[0]->L2R_TriggerId(goal->NewStamp());
    EXPECT_TRUE(goal->m_reached);
    EXPECT_EQ(goal->m_seconds, 75);
    // Ten seconds pass, but a goal already reached ignores further triggers and keeps its 75.
    g_now += 10;
    goal->m_inputs[0]->L2R_TriggerId(goal->NewStamp());
    EXPECT_EQ(goal->m_seconds, 75);
    const CStringArray texts = t.engine.GetGoalTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_STREQ(texts[0], "Goal1, Completed in 00:01:15");
    // Retyping its input starts it again; so does a new caption.
    goal->SetInputType(0, kConnectorTypeFloat);
    EXPECT_FALSE(goal->m_reached);
    EXPECT_EQ(goal->m_seconds, 0);
    // Reaches the goal once more, so that the new caption has something to reset.
    goal->m_inputs[0]->L2R_TriggerId(goal->NewStamp());
    goal->SetCaption("Lesson");
    EXPECT_FALSE(goal->m_reached);
    // A goal that is not reached shows its caption alone, without a time.
    EXPECT_STREQ(t.engine.GetGoalTexts()[0], "Lesson");
    // The clock outlives this test; without the reset, later goals would still take their time
    // from FakeClock.
    SetGoalClock(nullptr);
}

TEST(Loop, AStepLedBackToRunStartsNoSecondLoop)
{
    TestEngine t;
    auto* loop = Make<CInstIntLoop>(t, 272);
    Feed(t, loop, 0, kInt)->i = 5;
    TestSink* steps = Drain(t, loop, 1, kConnectorTypeTrigger);
    // Leads the loop's step output back to its own run input, so each step asks for a new run
    // while one is under way.
    Link(t, loop, 1, loop, 2);
    TestSink* done = Drain(t, loop, 2, kConnectorTypeTrigger);
    // Discards whatever the linking may have sent, so that only the run below is counted.
    steps->triggers = 0;
    loop->m_inputs[2]->L2R_TriggerId(loop->NewStamp());
    EXPECT_EQ(steps->triggers, 5);
    EXPECT_EQ(done->triggers, 1);
    // The mark of a run under way has to be cleared at its end, or the loop would look busy to the
    // next trigger.
    EXPECT_FALSE(loop->m_running);
}
