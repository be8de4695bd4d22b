// The dezipper: its smoothing length in samples follows the time input and the sample rate
// (0 counting as 40 ms, whole periods of 128 samples, against the numpy reference); it is
// stored as a plain primitive under its current id; its inside is resource 4005: the glide
// and the integer edit box that gives it the length, between the module's connectors.
#include "HistoryShapeTableSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include "components/stream/primitives/CInstStreamGlide.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CInstInput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using historytest::RunOracle;

namespace
{
int ReferenceLength(float ms, float rate)
{
    return std::stoi(RunOracle("glide.py", {"dezip", std::to_string(ms), std::to_string(rate)}));
}

TEST(Dezipper, LengthIsWholePeriodsOfTheTimeAtTheRate)
{
    struct Case
    {
        float ms;
        float rate;
        int samples;
    };
    const Case cases[] = {
        {0.0f, 44100.0f, 1664},   {0.0f, 96000.0f, 3840},     {2.0f, 44100.0f, 0},
        {40.0f, 44100.0f, 1664},  {1000.0f, 44100.0f, 44032}, {3.0f, 48000.0f, 128},
        {-10.0f, 44100.0f, -384},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(CInstStreamDezip::SmoothingSamples(c.ms, c.rate), c.samples);
        EXPECT_EQ(ReferenceLength(c.ms, c.rate), c.samples);
    }
}

TEST(Dezipper, FollowsTheSampleRateAndTheTimeInput)
{
    modeltest::TestEngine t;
    t.engine.SetSampleRate(44100, true);
    // 534 is read as 535.
    CInst* made = CreateComponentById(534, &t.engine, t.root, 5, 6);
    ASSERT_NE(made, nullptr);
    modeltest::Place(t.root, made);
    auto* dezip = dynamic_cast<CInstStreamDezip*>(made);
    ASSERT_NE(dezip, nullptr);
    EXPECT_EQ(dezip->GetSymbol()->GetTypeId(), 535);
    EXPECT_EQ(dezip->GetSmoothingSamples(), 1664);
    t.engine.SetSampleRate(96000, false);
    EXPECT_EQ(dezip->GetSmoothingSamples(), 3840);

    auto* time = modeltest::Place(t.root, new modeltest::TestSource(t.root, kConnectorTypeFloat));
    modeltest::Wire(t.root, time, 0, dezip, 1);
    time->f = 2.0f;
    time->Fire();
    EXPECT_EQ(dezip->GetSmoothingSamples(), 128); // 2 x 96000 / 128000 = 1.5
    time->f = 10.0f;
    time->Fire();
    EXPECT_EQ(dezip->GetSmoothingSamples(), 7 * 128); // 10 x 96000 / 128000 = 7.5
    t.engine.SetSampleRate(44100, false);
}

TEST(Dezipper, IsStoredAsAPlainPrimitive)
{
    modeltest::TestEngine t;
    std::unique_ptr<CInst> dezip(CreateComponentById(535, &t.engine, t.root, 17, 23));
    ASSERT_NE(dezip, nullptr);
    dezip->m_caption = "smooth";
    // Type 535, x 17, y 23 (16-bit each), the caption with its length byte: nothing else.
    const std::vector<uint8_t> expected = {0x17, 0x02, 17,  0,   23,  0,  6,
                                           's',  'm',  'o', 'o', 't', 'h'};
    EXPECT_EQ(SaveRecord(dezip.get()), expected);
}

TEST(Dezipper, InsideHoldsTheGlideAndTheEditBoxThatTimesIt)
{
    modeltest::TestEngine t;
    t.engine.SetSampleRate(44100, true);
    std::unique_ptr<CInst> made(CreateComponentById(535, &t.engine, t.root, 0, 0));
    auto* dezip = dynamic_cast<CInstStreamDezip*>(made.get());
    ASSERT_NE(dezip, nullptr);
    ASSERT_EQ(dezip->m_pContents->GetComponentCount(), 5);
    ASSERT_EQ(dezip->m_pContents->m_links.size(), 3u);
    CInst* glide = dezip->FindComponentByType(533);
    ASSERT_NE(glide, nullptr);
    auto* edit = dynamic_cast<CInstAllEdit*>(dezip->FindComponentByType(29));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->m_intValue, 1664);
    EXPECT_EQ(edit->m_text, "1664");
    // The glide's time input reads the edit box.
    EXPECT_EQ(glide->m_inputs[1]->R2L_GetInt(edit->m_triggerStamp), 1664);
    t.engine.SetSampleRate(96000, false);
    EXPECT_EQ(edit->m_intValue, 3840);
    EXPECT_EQ(dezip->GetInputCount(), 2);
    EXPECT_EQ(dezip->GetOutputCount(), 1);
    t.engine.SetSampleRate(44100, false);
}

// Compiled, the inside glides to each new value over the smoothing length, every lane, as
// the glide's float32 model does with that length as its time.
TEST(Dezipper, RunsCompiledThroughItsInside)
{
    constexpr int kSamples = 4000;
    primtest::Harness h(kSamples);
    h.Engine().SetSampleRate(44100, true);
    auto* dezip =
        dynamic_cast<CInstStreamDezip*>(CreateComponentById(535, &h.Engine(), h.Root(), 0, 0));
    ASSERT_NE(dezip, nullptr);
    h.Place(dezip);
    ASSERT_EQ(dezip->GetSmoothingSamples(), 1664);
    primtest::LaneSignals<float> signal;
    for (size_t k = 0; k < 4; ++k)
        for (int s = 0; s < kSamples; ++s)
            signal[k].push_back(static_cast<float>((s / (700 + 300 * static_cast<int>(k))) % 3) -
                                0.5f * k);
    h.Feed(dezip, 0, signal);
    h.Run(kSamples);
    ASSERT_EQ(h.Recorded(dezip, 0), kSamples);
    historytest::OracleFolder folder;
    const primtest::LaneSignals<float> time = {
        std::vector<float>{1664.0f}, std::vector<float>{1664.0f}, std::vector<float>{1664.0f},
        std::vector<float>{1664.0f}};
    historytest::WriteRaw(folder / "a.raw", historytest::Interleaved(signal, kSamples));
    historytest::WriteRaw(folder / "b.raw", historytest::Interleaved(time, kSamples));
    RunOracle("glide.py", {"glide", folder / "out.raw", folder / "a.raw", folder / "b.raw", "0"});
    EXPECT_TRUE(historytest::SameLanes(historytest::Recorded(h, dezip),
                                       historytest::ReadRaw<float>(folder / "out.raw")));
}
} // namespace
