// The array builder and splitter: the growing column, the element type from links or the
// user, the payloads of every layout, the pulls, the index tags, the shadow and the caption.
#include "components/arrays/CInstAllArrayColumn.h"
#include "tests/arrays/ArraysTestSupport.h"

#include "gui/SchematicDrawing.h"
#include "schematic/CLink.h"
#include "tests/support/ShadowAndBubbleProbe.h"

using namespace arraystest;

namespace
{
std::vector<int> TypesOf(const std::vector<CInstInput*>& v)
{
    std::vector<int> types;
    for (CInstInput* c : v)
        types.push_back(c->GetType());
    return types;
}

TestSource* Source(TestEngine& t, int type)
{
    return Place(t.root, new TestSource(t.root, type));
}
} // namespace

TEST(ArrayColumn, LinkingGrowsTheColumnAndTakesTheType)
{
    TestEngine t;
    auto* b = Make<CInstAllArrayBuilder>(t, 1059);
    ASSERT_EQ(b->GetInputCount(), 1);
    TestSource* a = Source(t, kFloat);
    a->f = 2.5f;
    Link(t, a, 0, b, 0);
    EXPECT_EQ(TypesOf(b->m_inputs), (std::vector<int>{kFloat, kFloat}));
    EXPECT_EQ(b->m_outputs[0]->GetType(), kFloatArray);
    EXPECT_EQ(*b->R2L_GetFloatArray(b->NewStamp(), 0), std::vector<float>{2.5f});

    TestSource* i = Source(t, kInt);
    i->i = 4;
    Link(t, i, 0, b, 1); // a conflict: nothing changes
    EXPECT_EQ(TypesOf(b->m_inputs), (std::vector<int>{kFloat, kFloat, kFloat}));
    CLink* third = Link(t, Source(t, kFloat), 0, b, 2);
    EXPECT_EQ(b->GetInputCount(), 4);
    modeltest::Unlink(third);
    EXPECT_EQ(b->GetInputCount(), 3); // two linked and the free one
    EXPECT_EQ(b->m_spares.size(), 1u);

    b->SetInputType(0, kInt);
    EXPECT_TRUE(b->m_userType);
    EXPECT_EQ(b->m_outputs[0]->GetType(), kIntArray);
    b->SetInputType(1, kConnectorTypeTemplate); // back to the links, which disagree: kept
    EXPECT_FALSE(b->m_userType);
    EXPECT_EQ(b->m_outputs[0]->GetType(), kIntArray);
    auto* one = Make<CInstAllArrayBuilder>(t, 1059);
    Link(t, Source(t, kFloat), 0, one, 0);
    one->SetInputType(0, kInt);
    EXPECT_EQ(one->m_outputs[0]->GetType(), kIntArray);
    one->SetInputType(0, kConnectorTypeTemplate); // back to the links
    EXPECT_EQ(one->m_outputs[0]->GetType(), kFloatArray);
    b->SetOutputType(0, kStringArray);
    EXPECT_EQ(b->m_inputs[0]->GetType(), kString);
    b->SetInputType(7, kInt);     // no such input: ignored
    b->SetInputType(0, kBoolean); // not a choice: ignored
    EXPECT_EQ(b->m_inputs[0]->GetType(), kString);

    auto* legacy = Make<CInstAllArrayBuilder>(t, 1008);
    EXPECT_EQ(legacy->GetTypeId(), 1059);
    EXPECT_TRUE(legacy->m_userType);
    EXPECT_EQ(legacy->m_outputs[0]->GetType(), kIntArray);
}

TEST(ArrayColumn, TheSplitterAnswersEachElementAndZeroBeyond)
{
    TestEngine t;
    auto* s = Make<CInstAllArraySplit>(t, 1063);
    std::vector<float> two{7, 8};
    TestSource* a = Source(t, kFloatArray);
    a->floats = &two;
    Link(t, a, 0, s, 0);
    EXPECT_EQ(s->m_outputs[0]->GetType(), kFloat);
    for (auto [k, v] : {std::pair{0, 7.0f}, {1, 8.0f}, {2, 0.0f}, {-1, 0.0f}})
        EXPECT_EQ(s->R2L_GetFloat(s->NewStamp(), k), v);
    EXPECT_EQ(std::string(s->R2L_GetString(s->NewStamp(), 3)), "");
    TestSink* first = Drain(t, s, 0, kFloat);
    EXPECT_EQ(s->GetOutputCount(), 2);
    TestSink* free = Drain(t, s, 1, kFloat);
    EXPECT_EQ(s->GetOutputCount(), 3);
    first->triggers = free->triggers = 0;
    Trigger(s, 0);
    EXPECT_EQ(first->triggers, 1);
    EXPECT_EQ(free->triggers, 1); // outputs 0 and 1 fire; the free output 2 does not
}

TEST(ArrayColumn, HostileCountsAndLinkIndexesAreRefused)
{
    TestEngine t;
    EXPECT_THROW(LoadPayload(Make(t, 1059), BytesOfHex("0101000000ffffff7f"), 148),
                 CArchiveException);
    EXPECT_THROW(LoadPayload(Make(t, 1063), BytesOfHex("ffffff7f02000000"), 100),
                 CArchiveException);
    EXPECT_EQ(Make(t, 1059)->GetLinkInput(30000), nullptr);
    EXPECT_EQ(Make(t, 1063)->GetLinkOutput(-1), nullptr);
}

TEST(ArrayColumn, TagWidthsAndTheRectangle)
{
    for (auto [index, width] :
         {std::pair{0, 3.0f}, {1, 3.0f}, {9, 3.0f}, {10, 3.4f}, {99, 3.4f}, {100, 3.8f}})
        EXPECT_FLOAT_EQ(IndexTagWidth(index), width) << index;
    TestEngine t;
    CInst* b = Make(t, 1059);
    b->m_x = 10;
    b->m_y = 4;
    const Gdiplus::RectF r = b->GetRect(2.0f);
    EXPECT_FLOAT_EQ(r.X, 18.0f);
    EXPECT_FLOAT_EQ(r.Y, 8.0f);
    EXPECT_FLOAT_EQ(r.Width, 16.0f);
    EXPECT_FLOAT_EQ(r.Height, 2.0f * (2 * 2 + 1));
}

// Both columns cast the schematic's shadow while the shadow switch is on and show their
// caption in a bubble over 8 units above the box; no caption, no bubble.
TEST(ArrayColumn, ShadowAndCaptionBubble)
{
    for (int typeId : {CInstAllArrayBuilder::kTypeId, CInstAllArraySplit::kTypeId})
    {
        SCOPED_TRACE(typeId);
        TestEngine t;
        ExpectShadowAndCaptionBubble(Make(t, typeId), 6);
    }
}
