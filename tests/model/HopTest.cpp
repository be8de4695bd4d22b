// A usual hop (one link, nothing unusual on the way) takes the far end's index and type from
// copies the link keeps: they must follow every renumbering and type change of the ends.
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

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
