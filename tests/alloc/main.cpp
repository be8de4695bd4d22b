// Counts every allocation the process makes (operator new and delete are replaced here) and
// shows that a trigger and a pull through a chain of 100 components allocate nothing: the
// paths the audio thread takes through connectors and links must not reach the allocator.
// Its own executable, so that the replacement operators affect nothing else.
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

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
    const long before = g_allocations.load();
    chain.source->Fire();
    const long after = g_allocations.load();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(chain.sink->triggers, 1);
}

TEST(Allocation, APullThroughAChainOf100AllocatesNothing)
{
    Chain chain(100);
    const long before = g_allocations.load();
    const float value = chain.sink->PullFloat();
    const long after = g_allocations.load();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(value, 0.5f);
}

TEST(Allocation, TheCounterSeesAllocations)
{
    const long before = g_allocations.load();
    auto* p = new int(1);
    EXPECT_EQ(g_allocations.load() - before, 1);
    delete p;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
