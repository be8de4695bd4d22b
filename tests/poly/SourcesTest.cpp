// The host transport and MIDI stream sources through the block runner.
#include "engine/CSynth.h"
#include "engine/HostValues.h"
#include "platform/midi/MidiMessage.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <array>
#include <cstring>

namespace
{
using Lanes = std::array<float, 4>;
Lanes All(float v)
{
    return {v, v, v, v};
}

TEST(HostSources, DefaultsThenPlaying)
{
    primtest::Harness h(256);
    CInst* tempo = h.Add(470);
    CInst* signature = h.Add(469);
    CInst* ppq = h.Add(467);
    CInst* ppqDouble = h.Add(1153);
    CInst* playing = h.Add(1142);
    CInst* position = h.Add(180);
    h.Run(2);
    EXPECT_EQ(h.Lanes(tempo, 0, 1), All(120));
    EXPECT_EQ(h.Lanes(signature, 0, 1), All(4));
    EXPECT_EQ(h.Lanes(signature, 1, 1), All(4));
    EXPECT_EQ(h.Lanes(ppq, 0, 1), All(0));
    EXPECT_EQ(h.Masks(playing, 0, 1), (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(h.Lanes(position, 0, 1), All(0));

    const double beats = 150.0 / (60.0 * 44100.0);
    SetHostTempo(150.0);
    SetHostPpqPosition(2.0);
    SetHostPlaying(true);
    h.Engine().SetBeatsPerSample(beats);
    float sink[64] = {};
    float* outs[] = {sink};
    h.Engine().ProcessBlock(nullptr, outs, 64, 0, true, true);
    double expected = 2.0;
    for (int k = 0; k < 64; ++k)
    {
        EXPECT_EQ(h.Lanes(tempo, 0, 2 + k), All(150));
        EXPECT_EQ(h.Lanes(ppq, 0, 2 + k), All(static_cast<float>(expected))) << k;
        EXPECT_EQ(h.DoubleLanes(ppqDouble, 0, 2 + k)[3], expected) << k;
        EXPECT_EQ(h.Lanes(position, 0, 2 + k), All(static_cast<float>(k))) << k;
        EXPECT_EQ(h.Masks(playing, 0, 2 + k), (std::array<uint32_t, 4>{~0u, ~0u, ~0u, ~0u}));
        expected += beats;
    }
    SetHostTempo(120.0);
    SetHostPpqPosition(0.0);
    SetHostPlaying(false);
}

TEST(MidiSources, PitchBendControllerAndPressure)
{
    primtest::Harness h(64);
    CInst* bend = h.Add(1188);
    CInst* cc = h.Add(1186);
    CInst* pressure = h.Add(1187);
    modeltest::TestSource* controller = h.EventSource(cc, 1);
    controller->i = 7;
    controller->Fire();
    struct Step
    {
        CInst* target;
        MidiMessage message;
        CInst* watched;
        float value;
    };
    const Step steps[] = {
        {bend, MidiMessage(0xE0, 1, 0, 64), bend, 0.0f},
        {bend, MidiMessage(0xE0, 3, 0, 0), bend, -1.0f},
        {bend, MidiMessage(0xE0, 16, 127, 127), bend, 0.9998779296875f},
        {bend, MidiMessage(0x90, 1, 60, 100), bend, 0.9998779296875f}, // a note: unchanged
        {cc, MidiMessage(0xB0, 2, 7, 127), cc, 1.0f},
        {cc, MidiMessage(0xB0, 2, 8, 0), cc, 1.0f}, // another controller: unchanged
        {pressure, MidiMessage(0xD0, 5, 127, 0), pressure, 1.0f},
    };
    int sample = 0;
    for (const Step& s : steps)
    {
        MidiMessage m = s.message;
        s.target->L2R_MidiEvent(h.Engine().NewStamp(), &m, 0);
        h.Run(1);
        EXPECT_EQ(h.Lanes(s.watched, 0, sample), All(s.value)) << sample;
        ++sample;
    }
}
} // namespace
