// A usual hop (one link, nothing unusual on the way) takes the far end's index and type from
// copies the link keeps: they must follow every renumbering and type change of the ends. A
// float operator (Float Inv, 305) pulls its input 0 and triggers its output 0 through its own
// hints of the far components: every relink on the way, and every recursion flag, must be seen
// by the next pull or trigger as if there were no hints.
#include "catalogue/ComponentFactory.h"
#include "components/values/CInstFloatOps.h"
#include "schematic/LinkHops.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace modeltest;

namespace
{
// Two float inputs; records the input index of every trigger.
class IndexSink : public CInst
{
  public:
    explicit IndexSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kFloat, 0, 3);
        AppendInput(kFloat, 0, 5);
    }
    void L2R_TriggerId(uint32_t, int inIndex) override { indices.push_back(inIndex); }
    std::vector<int> indices;
};

// Two float outputs answering 10 + the output index as a float, 100 + it as an int.
class IndexSource : public CInst
{
  public:
    explicit IndexSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kFloat, 2, 3);
        AppendOutput(kFloat, 2, 5);
    }
    float R2L_GetFloat(uint32_t, int outIndex) override { return 10.0f + outIndex; }
    int R2L_GetInt(uint32_t, int outIndex) override { return 100 + outIndex; }
};

// Swaps a component's two connectors and renumbers them, as components that rebuild their
// connectors do.
template <class Connector> void SwapAndRenumber(std::vector<Connector*>& connectors)
{
    std::swap(connectors[0], connectors[1]);
    connectors[0]->m_index = 0;
    connectors[1]->m_index = 1;
}

// A sink that runs `action` once, at its next trigger after it is armed, and records stamps.
class ActingSink : public TestSink
{
  public:
    using TestSink::TestSink;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override
    {
        TestSink::L2R_TriggerId(stamp, inIndex);
        if (action)
            std::exchange(action, nullptr)();
    }
    std::function<void()> action;
};

// A source that runs `action` once, at its next pull after it is armed.
class ActingSource : public TestSource
{
  public:
    explicit ActingSource(CInstCustom* parent) : TestSource(parent, kFloat) {}
    float R2L_GetFloat(uint32_t stamp, int outIndex) override
    {
        if (action)
            std::exchange(action, nullptr)();
        return TestSource::R2L_GetFloat(stamp, outIndex);
    }
    std::function<void()> action;
};

CInst* FloatInv(TestEngine& t)
{
    return Place(t.root, CreateComponentById(CInstFloatInv::kTypeId, &t.engine, t.root, 0, 0));
}

float Pull(CInst* c)
{
    return c->R2L_GetFloat(c->NewStamp(), 0);
}
} // namespace

TEST(Hop, ATriggerPassesTheInputsIndexAsItIsNow)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new IndexSink(t.root));
    Wire(t.root, source, 0, sink, 1);
    source->Fire();
    SwapAndRenumber(sink->m_inputs);
    source->Fire();
    SwapAndRenumber(sink->m_inputs);
    source->Fire();
    EXPECT_EQ(sink->indices, (std::vector<int>{1, 0, 1}));
}

TEST(Hop, APullAsksTheOutputsIndexAndConvertsFromItsTypeAsTheyAreNow)
{
    TestEngine t;
    auto* source = Place(t.root, new IndexSource(t.root));
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, source, 1, sink, 0);
    EXPECT_EQ(sink->PullFloat(), 11.0f);
    SwapAndRenumber(source->m_outputs);
    EXPECT_EQ(sink->PullFloat(), 10.0f);
    // An Int output answers its owner's int, converted.
    source->m_outputs[0]->SetType(kInt);
    EXPECT_EQ(sink->PullFloat(), 100.0f);
    source->m_outputs[0]->SetType(kFloat);
    EXPECT_EQ(sink->PullFloat(), 10.0f);
}

TEST(Hop, ALinkMovedToAnotherConnectorCarriesItsNewIndex)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new IndexSink(t.root));
    CLink* link = Wire(t.root, source, 0, sink, 0);
    source->Fire();
    ASSERT_TRUE(link->SetInput(sink->m_inputs[1]));
    source->Fire();
    EXPECT_EQ(sink->indices, (std::vector<int>{0, 1}));
}

// An undo step can hold a detached component after the component it was linked to is gone: the
// detached one then lets go of its links without reading the far connector (ASan sees it).
TEST(Hop, ADetachedComponentOutlivesTheComponentItWasLinkedTo)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    auto* sink = Place(t.root, new IndexSink(t.root));
    Wire(t.root, source, 0, sink, 0);
    t.root->m_pContents->RemoveComponent(sink);
    EXPECT_TRUE(source->m_outputs[0]->m_links.empty());
    t.root->m_pContents->RemoveComponent(source);
    delete source;
    ASSERT_EQ(sink->m_inputs[0]->m_links.size(), 1u);
    delete sink;
}

TEST(Hop, AFloatOperatorsPullFollowsEveryChangeOfTheFarEnd)
{
    TestEngine t;
    CInst* inv = FloatInv(t);
    auto* a = Place(t.root, new IndexSource(t.root));
    auto* b = Place(t.root, new TestSource(t.root, kFloat));
    b->f = 0.25f;
    CLink* link = Wire(t.root, a, 1, inv, 0);
    EXPECT_EQ(Pull(inv), -11.0f);
    EXPECT_EQ(Pull(inv), -11.0f);
    SwapAndRenumber(a->m_outputs);
    EXPECT_EQ(Pull(inv), -10.0f);
    a->m_outputs[0]->SetType(kInt); // converted from the owner's int
    EXPECT_EQ(Pull(inv), -100.0f);
    a->m_outputs[0]->SetType(kFloat);
    EXPECT_EQ(Pull(inv), -10.0f);
    // The same link moved to another component's output, then a second link and the first
    // taken away.
    ASSERT_TRUE(link->SetOutput(b->m_outputs[0]));
    EXPECT_EQ(Pull(inv), -0.25f);
    Wire(t.root, a, 0, inv, 0);
    EXPECT_EQ(Pull(inv), -10.25f);
    Unlink(link);
    EXPECT_EQ(Pull(inv), -10.0f);
}

TEST(Hop, AFloatOperatorsTriggerFollowsEveryChangeOfTheFarEnd)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    CInst* inv = FloatInv(t);
    auto* x = Place(t.root, new IndexSink(t.root));
    auto* y = Place(t.root, new IndexSink(t.root));
    Wire(t.root, source, 0, inv, 0);
    CLink* link = Wire(t.root, inv, 0, x, 1);
    source->Fire();
    SwapAndRenumber(x->m_inputs);
    source->Fire();
    ASSERT_TRUE(link->SetInput(y->m_inputs[0]));
    source->Fire();
    EXPECT_EQ(x->indices, (std::vector<int>{1, 0}));
    EXPECT_EQ(y->indices, (std::vector<int>{0}));
}

// A link flagged at the limit passes the next quiet pull or trigger on the full path, which
// clears the flag and the module's warning; then the quick path takes it again (its copies are
// current once more).
TEST(Hop, AFlaggedLinkIsClearedByTheNextQuietHop)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    source->f = 2.0f;
    CInst* inv = FloatInv(t);
    CLink* in = Wire(t.root, source, 0, inv, 0);
    auto* sink = Place(t.root, new TestSink(t.root));
    CLink* out = Wire(t.root, inv, 0, sink, 0);
    EXPECT_EQ(Pull(inv), -2.0f);
    EXPECT_TRUE(in->EndCopiesCurrent());
    for (CLink* link : {in, out})
    {
        link->SetRecursionFlag(true, link == in);
        EXPECT_TRUE(t.root->m_recursionWarning);
        EXPECT_FALSE(link->EndCopiesCurrent());
    }
    EXPECT_EQ(Pull(inv), -2.0f);
    EXPECT_FALSE(in->m_flags & CLink::kFlagPullLimit);
    sink->triggers = 0;
    source->Fire();
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_FALSE(out->m_flags & CLink::kFlagTriggerLimit);
    EXPECT_FALSE(t.root->m_recursionWarning);
    EXPECT_EQ(Pull(inv), -2.0f);
    source->Fire();
    EXPECT_TRUE(in->EndCopiesCurrent());
    EXPECT_TRUE(out->EndCopiesCurrent());
    EXPECT_EQ(sink->triggers, 2);
    EXPECT_EQ(in->m_pullDepth, 0);
    EXPECT_EQ(out->m_triggerDepth, 0);
}

// A connector that gains a link or a value slot while its one link's call runs hears of it
// when the call returns, as the full path reads the list again after every hop: here through
// a float operator's usual hop, once its hints are right (the first trigger and pull).
TEST(Hop, ALinkGainedDuringAFloatOperatorsTriggerGetsThatTriggerToo)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    CInst* inv = FloatInv(t);
    auto* x = Place(t.root, new ActingSink(t.root));
    auto* y = Place(t.root, new TestSink(t.root));
    Wire(t.root, source, 0, inv, 0);
    Wire(t.root, inv, 0, x, 0);
    source->Fire();
    // The new link's own trigger from inside the call, with a new stamp, crosses the first
    // link again (and renews its copies): the outer trigger still goes on to the new link.
    x->action = [&]
    {
        Wire(t.root, inv, 0, y, 0);
        source->Fire();
    };
    source->Fire();
    ASSERT_EQ(x->stamps.size(), 3u);
    EXPECT_EQ(y->stamps, (std::vector<uint32_t>{x->stamps[2], x->stamps[1]}));
    // Gained deeper down a chain: each hop on the way back hears of it.
    CInst* inv2 = FloatInv(t);
    auto* z = Place(t.root, new TestSink(t.root));
    Unlink(x->m_inputs[0]->m_links.front());
    Unlink(y->m_inputs[0]->m_links.front());
    Wire(t.root, inv, 0, inv2, 0);
    Wire(t.root, inv2, 0, x, 0);
    source->Fire();
    source->Fire();
    x->action = [&] { Wire(t.root, inv, 0, z, 0); };
    source->Fire();
    EXPECT_EQ(z->stamps, (std::vector<uint32_t>{x->stamps.back()}));
    EXPECT_EQ(y->stamps.size(), 2u);
}

TEST(Hop, AValueSlotGainedDuringAFloatOperatorsTriggerIsRefreshedByIt)
{
    TestEngine t;
    auto* source = Place(t.root, new TestSource(t.root, kFloat));
    source->f = 1.0f;
    CInst* inv = FloatInv(t);
    auto* x = Place(t.root, new ActingSink(t.root));
    Wire(t.root, source, 0, inv, 0);
    Wire(t.root, inv, 0, x, 0);
    source->Fire();
    source->Fire();
    CInstOutput* out = inv->m_outputs[0];
    x->action = [&]
    {
        out->EnsureValueSlot();
        source->f = 3.0f;
    };
    source->Fire();
    ASSERT_NE(out->m_pValueSlot, nullptr);
    EXPECT_EQ(out->m_pValueSlot->value, -3.0f);
}

TEST(Hop, ALinkGainedDuringAFloatOperatorsPullIsAskedToo)
{
    TestEngine t;
    CInst* inv = FloatInv(t);
    auto* a = Place(t.root, new ActingSource(t.root));
    auto* b = Place(t.root, new TestSource(t.root, kFloat));
    a->f = 1.0f;
    b->f = 0.5f;
    Wire(t.root, a, 0, inv, 0);
    EXPECT_EQ(Pull(inv), -1.0f);
    EXPECT_EQ(Pull(inv), -1.0f);
    a->action = [&] { Wire(t.root, b, 0, inv, 0); };
    EXPECT_EQ(Pull(inv), -1.5f);
    EXPECT_EQ(Pull(inv), -1.5f);
}
