// The recursion guards of links and the stamping rule, in both trigger-limit modes: a trigger
// or pull that keeps coming back through one link is passed on L + M - 1 levels deep, flags
// the link and warns the module from depth L, is cut off beyond that with the empty value, and
// leaves the depth counters at 0.
#include "engine/CSynthRooms.h"
#include "tests/support/ModelTestComponents.h"

#include "engine/CEngineState.h"
#include "engine/EngineSettings.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
struct Mode
{
    int setting;
    int limit;
    int margin;
};

class Recursion : public testing::TestWithParam<Mode>
{
  protected:
    void SetUp() override { engine_settings::SetTriggerLimit(GetParam().setting); }
    void TearDown() override
    {
        engine_settings::SetTriggerLimit(1000);
        CEngineState::ApplyLinkLimits(1000);
    }
};

// A loop component inside a module inside the root, so the warning has a module above.
struct LoopSetup
{
    explicit LoopSetup(int type = kFloat)
    {
        inner = Place(t.root, new CInstCustom(&t.engine, t.root, 0, 0));
        loop = Place(inner, new TestLoop(inner, type));
        link = Wire(inner, loop, 0, loop, 0);
    }
    TestEngine t;
    CInstCustom* inner;
    TestLoop* loop;
    CLink* link;
};
} // namespace

TEST_P(Recursion, ATriggerLoopIsCutOffAfterLPlusMMinusOneNestedPasses)
{
    const Mode m = GetParam();
    LoopSetup s;
    EXPECT_EQ(GetLinkRecursionLimit(), m.limit);
    EXPECT_EQ(GetLinkRecursionMargin(), m.margin);
    s.loop->L2R_TriggerId(s.loop->NewStamp(), 0);

    // One arrival from outside, then L + M - 1 nested ones through the link.
    const int nested = m.limit + m.margin - 1;
    EXPECT_EQ(s.loop->arrivals, 1 + nested);
    ASSERT_EQ(static_cast<int>(s.loop->flaggedAt.size()), 1 + nested);
    // The arrival at nesting depth d sees the flag once d reached L.
    EXPECT_FALSE(s.loop->flaggedAt[static_cast<size_t>(m.limit - 1)]);
    EXPECT_TRUE(s.loop->flaggedAt[static_cast<size_t>(m.limit)]);
    EXPECT_TRUE(s.link->m_flags & CLink::kFlagTriggerLimit);
    EXPECT_TRUE(s.inner->m_recursionWarning);
    EXPECT_TRUE(s.t.root->m_recursionWarning);
    EXPECT_EQ(s.link->m_triggerDepth, 0);

    // Disconnecting the flagged link clears the warnings of the module and the one above.
    s.link->Disconnect(true);
    EXPECT_FALSE(s.inner->m_recursionWarning);
    EXPECT_FALSE(s.t.root->m_recursionWarning);
    delete s.link;
}

TEST_P(Recursion, AScalarPullLoopAnswersTheEmptyValueBeyondTheMargin)
{
    const Mode m = GetParam();
    LoopSetup s;
    // Each pass adds one; the pass cut off at depth L + M adds nothing.
    EXPECT_EQ(s.loop->m_outputs[0]->R2L_GetFloat(1), static_cast<float>(m.limit + m.margin));
    EXPECT_EQ(s.link->m_pullDepth, 0);
    EXPECT_TRUE(s.link->m_flags & CLink::kFlagPullLimit);
    EXPECT_TRUE(s.inner->m_recursionWarning);

    EXPECT_EQ(s.loop->m_outputs[0]->R2L_GetInt(2), m.limit + m.margin);
    LoopSetup strings(kString);
    EXPECT_EQ(strings.loop->m_outputs[0]->R2L_GetString(3).GetLength(), m.limit + m.margin);
    EXPECT_EQ(strings.link->m_pullDepth, 0);
    LoopSetup booleans(kBoolean);
    EXPECT_FALSE(booleans.loop->m_outputs[0]->R2L_GetBoolean(4)); // the innermost answer is false
    EXPECT_EQ(booleans.loop->arrivals, m.limit + m.margin);
    EXPECT_EQ(booleans.link->m_pullDepth, 0);

    // A pull that stays below the limit clears the flag and the warning.
    s.loop->recurse = false;
    s.link->R2L_GetFloat(5);
    EXPECT_FALSE(s.link->m_flags & CLink::kFlagPullLimit);
    EXPECT_FALSE(s.inner->m_recursionWarning);
    EXPECT_FALSE(s.t.root->m_recursionWarning);
}

TEST_P(Recursion, AnArrayPullLoopLeavesTheFlagSetAndTheDepthAtZero)
{
    const Mode m = GetParam();
    LoopSetup s(kFloatArray);
    std::vector<float>* answer = s.loop->m_inputs[0]->R2L_GetFloatArray(1);
    EXPECT_EQ(answer, &s.loop->values);
    // Pulls with b = 0 .. L + M - 1 pass; the next is cut off.
    EXPECT_EQ(s.loop->arrivals, m.limit + m.margin);
    EXPECT_TRUE(s.link->m_flags & CLink::kFlagPullLimit);
    EXPECT_TRUE(s.inner->m_recursionWarning);
    EXPECT_EQ(s.link->m_pullDepth, 0);

    s.loop->recurse = false;
    s.loop->m_inputs[0]->R2L_GetFloatArray(2);
    EXPECT_FALSE(s.link->m_flags & CLink::kFlagPullLimit);
    EXPECT_FALSE(s.inner->m_recursionWarning);
}

INSTANTIATE_TEST_SUITE_P(Modes, Recursion, testing::Values(Mode{1000, 20, 1}, Mode{1, 1000, 10}));

TEST(TriggerLimit, SettingOneKeepsLimit1000AndAnyOtherValueGives20)
{
    for (int value : {1000, 0, 2, -1})
    {
        CEngineState::ApplyLinkLimits(value);
        EXPECT_EQ(GetLinkRecursionLimit(), 20) << value;
        EXPECT_EQ(GetLinkRecursionMargin(), 1) << value;
    }
    CEngineState::ApplyLinkLimits(1);
    EXPECT_EQ(GetLinkRecursionLimit(), 1000);
    EXPECT_EQ(GetLinkRecursionMargin(), 10);

    // Two engines share the pair: the last one to apply its setting decides.
    CSynth first;
    CSynth second;
    first.GetEngineState()->SetTriggerLimit(1);
    second.GetEngineState()->SetTriggerLimit(1000);
    EXPECT_EQ(GetLinkRecursionLimit(), 20);
    first.GetEngineState()->SetTriggerLimit(1);
    EXPECT_EQ(GetLinkRecursionLimit(), 1000);
    CEngineState::ApplyLinkLimits(1000);
}

// source -> A -> C and source -> B -> C: C is reached twice by one trigger.
struct Diamond
{
    Diamond()
    {
        src = Place(t.root, new TestSource(t.root, kTrigger));
        a = Place(t.root, new TestAdder(t.root, 1));
        b = Place(t.root, new TestAdder(t.root, 1));
        c = Place(t.root, new TestAdder(t.root, 1));
        Wire(t.root, src, 0, a, 0);
        Wire(t.root, src, 0, b, 0);
        Wire(t.root, a, 0, c, 0);
        Wire(t.root, b, 0, c, 0);
    }
    TestEngine t;
    TestSource* src;
    TestAdder *a, *b, *c;
};

TEST(Stamps, WithTriggerLimitOneTheStampTravelsTheWholePath)
{
    Diamond d;
    d.t.engine.GetEngineState()->SetTriggerLimit(1);
    uint32_t stamp = 77;
    EXPECT_EQ(d.a->RenewStamp(&stamp), 77u);
    EXPECT_FALSE(d.a->RenewsStamps());
    d.src->Fire();
    EXPECT_EQ(d.c->triggers, 1); // the second arrival carries a stamp C already handled
    EXPECT_EQ(d.a->received, d.c->received);
    CEngineState::ApplyLinkLimits(1000);
}

TEST(Stamps, WithAnyOtherSettingEveryHopHasAFreshStamp)
{
    Diamond d;
    ASSERT_EQ(d.t.engine.GetEngineState()->GetTriggerLimit(), 1000);
    uint32_t stamp = 77;
    const uint32_t renewed = d.a->RenewStamp(&stamp);
    EXPECT_NE(renewed, 77u);
    EXPECT_EQ(stamp, renewed);
    EXPECT_TRUE(d.a->RenewsStamps());
    d.src->Fire();
    EXPECT_EQ(d.c->triggers, 2);
}

TEST(Stamps, AreComparedAsInt32AgainstTheUint32Counter)
{
    int32_t last = -1;
    EXPECT_FALSE(CInst::SetIntIfChanged(static_cast<int32_t>(0xFFFFFFFFu), &last));
    EXPECT_TRUE(CInst::SetIntIfChanged(static_cast<int32_t>(0x80000000u), &last));
    EXPECT_EQ(last, INT32_MIN);

    // A counter that wraps past 2^31 keeps handing out distinct stamps to the test.
    TestEngine t;
    CSynthRooms::Core(t.engine).m_stampCounter = 0x7FFFFFFFu;
    auto* adder = Place(t.root, new TestAdder(t.root, 1));
    adder->L2R_TriggerId(adder->NewStamp(), 0);
    adder->L2R_TriggerId(adder->NewStamp(), 0);
    EXPECT_EQ(adder->triggers, 2);
    EXPECT_EQ(adder->received[0], 0x80000000u);

    // Without an engine the process-wide counter answers first, then counts on.
    CInst loose(0, nullptr, nullptr, 0, 0);
    const uint32_t s1 = loose.NewStamp();
    EXPECT_EQ(loose.NewStamp(), s1 + 1);
}
