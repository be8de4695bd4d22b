// The dezipper: its smoothing length in samples follows the time input and the sample rate
// (0 counting as 40 ms, whole periods of 128 samples, against the numpy reference); it is
// stored as a plain primitive under its current id; its inside is resource 4005, which keeps
// the straight link from the stream input to the output while the integer edit box that would
// give the glide its time has no class.
#include "HistoryShapeTableSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/RecordBytes.h"

#include "components/stream/primitives/CInstStreamGlide.h"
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

TEST(Dezipper, InsideKeepsTheStraightLinkWithoutTheEditBox)
{
    modeltest::TestEngine t;
    std::unique_ptr<CInst> made(CreateComponentById(535, &t.engine, t.root, 0, 0));
    auto* dezip = dynamic_cast<CInstStreamDezip*>(made.get());
    ASSERT_NE(dezip, nullptr);
    ASSERT_EQ(GetFactoryTable().slots[CInstStreamDezip::kEditBoxTypeId], nullptr)
        << "the edit box has a class now: the inside holds the glide and the edit box";
    EXPECT_EQ(dezip->FindComponentByType(533), nullptr);
    ASSERT_EQ(dezip->m_pContents->GetComponentCount(), 3);
    ASSERT_EQ(dezip->m_pContents->m_links.size(), 1u);
    EXPECT_EQ(dezip->GetInputCount(), 2);
    EXPECT_EQ(dezip->GetOutputCount(), 1);
}
// Compiled, the inside passes the stream through unchanged, every lane of every sample.
TEST(Dezipper, RunsCompiledThroughItsInside)
{
    primtest::Harness h(600);
    auto* dezip =
        dynamic_cast<CInstStreamDezip*>(CreateComponentById(535, &h.Engine(), h.Root(), 0, 0));
    ASSERT_NE(dezip, nullptr);
    h.Place(dezip);
    primtest::LaneSignals<float> signal;
    for (size_t k = 0; k < 4; ++k)
        for (int s = 0; s < 600; ++s)
            signal[k].push_back(static_cast<float>(s % (7 + static_cast<int>(k))) - 0.5f * k);
    h.Feed(dezip, 0, signal);
    h.Run(600);
    ASSERT_EQ(h.Recorded(dezip, 0), 600);
    EXPECT_TRUE(historytest::SameLanes(historytest::Recorded(h, dezip),
                                       historytest::Interleaved(signal, 600)));
}
} // namespace
