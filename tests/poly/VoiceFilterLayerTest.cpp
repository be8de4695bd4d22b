// The voice layer filter between a voices source and a recording sink: each voice message
// passes on with its tag replaced by the layer of its note (or pitch) and velocity; the layer
// lists come from integer-array inputs.
#include "components/stream/poly/CInstVoiceFilterLayer.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kFilterLayer = 488;

// Records every voice message that reaches its voices input: kind, voice id and tag.
class VoiceSink : public CInst
{
  public:
    explicit VoiceSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeVoices, 0, 3);
    }
    struct Message
    {
        std::string kind;
        int32_t id;
        int tag;
        bool operator==(const Message&) const = default;
    };
    void L2R_VoiceNew(uint32_t, int32_t id, int, int, int tag, CInst*, int) override
    {
        got.push_back({"new", id, tag});
    }
    void L2R_VoiceAttack(uint32_t, int32_t id, int, int, int tag, int) override
    {
        got.push_back({"attack", id, tag});
    }
    void L2R_VoiceUpdate(uint32_t, int32_t id, int, int, int tag, int) override
    {
        got.push_back({"update", id, tag});
    }
    void L2R_VoiceRelease(uint32_t, int32_t id, int, int, int tag, int) override
    {
        got.push_back({"release", id, tag});
    }
    void L2R_VoiceNewFiltered(uint32_t, int32_t id, float, float, int tag, int, CInst*,
                              int) override
    {
        got.push_back({"new filtered", id, tag});
    }
    void L2R_VoiceEndFiltered(uint32_t, int32_t id, int) override
    {
        got.push_back({"end filtered", id, 0});
    }
    std::vector<Message> got;
};

struct FilterNet
{
    FilterNet()
    {
        filter = dynamic_cast<CInstVoiceFilterLayer*>(
            modeltest::Place(t.root, CreateComponent(t.root, kFilterLayer, &t.engine, 0, 0)));
        EXPECT_NE(filter, nullptr);
        if (!filter)
            return;
        source = modeltest::Place(t.root, new modeltest::TestSource(t.root, kConnectorTypeVoices));
        sink = modeltest::Place(t.root, new VoiceSink(t.root));
        modeltest::Wire(t.root, source, 0, filter, 0);
        modeltest::Wire(t.root, filter, 0, sink, 0);
        for (int i = 1; i <= 5; ++i)
        {
            lists[i] =
                modeltest::Place(t.root, new modeltest::TestSource(t.root, kConnectorTypeIntArray));
            modeltest::Wire(t.root, lists[i], 0, filter, i);
        }
    }
    // Input 1 low notes, 2 high notes, 3 low velocities, 4 high velocities, 5 the layer map.
    void Set(int input, std::vector<int32_t> values)
    {
        held[input] = std::move(values);
        lists[input]->ints = &held[input];
        lists[input]->Fire();
    }
    modeltest::TestEngine t;
    CInstVoiceFilterLayer* filter = nullptr;
    modeltest::TestSource* source = nullptr;
    VoiceSink* sink = nullptr;
    modeltest::TestSource* lists[6] = {};
    std::vector<int32_t> held[6];
};

TEST(VoiceFilterLayer, NoteRangesPickTheLayerAndTheMapRenamesIt)
{
    FilterNet n;
    ASSERT_NE(n.filter, nullptr);
    EXPECT_EQ(n.filter->Layer(60.0f, 100), -1); // no lists
    n.Set(1, {0, 60});
    n.Set(2, {59, 127});
    EXPECT_EQ(n.filter->GetLayerCount(), 2);
    EXPECT_EQ(n.filter->Layer(60.0f, 100), 1);
    EXPECT_EQ(n.filter->Layer(10.0f, 100), 0);
    EXPECT_EQ(n.filter->Layer(59.5f, 100), -1); // a pitch between the ranges
    EXPECT_EQ(n.filter->Layer(128.0f, 100), -1);
    n.Set(5, {5});
    EXPECT_EQ(n.filter->Layer(10.0f, 100), 5);
    EXPECT_EQ(n.filter->Layer(60.0f, 100), 1);
    // Velocity lists constrain only the rows they reach.
    n.Set(3, {64});
    EXPECT_EQ(n.filter->GetLayerCount(), 2);
    EXPECT_EQ(n.filter->Layer(10.0f, 63), -1);
    EXPECT_EQ(n.filter->Layer(10.0f, 64), 5);
    EXPECT_EQ(n.filter->Layer(70.0f, 1), 1);
    n.Set(4, {90, 90, 90});
    EXPECT_EQ(n.filter->GetLayerCount(), 3);
    EXPECT_EQ(n.filter->Layer(70.0f, 80), 1);
    EXPECT_EQ(n.filter->Layer(70.0f, 91), -1);
    EXPECT_EQ(n.filter->Layer(200.0f, 80), 2); // row 2: only its high velocity applies
    EXPECT_EQ(n.filter->Layer(200.0f, 91), -1);
    // An input that gives no array empties its list.
    n.lists[3]->ints = nullptr;
    n.lists[3]->Fire();
    EXPECT_EQ(n.filter->Layer(10.0f, 63), 5);
}

// The bounds are compared as floats: a bound beyond 2^24 rounds to its float first, so a key
// one below it still reaches it (the voice sources, which compare exactly, would not).
TEST(VoiceFilterLayer, BoundsAreComparedAsFloats)
{
    FilterNet n;
    ASSERT_NE(n.filter, nullptr);
    n.Set(1, {16777217});
    EXPECT_EQ(n.filter->Layer(16777216.0f, 100), 0);
    n.Set(1, {});
    n.Set(2, {-16777217});
    EXPECT_EQ(n.filter->Layer(-16777216.0f, 100), 0);
    n.Set(3, {16777217});
    EXPECT_EQ(n.filter->Layer(-16777216.0f, 16777216), 0);
    EXPECT_EQ(n.filter->Layer(-16777216.0f, 16777215), -1);
}

TEST(VoiceFilterLayer, VoiceMessagesPassOnWithTheLayerAsTag)
{
    FilterNet n;
    ASSERT_NE(n.filter, nullptr);
    n.Set(1, {0, 60});
    n.Set(2, {59, 127});
    n.Set(5, {5});
    CInstOutput* out = n.source->m_outputs[0];
    out->L2R_VoiceNew(1, 11, 10, 100, 77, nullptr);
    out->L2R_VoiceAttack(2, 11, 60, 100, 77);
    out->L2R_VoiceUpdate(3, 11, 10, 50, 77);
    out->L2R_VoiceRelease(4, 11, 60, 0, 77);
    out->L2R_VoiceNewFiltered(5, 12, 59.5f, 0.25f, 77, 100, nullptr);
    out->L2R_VoiceEndFiltered(6, 12);
    const std::vector<VoiceSink::Message> expected = {
        {"new", 11, 5},     {"attack", 11, 1},        {"update", 11, 5},
        {"release", 11, 1}, {"new filtered", 12, -1}, {"end filtered", 12, 0}};
    EXPECT_EQ(n.sink->got, expected);
}

TEST(VoiceFilterLayer, ARelinkReadsEveryList)
{
    FilterNet n;
    ASSERT_NE(n.filter, nullptr);
    std::vector<int32_t> low{0, 60}, high{59, 127}, map{5};
    n.lists[1]->ints = &low;
    n.lists[2]->ints = &high;
    n.lists[5]->ints = &map;
    n.filter->ReLinkStreamInputs();
    EXPECT_EQ(n.filter->Layer(10.0f, 100), 5);
    EXPECT_EQ(n.filter->Layer(60.0f, 100), 1);
}
} // namespace
