// The poly-to-mono dispatchers through the block runner: voices started on a voice source,
// their note output reduced by each end point into the main process.
#include "components/stream/poly/CInstStreamPolyToMono.h"
#include "tests/support/PolyTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int kNoteOutput = 1;

struct Case
{
    int typeId;
    std::array<float, 4> none;   // no voice process
    std::array<float, 4> voices; // voices with notes 1, 2, 3
};

TEST(PolyDispatch, SumPackedMaxMinOfThreeVoices)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {8, {0, 0, 0, 0}, {6, 6, 6, 6}},
        {1173, {0, 0, 0, 0}, {1, 2, 3, 0}},
        {1113, {-inf, -inf, -inf, -inf}, {3, 3, 3, 3}},
        {1175, {-inf, -inf, -inf, -inf}, {1, 2, 3, -inf}},
        {1112, {inf, inf, inf, inf}, {1, 1, 1, 1}},
        {1174, {inf, inf, inf, inf}, {1, 2, 3, inf}},
        {1165, {0, 0, 0, 0}, {6, 6, 6, 6}},
    };
    polytest::PolyNet net;
    std::vector<CInst*> ends;
    for (const Case& c : cases)
    {
        ends.push_back(net.AddEndPoint(c.typeId));
        ASSERT_NE(ends.back(), nullptr) << c.typeId;
        net.h.Connect(net.voices, kNoteOutput, ends.back(), 0);
    }
    net.h.Run(4);
    ASSERT_EQ(net.voices->GetEndPoints().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(net.h.Lanes(ends[i], 0, 3), cases[i].none) << cases[i].typeId;
    for (int v = 1; v <= 3; ++v)
        net.NoteOn(v, v);
    ASSERT_EQ(net.voices->GetVoiceProcesses().size(), 1u);
    net.h.Run(4);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(net.h.Lanes(ends[i], 0, 7), cases[i].voices) << cases[i].typeId;
}

// A voice component that counts the runs of the voice code in each lane (its input, not read,
// links it to the voice source).
streamtest::TestStreamComponent* NewRunCounter(CInstCustom* root)
{
    return modeltest::Place(root,
                            new streamtest::TestStreamComponent(
                                root, "PolyTestRunCounter",
                                "float n=0;float one=1;movaps xmm0,n;addps xmm0,one;movaps n,xmm0;"
                                "movaps out0,xmm0;",
                                1, 1));
}

// Hop 1, 3 and 5000 run the voices every 2nd, 4th and 4096th sample of the running counter.
TEST(PolyDispatch, HopRunsTheVoicesEveryHopSamples)
{
    EXPECT_EQ(CInstStreamPolyToMonoHop::HopOf(-3), 1);
    EXPECT_EQ(CInstStreamPolyToMonoHop::HopOf(0), 1);
    for (int c = 2; c <= 5000; ++c)
    {
        int p = 1;
        while (p < c)
            p *= 2;
        ASSERT_EQ(CInstStreamPolyToMonoHop::HopOf(c), std::min(p, 4096)) << c;
    }
    for (auto [input, hop] : {std::pair{1, 2}, std::pair{3, 4}, std::pair{5000, 4096},
                              std::pair{0, 1}, std::pair{-7, 1}})
    {
        polytest::PolyNet net;
        auto* end = static_cast<CInstStreamPolyToMonoHop*>(net.AddEndPoint(1165));
        CInst* counter = NewRunCounter(net.h.Root());
        net.h.Connect(net.voices, kNoteOutput, counter, 0);
        net.h.Connect(counter, 0, end, 0);
        modeltest::TestSource* source = net.h.EventSource(end, 1);
        source->i = input;
        source->Fire();
        EXPECT_EQ(end->GetHopMask(), hop - 1) << input;
        net.h.Run(1);
        net.NoteOn(1, 60);
        const int samples = 8191;
        net.h.Run(samples);
        const std::vector<float> out = net.h.Series(end, 0, 0);
        int runs = 0;
        for (int s = 1; s <= samples; ++s)
        {
            const bool ran = out[static_cast<size_t>(s)] != out[static_cast<size_t>(s - 1)];
            ASSERT_EQ(ran, s % hop == 0) << "hop " << hop << " sample " << s;
            runs += ran ? 1 : 0;
        }
        EXPECT_EQ(runs, samples / hop) << hop;
    }
}

// Two voice processes; a selection of 1.0 gives the second process's lanes, 2.0 and -1.0
// give zeros while both processes still run.
TEST(PolyDispatch, SelectiveTakesOneProcess)
{
    for (auto [select, expected] : {std::pair{1.0f, std::array<float, 4>{5, 0, 0, 0}},
                                    std::pair{0.0f, std::array<float, 4>{1, 2, 3, 4}},
                                    std::pair{2.0f, std::array<float, 4>{0, 0, 0, 0}},
                                    std::pair{-1.0f, std::array<float, 4>{0, 0, 0, 0}}})
    {
        polytest::PolyNet net;
        CInst* end = net.AddEndPoint(1177);
        CInst* sum = net.AddEndPoint(8);
        net.h.Connect(net.voices, kNoteOutput, end, 0);
        net.h.Connect(net.voices, kNoteOutput, sum, 0);
        net.h.Feed(end, 1, primtest::Same(std::vector<float>{select}));
        net.h.Run(2);
        for (int v = 1; v <= 5; ++v)
            net.NoteOn(v, v);
        ASSERT_EQ(net.voices->GetVoiceProcesses().size(), 2u);
        net.h.Run(4);
        EXPECT_EQ(net.h.Lanes(end, 0, 5), expected) << select;
        EXPECT_EQ(net.h.Lanes(sum, 0, 5)[0], 15.0f);
    }
}

// PolyImpulse: a trigger starts one voice whose stream is one 1.0 then zeros; a second
// trigger while it lives does nothing; after it ended, a trigger gives a new single 1.0.
TEST(PolyDispatch, PolyImpulseGivesOneSample)
{
    polytest::PolyNet net;
    CInst* impulse = net.Add(36);
    CInst* end = net.AddEndPoint(8);
    net.h.Connect(impulse, 0, end, 0);
    net.h.Run(3);
    impulse->L2R_TriggerId(net.h.Engine().NewStamp(), 0);
    impulse->L2R_TriggerId(net.h.Engine().NewStamp(), 0);
    net.h.Run(61, 61); // the voice ends in the end check after this block
    impulse->L2R_TriggerId(net.h.Engine().NewStamp(), 0);
    net.h.Run(64);
    const std::vector<float> out = net.h.Series(end, 0, 0);
    std::vector<int> ones;
    for (size_t s = 0; s < out.size(); ++s)
    {
        if (out[s] == 1.0f)
            ones.push_back(static_cast<int>(s));
        else
            EXPECT_EQ(out[s], 0.0f) << s;
    }
    EXPECT_EQ(ones, (std::vector<int>{3, 64}));
}
} // namespace
