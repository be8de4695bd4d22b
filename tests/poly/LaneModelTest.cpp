// The voice lanes against the model of tests/fixtures/stream/voice_lanes.py: random note on,
// off, update and velocity-0 sequences, events between blocks, every lane's mask, gate,
// trigger, global id and channel id after each block; and the channel ids of new processes.
#include "tests/support/PolyTestSupport.h"
#include "tests/support/StreamOracle.h"

#include <string>

namespace
{
constexpr int kNoteOutput = 1;
constexpr int kGateOutput = 3;
constexpr int kChannelOutput = 7;

TEST(PolyLanes, MatchTheModelBlockByBlock)
{
    for (int seed : {1, 2, 3})
    {
        const int blocks = 60;
        const streamoracle::OracleArrays model = streamoracle::Generate(
            "voice_lanes.py", std::to_string(seed) + " " + std::to_string(blocks));
        ASSERT_TRUE(model.count("ev") && model.count("np") && model.count("mask"));
        CSoundProcess::SetVoiceStartCounter(0.0f);
        polytest::PolyNet net;
        CInstStreamPolyToMonoBase* end = net.AddEndPoint(8);
        net.h.Connect(net.voices, kNoteOutput, end, 0);
        // The gate and channel outputs reach the voice code too.
        CInstStreamPolyToMonoBase* gates = net.AddEndPoint(1173);
        net.h.Connect(net.voices, kGateOutput, gates, 0);
        CInstStreamPolyToMonoBase* channels = net.AddEndPoint(1173);
        net.h.Connect(net.voices, kChannelOutput, channels, 0);
        net.h.Run(1);
        const streamoracle::OracleArray& ev = model.at("ev");
        size_t e = 0, row = 0;
        for (int block = 0; block < blocks; ++block)
        {
            for (; e < ev.Samples() && ev.At<uint32_t>(e * 4) == static_cast<uint32_t>(block); ++e)
            {
                const uint32_t kind = ev.At<uint32_t>(e * 4 + 1);
                const auto id = static_cast<int32_t>(ev.At<uint32_t>(e * 4 + 2));
                const auto note = static_cast<int>(ev.At<uint32_t>(e * 4 + 3));
                if (kind == 0)
                    net.NoteOn(id, note);
                else if (kind == 1)
                    net.NoteOff(id, note);
                else if (kind == 2)
                    net.Update(id, note, 100);
                else if (kind == 3)
                    net.Update(id, note, 0);
            }
            net.h.Run(16, 16);
            const auto& processes = net.voices->GetVoiceProcesses();
            ASSERT_EQ(processes.size(), model.at("np").At<uint32_t>(block * 4 + 1))
                << "seed " << seed << " block " << block;
            const int gateSlot = end->GetDispatcher().m_gateOffset;
            const int channelSlot = end->GetDispatcher().m_channelOffset;
            for (const CSoundProcess* p : processes)
            {
                auto expect = [&](const char* name, int offset)
                {
                    const streamoracle::OracleArray& a = model.at(name);
                    std::array<uint32_t, 4> want{};
                    for (int lane = 0; lane < 4; ++lane)
                        want[static_cast<size_t>(lane)] = a.At<uint32_t>(row * 4 + lane);
                    EXPECT_EQ(polytest::Field(p, offset), want)
                        << name << " seed " << seed << " block " << block;
                };
                expect("mask", KT_CHANNEL_MASK_OFFSET);
                expect("gate", KT_CHANNEL_GATE_OFFSET);
                expect("gate", gateSlot); // the gate output's slot, copied every sample
                expect("trig", KT_CHANNEL_TRIGGER_OFFSET);
                expect("gid", KT_CHANNEL_GLOBAL_ID_OFFSET);
                expect("chan", channelSlot);
                ++row;
            }
        }
    }
}

// Five voices: two processes with channel ids 0-3 and 4-7; when the first process has ended,
// the next new process takes 0-3 again.
TEST(PolyLanes, ChannelIdsOfNewProcesses)
{
    polytest::PolyNet net;
    CInst* end = net.AddEndPoint(8);
    net.h.Connect(net.voices, kNoteOutput, end, 0);
    net.h.Run(1);
    for (int v = 1; v <= 5; ++v)
        net.NoteOn(v, 60 + v);
    const auto& processes = net.voices->GetVoiceProcesses();
    ASSERT_EQ(processes.size(), 2u);
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(processes[0]->GetLane(lane).channelId, static_cast<float>(lane));
        EXPECT_EQ(processes[1]->GetLane(lane).channelId, static_cast<float>(4 + lane));
    }
    for (int v = 1; v <= 4; ++v)
        net.NoteOff(v);
    net.h.Run(8, 8);
    ASSERT_EQ(processes.size(), 1u);
    for (int v = 6; v <= 9; ++v) // three fill the second process, the fourth needs a new one
        net.NoteOn(v, 60);
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[1]->GetLane(0).channelId, 0.0f);
    EXPECT_EQ(processes[1]->GetLane(3).channelId, 3.0f);
    // A release for a voice no lane holds changes nothing.
    net.NoteOff(999);
    EXPECT_TRUE(processes[1]->GetLane(0).active);
}
} // namespace
