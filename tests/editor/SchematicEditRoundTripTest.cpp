// Every editing operation of the view model and of the item and link handles survives a save:
// on the module fixtures of tests/fixtures/modules/, each edit is saved, the save loaded in a
// fresh engine and saved again (byte-identical), and the record reader
// (tests/fixtures/modules/read_records.py) names exactly the records the edit meant to change.
#include "tests/support/SavedRecords.h"
#include "tests/support/SchematicViewSupport.h"

#include "editor/CSchematicModifier.h"
#include "schematic/CLink.h"
#include "schematic/CSchematicItem.h"
#include "schematic/CSchematicLink.h"

#include <gtest/gtest.h>

#include <functional>

using Gdiplus::PointF;
using savedrecords::Bytes;
using savedrecords::DiffRecords;
using savedrecords::LoadModuleRecord;
using savedrecords::ReadModuleFixture;
using savedrecords::SaveLoadSave;
using Lines = std::vector<std::string>;

namespace
{
// One edit on a freshly loaded fixture, shown in the view model as the module in view.
struct Edit
{
    const char* what;
    const char* fixture;
    // Gets the view model and the loaded top module. An ASSERT that fails in here leaves only the
    // lambda, so RunEdits still saves the module and compares its records.
    std::function<void(CSchematicModifier&, CInstCustom*)> run;
    // The lines DiffRecords must return, in this order: m is the top module, and /cN and /lN are
    // component N and link N inside the record named before them. An empty list means the save
    // must equal the fixture record for record.
    Lines expected;
};

// The index is looked up at the time of the call. After a component is detached, the same index
// can name another component or none, so a row that detaches one takes its handle first.
CSchematicItem At(CInstCustom* m, int i)
{
    return CSchematicItem(m->m_pContents->GetComponent(i));
}

// Runs each edit alone: a fresh engine loads the fixture, so no row sees what another row changed,
// and the rows can be reordered freely.
void RunEdits(const std::vector<Edit>& edits)
{
    savedrecords::EnsureFixtureTypes();
    for (const Edit& e : edits)
    {
        modeltest::TestEngine t;
        const Bytes fixture = ReadModuleFixture(e.fixture);
        CInstCustom* top = LoadModuleRecord(t, fixture);
        // Pixel distances in the rows are divided by this zoom, 8 pixels to a unit. Rows that
        // expect an empty list also show that setting it adds no difference of its own.
        top->m_zoom = 8;
        t.engine.SetViewedModule(top);
        viewtest::RecordingViewWindow window;
        CSchematicModifier view(&window);
        view.AttachSynth(&t.engine);
        e.run(view, top);
        // The module is compared with the fixture only after its save was loaded and saved again,
        // so a change that is lost on loading shows up here as well as one too many.
        EXPECT_EQ(DiffRecords(fixture, SaveLoadSave(top)), e.expected) << e.what;
    }
}
} // namespace

TEST(EditRoundTrip, EditingOperations)
{
    // At 8 pixels a unit, 15 px is 1.875 units and is cut to 1, so c0 changes. 7 px is 0.875 units
    // and is cut to 0, so nothing does.
    RunEdits({
        {"move the source 15 px right (1 unit)",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m) { v.MoveItems({At(m, 0)}, 15, 0); },
         {"changed m/c0"}},
        {"move by 7 px (nothing)",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m) { v.MoveItems({At(m, 0)}, 7, -7); },
         {}},
        {"move the source and Middle with a bent link between them",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m)
         {
             const CSchematicLink link(m->m_pContents->m_links[0]);
             // Given in pixels together with the zoom: (64, 32) at 8 is the point (8, 4) in units.
             // Reading it back with zoom 1 below gives units directly.
             link.SetBendPoints({PointF(64, 32)}, 8);
             // Both ends of link 0 are selected, which is what lets its bend point travel along
             // with them.
             v.m_selection = {At(m, 0), At(m, 1)};
             v.OffsetSelection(16, 24, true);
             // the bend point moved with the pair, by (2, 3) units
             EXPECT_EQ(link.GetBendPoints(1), std::vector<PointF>{PointF(10, 7)});
         },
         {"changed m/c0", "changed m/c1", "changed m/l0"}},
        {"resize Middle",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m) { v.ResizeItems({At(m, 1)}, 16, 8); },
         {"changed m/c1"}},
        {"duplicate the sink",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m)
         {
             v.m_selection = {At(m, 2)};
             // The sink has an incoming link, l1, but the expected list names only the new
             // component: duplicating the sink alone copies no link.
             v.DuplicateSelection(0, 40);
         },
         {"added m/c3"}},
        {"detach the sink and put it back",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m)
         {
             // Taken before the detach, because index 2 names nothing once only two components are
             // left.
             const CSchematicItem sink = At(m, 2);
             v.DetachItems({sink});
             EXPECT_EQ(m->m_pContents->GetComponentCount(), 2);
             // No difference is expected, so the sink must return to index 2 and its link to its
             // old place in the link list; appending either elsewhere would show as changed
             // records.
             v.ReattachItems({sink});
         },
         {}},
        {"create a source at a point",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom*)
         {
             ToolboxEntry entry;
             entry.typeId = modeltest::kTestSourceType;
             EXPECT_FALSE(v.CreateAtPoint(PointF(80, 160), entry).IsNone());
         },
         {"added m/c3"}},
        {"make a module of the sink",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m)
         { EXPECT_FALSE(v.MakeModule({At(m, 2)}).IsNone()); },
         {"added m/c3", "added m/c3/c0", "added m/c3/c1", "added m/c3/l0", "added m/l2"}},
        // the new module would start left of the extent (the source sits at x 1)
        {"no module left of the extent",
         "three_levels.bin",
         [](CSchematicModifier& v, CInstCustom* m)
         { EXPECT_TRUE(v.MakeModule({At(m, 0)}).IsNone()); },
         {}},
    });
}

// The row above that detaches the sink looks only at the end result; here the module is also saved
// while the sink is out, so the intermediate state must load and save cleanly too.
TEST(EditRoundTrip, DetachedComponentsLeaveTheirRecordsAndLinks)
{
    savedrecords::EnsureFixtureTypes();
    modeltest::TestEngine t;
    const Bytes fixture = ReadModuleFixture("three_levels.bin");
    CInstCustom* top = LoadModuleRecord(t, fixture);
    t.engine.SetViewedModule(top);
    viewtest::RecordingViewWindow window;
    CSchematicModifier view(&window);
    view.AttachSynth(&t.engine);
    const CSchematicItem sink = At(top, 2);
    view.DetachItems({sink});
    // Link 1 ends at the sink and leaves the save with it; a link record without its component
    // would otherwise remain.
    EXPECT_EQ(DiffRecords(fixture, SaveLoadSave(top)), (Lines{"removed m/c2", "removed m/l1"}));
    view.ReattachItems({sink});
    // Compares the whole byte sequence instead of the record list, the stricter of the two checks.
    EXPECT_EQ(SaveLoadSave(top), fixture);
}

TEST(EditRoundTrip, ActionBarTogglesAndModuleOperations)
{
    RunEdits({
        {"toggle show in parent on a module with a front panel",
         "panels.bin",
         [](CSchematicModifier& v, CInstCustom* m)
         {
             // The toggle takes no item: it acts on the selection, so the module has to be
             // selected first.
             v.m_selection = {At(m, 0)};
             ASSERT_TRUE(At(m, 0).HasFrontPanelGuis());
             // The fixture's starting state is not assumed; the check is that the toggle flips
             // whatever it was.
             const bool before = At(m, 0).IsShownInParent();
             v.ToggleShowInParent();
             EXPECT_NE(At(m, 0).IsShownInParent(), before);
         },
         {"changed m/c0"}},
        {"toggle edit panel (not saved)",
         "panels.bin",
         [](CSchematicModifier& v, CInstCustom* m)
         {
             v.m_selection = {At(m, 0)};
             v.ToggleEditPanel();
         },
         {}},
        {"give Middle a new module id",
         "three_levels.bin",
         [](CSchematicModifier&, CInstCustom* m) { At(m, 1).SetModuleId(12); },
         {"changed m/c1"}},
        {"ensure ids: only the module without one changes",
         "three_levels.bin",
         [](CSchematicModifier&, CInstCustom* m)
         {
             // Middle already has id 7 and keeps it, while the top module has none and is given a
             // positive one. That is why only m is listed as changed.
             At(m, 1).EnsureModuleId();
             CSchematicItem(m).EnsureModuleId();
             EXPECT_EQ(At(m, 1).GetModuleId(), 7);
             EXPECT_GT(CSchematicItem(m).GetModuleId(), 0);
         },
         {"changed m"}},
        {"zoom and scroll the inner module",
         "three_levels.bin",
         [](CSchematicModifier&, CInstCustom* m)
         {
             // Component 1 of Middle, itself a module. The expected line names this record alone,
             // so a change deep inside does not mark the enclosing m or m/c1.
             const CSchematicItem inner(At(m, 1).AsModule()->m_pContents->GetComponent(1));
             // The zoom has a lower bound: 0.5 is stored as 1.
             inner.SetModuleZoom(0.5f);
             EXPECT_EQ(inner.GetModuleZoom(), 1.0f);
             inner.SetModuleViewOrigin(16, 24);
         },
         {"changed m/c1/c1"}},
        {"remove a module's automatic front panel",
         "panels.bin",
         [](CSchematicModifier&, CInstCustom* m)
         {
             // Guards the toggle below: it has to remove a panel here, and the expected records
             // would make no sense for a module that cannot toggle one.
             ASSERT_TRUE(At(m, 0).CanToggleFrontPanel());
             At(m, 0).ToggleAutoFrontPanel();
         },
         // the top module's panel sender loses the receiver of Kid's pair
         {"changed m", "changed m/c0"}},
        {"pin the properties",
         "three_levels.bin",
         [](CSchematicModifier&, CInstCustom* m) { At(m, 1).SetPropertiesPinned(true); },
         {"changed m/c1"}},
    });
}

TEST(EditRoundTrip, BendPointEdits)
{
    RunEdits({
        {"add, move and delete bend points",
         "three_levels.bin",
         [](CSchematicModifier&, CInstCustom* m)
         {
             const CSchematicLink link(m->m_pContents->m_links[1]);
             link.SetBendPoints({PointF(100, 40), PointF(140, 40)}, 8);
             link.MoveBendPoint(0, PointF(104, 48), 8);
             // Index 1 is the second of the two points set above. Point 0, already moved, stays,
             // so the link is saved with one bend point.
             link.DeleteBendPoint(1);
         },
         {"changed m/l1"}},
        {"straighten a link",
         "three_levels.bin",
         [](CSchematicModifier&, CInstCustom* m)
         { CSchematicLink(m->m_pContents->m_links[0]).ToggleStraight(); },
         {"changed m/l0"}},
    });
}
