// Stream To Float (227) and Stream To Float Array (233, 553, 554, 555) on compiled networks: the
// streams are fed in runs of samples, computed block by block by the compiled code, and each
// run ends with a trigger; what the outputs send and answer is checked against the numpy
// model of tests/fixtures/stream/stream_to_events.py. Beside it the edges: the first trigger
// always sends, a trigger at any input samples, the length brought into 1 to 44100 (an
// unlinked length after loading records one sample), a new length restarts the write position
// over the ring's old contents, and the texts and keys of each channel count.
#include "components/stream/primitives/CInstStreamToFloat.h"
#include "components/stream/primitives/CInstStreamToFloatArray.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "resources/StringResources.h"
#include "tests/stream_primitives/OracleRuns.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using primtest::Harness;
using primtest::Same;
using streamoracle::OracleArray;

namespace
{
constexpr int kToFloat = 227;
constexpr int kBlock = 64;

// A sink on every FloatArray output: it counts the triggers and pulls what the output answers.
class ArraySink : public CInst
{
  public:
    explicit ArraySink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeFloatArray, 0, 3);
    }
    void L2R_TriggerId(uint32_t, int) override { ++triggers; }
    std::vector<float> Pull()
    {
        const std::vector<float>* a = m_inputs[0]->R2L_GetFloatArray(NewStamp());
        return a ? *a : std::vector<float>();
    }
    int triggers = 0;
};

std::vector<float> Floats(const OracleArray& a, size_t from, size_t count)
{
    std::vector<float> v;
    for (size_t i = from; i < from + count; ++i)
        v.push_back(a.At<float>(i));
    return v;
}

bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct ArrayCase
{
    int typeId;
    int channels;
    int length;
};

std::string ArrayCaseName(const testing::TestParamInfo<ArrayCase>& info)
{
    return "Type" + std::to_string(info.param.typeId) + "Length" +
           std::to_string(info.param.length);
}

// A float-array component of the case in a harness, its outputs watched by sinks.
struct ArrayNetwork
{
    explicit ArrayNetwork(int typeId, int capacity = 4096) : h(capacity)
    {
        c = dynamic_cast<CInstStreamToFloatArray*>(h.Add(typeId));
        if (!c)
            return;
        n = c->GetChannelCount();
        length = h.EventSource(c, n);
        trigger = h.EventSource(c, n + 1);
        for (int i = 0; i < n; ++i)
        {
            sinks.push_back(modeltest::Place(h.Root(), new ArraySink(h.Root())));
            h.Connect(c, i, sinks.back(), 0);
        }
    }
    void SetLength(int value)
    {
        length->i = value;
        length->Fire();
    }
    Harness h;
    CInstStreamToFloatArray* c = nullptr;
    int n = 0;
    modeltest::TestSource* length = nullptr;
    modeltest::TestSource* trigger = nullptr;
    std::vector<ArraySink*> sinks;
};
} // namespace

TEST(StreamToFloat, SendsTheNewestSampleOnlyWhenItChanged)
{
    const streamoracle::OracleArrays ref = streamoracle::Generate("stream_to_events.py", "float 5");
    const OracleArray& runs = ref.at("runs");
    const OracleArray& sent = ref.at("sent");
    const OracleArray& fired = ref.at("fired");
    Harness h(static_cast<int>(ref.at("in0").Samples()));
    auto* c = dynamic_cast<CInstStreamToFloat*>(h.Add(kToFloat));
    ASSERT_NE(c, nullptr);
    streamoracle::FeedArray(h, c, 0, ref.at("in0"));
    modeltest::TestSource* trigger = h.EventSource(c, 1);
    auto* sink = modeltest::Place(h.Root(), new modeltest::TestSink(h.Root()));
    h.Connect(c, 0, sink, 0);
    int sends = 0, holds = 0;
    for (size_t r = 0; r < runs.Count(); ++r)
    {
        h.Run(static_cast<int>(runs.At<uint32_t>(r)), kBlock);
        const int before = sink->triggers;
        trigger->Fire();
        const bool sentNow = sink->triggers > before;
        EXPECT_EQ(sentNow, fired.At<uint32_t>(r) != 0) << "trigger " << r;
        EXPECT_TRUE(SameFloat(sink->PullFloat(), sent.At<float>(r)))
            << "trigger " << r << ": " << sink->PullFloat() << ", the model " << sent.At<float>(r);
        (sentNow ? sends : holds)++;
    }
    // The model's stream has held steps and NaN steps: both branches ran.
    EXPECT_GT(sends, 0);
    EXPECT_GT(holds, 0);
}

// The first trigger sends even the initial value; a trigger at the stream input samples too;
// a NaN stream sends at every trigger.
TEST(StreamToFloat, TheFirstTriggerAlwaysSendsAndANanAlways)
{
    Harness h(64);
    auto* c = dynamic_cast<CInstStreamToFloat*>(h.Add(kToFloat));
    ASSERT_NE(c, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    h.Feed(c, 0, {std::vector<float>{0, 0, 0, nan, nan}, {7}, {8}, {9}});
    auto* sink = modeltest::Place(h.Root(), new modeltest::TestSink(h.Root()));
    h.Connect(c, 0, sink, 0);
    h.Run(2);
    EXPECT_EQ(c->GetSample(), 0.0f);
    c->L2R_TriggerId(c->NewStamp(), 1);
    EXPECT_EQ(sink->triggers, 1); // unchanged from the initial 0, but the first
    c->L2R_TriggerId(c->NewStamp(), 0);
    EXPECT_EQ(sink->triggers, 1);
    h.Run(3);
    for (int i = 0; i < 3; ++i)
        c->L2R_TriggerId(c->NewStamp(), i % 2);
    EXPECT_EQ(sink->triggers, 4);
    EXPECT_TRUE(std::isnan(sink->PullFloat()));
}

class StreamToFloatArray : public testing::TestWithParam<ArrayCase>
{
};

TEST_P(StreamToFloatArray, SendsTheLastLengthSamplesOfEachChannelOldestFirst)
{
    const ArrayCase& p = GetParam();
    const streamoracle::OracleArrays ref =
        streamoracle::Generate("stream_to_events.py", "array " + std::to_string(p.channels) + " " +
                                                          std::to_string(p.length) + " 11");
    const OracleArray& runs = ref.at("runs");
    ArrayNetwork net(p.typeId, static_cast<int>(ref.at("in0").Samples()));
    ASSERT_NE(net.c, nullptr);
    ASSERT_EQ(net.n, p.channels);
    for (int i = 0; i < p.channels; ++i)
        streamoracle::FeedArray(net.h, net.c, i, ref.at("in" + std::to_string(i)));
    net.SetLength(p.length);
    ASSERT_EQ(net.c->GetLength(), p.length);
    const size_t length = static_cast<size_t>(p.length);
    for (size_t r = 0; r < runs.Count(); ++r)
    {
        net.h.Run(static_cast<int>(runs.At<uint32_t>(r)), kBlock);
        net.trigger->Fire();
        for (int i = 0; i < p.channels; ++i)
        {
            ArraySink* sink = net.sinks[static_cast<size_t>(i)];
            EXPECT_EQ(sink->triggers, static_cast<int>(r + 1)) << "channel " << i;
            EXPECT_EQ(sink->Pull(), Floats(ref.at("a" + std::to_string(i)), r * length, length))
                << "channel " << i << ", trigger " << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChannelCount, StreamToFloatArray,
                         testing::Values(ArrayCase{233, 1, 37}, ArrayCase{233, 1, 1},
                                         ArrayCase{553, 2, 100}, ArrayCase{554, 4, 16},
                                         ArrayCase{555, 8, 29}),
                         ArrayCaseName);

// Length 4 after s1 .. s6: s3 .. s6. A new length starts writing at 0 again over what the
// ring holds: length 3 then sends s5, s6, s3 (ring cells 0 to 2), and after s7, s6, s3, s7.
TEST(StreamToFloatArrayEdges, ANewLengthRestartsTheWritePositionOverTheOldRing)
{
    ArrayNetwork net(233, 64);
    ASSERT_NE(net.c, nullptr);
    net.h.Feed(net.c, 0, Same(std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
    net.SetLength(4);
    net.h.Run(6, 1);
    net.trigger->Fire();
    EXPECT_EQ(net.sinks[0]->Pull(), (std::vector<float>{3, 4, 5, 6}));
    net.SetLength(3);
    EXPECT_EQ(net.c->GetWritePosition(), 0);
    net.trigger->Fire();
    EXPECT_EQ(net.sinks[0]->Pull(), (std::vector<float>{5, 6, 3}));
    net.h.Run(1, 1);
    net.trigger->Fire();
    EXPECT_EQ(net.sinks[0]->Pull(), (std::vector<float>{6, 3, 7}));
    // Triggers at a stream input do nothing; the length input does not send.
    const int sent = net.sinks[0]->triggers;
    net.c->L2R_TriggerId(net.c->NewStamp(), 0);
    net.SetLength(3);
    EXPECT_EQ(net.sinks[0]->triggers, sent);
}

TEST(StreamToFloatArrayEdges, TheLengthIsBroughtIntoOneTo44100)
{
    ArrayNetwork net(554);
    ASSERT_NE(net.c, nullptr);
    EXPECT_EQ(net.c->GetLength(), CInstStreamToFloatArray::kInitialLength);
    EXPECT_EQ(net.sinks[3]->Pull().size(), 1024u);
    for (const auto& [asked, length] : std::vector<std::pair<int, int>>{
             {0, 1}, {-5, 1}, {44100, 44100}, {44101, 44100}, {1 << 30, 44100}, {7, 7}})
    {
        net.SetLength(asked);
        EXPECT_EQ(net.c->GetLength(), length) << asked;
        for (ArraySink* sink : net.sinks)
            EXPECT_EQ(sink->Pull().size(), static_cast<size_t>(length)) << asked;
    }
    // The longest length, every channel written: the ring's last cell of the last channel.
    net.SetLength(44100);
    net.h.Feed(net.c, 3, Same(std::vector<float>(4096, 0.25f)));
    net.h.Run(4096, 512);
    net.trigger->Fire();
    const std::vector<float> last = net.sinks[3]->Pull();
    ASSERT_EQ(last.size(), 44100u);
    EXPECT_EQ(last.back(), 0.25f);
    EXPECT_EQ(last[44100 - 4097], 0.0f);
}

// After loading, the relink reads the length input: unlinked it reads 0, so one sample.
TEST(StreamToFloatArrayEdges, AnUnlinkedLengthRecordsOneSampleAfterTheRelink)
{
    Harness h(16);
    auto* c = dynamic_cast<CInstStreamToFloatArray*>(h.Add(553));
    ASSERT_NE(c, nullptr);
    c->ReLinkStreamInputs();
    EXPECT_EQ(c->GetLength(), 1);
    h.Feed(c, 1, Same(std::vector<float>{4, 5, 6}));
    h.Run(3);
    c->L2R_TriggerId(c->NewStamp(), 3);
    const std::vector<float>* second = c->R2L_GetFloatArray(c->NewStamp(), 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, std::vector<float>{6});
    EXPECT_EQ(c->R2L_GetFloatArray(c->NewStamp(), 2), nullptr);
}

// Name and help ids, the help of two channels or more formatted with the count, and a
// template key per channel count.
TEST(StreamToFloatArrayEdges, TextsAndKeysFollowTheChannelCount)
{
    Harness h(16);
    auto* one = dynamic_cast<CInstStreamToFloat*>(h.Add(kToFloat));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetTexts().name, 23503u);
    EXPECT_EQ(one->GetTexts().help, 23502u);
    EXPECT_EQ(one->TemplateKey(), CString("CInstStreamToFloat"));
    for (const auto& [typeId, channels] :
         std::vector<std::pair<int, int>>{{233, 1}, {553, 2}, {554, 4}, {555, 8}})
    {
        auto* c = dynamic_cast<CInstStreamToFloatArray*>(h.Add(typeId));
        ASSERT_NE(c, nullptr) << typeId;
        EXPECT_EQ(c->GetChannelCount(), channels);
        EXPECT_EQ(c->GetOutputCount(), channels);
        EXPECT_EQ(c->GetName(), LoadResourceString(23513));
        CString help;
        if (channels == 1)
            help = LoadResourceString(23512);
        else
            help.Format(LoadResourceString(23511), channels);
        EXPECT_EQ(c->GetHelp(), help) << typeId;
        if (channels > 1)
        {
            EXPECT_NE(std::string(c->GetHelp().Str()).find(std::to_string(channels)),
                      std::string::npos)
                << typeId;
        }
        EXPECT_EQ(c->TemplateKey(),
                  CString(("CInstStreamToFloatArray" + std::to_string(channels)).c_str()));
    }
}
