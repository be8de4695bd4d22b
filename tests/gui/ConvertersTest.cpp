// The grid-unit converters and the graph-to-point-array converter, wired to tiny test
// components; the factories of their type ids; and the Bitmap and BitmapArray values as they
// travel over a link. The components take their connectors from test descriptions (990+).
#include "tests/support/ModelTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "components/gui/CInstGraphToPA.h"
#include "components/gui/CInstGridToPixel.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/StaticTables.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Bitmap.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace modeltest;

namespace
{
// EnsureSymbols fills the table slots of these ids, so it has to run before a component is
// constructed with one of them.
constexpr int kFloatConverter = 990; // Float in, Float out
constexpr int kAreaConverter = 991;  // Area in, Area out
constexpr int kGraphConverter = 992; // FloatArray x, FloatArray y in, PointArray out

// Adds the three descriptions to the symbol table that the component constructors use. The
// accessor hands out a read-only table, hence the cast. Calling it again changes nothing, so each
// test can call it without caring which test ran first.
void EnsureSymbols()
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    const struct
    {
        int id;
        std::vector<int> ins;
        int out;
    } rows[] = {{kFloatConverter, {kFloat}, kFloat},
                {kAreaConverter, {kArea}, kArea},
                {kGraphConverter, {kFloatArray, kFloatArray}, kPointArray}};
    for (const auto& row : rows)
    {
        // A slot that is already filled keeps its symbol; components made earlier may still refer
        // to it.
        if (table[row.id])
            continue;
        CPrimitiveSymbol* s = NewPrimitiveSymbol(table, row.id);
        s->SetBox(0, 0, 6, 4);
        // Inputs sit at 1, 3, 5 and so on: the two arrays of the graph converter land at 1 and 3,
        // in the order x, then y.
        for (size_t i = 0; i < row.ins.size(); ++i)
            s->AddInput(static_cast<float>(1 + 2 * i), row.ins[i], "In");
        s->AddOutput(1, row.out, "Out");
    }
}

// Fixture for the tests that are not driven by a table. The constructor body registers the
// descriptions before a test can call Make, and both helpers place what they create in the root
// module of the same engine.
struct Rig : testing::Test
{
    Rig() { EnsureSymbols(); }
    // Passes a 990+ description id as the symbol, so the component gets the connectors listed in
    // EnsureSymbols rather than those of its catalogue entry.
    template <class T> T* Make(int symbolId)
    {
        return Place(t.root, new T(symbolId, nullptr, t.root, 0, 0));
    }
    TestSource* Source(int type) { return Place(t.root, new TestSource(t.root, type)); }
    TestEngine t;
};

using MakeFn = CInst* (*)(CInstCustom* parent, int symbolId);
// An instance such as MakeIn<CInstGridToPixel> converts to a plain MakeFn, so a case table can
// name the class while the component itself is only built inside the running test.
template <class T> CInst* MakeIn(CInstCustom* parent, int symbolId)
{
    return Place(parent, new T(symbolId, nullptr, parent, 0, 0));
}
} // namespace

// ---- floats ----

struct FloatCase
{
    MakeFn make;
    // An empty list leaves the input unlinked.
    std::vector<float> linked; // one source per value, all on input 0
    float expected;
};

class FloatConverter : public testing::TestWithParam<FloatCase>
{
};

// The sink's pull runs backwards through the converter to the sources. Several links on one input
// add up before scaling: 1.0 and 0.5 give 1.5, and 1.5 * 8 = 12.
TEST_P(FloatConverter, ScalesTheSumOfItsInputByTheFixedFactor)
{
    EnsureSymbols();
    const FloatCase& c = GetParam();
    TestEngine t;
    CInst* conv = c.make(t.root, kFloatConverter);
    for (float v : c.linked)
    {
        auto* src = Place(t.root, new TestSource(t.root, kFloat));
        src->f = v;
        Wire(t.root, src, 0, conv, 0);
    }
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, conv, 0, sink, 0);
    // An exact comparison works because the factors 8 and 1/8 are powers of two and the inputs are
    // short binary fractions, so nothing is rounded.
    EXPECT_EQ(sink->PullFloat(), c.expected);
}

// Each direction gets a positive, a negative, a summed and an unlinked input. The pair 1.5 and 12
// is used both ways round, which ties the two factors together as inverses.
INSTANTIATE_TEST_SUITE_P(Table, FloatConverter,
                         testing::Values(FloatCase{MakeIn<CInstGridToPixel>, {1.5f}, 12.0f},
                                         FloatCase{MakeIn<CInstPixelToGrid>, {12.0f}, 1.5f},
                                         FloatCase{MakeIn<CInstGridToPixel>, {-0.25f}, -2.0f},
                                         FloatCase{MakeIn<CInstPixelToGrid>, {-3.0f}, -0.375f},
                                         FloatCase{MakeIn<CInstGridToPixel>, {1.0f, 0.5f}, 12.0f},
                                         FloatCase{MakeIn<CInstPixelToGrid>, {1.0f, 1.0f}, 0.25f},
                                         FloatCase{MakeIn<CInstGridToPixel>, {}, 0.0f},
                                         FloatCase{MakeIn<CInstPixelToGrid>, {}, 0.0f}));

// ---- areas ----

struct AreaCase
{
    MakeFn make;
    AreaValue in;
    AreaValue out;
};

class AreaConverter : public testing::TestWithParam<AreaCase>
{
};

// The null check returns from this helper only, so a missing area is reported without being
// dereferenced and the calling test carries on.
void ExpectArea(const AreaValue* a, const AreaValue& e)
{
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, e.x);
    EXPECT_EQ(a->y, e.y);
    EXPECT_EQ(a->width, e.width);
    EXPECT_EQ(a->height, e.height);
}

TEST_P(AreaConverter, ScalesEachFieldIntoItsOwnAreaAndAnswersZeroWithoutAnInput)
{
    EnsureSymbols();
    const AreaCase& c = GetParam();
    TestEngine t;
    CInst* conv = c.make(t.root, kAreaConverter);
    auto* src = Place(t.root, new TestSource(t.root, kArea));
    // The source hands out a pointer to this copy, so c.in stays as the reference that shows
    // whether the converter wrote into its input.
    AreaValue in = c.in;
    src->area = &in;
    CLink* link = Wire(t.root, src, 0, conv, 0);
    auto* sink = Place(t.root, new TestSink(t.root, kArea));
    Wire(t.root, conv, 0, sink, 0);

    AreaValue* answer = sink->m_inputs[0]->R2L_GetArea(sink->Stamp());
    ExpectArea(answer, c.out);
    EXPECT_NE(answer, &in); // the converter's own value, not the source's
    // Scaling in place would still produce the right answer above, but it would fail here.
    ExpectArea(&in, c.in);

    // This follows a non-zero answer on purpose: a converter that kept its previous result would
    // return that instead of zeros.
    src->area = nullptr; // the source has no area: zero
    ExpectArea(sink->m_inputs[0]->R2L_GetArea(sink->Stamp()), AreaValue{});
    // The area is restored before the link goes, so the zeros that follow can only come from the
    // missing link and not from a null area.
    src->area = &in;
    link->Disconnect(false);
    delete link;
    ExpectArea(sink->m_inputs[0]->R2L_GetArea(sink->Stamp()), AreaValue{});
}

// Position and size scale alike and negative values keep their sign: 2.5 * 8 = 20, -3 * 8 = -24,
// -12 / 8 = -1.5. The four fields differ from each other, so a swapped pair would show.
INSTANTIATE_TEST_SUITE_P(
    Table, AreaConverter,
    testing::Values(AreaCase{MakeIn<CInstGridToPixelArea>, {1, 2.5f, -3, 4}, {8, 20, -24, 32}},
                    AreaCase{
                        MakeIn<CInstPixelToGridArea>, {8, -12, 20, 1}, {1, -1.5f, 2.5f, 0.125f}}));

// ---- triggers ----

class ConverterTrigger : public testing::TestWithParam<MakeFn>
{
};

// The area converters get the Float description here as well. That is enough because only triggers
// cross the link and no value is pulled.
TEST_P(ConverterTrigger, PassesEachNewStampOnUnchangedAndARepeatedOneNot)
{
    EnsureSymbols();
    TestEngine t;
    CInst* conv = GetParam()(t.root, kFloatConverter);
    auto* sink = Place(t.root, new TestSink(t.root));
    Wire(t.root, conv, 0, sink, 0);
    // A converter compares with the last stamp only, not with a history: 7 goes through, the
    // second 7 is dropped, 8 goes through, and then 7 counts as new again.
    conv->L2R_TriggerId(7, 0);
    conv->L2R_TriggerId(7, 0);
    conv->L2R_TriggerId(8, 0);
    conv->L2R_TriggerId(7, 0); // not the last one seen: passed on
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{7, 8, 7}));
    // -2 is the stamp a new converter has "seen".
    CInst* fresh = GetParam()(t.root, kFloatConverter);
    // The sink is shared with the first converter, so its count already stands at 3 and has to
    // stay there.
    Wire(t.root, fresh, 0, sink, 0);
    fresh->L2R_TriggerId(static_cast<uint32_t>(-2), 0);
    EXPECT_EQ(sink->triggers, 3);
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterTrigger,
                         testing::Values(MakeIn<CInstGridToPixel>, MakeIn<CInstPixelToGrid>,
                                         MakeIn<CInstGridToPixelArea>,
                                         MakeIn<CInstPixelToGridArea>));

// ---- point arrays ----

TEST_F(Rig, GraphToPointArrayCopiesBothArraysAndCountsTheShorter)
{
    auto* conv = Make<CInstGraphToPA>(kGraphConverter);
    auto* xs = Source(kFloatArray);
    auto* ys = Source(kFloatArray);
    // Five x values against three y values: the count is the shorter length, 3, while each array
    // keeps its own length. A reader must therefore stop at count and not at the size of x.
    std::vector<float> x{1, 2, 3, 4, 5};
    std::vector<float> y{10, 20, 30};
    xs->floats = &x;
    ys->floats = &y;
    Wire(t.root, xs, 0, conv, 0);
    Wire(t.root, ys, 0, conv, 1);
    auto* sink = Place(t.root, new TestSink(t.root, kPointArray));
    Wire(t.root, conv, 0, sink, 0);

    const PointArrayValue* pa = sink->m_inputs[0]->R2L_GetPointArray(sink->Stamp());
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->count, 3);
    ASSERT_TRUE(pa->x && pa->y);
    EXPECT_EQ(*pa->x, x); // the longer array is copied whole
    EXPECT_EQ(*pa->y, y);
    x[0] = 99; // a copy: the producer may change its array
    EXPECT_EQ((*pa->x)[0], 1);

    // Empty and missing are different answers. With no x values and three y values the count is 0,
    // yet the caller still gets a point array with both members set.
    x.clear(); // an empty array: no points, both arrays present
    // The changed source is only seen by pulling again, since the earlier result holds copies.
    pa = sink->m_inputs[0]->R2L_GetPointArray(sink->Stamp());
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->count, 0);
    EXPECT_TRUE(pa->x && pa->y);

    // One missing array is enough: x is still delivered, though empty, and the whole result is
    // null all the same.
    ys->floats = nullptr; // a missing array: no point array, the value reset
    EXPECT_EQ(sink->m_inputs[0]->R2L_GetPointArray(sink->Stamp()), nullptr);
    // The null answer alone would not show whether the arrays of the previous pull are still held,
    // so the converter's own value is inspected too.
    EXPECT_EQ(conv->m_points.count, 0);
    EXPECT_EQ(conv->m_points.x, nullptr);
    EXPECT_EQ(conv->m_points.y, nullptr);
}

// The converter announces nothing. Consumers have to pull when they want points, and even a
// trigger sent straight to its input ends there.
TEST_F(Rig, GraphToPointArrayIsOnlyPulled)
{
    auto* conv = Make<CInstGraphToPA>(kGraphConverter);
    EXPECT_FALSE(conv->TriggersOnInput(0));
    EXPECT_FALSE(conv->TriggersOnInput(1));
    auto* sink = Place(t.root, new TestSink(t.root, kPointArray));
    Wire(t.root, conv, 0, sink, 0);
    conv->L2R_TriggerId(5, 0);
    EXPECT_EQ(sink->triggers, 0);
    // Removing an input link does not re-trigger it either.
    auto* xs = Source(kFloatArray);
    CLink* link = Wire(t.root, xs, 0, conv, 0);
    // The sink stays linked while the input link is removed, so a trigger caused by the removal
    // would be counted.
    link->Disconnect(true);
    delete link;
    EXPECT_EQ(sink->triggers, 0);
}

// ---- factories ----

struct FactoryCase
{
    int typeId;
    // A pointer, because type_info cannot be copied; the objects that typeid refers to live until
    // the program ends.
    const std::type_info* type;
};

class ConverterFactory : public testing::TestWithParam<FactoryCase>
{
};

// Uses the real catalogue ids instead of the 990+ test descriptions, so it covers the way from a
// type id to the class, its parent and its position.
TEST_P(ConverterFactory, CreatesTheClassOfItsTypeId)
{
    const FactoryCase& c = GetParam();
    TestEngine t;
    CInst* made = CreateComponentById(c.typeId, &t.engine, t.root, 3, 4);
    ASSERT_NE(made, nullptr);
    // typeid of the dereferenced pointer is the dynamic class and must match exactly; a
    // dynamic_cast would also accept a derived class.
    EXPECT_EQ(typeid(*made), *c.type);
    EXPECT_EQ(made->GetParent(), t.root);
    EXPECT_EQ(made->m_x, 3);
    EXPECT_EQ(made->m_y, 4);
    // The test disposes of the new component itself; it is not placed in the root module as the
    // components of the other tests are.
    delete made;
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterFactory,
                         testing::Values(FactoryCase{422, &typeid(CInstGridToPixel)},
                                         FactoryCase{423, &typeid(CInstGridToPixelArea)},
                                         FactoryCase{424, &typeid(CInstPixelToGrid)},
                                         FactoryCase{425, &typeid(CInstPixelToGridArea)},
                                         FactoryCase{242, &typeid(CInstGraphToPA)}));

// ---- bitmap values over a link ----

TEST_F(Rig, BitmapPullsHandOutTheProducersObjectsAndNullUnlinked)
{
    auto* sink = Place(t.root, new TestSink(t.root, kBitmap));
    auto* arraySink = Place(t.root, new TestSink(t.root, kBitmapArray));
    // Pulled before anything is wired, so these two lines cover the unlinked inputs.
    EXPECT_EQ(sink->m_inputs[0]->R2L_GetBitmap(sink->Stamp()), nullptr);
    EXPECT_EQ(arraySink->m_inputs[0]->R2L_GetBitmapArray(sink->Stamp()), nullptr);

    Gdiplus::Bitmap bitmap(3, 2);
    BitmapArray array;
    // The gap in the middle would show if empty slots were skipped, because the 2 by 2 bitmap
    // would then move to index 1.
    array.bitmaps = {new Gdiplus::Bitmap(1, 1), nullptr, new Gdiplus::Bitmap(2, 2)};
    auto* src = Source(kBitmap);
    src->bitmap = &bitmap;
    auto* arraySrc = Source(kBitmapArray);
    arraySrc->bitmaps = &array;
    Wire(t.root, src, 0, sink, 0);
    Wire(t.root, arraySrc, 0, arraySink, 0);
    EXPECT_EQ(sink->m_inputs[0]->R2L_GetBitmap(sink->Stamp()), &bitmap);
    BitmapArray* got = arraySink->m_inputs[0]->R2L_GetBitmapArray(sink->Stamp());
    // These two checks stop the test, since the following lines dereference the array and index
    // into it.
    ASSERT_EQ(got, &array);
    ASSERT_EQ(got->bitmaps.size(), 3u);
    EXPECT_EQ(got->bitmaps[1], nullptr); // an empty slot keeps its place
    EXPECT_EQ(got->bitmaps[2]->GetWidth(), 2u);
    array.Clear(); // the holder deletes its bitmaps (the sanitizer build sees a leak otherwise)
    EXPECT_TRUE(array.bitmaps.empty());
}
