// The stream envelope in voice code: its stage per lane (1 for one sample, then 3; 4 from the
// release; 5 once the envelope's done mask is true), voices starting and releasing at
// different times, the voice ending in the end check after its envelope finished, and the
// fast-release flag of a velocity-0 update.
#include "tests/support/PolyTestSupport.h"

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
    EXPECT_TRUE(net.voices->GetVoiceProcesses().empty());
}
} // namespace
