// Counts every allocation the process makes (tests/support/CountingNew.h counts malloc and its
// kin and every operator new) and shows that a trigger and a pull through a chain of 100
// components allocate nothing: the paths the audio thread takes through connectors and links
// must not reach the allocator. The paths run on the test thread and are counted there. Its
// own executable, so that the replacements affect nothing else; it runs as the plugin (run
// mode 2), whose host drives the blocks (BlockTest.cpp).
#include "platform/app/RunMode.h"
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
    const long before = countingnew::ThreadAllocationsSoFar();
    chain.source->Fire();
    const long after = countingnew::ThreadAllocationsSoFar();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(chain.sink->triggers, 1);
}

TEST(Allocation, APullThroughAChainOf100AllocatesNothing)
{
    Chain chain(100);
    const long before = countingnew::ThreadAllocationsSoFar();
    const float value = chain.sink->PullFloat();
    const long after = countingnew::ThreadAllocationsSoFar();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(value, 0.5f);
}

TEST(Allocation, TheCounterSeesAllocations)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's allocation hook does not report each allocation as it is made and
    // reports some of its own, so counts are exact only in the plain and ASan builds.
    GTEST_SKIP() << "allocation counts are not exact under ThreadSanitizer";
#endif
    const long before = countingnew::ThreadAllocationsSoFar();
    auto* p = new int(1);
    EXPECT_EQ(countingnew::ThreadAllocationsSoFar() - before, 1);
    delete p;
    void* block = std::malloc(16);
    block = std::realloc(block, 4096);
    void* zeroed = std::calloc(4, 4);
    void* aligned = std::aligned_alloc(64, 128);
    void* memaligned = nullptr;
    EXPECT_EQ(posix_memalign(&memaligned, 64, 128), 0);
    EXPECT_EQ(countingnew::ThreadAllocationsSoFar() - before, 6);
    EXPECT_GE(countingnew::AllocationsSoFar(), countingnew::ThreadAllocationsSoFar());
    for (void* q : {block, zeroed, aligned, memaligned})
        std::free(q);
}

int main(int argc, char** argv)
{
    SetRunMode(kRunModePlugin);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
