// The item handle: neutral answers for no item, geometry and sizes, connector placement and
// hits, user connectors, names of module boundaries, links and their positions, and taking
// many out of their module and putting them back.
#include "tests/support/SchematicViewSupport.h"

#include "catalogue/ComponentFactory.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"
#include "schematic/CSchematicLink.h"
#include "schematic/PointerCounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Gdiplus::PointF;
using Gdiplus::RectF;
using viewtest::Box;
using viewtest::PlaceBox;

namespace
{
struct ItemTest : testing::Test
{
    modeltest::TestEngine t;
};
} // namespace

TEST_F(ItemTest, NoItemAnswersNeutralValues)
{
    const CSchematicItem none;
    EXPECT_TRUE(none.IsNone());
    EXPECT_EQ(none.GetTypeId(), 0);
    EXPECT_FALSE(none.HasRules());
    EXPECT_TRUE(none.GetName().IsEmpty());
    EXPECT_EQ(none.GetRect(8), RectF());
    EXPECT_EQ(none.GetConnectorCount(), 0);
    EXPECT_EQ(none.HitTestConnector(PointF(0, 0), 8), -1);
    EXPECT_EQ(none.AddInput(-1), nullptr);
    EXPECT_TRUE(none.GetLinks(true, true).empty());
    EXPECT_EQ(none.CreateLink(0, none, 0, false), nullptr);
    EXPECT_EQ(none.SendLButtonDown(PointF(1, 1), 8), 0);
}

TEST_F(ItemTest, RectanglesRoundBeforeTheyScale)
{
    Box* box = PlaceBox(t.root, 3, 4, 6, 5);
    const CSchematicItem item(box);
    EXPECT_EQ(item.GetRect(8), RectF(24, 32, 48, 40));
    EXPECT_EQ(item.GetIntRect().Width, 6);
    EXPECT_EQ(item.IndexIn({CSchematicItem(), item}), 1);
    EXPECT_EQ(CSchematicItem().IndexIn({}), -1);
    EXPECT_TRUE(CSchematicItem::LessByPosition(CSchematicItem(), item));
}

TEST_F(ItemTest, SetSizeRaisesSmallValuesToTwoAndWritesThemBack)
{
    Box* box = PlaceBox(t.root, 0, 0, 6, 6);
    const CSchematicItem item(box);
    struct Row
    {
        GridSize in, out;
    };
    for (const Row& row : {Row{{1, 0}, {2, 2}}, Row{{3, 3}, {3, 3}}, Row{{2, 9}, {2, 9}}})
    {
        GridSize size = row.in;
        item.SetSize(size);
        EXPECT_EQ(size.width, row.out.width);
        EXPECT_EQ(size.height, row.out.height);
        EXPECT_EQ(box->w, row.out.width);
        EXPECT_EQ(box->h, row.out.height);
    }
    item.ResizeBy(-10.5f, 1.5f);
    EXPECT_EQ(box->w, 2);
    EXPECT_EQ(box->h, 11);
}

TEST_F(ItemTest, ConnectorHitsAreStrictAndInvisibleOutputsAnswerNone)
{
    // Input 0 at grid (10, 13), output 0 at (14, 13): at zoom 8, (80, 104) and (112, 104).
    Box* box = PlaceBox(t.root, 10, 10, 6, 6, 1, 2);
    const CSchematicItem item(box);
    struct Row
    {
        PointF p;
        int hit;
    };
    for (const Row& row :
         {Row{{80, 104}, 0}, Row{{87.9f, 111.9f}, 0}, Row{{88, 104}, -1}, Row{{72, 104}, -1},
          Row{{112, 104}, 1}, Row{{112, 120}, 2}, Row{{100, 104}, -1}})
        EXPECT_EQ(item.HitTestConnector(row.p, 8), row.hit) << row.p.X << "," << row.p.Y;
    box->m_outputs[0]->SetType(CSchematicItem::kInvisibleConnectorType);
    // The Invisible output ends the search even though output 1 would match too.
    box->m_outputs[1]->m_offsetY = 3;
    EXPECT_EQ(item.HitTestConnector(PointF(112, 104), 8), -1);
    EXPECT_EQ(item.GetConnectorRect(1, 8), RectF(104, 96, 16, 16));
}

TEST_F(ItemTest, AddedInputsTakeTheirRowAndTheNextOnesMoveDown)
{
    struct Row
    {
        int16_t typeId;
        int firstRow;
    };
    for (const Row& row : {Row{0, 3}, Row{CSchematicItem::kRubyEditTypeId, 1}})
    {
        auto* box = modeltest::Place(
            t.root, new Box(t.root, 0, 0, 6, 12, 4, 0, kConnectorTypeFloat, row.typeId));
        box->m_inputs[3]->SetType(kConnectorTypeInt);
        const CSchematicItem item(box);
        CInstInput* added = item.AddInput(2);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(box->m_inputs[3], added);
        EXPECT_EQ(added->m_index, 3);
        EXPECT_EQ(added->m_offsetY, 2 * 3 + row.firstRow);
        EXPECT_EQ(added->GetType(), kConnectorTypeFloat); // the type of input 2
        EXPECT_EQ(box->m_inputs[4]->m_offsetY, 2 * 4 + row.firstRow);
        EXPECT_EQ(box->m_inputs[4]->GetType(), kConnectorTypeInt);
        EXPECT_EQ(box->told.back(), "in+3");
        // At the front the new input takes the type of the one it precedes.
        box->m_inputs[0]->SetType(kConnectorTypeString);
        EXPECT_EQ(item.AddInput(-1)->GetType(), kConnectorTypeString);
        EXPECT_EQ(item.AddInput(7), nullptr);
    }
    // Without inputs the new one is a String (type 1); outputs sit at width - 2.
    Box* empty = PlaceBox(t.root, 0, 0, 7, 6);
    const CSchematicItem item(empty);
    EXPECT_EQ(item.AddInput(-1)->GetType(), kConnectorTypeString);
    CInstOutput* out = item.AddOutput(-2);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_offsetX, 5);
    EXPECT_EQ(out->m_offsetY, 3);
}

TEST_F(ItemTest, RemovedConnectorsComeBackWithTheirLinks)
{
    Box* a = PlaceBox(t.root, 0, 0, 6, 6, 0, 1);
    Box* b = PlaceBox(t.root, 20, 0, 6, 8, 2, 0);
    const CSchematicItem source(a), target(b);
    CLink* link = source.CreateLink(0, target, 1, true);
    ASSERT_NE(link, nullptr);
    CInstInput* removed = target.RemoveInput(1);
    EXPECT_EQ(b->GetInputCount(), 1);
    EXPECT_TRUE(a->m_outputs[0]->m_links.empty());
    target.RestoreInput(removed);
    EXPECT_EQ(b->m_inputs[1], removed);
    ASSERT_EQ(a->m_outputs[0]->m_links.size(), 1u);
    EXPECT_EQ(a->m_outputs[0]->m_links[0], link);
    EXPECT_TRUE(target.CanMoveConnector(1, true));
    EXPECT_FALSE(target.CanMoveConnector(1, false));
    target.MoveConnector(1, true);
    EXPECT_EQ(b->m_inputs[0], removed);
    EXPECT_EQ(removed->m_offsetY, 3);
}

TEST_F(ItemTest, BoundaryNamesSplitAtBackslashN)
{
    auto* in =
        static_cast<CInstAllIn*>(CreateComponent(t.root, CInstAllIn::kTypeId, &t.engine, 0, 0));
    t.root->m_pContents->AddComponent(in);
    CSchematicItem item(in);
    struct Row
    {
        const char* text;
        const char* caption;
        const char* label;
        const char* editName;
    };
    for (const Row& row :
         {Row{"gain\\n", "gain", "<0>", "gain\\n"},
          Row{"gain\\nleft", "gain", "left", "gain\\nleft"}, Row{"gain", "gain", "", "gain"}})
    {
        item.SetEditName(row.text);
        EXPECT_STREQ(in->m_caption.GetString(), row.caption);
        EXPECT_STREQ(in->m_label.GetString(), row.label);
        EXPECT_STREQ(item.GetEditName().GetString(), row.editName);
    }
}

TEST_F(ItemTest, LinksTakeRememberedPlacesAndSelfLinksAreListedOnce)
{
    Box* a = PlaceBox(t.root, 0, 0, 6, 6, 1, 1);
    Box* b = PlaceBox(t.root, 20, 0, 6, 6, 1, 0);
    const CSchematicItem source(a), target(b);
    CLink* first = source.CreateLink(1, target, 0, false);
    CLink* second = source.CreateLink(1, target, 0, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(b->m_inputs[0]->m_links.back(), second);
    // With positions a link is sorted in by them (ties keep the older link first); without,
    // it is appended.
    EXPECT_EQ(target.GetInputLinkPositionFrom(0, source, 1), 0);
    CLink* placed = source.CreateLink(1, target, 0, false, 0, 0);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(b->m_inputs[0]->m_links[1], placed);
    EXPECT_EQ(a->m_outputs[0]->m_links[1], placed);
    EXPECT_EQ(b->m_inputs[0]->m_links[2], second);
    CLink* gone = target.DisconnectInputLinkFrom(0, source, 1);
    EXPECT_EQ(gone, first);
    EXPECT_FALSE(t.root->m_pContents->HoldsLink(first));
    EXPECT_TRUE(ReconnectLink(gone));
    EXPECT_TRUE(t.root->m_pContents->HoldsLink(first));
    EXPECT_FALSE(ReconnectLink(nullptr));
    for (int i = 0; i < 3; ++i)
        delete target.DisconnectInputLinkFrom(0, source, 1);
    // A link from a component to itself is listed once.
    source.CreateLink(1, source, 0, false);
    EXPECT_EQ(source.GetLinks(true, true).size(), 1u);
    EXPECT_EQ(source.GetTopInputLink(0).GetSourceItem(), source);
    EXPECT_EQ(source.CreateLink(0, target, 0, false), nullptr); // 0 is an input
    EXPECT_FALSE(source.WouldMixPolyEndPoints(1, target, 0));
}

TEST_F(ItemTest, TopLinkMovesToAnotherInput)
{
    Box* a = PlaceBox(t.root, 0, 0, 6, 6, 0, 1);
    Box* b = PlaceBox(t.root, 20, 0, 6, 8, 2, 0);
    const CSchematicItem source(a), target(b);
    CLink* link = source.CreateLink(0, target, 0, true);
    EXPECT_FALSE(target.MoveTopLinkTo(0, target, 0));
    EXPECT_TRUE(target.MoveTopLinkTo(0, target, 1));
    EXPECT_EQ(link->m_pInput, b->m_inputs[1]);
    EXPECT_TRUE(b->m_inputs[0]->m_links.empty());
    EXPECT_TRUE(t.root->m_pContents->HoldsLink(link));
}

namespace
{
// The module's list as letters: each component's caption, checked against its index.
std::string Letters(const CModuleContents& contents)
{
    std::string letters;
    for (int i = 0; i < contents.GetComponentCount(); ++i)
    {
        const CInst* c = contents.GetComponent(i);
        letters += c->m_index == i ? static_cast<const char*>(c->m_caption) : "?";
    }
    return letters;
}

std::vector<CInst*> PlaceLettered(CInstCustom* module, const std::string& letters)
{
    std::vector<CInst*> placed;
    for (char letter : letters)
    {
        placed.push_back(PlaceBox(module, 8 * static_cast<int>(placed.size()), 0, 6, 6));
        placed.back()->m_caption = std::string(1, letter).c_str();
    }
    return placed;
}
} // namespace

// Taking out under a hold: each one keeps the index it has in the list as it stands after the
// earlier ones left, the contents answer as if each had left at once, and the list shrinks at
// the release. Putting back many at once gives each the place one at a time, last first, gives.
TEST_F(ItemTest, ComponentsTakenOutAndPutBackTogetherGetTheirOneByOnePlaces)
{
    CModuleContents& contents = *t.root->m_pContents;
    const std::vector<CInst*> c = PlaceLettered(t.root, "ABCDEF");
    contents.HoldRemovals();
    for (CInst* gone : {c[3], c[1], c[5], c[0]})
        CSchematicItem(gone).RemoveFromParent();
    EXPECT_EQ(c[3]->m_index, 3);
    EXPECT_EQ(c[1]->m_index, 1);
    EXPECT_EQ(c[5]->m_index, 3);
    EXPECT_EQ(c[0]->m_index, 0);
    EXPECT_FALSE(contents.HoldsComponent(c[5]));
    EXPECT_TRUE(contents.HoldsComponent(c[4]));
    CSchematicItem(c[5]).RemoveFromParent(); // not listed any more: keeps its index
    EXPECT_EQ(c[5]->m_index, 3);
    contents.ReleaseRemovals();
    EXPECT_EQ(Letters(contents), "CE");
    CSchematicItem::RestoreIntoParents(
        {CSchematicItem(c[3]), CSchematicItem(c[1]), CSchematicItem(c[5]), CSchematicItem(c[0])});
    EXPECT_EQ(Letters(contents), "ABCDEF");

    // Indexes beyond the list as it is when one goes in append it; so do negative ones. Places
    // that never rise and places that do.
    struct Row
    {
        std::vector<int> indexes; // of X, Y, Z put back in that order into PQR
        std::string expected;
    };
    for (const Row& row : {Row{{1, 7, 0}, "ZPXQRY"}, Row{{-1, 0}, "YPQRX"}, Row{{3, 3}, "PQRYX"},
                           Row{{2, 2, 2}, "PQZYXR"}, Row{{3, 1, 0}, "ZPYQRX"}})
    {
        modeltest::TestEngine e;
        const std::vector<CInst*> listed = PlaceLettered(e.root, "PQR");
        std::vector<CInst*> back = PlaceLettered(e.root, std::string("XYZ", row.indexes.size()));
        for (size_t i = 0; i < back.size(); ++i)
        {
            e.root->m_pContents->RemoveComponent(back[i]);
            back[i]->m_index = static_cast<int16_t>(row.indexes[i]);
        }
        e.root->m_pContents->PutBack(back);
        EXPECT_EQ(Letters(*e.root->m_pContents), row.expected);
    }
}

// A link taken out under a hold leaves at the release, from where it stood; one added meanwhile
// is appended after what went before it (a repeated removal of a link no longer listed is none).
TEST_F(ItemTest, LinksTakenOutUnderAHoldLeaveInOrder)
{
    const CSchematicItem source(PlaceBox(t.root, 0, 0, 6, 6, 1, 1));
    const CSchematicItem target(PlaceBox(t.root, 20, 0, 6, 6, 1, 0));
    std::vector<CLink*> links;
    for (int i = 0; i < 3; ++i)
        links.push_back(source.CreateLink(1, target, 0, false));
    ASSERT_EQ(t.root->m_pContents->m_links, links);
    CLink* first = links[0];
    CLink* second = links[1];
    CLink* third = links[2];
    CModuleContents& contents = *t.root->m_pContents;
    contents.HoldRemovals();
    contents.RemoveLink(first);
    contents.RemoveLink(first);
    contents.RemoveLink(third);
    EXPECT_FALSE(contents.HoldsLink(first));
    EXPECT_TRUE(contents.HoldsLink(second));
    contents.AddLink(first);
    EXPECT_TRUE(contents.HoldsLink(first));
    contents.RemoveLink(second);
    contents.ReleaseRemovals();
    EXPECT_EQ(contents.m_links, std::vector<CLink*>{first});
}

// The counts the link lists are settled and compared with: a table made for one address grows
// for a hundred, each counted as often as added (null too), none that was not.
TEST(PointerCountsTest, CountsEachAddressAsOftenAsAddedAndGrows)
{
    int cells[100] = {};
    PointerCounts<int> counts(1);
    for (int& cell : cells)
        counts.Add(&cell);
    counts.Add(&cells[7]);
    counts.Add(nullptr);
    for (const int& cell : cells)
        EXPECT_TRUE(counts.TakeOne(&cell));
    EXPECT_TRUE(counts.TakeOne(&cells[7]));
    EXPECT_FALSE(counts.TakeOne(&cells[7]));
    EXPECT_FALSE(counts.TakeOne(&cells[0]));
    const int other = 0;
    EXPECT_FALSE(counts.TakeOne(&other));
    EXPECT_TRUE(counts.TakeOne(nullptr));
    EXPECT_FALSE(counts.TakeOne(nullptr));
}
