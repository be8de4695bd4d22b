// The editable value list: sizes and values set from inputs, triggers only for changes, the
// record round trip, the one announcement after a load, and damaged records refused before
// anything is allocated.
#include "tests/gui/ViewChainSupport.h"

#include "components/gui/CInstCustomGraph.h"
#include "engine/CInstInput.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace modeltest;
using namespace viewtest;

namespace
{
// Wires a list with its sources on inputs 0 to 2 (size, index, value) and a sink that counts what
// it announces. Input 3 has no link: it is the set trigger, and Set calls it directly. The sources
// send nothing by themselves, so each change in a test comes from a call of Size or Set.
struct GraphRig
{
    GraphRig()
    {
        graph = Make<CInstCustomGraph>(t, CInstCustomGraph::kTypeId);
        size = Place(t.root, new TestSource(t.root, kInt));
        index = Place(t.root, new TestSource(t.root, kInt));
        value = Place(t.root, new TestSource(t.root, kFloat));
        Wire(t.root, size, 0, graph, 0);
        Wire(t.root, index, 0, graph, 1);
        Wire(t.root, value, 0, graph, 2);
        sink = Place(t.root, new TestSink(t.root, kFloatArray));
        Wire(t.root, graph, 0, sink, 0);
    }
    // The source gets its number before the trigger, because the list reads the size from its
    // input while it handles the trigger.
    void Size(int n)
    {
        size->i = n;
        graph->L2R_TriggerId(graph->NewStamp(), 0);
    }
    // Index and value are only picked up when input 3 is triggered, so both have to be in place
    // first.
    void Set(int i, float v)
    {
        index->i = i;
        value->f = v;
        graph->L2R_TriggerId(graph->NewStamp(), 3);
    }
    // Returns a copy, so a result can be compared after the list has changed. It dereferences the
    // answer, which relies on an empty list still handing out an array.
    std::vector<float> Values() { return *graph->R2L_GetFloatArray(graph->NewStamp(), 0); }
    TestEngine t;
    CInstCustomGraph* graph = nullptr;
    TestSource* size = nullptr;
    TestSource* index = nullptr;
    TestSource* value = nullptr;
    TestSink* sink = nullptr;
};

// Builds the payload of a record: a 4-byte count and then the floats. The count is independent of
// the values so that a test can make it lie; Payload(3, {1, 2}) is 12 bytes long but claims three
// floats, which would take 16.
std::vector<uint8_t> Payload(int32_t count, const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(4 + values.size() * 4);
    std::memcpy(bytes.data(), &count, 4);
    // An empty vector may have a null data pointer, which must not be passed to memcpy even for
    // zero bytes.
    if (!values.empty())
        std::memcpy(bytes.data() + 4, values.data(), values.size() * 4);
    return bytes;
}

// Enters at LoadBinData, so the bytes hold the payload only, without the type id and the common
// part of a record. Exceptions pass through to the caller.
void LoadPayload(CInstCustomGraph* g, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    g->LoadBinData(ar, kSchematicFileVersion);
}

// Index 0 is already out of range in a list without slots, so setting it neither grows the list
// nor sends a trigger.
TEST(CustomGraph, ANewListHoldsNothingAndSetsNothing)
{
    GraphRig r;
    EXPECT_TRUE(r.Values().empty());
    r.Set(0, 1.0f);
    EXPECT_TRUE(r.Values().empty());
    EXPECT_EQ(r.sink->triggers, 0);
}

// The first size is applied and its slots are filled with 1, 2, 3 and so on; the remaining sizes
// then follow in order.
struct SizeCase
{
    const char* name;
    std::vector<int> sizes;
    std::vector<float> expected;
    // Includes the trigger of the first size, so 1 means that the later sizes sent nothing.
    int triggers;
};

// A size that is refused leaves the list as it was: after 3, the sizes 0 and -5 keep {1, 2, 3} and
// the count stays at 1. Sizes are not clamped to the bound either.
const SizeCase kSizeCases[] = {
    {"4 then 2 keeps the first two", {4, 2}, {1, 2}, 2},
    {"2 then 4 adds zeros", {2, 4}, {1, 2, 0, 0}, 2},
    {"the same size again", {3, 3}, {1, 2, 3}, 1},
    {"0 and negative sizes", {3, 0, -5}, {1, 2, 3}, 1},
    {"above the bound", {3, CInstCustomGraph::kMaxValues + 1}, {1, 2, 3}, 1},
    {"the largest int", {3, std::numeric_limits<int>::max()}, {1, 2, 3}, 1},
};

TEST(CustomGraph, SizesFromTheInput)
{
    for (const SizeCase& c : kSizeCases)
    {
        GraphRig r;
        r.Size(c.sizes[0]);
        // Written straight into the member, so that filling the slots adds no triggers to the
        // count.
        for (int i = 0; i < c.sizes[0]; ++i)
            r.graph->m_values[size_t(i)] = float(i + 1);
        for (size_t k = 1; k < c.sizes.size(); ++k)
            r.Size(c.sizes[k]);
        EXPECT_EQ(r.Values(), c.expected) << c.name;
        EXPECT_EQ(r.sink->triggers, c.triggers) << c.name;
    }
}

TEST(CustomGraph, ValuesSetAtAnIndexAnnounceOnlyChanges)
{
    GraphRig r;
    r.Size(3);
    ASSERT_EQ(r.sink->triggers, 1);
    r.Set(1, 0.5f);
    EXPECT_EQ(r.Values(), (std::vector<float>{0, 0.5f, 0}));
    EXPECT_EQ(r.sink->triggers, 2);
    r.Set(1, 0.5f); // the value it holds: nothing is sent
    EXPECT_EQ(r.sink->triggers, 2);
    r.Set(0, 0.0f); // 0.0 is what a new slot holds
    EXPECT_EQ(r.sink->triggers, 2);
    // The list has three slots, so 3 is the first index past the end and -1 the last one before
    // the start.
    for (int bad : {-1, 3, 1000})
        r.Set(bad, 9.0f);
    EXPECT_EQ(r.Values(), (std::vector<float>{0, 0.5f, 0}));
    EXPECT_EQ(r.sink->triggers, 2);
    // Fresh stamps: two changes in a row both reach the sink.
    r.Set(2, 1.0f);
    r.Set(2, 2.0f);
    // Stops the test here if a trigger is missing, because the next line reads the stamps at 2 and
    // 3.
    ASSERT_EQ(r.sink->triggers, 4);
    // A component that drops a repeated stamp, as the grid converters do, would lose the second
    // change if both carried the same one.
    EXPECT_NE(r.sink->stamps[2], r.sink->stamps[3]);
    // Index and value triggers alone do nothing.
    r.graph->L2R_TriggerId(r.graph->NewStamp(), 1);
    r.graph->L2R_TriggerId(r.graph->NewStamp(), 2);
    EXPECT_EQ(r.sink->triggers, 4);
}

// The same call is made twice and only the engine's loaded flag differs, so the flag alone decides
// whether the value is stored.
TEST(CustomGraph, NothingIsSetUntilTheLoadHasFinished)
{
    GraphRig r;
    r.Size(2);
    r.t.engine.SetLoaded(false);
    r.Set(0, 4.0f);
    EXPECT_EQ(r.Values(), (std::vector<float>{0, 0}));
    r.t.engine.SetLoaded(true);
    r.Set(0, 4.0f);
    EXPECT_EQ(r.Values(), (std::vector<float>{4, 0}));
}

// The order matters: load and relink inside the loading scope, leave the scope, then relink the
// queue. The single trigger belongs to that last step.
TEST(CustomGraph, TheRecordRoundTripsAndIsAnnouncedOnceAfterTheLoad)
{
    // Kept outside the first rig's block, so the bytes are all that passes from the saved list to
    // the loaded one.
    std::vector<uint8_t> record;
    {
        GraphRig r;
        r.Size(3);
        r.Set(0, 1.5f);
        r.Set(2, -2.0f);
        record = SaveRecord(r.graph);
    }
    TestEngine t;
    CInstCustomGraph* loaded = nullptr;
    TestSink* sink = nullptr;
    {
        ModuleLoadScope loading(&t.engine);
        loaded = Make<CInstCustomGraph>(t, CInstCustomGraph::kTypeId);
        sink = Place(t.root, new TestSink(t.root, kFloatArray));
        Wire(t.root, loaded, 0, sink, 0);
        CMemFile file(record.data(), record.size());
        CArchive ar(&file, CArchive::load);
        ar.ReadValue<int16_t>(); // the type id, read by the module before the record
        loaded->LoadBin(ar, kSchematicFileVersion);
        t.root->ReLinkStreamInputs(); // a plugin's load relinks its queue afterwards only
        // The sink was wired before the record was read, so an announcement made during the load
        // would have been counted.
        EXPECT_EQ(sink->triggers, 0);
    }
    t.engine.RelinkQueuedComponents();
    EXPECT_EQ(loaded->m_values, (std::vector<float>{1.5f, 0, -2.0f}));
    EXPECT_EQ(sink->triggers, 1);
    // Comparing whole records also covers the common part, which the check of the values does not
    // see.
    EXPECT_EQ(SaveRecord(loaded), record);
}

TEST(CustomGraph, DamagedRecordsAreRefused)
{
    // Each payload breaks one rule about the count. The last one has two bytes and ends before the
    // 4-byte count is complete.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"negative count", Payload(-1, {1, 2})},
        {"count beyond the bytes", Payload(3, {1, 2})},
        {"count above the bound", Payload(CInstCustomGraph::kMaxValues + 1, {1})},
        {"largest count", Payload(std::numeric_limits<int32_t>::max(), {})},
        {"no count", {1, 0}},
    };
    for (const auto& c : cases)
    {
        GraphRig r;
        // The list starts as {0, 7}, so a load that cleared or resized it before throwing would be
        // noticed.
        r.Size(2);
        r.Set(1, 7.0f);
        EXPECT_THROW(LoadPayload(r.graph, c.bytes), CArchiveException) << c.name;
        EXPECT_EQ(r.Values(), (std::vector<float>{0, 7})) << c.name; // unchanged
    }
    GraphRig r;
    // A count of 0 is valid in a record and empties the list, unlike a size of 0 on the input,
    // which is ignored.
    LoadPayload(r.graph, Payload(0, {}));
    EXPECT_TRUE(r.Values().empty());
    LoadPayload(r.graph, Payload(2, {3, 4}));
    EXPECT_EQ(r.Values(), (std::vector<float>{3, 4}));
}
} // namespace
