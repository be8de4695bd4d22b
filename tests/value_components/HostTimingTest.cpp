// Sample rate, tempo and time signature components against the engine and the process-wide
// host values.
#include "components/host/CInstHostTiming.h"
#include "engine/ComponentFactory.h"
#include "engine/HostValues.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
template <class T> T* Make(TestEngine& t, int typeId)
{
    auto* c = dynamic_cast<T*>(CreateComponentById(typeId, &t.engine, t.root, 0, 0));
    EXPECT_NE(c, nullptr) << typeId;
    return c ? Place(t.root, c) : nullptr;
}

TEST(HostTiming, TempoAndTimeSignatureFollowTheHost)
{
    TestEngine t;
    auto* tempo = Make<CInstTempo>(t, 474);
    auto* sig = Make<CInstTimeSignature>(t, 495);
    ASSERT_NE(tempo, nullptr);
    ASSERT_NE(sig, nullptr);
    auto* tempoSink = Place(t.root, new TestSink(t.root, kFloat));
    auto* numSink = Place(t.root, new TestSink(t.root, kFloat));
    auto* denSink = Place(t.root, new TestSink(t.root, kFloat));
    Wire(t.root, tempo, 0, tempoSink, 0);
    Wire(t.root, sig, 0, numSink, 0);
    Wire(t.root, sig, 1, denSink, 0);
    NotifyHostValueListeners(); // nothing pending from before
    tempoSink->triggers = 0;
    EXPECT_EQ(tempoSink->PullFloat(), 120.0f);
    EXPECT_EQ(numSink->PullFloat(), 4.0f);
    EXPECT_EQ(denSink->PullFloat(), 4.0f);
    SetHostTempo(98.5);
    NotifyHostValueListeners();
    EXPECT_EQ(tempoSink->triggers, 1);
    EXPECT_EQ(tempoSink->PullFloat(), 98.5f);
    EXPECT_EQ(numSink->triggers, 0);
    SetHostTimeSigDenominator(8);
    NotifyHostValueListeners();
    EXPECT_EQ(denSink->triggers, 1);
    EXPECT_EQ(denSink->PullFloat(), 8.0f);
    SetHostTempo(120.0);
    SetHostTimeSigDenominator(4);
    NotifyHostValueListeners();
}

TEST(HostTiming, SampleRateAndItsSetter)
{
    TestEngine t;
    t.engine.SetSampleRate(44100, true);
    auto* rate = Make<CInstSampleRate>(t, 472);
    auto* set = Make<CInstSetSampleRate>(t, 556);
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(set, nullptr);
    auto* rateSink = Place(t.root, new TestSink(t.root, kFloat));
    auto* setSink = Place(t.root, new TestSink(t.root, kTrigger));
    auto* value = Place(t.root, new TestSource(t.root, kInt));
    Wire(t.root, rate, 0, rateSink, 0);
    Wire(t.root, set, 0, setSink, 0);
    Wire(t.root, value, 0, set, 0);
    EXPECT_EQ(rateSink->PullFloat(), 44100.0f);

    value->i = 48000;
    set->L2R_TriggerId(5, 1);
    EXPECT_EQ(t.engine.GetSampleRate(), 48000.0f);
    EXPECT_EQ(rateSink->triggers, 1);
    EXPECT_EQ(rateSink->PullFloat(), 48000.0f);
    EXPECT_EQ(setSink->triggers, 0); // an in-range change is announced by the rate components

    value->i = 250000;
    set->L2R_TriggerId(6, 1);
    EXPECT_EQ(t.engine.GetSampleRate(), 192000.0f);
    EXPECT_EQ(setSink->stamps, (std::vector<uint32_t>{6}));

    set->L2R_TriggerId(7, 0); // only input 1 acts
    value->i = 192000;
    set->L2R_TriggerId(8, 1); // the rate it has already
    EXPECT_EQ(setSink->triggers, 1);
    EXPECT_EQ(CInstSampleRate::GetSharedSampleRate(), 192000.0f);
    t.engine.SetSampleRate(44100, false);
}
} // namespace
