// Every edit action through the undo stack on a loaded module record: the save after the push
// differs from the one before in the records the edit means (named by the Python struct reader
// of tests/fixtures/modules/read_records.py), Undo gives the first save back byte for byte,
// Redo the second, another Undo the first; both saves load in a fresh engine and save the same.
// The stack is destroyed after a push and after an undo, so the sanitizer builds see each
// action free what it holds and nothing else.
#include "tests/support/SavedRecords.h"
#include "tests/support/SchematicViewSupport.h"

#include "components/gui/CInstEditBase.h"
#include "components/gui/CInstMultiLineEdit.h"
#include "components/gui/CMultiLineStateData.h"
#include "components/values/CInstAllEdit.h"
#include "editor/CActionChangeCode.h"
#include "editor/CActionChangeEdit.h"
#include "editor/CSchematicModifier.h"
#include "editor/ConnectorActions.h"
#include "editor/GuiItemActions.h"
#include "editor/LinkActions.h"
#include "editor/ModuleActions.h"
#include "editor/PanelEditArea.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CLink.h"
#include "schematic/CSchematicItem.h"
#include "schematic/GuiItemSelection.h"

#include <gtest/gtest.h>

#include <functional>

using namespace savedrecords;

namespace
{
// three_levels.bin: m/c0 a source (one output), m/c1 the module Middle (input "a", output
// "b"), m/c2 a sink (one input); m/l0 source -> Middle, m/l1 Middle -> sink.
CSchematicItem C(CInstCustom* m, int i)
{
    // The index is looked up when the call is made, so it names whatever sits at that place at
    // that moment. Once an action removes a component, the later ones move down and the same
    // number names another one.
    return CSchematicItem(m->m_pContents->GetComponent(i));
}

// One case of a test table. Check builds a new engine for the row twice, so both callbacks run
// twice and must take everything from the module and modifier handed to them; a pointer kept from
// the first run would belong to an engine that is gone.
struct Row
{
    const char* what;
    // Runs outside the undo stack, so its effect is part of the first save and Undo must leave it
    // in place. Null where the fixture can be used as loaded.
    std::function<void(CInstCustom*, CSchematicModifier*)> prepare; // before the first save
    // Called after the first save. It should only build the action, because a change made here
    // would show up in the diff but could not be undone by the stack.
    std::function<std::unique_ptr<CAction>(CInstCustom*, CSchematicModifier*)> make;
    // The whole list is compared with the diff of the two saves, so the order counts as well as
    // the text. An empty list demands that the save stays the same.
    std::vector<std::string> expected;
    // Rows that also set the last field have to spell this one out, since the fields are filled in
    // order.
    const char* fixture = "three_levels.bin";
    // The saves after the push and after the undo load in a fresh engine and save the same.
    // Not for an input added to the test sink, whose record keeps no connector list: a link
    // into such an input has no input to go to after a reload.
    bool reloads = true;
};

// Byte equality, with the records that differ named when it fails.
void ExpectSameSave(const Bytes& actual, const Bytes& expected, const char* step)
{
    // The diff is worked out only on a mismatch. The failure added below is not fatal, so the
    // remaining steps of the row still run and report.
    if (actual == expected)
        return;
    std::string records;
    // The expected save comes first, so "added" means a record that only the actual save has, and
    // "removed" one that it lacks.
    for (const std::string& line : DiffRecords(expected, actual))
        records += " [" + line + "]";
    ADD_FAILURE() << step << " saves differently:" << records;
}

class EditActionRoundTripTest : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureFixtureTypes(); }

    // Takes one row through push, undo, redo and undo in one engine, then through a lone push in
    // another. The asserts return from this function only, so the loop in the test goes on with
    // the next row.
    void Check(const Row& row)
    {
        SCOPED_TRACE(row.what);
        const Bytes fixture = ReadModuleFixture(row.fixture);
        // Lives outside both blocks because the second engine's save is compared with the one the
        // first engine made.
        Bytes s1;
        {
            // The order of these locals matters. They are destroyed in reverse, so the stack
            // declared further down goes first, while the modifier, the window and the engine that
            // its actions may refer to still exist.
            modeltest::TestEngine t;
            viewtest::RecordingViewWindow window;
            CSchematicModifier modifier(&window);
            modifier.AttachSynth(&t.engine);
            CInstCustom* m = LoadModuleRecord(t, fixture);
            if (row.prepare)
                row.prepare(m, &modifier);
            // Taken after prepare and before make, so the diff holds the effect of the push alone.
            const Bytes s0 = SaveRecord(m);
            CUndoStack stack;
            stack.Push(row.make(m, &modifier));
            // The reload works on the state right after the push. Rows that cannot survive a
            // reload fall back to the plain save, and the byte comparisons with it still apply.
            s1 = row.reloads ? SaveLoadSave(m) : SaveRecord(m);
            EXPECT_EQ(DiffRecords(s0, s1), row.expected);
            ASSERT_TRUE(stack.Undo());
            // The first undo is the other state that gets reloaded. The redo and the second undo
            // need only the plain save, as they must match bytes that have been through that
            // check.
            ExpectSameSave(row.reloads ? SaveLoadSave(m) : SaveRecord(m), s0, "the undo");
            ASSERT_TRUE(stack.Redo());
            ExpectSameSave(SaveRecord(m), s1, "the redo");
            // The second undo shows that Redo leaves the action able to undo again, for instance
            // with the links or components it took out held once more.
            ASSERT_TRUE(stack.Undo());
            ExpectSameSave(SaveRecord(m), s0, "the second undo");
        } // destroyed after an undo
        {
            // Nothing is carried over from the first engine but the bytes in s1, so an action
            // whose result depended on addresses or on leftovers of an earlier run would show
            // here.
            modeltest::TestEngine t;
            viewtest::RecordingViewWindow window;
            CSchematicModifier modifier(&window);
            modifier.AttachSynth(&t.engine);
            CInstCustom* m = LoadModuleRecord(t, fixture);
            if (row.prepare)
                row.prepare(m, &modifier);
            CUndoStack stack;
            stack.Push(row.make(m, &modifier));
            ExpectSameSave(SaveRecord(m), s1, "a second push");
        } // destroyed after a push
    }
};
} // namespace

TEST_F(EditActionRoundTripTest, LinkActions)
{
    // The diff goes by place in the record, not by identity. Deleting m/l0 moves the link Middle
    // -> sink from m/l1 to m/l0, which reads as "changed m/l0" and "removed m/l1". In the row for
    // the last place, prepare adds source -> sink as m/l2, so the sink's input holds m/l1 and
    // m/l2; putting the first one last makes the two trade places, and both read as changed.
    const Row rows[] = {
        {"new link source -> sink",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*) {
             // The source has no inputs, so its output is number 0 whether or not inputs are
             // counted first, and the last flag can be false here.
             return std::make_unique<CActionCreateNewLink>(nullptr, C(m, 0), 0, C(m, 2), 0, false,
                                                           false);
         },
         {"added m/l2"}},
        {"new link Middle -> sink, relative output index",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*) {
             // Counted over all connectors, Middle's input "a" is 0 and its output "b" is 1. With
             // the last flag true the index counts outputs alone, so 0 means "b"; with false the
             // same 0 would point at the input.
             return std::make_unique<CActionCreateNewLink>(nullptr, C(m, 1), 0, C(m, 2), 0, false,
                                                           true);
         },
         {"added m/l2"}},
        {"delete the first link (source -> Middle)",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionDeleteLink>(nullptr, C(m, 0), 0, C(m, 1), 0); },
         {"changed m/l0", "removed m/l1"}},
        {"delete the top link of the sink",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionDeleteTopLink>(nullptr, C(m, 2), 0); },
         {"removed m/l1"}},
        {"move Middle's input link onto the sink's input",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionMoveLink>(nullptr, C(m, 1), 0, C(m, 2), 0); },
         {"changed m/l0", "changed m/l1"}},
        {"move a link onto the same input changes nothing",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionMoveLink>(nullptr, C(m, 2), 0, C(m, 2), 0); },
         {}},
        {"move the sink's first link to the last place",
         [](CInstCustom* m, CSchematicModifier*) { C(m, 0).CreateLink(0, C(m, 2), 0, false); },
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionMoveLinkPos>(nullptr, C(m, 2), 0, 0, -1); },
         {"changed m/l1", "changed m/l2"}},
        {"bend points of the first link",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         {
             // Both the old and the new list of points are handed over. The old one is empty and
             // has to agree with the loaded link, because the undo must give the first save back.
             return std::make_unique<CActionChangeLinkPoints>(
                 nullptr, CSchematicLink(m->m_pContents->m_links[0]),
                 std::vector<Gdiplus::PointF>{},
                 std::vector<Gdiplus::PointF>{Gdiplus::PointF(4, 9), Gdiplus::PointF(7, 2)});
         },
         {"changed m/l0"}},
    };
    for (const Row& row : rows)
        Check(row);
}

TEST_F(EditActionRoundTripTest, ConnectorAndNameActions)
{
    // Connector numbers run through the inputs first and then the outputs, so on Middle 0 is "a"
    // and 1 is "b". Adding an input behind the sink's linked one leaves that at 0 and no record
    // changes; adding one in front moves it to 1, and the link's record, which holds the target
    // index, changes.
    const Row rows[] = {
        {"delete the sink's input with its link",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionDeleteConnector>(nullptr, C(m, 2), 0, false); },
         {"removed m/l1"}},
        {"delete Middle's output (last place) with its link",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionDeleteConnector>(nullptr, C(m, 1), 1, false); },
         {"removed m/l1"}},
        {"add an input after the sink's input (last place)",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionAddConnector>(nullptr, C(m, 2), 0, false); },
         {}}, // the sink's record keeps no connectors
        {"add an input before the sink's input (first place)",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionAddConnector>(nullptr, C(m, 2), -1, true); },
         {"changed m/l1"}, // the link now ends at input 1
         "three_levels.bin",
         false},
        {"move the sink's linked input below a new one",
         [](CInstCustom* m, CSchematicModifier*) { C(m, 2).AddInput(0); },
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionMoveConnector>(nullptr, C(m, 2), 0, false); },
         {"changed m/l1"},
         "three_levels.bin",
         false},
        {"rename Middle's input",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*) {
             // Only the component inside Middle is expected to change, not m/c1 itself: the name
             // is stored with the boundary component.
             return std::make_unique<CActionRenameConnector>(nullptr, C(m, 1), 0, CString("level"));
         },
         {"changed m/c1/c0"}}, // the module's input is its boundary component
        {"rename Middle's output (inputs counted first)",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionRenameConnector>(nullptr, C(m, 1), 1, CString("peak")); },
         {"changed m/c1/c2"}},
        {"Middle's input boundary from Float to Mono",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         {
             // The cast is unchecked and relies on component 1 of three_levels.bin being a module.
             auto* middle = static_cast<CInstCustom*>(C(m, 1).GetInst());
             // The action gets the component inside Middle rather than Middle's own connector, and
             // the change has to reach the outer input from there. That is why two records differ,
             // one on each level.
             const CSchematicItem boundary(middle->m_pContents->GetComponent(0));
             return std::make_unique<CActionChangeConnectorType>(nullptr, boundary, 0, 6);
         },
         {"changed m/c1", "changed m/c1/c0"}}, // the module's input takes the type
        {"rename the source",
         nullptr,
         [](CInstCustom* m, CSchematicModifier*)
         { return std::make_unique<CActionRenameComponent>(nullptr, C(m, 0), CString("Renamed")); },
         {"changed m/c0"}},
    };
    for (const Row& row : rows)
        Check(row);
}

namespace
{
// panels.bin: m/c0 the module Kid with its automatic front panel.
GuiItemSelection KidPanel(CInstCustom* m)
{
    // For panels.bin only. Component 0 of three_levels.bin is the source, which is no module, and
    // the static_cast would not notice.
    auto* kid = static_cast<CInstCustom*>(m->m_pContents->GetComponent(0));
    // The panel is fetched from the module on each call, so no row holds a pointer to it from
    // before the action.
    return GuiItemSelection{kid->GetAutoModuleGui(), {}};
}
} // namespace

TEST_F(EditActionRoundTripTest, GuiItemActions)
{
    const Row rows[] = {
        {"a front panel's area",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // The new area is derived from the current one, so the row changes the record
             // whatever area the fixture stores. The y position and the height stay as they are.
             Area a = GetGuiItemArea(KidPanel(m));
             a.x += 3;
             a.width += 5;
             return std::make_unique<CActionChangeGuiItemArea>(mod, KidPanel(m), a);
         },
         {"changed m/c0"},
         "panels.bin"},
        {"a front panel offset by two zoom units",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // Offsets are given in zoomed units. Multiplying by the zoom makes the move two units
             // in x and minus one in y at any zoom the modifier starts with.
             const float z = mod->GetZoom();
             return std::make_unique<CActionOffsetGuiSelection>(
                 mod, std::vector<GuiItemSelection>{KidPanel(m)}, 2 * z, -z);
         },
         {"changed m/c0"},
         "panels.bin"},
        {"a front panel's left edge alignment",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod) {
             return std::make_unique<CActionToggleGuiItemEdgeAlignement>(mod, KidPanel(m), 1, true);
         },
         {"changed m/c0"},
         "panels.bin"},
        {"Kid's panel one zoom unit narrower (it fills the module's box)",
         // the panel shown as Kid's body
         [](CInstCustom* m, CSchematicModifier*)
         {
             // ToggleMinimize flips the state, so it may be called only when the panel is
             // minimised; otherwise it would hide the panel that this row needs to see.
             if (C(m, 0).IsPanelMinimized())
                 C(m, 0).ToggleMinimize();
             // A failed assert leaves just this lambda, so the row still goes on to the push and
             // reports what follows from it as well.
             ASSERT_FALSE(C(m, 0).IsPanelMinimized());
         },
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             const CSchematicItem kid = C(m, 0);
             const float z = mod->GetZoom();
             // The rectangle is measured at the same zoom that is taken off the width below, so
             // the difference is exactly one unit.
             const Gdiplus::RectF before = kid.GetPanelRect(z);
             Gdiplus::RectF after = before;
             after.Width -= z;
             // The narrowed panel must keep at least one unit of width for the resize to mean
             // anything. This lambda returns a value, so the assert form, which returns nothing,
             // would not compile here.
             EXPECT_GE(after.Width, z);
             return std::make_unique<CActionResizeGuiClientArea>(mod, kid, before, after);
         },
         {"changed m/c0"},
         "panels.bin"},
        {"the sink's link drawn first in the source's output",
         // the source's output 0 holds the link to Middle, then this one to the sink
         [](CInstCustom* m, CSchematicModifier*) { C(m, 0).CreateLink(0, C(m, 2), 0, false); },
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // The item to reorder is named by the sink together with the output that feeds it.
             // The output holds Middle's link first and the sink's second; place 0 puts the sink's
             // first. The records m/l0 and m/l2 change, while m/l1 starts at Middle and keeps its
             // place.
             const GuiItemRef sink{C(m, 2).GetInst(), C(m, 0).GetInst()->GetOutput(0)};
             return std::make_unique<CActionReorderGuiItem>(mod, sink, 0);
         },
         {"changed m/l0", "changed m/l2"}},
    };
    for (const Row& row : rows)
        Check(row);
}

namespace
{
// A component of the type placed in m at (30, 1) before the first save: it is m/c3 of
// three_levels.bin.
CInst* PlaceNew(CInstCustom* m, int typeId)
{
    // The three components of the fixture hold places 0 to 2, so the new one gets place 3, which
    // the rows of StateActions use as C(m, 3).
    CInst* c = CreateComponentById(typeId, m->GetSynth(), m, 30, 1);
    EXPECT_NE(c, nullptr) << typeId;
    // A type the factory cannot create fails the expectation above and gives null, and the callers
    // then leave out the SetData call.
    return c ? modeltest::Place(m, c) : nullptr;
}

void PlaceEditBox(CInstCustom* m, CSchematicModifier*)
{
    if (CInst* box = PlaceNew(m, CInstAllEdit::kTypeId))
    {
        // The text "7" has to match the old value that both edit box rows give their actions.
        // Otherwise the undo would bring back a text that the first save does not hold.
        CEditBaseStateData typed(CString("7"));
        box->SetData(&typed);
    }
}

void PlaceTextBox(CInstCustom* m, CSchematicModifier*)
{
    if (CInst* box = PlaceNew(m, CInstMultiLineEdit::kTypeId))
    {
        CMultiLineStateData state;
        // The same text as the before state in the code row, for the same reason as with the edit
        // box.
        state.m_text = "puts 1";
        box->SetData(&state);
    }
}
} // namespace

TEST_F(EditActionRoundTripTest, StateActions)
{
    // The component is placed by prepare, so it is in both saves and only its state differs; a row
    // that reported "added m/c3" would mean it was placed too late.
    const Row rows[] = {
        {"an edit box's text",
         PlaceEditBox,
         [](CInstCustom* m, CSchematicModifier* mod)
         { return std::make_unique<CActionChangeEdit>(mod, C(m, 3), CString("7"), CString("12")); },
         {"changed m/c3"}},
        {"an edit box's recorded state",
         PlaceEditBox,
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // Both states are handed over as unique_ptr, so the action owns them whichever way it
             // was last run. Destroying the stack after a push and after an undo must free both,
             // once each.
             return std::make_unique<CActionStateChange>(
                 mod, C(m, 3), std::make_unique<CEditBaseStateData>(CString("7")),
                 std::make_unique<CEditBaseStateData>(CString("-3.5")));
         },
         {"changed m/c3"}},
        {"a text box's code with a line flag",
         PlaceTextBox,
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // Built to equal what PlaceTextBox stored, line flags included: none are set there
             // and none here.
             auto before = std::make_unique<CMultiLineStateData>();
             before->m_text = "puts 1";
             auto after = std::make_unique<CMultiLineStateData>();
             after->m_text = "puts 1\r\nputs 2";
             // The flag is set in the after state only, so the undo has to take back the flag
             // along with the second line of text.
             after->m_lineFlags[1] = 1;
             return std::make_unique<CActionChangeCode>(mod, C(m, 3), std::move(before),
                                                        std::move(after));
         },
         {"changed m/c3"}},
    };
    for (const Row& row : rows)
        Check(row);
}

namespace
{
// Selects the components of m at the indices.
void Select(CSchematicModifier* mod, CInstCustom* m, std::initializer_list<int> indices)
{
    // Adds to the selection and does not clear it first. Check creates a new modifier for each
    // run, so a row starts with nothing selected by an earlier one.
    for (int i : indices)
        mod->SetSelected(C(m, i), true);
}
} // namespace

TEST_F(EditActionRoundTripTest, SelectionActions)
{
    // Most of these actions are given the modifier and no items, and work on what it has selected.
    // The selection therefore has to be made in prepare, before make builds the action.
    const Row rows[] = {
        {"delete the sink (last place)",
         [](CInstCustom* m, CSchematicModifier* mod) { Select(mod, m, {2}); },
         [](CInstCustom*, CSchematicModifier* mod)
         { return std::make_unique<CActionDeleteSelected>(mod); },
         {"removed m/c2", "removed m/l1"}},
        {"delete the source and Middle (first places)",
         [](CInstCustom* m, CSchematicModifier* mod) {
             // With places 0 and 1 gone the sink moves from 2 to 0, so m/c0 reads as changed and
             // m/c2 as removed. Everything inside Middle goes with it, and so do both links, since
             // each had an end on a deleted component.
             Select(mod, m, {0, 1});
         },
         [](CInstCustom*, CSchematicModifier* mod)
         { return std::make_unique<CActionDeleteSelected>(mod); },
         {"changed m/c0", "removed m/c1", "removed m/c1/c0", "removed m/c1/c1",
          "removed m/c1/c1/c0", "removed m/c1/c1/c1", "removed m/c1/c1/c2", "removed m/c1/c1/l0",
          "removed m/c1/c1/l1", "removed m/c1/c2", "removed m/c1/l0", "removed m/c1/l1",
          "removed m/c2", "removed m/l0", "removed m/l1"}},
        {"move the source two units right",
         [](CInstCustom* m, CSchematicModifier* mod) { Select(mod, m, {0}); },
         [](CInstCustom*, CSchematicModifier* mod)
         { return std::make_unique<CActionOffsetSelected>(mod, 2 * mod->GetZoom(), 0.0f); },
         {"changed m/c0"}},
        {"resize Middle to 1 x 1 gives 2 x 2",
         [](CInstCustom* m, CSchematicModifier* mod) { Select(mod, m, {1}); },
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // The old size is read from the item, not written as a number, so the undo has the
             // fixture's real size to return to.
             const Gdiplus::Rect r = C(m, 1).GetIntRect();
             return std::make_unique<CActionResizeSelected>(mod, GridSize{r.Width, r.Height},
                                                            GridSize{1, 1});
         },
         {"changed m/c1"}},
        {"drop a copy of the source",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // The source is cloned and the clone handed to the action, which drops it four units
             // further down in y. One added record is expected and no link, so the copy arrives
             // unconnected.
             return std::make_unique<CActionDropItems>(
                 mod, 0.0f, 4 * mod->GetZoom(),
                 std::vector<CSchematicItem>{C(m, 0).CloneInPlace()});
         },
         {"added m/c3"}},
        {"make a module of Middle",
         [](CInstCustom* m, CSchematicModifier* mod) { Select(mod, m, {1}); },
         [](CInstCustom*, CSchematicModifier* mod)
         { return std::make_unique<CActionMakeModule>(mod); },
         // the sink moves to Middle's place, the new module (holding Middle, a module input and
         // a module output) comes last, and the two links now run through it
         {"changed m/c1",        "removed m/c1/c0",     "removed m/c1/c1",
          "removed m/c1/c1/c0",  "removed m/c1/c1/c1",  "removed m/c1/c1/c2",
          "removed m/c1/c1/l0",  "removed m/c1/c1/l1",  "removed m/c1/c2",
          "removed m/c1/l0",     "removed m/c1/l1",     "changed m/c2",
          "added m/c2/c0",       "added m/c2/c0/c0",    "added m/c2/c0/c1",
          "added m/c2/c0/c1/c0", "added m/c2/c0/c1/c1", "added m/c2/c0/c1/c2",
          "added m/c2/c0/c1/l0", "added m/c2/c0/c1/l1", "added m/c2/c0/c2",
          "added m/c2/c0/l0",    "added m/c2/c0/l1",    "added m/c2/c1",
          "added m/c2/c2",       "added m/c2/l0",       "added m/c2/l1",
          "changed m/l0",        "changed m/l1"}},
    };
    // In the last row Middle's content is unchanged, yet the diff lists it twice: as removed under
    // m/c1 and as added under m/c2/c0, one level deeper, because records are matched by path.
    for (const Row& row : rows)
        Check(row);
}

TEST_F(EditActionRoundTripTest, ModuleActions)
{
    const Row rows[] = {
        {"synchronise Middle and the sink under id 9 (the sink is no module)",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // The sink is in the list on purpose: the action must pass over an item that is no
             // module, so m/c1 is the only record that may change.
             return std::make_unique<CActionChangeSync>(
                 mod, std::vector<CSchematicItem>{C(m, 1), C(m, 2)}, int16_t{9}, false);
         },
         {"changed m/c1"}},
        {"take Middle out of its synchronisation",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         {
             // Nothing is prepared, so a change can show only because Middle is already
             // synchronised in the fixture.
             return std::make_unique<CActionChangeSync>(mod, std::vector<CSchematicItem>{C(m, 1)},
                                                        int16_t{0}, true);
         },
         {"changed m/c1"}},
        {"switch Kid's automatic front panel off",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         { return std::make_unique<CActionToggleAutoMGUI>(mod, C(m, 0)); },
         // Top's own front panel shows Kid's panel
         {"changed m", "changed m/c0"},
         "panels.bin"},
        {"switch Kid's automatic properties panel on",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         { return std::make_unique<CActionToggleAutoPGUI>(mod, C(m, 0)); },
         {"changed m/c0"},
         "panels.bin"},
        {"switch Top's automatic properties panel off",
         nullptr,
         [](CInstCustom* m, CSchematicModifier* mod)
         { return std::make_unique<CActionToggleAutoPGUI>(mod, CSchematicItem(m)); },
         {"changed m"},
         "panels.bin"},
    };
    // The toggle rows name no target state. Whether a panel goes on or off follows from what
    // panels.bin holds, so a change to that fixture can turn their meaning round.
    for (const Row& row : rows)
        Check(row);
}
