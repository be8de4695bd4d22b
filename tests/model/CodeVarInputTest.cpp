// Code variables fed by real component inputs: the model's ICodeVarModel (engine/CodeVarModel)
// is installed whenever components exist, so an array variable given a linked input reads the
// linked outputs' values, and a binding of kind 3 draws a new stamp of its component.
#include "code/asm/CVar.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace modeltest;

TEST(CodeVarInput, ArraysReadTheLinkedOutputs)
{
    TestEngine t;
    TestSource* source = Place(t.root, new TestSource(t.root, kFloatArray));
    TestSink* sink = Place(t.root, new TestSink(t.root, kFloatArray));
    Wire(t.root, source, 0, sink, 0);
    std::vector<float> values{0.5f, -1.5f, 3.0f};
    source->floats = &values;
    ASSERT_NE(GetCodeVarModel(), nullptr);

    alignas(16) float data[4 * 4] = {};
    CVarFloatArray var("table", 4);
    var.initKind = 3;
    var.SetInput(sink->m_inputs[0]);
    EXPECT_EQ(var.GetInput(), sink->m_inputs[0]);
    for (int lane = 0; lane < 4; ++lane)
        ASSERT_TRUE(var.Bind(sink, reinterpret_cast<uint8_t*>(data), lane, sizeof data));
    EXPECT_EQ(source->pulls, 4) << "one pull per lane bound, each with a new stamp";
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(data[0 * 4 + lane], 0.5f);
        EXPECT_EQ(data[1 * 4 + lane], -1.5f);
        EXPECT_EQ(data[2 * 4 + lane], 3.0f);
        EXPECT_EQ(data[3 * 4 + lane], 0.0f);
    }
    values = {9.0f};
    var.ReadInput(sink->Stamp());
    EXPECT_EQ(source->pulls, 5);
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(data[lane], 9.0f);
        EXPECT_EQ(data[4 + lane], -1.5f) << "elements beyond the source keep their values";
    }
}

TEST(CodeVarInput, IntegerArraysThroughAnUnlinkedInputReadZero)
{
    TestEngine t;
    TestSink* sink = Place(t.root, new TestSink(t.root, kIntArray));
    alignas(16) int32_t data[8];
    std::memset(data, 0x55, sizeof data);
    CVarIntArray var("ints", 2);
    var.SetInput(sink->m_inputs[0]);
    ASSERT_TRUE(var.Bind(sink, reinterpret_cast<uint8_t*>(data), 0));
    var.ReadInput(sink->Stamp());
    for (int32_t v : data)
        EXPECT_EQ(v, 0);
}
} // namespace
