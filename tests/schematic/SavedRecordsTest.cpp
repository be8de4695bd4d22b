// The record reader of tests/fixtures/modules/read_records.py (Python struct) against the
// fixtures it must read as their writers wrote them, and the edits whose records it must name:
// the saves of the fixtures read back with no record changed, and a change to one component,
// one link or one module inside another shows as that record alone.
#include "tests/support/SavedRecords.h"

#include "schematic/CLink.h"
#include "schematic/CSchematicItem.h"
#include "schematic/CSchematicLink.h"

#include <gtest/gtest.h>

using namespace savedrecords;

namespace
{
class SavedRecordsTest : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureFixtureTypes(); }
    modeltest::TestEngine t;
};

CInstCustom* ModuleAt(CInstCustom* m, int i)
{
    return dynamic_cast<CInstCustom*>(m->m_pContents->GetComponent(i));
}

TEST_F(SavedRecordsTest, FixtureSavesLoadAndReadBackUnchanged)
{
    for (const char* name : {"three_levels.bin", "wireless_levels.bin", "panels.bin",
                             "pairs_nested.bin", "placeholders.bin"})
    {
        const Bytes fixture = ReadModuleFixture(name);
        const Bytes saved = SaveLoadSave(LoadModuleRecord(t, fixture));
        // placeholders are dropped by the load, so that save differs by design
        if (std::string(name) != "placeholders.bin")
        {
            EXPECT_EQ(DiffRecords(fixture, saved), std::vector<std::string>{}) << name;
        }
        EXPECT_EQ(DiffRecords(saved, saved), std::vector<std::string>{}) << name;
    }
}

TEST_F(SavedRecordsTest, OneEditShowsAsItsOwnRecord)
{
    const Bytes fixture = ReadModuleFixture("three_levels.bin");
    struct Case
    {
        const char* what;
        void (*edit)(CInstCustom* outer);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"move the source",
         [](CInstCustom* o) { CSchematicItem(o->m_pContents->GetComponent(0)).MoveBy(2, 1); },
         {"changed m/c0"}},
        {"rename the inner module",
         [](CInstCustom* o) { ModuleAt(ModuleAt(o, 1), 1)->m_caption = "Renamed"; },
         {"changed m/c1/c1"}},
        {"bend the middle module's second link",
         [](CInstCustom* o)
         {
             CSchematicLink(ModuleAt(o, 1)->m_pContents->m_links[1])
                 .SetBendPoints({Gdiplus::PointF(80, 40), Gdiplus::PointF(160, 48)}, 8.0f);
         },
         {"changed m/c1/l1"}},
        {"straighten the outer module's first link",
         [](CInstCustom* o)
         {
             CSchematicLink link(o->m_pContents->m_links[0]);
             link.SetBendPoints({Gdiplus::PointF(40, 40)}, 8.0f);
             link.ToggleStraight();
         },
         {"changed m/l0"}},
        {"zoom the outer module", [](CInstCustom* o) { o->m_zoom = 12.0f; }, {"changed m"}},
    };
    for (const Case& c : cases)
    {
        modeltest::TestEngine engine;
        CInstCustom* outer = LoadModuleRecord(engine, fixture);
        c.edit(outer);
        EXPECT_EQ(DiffRecords(fixture, SaveLoadSave(outer)), c.expected) << c.what;
    }
}

TEST_F(SavedRecordsTest, AddedAndRemovedRecordsAreNamed)
{
    const Bytes fixture = ReadModuleFixture("three_levels.bin");
    CInstCustom* outer = LoadModuleRecord(t, fixture);
    CLink* link = outer->m_pContents->m_links[1];
    link->Disconnect(true);
    delete link;
    EXPECT_EQ(DiffRecords(fixture, SaveLoadSave(outer)), std::vector<std::string>{"removed m/l1"});
    const Bytes less = SaveRecord(outer);
    CSchematicItem(ModuleAt(outer, 1))
        .CreateLink(1, CSchematicItem(outer->m_pContents->GetComponent(2)), 0, true);
    EXPECT_EQ(DiffRecords(less, SaveLoadSave(outer)), std::vector<std::string>{"added m/l1"});
}
} // namespace
