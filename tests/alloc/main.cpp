// Counts every allocation the process makes (tests/support/CountingNew.h replaces operator new
// and delete) and shows that a trigger and a pull through a chain of 100 components allocate
// nothing: the paths the audio thread takes through connectors and links must not reach the
// allocator. Its own executable, so that the replacement operators affect nothing else.
#include "tests/support/CountingNew.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
struct Chain
{
    explicit Chain(int length)
    {
        source = Place(t.root, new TestSource(t.root, kFloat));
        CInst* previous = source;
        for (int i = 0; i < length; ++i)
        {
            auto* adder = Place(t.root, new TestAdder(t.root, 1));
            Wire(t.root, previous, 0, adder, 0);
            previous = adder;
        }
        sink = Place(t.root, new TestSink(t.root));
        Wire(t.root, previous, 0, sink, 0);
        source->f = 0.5f;
        // TestAdder records the stamps it receives; make room once, outside the count.
        for (CInst* c : t.root->m_pContents->m_components)
            if (auto* adder = dynamic_cast<TestAdder*>(c))
                adder->received.reserve(16);
    }
    TestEngine t;
    TestSource* source;
    TestSink* sink;
};
} // namespace

TEST(Allocation, ATriggerThroughAChainOf100AllocatesNothing)
{
    Chain chain(100);
    chain.sink->stamps.reserve(16);
    const long before = countingnew::AllocationsSoFar();
    chain.source->Fire();
    const long after = countingnew::AllocationsSoFar();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(chain.sink->triggers, 1);
}

TEST(Allocation, APullThroughAChainOf100AllocatesNothing)
{
    Chain chain(100);
    const long before = countingnew::AllocationsSoFar();
    const float value = chain.sink->PullFloat();
    const long after = countingnew::AllocationsSoFar();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(value, 0.5f);
}

TEST(Allocation, TheCounterSeesAllocations)
{
    const long before = countingnew::AllocationsSoFar();
    auto* p = new int(1);
    EXPECT_EQ(countingnew::AllocationsSoFar() - before, 1);
    delete p;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
