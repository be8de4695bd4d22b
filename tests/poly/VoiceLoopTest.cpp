// A loop through a one-sample delay lags one sample in the code the engine's own compile does
// not make: the voice code of a poly end point and the offline code of the signal analyser.
// y = add(delay(m), a), m = mul(y, a) with a = 1, read at y: y counts 1, 2, 3 ... from the
// start (a walk that pulled the loop in ahead of y would give 1, 1, 2, 2 ...).
#include "components/stream/poly/CInstSignalAnalyser.h"
#include "tests/support/PolyTestSupport.h"

#include <vector>

namespace
{
constexpr int kNoteOutput = 1;
constexpr int kAdd = 15, kMul = 20, kOneSampleDelay = 30, kSum = 8, kAnalyser = 145;

// The loop's three components, `a` linked to both inputs that take it; answers the add (y).
CInst* Loop(primtest::Harness& h, CInst* a, int aOutput)
{
    auto make = [&](int type)
    { return modeltest::Place(h.Root(), CreateComponent(h.Root(), type, &h.Engine(), 0, 0)); };
    CInst* add = make(kAdd);
    CInst* mul = make(kMul);
    CInst* delay = make(kOneSampleDelay);
    h.Connect(mul, 0, delay, 0);
    h.Connect(delay, 0, add, 0);
    h.Connect(a, aOutput, add, 1);
    h.Connect(add, 0, mul, 0);
    h.Connect(a, aOutput, mul, 1);
    return add;
}

// One voice of note 1: a is the note, and the sum of the voices is y of that voice.
TEST(VoiceLoop, AVoiceLoopThroughAOneSampleDelayLagsOneSample)
{
    polytest::PolyNet net;
    CInst* y = Loop(net.h, net.voices, kNoteOutput);
    CInst* sum = net.AddEndPoint(kSum);
    net.h.Connect(y, 0, sum, 0);
    net.h.Run(2);
    net.NoteOn(1, 1);
    net.h.Run(16);
    const std::vector<float> out = net.h.Series(sum, 0, 0);
    size_t start = 0;
    while (start < out.size() && out[start] == 0.0f)
        ++start;
    ASSERT_LE(start + 8, out.size()) << "the voice gave nothing";
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(out[start + k], static_cast<float>(k + 1)) << "sample " << k << " of the voice";
}

TEST(VoiceLoop, TheAnalysedLoopThroughAOneSampleDelayLagsOneSample)
{
    primtest::Harness h(16);
    auto* analyser = dynamic_cast<CInstSignalAnalyser*>(
        modeltest::Place(h.Root(), CreateComponent(h.Root(), kAnalyser, &h.Engine(), 0, 0)));
    ASSERT_NE(analyser, nullptr);
    auto* one = modeltest::Place(
        h.Root(),
        new streamtest::TestStreamComponent(h.Root(), "VoiceLoopTestOne",
                                            "float one=1;movaps xmm0,one;movaps out0,xmm0;", 0, 1));
    h.Connect(Loop(h, one, 0), 0, analyser, 0);
    h.EventSource(analyser, 1)->i = 6;
    h.EventSource(analyser, 2)->Fire();
    ASSERT_TRUE(analyser->IsCompiled());
    EXPECT_EQ(analyser->GetValues(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}
} // namespace
