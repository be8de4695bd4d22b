// The signal analyser runs the network feeding it offline on a process of its own: the values
// of a counter network, cycle counts above 0, and counts of 0 and below analysing one sample.
#include "components/stream/poly/CInstSignalAnalyser.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <vector>

namespace
{
TEST(SignalAnalyser, ValuesAndCycles)
{
    for (auto [count, samples] :
         {std::pair{5, 5}, std::pair{1, 1}, std::pair{0, 1}, std::pair{-5, 1}, std::pair{300, 300}})
    {
        primtest::Harness h(16);
        auto* analyser = dynamic_cast<CInstSignalAnalyser*>(
            modeltest::Place(h.Root(), CreateComponent(h.Root(), 145, &h.Engine(), 0, 0)));
        ASSERT_NE(analyser, nullptr);
        auto* ramp = modeltest::Place(
            h.Root(), new streamtest::TestStreamComponent(
                          h.Root(), "AnalyserTestRamp",
                          "float n=0;float one=1;float half=0.5;stage0;movaps xmm0,half;"
                          "movaps n,xmm0;stage2;movaps xmm0,n;addps xmm0,one;movaps n,xmm0;"
                          "movaps out0,xmm0;",
                          0, 1));
        h.Connect(ramp, 0, analyser, 0);
        modeltest::TestSource* n = h.EventSource(analyser, 1);
        n->i = count;
        h.EventSource(analyser, 2)->Fire();
        ASSERT_TRUE(analyser->IsCompiled());
        std::vector<float> expected;
        for (int i = 0; i < samples; ++i)
            expected.push_back(1.5f + static_cast<float>(i)); // the init code ran first
        EXPECT_EQ(analyser->GetValues(), expected) << count;
        ASSERT_EQ(analyser->GetCycles().size(), static_cast<size_t>(samples));
        for (float c : analyser->GetCycles())
            EXPECT_GT(c, 0.0f);
        EXPECT_EQ(analyser->R2L_GetFloatArray(0, 0), &analyser->GetValues());
        EXPECT_EQ(analyser->R2L_GetFloatArray(0, 2), &analyser->GetCycles());
        EXPECT_TRUE(analyser->IsExcludedFromVoices());
    }
}

// An unlinked input analyses zeros.
TEST(SignalAnalyser, UnlinkedInputGivesZeros)
{
    primtest::Harness h(16);
    auto* analyser = dynamic_cast<CInstSignalAnalyser*>(
        modeltest::Place(h.Root(), CreateComponent(h.Root(), 145, &h.Engine(), 0, 0)));
    modeltest::TestSource* n = h.EventSource(analyser, 1);
    n->i = 3;
    h.EventSource(analyser, 2)->Fire();
    EXPECT_EQ(analyser->GetValues(), (std::vector<float>{0, 0, 0}));
}
} // namespace
