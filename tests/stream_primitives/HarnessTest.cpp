// The harness itself: every lane of a feed reaches the component, every sample is recorded,
// a short feed holds its last value, and double and mask feeds keep their bits.
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

using primtest::Harness;

TEST(StreamPrimitiveHarness, TheAdderSumsEachLaneOfEverySample)
{
    Harness h;
    CInstStreamBase* add = h.Add(15);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->GetCode(), nullptr);
    EXPECT_FALSE(add->HasErrorFlag());
    std::vector<float> ramp(1000), steps(1000);
    for (int i = 0; i < 1000; ++i)
    {
        ramp[static_cast<size_t>(i)] = 0.5f * static_cast<float>(i);
        steps[static_cast<size_t>(i)] = i < 500 ? -1.0f : 3.0f;
    }
    h.Feed(add, 0, {ramp, steps, ramp, std::vector<float>{7.0f}});
    h.Feed(add, 1, primtest::Same(steps));
    h.Run(300, 64);
    h.Run(700);
    ASSERT_EQ(h.Recorded(add, 0), 1000);
    for (int s = 0; s < 1000; ++s)
    {
        const float r = ramp[static_cast<size_t>(s)], t = steps[static_cast<size_t>(s)];
        EXPECT_EQ(h.Lanes(add, 0, s), (std::array<float, 4>{r + t, 2 * t, r + t, 7.0f + t})) << s;
    }
}

TEST(StreamPrimitiveHarness, AFeedEndsHoldingAndDoublesKeepTheirBits)
{
    Harness h(64);
    CInstStreamBase* add = h.Add(522); // the double adder
    ASSERT_NE(add, nullptr);
    const std::vector<double> a = {1e300, -0.0, 1.0 / 3.0};
    h.FeedDouble(add, 0, {a, a, a, a});
    h.Run(10);
    for (int s = 0; s < 10; ++s)
    {
        const double v = a[static_cast<size_t>(std::min(s, 2))] + 0.0;
        EXPECT_EQ(h.DoubleLanes(add, 0, s), (std::array<double, 4>{v, v, v, v})) << s;
    }
    EXPECT_EQ(h.Series<double>(add, 0, 3).size(), 10u);
}

TEST(StreamPrimitiveHarness, AnEventSourceOfTheInputsTypeFeedsAnEventInput)
{
    Harness h;
    auto* sink = h.Place(new modeltest::TestSink(h.Root(), modeltest::kInt));
    modeltest::TestSource* source = h.EventSource(sink, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->m_outputs[0]->GetType(), modeltest::kInt);
    source->i = 41;
    source->Fire();
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_EQ(sink->PullInt(), 41);
}
