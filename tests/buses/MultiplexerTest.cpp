// The multiplexer: the selection clamped to the used outputs, pulls answered only at the
// selected output, the zero variable of unselected stream outputs, the offset change and one
// relink stamp after an index change, the output list with its spare, the payload and the
// routing line it draws.
#include "BusesTestSupport.h"

#include "components/stream/buses/CInstMultiplexer.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/StreamTestComponents.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace busestest;
using modeltest::Place;
using modeltest::TestEngine;
using modeltest::TestSink;
using modeltest::TestSource;
using modeltest::Wire;

namespace
{
// index source -> multiplexer <- data source; outputs 0 to 2 linked to sinks, 3 the spare.
struct Mux
{
    explicit Mux(int dataType = modeltest::kFloat)
    {
        mux = Make<CInstMultiplexer>(t, CInstMultiplexer::kTypeId);
        index = Place(t.root, new TestSource(t.root, modeltest::kInt));
        data = Place(t.root, new TestSource(t.root, dataType));
        data->f = 2.5f;
        data->s = CString("text");
        Wire(t.root, index, 0, mux, 0);
        Wire(t.root, data, 0, mux, 1);
        mux->InputUnlinked(1); // takes the data type, as after a link change
    }
    void LinkOutputs(int count)
    {
        for (int k = 0; k < count; ++k)
        {
            mux->GetLinkOutput(static_cast<int16_t>(k));
            sinks.push_back(Place(t.root, new TestSink(t.root)));
            Wire(t.root, mux, k, sinks.back(), 0);
        }
    }
    TestEngine t;
    CInstMultiplexer* mux;
    TestSource* index;
    TestSource* data;
    std::vector<TestSink*> sinks;
};
} // namespace

TEST(Multiplexer, TheIndexIsClampedToTheUsedOutputs)
{
    Mux m;
    EXPECT_EQ(m.mux->GetOutputCount(), 1); // only the spare: 0 is selected
    m.LinkOutputs(3);
    ASSERT_EQ(m.mux->GetOutputCount(), 4);
    EXPECT_EQ(m.mux->GetOutput(3)->GetLinkCount(), 0);
    EXPECT_EQ(m.mux->GetOutput(3)->GetType(), kConnectorTypeTemplate);
    const struct
    {
        int index;
        int selected;
    } cases[] = {{5, 2}, {-3, 0}, {1, 1}, {2, 2}, {3, 2}, {0, 0}};
    for (const auto& c : cases)
    {
        m.index->i = c.index;
        m.mux->UpdateSelection(m.mux->NewStamp());
        EXPECT_EQ(m.mux->GetSelected(), c.selected) << c.index;
    }
}

TEST(Multiplexer, OnlyTheSelectedOutputPullsTheData)
{
    Mux m;
    m.LinkOutputs(3);
    m.index->i = 1;
    for (int k = 0; k < 4; ++k)
    {
        const int before = m.data->pulls;
        const uint32_t stamp = m.mux->NewStamp();
        const bool selected = k == 1;
        EXPECT_EQ(m.mux->R2L_GetFloat(stamp, k), selected ? 2.5f : 0.0f) << k;
        EXPECT_EQ(m.mux->R2L_GetString(stamp, k).IsEmpty(), !selected) << k;
        EXPECT_EQ(m.mux->R2L_GetArea(stamp, k), nullptr);
        EXPECT_EQ(m.data->pulls > before, selected) << k;
    }
    // A trigger on the data input leaves by the selected output only.
    m.data->Fire();
    EXPECT_EQ(m.sinks[0]->triggers, 0);
    EXPECT_EQ(m.sinks[1]->triggers, 1);
    EXPECT_EQ(m.sinks[2]->triggers, 0);
}

TEST(Multiplexer, UnselectedStreamOutputsReadTheZeroVariable)
{
    Mux m(kConnectorTypeMono);
    std::vector<std::string> log;
    for (int k = 0; k < 3; ++k)
    {
        m.mux->GetLinkOutput(static_cast<int16_t>(k));
        Wire(m.t.root, m.mux, k, Place(m.t.root, new Probe(m.t.root, k, &log)), 0);
    }
    m.mux->R2L_SetInOutType(m.mux->NewStamp(), kConnectorTypeMono, 0);
    ASSERT_EQ(m.mux->GetConnectorType(), kConnectorTypeMono);
    // The zero variable is a double variable: 32 bytes, four lanes of 0.
    EXPECT_EQ(m.mux->GetZero().GetDataSize(), 32);
    m.index->i = 1;
    int next = KT_FIRST_VARIABLE_OFFSET;
    m.mux->R2L_AllocateOffsets(30, &next, 0);
    m.mux->R2L_AllocateOffsets(30, &next, 2);
    EXPECT_EQ(m.mux->GetZero().GetOffset(), KT_FIRST_VARIABLE_OFFSET);
    EXPECT_EQ(next, KT_FIRST_VARIABLE_OFFSET + 32);
    CSoundProcess process(&m.t.engine, next);
    std::memset(process.GetDataMemory() + KT_FIRST_VARIABLE_OFFSET, 0x7F, 32);
    for (int lane = 0; lane < 4; ++lane)
        m.mux->R2L_InitDataForProcess(31, &process, lane, 0);
    const std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(0, std::memcmp(process.GetDataMemory() + KT_FIRST_VARIABLE_OFFSET, zeros.data(), 32));
    EXPECT_EQ(m.mux->R2L_GetOffset(0), KT_FIRST_VARIABLE_OFFSET);
    EXPECT_EQ(m.mux->R2L_GetOffset(2), KT_FIRST_VARIABLE_OFFSET);
    EXPECT_EQ(m.mux->R2L_GetOffset(1), m.mux->GetInput(1)->GetStreamOffset());

    // An index change: the offset change on every output, then one relink stamp for all.
    log.clear();
    m.index->i = 2;
    m.index->Fire();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "offset 0");
    EXPECT_EQ(log[1], "offset 1");
    EXPECT_EQ(log[2], "offset 2");
    const std::string stamp = log[3].substr(std::string("relink 0 ").size());
    EXPECT_EQ(log[3], "relink 0 " + stamp);
    EXPECT_EQ(log[4], "relink 1 " + stamp);
    EXPECT_EQ(log[5], "relink 2 " + stamp);
    // The same index again sends nothing.
    log.clear();
    m.index->Fire();
    EXPECT_TRUE(log.empty());
}

TEST(Multiplexer, OutputsGrowWithASpareAndComeBackAsTheSameObjects)
{
    Mux m;
    m.mux->GetLinkOutput(0);
    ASSERT_EQ(m.mux->GetOutputCount(), 2);
    m.mux->GetLinkOutput(1);
    ASSERT_EQ(m.mux->GetOutputCount(), 3); // outputs 0 and 1, 2 the spare
    CInstOutput* spare = m.mux->GetOutput(2);
    // Linking output 3 creates outputs until 3 exists and a new spare follows it.
    CInstOutput* third = m.mux->GetLinkOutput(3);
    EXPECT_EQ(m.mux->GetOutputCount(), 5);
    EXPECT_EQ(third, m.mux->GetOutput(3));
    EXPECT_EQ(m.mux->GetOutput(2), spare);
    // Nothing is linked: a trim keeps one output, the rest are held as spares.
    m.mux->TrimOutputs();
    EXPECT_EQ(m.mux->GetOutputCount(), 1);
    EXPECT_EQ(m.mux->GetSpareOutputs().size(), 4u);
    m.mux->GetLinkOutput(3);
    EXPECT_EQ(m.mux->GetOutput(2), spare);
    EXPECT_EQ(m.mux->GetOutput(3), third);
}

TEST(Multiplexer, ThePayloadRoundTrips)
{
    TestEngine t;
    auto* mux = Make<CInstMultiplexer>(t, CInstMultiplexer::kTypeId);
    const std::vector<uint8_t> bytes = Payload("multiplexer");
    LoadPayload(mux, bytes, 156);
    ASSERT_EQ(mux->GetOutputCount(), 4);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(mux->GetOutput(k)->GetType(), kConnectorTypeMono) << k;
        EXPECT_EQ(mux->GetOutput(k)->m_offsetX, 6);
        EXPECT_EQ(mux->GetOutput(k)->m_offsetY, 3 + 2 * k);
    }
    EXPECT_EQ(mux->GetOutput(3)->GetType(), kConnectorTypeTemplate);
    EXPECT_EQ(mux->GetInput(1)->GetType(), kConnectorTypeMono);
    EXPECT_EQ(SavePayload(mux), bytes);
    const Gdiplus::RectF r = mux->GetRect(1);
    EXPECT_EQ(r.Width, 8);
    EXPECT_EQ(r.Height, 2 * 5 + 1);
}

TEST(Multiplexer, DrawsALineFromTheDataInputToTheSelectedOutput)
{
    Mux m;
    m.LinkOutputs(3);
    m.index->i = 2;
    m.mux->UpdateSelection(m.mux->NewStamp());
    const float zoom = 10;
    rig::Canvas canvas(120, 140);
    m.mux->DrawAt(&canvas.g, Gdiplus::PointF(2, 1), zoom);
    // The line has the Float connectors' half-transparent green: over the grey body it
    // shows greener than grey.
    auto greenish = [](Gdiplus::ARGB c) { return ((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) + 8; };
    // From (2, 6) to (8, 8) in grid units: probe its middle, (5, 7) -> pixels (50, 70).
    EXPECT_TRUE(greenish(canvas.At(50, 70))) << std::hex << canvas.At(50, 70);
    // The body's colour away from the line, and nothing right of the body.
    EXPECT_EQ(canvas.At(40, 110), 0xFF606060u);
    EXPECT_EQ(canvas.At(100, 110), 0xFFFFFFFFu);
    // With output 0 selected the line ends higher: the old middle is body again.
    m.index->i = 0;
    m.mux->UpdateSelection(m.mux->NewStamp());
    rig::Canvas second(120, 140);
    m.mux->DrawAt(&second.g, Gdiplus::PointF(2, 1), zoom);
    EXPECT_EQ(second.At(50, 70), 0xFF606060u);
    EXPECT_TRUE(greenish(second.At(50, 50))); // (5, 5): the middle of (2, 6)-(8, 4)
}

namespace
{
constexpr char kRampKey[] = "MultiplexerTestRamp";
constexpr char kRampText[] =
    "float c;float one=1;movaps xmm0,c;addps xmm0,one;movaps c,xmm0;movaps out0,xmm0;";
} // namespace

TEST(Multiplexer, ACompiledUnselectedOutputReadsZeroAndTheSelectedOneTheSource)
{
    TestEngine t;
    auto* output = Place(t.root, new streamtest::TestStreamOutput(t.root));
    t.engine.AddVstOutput(output);
    auto* ramp =
        Place(t.root, new streamtest::TestStreamComponent(t.root, kRampKey, kRampText, 0, 1));
    auto* mux = Make<CInstMultiplexer>(t, CInstMultiplexer::kTypeId);
    auto* index = Place(t.root, new TestSource(t.root, modeltest::kInt));
    Wire(t.root, index, 0, mux, 0);
    Wire(t.root, ramp, 0, mux, 1);
    mux->InputUnlinked(1);
    ASSERT_EQ(mux->GetConnectorType(), kConnectorTypeMono);
    mux->GetLinkOutput(1);
    Wire(t.root, mux, 1, output, 0);
    auto run = [&]
    {
        t.engine.CompilePluginStreams(false);
        std::vector<float> out(8, -99.0f);
        float* outs[] = {out.data()};
        t.engine.ProcessBlock(nullptr, outs, 8, 0, false, true);
        return out;
    };
    EXPECT_EQ(run(), std::vector<float>(8, 0.0f)); // output 1 is not selected
    index->i = 1;
    index->Fire();
    EXPECT_EQ(mux->GetSelected(), 1);
    EXPECT_EQ(run(), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    t.engine.RemoveVstOutput(output);
}

TEST(Multiplexer, TakesTheFirstConcreteTypeAndFallsBackToTemplate)
{
    TestEngine t;
    auto* mux = Make<CInstMultiplexer>(t, CInstMultiplexer::kTypeId);
    auto* data = Place(t.root, new TestSource(t.root, modeltest::kString));
    CLink* link = Wire(t.root, data, 0, mux, 1);
    mux->InputUnlinked(1);
    EXPECT_EQ(mux->GetConnectorType(), modeltest::kString);
    EXPECT_EQ(mux->GetInput(1)->GetType(), modeltest::kString);
    EXPECT_EQ(mux->GetOutput(mux->GetOutputCount() - 1)->GetType(), kConnectorTypeTemplate);
    // With nothing linked and only the spare left, the type returns to Template.
    link->m_pInput->RemoveLink(link);
    link->RemoveEverywhere();
    mux->InputUnlinked(1);
    EXPECT_EQ(mux->GetOutputCount(), 1);
    EXPECT_EQ(mux->GetConnectorType(), kConnectorTypeTemplate);
    EXPECT_EQ(mux->GetInput(1)->GetType(), kConnectorTypeTemplate);
}
