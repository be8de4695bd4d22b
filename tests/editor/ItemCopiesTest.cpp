// Copies of item sets (clones with the links among them), synchronisation ids of pasted
// modules, and the link sets of a selection.
#include "tests/support/SavedRecords.h"
#include "tests/support/SchematicViewSupport.h"

#include "catalogue/ComponentFactory.h"
#include "editor/ItemCopies.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <algorithm>

using Gdiplus::PointF;
using viewtest::PlaceBox;

namespace
{
// Float Inv: one Float input, one Float output.
constexpr int kFloatInvType = 305;

struct CopiesTest : testing::Test
{
    CInst* Primitive(CInstCustom* module, int x, int y)
    {
        return modeltest::Place(module, CreateComponent(module, kFloatInvType, &t.engine, x, y));
    }
    CInstCustom* Module(CInstCustom* parent, int16_t id)
    {
        auto* m = modeltest::Place(parent, new CInstCustom(&t.engine, parent, 2, 2));
        m->m_moduleId = id;
        return m;
    }
    modeltest::TestEngine t;
};

std::vector<CLink*> LinksOf(const std::vector<CSchematicLink>& links)
{
    std::vector<CLink*> out;
    for (const CSchematicLink& l : links)
        out.push_back(l.m_pLink);
    return out;
}
} // namespace

TEST_F(CopiesTest, ThreeClonedItemsKeepTheirOneLinkWithItsPlacesAndBends)
{
    CInst* a = Primitive(t.root, 2, 2);
    CInst* b = Primitive(t.root, 20, 2);
    CInst* c = Primitive(t.root, 40, 2);
    CInst* outside = Primitive(t.root, 60, 2);
    const CSchematicItem ia(a), ib(b), ic(c), io(outside);
    // b's input holds a link from outside first, so the a -> b link is second in its list.
    io.CreateLink(1, ib, 0, false);
    CSchematicLink ab(ia.CreateLink(1, ib, 0, false));
    ASSERT_NE(ab.m_pLink, nullptr);
    ab.SetBendPoints({PointF(10, 12), PointF(14, 3)}, 1.0f);
    ab.ToggleStraight();
    const size_t linksBefore = t.root->m_pContents->m_links.size();

    CInstCustom* target = Module(t.root, 0);
    const std::vector<CSchematicItem> clones = CloneItemsInto({ia, ib, ic}, CSchematicItem(target));
    ASSERT_EQ(clones.size(), 3u);
    EXPECT_EQ(t.root->m_pContents->m_links.size(), linksBefore);
    ASSERT_EQ(target->m_pContents->m_links.size(), 1u);
    const CSchematicLink made = clones[0].GetLinks(false, true).at(0);
    EXPECT_EQ(made.GetTargetItem(), clones[1]);
    EXPECT_EQ(made.GetOutputLinkPosition(), ab.GetOutputLinkPosition());
    EXPECT_EQ(made.GetInputLinkPosition(), ab.GetInputLinkPosition());
    EXPECT_EQ(made.GetBendPoints(1.0f), ab.GetBendPoints(1.0f));
    EXPECT_TRUE(made.IsStraight());
    EXPECT_TRUE(clones[2].GetLinks(true, true).empty());
}

TEST_F(CopiesTest, ASourceThatCannotBeClonedTakesOnlyItsOwnLinks)
{
    // A component without a type description has no clone; the clones of the others must
    // still be linked to each other, not shifted by one.
    CInst* box = PlaceBox(t.root, 0, 0, 4, 4, 1, 1);
    CInst* a = Primitive(t.root, 2, 2);
    CInst* b = Primitive(t.root, 20, 2);
    const CSchematicItem ibox(box), ia(a), ib(b);
    ibox.CreateLink(1, ia, 0, false);
    ia.CreateLink(1, ib, 0, false);
    CInstCustom* target = Module(t.root, 0);
    const std::vector<CSchematicItem> clones =
        CloneItemsInto({ibox, ia, ib}, CSchematicItem(target));
    ASSERT_EQ(clones.size(), 2u);
    ASSERT_EQ(target->m_pContents->m_links.size(), 1u);
    EXPECT_EQ(clones[0].GetLinks(false, true).at(0).GetTargetItem(), clones[1]);
}

TEST_F(CopiesTest, TwoPastedModulesSharingAnIdBothLoseIt)
{
    CInstCustom* a = Module(t.root, 5);
    CInstCustom* b = Module(t.root, 5);
    Module(a, 8); // inside the first, but with another id
    RenewModuleIds({CSchematicItem(a), CSchematicItem(b)});
    EXPECT_EQ(a->m_moduleId, 0);
    EXPECT_EQ(b->m_moduleId, 0);
}

TEST_F(CopiesTest, CopiesInsideAPastedModuleStaySynchronisedUnderAFreshId)
{
    CInstCustom* original = Module(t.root, 9); // the module the paste was copied from
    CInstCustom* pasted = Module(t.root, 7);
    CInstCustom* q1 = Module(pasted, 9);
    CInstCustom* q2 = Module(pasted, 9);
    CInstCustom* single = Module(pasted, 4);
    RenewModuleIds({CSchematicItem(pasted)});
    EXPECT_EQ(pasted->m_moduleId, 0);
    EXPECT_EQ(single->m_moduleId, 0);
    EXPECT_GT(q1->m_moduleId, 0);
    EXPECT_NE(q1->m_moduleId, 9);
    EXPECT_EQ(q1->m_moduleId, q2->m_moduleId);
    EXPECT_EQ(original->m_moduleId, 9);
    EXPECT_TRUE(ShareModuleId(CSchematicItem(q1), {CSchematicItem(pasted)}));
    EXPECT_FALSE(ShareModuleId(CSchematicItem(t.root), {}));
}

TEST_F(CopiesTest, BoundaryLinksOfOneItemLeaveOutItsLinkToItself)
{
    CInst* s = PlaceBox(t.root, 0, 0, 6, 6, 2, 1);
    CInst* up = PlaceBox(t.root, 20, 0, 6, 6, 0, 1);
    CInst* down = PlaceBox(t.root, 40, 0, 6, 6, 1, 0);
    const CSchematicItem is(s), iu(up), id(down);
    CLink* in = iu.CreateLink(0, is, 0, false);
    CLink* self = is.CreateLink(2, is, 1, false);
    CLink* out = is.CreateLink(2, id, 0, false);
    EXPECT_EQ(LinksOf(CollectAllLinks({is})), (std::vector<CLink*>{in, self, out}));
    EXPECT_EQ(LinksOf(CollectInternalLinks({is})), (std::vector<CLink*>{self}));
    EXPECT_EQ(LinksOf(CollectBoundaryLinks({is}, true)), (std::vector<CLink*>{in, out}));
    EXPECT_EQ(LinksOf(CollectBoundaryLinks({is, id}, false)), (std::vector<CLink*>{in}));
}

TEST_F(CopiesTest, GroupingFollowsTheSourceOutputsOwnOrder)
{
    CInst* x = PlaceBox(t.root, 0, 0, 6, 6, 0, 2);
    CInst* a = PlaceBox(t.root, 20, 0, 6, 6, 1, 0);
    CInst* b = PlaceBox(t.root, 40, 0, 6, 6, 1, 0);
    const CSchematicItem ix(x), ia(a), ib(b);
    CLink* toB = ix.CreateLink(0, ib, 0, false); // first in output 0's list
    CLink* other = ix.CreateLink(1, ia, 0, false);
    CLink* toA = ix.CreateLink(0, ia, 0, false);
    // a's input lists other, toA; b's toB: collected over {a, b}: other, toA, toB.
    const std::vector<CSchematicLink> incoming = CollectIncomingLinks({ia, ib});
    EXPECT_EQ(LinksOf(incoming), (std::vector<CLink*>{other, toA, toB}));
    EXPECT_EQ(LinksOf(GroupLinksBySource(incoming)), (std::vector<CLink*>{other, toB, toA}));
    EXPECT_EQ(LinksOf(CollectBoundaryLinks({ia, ib}, true)),
              (std::vector<CLink*>{other, toB, toA}));
    // By target: a's input holds other, toA in that order.
    EXPECT_EQ(LinksOf(GroupLinksByTarget(
                  {CSchematicLink(toA), CSchematicLink(toB), CSchematicLink(other)})),
              (std::vector<CLink*>{other, toA, toB}));
}

// Copies survive a save: the clones of the source and Middle of a fixture (linked to each
// other) save, load in a fresh engine and save again byte for byte; cloning only adds records
// (the new components and the one new link), and renewing the ids of the pasted copy changes
// only that copy's record.
TEST(CopiesRoundTrip, ClonesAndRenewedIdsSaveAsTheyAre)
{
    savedrecords::EnsureFixtureTypes();
    modeltest::TestEngine t;
    const savedrecords::Bytes fixture = savedrecords::ReadModuleFixture("three_levels.bin");
    CInstCustom* top = savedrecords::LoadModuleRecord(t, fixture);
    const CSchematicItem source(top->m_pContents->GetComponent(0));
    const CSchematicItem middle(top->m_pContents->GetComponent(1));
    const std::vector<CSchematicItem> clones =
        CloneItemsInto({source, middle}, CSchematicItem(top));
    ASSERT_EQ(clones.size(), 2u);
    const savedrecords::Bytes cloned = savedrecords::SaveLoadSave(top);
    const std::vector<std::string> added = savedrecords::DiffRecords(fixture, cloned);
    EXPECT_FALSE(added.empty());
    for (const std::string& line : added)
        EXPECT_EQ(line.rfind("added m/", 0), 0u) << line;
    EXPECT_NE(std::find(added.begin(), added.end(), "added m/l2"), added.end());
    EXPECT_EQ(std::find(added.begin(), added.end(), "added m/l3"), added.end());

    EXPECT_EQ(clones[1].AsModule()->m_moduleId, 7); // shared with Middle until renewed
    RenewModuleIds({clones[1]});
    EXPECT_EQ(clones[1].AsModule()->m_moduleId, 0);
    EXPECT_EQ(savedrecords::DiffRecords(cloned, savedrecords::SaveLoadSave(top)),
              std::vector<std::string>{"changed m/c4"});
}
