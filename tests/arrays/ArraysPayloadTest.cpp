// The array components' payloads at every format version that changes them, with bytes
// written by Python's struct (tests/fixtures/arrays/payloads.py), and inputs of extreme
// sizes: counts beyond the stream, indexes and sizes up to 2^31 - 1.
#include "components/arrays/CInstAllArrayColumn.h"
#include "components/arrays/CInstAllArrays.h"
#include "components/arrays/CInstArrayAccess.h"
#include "components/arrays/CInstArrayBuilders.h"
#include "components/arrays/CInstArrayQueues.h"
#include "components/arrays/CInstArrayResample.h"
#include "components/arrays/CInstArrayTransforms.h"
#include "components/arrays/CInstBiquadResponse.h"
#include "components/arrays/CInstFloatArrayDraw.h"
#include "components/arrays/CInstFourierArrays.h"
#include "platform/mfc/CObject.h"
#include "tests/arrays/ArraysTestSupport.h"

#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <set>

using namespace arraystest;

namespace
{
using Floats = std::vector<float>;

// What each fixture name loads into, and what it must hold afterwards.
struct PayloadCase
{
    int typeId;
    // Gets the loaded component and the version it was loaded at, since the expected state depends
    // on which fields that version stored.
    std::function<void(CInst*, int16_t)> check;
};

// Keyed by the first field of a fixture line. A check whose field came in at a later version
// expects the component's initial state below that gate, such as an empty array or a zero.
const std::map<std::string, PayloadCase>& PayloadCases()
{
    static const std::map<std::string, PayloadCase> cases = {
        {"floatarray2",
         {350,
          [](CInst* c, int16_t v)
          {
              EXPECT_EQ(static_cast<CInstFloatArray2*>(c)->m_array,
                        v >= 77 ? (Floats{1.0f, 2.5f, -0.125f}) : Floats{});
          }}},
        {"intarray",
         {336,
          [](CInst* c, int16_t v)
          {
              EXPECT_EQ(static_cast<CInstIntArray*>(c)->m_array,
                        v >= 89 ? (std::vector<int32_t>{-1, 7, INT_MAX}) : std::vector<int32_t>{});
          }}},
        {"floatgetat",
         {348,
          [](CInst* c, int16_t v)
          {
              auto* g = static_cast<CInstFloatGetAt*>(c);
              EXPECT_EQ(g->m_value, v >= 94 ? 1.5f : 0.0f);
              // The flag is the complement of the stored value: from version 94 the value is in
              // the payload and nothing needs computing, before that the component must still work
              // it out.
              EXPECT_EQ(g->m_recompute, v < 94);
          }}},
        {"intgetat",
         {337, [](CInst* c, int16_t) { EXPECT_EQ(static_cast<CInstIntGetAt*>(c)->m_value, -3); }}},
        {"norm",
         {195,
          [](CInst* c, int16_t v)
          {
              auto* n = static_cast<CInstFloatArrayNorm*>(c);
              // The same rule with gate 102: either three stored results and no recompute, or no
              // results and the flag set.
              EXPECT_EQ(n->m_recompute, v < 102);
              EXPECT_EQ(n->m_result.size(), v >= 102 ? 3u : 0u);
          }}},
        {"floatstack",
         {238,
          [](CInst* c, int16_t v)
          {
              EXPECT_EQ(static_cast<CInstFloatStack*>(c)->m_contents,
                        v >= 110 ? (Floats{3, 2, 1}) : Floats{});
          }}},
        {"floatqueue",
         {559,
          [](CInst* c, int16_t) {
              EXPECT_EQ(static_cast<CInstFloatQueue*>(c)->m_contents, (Floats{1, 2, 3}));
          }}},
        {"intstack",
         {588,
          [](CInst* c, int16_t)
          {
              EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 0), 5); // the last element read is the top
          }}},
        {"intqueue",
         {587, [](CInst* c, int16_t) { EXPECT_EQ(c->R2L_GetInt(c->NewStamp(), 0), 4); }}},
        {"fft",
         {1195, [](CInst* c, int16_t)
          { EXPECT_EQ(static_cast<CInstFourierPairBase*>(c)->m_second, Floats{9}); }}},
        {"history",
         {449,
          [](CInst* c, int16_t)
          {
              EXPECT_EQ(static_cast<CInstFloatArrayHistory*>(c)->m_reversed,
                        (Floats{-0.125f, 2.5f, 1.0f}));
          }}},
        {"draw",
         {613, [](CInst* c, int16_t)
          { EXPECT_EQ(static_cast<CInstFloatArrayDraw*>(c)->m_drawing.size(), 3u); }}},
        {"store", {87, [](CInst*, int16_t) {}}},
        {"sort",
         {1169,
          [](CInst* c, int16_t v) {
              // Before 128 the payload names no type, so the output stays the template connector.
              EXPECT_EQ(c->m_outputs[0]->GetType(),
                        v >= 128 ? kFloatArray : kConnectorTypeTemplate);
          }}},
        {"append",
         {1171,
          [](CInst* c, int16_t v) {
              EXPECT_EQ(c->m_outputs[0]->GetType(), v >= 152 ? kIntArray : kConnectorTypeTemplate);
          }}},
        {"builder",
         {1059,
          [](CInst* c, int16_t v)
          {
              // Indexed by version band: 4 inputs below 128, 3 from 128 to 147, 2 from 148. The
              // user type flag is expected to be off at version 128 itself and on at every other
              // version in the fixtures.
              const int inputs[] = {4, 3, 2};
              EXPECT_EQ(c->GetInputCount(), inputs[v >= 148 ? 2 : v >= 128 ? 1 : 0]);
              EXPECT_EQ(static_cast<CInstAllArrayBuilder*>(c)->m_userType, v != 128);
          }}},
        {"splitter",
         {1063,
          [](CInst* c, int16_t v)
          {
              // The same bands as for the builder, but both the output count and the type of input
              // 0 change: 3 and int, 2 and float, 4 and string.
              const int outputs[] = {3, 2, 4};
              EXPECT_EQ(c->GetOutputCount(), outputs[v >= 148 ? 2 : v >= 128 ? 1 : 0]);
              EXPECT_EQ(c->m_inputs[0]->GetType(), v >= 148   ? kStringArray
                                                   : v >= 128 ? kFloatArray
                                                              : kIntArray);
          }}},
        {"length",
         {1172, [](CInst* c, int16_t) { EXPECT_EQ(c->m_inputs[0]->GetType(), kStringArray); }}},
    };
    return cases;
}
} // namespace

// Each line holds a fixture name, a version, the payload to load and the payload expected on
// saving. Loading must use up the bytes, leave the expected state and then save to the expected
// bytes.
TEST(ArraysPayload, PythonWrittenPayloadsLoadAndSaveAtEveryVersionGate)
{
    const std::vector<std::string> lines = RunArraysOracle("payloads.py");
    ASSERT_EQ(lines.size(), 31u);
    std::set<int> versions;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> f = Split(line, ' ');
        ASSERT_EQ(f.size(), 4u) << line;
        const auto it = PayloadCases().find(f[0]);
        ASSERT_NE(it, PayloadCases().end()) << f[0];
        const auto version = static_cast<int16_t>(std::stoi(f[1]));
        // Collected so that the loop at the end can show that the fixtures really reach every
        // gate; dropping one from the script would otherwise go unnoticed.
        versions.insert(version);
        // A new engine and component for each line, so no state from an earlier version can
        // satisfy a check.
        TestEngine t;
        CInst* c = Make(t, it->second.typeId);
        const std::vector<uint8_t> payload = BytesOfHex(f[2]);
        const uint64_t left = LoadPayload(c, payload, version);
        // A version before a payload's first reads nothing of it.
        const bool readsNothing = (f[0] == "floatarray2" && version < 77) ||
                                  (f[0] == "intarray" && version < 89) ||
                                  (f[0] == "floatstack" && version < 110);
        // LoadPayload returns the number of unread bytes. It must be 0, or the whole payload where
        // the version stores nothing, so a field read too short or skipped shows up here.
        EXPECT_EQ(left, readsNothing ? payload.size() : 0u) << line;
        it->second.check(c, version);
        // Compared with its own field and not with the input: saving takes no version, so a
        // payload loaded from an old version may be written back in a different form.
        EXPECT_EQ(PayloadOf(c), BytesOfHex(f[3])) << line;
    }
    for (int gate : {77, 89, 94, 102, 110, 128, 148, 152})
        EXPECT_TRUE(versions.count(gate)) << gate;
}

TEST(ArraysPayload, ACountBeyondTheStreamIsRefusedBeforeAllocating)
{
    // Count 0x7FFFFFFF followed by two elements only.
    const std::vector<uint8_t> bytes = BytesOfHex("ffffff7f0000803f00000040");
    for (int type : {350, 336, 87, 195, 238, 559, 587, 588, 1195, 1196, 1197, 1198, 449, 613})
    {
        TestEngine t;
        CInst* c = Make(t, type);
        // The type of the exception matters. The count asks for about 8 GB of four-byte elements,
        // and a failed allocation would throw something else and fail the test.
        EXPECT_THROW(LoadPayload(c, bytes, 156), CArchiveException) << type;
    }
    // A negative count is an empty array.
    TestEngine t;
    auto* c = Make<CInstFloatArray2>(t, 350);
    // "feffffff" is -2 in little-endian order. All four bytes are consumed, so whatever followed
    // in a stream would still be read from the right place.
    EXPECT_EQ(LoadPayload(c, BytesOfHex("feffffff"), 156), 0u);
    EXPECT_TRUE(c->m_array.empty());
}

TEST(ArraysPayload, HugeIndexesSizesAndPointCountsAreRefused)
{
    TestEngine t;
    for (int type : {350, 336})
    {
        CInst* c = Make(t, type);
        Feed(t, c, 1, kInt)->i = INT_MAX;
        // The sink counts triggers on output 0; a refused operation must not announce a change to
        // the components linked there.
        TestSink* fired = Drain(t, c, 0, type == 350 ? kFloatArray : kIntArray);
        for (int op : {2, 5, 6})
            Trigger(c, op);
        EXPECT_EQ(fired->triggers, 0) << type;
    }
    auto* store = Make<CInstFloatArray>(t, 87);
    TestSource* size = Feed(t, store, 0, kInt);
    for (int s : {INT_MAX, 1000000000, -1})
    {
        // The same source is reused, so each size is tried on a store that has already refused the
        // one before.
        size->i = s;
        Trigger(store, 0);
        EXPECT_TRUE(store->m_store.empty());
    }
    auto* get = Make<CInstFloatGetAt>(t, 348);
    Floats one{1};
    FeedFloats(t, get, 0, &one);
    Feed(t, get, 1, kInt)->i = INT_MAX;
    Trigger(get, 2);
    // An index past the end reads as 0 and not as the nearest element, which would be 1.
    EXPECT_EQ(get->m_value, 0.0f);

    auto* section = Make<CInstFloatArraySection>(t, 168);
    Floats five{1, 2, 3, 4, 5};
    FeedFloats(t, section, 0, &five);
    Feed(t, section, 1, kInt)->i = INT_MAX;
    Feed(t, section, 2, kInt)->i = 4;
    section->ReLinkStreamInputs(); // start + length beyond the int range
    // INT_MAX + 4 does not fit an int and would wrap to a negative end. The right answer is what
    // is left at the end of the array, the single element at index 4.
    EXPECT_EQ(section->m_result, Floats{5});

    // A shift by the most negative int is one modulo, not 2^31 / n additions.
    auto* shift = Make<CInstFloatArrayShift>(t, 454);
    Floats three{1, 2, 3};
    FeedFloats(t, shift, 0, &three);
    // INT_MIN has no positive counterpart in an int, so a shift that negates it first would
    // overflow. 2^31 is 3 * 715827882 + 2, so the remainder is -2, or 1 once brought into 0 to 2.
    Feed(t, shift, 1, kInt)->i = INT_MIN;
    const auto start = std::chrono::steady_clock::now();
    Trigger(shift, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(shift->m_result, (Floats{3, 1, 2})); // -2^31 mod 3 = 1: one step up

    auto* biquad = Make<CInstBiquadResponseBase>(t, 356);
    // Every input is fed with its own declared type and the same huge integer, so the test need
    // not know which one holds the point count.
    for (int i = 0; i < biquad->GetInputCount(); ++i)
        Feed(t, biquad, i, biquad->m_inputs[static_cast<size_t>(i)]->GetType())->i = 1000000000;
    Trigger(biquad, 0);
    EXPECT_TRUE(biquad->m_response.empty());

    auto* draw = Make<CInstFloatArrayDraw>(t, 613);
    Feed(t, draw, 0, kInt)->i = INT_MAX;
    Trigger(draw, 0);
    // The drawing must stay empty; sizing it from the input would ask for 2^31 - 1 points.
    EXPECT_TRUE(draw->m_drawing.empty());
}
