// The array components' behaviour case by case: builders, element access, the store,
// transforms, spectra, resampling, history, queues and stacks, drawing, biquad responses and
// the generic append, length and sort.
#include "components/arrays/CInstAllArrays.h"
#include "components/arrays/CInstArrayAccess.h"
#include "components/arrays/CInstArrayBuilders.h"
#include "components/arrays/CInstArrayQueues.h"
#include "components/arrays/CInstArrayResample.h"
#include "components/arrays/CInstArrayTransforms.h"
#include "components/arrays/CInstBiquadResponse.h"
#include "components/arrays/CInstFloatArrayDraw.h"
#include "components/arrays/CInstFourierArrays.h"
#include "tests/arrays/ArraysTestSupport.h"

#include <climits>
#include <cmath>

using namespace arraystest;

namespace
{
using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;
constexpr float kPi = 3.14159265358979f;
} // namespace

// ---- builders ----

TEST(ArrayBuilders, SetInsertDeleteClearFireAsTheyShould)
{
    TestEngine t;
    auto* c = Make<CInstFloatArray2>(t, 350);
    TestSource* value = Feed(t, c, 0, kFloat);
    TestSource* index = Feed(t, c, 1, kInt);
    TestSink* array = Drain(t, c, 0, kFloatArray);
    TestSink* done = Drain(t, c, 1, kTrigger);
    TestSink* length = Drain(t, c, 2, kInt);
    const auto counts = [&] {
        return std::vector<int>{array->triggers, done->triggers, length->triggers};
    };
    const auto reset = [&] { array->triggers = done->triggers = length->triggers = 0; };

    value->f = 7.0f;
    index->i = 5;
    Trigger(c, 2);
    EXPECT_EQ(c->m_array, (Floats{0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));
    reset();
    value->f = 8.0f;
    Trigger(c, 2); // an existing element: no length
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 0}));

    c->m_array = {1, 2, 3};
    reset();
    index->i = 2;
    value->f = 9.0f;
    Trigger(c, 5);
    EXPECT_EQ(c->m_array, (Floats{1, 2, 9, 3}));
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));
    c->m_array = {1, 2, 3};
    index->i = 10;
    Trigger(c, 5);
    ASSERT_EQ(c->m_array.size(), 11u);
    EXPECT_EQ(c->m_array[9], 0.0f);
    EXPECT_EQ(c->m_array[10], 9.0f);

    reset();
    for (int bad : {-1, 11})
    {
        index->i = bad;
        Trigger(c, 6);
    }
    EXPECT_EQ(c->m_array.size(), 11u);
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0}));
    index->i = 0;
    Trigger(c, 6);
    EXPECT_EQ(c->m_array.size(), 10u);

    reset();
    Trigger(c, 3);
    EXPECT_TRUE(c->m_array.empty());
    EXPECT_EQ(counts(), (std::vector<int>{1, 0, 1}));
}

TEST(ArrayBuilders, TextFormAndLengthOutput)
{
    TestEngine t;
    auto* c = Make<CInstFloatArray2>(t, 350);
    EXPECT_EQ(std::string(c->R2L_GetString(c->NewStamp(), 0)), "");
    c->m_array = {1.0f, 2.5f};
    EXPECT_EQ(std::string(c->R2L_GetString(c->NewStamp(), 1)), "1.000000\r\n2.500000\r\n");
    EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 2), 2);
    EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 0), 0);
    auto* ints = Make<CInstIntArray>(t, 336);
    ints->m_array = {-3, 4};
    EXPECT_EQ(std::string(ints->R2L_GetString(ints->NewStamp(), 0)), "-3\r\n4\r\n");
}

TEST(ArrayBuilders, ASecondLinkOnTheSetInputSetsOnlyOnTheFloatBuilder)
{
    TestEngine t;
    auto* f = Make<CInstFloatArray2>(t, 350);
    auto* i = Make<CInstIntArray>(t, 336);
    Feed(t, f, 1, kInt)->i = 2;
    Feed(t, i, 1, kInt)->i = 2;
    for (CInst* c : {static_cast<CInst*>(f), static_cast<CInst*>(i)})
    {
        Feed(t, c, 2, kTrigger);
        Feed(t, c, 2, kTrigger);
    }
    EXPECT_EQ(f->m_array.size(), 3u);
    EXPECT_TRUE(i->m_array.empty());
    Ints source{5, 6};
    auto* ints = Place(t.root, new TestSource(t.root, kIntArray));
    ints->ints = &source;
    Link(t, ints, 0, i, 4); // a new link on the array input copies
    EXPECT_EQ(i->m_array, source);
}

// ---- access ----

TEST(ArrayAccess, ExtremesTakeTheFirstAndSkipNan)
{
    struct Case
    {
        int type;
        Floats in;
        int index;
        float value;
    };
    const float nan = std::nanf("");
    const Case cases[] = {{232, {3, 7, 7, 1}, 1, 7}, {550, {2, -1, -1}, 1, -1},
                          {232, {nan, 5}, 0, nan},   {232, {5, nan, 6}, 2, 6},
                          {232, {}, 0, 0},           {550, {4}, 0, 4}};
    for (const Case& k : cases)
    {
        TestEngine t;
        auto* c = Make<CInstFloatArrayExtreme>(t, k.type);
        Floats in = k.in;
        FeedFloats(t, c, 0, &in);
        TestSink* a = Drain(t, c, 0, kInt);
        TestSink* b = Drain(t, c, 1, kFloat);
        Trigger(c, 0);
        EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 0), k.index);
        EXPECT_TRUE(SameFloat(c->R2L_GetFloat(c->NewStamp(), 1), k.value));
        EXPECT_EQ(a->triggers + b->triggers, 2);
    }
    TestEngine t;
    auto* c = Make<CInstFloatArrayExtreme>(t, 232);
    for (auto [v, truncated] : {std::pair{7.9f, 7}, {-7.9f, -7}})
    {
        c->m_value = v;
        EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 1), truncated);
    }
}

TEST(ArrayAccess, GetAtAnswersZeroOutsideAndRecomputesOldSchematics)
{
    TestEngine t;
    auto* c = Make<CInstFloatGetAt>(t, 348);
    Floats in{1, 2, 3};
    FeedFloats(t, c, 0, &in);
    TestSource* index = Feed(t, c, 1, kInt);
    TestSink* fired = Drain(t, c, 1, kTrigger);
    for (auto [i, expected] : {std::pair{1, 2.0f}, {3, 0.0f}, {-1, 0.0f}, {0, 1.0f}})
    {
        index->i = i;
        Trigger(c, 2);
        EXPECT_EQ(c->R2L_GetFloat(c->NewStamp(), 0), expected) << i;
    }
    EXPECT_EQ(fired->triggers, 4);
    index->i = 2;
    EXPECT_EQ(LoadPayload(c, {}, 93), 0u);
    c->ReLinkStreamInputs();
    EXPECT_EQ(c->m_value, 3.0f);
}

TEST(ArrayAccess, TheStoreKeepsValuesAcrossSizesAndActsOncePerStamp)
{
    TestEngine t;
    auto* c = Make<CInstFloatArray>(t, 87);
    TestSource* size = Feed(t, c, 0, kInt);
    TestSource* index = Feed(t, c, 1, kInt);
    TestSource* value = Feed(t, c, 2, kFloat);
    TestSink* out = Drain(t, c, 0, kFloat);
    size->i = 4;
    Trigger(c, 0);
    index->i = 2;
    Trigger(c, 1);
    value->f = 1.5f;
    Trigger(c, 2);
    EXPECT_EQ(c->R2L_GetFloat(c->NewStamp(), 0), 1.5f);
    size->i = 8;
    Trigger(c, 0);
    EXPECT_EQ(c->m_store, (Floats{0, 0, 1.5f, 0, 0, 0, 0, 0})); // grown elements are zero
    size->i = 2;
    Trigger(c, 0);
    out->triggers = 0;
    Trigger(c, 2);
    EXPECT_EQ(out->triggers, 0);
    EXPECT_EQ(c->m_index, 2);
    index->i = 1;
    const uint32_t stamp = c->NewStamp();
    c->L2R_TriggerId(stamp, 1);
    c->L2R_TriggerId(stamp, 1);
    EXPECT_EQ(out->triggers, 1);
}

// ---- transforms ----

TEST(ArrayTransforms, NormaliseExamples)
{
    const std::pair<Floats, Floats> cases[] = {
        {{2, -4, 1}, {0.5f, -1, 0.25f}}, {{-3, 3}, {-1, 1}}, {{0, 0}, {0, 0}}, {{}, {}}};
    for (const auto& [in, out] : cases)
    {
        TestEngine t;
        auto* c = Make<CInstFloatArrayNorm>(t, 195);
        Floats source = in;
        FeedFloats(t, c, 0, &source);
        TestSink* fired = Drain(t, c, 0, kFloatArray);
        Trigger(c, 0);
        EXPECT_EQ(c->m_result, out);
        EXPECT_EQ(fired->triggers, 1);
    }
}

TEST(ArrayTransforms, NormaliseIgnoresItsOwnFiredStampOnly)
{
    TestEngine t;
    auto* c = Make<CInstFloatArrayNorm>(t, 195);
    TestSink* fired = Drain(t, c, 0, kFloatArray);
    const uint32_t stamp = c->NewStamp();
    c->L2R_TriggerId(stamp, 0);
    ASSERT_EQ(fired->stamps.size(), 1u);
    c->L2R_TriggerId(fired->stamps[0], 0); // its own output fed back
    EXPECT_EQ(fired->triggers, 1);
    c->L2R_TriggerId(stamp, 0); // the first stamp again: handled
    EXPECT_EQ(fired->triggers, 2);
}

TEST(ArrayTransforms, DecibelsSectionAndShift)
{
    TestEngine t;
    auto* db = Make<CInstFloatArrayDecibel>(t, 229);
    Floats levels{1, 10, 0.1f, 0};
    FeedFloats(t, db, 0, &levels);
    Trigger(db, 0);
    EXPECT_EQ(db->m_result[0], 0.0f);
    EXPECT_NEAR(db->m_result[1], 20.0f, 1e-5);
    EXPECT_NEAR(db->m_result[2], -20.0f, 1e-5);
    EXPECT_TRUE(std::isinf(db->m_result[3]) && db->m_result[3] < 0);

    struct Section
    {
        int start, length;
        Floats out;
        int fires;
    };
    for (const Section& k :
         {Section{1, 3, {2, 3, 4}, 1}, Section{3, 5, {4, 5}, 1}, Section{5, 1, {}, 0}})
    {
        TestEngine e;
        auto* c = Make<CInstFloatArraySection>(e, 168);
        Floats in{1, 2, 3, 4, 5};
        FeedFloats(e, c, 0, &in);
        Feed(e, c, 1, kInt)->i = k.length;
        Feed(e, c, 2, kInt)->i = k.start;
        TestSink* fired = Drain(e, c, 0, kFloatArray);
        c->ReLinkStreamInputs();
        EXPECT_EQ(c->m_result, k.out);
        EXPECT_EQ(fired->triggers, k.fires);
    }
    auto* section = Make<CInstFloatArraySection>(t, 168);
    Feed(t, section, 1, kInt)->i = -2;
    Trigger(section, 1);
    EXPECT_EQ(section->m_length, 1);

    for (auto [shift, out] : {std::pair{1, Floats{4, 1, 2, 3}},
                              {-1, Floats{2, 3, 4, 1}},
                              {4, Floats{1, 2, 3, 4}},
                              {0, Floats{1, 2, 3, 4}},
                              {6, Floats{3, 4, 1, 2}},
                              {INT_MIN, Floats{1, 2, 3, 4}},
                              {INT_MAX, Floats{2, 3, 4, 1}}})
    {
        TestEngine e;
        auto* c = Make<CInstFloatArrayShift>(e, 454);
        Floats in{1, 2, 3, 4};
        FeedFloats(e, c, 0, &in);
        TestSource* by = Feed(e, c, 1, kInt);
        by->i = shift;
        Trigger(c, 2);
        EXPECT_EQ(c->m_result, out) << shift;
        by->i = shift ^ 1; // another shift, without overflow at INT_MAX
        Trigger(c, 1);     // only input 2 computes
        EXPECT_EQ(FloatsAt(c), out);
    }
}

// ---- spectra ----

TEST(Spectra, PartExamples)
{
    struct Case
    {
        int type;
        Floats re, im;
        bool imLinked;
        Floats outRe, outIm;
    };
    const Case cases[] = {
        {1195, {1, 1, 1, 1}, {}, false, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {1195, {0, 1, 0, 0}, {}, false, {0.25f, 0, -0.25f, 0}, {0, -0.25f, 0, 0.25f}},
        {1196, {1, 0, 0, 0}, {}, false, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {1195, {1, 1, 1, 1, 7, 8}, {}, false, {1, 0, 0, 0, 7, 8}, {0, 0, 0, 0, 0, 0}},
        {1195, {4, 0, 0}, {0, 0, 0, 0, 5}, true, {1, 1, 1, 1, 0}, {0, 0, 0, 0, 5}},
        {1197, {0, -1}, {1, 0}, true, {1, 1}, {kPi / 2, kPi}},
        {1198, {2}, {}, false, {2}, {0}},
    };
    for (const Case& k : cases)
    {
        TestEngine t;
        auto* c = Make<CInstFourierPairBase>(t, k.type);
        Floats re = k.re, im = k.im;
        FeedFloats(t, c, 0, &re);
        if (k.imLinked)
            FeedFloats(t, c, 1, &im);
        TestSink* first = Drain(t, c, 0, kFloatArray);
        TestSink* second = Drain(t, c, 1, kFloatArray);
        Trigger(c, 0); // ignored
        EXPECT_EQ(first->triggers, 0);
        Trigger(c, 2);
        ASSERT_EQ(c->m_first.size(), k.outRe.size()) << k.type;
        for (size_t i = 0; i < k.outRe.size(); ++i)
        {
            EXPECT_NEAR(c->m_first[i], k.outRe[i], 1e-6) << k.type << " " << i;
            EXPECT_NEAR(c->m_second[i], k.outIm[i], 1e-6) << k.type << " " << i;
        }
        EXPECT_EQ(first->triggers + second->triggers, 2);
    }
    TestEngine t;
    auto* c = Make<CInstFourierPairBase>(t, 1195);
    c->m_first = {3};
    TestSink* fired = Drain(t, c, 0, kFloatArray);
    Trigger(c, 2);
    EXPECT_EQ(c->m_first, Floats{3});
    EXPECT_EQ(fired->triggers, 0);
}

// ---- resample and history ----

TEST(Resample, PartExamples)
{
    struct Case
    {
        Floats in;
        int size, mode;
        bool wrap;
        Floats out;
        int fires;
    };
    const Case cases[] = {
        {{0, 10}, 5, 1, false, {0, 2.5f, 5, 7.5f, 10}, 1},
        {{0, 10}, 4, 1, true, {0, 5, 10, 5}, 1},
        {{1, 2, 3}, 2, 0, false, {1, 3}, 1},
        {{4}, 3, 2, false, {4, 4, 4}, 1},
        {{4}, 3, 7, true, {4, 4, 4}, 1},
        {{4}, 3, -1, false, {4, 4, 4}, 1},
        {{1, 2}, -3, 1, false, {}, 0},
        {{5, 6, 7}, 1, 2, false, {5}, 1},
        {{}, 3, 1, false, {0, 0, 0}, 1},
        {{1, 2}, 1000000000, 1, false, {}, 0},
    };
    for (const Case& k : cases)
    {
        TestEngine t;
        auto* c = Make<CInstFloatArrayResample>(t, 529);
        Floats in = k.in;
        FeedFloats(t, c, 0, &in);
        Feed(t, c, 1, kInt)->i = k.size;
        Feed(t, c, 2, kInt)->i = k.mode;
        Feed(t, c, 3, kBoolean)->b = k.wrap;
        TestSink* fired = Drain(t, c, 0, kFloatArray);
        Trigger(c, 0);
        EXPECT_EQ(c->m_result, k.out) << k.size << " " << k.mode;
        EXPECT_EQ(fired->triggers, k.fires);
        EXPECT_EQ(c->m_mode, std::clamp(k.mode, 0, 2));
    }
}

TEST(History, PartExamples)
{
    TestEngine t;
    auto* c = Make<CInstFloatArrayHistory>(t, 449);
    TestSource* size = Feed(t, c, 0, kInt);
    TestSource* value = Feed(t, c, 1, kFloat);
    TestSource* reversed = Feed(t, c, 3, kBoolean);
    TestSink* fired = Drain(t, c, 0, kFloatArray);
    Trigger(c, 2);
    EXPECT_EQ(fired->triggers, 1); // size 0: nothing changes, but it fires
    size->i = 3;
    Trigger(c, 0);
    for (float v : {1, 2, 3, 4})
    {
        value->f = v;
        Trigger(c, 2);
    }
    EXPECT_EQ(FloatsAt(c), (Floats{4, 3, 2}));
    reversed->b = true;
    EXPECT_EQ(FloatsAt(c), (Floats{2, 3, 4}));
    reversed->b = false;
    fired->stamps.clear();
    size->i = 5;
    uint32_t stamp = c->NewStamp();
    c->L2R_TriggerId(stamp, 0);
    EXPECT_EQ(FloatsAt(c), (Floats{4, 3, 2, 0, 0}));
    EXPECT_EQ(fired->stamps.back(), stamp);
    size->i = 1;
    stamp = c->NewStamp();
    c->L2R_TriggerId(stamp, 0);
    EXPECT_EQ(FloatsAt(c), (Floats{4}));
    EXPECT_NE(fired->stamps.back(), stamp);
    for (int bad : {-5, 1000000000})
    {
        size->i = bad;
        Trigger(c, 0);
    }
    EXPECT_TRUE(c->m_history.empty()); // negative counts as 0; the huge size is refused
}

// ---- queues and stacks ----

TEST(QueuesAndStacks, PartExamples)
{
    struct Case
    {
        int type;
        std::vector<int> ops; // >= 0 push that value, -1 pop, -2 clear
        Floats contents;
    };
    const Case cases[] = {{559, {1, 2, 3}, {1, 2, 3}}, {559, {1, 2, 3, -1}, {2, 3}},
                          {238, {1, 2, 3}, {3, 2, 1}}, {238, {1, 2, 3, -1}, {2, 1}},
                          {238, {1, -2, -1}, {}},      {559, {0}, {0}}};
    for (const Case& k : cases)
    {
        TestEngine t;
        auto* c = Make(t, k.type);
        TestSource* value = Feed(t, c, 0, kFloat);
        for (int op : k.ops)
        {
            value->f = static_cast<float>(op);
            Trigger(c, op >= 0 ? 1 : op == -1 ? 2 : 3);
        }
        const Floats* contents = c->R2L_GetFloatArray(c->NewStamp(), 2);
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(*contents, k.contents) << k.type;
        EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 1), static_cast<int>(k.contents.size()));
        EXPECT_EQ(c->R2L_GetFloat(c->NewStamp(), 0), k.contents.empty() ? 0.0f : k.contents[0]);
        EXPECT_EQ(c->R2L_GetFloatArray(c->NewStamp(), 0), nullptr);
    }
    for (int type : {238, 559})
    {
        TestEngine t;
        auto* c = Make(t, type);
        Floats set{7, 8, 9};
        FeedFloats(t, c, 4, &set);
        TestSink* a = Drain(t, c, 0, kFloat);
        Trigger(c, 4);
        EXPECT_EQ(c->R2L_GetFloat(c->NewStamp(), 0), 7.0f);
        Trigger(c, 2);
        EXPECT_EQ(*c->R2L_GetFloatArray(c->NewStamp(), 2), (Floats{8, 9}));
        Trigger(c, 3);
        Trigger(c, 2); // pop on empty: nothing
        Trigger(c, 3); // clear on empty: fires
        EXPECT_EQ(a->triggers, 4);
    }
    TestEngine t;
    auto* s = Make<CInstQueueOf<int32_t, true>>(t, 588);
    TestSource* v = Feed(t, s, 0, kInt);
    for (int i : {1, 2, 3})
    {
        v->i = i;
        Trigger(s, 1);
    }
    EXPECT_EQ(s->R2L_GetInt(s->NewStamp(), 0), 3);
    EXPECT_EQ(PayloadOf(s), BytesOfHex("03000000010000000200000003000000"));
}

// ---- drawing ----

TEST(ArrayDraw, StrokesWriteUpToTheNewPenPosition)
{
    TestEngine t;
    auto* c = Make<CInstFloatArrayDraw>(t, 613);
    TestSource* length = Feed(t, c, 0, kInt);
    TestSource* index = Feed(t, c, 1, kInt);
    TestSource* value = Feed(t, c, 2, kFloat);
    TestSource* pen = Feed(t, c, 3, kBoolean);
    TestSink* fired = Drain(t, c, 0, kFloatArray);
    length->i = 8;
    Trigger(c, 0);
    EXPECT_EQ(fired->triggers, 1);
    const auto step = [&](int i, float v, bool down)
    {
        index->i = i;
        value->f = v;
        pen->b = down;
        fired->triggers = 0;
        Trigger(c, 4);
        return fired->triggers;
    };
    EXPECT_EQ(step(2, 1, true), 1);
    EXPECT_EQ(c->m_drawing, (Floats{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(step(6, 5, true), 1);
    EXPECT_EQ(c->m_drawing, (Floats{0, 0, 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(step(6, 5, true), 1);
    EXPECT_EQ(c->m_drawing[6], 5.0f);
    EXPECT_EQ(step(6, 5, true), 0); // the same values again: nothing fires
    EXPECT_EQ(step(2, 0, true), 1); // back: 6, 5, 4, 3 written, 2 left for the next step
    EXPECT_EQ(c->m_drawing, (Floats{0, 0, 1, 1.25f, 2.5f, 3.75f, 5, 0}));
    EXPECT_EQ(step(0, 9, false), 0); // pen up writes nothing
    EXPECT_EQ(step(-4, 9, true), 1); // a new stroke at 0, not joined to the old one
    EXPECT_EQ(c->m_drawing[0], 9.0f);
    EXPECT_EQ(step(100, 9, true), 1);
    EXPECT_EQ(c->m_drawing[7], 0.0f); // 0 .. 6 written this step, 7 on the next
    EXPECT_EQ(step(100, 9, true), 1);
    EXPECT_EQ(c->m_drawing[7], 9.0f);

    for (auto [load, out] :
         {std::pair{Floats{9, 9}, Floats{9, 9, 0, 0}}, {Floats{1, 2, 3, 4, 5}, Floats{1, 2, 3, 4}}})
    {
        TestEngine e;
        auto* d = Make<CInstFloatArrayDraw>(e, 613);
        d->m_drawing.assign(4, 0.0f);
        Floats in = load;
        FeedFloats(e, d, 5, &in);
        TestSink* f = Drain(e, d, 0, kFloatArray);
        Trigger(d, 5);
        EXPECT_EQ(d->m_drawing, out);
        EXPECT_EQ(f->triggers, 0);
    }
    length->i = -1;
    Trigger(c, 0);
    EXPECT_TRUE(c->m_drawing.empty());
    EXPECT_EQ(step(3, 1, true), 0); // every index limits to -1: nothing written
}

// ---- biquad ----

TEST(Biquad, IdentityDelayGridsAndStamps)
{
    TestEngine t;
    auto* mag = Make<CInstBiquadResponseBase>(t, 356);
    auto* phase = Make<CInstBiquadResponseBase>(t, 357);
    std::vector<TestSource*> in[2];
    for (int k = 0; k < 2; ++k)
    {
        CInst* c = k == 0 ? static_cast<CInst*>(mag) : phase;
        for (int i = 0; i < c->GetInputCount(); ++i)
            in[k].push_back(Feed(t, c, i, c->m_inputs[static_cast<size_t>(i)]->GetType()));
        in[k][3]->f = 1;    // a0
        in[k][7]->f = 1000; // fmax
        in[k][8]->i = 4;
        in[k][9]->f = 4000; // sample rate
    }
    in[0][0]->f = in[1][0]->f = 1; // identity
    EXPECT_EQ(FloatsAt(mag), (Floats{1, 1, 1, 1}));
    for (float p : FloatsAt(phase))
        EXPECT_NEAR(p, kPi / 2, 1e-6);
    in[0][0]->f = in[1][0]->f = 0;
    in[0][1]->f = in[1][1]->f = 1; // one-sample delay: frequencies 0, 250, 500, 750 of 4000
    Trigger(phase, 0); // a pull with a new stamp outside a multi-link send keeps the array
    const Floats delayed = phase->m_response;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(delayed[static_cast<size_t>(i)], kPi / 2 - i * kPi / 8, 1e-6);
    in[0][10]->b = true; // decibels
    Trigger(mag, 0);
    for (float m : mag->m_response)
        EXPECT_NEAR(m, 0.0f, 1e-6);
    in[0][8]->i = -1;
    TestSink* fired = Drain(t, mag, 0, kFloatArray);
    const uint32_t stamp = mag->NewStamp();
    mag->L2R_TriggerId(stamp, 0);
    EXPECT_TRUE(mag->m_response.empty());
    mag->L2R_TriggerId(stamp, 0);
    EXPECT_EQ(fired->triggers, 1);
    in[0][8]->i = 4;
    EXPECT_TRUE(mag->R2L_GetFloatArray(stamp, 0)->empty()); // the stamp of the last computation
}

// ---- generic append, length and sort ----

TEST(GenericArrays, AppendLengthAndSort)
{
    TestEngine t;
    auto* append = Make<CInstAllArrayAppend>(t, 1171);
    EXPECT_EQ(append->R2L_GetFloatArray(append->NewStamp(), 0), nullptr);
    Floats three{1, 2, 3};
    FeedFloats(t, append, 0, &three);
    ASSERT_NE(append->R2L_GetFloatArray(append->NewStamp(), 0), nullptr);
    EXPECT_EQ(*append->R2L_GetFloatArray(append->NewStamp(), 0), three);
    EXPECT_EQ(append->R2L_GetIntArray(append->NewStamp(), 0), nullptr);
    auto* legacy = Make<CInstAllArrayAppend>(t, 1010);
    EXPECT_EQ(legacy->GetTypeId(), 1171);
    ASSERT_NE(legacy->R2L_GetFloatArray(legacy->NewStamp(), 0), nullptr);
    EXPECT_TRUE(legacy->R2L_GetFloatArray(legacy->NewStamp(), 0)->empty());
    auto* strings = Make<CInstAllArrayAppend>(t, 1011);
    for (CInstConnector* k : {static_cast<CInstConnector*>(strings->m_inputs[0]),
                              static_cast<CInstConnector*>(strings->m_inputs[1]),
                              static_cast<CInstConnector*>(strings->m_outputs[0])})
        EXPECT_EQ(k->GetType(), kStringArray);

    auto* length = Make<CInstAllLength>(t, 1172);
    EXPECT_EQ(length->R2L_GetInt(length->NewStamp(), 0), 0);
    auto* text = Make<CInstAllLength>(t, 434);
    Feed(t, text, 0, kString)->s = "abc";
    EXPECT_EQ(text->R2L_GetInt(text->NewStamp(), 0), 3);
    auto* floatsLength = Make<CInstAllLength>(t, 1172);
    floatsLength->SetInputType(0, kFloatArray);
    EXPECT_EQ(floatsLength->R2L_GetInt(floatsLength->NewStamp(), 0), 0);

    auto* sort = Make<CInstAllSort>(t, 277);
    ASSERT_NE(sort->R2L_GetStringArray(sort->NewStamp(), 0), nullptr);
    EXPECT_TRUE(sort->R2L_GetStringArray(sort->NewStamp(), 0)->empty()); // typed, unlinked
    std::vector<CString> words{"b", "B", "a"};
    TestSource* source = Feed(t, sort, 0, kStringArray);
    source->strings = &words;
    const uint32_t stamp = sort->NewStamp();
    std::vector<CString> sorted = *sort->R2L_GetStringArray(stamp, 0);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(std::string(sorted[0]) + sorted[1].GetString() + sorted[2].GetString(), "Bab");
    words.push_back("A");
    EXPECT_EQ(sort->R2L_GetStringArray(stamp, 0)->size(), 3u); // the same stamp: not again
    EXPECT_EQ(sort->R2L_GetStringArray(sort->NewStamp(), 0)->size(), 4u);

    auto* numbers = Make<CInstAllSort>(t, 147);
    Floats mixed{3, std::nanf(""), -1, 2, std::nanf(""), 0};
    FeedFloats(t, numbers, 0, &mixed);
    const Floats out = *numbers->R2L_GetFloatArray(numbers->NewStamp(), 0);
    EXPECT_EQ(Floats(out.begin(), out.begin() + 4), (Floats{-1, 0, 2, 3}));
    EXPECT_TRUE(std::isnan(out[4]) && std::isnan(out[5])); // NaN elements go last
}
