// The stream envelope in voice code: its stage per lane (1 for one sample, then 3; 4 from the
// release; 5 once the envelope's done mask is true), voices starting and releasing at
// different times, the voice ending in the end check after its envelope finished, and the
// fast-release flag of a velocity-0 update; and a linear attack-release envelope made of stream
// primitives against a Python model of it, sample for sample in every lane.
#include "tests/support/PolyTestSupport.h"
#include "tests/support/PythonOracle.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int kGateOutput = 3;

// Voice code: done (a mask) from the third sample after the gate went low.
class ReleaseTimer : public CInstStreamBase
{
  public:
    explicit ReleaseTimer(CInstCustom* parent) : CInstStreamBase(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypePolyBoolean, 0, 3);
        AppendOutput(kConnectorTypePolyBoolean, 4, 3);
        const char* key = "PolyTestReleaseTimer";
        if (!ReplaceCodeFromCache(key))
            InitCodeFromTemplate(key, "float c=0;float one=1;float three=3;movaps xmm1,c;"
                                      "addps xmm1,one;movaps xmm0,in0;andnps xmm0,xmm1;"
                                      "movaps c,xmm0;cmpps xmm0,three,5;movaps out0,xmm0;");
    }
    const char* GetRuntimeClassName() const override { return "ReleaseTimer"; }
};

TEST(PolyEnvelope, StagesFollowTheVoice)
{
    polytest::PolyNet net;
    auto* timer = modeltest::Place(net.h.Root(), new ReleaseTimer(net.h.Root()));
    CInst* env = net.Add(481);
    CInstStreamPolyToMonoBase* stages = net.AddEndPoint(1173);
    net.h.Connect(net.voices, kGateOutput, timer, 0);
    net.h.Connect(timer, 0, env, 0);
    net.h.Connect(env, 0, stages, 0);
    modeltest::TestSource* decides = net.h.EventSource(env, 1);
    decides->b = true;
    net.h.Run(1);
    ASSERT_EQ(net.voices->GetEndPoints().size(), 1u);
    EXPECT_EQ(stages->GetEnvelopeCount(), 1);
    net.NoteOn(1, 60);
    net.h.Run(4, 4);
    net.NoteOn(2, 62);
    net.h.Run(4, 4);
    net.NoteOff(1);
    net.h.Run(4, 4);
    const CSoundProcess* process = net.voices->GetVoiceProcesses().at(0);
    EXPECT_TRUE(process->GetLane(0).free); // ended in the check after its envelope finished
    EXPECT_FALSE(process->GetLane(1).free);
    net.Update(2, 62, 0);
    net.h.Run(4, 4);
    const std::vector<float> lane0 = net.h.Series(stages, 0, 0);
    const std::vector<float> lane1 = net.h.Series(stages, 0, 1);
    EXPECT_EQ(lane0, (std::vector<float>{0, 1, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 0, 0, 0, 0}));
    EXPECT_EQ(lane1, (std::vector<float>{0, 0, 0, 0, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    // The decides-end flag put the stage into the lane's release list; the velocity-0 update
    // set the fast-release flag of lane 1.
    ASSERT_EQ(process->GetLane(1).releases.size(), 1u);
    uint32_t fast = 0;
    std::memcpy(&fast, process->GetLane(1).releases[0]->fastRelease, sizeof fast);
    EXPECT_EQ(fast, 0xFFFFFFFFu);
}

// Without the decides-end flag the stage only follows the voice: the voice ends in the
// first check after its release.
TEST(PolyEnvelope, SecondaryEnvelopeDoesNotHoldTheVoice)
{
    polytest::PolyNet net;
    CInst* env = net.Add(481);
    CInstStreamPolyToMonoBase* stages = net.AddEndPoint(1173);
    net.h.Connect(net.voices, kGateOutput, env, 0); // done while the gate is set
    net.h.Connect(env, 0, stages, 0);
    net.h.Run(1);
    net.NoteOn(1, 60);
    net.h.Run(4, 4);
    const CSoundProcess* process = net.voices->GetVoiceProcesses().at(0);
    EXPECT_EQ(process->GetLane(0).releases.size(), 0u);
    EXPECT_EQ(process->GetLane(0).secondaryReleases.size(), 1u);
    net.NoteOff(1);
    net.h.Run(4, 4);
}
// The envelope: held = min(max(4 - stage, 0), 1); level = min(max(z^-1 level + held x (A + R)
// - R, 0), 1); done = z^-1 release - z^-1 level >= 1 with release = 1 - held, which decides the
// voice's end. The 4 is the voices' note output (every note is 4), which makes the network
// voice code; the other constants are event values, as a schematic's constants are: the voice
// source writes them into every lane of every voice process, and a lane start leaves them be. (A
// harness feed would not do here: it plays its block once through a cursor all processes
// share, and holds its value only in the slot a new lane binds back to 0.)
struct EnvelopeNet
{
    static constexpr float kAttack = 0.05f, kRelease = 0.03f; // not binary fractions
    polytest::PolyNet net;
    CInst* env = nullptr;
    CInstStreamPolyToMonoBase* lanes = nullptr;

    EnvelopeNet()
    {
        constexpr int kNoteOutput = 1;
        auto constant = [&](CInst* c, int input, float v)
        {
            auto* source = modeltest::Place(
                net.h.Root(), new modeltest::TestSource(net.h.Root(), kConnectorTypeFloat));
            source->f = v;
            net.h.Connect(source, 0, c, input);
        };
        auto op = [&](int typeId, CInst* a, CInst* b)
        {
            CInst* c = net.Add(typeId);
            if (a)
                net.h.Connect(a, 0, c, 0);
            if (b)
                net.h.Connect(b, 0, c, 1);
            return c;
        };
        constexpr int kAdd = 15, kSub = 295, kMul = 20, kMin = 86, kMax = 85, kGte = 321, kZ = 30;
        env = net.Add(481);
        CInst* fromFour = net.Add(kSub);
        net.h.Connect(net.voices, kNoteOutput, fromFour, 0);
        net.h.Connect(env, 0, fromFour, 1);
        CInst* floor0 = op(kMax, fromFour, nullptr);
        constant(floor0, 1, 0.0f);
        CInst* held = op(kMin, floor0, nullptr);
        constant(held, 1, 1.0f);
        CInst* scaled = op(kMul, held, nullptr);
        constant(scaled, 1, kAttack + kRelease);
        CInst* step = op(kSub, scaled, nullptr);
        constant(step, 1, kRelease);
        CInst* prevLevel = net.Add(kZ);
        CInst* sum = op(kAdd, prevLevel, step);
        CInst* low = op(kMax, sum, nullptr);
        constant(low, 1, 0.0f);
        CInst* level = op(kMin, low, nullptr);
        constant(level, 1, 1.0f);
        net.h.Connect(level, 0, prevLevel, 0);
        CInst* release = net.Add(kSub);
        constant(release, 0, 1.0f);
        net.h.Connect(held, 0, release, 1);
        CInst* prevRelease = op(kZ, release, nullptr);
        CInst* silence = op(kSub, prevRelease, prevLevel);
        CInst* done = op(kGte, silence, nullptr);
        constant(done, 1, 1.0f);
        net.h.Connect(done, 0, env, 0);
        net.h.EventSource(env, 1)->b = true; // the envelope decides when the voice ends
        lanes = net.AddEndPoint(1173);
        net.h.Connect(level, 0, lanes, 0);
    }
};

// (sample, voice, on), all at block starts; the lane the voice takes, for the model.
struct EnvelopeEvent
{
    int sample, voice;
    bool on;
    int lane;
};

// Runs the events and compares every sample of every lane with the model; by the end every
// voice has been released and its envelope has finished, so its process has ended.
void ExpectEnvelopeMatchesTheModel(const std::vector<EnvelopeEvent>& events)
{
    constexpr int kSamples = 200, kBlock = 4;
    EnvelopeNet e;
    polytest::PolyNet& net = e.net;
    std::string text;
    int at = 0;
    for (const EnvelopeEvent& ev : events)
    {
        if (ev.sample > at)
            net.h.Run(ev.sample - at, kBlock);
        at = ev.sample;
        if (ev.on)
            net.NoteOn(ev.voice, 4, 127);
        else
            net.NoteOff(ev.voice);
        text += (text.empty() ? "" : ",") + std::to_string(ev.sample) + (ev.on ? ":on:" : ":off:") +
                std::to_string(ev.lane);
    }
    if (kSamples > at)
        net.h.Run(kSamples - at, kBlock);

    char a[32], r[32];
    std::snprintf(a, sizeof a, "%.9g", static_cast<double>(EnvelopeNet::kAttack));
    std::snprintf(r, sizeof r, "%.9g", static_cast<double>(EnvelopeNet::kRelease));
    const std::vector<std::string> model = pythonoracle::Lines(
        pythonoracle::Run("stream/envelope_model.py",
                          {std::to_string(kSamples), std::to_string(kBlock), a, r, text}));
    ASSERT_EQ(model.size(), static_cast<size_t>(kSamples));
    int shaped = 0;
    for (int n = 0; n < kSamples; ++n)
    {
        const std::array<float, 4> v = net.h.Lanes(e.lanes, 0, n);
        char line[64];
        uint32_t bits[4];
        std::memcpy(bits, v.data(), sizeof bits);
        std::snprintf(line, sizeof line, "%08x %08x %08x %08x", bits[0], bits[1], bits[2], bits[3]);
        ASSERT_EQ(std::string(line), model[static_cast<size_t>(n)]) << "sample " << n;
        for (float x : v)
            shaped += x > 0.0f && x < 1.0f;
    }
    EXPECT_GT(shaped, 150); // attacks and releases, not only steps
    EXPECT_TRUE(net.voices->GetVoiceProcesses().empty());
}

// Four voices start together in a fresh process and release at different times, one during
// its attack; a fifth voice starts after that process ended, in a new one.
TEST(PolyEnvelope, AnEnvelopeOfPrimitivesMatchesThePythonModelInEveryLane)
{
    ExpectEnvelopeMatchesTheModel({{4, 1, true, 0},
                                   {4, 2, true, 1},
                                   {4, 3, true, 2},
                                   {4, 4, true, 3},
                                   {16, 2, false, 1},
                                   {40, 1, false, 0},
                                   {52, 4, false, 3},
                                   {60, 3, false, 2},
                                   {120, 5, true, 0},
                                   {140, 5, false, 0}});
}

// Voices that start while others of their process play, one of them in the lane a finished
// voice left: each new lane starts from the envelope's first stage and silent delays, and the
// lanes already playing go on undisturbed.
TEST(PolyEnvelope, VoicesStartingInARunningProcessStartTheirEnvelopeAfresh)
{
    ExpectEnvelopeMatchesTheModel({{4, 1, true, 0},
                                   {12, 2, true, 1},
                                   {20, 3, true, 2},
                                   {28, 2, false, 1},
                                   {32, 4, true, 3},
                                   {44, 1, false, 0},
                                   {72, 5, true, 1},
                                   {80, 3, false, 2},
                                   {88, 4, false, 3},
                                   {100, 5, false, 1}});
}
} // namespace
