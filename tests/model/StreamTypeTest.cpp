// The stream-type passes of the component base: stream connectors (declared Stream,
// StreamBoolean, StreamDouble) take the mono or poly form that a consumer downstream wants,
// pass it upstream, ignore a repeated stamp, and go back to their declared types when the
// last link of a stream output goes. The expected types are the mapping table written out
// case by case, not computed.
#include "tests/support/ModelTestComponents.h"

#include "engine/CPrimitiveSymbol.h"
#include "engine/StaticTables.h"
#include "engine/StreamTypeBatch.h"
#include "schematic/CSchematicItem.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <set>

using namespace modeltest;

namespace
{
constexpr int kStreamType = 992; // inputs and outputs declared 39, 44, 45
constexpr int kMixedType = 993;  // input 0 Float, input 1 Stream; output 0 Stream, output 1 Mono

void EnsureStreamSymbols()
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    if (!table[kStreamType])
    {
        CPrimitiveSymbol* s = NewPrimitiveSymbol(table, kStreamType);
        s->SetBox(0, 0, 6, 8);
        s->AddInput(1, 39, "S");
        s->AddInput(3, 44, "B");
        s->AddInput(5, 45, "D");
        s->AddOutput(1, 39, "S");
        s->AddOutput(3, 44, "B");
        s->AddOutput(5, 45, "D");
    }
    if (!table[kMixedType])
    {
        CPrimitiveSymbol* s = NewPrimitiveSymbol(table, kMixedType);
        s->SetBox(0, 0, 6, 6);
        s->AddInput(1, kFloat, "F");
        s->AddInput(3, 39, "S");
        s->AddOutput(1, 39, "S");
        s->AddOutput(3, 6, "M");
    }
}

using Types = std::array<int, 3>;

Types InputTypes(CInst* c)
{
    return {c->m_inputs[0]->GetType(), c->m_inputs[1]->GetType(), c->m_inputs[2]->GetType()};
}
Types OutputTypes(CInst* c)
{
    return {c->m_outputs[0]->GetType(), c->m_outputs[1]->GetType(), c->m_outputs[2]->GetType()};
}

const Types kDeclared{39, 44, 45};

struct StreamFixture : testing::Test
{
    StreamFixture() { EnsureStreamSymbols(); }
    CInst* NewStream() { return Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0)); }
    TestEngine t;
};
} // namespace

// ---- the mapping ----

struct MapCase
{
    int wanted;
    Types becomes; // declared 39, 44, 45
};

class StreamTypeMapping : public testing::TestWithParam<MapCase>
{
};

TEST_P(StreamTypeMapping, EachDeclaredStreamTakesTheFormOfTheWantedType)
{
    const MapCase c = GetParam();
    EnsureStreamSymbols();
    TestEngine t;
    auto* upstream = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
    auto* comp = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
    Wire(t.root, upstream, 0, comp, 0);

    comp->R2L_SetInOutType(comp->NewStamp(), c.wanted, 0);
    EXPECT_EQ(InputTypes(comp), c.becomes);
    EXPECT_EQ(OutputTypes(comp), c.becomes);
    EXPECT_EQ(comp->m_inputs[0]->GetPrevType(), 39);

    // Input 0 passed its new type upstream over its link: the upstream component maps that.
    static const MapCase kUpstream[] = {
        {5, {5, 25, 46}}, {6, {6, 31, 47}}, {28, {28, 31, 48}}, {39, kDeclared}};
    const MapCase* again = nullptr;
    for (const MapCase& m : kUpstream)
        if (m.wanted == c.becomes[0])
            again = &m;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(InputTypes(upstream), again->becomes);
    EXPECT_EQ(OutputTypes(upstream), again->becomes);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamTypeMapping,
                         testing::Values(MapCase{5, {5, 25, 46}},   // Poly
                                         MapCase{6, {6, 31, 47}},   // Mono
                                         MapCase{28, {28, 31, 48}}, // Mono4
                                         MapCase{46, {5, 25, 46}},  // PolyDouble
                                         MapCase{47, {6, 31, 47}},  // MonoDouble
                                         MapCase{48, {28, 31, 48}}, // Mono4Double
                                         MapCase{25, {5, 25, 46}},  // PolyBoolean
                                         MapCase{31, {6, 31, 47}},  // MonoBoolean
                                         MapCase{34, {6, 31, 47}},  // MonoInt
                                         MapCase{39, kDeclared},    // plain streams keep
                                         MapCase{44, kDeclared}, MapCase{45, kDeclared}));

TEST_F(StreamFixture, ANonStreamTypeChangesNothingButUsesUpTheStamp)
{
    CInst* comp = NewStream();
    const uint32_t stamp = comp->NewStamp();
    comp->R2L_SetInOutType(stamp, kFloat, 0);
    EXPECT_EQ(InputTypes(comp), kDeclared);
    comp->R2L_SetInOutType(stamp, 6, 0); // the stamp was seen
    EXPECT_EQ(InputTypes(comp), kDeclared);
    comp->R2L_SetInOutType(comp->NewStamp(), 6, 0);
    EXPECT_EQ(InputTypes(comp), (Types{6, 31, 47}));
}

TEST_F(StreamFixture, OnlyConnectorsDeclaredAsPlainStreamsChange)
{
    CInst* comp = Place(t.root, new CInst(kMixedType, nullptr, t.root, 0, 0));
    comp->R2L_SetInOutType(comp->NewStamp(), 5, 0);
    EXPECT_EQ(comp->m_inputs[0]->GetType(), kFloat);
    EXPECT_EQ(comp->m_inputs[1]->GetType(), 5);
    EXPECT_EQ(comp->m_outputs[0]->GetType(), 5);
    EXPECT_EQ(comp->m_outputs[1]->GetType(), 6);
}

// ---- driven by the consumer, over links ----

struct ChainCase
{
    int sinkType;
    Types becomes;
};

class StreamChain : public testing::TestWithParam<ChainCase>
{
};

TEST_P(StreamChain, AMonoOrPolyConsumerSetsTheWholeChainAndItsLastLinkGoingRestoresIt)
{
    const ChainCase c = GetParam();
    EnsureStreamSymbols();
    TestEngine t;
    auto* first = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
    auto* second = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
    auto* sinkA = Place(t.root, new TestSink(t.root, c.sinkType));
    auto* sinkB = Place(t.root, new TestSink(t.root, c.sinkType));
    Wire(t.root, first, 0, second, 0);
    CLink* toA = Wire(t.root, second, 0, sinkA, 0);
    CLink* toB = Wire(t.root, second, 0, sinkB, 0);

    sinkA->ReLinkStreamInputs();
    EXPECT_EQ(InputTypes(second), c.becomes);
    EXPECT_EQ(OutputTypes(second), c.becomes);
    EXPECT_EQ(InputTypes(first), c.becomes);
    EXPECT_EQ(OutputTypes(first), c.becomes);

    // One of two links goes: the output still has a link, nothing changes.
    toA->Disconnect(true);
    delete toA;
    EXPECT_EQ(InputTypes(second), c.becomes);
    EXPECT_EQ(OutputTypes(first), c.becomes);

    // The last link goes: the component and everything upstream return to the declared types.
    toB->Disconnect(true);
    delete toB;
    EXPECT_EQ(InputTypes(second), kDeclared);
    EXPECT_EQ(OutputTypes(second), kDeclared);
    EXPECT_EQ(InputTypes(first), kDeclared);
    EXPECT_EQ(OutputTypes(first), kDeclared);
    EXPECT_EQ(sinkB->m_inputs[0]->GetType(), c.sinkType); // a fixed type never changes

    // Linking again and re-linking the consumer sets the chain once more.
    Wire(t.root, second, 0, sinkB, 0);
    sinkB->ReLinkStreamInputsGuarded();
    EXPECT_EQ(InputTypes(first), c.becomes);
    EXPECT_EQ(t.engine.GetHoldRedrawCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamChain,
                         testing::Values(ChainCase{5, {5, 25, 46}}, ChainCase{6, {6, 31, 47}},
                                         ChainCase{28, {28, 31, 48}}, ChainCase{46, {5, 25, 46}},
                                         ChainCase{47, {6, 31, 47}}, ChainCase{48, {28, 31, 48}}));

TEST_F(StreamFixture, AnUpdatePushedDownstreamMakesTheConsumerPullItsType)
{
    CInst* comp = NewStream();
    auto* sink = Place(t.root, new TestSink(t.root, 47));
    Wire(t.root, comp, 0, sink, 0);
    // What a new link on the component's input does: the update travels over every output.
    comp->L2R_UpdateStreamType(comp->NewStamp(), 0);
    EXPECT_EQ(OutputTypes(comp), (Types{6, 31, 47}));

    // The component's own input pulls only when it is mono or poly: a plain stream input
    // leaves a mono upstream as it is, and so does an index out of range.
    CInst* up = NewStream();
    CInst* plain = NewStream();
    Wire(t.root, up, 0, plain, 0);
    up->R2L_SetInOutType(up->NewStamp(), 6, 0);
    for (int index : {0, -1, 3})
    {
        plain->L2R_UpdateStreamType(plain->NewStamp(), index);
        EXPECT_EQ(InputTypes(plain), kDeclared) << index;
        EXPECT_EQ(InputTypes(up), (Types{6, 31, 47})) << index;
    }
    // A poly input pulls its own type upstream.
    plain->m_inputs[0]->SetType(46);
    plain->L2R_UpdateStreamType(plain->NewStamp(), 65536); // taken as 16 bits: 0
    EXPECT_EQ(InputTypes(up), (Types{5, 25, 46}));
}

TEST_F(StreamFixture, ARepeatedStampStopsAnUpdateAndALoopEnds)
{
    CInst* comp = NewStream();
    auto* sink = Place(t.root, new TestSink(t.root, 5));
    Wire(t.root, comp, 0, sink, 0);
    const uint32_t stamp = comp->NewStamp();
    comp->R2L_SetInOutType(stamp, 6, 0);
    comp->L2R_UpdateStreamType(stamp, 0); // same stamp: nothing reaches the poly consumer
    EXPECT_EQ(OutputTypes(comp), (Types{6, 31, 47}));

    // A component whose stream output feeds its own stream input: both passes end.
    CInst* loop = NewStream();
    Wire(t.root, loop, 0, loop, 0);
    loop->R2L_SetInOutType(loop->NewStamp(), 28, 0);
    EXPECT_EQ(InputTypes(loop), (Types{28, 31, 48}));
    loop->L2R_UpdateStreamType(loop->NewStamp(), 0);
    loop->ReLinkStreamInputs();
    EXPECT_EQ(InputTypes(loop), (Types{28, 31, 48}));
}

TEST_F(StreamFixture, OutputUnlinkedIgnoresLinkedOutputsBadIndexesAndUnchangedTypes)
{
    CInst* comp = NewStream();
    auto* sink = Place(t.root, new TestSink(t.root, kFloat)); // asks for no stream type
    Wire(t.root, comp, 1, sink, 0);
    comp->R2L_SetInOutType(comp->NewStamp(), 6, 0);
    const Types mono{6, 31, 47};
    for (int index : {-1, 3, 65536 + 1 /* taken as 16 bits: 1, which is linked */, 1})
    {
        comp->OutputUnlinked(index);
        EXPECT_EQ(OutputTypes(comp), mono) << index;
        EXPECT_EQ(InputTypes(comp), mono) << index;
    }
    // Output 0 is unlinked and changed: everything declared as a stream returns.
    comp->OutputUnlinked(65536);
    EXPECT_EQ(OutputTypes(comp), kDeclared);
    EXPECT_EQ(InputTypes(comp), kDeclared);

    // The update then pushed out of output 1 lets a mono consumer there ask for mono again.
    sink->m_inputs[0]->SetType(6);
    comp->R2L_SetInOutType(comp->NewStamp(), 5, 0);
    comp->OutputUnlinked(0);
    EXPECT_EQ(comp->m_outputs[0]->GetPrevType(), 39);
    EXPECT_EQ(comp->m_inputs[2]->GetPrevType(), 45);
    EXPECT_EQ(OutputTypes(comp), mono);
    EXPECT_EQ(InputTypes(comp), mono);
}

TEST_F(StreamFixture, ReLinkingVisitsOnlyMonoOrPolyInputs)
{
    CInst* up = NewStream();
    CInst* comp = NewStream();
    Wire(t.root, up, 0, comp, 0);
    comp->ReLinkStreamInputs(); // plain stream inputs: nothing to pull
    EXPECT_EQ(InputTypes(up), kDeclared);
    comp->m_inputs[0]->SetType(46);
    comp->ReLinkStreamInputs();
    EXPECT_EQ(InputTypes(up), (Types{5, 25, 46}));
}

// ---- a batch of link changes ----

namespace
{
// Random schematics of all-stream components (linked output 0 to input 0, forwards, each fed
// by one link at most, so that no connector is asked for two forms) and consumers of one
// fixed type, alike for one seed; about every third all-stream component is chosen.
struct RandomStreams
{
    RandomStreams(unsigned seed, int count)
    {
        EnsureStreamSymbols();
        std::mt19937 random(seed);
        static const int kSinkTypes[] = {5, 6, 28, 46, 47, 48};
        const int sinkType = kSinkTypes[seed % 6];
        for (int i = 0; i < count; ++i)
        {
            if (random() % 3 != 0)
                parts.push_back(Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0)));
            else
                parts.push_back(Place(t.root, new TestSink(t.root, sinkType)));
        }
        for (CInst* c : parts)
            if (random() % 3 == 0 && !c->m_outputs.empty())
                chosen.emplace_back(c);
        std::set<CInst*> fed;
        for (int i = 0; i < count + count / 2; ++i)
        {
            CInst* from = parts[random() % parts.size()];
            CInst* to = parts[random() % parts.size()];
            if (from->m_index > to->m_index)
                std::swap(from, to);
            if (from->m_outputs.empty() || from == to || !fed.insert(to).second)
                continue;
            Wire(t.root, from, 0, to, 0);
        }
        for (CInst* c : parts)
            c->ReLinkStreamInputs();
    }
    // The types of every connector of the components in the module.
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (CInst* c : parts)
        {
            if (!t.root->m_pContents->HoldsComponent(c))
                continue;
            for (CInstInput* in : c->m_inputs)
                types.push_back(in->GetType());
            for (CInstOutput* out : c->m_outputs)
                types.push_back(out->GetType());
        }
        return types;
    }
    TestEngine t;
    std::vector<CInst*> parts;
    std::vector<CSchematicItem> chosen;
};
} // namespace

// Taken out and put back under a hold, the types are those of taking the components out and
// putting them back one at a time without one.
TEST(StreamTypeBatch, TakingOutAndPuttingBackUnderAHoldGivesTheTypesOfOneAtATime)
{
    for (unsigned seed = 1; seed <= 2000; ++seed)
    {
        RandomStreams held(seed, 8);
        RandomStreams plain(seed, 8);
        {
            StreamTypeHold hold(&held.t.engine);
            for (const CSchematicItem& item : held.chosen)
                item.RemoveFromParent();
        }
        for (const CSchematicItem& item : plain.chosen)
            item.RemoveFromParent();
        ASSERT_EQ(held.Types(), plain.Types()) << "taken out, seed " << seed;
        {
            StreamTypeHold hold(&held.t.engine);
            for (auto it = held.chosen.rbegin(); it != held.chosen.rend(); ++it)
                it->RestoreIntoParent();
        }
        for (auto it = plain.chosen.rbegin(); it != plain.chosen.rend(); ++it)
            it->RestoreIntoParent();
        ASSERT_EQ(held.Types(), plain.Types()) << "put back, seed " << seed;
    }
}

// Two poly consumers, one behind a pass-through: taken out one at a time, the direct one, out
// of the module already, still asks for poly over its own link, and the first component stays
// poly with nothing left to ask for it; taken out in one held batch, what the consumers would
// send is not sent, and it goes back to its declared types.
TEST(StreamTypeBatch, ConsumersTakenOutInABatchLeaveNoFormBehind)
{
    EnsureStreamSymbols();
    for (const bool held : {false, true})
    {
        TestEngine t;
        auto* a = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
        auto* b = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
        auto* direct = Place(t.root, new TestSink(t.root, 5));
        auto* behind = Place(t.root, new TestSink(t.root, 5));
        Wire(t.root, a, 0, direct, 0);
        Wire(t.root, a, 0, b, 0);
        Wire(t.root, b, 0, behind, 0);
        direct->ReLinkStreamInputs();
        behind->ReLinkStreamInputs();
        ASSERT_EQ(InputTypes(a), (Types{5, 25, 46}));
        {
            std::optional<StreamTypeHold> hold;
            if (held)
                hold.emplace(&t.engine);
            CSchematicItem(behind).RemoveFromParent();
            CSchematicItem(direct).RemoveFromParent();
        }
        EXPECT_EQ(InputTypes(a), (held ? kDeclared : Types{5, 25, 46})) << held;
        EXPECT_EQ(OutputTypes(b), kDeclared) << held;
        // Taken out of the module, the two are no longer its to delete.
        delete behind;
        delete direct;
    }
}

TEST(StreamTypeBatch, NothingIsSentUntilTheLastHoldGoesAndADeletedConnectorIsForgotten)
{
    EnsureStreamSymbols();
    TestEngine t;
    auto* comp = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
    auto* doomed = Place(t.root, new CInst(kStreamType, nullptr, t.root, 0, 0));
    auto* sink = Place(t.root, new TestSink(t.root, 6));
    const auto wireAndTell = [&](CInst* from, CInst* to)
    {
        CLink* link = Wire(t.root, from, 0, to, 0);
        link->m_pOutput->NotifyLinkChanged();
        link->m_pInput->NotifyLinkChanged();
    };
    {
        StreamTypeHold outer(&t.engine);
        {
            StreamTypeHold inner(&t.engine);
            wireAndTell(comp, sink);
            wireAndTell(doomed, comp);
        }
        EXPECT_EQ(OutputTypes(comp), kDeclared); // still held by the outer scope
        t.root->m_pContents->RemoveComponent(doomed);
        delete doomed; // its output was noted: the flush must not reach it
    }
    EXPECT_EQ(OutputTypes(comp), (Types{6, 31, 47}));
    EXPECT_EQ(t.engine.GetStreamTypeBatch(), nullptr);
}
