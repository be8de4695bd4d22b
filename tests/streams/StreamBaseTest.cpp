// The stream component base's other slots: slot sizes by connector type, the once-per-stamp
// queries (active consumers, poly end points, relink), re-patching one input after its link
// changed, the variables collected for the voice dispatcher, unbinding when the component
// leaves the engine, and the error flag following registration.
#include "StreamsTestSupport.h"
#include "tests/support/StreamTestComponents.h"

#include "engine/StreamInitContext.h"
#include "schematic/CLink.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace streamtest;
using modeltest::Place;
using modeltest::Wire;

namespace
{
// A downstream consumer that counts the pushes reaching its input and answers the queries.
class Consumer : public CInst
{
  public:
    explicit Consumer(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeMono, 0, 3);
    }
    bool L2R_StreamIsActive(uint32_t, int) override
    {
        ++activeQueries;
        return active;
    }
    void L2R_GetPolyStreamEndPoints(uint32_t, CInstList* points, int) override
    {
        points->push_back(this);
    }
    void L2R_ReLink(uint32_t, int) override { ++relinks; }
    bool active = true;
    int activeQueries = 0;
    int relinks = 0;
};

struct Fixture
{
    Fixture()
    {
        source = Place(t.root, NewConstant(t.root));
        other = Place(t.root, NewConstant(t.root));
        pass = Place(t.root, NewPass(t.root));
        consumer = Place(t.root, new Consumer(t.root));
        link = Wire(t.root, source, 0, pass, 0);
        Wire(t.root, pass, 0, consumer, 0);
    }
    modeltest::TestEngine t;
    TestStreamComponent* source;
    TestStreamComponent* other;
    TestStreamComponent* pass;
    Consumer* consumer;
    CLink* link;
};
} // namespace

TEST(StreamBase, SlotSizesByConnectorType)
{
    struct Case
    {
        int type, size;
    };
    const Case cases[] = {
        {kConnectorTypePoly, 16},          {kConnectorTypeMono, 16},
        {kConnectorTypeMono4, 16},         {kConnectorTypeMonoBoolean, 16},
        {kConnectorTypeMonoInt, 16},       {kConnectorTypeStream, 16},
        {kConnectorTypeStreamBoolean, 16}, {kConnectorTypePolyBoolean, 16},
        {kConnectorTypeStreamDouble, 32},  {kConnectorTypePolyDouble, 32},
        {kConnectorTypeMonoDouble, 32},    {kConnectorTypeMono4Double, 32},
        {kConnectorTypeFloat, 0},          {kConnectorTypeString, 0},
        {kConnectorTypeNone, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetStreamSlotSize(c.type), c.size) << c.type;
}

TEST(StreamBase, QueriesAnswerOncePerStamp)
{
    Fixture f;
    EXPECT_TRUE(f.pass->L2R_StreamIsActive(10, 0));
    EXPECT_TRUE(f.pass->L2R_StreamIsActive(10, 0)); // cached
    EXPECT_EQ(f.consumer->activeQueries, 1);
    f.consumer->active = false;
    EXPECT_FALSE(f.pass->L2R_StreamIsActive(11, 0));

    CInstList points;
    f.pass->R2L_GetPolyStreamEndPoints(20, &points, 0);
    f.source->L2R_GetPolyStreamEndPoints(20, &points, 0); // reaches the pass again: visited
    EXPECT_EQ(points, CInstList{f.consumer});
    points.clear();
    f.source->L2R_GetPolyStreamEndPoints(21, &points, 0);
    EXPECT_EQ(points, CInstList{f.consumer});

    f.source->L2R_ReLink(30, 0);
    f.pass->L2R_ReLink(30, 0);
    EXPECT_EQ(f.consumer->relinks, 1);
    f.pass->L2R_ReLink(31, 0);
    EXPECT_EQ(f.consumer->relinks, 2);
}

TEST(StreamBase, OffsetChangeRepatchesTheInputAfterItsLinkMoved)
{
    Fixture f;
    int next = KT_FIRST_VARIABLE_OFFSET;
    f.pass->R2L_AllocateOffsets(40, &next, 0);
    f.other->R2L_AllocateOffsets(40, &next, 0);
    EXPECT_EQ(f.pass->OffsetOf("in0"), f.source->GetOutOffsets()[0]);
    f.link->m_pInput->RemoveLink(f.link);
    f.link->RemoveEverywhere();
    Wire(f.t.root, f.other, 0, f.pass, 0);
    f.pass->L2R_OffsetChange(nullptr, 0);
    EXPECT_EQ(f.pass->OffsetOf("in0"), f.other->GetOutOffsets()[0]);
    f.pass->L2R_OffsetChange(nullptr, 5); // no such input: nothing
    EXPECT_EQ(f.pass->OffsetOf("in0"), f.other->GetOutOffsets()[0]);
}

TEST(StreamBase, VoiceDataCollectsEverythingButInputsOncePerStamp)
{
    Fixture f;
    StreamInitContext context;
    f.pass->R2L_InitData(50, &context, 0);
    f.pass->R2L_InitData(50, &context, 0);
    std::vector<CString> names;
    for (const CVar* var : context.m_voiceVariables)
        names.push_back(var->GetName());
    // The source's constant and output, then the pass's output; never an input.
    EXPECT_EQ(names, (std::vector<CString>{"k", "out0", "out0"}));
}

TEST(StreamBase, LeavingTheEngineUnbindsAndTheErrorFlagFollowsRegistration)
{
    Fixture f;
    CSoundProcess process(&f.t.engine, KT_FIRST_VARIABLE_OFFSET + 64);
    int next = KT_FIRST_VARIABLE_OFFSET;
    f.source->R2L_AllocateOffsets(60, &next, 0);
    f.source->R2L_InitDataForProcess(60, &process, 1, 0);
    const CVar* k = f.source->GetCode()->FindVariable("k");
    EXPECT_EQ(k->GetData(), process.GetDataMemory() + k->GetOffset());
    f.source->SetErrorFlag();
    EXPECT_TRUE(f.t.root->DrawsTexturedBorder());
    // Taken out of its module (as a cut does), it leaves the engine: unbound, and the module's
    // flag goes with it.
    f.t.root->m_pContents->RemoveComponent(f.source);
    f.source->UnregisterFromSynth();
    EXPECT_EQ(k->GetData(), nullptr);
    EXPECT_FALSE(f.t.root->DrawsTexturedBorder());
    f.t.root->m_pContents->AddComponent(f.source);
    f.source->RegisterWithSynth();
    EXPECT_TRUE(f.t.root->DrawsTexturedBorder()); // and comes back with it
    // A variable beyond the process's memory is never written.
    CSoundProcess small(&f.t.engine, 16);
    f.source->R2L_InitDataForProcess(61, &small, 0, 0);
    EXPECT_EQ(k->GetData(), nullptr);
}
