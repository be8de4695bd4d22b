// Streams across a bus: the bus end's block of stream data memory (a scratch slot, then one
// 32-byte slot per stream output), the glue that copies each element into it, the voice
// initialisation passes through the group, and a compiled network run through the block
// runner whose output through a bus equals the same network wired directly.
#include "BusesTestSupport.h"

#include "code/asm/CodeCache.h"
#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/buses/BusElements.h"
#include "components/stream/buses/CInstBusEnd.h"
#include "components/stream/buses/CInstBusGroup.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/StreamInitContext.h"
#include "tests/support/StreamTestComponents.h"

#include <gtest/gtest.h>

using namespace busestest;
using modeltest::Place;
using modeltest::TestEngine;
using modeltest::Wire;

namespace
{
constexpr int kFirst = KT_FIRST_VARIABLE_OFFSET;

CInstBusEnd* EndWithNames(TestEngine& t, const char* names)
{
    auto* end = Make<CInstBusEnd>(t, CInstBusEnd::kTypeId);
    Wire(t.root, NamesSource(t, names), 0, end, 0);
    end->ReLinkStreamInputs();
    return end;
}

std::vector<uint8_t> GlueBytes(int kind, int io, int tmp)
{
    std::unique_ptr<CompiledCode> glue = CloneGlueCode(kind);
    glue->SetVariableOffset("io", io);
    glue->SetVariableOffset("tmp", tmp);
    const uint8_t* data = glue->GetSectionData(1);
    return std::vector<uint8_t>(data, data + glue->GetSectionSize(1));
}
} // namespace

TEST(BusStream, TheBlockHasAScratchSlotThenOneSlotPerStreamOutput)
{
    TestEngine t;
    CInstBusEnd* end = EndWithNames(t, "a,b,c,d");
    const int types[] = {kConnectorTypeMono, kConnectorTypeFloat, kConnectorTypeMonoDouble,
                         kConnectorTypeMono};
    for (int k = 0; k < 4; ++k)
        end->GetOutput(k)->SetType(types[k]);
    int next = kFirst;
    end->R2L_AllocateOffsets(900, &next, 0);
    EXPECT_EQ(end->GetBaseOffset(), kFirst);
    EXPECT_EQ(next, kFirst + 128);
    const int expected[] = {32, 64, 64, 96};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(end->R2L_GetOffset(k), kFirst + expected[k]) << k;
    // Once per stamp; an output beyond the elements takes nothing.
    end->R2L_AllocateOffsets(900, &next, 1);
    end->R2L_AllocateOffsets(901, &next, 4);
    EXPECT_EQ(next, kFirst + 128);
}

TEST(BusStream, EachElementIsCopiedByTheGlueOfItsValueKind)
{
    struct Case
    {
        int type;
        int load;
        int store;
    };
    const Case cases[] = {
        {kConnectorTypeMono, 10, 30},         {kConnectorTypePoly, 10, 30},
        {kConnectorTypeStream, 10, 30},       {kConnectorTypeMonoInt, 10, 30},
        {kConnectorTypeFloat, 10, 30},        {kConnectorTypeMonoDouble, 14, 31},
        {kConnectorTypeStreamDouble, 14, 31}, {kConnectorTypePolyDouble, 14, 31},
        {kConnectorTypeMonoBoolean, 18, 32},  {kConnectorTypeStreamBoolean, 18, 32},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(bus_elements::LoadGlueKind(c.type), c.load) << c.type;
        EXPECT_EQ(bus_elements::StoreGlueKind(c.type), c.store) << c.type;

        TestEngine t;
        CInstBusEnd* end = EndWithNames(t, "p,q");
        end->GetOutput(0)->SetType(kConnectorTypeMono);
        end->GetOutput(1)->SetType(c.type);
        int next = kFirst;
        end->R2L_AllocateOffsets(7, &next, 1);
        std::vector<uint8_t> buffer(256);
        StreamCodeBuffer code{buffer.data(), 256};
        int pos = 0;
        // No stamp check: two calls emit the copy twice.
        end->R2L_Compile(8, &code, 1, nullptr, &pos, 1);
        end->R2L_Compile(8, &code, 1, nullptr, &pos, 1);
        std::vector<uint8_t> expected = GlueBytes(c.load, 0, kFirst);
        const std::vector<uint8_t> store = GlueBytes(c.store, kFirst + 64, kFirst);
        expected.insert(expected.end(), store.begin(), store.end());
        expected.insert(expected.end(), expected.begin(), expected.end());
        ASSERT_EQ(pos, static_cast<int>(expected.size())) << c.type;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + pos), expected) << c.type;
        // Another section, and an output beyond the elements, emit nothing of the glue.
        end->R2L_Compile(9, &code, 2, nullptr, &pos, 1);
        end->R2L_Compile(9, &code, 1, nullptr, &pos, 2);
        EXPECT_EQ(pos, static_cast<int>(expected.size()));
    }
}

// A component that counts the initialisation passes reaching it and whether the dispatcher
// was collecting then.
class InitProbe : public CInst
{
  public:
    explicit InitProbe(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeMono, 2, 3);
    }
    void R2L_InitData(uint32_t, StreamInitContext* context, int) override
    {
        collecting.push_back(context->m_collecting);
    }
    std::vector<bool> collecting;
};

TEST(BusStream, AFirstPassFlagsItsElementAndTheSecondKeepsCollectingOnlyThere)
{
    TestEngine t;
    auto* group = Make<CInstBusGroup>(t, CInstBusGroup::kTypeId);
    Wire(t.root, NamesSource(t, "w,x,y"), 0, group, 0);
    group->ReLinkStreamInputs();
    InitProbe* probes[3];
    for (int i = 0; i < 3; ++i)
    {
        probes[i] = Place(t.root, new InitProbe(t.root));
        Wire(t.root, probes[i], 0, group, i + 1);
        group->GetInput(i + 1)->SetType(kConnectorTypeMono);
    }
    CInstBusEnd* end = EndWithNames(t, "w,x,y");
    Wire(t.root, group, 0, end, 1);

    PolyVoiceDispatcher dispatcher;
    dispatcher.m_firstPass = true;
    dispatcher.m_collecting = true;
    dispatcher.m_stamp = 40;
    end->R2L_InitData(40, &dispatcher, 1); // the first pass reaches output x
    EXPECT_EQ(probes[0]->collecting, std::vector<bool>{});
    EXPECT_EQ(probes[1]->collecting, std::vector<bool>{true});
    EXPECT_EQ(probes[2]->collecting, std::vector<bool>{});

    dispatcher.m_firstPass = false;
    end->R2L_InitData(41, &dispatcher, 0); // no name: every element
    EXPECT_EQ(probes[0]->collecting, std::vector<bool>{false});
    EXPECT_EQ(probes[1]->collecting, (std::vector<bool>{true, true}));
    EXPECT_EQ(probes[2]->collecting, std::vector<bool>{false});
    EXPECT_TRUE(dispatcher.m_collecting); // restored

    // The flags went with that pass: the next one clears collecting for all.
    end->R2L_InitData(42, &dispatcher, 0);
    EXPECT_EQ(probes[1]->collecting, (std::vector<bool>{true, true, false}));
}

namespace
{
constexpr char kRampKey[] = "BusTestRamp";
constexpr char kRampText[] =
    "float c;float one=1;movaps xmm0,c;addps xmm0,one;movaps c,xmm0;movaps out0,xmm0;";

struct Network
{
    Network()
    {
        output = Place(t.root, new streamtest::TestStreamOutput(t.root));
        t.engine.AddVstOutput(output);
        ramp =
            Place(t.root, new streamtest::TestStreamComponent(t.root, kRampKey, kRampText, 0, 1));
    }
    ~Network() { t.engine.RemoveVstOutput(output); }
    std::vector<float> Run(int frames)
    {
        t.engine.CompilePluginStreams(false);
        std::vector<float> out(static_cast<size_t>(frames), -99.0f);
        float* outs[] = {out.data()};
        t.engine.ProcessBlock(nullptr, outs, frames, 0, false, true);
        return out;
    }
    TestEngine t;
    streamtest::TestStreamOutput* output;
    streamtest::TestStreamComponent* ramp;
};
} // namespace

TEST(BusStream, ACompiledBusCarriesTheStreamWithoutLag)
{
    Network direct;
    Wire(direct.t.root, direct.ramp, 0, direct.output, 0);
    const std::vector<float> expected = direct.Run(64);
    ASSERT_EQ(expected[0], 1.0f);
    ASSERT_EQ(expected[63], 64.0f);

    Network bus;
    auto* group = Make<CInstBusGroup>(bus.t, CInstBusGroup::kTypeId);
    Wire(bus.t.root, NamesSource(bus.t, "other, ramp"), 0, group, 0);
    group->ReLinkStreamInputs();
    Wire(bus.t.root, bus.ramp, 0, group, 2);
    CInstBusEnd* end = Make<CInstBusEnd>(bus.t, CInstBusEnd::kTypeId);
    Wire(bus.t.root, NamesSource(bus.t, "ramp"), 0, end, 0);
    Wire(bus.t.root, group, 0, end, 1);
    end->ReLinkStreamInputs();
    Wire(bus.t.root, end, 0, bus.output, 0);
    end->ReLinkStreamInputs(); // takes the linked input's type and tells the group
    EXPECT_EQ(end->GetOutput(0)->GetType(), kConnectorTypeMono);
    EXPECT_EQ(group->GetInput(2)->GetType(), kConnectorTypeMono);
    EXPECT_EQ(bus.Run(64), expected);
    EXPECT_EQ(bus.output->GetDataOffset(), end->GetBaseOffset() + 32);
}
