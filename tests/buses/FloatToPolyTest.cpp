// Float to poly: one 16-byte slot, and the float written into one lane per initialisation
// stamp.
#include "BusesTestSupport.h"

#include "components/stream/buses/CInstFloatToPoly.h"
#include "engine/CSoundProcess.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace busestest;
using modeltest::Place;
using modeltest::TestEngine;
using modeltest::TestSource;
using modeltest::Wire;

namespace
{
float Lane(const CSoundProcess& p, int offset, int lane)
{
    float f;
    std::memcpy(&f, p.GetDataMemory() + offset + 4 * lane, 4);
    return f;
}
} // namespace

TEST(FloatToPoly, OneSlotAndOneLaneWrittenPerStamp)
{
    TestEngine t;
    auto* c = Make<CInstFloatToPoly>(t, CInstFloatToPoly::kTypeId);
    TestSource* sources[2];
    const float values[2] = {0.25f, 0.5f};
    for (int i = 0; i < 2; ++i)
    {
        sources[i] = Place(t.root, new TestSource(t.root, modeltest::kFloat));
        sources[i]->f = values[i];
        Wire(t.root, sources[i], 0, c, 0);
    }
    int next = KT_FIRST_VARIABLE_OFFSET;
    c->R2L_AllocateOffsets(3, &next, 0);
    c->R2L_AllocateOffsets(3, &next, 0);
    EXPECT_EQ(c->R2L_GetOffset(0), 4256);
    EXPECT_EQ(next, 4272);

    CSoundProcess process(&t.engine, next);
    struct Step
    {
        uint32_t stamp;
        int channel;
        float lanes[4];
    };
    const Step steps[] = {
        {10, 0, {0.75f, 0, 0, 0}},     // both links summed
        {10, 1, {0.75f, 0, 0, 0}},     // the same stamp: channel 1 is not written
        {11, 2, {0.75f, 0, 0.75f, 0}}, // a new stamp
    };
    for (const Step& s : steps)
    {
        c->R2L_InitDataForProcess(s.stamp, &process, s.channel, 0);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Lane(process, 4256, lane), s.lanes[lane]) << s.stamp << ' ' << lane;
    }
    // A trigger keeps the new float until the next initialisation.
    sources[1]->f = 1.0f;
    sources[1]->Fire();
    EXPECT_EQ(c->m_value, 1.25f);
    EXPECT_EQ(Lane(process, 4256, 3), 0.0f);
    c->R2L_InitDataForProcess(12, &process, 3, 0);
    EXPECT_EQ(Lane(process, 4256, 3), 1.25f);
}
