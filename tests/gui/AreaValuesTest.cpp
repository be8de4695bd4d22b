// The area value components: four floats to an area (never none), an area to four floats (the
// last one kept), and the union of two areas with its table of cases; how each passes
// triggers on.
#include "tests/gui/ViewChainSupport.h"

#include "components/gui/CInstAreaValues.h"
#include "engine/CInstInput.h"

#include <gtest/gtest.h>

#include <optional>

using namespace modeltest;
using namespace viewtest;

namespace
{
// A null area ends this helper before it is dereferenced, but the calling test goes on, because a
// gtest ASSERT returns only from the function it stands in. The parts are compared exactly, so
// expected values have to be ones a float holds without rounding.
void ExpectArea(const Area* a, Area expected, const char* name)
{
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->x, expected.x) << name;
    EXPECT_EQ(a->y, expected.y) << name;
    EXPECT_EQ(a->width, expected.width) << name;
    EXPECT_EQ(a->height, expected.height) << name;
}

// The input is reached through the link itself, so it lets go of the link first and the link's own
// removal comes after.
void Unlink(CLink* link)
{
    link->m_pInput->RemoveLink(link);
    link->RemoveEverywhere();
}

// An empty a or b stands for a producer that answers without an area; an empty expected stands for
// a null answer from the union.
struct UnionCase
{
    const char* name;
    std::optional<Area> a;
    std::optional<Area> b;
    std::optional<Area> expected;
};

// The union runs from the smaller x and y to the larger x + width and y + height. For
// "overlapping" that is left 1, top 0, right max(5, 7) = 7 and bottom max(6, 3) = 6, so 6 by 6. A
// negative size is not turned round: 5 - 2 = 3 is taken as the right edge, giving width 3 and not
// 5. Empty areas still count as points, which is why two of them span 2 by 3.
const UnionCase kUnionCases[] = {
    {"apart", Area{0, 0, 2, 2}, Area{4, 1, 1, 3}, Area{0, 0, 5, 4}},
    {"inside", Area{0, 0, 10, 10}, Area{2, 3, 1, 1}, Area{0, 0, 10, 10}},
    {"overlapping", Area{1, 2, 4, 4}, Area{3, 0, 4, 3}, Area{1, 0, 6, 6}},
    {"second first", Area{4, 1, 1, 3}, Area{0, 0, 2, 2}, Area{0, 0, 5, 4}},
    {"negative size", Area{5, 5, -2, -2}, Area{0, 0, 1, 1}, Area{0, 0, 3, 3}},
    {"both empty", Area{1, 1, 0, 0}, Area{3, 4, 0, 0}, Area{1, 1, 2, 3}},
    {"first missing", std::nullopt, Area{1, 1, 1, 1}, Area{1, 1, 1, 1}},
    {"second missing", Area{1, 1, 1, 1}, std::nullopt, Area{1, 1, 1, 1}},
    {"both missing", std::nullopt, std::nullopt, std::nullopt},
};

TEST(AreaUnion, TheTableOfCases)
{
    for (const UnionCase& c : kUnionCases)
    {
        // A new engine for each case keeps links and the kept union of one case out of the next.
        TestEngine t;
        auto* u = Make<CInstAreaUnion>(t, CInstAreaUnion::kTypeId);
        AreaSource* sources[2] = {};
        const std::optional<Area> inputs[2] = {c.a, c.b};
        for (int i = 0; i < 2; ++i)
        {
            // The source needs some area even when the case has none; the none flag set next is
            // what makes it answer without one.
            sources[i] = Place(t.root, new AreaSource(t.root, inputs[i].value_or(Area{})));
            sources[i]->none = !inputs[i];
            Wire(t.root, sources[i], 0, u, i);
        }
        AreaValue* got = u->R2L_GetArea(u->NewStamp(), 0);
        if (!c.expected)
        {
            EXPECT_EQ(got, nullptr) << c.name;
            continue;
        }
        ExpectArea(got, *c.expected, c.name);
        // With one area missing the answer is the other producer's own record.
        if (!c.a)
            EXPECT_EQ(got, &sources[1]->answered) << c.name;
        else if (!c.b)
            EXPECT_EQ(got, &sources[0]->answered) << c.name;
        else
            EXPECT_EQ(got, &u->m_area) << c.name;
    }
}

// With nothing linked the answer is null, not a zero area. A link on the second input alone is
// enough, and the producer's own record is handed through uncopied.
TEST(AreaUnion, UnlinkedInputsCountAsMissing)
{
    TestEngine t;
    auto* u = Make<CInstAreaUnion>(t, CInstAreaUnion::kTypeId);
    EXPECT_EQ(u->R2L_GetArea(u->NewStamp(), 0), nullptr);
    auto* s = Place(t.root, new AreaSource(t.root, Area{1, 2, 3, 4}));
    Wire(t.root, s, 0, u, 1);
    EXPECT_EQ(u->R2L_GetArea(u->NewStamp(), 0), &s->answered);
}

// The union of an area with itself must come out unchanged: right 1 + 3 = 4 less left 1 gives
// width 3 again.
TEST(AreaUnion, OneProducerOnBothInputs)
{
    TestEngine t;
    auto* u = Make<CInstAreaUnion>(t, CInstAreaUnion::kTypeId);
    auto* s = Place(t.root, new AreaSource(t.root, Area{1, 2, 3, 4}));
    Wire(t.root, s, 0, u, 0);
    Wire(t.root, s, 0, u, 1);
    ExpectArea(u->R2L_GetArea(u->NewStamp(), 0), Area{1, 2, 3, 4}, "same");
}

// One firing reaches the union twice with the same stamp, once through each input, and the second
// arrival must be dropped. The direct calls at the end repeat this with a known stamp: two
// triggers raise the count from 2 to 3 only.
TEST(AreaUnion, ATriggerThroughBothInputsGoesOnOnce)
{
    TestEngine t;
    auto* u = Make<CInstAreaUnion>(t, CInstAreaUnion::kTypeId);
    auto* s = Place(t.root, new TestSource(t.root, kArea));
    Wire(t.root, s, 0, u, 0);
    Wire(t.root, s, 0, u, 1);
    auto* sink = Place(t.root, new TestSink(t.root, kArea));
    Wire(t.root, u, 0, sink, 0);
    s->Fire();
    ASSERT_EQ(sink->triggers, 1);
    s->Fire(); // a new stamp goes on again
    EXPECT_EQ(sink->triggers, 2);
    const uint32_t stamp = u->NewStamp();
    u->L2R_TriggerId(stamp, 0);
    u->L2R_TriggerId(stamp, 1);
    EXPECT_EQ(sink->triggers, 3);
    EXPECT_EQ(sink->stamps.back(), stamp);
}

// Unlike the union, this component answers with its own record even when nothing is linked.
TEST(FloatToArea, UnlinkedGivesTheZeroAreaAndLinksAreSummed)
{
    TestEngine t;
    auto* f = Make<CInstFloatToArea>(t, CInstFloatToArea::kTypeId);
    AreaValue* zero = f->R2L_GetArea(f->NewStamp(), 0);
    ExpectArea(zero, Area{0, 0, 0, 0}, "unlinked");
    EXPECT_EQ(zero, &f->m_area);
    const float values[] = {1.5f, -2, 3, 4};
    for (int i = 0; i < 4; ++i)
    {
        auto* s = Place(t.root, new TestSource(t.root, kFloat));
        s->f = values[i];
        Wire(t.root, s, 0, f, i);
    }
    auto* extra = Place(t.root, new TestSource(t.root, kFloat));
    extra->f = 0.25f;
    Wire(t.root, extra, 0, f, 2); // a second link on the width adds to it
    ExpectArea(f->R2L_GetArea(f->NewStamp(), 0), Area{1.5f, -2, 3.25f, 4}, "linked");
}

// One trigger on each of the four inputs, all with stamp 40, gives four triggers below, where the
// union would pass on one.
TEST(FloatToArea, TriggersGoOnWithTheirStampEveryTime)
{
    TestEngine t;
    auto* f = Make<CInstFloatToArea>(t, CInstFloatToArea::kTypeId);
    auto* sink = Place(t.root, new TestSink(t.root, kArea));
    Wire(t.root, f, 0, sink, 0);
    for (int input = 0; input < 4; ++input)
        f->L2R_TriggerId(40, input); // no repeated-stamp test
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{40, 40, 40, 40}));
}

// Outputs 0 to 3 are x, y, width and height; index 4 is past the last part and answers 0. Each
// read asks the producer again, so a changed area shows at once.
TEST(AreaToFloat, OutputsAnswerThePartsAndKeepTheLastArea)
{
    TestEngine t;
    auto* a = Make<CInstAreaToFloat>(t, CInstAreaToFloat::kTypeId);
    for (int out = 0; out < 5; ++out)
        EXPECT_EQ(a->R2L_GetFloat(a->NewStamp(), out), 0.0f) << out;
    auto* s = Place(t.root, new AreaSource(t.root, Area{1, 2, 3, 4}));
    CLink* link = Wire(t.root, s, 0, a, 0);
    const float expected[] = {1, 2, 3, 4, 0};
    for (int out = 0; out < 5; ++out)
        EXPECT_EQ(a->R2L_GetFloat(a->NewStamp(), out), expected[out]) << out;
    s->none = true; // a producer without an area: the last one stays
    EXPECT_EQ(a->R2L_GetFloat(a->NewStamp(), 2), 3.0f);
    s->none = false;
    s->area = Area{5, 6, 7, 8};
    EXPECT_EQ(a->R2L_GetFloat(a->NewStamp(), 3), 8.0f);
    // The last read was of output 3 alone, yet all four parts of that area are still there without
    // the link: the whole area is kept, not just the part asked for.
    Unlink(link);
    for (int out = 0; out < 4; ++out)
        EXPECT_EQ(a->R2L_GetFloat(a->NewStamp(), out), 5.0f + float(out)) << out;
}

// The area is read once, before the outputs fire, so the four sinks see parts of the same area; a
// pull count of 4 would mean a read for each output.
TEST(AreaToFloat, ATriggerReadsTheAreaAndFiresTheOutputsInOrder)
{
    TestEngine t;
    auto* a = Make<CInstAreaToFloat>(t, CInstAreaToFloat::kTypeId);
    auto* s = Place(t.root, new AreaSource(t.root, Area{1, 2, 3, 4}));
    Wire(t.root, s, 0, a, 0);
    std::vector<std::string> order;
    std::vector<Below*> sinks;
    for (int out = 0; out < 4; ++out)
    {
        sinks.push_back(Place(t.root, new Below(t.root, &order, std::to_string(out))));
        Wire(t.root, a, out, sinks.back(), 0);
    }
    a->L2R_TriggerId(77, 0);
    EXPECT_EQ(order,
              (std::vector<std::string>{"0:trigger", "1:trigger", "2:trigger", "3:trigger"}));
    EXPECT_EQ(s->pulls, 1);
    EXPECT_EQ(a->m_last.width, 3.0f);
    a->L2R_TriggerId(77, 0); // no repeated-stamp test
    EXPECT_EQ(order.size(), 8u);
}
} // namespace
