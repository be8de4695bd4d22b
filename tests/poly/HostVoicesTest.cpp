// FL Studio's voices (486) feeding the voice source (366) of a poly network: a voice the host
// side starts gets a lane of a voice process, and the voice source tells the voices component
// which, so that a stolen voice's lane plays the new note and answers to the new voice.
#include "components/host/CInstFPVoices.h"
#include "tests/support/PolyTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
constexpr int kNoteOutput = 1;

// Start pitch at byte 8, volume at 24, cents at 28.
std::array<float, 8> Params(float pitch)
{
    return {0, 0, pitch, 0, 0, 0, 1.0f, pitch * 100};
}
} // namespace

TEST(HostVoices, AHostVoiceGetsItsLaneAndAStolenLaneAnswersToTheNewVoice)
{
    polytest::PolyNet net;
    CInst* end = net.AddEndPoint(1165);
    ASSERT_NE(end, nullptr);
    net.h.Connect(net.voices, kNoteOutput, end, 0);
    auto* fl = dynamic_cast<CInstFPVoices*>(net.Add(CInstFPVoices::kTypeId));
    ASSERT_NE(fl, nullptr);
    modeltest::Wire(net.h.Root(), fl, 0, net.voices, 0);
    auto* limit =
        modeltest::Place(net.h.Root(), new modeltest::TestSource(net.h.Root(), kConnectorTypeInt));
    limit->i = 1;
    modeltest::Wire(net.h.Root(), limit, 0, fl, 1);
    net.h.Run(4);
    ASSERT_EQ(net.voices->GetEndPoints().size(), 1u);

    const auto first = Params(60);
    FPVoiceRecord* a = fl->TriggerVoice(first.data(), 1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(net.voices->GetVoiceProcesses().size(), 1u);
    CSoundProcess* process = net.voices->GetVoiceProcesses()[0];
    EXPECT_EQ(a->polyVoice, process);
    EXPECT_EQ(a->lane, 0);
    EXPECT_EQ(process->GetLane(0).voiceId, a->voiceId);
    EXPECT_FALSE(process->GetLane(0).free);

    // At the limit of one, the next note steals the lane.
    const auto second = Params(62);
    FPVoiceRecord* b = fl->TriggerVoice(second.data(), 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->polyVoice, process);
    EXPECT_EQ(process->GetLane(0).voiceId, b->voiceId);
    EXPECT_EQ(fl->GetActiveVoices().size(), 1u);
    // The release reaches the lane through the new voice's id.
    fl->ReleaseVoice(b);
    EXPECT_FALSE(process->GetLane(0).active);
}
