// Sample rate, tempo and time signature components against the engine and the process-wide
// host values.
#include "components/host/CInstHostTiming.h"
#include "engine/ComponentFactory.h"
#include "engine/HostValues.h"
#include "tests/support/MakeComponent.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
// Runs the host and plugin value components in a TestEngine, with TestSource feeding their inputs
// and TestSink recording triggers and pulling outputs. A host tempo or time signature is set first
// and reaches the sinks through NotifyHostValueListeners. A sample rate change instead goes
// through the setter component to the engine and from there to the rate component. The host values
// belong to the process and not to the test engine, so the test puts back what it changed before
// it ends.
TEST(HostTiming, TempoAndTimeSignatureFollowTheHost)
{
    TestEngine t;
    auto* tempo = MakeComponent<CInstTempo>(t, 474);
    auto* sig = MakeComponent<CInstTimeSignature>(t, 495);
    ASSERT_NE(tempo, nullptr);
    ASSERT_NE(sig, nullptr);
    auto* tempoSink = Place(t.root, new TestSink(t.root, kFloat));
    auto* numSink = Place(t.root, new TestSink(t.root, kFloat));
    auto* denSink = Place(t.root, new TestSink(t.root, kFloat));
    Wire(t.root, tempo, 0, tempoSink, 0);
    Wire(t.root, sig, 0, numSink, 0);
    Wire(t.root, sig, 1, denSink, 0);
    NotifyHostValueListeners(); // nothing pending from before
    // The notify just before may have triggered this sink, so the count is cleared and the 1
    // expected below belongs to the change to 98.5.
    tempoSink->triggers = 0;
    EXPECT_EQ(tempoSink->PullFloat(), 120.0f);
    EXPECT_EQ(numSink->PullFloat(), 4.0f);
    EXPECT_EQ(denSink->PullFloat(), 4.0f);
    SetHostTempo(98.5);
    NotifyHostValueListeners();
    EXPECT_EQ(tempoSink->triggers, 1);
    EXPECT_EQ(tempoSink->PullFloat(), 98.5f);
    // This count was not cleared, so 0 also shows that neither the wiring nor the first notify
    // fired the time signature output.
    EXPECT_EQ(numSink->triggers, 0);
    SetHostTimeSigDenominator(8);
    NotifyHostValueListeners();
    EXPECT_EQ(denSink->triggers, 1);
    EXPECT_EQ(denSink->PullFloat(), 8.0f);
    // 120 and 4 are what the first checks expect to find. The notify after them leaves no change
    // pending for the next test.
    SetHostTempo(120.0);
    SetHostTimeSigDenominator(4);
    NotifyHostValueListeners();
}

TEST(HostTiming, SampleRateAndItsSetter)
{
    TestEngine t;
    t.engine.SetSampleRate(44100, true);
    auto* rate = MakeComponent<CInstSampleRate>(t, 472);
    auto* set = MakeComponent<CInstSetSampleRate>(t, 556);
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
    // Assigning value->i sends nothing. The setter pulls the new rate from input 0 when input 1 is
    // triggered.
    set->L2R_TriggerId(5, 1);
    EXPECT_EQ(t.engine.GetSampleRate(), 48000.0f);
    EXPECT_EQ(rateSink->triggers, 1);
    EXPECT_EQ(rateSink->PullFloat(), 48000.0f);
    EXPECT_EQ(setSink->triggers, 0); // an in-range change is announced by the rate components

    value->i = 250000;
    set->L2R_TriggerId(6, 1);
    // 250000 is limited to 192000. The setter's own output fires here, with the stamp of the
    // trigger, because the rate it was given was not the rate it set.
    EXPECT_EQ(t.engine.GetSampleRate(), 192000.0f);
    EXPECT_EQ(setSink->stamps, (std::vector<uint32_t>{6}));

    set->L2R_TriggerId(7, 0); // only input 1 acts
    value->i = 192000;
    set->L2R_TriggerId(8, 1); // the rate it has already
    EXPECT_EQ(setSink->triggers, 1);
    // The shared rate is read without naming an engine, yet it has followed this engine to its
    // limited rate.
    EXPECT_EQ(CInstSampleRate::GetSharedSampleRate(), 192000.0f);
    t.engine.SetSampleRate(44100, false);
}
// The question travels up input 0; nothing in the system answers it from the host, so an
// unlinked path or a plain source answers false.
class CanDoAnswer : public CInst
{
  public:
    explicit CanDoAnswer(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeTemplate, 2, 3);
    }
    bool R2L_GetVstCanDo(uint32_t, CString canDo, int) override
    {
        // Kept so the test can check that the text from input 1 arrives unchanged, even when the
        // answer itself causes no trigger.
        asked = canDo;
        return answer;
    }
    bool answer = false;
    CString asked;
};

TEST(HostTiming, CanDoAsksUpItsFirstInput)
{
    TestEngine t;
    auto* canDo = MakeComponent<CInstVstCanDo>(t, 141);
    ASSERT_NE(canDo, nullptr);
    auto* answerer = Place(t.root, new CanDoAnswer(t.root));
    auto* text = Place(t.root, new TestSource(t.root, kString));
    auto* sink = Place(t.root, new TestSink(t.root, kBoolean));
    Wire(t.root, canDo, 1, sink, 0);
    // Called directly as the step that follows loading. Inputs 0 and 1 are still unlinked here, so
    // the answer is false.
    canDo->ReLinkStreamInputs();
    EXPECT_EQ(sink->triggers, 1); // after loading, whatever the answer
    EXPECT_FALSE(canDo->R2L_GetBoolean(1, 1));
    Wire(t.root, answerer, 0, canDo, 0);
    Wire(t.root, text, 0, canDo, 1);
    text->s = "sendVstMidiEvent";
    // The question is asked again, as the answerer's record shows, but false after false sends no
    // trigger.
    canDo->L2R_TriggerId(5, 1);
    EXPECT_EQ(sink->triggers, 1); // the same answer: silent
    EXPECT_EQ(answerer->asked, "sendVstMidiEvent");
    answerer->answer = true;
    // A trigger on input 0 asks again too. The answer turns from false to true, so this one passes
    // on with stamp 6.
    canDo->L2R_TriggerId(6, 0);
    EXPECT_EQ(sink->stamps.back(), 6u);
    EXPECT_TRUE(canDo->R2L_GetBoolean(1, 1));
}
TEST(HostTiming, PluginInfoReadsItsInputs)
{
    TestEngine t;
    auto* info = MakeComponent<CInstVSTPluginInfo>(t, 427);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->IsTypeInputLinked());
    // A missing type reads as zero, so IsTypeInputLinked is needed to tell it from a linked 0.
    EXPECT_TRUE(info->IsTypeInputZero());
    EXPECT_EQ(info->GetVersionInput(), "");
    auto* type = Place(t.root, new TestSource(t.root, kInt));
    auto* name = Place(t.root, new TestSource(t.root, kString));
    auto* version = Place(t.root, new TestSource(t.root, kInt));
    Wire(t.root, type, 0, info, 0);
    Wire(t.root, name, 0, info, 1);
    // Input 2 is left out on purpose, which is why the vendor text is still empty below.
    Wire(t.root, version, 0, info, 3);
    type->i = 1;
    name->s = "Glass";
    version->i = 1203;
    EXPECT_TRUE(info->IsTypeInputLinked());
    EXPECT_FALSE(info->IsTypeInputZero());
    EXPECT_EQ(info->GetNameInput(), "Glass");
    EXPECT_EQ(info->GetVendorInput(), "");
    // The source is an int, so the number 1203 has to come back as text.
    EXPECT_EQ(info->GetVersionInput(), "1203");
}
} // namespace
