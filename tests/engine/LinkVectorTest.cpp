// LinkVector against std::vector as the oracle: random pushes, inserts, erasures and copies
// across the step from the inline element to the heap and back.
#include "engine/LinkVector.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Makes a pointer that is only stored and compared, never dereferenced. The factor 16 leaves the
// low bits clear, as in an aligned address, and n must not be 0, which would give null.
CLink* Fake(uintptr_t n)
{
    return reinterpret_cast<CLink*>(n * 16);
}

// The ASSERT leaves only this function, so front and back are not compared for different sizes;
// the caller has to check for the failure itself.
void ExpectSame(const LinkVector& v, const std::vector<CLink*>& oracle)
{
    ASSERT_EQ(v.size(), oracle.size());
    EXPECT_EQ(v.empty(), oracle.empty());
    EXPECT_TRUE(v == oracle);
    EXPECT_EQ(std::vector<CLink*>(v), oracle);
    if (!oracle.empty())
    {
        EXPECT_EQ(v.front(), oracle.front());
        EXPECT_EQ(v.back(), oracle.back());
    }
}
} // namespace

TEST(LinkVector, FollowsAVectorThroughRandomEdits)
{
    // A fixed seed gives the same edits on every run, so a failing step can be repeated.
    std::mt19937 random(38);
    LinkVector v;
    std::vector<CLink*> oracle;
    for (int step = 0; step < 20000; ++step)
    {
        // Only seven different links, so repeats are common and EraseEvery has several to remove.
        const CLink* const link = Fake(random() % 7 + 1);
        // May equal the size, which inserts at the end; the erase case has to skip that position.
        const size_t at = oracle.empty() ? 0 : random() % (oracle.size() + 1);
        // Up to six elements only cases 0 to 3 can occur, so pop_back never meets an empty vector.
        // Longer ones also draw the two extra removals, which holds the size down.
        switch (random() % (oracle.size() > 6 ? 6 : 4))
        {
        case 0:
            v.push_back(const_cast<CLink*>(link));
            oracle.push_back(const_cast<CLink*>(link));
            break;
        case 1:
            v.insert(v.begin() + at, const_cast<CLink*>(link));
            oracle.insert(oracle.begin() + static_cast<std::ptrdiff_t>(at),
                          const_cast<CLink*>(link));
            break;
        case 2:
            if (at < oracle.size())
            {
                v.erase(v.begin() + at);
                oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 3:
        {
            // A copy and an assignment hold the elements, not the original's storage.
            LinkVector copy(v);
            // The original is cleared before the copy is checked, so shared storage would show.
            // The assignment then restores v to match the oracle.
            v.clear();
            ExpectSame(copy, oracle);
            v = copy;
            break;
        }
        case 4:
            v.EraseEvery(const_cast<CLink*>(link));
            std::erase(oracle, link);
            break;
        default:
            v.pop_back();
            oracle.pop_back();
            break;
        }
        ExpectSame(v, oracle);
        if (HasFailure())
            return;
    }
}

TEST(LinkVector, AssignsFromAVectorAndComparesEqual)
{
    const std::vector<CLink*> three{Fake(1), Fake(2), Fake(3)};
    LinkVector v;
    v = three;
    ExpectSame(v, three);
    LinkVector w;
    w.push_back(Fake(1));
    // w equals the first element of v, so the comparison must look at the size too.
    EXPECT_FALSE(v == w);
    w = v;
    EXPECT_TRUE(v == w);
    // Shrinks from three elements to one and then to none, so old elements must not remain.
    v = std::vector<CLink*>{Fake(9)};
    ExpectSame(v, {Fake(9)});
    v = std::vector<CLink*>{};
    ExpectSame(v, {});
}
