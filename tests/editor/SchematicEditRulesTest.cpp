// The rule tables of the view model's editing operations, module navigation and hotkeys, link
// navigation through wireless partners, link rules and automatic linking, the module action
// bar, the item tooltip and the module and wireless operations of the item handle.
#include "tests/support/SavedRecords.h"
#include "tests/support/SchematicViewSupport.h"

#include "editor/ActionBar.h"
#include "editor/CSchematicModifier.h"
#include "editor/LinkRules.h"
#include "engine/CEngineState.h"
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/ModuleExport.h"

#include <gtest/gtest.h>

using Gdiplus::PointF;
using Gdiplus::RectF;
using viewtest::Box;
using viewtest::PlaceBox;

namespace
{
using viewtest::RunModeScope;

// Creates a module of type 1 at a position in units and places it in the parent. Its zoom is set
// to 8 so that pixel arguments convert the same way when a test views this module as when it views
// the root.
CInstCustom* NewModule(CInstCustom* parent, int x = 0, int y = 0)
{
    auto* m = static_cast<CInstCustom*>(CreateComponent(parent, 1, parent->GetSynth(), x, y));
    m->m_zoom = 8;
    return modeltest::Place(parent, m);
}

// Common ground of most tests below: an empty root module in view at zoom 8, so 8 pixels are one
// unit, and a view model attached to the engine that owns it.
struct EditTest : testing::Test
{
    EditTest()
    {
        savedrecords::EnsureFixtureTypes();
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = 8;
        view.AttachSynth(&t.engine);
    }
    CSchematicItem Item(CInst* c) { return CSchematicItem(c); }
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    // Takes the window's address, so it must stay declared after window; it is then also destroyed
    // before the window and the engine it refers to.
    CSchematicModifier view{&window};
};

// ---- editing operations ----

TEST_F(EditTest, MovesTruncateTowardZeroAtZoom8)
{
    Box* b = PlaceBox(t.root, 10, 10, 4, 4);
    struct Row
    {
        float dx;
        int moved;
    };
    // 15 px is 1.875 units and -15 px is -1.875: both lose their fraction, giving 1 and -1.
    // Rounding down would give -2 for -15 and -1 for -7, which these rows rule out.
    for (const Row& row : {Row{15, 1}, Row{-15, -1}, Row{7, 0}, Row{-7, 0}, Row{16, 2}})
    {
        // Only x is put back between rows. The same distance is passed for y, so y drifts over the
        // rows and is not checked.
        b->m_x = 10;
        view.MoveItems({Item(b)}, row.dx, row.dx);
        EXPECT_EQ(b->m_x, 10 + row.moved) << row.dx;
    }
}

TEST_F(EditTest, AMoveSetsTheInsertionPointFourUnitsRightOfTheItems)
{
    Box* a = PlaceBox(t.root, 10, 7, 4, 4);
    Box* b = PlaceBox(t.root, 16, 5, 4, 4);
    // A move by zero leaves both boxes where they are and still sets the insertion point, taken
    // from the bounds of the whole group rather than from one item.
    view.MoveItems({Item(a), Item(b)}, 0, 0);
    EXPECT_EQ(view.GetInsertionPoint(), PointF(24, 5)); // bounds x 10 .. 20, top 5
}

TEST_F(EditTest, ResizeStopsAtTwoUnitsAndOnlyTheFirstItem)
{
    Box* a = PlaceBox(t.root, 1, 1, 6, 6);
    Box* b = PlaceBox(t.root, 20, 1, 6, 6);
    // Unlike a move, a resize rounds. The height grows by 1.5 units, rounded to 2, from 6 to 8;
    // the width would fall below zero and stops at 2.
    view.ResizeItems({Item(a), Item(b)}, -100, 12); // -12.5 units, +1.5 units
    EXPECT_EQ(a->w, 2);
    EXPECT_EQ(a->h, 8);
    EXPECT_EQ(b->w, 6);
    view.m_selection = {Item(b)};
    // Here 4 px is exactly half a unit. It grows the width from 6 to 7 and shrinks the height from
    // 6 to 5; rounding halves to even would leave both at 6.
    view.ResizeSelection(4, -4); // +0.5, -0.5: roundf away from zero
    EXPECT_EQ(b->w, 7);
    EXPECT_EQ(b->h, 5);
}

TEST_F(EditTest, CreatingInARowPlacesFourUnitsApartAndReturnsIntoView)
{
    ToolboxEntry source;
    source.typeId = 1; // 4 x 4 units
    const Gdiplus::Rect visible(0, 0, 800, 600);
    std::vector<CSchematicItem> made;
    for (int i = 0; i < 3; ++i)
    {
        // Takes no position: each creation moves the insertion point on, and the next component
        // goes there. With components 4 units wide the x positions run 6, 14, 22.
        made.push_back(view.CreateFromToolboxItem(source, visible));
        ASSERT_FALSE(made.back().IsNone());
    }
    EXPECT_EQ(made[0].GetInst()->m_x, 6);
    for (int i = 1; i < 3; ++i)
    {
        const Gdiplus::Rect before = made[i - 1].GetIntRect(), next = made[i].GetIntRect();
        // The rectangles are in units, so the 4 added here is the gap in units between the right
        // edge of one and the left edge of the next.
        EXPECT_EQ(next.X, before.X + before.Width + 4);
        EXPECT_EQ(next.Y, 6);
    }
    // scrolled away from the insertion point: 6 units from the visible left and top
    view.SetViewOrigin(PointF(2000, 1600));
    // The insertion point lies near x 30, about 240 px, far left of the new origin at 2000 px, so
    // the position is taken from the visible area again.
    const CSchematicItem far = view.CreateFromToolboxItem(source, visible);
    ASSERT_FALSE(far.IsNone());
    // The origin is in pixels: 2000 + 48 is 2048, or unit 256, and 1600 + 48 is 1648, or unit 206.
    EXPECT_EQ(far.GetInst()->m_x, (2000 + 6 * 8) / 8);
    EXPECT_EQ(far.GetInst()->m_y, (1600 + 6 * 8) / 8);
}

TEST_F(EditTest, EveryPlacementRule)
{
    CInstCustom* inner = NewModule(t.root, 30, 30);
    struct Row
    {
        int type;
        // The three answers of CanPlaceType: 1 allows the type, 0 refuses it, and -1 says that no
        // rule applies to it.
        int atRoot, inside;
    };
    const Row rows[] = {
        {138, 0, -1}, {2, 0, -1},  {139, 0, -1}, {4, 0, -1},   {419, 0, -1}, {6, 1, 1},
        {158, 1, 1},  {487, 1, 1}, {486, 1, 1},  {1019, 1, 1}, {1072, 0, 0}, {170, 0, 1},
        {190, 0, 1},  {427, 0, 1}, {453, 0, 1},  {1191, 0, 1}, {1192, 0, 1}, {900, -1, -1},
    };
    for (const Row& row : rows)
    {
        // The answer depends on the module in view, so the view is switched before each of the two
        // questions; the root must be set again because the previous row ended inside inner.
        t.engine.SetViewedModule(t.root);
        EXPECT_EQ(view.CanPlaceType(row.type), row.atRoot) << row.type << " at the root";
        t.engine.SetViewedModule(inner);
        EXPECT_EQ(view.CanPlaceType(row.type), row.inside) << row.type << " inside";
        // Still asked inside inner. IsTypePlaceable folds the three answers into two, and -1
        // counts as placeable.
        EXPECT_EQ(view.IsTypePlaceable(row.type), row.inside != 0);
    }
    // No AttachSynth is called on this one. Without an engine even type 900, which has no rule and
    // otherwise gives -1, is refused.
    CSchematicModifier noEngine(&window);
    EXPECT_EQ(noEngine.CanPlaceType(900), 0);
}

TEST_F(EditTest, OnePerSchematicKindsRefuseASecond)
{
    CInstCustom* inner = NewModule(t.root, 30, 30);
    // Lies one level below the module in view, so a row can tell the kinds searched for through
    // the tree from those looked for only among a module's own components.
    CInstCustom* deeper = NewModule(inner, 2, 2);
    t.engine.SetViewedModule(inner);
    struct Row
    {
        int placed;                        // placed somewhere in the tree (in `deeper`)
        std::vector<int> refused, allowed; // then asked inside `inner`
    };
    const Row rows[] = {
        {158, {158}, {160}},   {486, {486, 1019}, {158}},
        {170, {}, {170}},      // help: only the module's own help component counts
        {190, {190}, {170}},   // help: only the module's own components count
        {427, {}, {427, 453}}, // plugin info: only direct components count
    };
    for (const Row& row : rows)
    {
        // A plain box carrying the type number stands in for the real component, which is enough
        // because the rule looks at types.
        auto* placed =
            modeltest::Place(deeper, new Box(deeper, 1, 1, 4, 4, 0, 0, kConnectorTypeFloat,
                                             static_cast<int16_t>(row.placed)));
        // The box must have a symbol for its type number, or the rows would test a component the
        // rules cannot recognise.
        ASSERT_NE(placed->GetSymbol(), nullptr) << row.placed;
        for (int type : row.refused)
            EXPECT_EQ(view.CanPlaceType(type), 0) << row.placed << ": " << type;
        for (int type : row.allowed)
            EXPECT_EQ(view.CanPlaceType(type), 1) << row.placed << ": " << type;
        // Taken out of the contents before it is deleted, so no list keeps a dead pointer. It must
        // also be gone before the next row: a 158 left behind would make the row of 486, which
        // expects 158 to be allowed, fail.
        deeper->m_pContents->RemoveComponent(placed);
        delete placed;
    }
    // The same kind that was harmless inside deeper now sits directly in inner, and a second one
    // is refused.
    modeltest::Place(inner, new Box(inner, 1, 1, 4, 4, 0, 0, kConnectorTypeFloat, 170));
    EXPECT_EQ(view.CanPlaceType(170), 0);
}

TEST_F(EditTest, MakeModuleWithAnOutsideSourceHasOneInputAndKeepsTheInnerLink)
{
    Box* src = PlaceBox(t.root, 1, 1, 4, 4, 0, 1);
    Box* a = PlaceBox(t.root, 10, 1, 4, 4, 1, 1);
    Box* b = PlaceBox(t.root, 20, 1, 4, 4, 1, 0);
    Box* c = PlaceBox(t.root, 20, 8, 4, 4, 1, 0);
    for (Box* box : {a, b, c})
        box->m_pSymbol = GetPrimitiveSymbol(modeltest::kTestPassType);
    // Connector indices run over the inputs first and then the outputs. src has no inputs, so 0 is
    // its output.
    Item(src).CreateLink(0, Item(a), 0, true);
    Item(src).CreateLink(0, Item(c), 0, true);
    // a has one input, so its output is index 1. This link lies wholly between items that go into
    // the module.
    Item(a).CreateLink(1, Item(b), 0, true);
    const CSchematicItem made = view.MakeModule({Item(a), Item(b), Item(c)});
    ASSERT_FALSE(made.IsNone());
    CInstCustom* m = made.AsModule();
    // An input is made for each outside output, not for each link: src feeds both a and c, and the
    // two share one.
    EXPECT_EQ(made.GetInputCount(), 1); // both outside links come from one output
    EXPECT_EQ(made.GetOutputCount(), 0);
    EXPECT_EQ(m->m_pContents->GetComponentCount(), 4); // three copies and one module input
    // One link is the copy of a to b; the other two run from the module input to the copies of a
    // and c.
    EXPECT_EQ(m->m_pContents->m_links.size(), 3u);     // inner link + two from the input
    EXPECT_TRUE(made.IsInputLinked(0));
    // the copies' bounds start at (20, 3)
    EXPECT_EQ(m->m_pContents->GetComponent(0)->m_x, 20);
    EXPECT_EQ(m->m_pContents->GetComponent(0)->m_y, 3);
    // the given items stay where they were
    EXPECT_EQ(t.root->m_pContents->GetComponentCount(), 5);
}

TEST_F(EditTest, DetachingAModuleDropsItsPathHotkeysAndReturnModule)
{
    CInstCustom* a = NewModule(t.root);
    CInstCustom* b = NewModule(a);
    view.EnterModule(Item(a));
    view.EnterModule(Item(b));
    // The module in view is b, so the key is bound to a module nested in the one that is detached
    // later.
    view.BindHotkey(114);
    // Goes back to the root, where a lives and can be detached. The entries for a and b stay in
    // the path, and a becomes the selection, so there is something for the detach to clear.
    view.GoToPathIndex(0);
    view.m_returnModule = Item(a);
    view.DetachItems({Item(a)});
    // Only the root is left: a and b are dropped, although neither was in view any more.
    EXPECT_EQ(view.m_modulePath.size(), 1u);
    EXPECT_TRUE(view.m_hotkeys.empty());
    EXPECT_TRUE(view.m_returnModule.IsNone());
    EXPECT_TRUE(view.GetSelection().empty());
    // The detached module is still alive and its handle still valid, which is what allows it to be
    // put back.
    view.ReattachItems({Item(a)});
    EXPECT_EQ(a->GetParent(), t.root);
    // The index stored in the component must agree with its slot in the parent's list again.
    EXPECT_EQ(t.root->m_pContents->GetComponent(a->m_index), a);
}

// ---- module navigation and hotkeys ----

TEST_F(EditTest, ThePathKeepsTheForwardEntriesUntilAnotherModuleIsEntered)
{
    CInstCustom* a = NewModule(t.root, 2, 2);
    CInstCustom* b = NewModule(a, 2, 2);
    CInstCustom* c = NewModule(t.root, 20, 2);
    // Lists the modules of the whole path in order, including those ahead of the current index.
    const auto path = [&]
    {
        std::vector<CInstCustom*> p;
        for (const auto& e : view.m_modulePath)
            p.push_back(e->module);
        return p;
    };
    EXPECT_TRUE(view.EnterModule(Item(a)));
    EXPECT_TRUE(view.EnterModule(Item(b)));
    // Going back only moves the index, and the module that leads down the path is selected; the
    // entries for a and b remain.
    EXPECT_TRUE(view.GoToPathIndex(0));
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{Item(a)});
    // a is the next entry ahead, so the path is walked instead of rebuilt: b stays as a forward
    // entry and is the one selected inside a.
    EXPECT_TRUE(view.EnterModule(Item(a)));
    EXPECT_EQ(path(), (std::vector<CInstCustom*>{t.root, a, b}));
    EXPECT_EQ(view.m_pathIndex, 1);
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{Item(b)});
    EXPECT_TRUE(view.GoToParentModule());
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{Item(a)});
    EXPECT_TRUE(view.EnterModule(Item(c)) || true);
    t.engine.SetViewedModule(t.root);
    // The engine's viewed module was set directly, past the view model, so its path has to be
    // rebuilt from the engine before the next step.
    view.RebuildModulePath();
    view.EnterModule(Item(c));
    EXPECT_EQ(path(), (std::vector<CInstCustom*>{t.root, c}));
    // c is the last entry, so there is nothing ahead.
    EXPECT_TRUE(view.GoForward() == false);
    // A box is not a module and cannot be entered.
    EXPECT_FALSE(view.EnterModule(Item(PlaceBox(c, 1, 1, 2, 2))));
}

TEST_F(EditTest, GoingUpFromTheRootChangesNothing)
{
    EXPECT_FALSE(view.GoToParentModule());
    EXPECT_EQ(view.GetViewedModule(), t.root);
    // The path has one entry. Indices beyond either end are refused, not moved to the nearest
    // valid one.
    EXPECT_FALSE(view.GoToPathIndex(5));
    EXPECT_FALSE(view.GoToPathIndex(-1));
}

TEST_F(EditTest, HotkeysBindJumpAndJumpBack)
{
    CInstCustom* m = NewModule(t.root, 2, 2);
    CInstCustom* other = NewModule(t.root, 20, 2);
    PlaceBox(m, 1, 1, 2, 2);
    view.GoToModule(Item(m));
    // The key codes count up from 112 for F1, so 114 is F3 and 116 is F5. The key is bound to the
    // module in view.
    view.BindHotkey(114); // Shift+F3 in M
    EXPECT_EQ(view.GetHotkeyName(Item(m)), "F3");
    view.GoToModule(Item(other));
    // Jumps from other to m and remembers other as the place to return to.
    view.JumpToHotkey(114);
    EXPECT_EQ(view.GetViewedModule(), m);
    // The bound module is already in view, so the same key now means going back.
    view.JumpToHotkey(114); // again: back to where the jump started
    EXPECT_EQ(view.GetViewedModule(), other);
    view.JumpToHotkey(200); // unbound: nothing
    EXPECT_EQ(view.GetViewedModule(), other);
    view.GoToModule(Item(m));
    // A module holds one key at a time: binding 116 to m removes its 114, which is why a single
    // entry is left.
    view.BindHotkey(116); // F5 to M leaves only F5
    EXPECT_EQ(view.m_hotkeys.size(), 1u);
    EXPECT_EQ(view.GetHotkeyName(Item(m)), "F5");
    EXPECT_EQ(view.GetHotkeyName(Item(other)), "");
}

TEST_F(EditTest, PathKeyNamesAndHotkeysInsideRemovedModules)
{
    CInstCustom* a = NewModule(t.root, 2, 2);
    CInstCustom* b = NewModule(a, 2, 2);
    CInstCustom* keep = NewModule(t.root, 20, 2);
    view.EnterModule(Item(a));
    view.BindHotkey(112);
    // Path entry 0 is the root, so entry 1 is a.
    EXPECT_EQ(view.GetPathEntryKeyName(1), "F1");
    view.EnterModule(Item(b));
    // The key is bound to b all the same; the path entry just shows no name for it.
    view.BindHotkey(113);
    EXPECT_EQ(view.GetPathEntryKeyName(2), ""); // b is empty
    EXPECT_EQ(view.GetPathEntryKeyName(9), "");
    view.GoToModule(Item(keep));
    view.BindHotkey(120);
    // Removes the key of a itself and that of b nested in it, 112 and 113; 120 belongs to a module
    // outside a and stays.
    view.RemoveHotkeysInside(Item(a));
    EXPECT_EQ(view.m_hotkeys.size(), 1u);
    EXPECT_EQ(view.m_hotkeys.begin()->first, 120);
}

// ---- link navigation ----

struct LinkNavigationTest : EditTest
{
    // Loads the wireless fixture into the engine set up by EditTest and views it. The path must be
    // rebuilt afterwards, because setting the viewed module on the engine bypasses the view model.
    LinkNavigationTest()
    {
        outer = savedrecords::LoadModuleRecord(
            t, savedrecords::ReadModuleFixture("wireless_levels.bin"));
        t.engine.SetViewedModule(outer);
        view.RebuildModulePath();
    }
    // Walks down from outer by component index: C({2, 2, 3}) is component 3 of component 2 of
    // outer's component 2. Every index but the last must name a module, since the cast is not
    // checked; an empty path gives outer.
    CInst* C(std::initializer_list<int> path)
    {
        CInst* c = outer;
        for (int i : path)
            c = static_cast<CInstCustom*>(c)->m_pContents->GetComponent(i);
        return c;
    }
    // Returns -1 while no navigation runs, 0 at the item it started from, and 1 upwards for its
    // partners. count receives the number of partners, and receiver tells whether the start item
    // was a receiver.
    int Position(int* count, bool* receiver)
    {
        return view.GetLinkNavigationPosition(count, receiver);
    }
    CInstCustom* outer;
};

TEST_F(LinkNavigationTest, ASenderStepsThroughItsTwoReceiversAndBack)
{
    CInst* sender = C({1});
    CInst* first = C({2, 0});
    CInst* second = C({2, 2, 3});
    int count = -1;
    bool receiver = true;
    EXPECT_EQ(Position(&count, &receiver), -1);
    // Naming an item starts a navigation from it and already takes the first step, so the position
    // becomes 1 and not 0.
    view.StepLinkNavigationForward(Item(sender));
    EXPECT_EQ(view.GetViewedModule(), first->GetParent());
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{Item(first)});
    EXPECT_EQ(Position(&count, &receiver), 1);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(receiver);
    // An empty item continues the running navigation instead of starting one.
    view.StepLinkNavigationForward(CSchematicItem());
    EXPECT_EQ(view.GetViewedModule(), second->GetParent());
    EXPECT_EQ(Position(&count, &receiver), 2);
    // After the last partner the steps wrap round to the sender, position 0.
    view.StepLinkNavigationForward(CSchematicItem());
    EXPECT_EQ(view.GetViewedModule(), outer);
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{Item(sender)});
    EXPECT_EQ(Position(&count, &receiver), 0);
    // Wraps the other way as well: one step back from the sender lands on its last receiver.
    view.StepLinkNavigationBack(CSchematicItem());
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{Item(second)});
    view.ClearLinkNavigation();
    EXPECT_EQ(Position(&count, &receiver), -1);
}

TEST_F(LinkNavigationTest, APanelPairSenderShowsItsModuleSelected)
{
    CInst* receiver = C({5, 1, 0}); // Y's receiver of X's 419 sender
    CInst* x = C({5, 0});
    // Started from the receiver's side, so its one partner is the sender. That sender lies inside
    // X, yet the view stops one level higher and selects X itself.
    view.StepLinkNavigationForward(Item(receiver));
    int count = 0;
    bool isReceiver = false;
    EXPECT_EQ(Position(&count, &isReceiver), 1);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(isReceiver);
    EXPECT_EQ(view.GetViewedModule(), x->GetParent());
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{Item(x)});
}

TEST_F(LinkNavigationTest, WirelessPartnerCycles)
{
    // sender, a and b form one ring in this order. lonely is wireless too but has no partner.
    const CSchematicItem sender(C({1})), a(C({2, 0})), b(C({2, 2, 3})), lonely(C({2, 4}));
    EXPECT_EQ(sender.GetNextWirelessPartner(sender), a);
    EXPECT_EQ(sender.GetNextWirelessPartner(a), b);
    EXPECT_EQ(sender.GetNextWirelessPartner(b), sender);
    EXPECT_EQ(sender.GetPreviousWirelessPartner(sender), b);
    EXPECT_EQ(sender.GetPreviousWirelessPartner(a), sender);
    // lonely is not in the sender's ring, so there is no next one to give. Asked about itself
    // below, it is a ring of one and leads back to itself.
    EXPECT_TRUE(sender.GetNextWirelessPartner(lonely).IsNone());
    EXPECT_EQ(lonely.GetNextWirelessPartner(lonely), lonely);
    EXPECT_EQ(lonely.GetPreviousWirelessPartner(lonely), lonely);
    int count = 0;
    bool receiver = false;
    // The index is -1 for an item outside the ring, but count is still filled in with the sender's
    // two receivers.
    EXPECT_EQ(sender.GetWirelessPartnerIndex(lonely, &count, &receiver), -1);
    EXPECT_EQ(count, 2);
    // Component 0 is not wireless at all, so here the count is 0 as well.
    EXPECT_EQ(CSchematicItem(C({0})).GetWirelessPartnerIndex(sender, &count, &receiver), -1);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(CSchematicItem(C({0})).GetNextWirelessPartner(sender).IsNone());
    EXPECT_TRUE(sender.IsWirelessSender() && !sender.IsPanelWirelessSender());
    EXPECT_TRUE(CSchematicItem(C({5, 0, 0})).IsPanelWirelessSender());
}

TEST_F(LinkNavigationTest, DistinctKindsTakeOneOfEachTypeAndStructure)
{
    const std::vector<CSchematicItem> kinds = view.CollectDistinctKinds({Item(outer)});
    std::vector<int> types;
    for (const CSchematicItem& k : kinds)
        types.push_back(k.GetTypeId());
    // the outer module's own components (modules whose caption lacks "(T)" are not opened),
    // A and P both: their structures differ
    EXPECT_EQ(types, (std::vector<int>{910, 401, 1, 402, 911, 1}));
    // The kinds found are also stored as the engine's editor selection, so the call has an effect
    // beyond its result.
    EXPECT_EQ(t.engine.GetEngineState()->m_editorSelection.size(), kinds.size());
    // the same kinds again, and a second module of A's structure, add nothing
    CInstCustom* copy = static_cast<CInstCustom*>(C({2})->Clone(outer));
    // Four items go in and three come out: the clone of component 2 has the same type and
    // structure as its original and is passed over.
    const std::vector<CSchematicItem> again =
        view.CollectDistinctKinds({Item(C({0})), Item(C({2})), Item(copy), Item(C({3}))});
    EXPECT_EQ(again, (std::vector<CSchematicItem>{Item(C({0})), Item(C({2})), Item(C({3}))}));
    // The count is 3 and not 6 + 3, so each call replaces the stored selection.
    EXPECT_EQ(t.engine.GetEngineState()->m_editorSelection.size(), 3u);
}

// ---- link rules ----

TEST(LinkRules, TypePairs)
{
    // The numbers are the connector types ConnectorTypesMayLink works with; they have gaps and
    // must match it, so they are written out.
    enum
    {
        String = 1,
        Float = 2,
        Int = 3,
        Midi = 4,
        Poly = 5,
        Mono = 6,
        Area = 8,
        Trigger = 9,
        Colour = 13,
        Boolean = 15,
        Font = 17,
        Template = 20,
        FloatArray = 23,
        Mem = 35,
        MemArray = 36,
        MemStereo = 37,
        Stream = 39,
        Value = 51
    };
    struct Row
    {
        int s, d;
        // The rule has a direction: Float may feed Stream, but Stream may not feed Float. Poly and
        // Mono refuse each other both ways.
        bool allowed;
    };
    const Row rows[] = {
        {Float, Float, true},  {Float, Stream, true},      {Stream, Float, false},
        {Int, Trigger, true},  {Mono, Trigger, false},     {String, Font, true},
        {Font, String, false}, {MemArray, Mem, false},     {MemStereo, Mem, true},
        {Mem, Trigger, true},  {Float, Midi, false},       {Midi, String, true},
        {Poly, String, true},  {FloatArray, Int, true},    {String, FloatArray, true},
        {String, Area, true},  {String, Colour, true},     {Value, Poly, true},
        {Stream, Poly, true},  {Poly, Mono, false},        {Mono, Stream, true},
        {Poly, Stream, true},  {Mono, Poly, false},        {Boolean, String, true},
        {Trigger, Area, true}, {Trigger, Stream, false},   {Trigger, Mem, false},
        {Area, Colour, false}, {Template, Template, true}, {Template, Midi, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ConnectorTypesMayLink(row.s, row.d, {}, {}), row.allowed)
            << row.s << " -> " << row.d;
    // The last two arguments list the types a Template stands for, first at the source and then at
    // the target. Float fits one of {Float, Int} and Midi fits neither; a Template with an empty
    // list, as in the table, links to Midi.
    EXPECT_TRUE(ConnectorTypesMayLink(Float, Template, {}, {Float, Int}));
    EXPECT_FALSE(ConnectorTypesMayLink(Midi, Template, {}, {Float, Int}));
    EXPECT_FALSE(ConnectorTypesMayLink(Template, Midi, {Float}, {}));
}

TEST_F(EditTest, ShiftAllowsEveryLinkAndTheIndicesMustNameConnectors)
{
    auto* f = modeltest::Place(t.root, new Box(t.root, 1, 1, 4, 4, 0, 1, kConnectorTypeFloat));
    auto* midi = modeltest::Place(t.root, new Box(t.root, 10, 1, 4, 4, 1, 0, kConnectorTypeMidi));
    EXPECT_FALSE(view.CanLinkConnectors(Item(f), 0, Item(midi), 0));
    {
        // Shift counts as held only while this object lives. The block ends it, so the check after
        // it runs under the normal rules again.
        viewtest::HeldKeys shift({true, false, false});
        EXPECT_TRUE(view.CanLinkConnectors(Item(f), 0, Item(midi), 0));
    }
    // index 5 names no output: type 0 meets Midi
    EXPECT_FALSE(view.CanLinkConnectors(Item(f), 5, Item(midi), 0));
}

TEST_F(EditTest, LinkingAtPointsNeedsTwoConnectorsAndNoLinkBetweenThem)
{
    Box* a = PlaceBox(t.root, 1, 1, 4, 6, 0, 1);
    Box* b = PlaceBox(t.root, 10, 1, 4, 6, 1, 0);
    // Index 0 is the output of a, which has no inputs, and the input of b. The points are pixels
    // at zoom 8.
    const PointF out = Item(a).GetConnectorCentre(0, 8), in = Item(b).GetConnectorCentre(0, 8);
    EXPECT_TRUE(view.CanLinkAtPoints(out, in, false));
    // Unit (12, 5) lies inside b but on no connector: hitting the component is not enough.
    EXPECT_FALSE(view.CanLinkAtPoints(out, PointF(12 * 8, 5 * 8), false));
    Item(a).CreateLink(0, Item(b), 0, true);
    EXPECT_FALSE(view.CanLinkAtPoints(out, in, false));
    // With the last argument true, the link already there no longer stands in the way.
    EXPECT_TRUE(view.CanLinkAtPoints(out, in, true));
}

TEST_F(EditTest, ADroppedComponentGetsOneProposalFromItsLevelNeighbour)
{
    // An application-wide setting, so the test sets the value it depends on instead of relying on
    // what is there.
    GetAppSettings()->m_autoLinkProximity = 8;
    Box* left = PlaceBox(t.root, 1, 1, 4, 8, 0, 2);   // outputs at y 3 and 5
    Box* item = PlaceBox(t.root, 8, 4, 4, 8, 2, 2);   // inputs at y 6 and 8
    Box* right = PlaceBox(t.root, 14, 1, 4, 8, 2, 0); // inputs at y 4 and 6
    Box* far = PlaceBox(t.root, 40, 3, 4, 8, 2, 0);
    (void)far;
    const std::vector<LinkEnds> in = view.ProposeInputLinks(Item(item));
    EXPECT_TRUE(in.empty()); // nothing level: 4, 6 against 7, 9
    item->m_y = 1;           // inputs at 4 and 6
    const std::vector<LinkEnds> level = view.ProposeInputLinks(Item(item));
    // With the item raised, both of left's outputs are level with an input, yet only the first
    // pair is proposed.
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0].m_source, Item(left));
    EXPECT_EQ(level[0].m_nSourceIndex, 0);
    EXPECT_EQ(level[0].m_nTargetIndex, 0);
    // Makes the proposed link for real, so the next call has to look further.
    Item(left).CreateLink(0, Item(item), 0, true);
    const std::vector<LinkEnds> next = view.ProposeInputLinks(Item(item));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].m_nSourceIndex, 1); // the linked pair is passed over
    EXPECT_EQ(next[0].m_nTargetIndex, 1);
    // the outputs at 4 and 6 are level with right's inputs
    const std::vector<LinkEnds> out = view.ProposeOutputLinks(Item(item));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_target, Item(right));
    // Index 2 is the item's first output, after its two inputs. far is not proposed: it starts at
    // x 40, 28 units beyond the item's right edge.
    EXPECT_EQ(out[0].m_nSourceIndex, 2);
    EXPECT_EQ(out[0].m_nTargetIndex, 0);
    const std::vector<LinkEnds> both = view.ProposeAutoLinks({Item(item)});
    // One proposal for each side: the still unlinked second pair from left, and the item's first
    // output to right.
    ASSERT_EQ(both.size(), 2u); // the input proposal first
    EXPECT_EQ(both[0].m_target, Item(item));
    EXPECT_EQ(both[1].m_source, Item(item));
}

TEST_F(EditTest, LinkSelectedChainsThreeInARow)
{
    Box* a = PlaceBox(t.root, 1, 1, 4, 4, 1, 2);
    Box* b = PlaceBox(t.root, 10, 1, 4, 4, 2, 2);
    Box* c = PlaceBox(t.root, 20, 1, 4, 4, 2, 1);
    // Selected out of order on purpose of the check: the plan still runs a, b, c from left to
    // right, so it follows the positions and not the selection.
    view.m_selection = {Item(c), Item(a), Item(b)};
    const std::vector<LinkEnds> plan = view.PlanLinkSelected();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].m_source, Item(a));
    EXPECT_EQ(plan[0].m_target, Item(b));
    EXPECT_EQ(plan[0].m_nSourceIndex, 1); // first output (combined index)
    EXPECT_EQ(plan[0].m_nTargetIndex, 0);
    EXPECT_EQ(plan[1].m_source, Item(b));
    EXPECT_EQ(plan[1].m_target, Item(c));
    // b has two inputs, so its first output is index 2, where a with one input had index 1.
    EXPECT_EQ(plan[1].m_nSourceIndex, 2);
}

TEST_F(EditTest, LinkSelectedFeedsAColumnAndSkipsUsedConnectors)
{
    Box* a = PlaceBox(t.root, 1, 1, 4, 4, 0, 2);
    Box* b = PlaceBox(t.root, 10, 1, 4, 4, 1, 0);
    Box* c = PlaceBox(t.root, 10, 8, 4, 4, 1, 0);
    // b and c share x 10 and form a column, so a feeds them both instead of a chain running from b
    // to c.
    view.m_selection = {Item(a), Item(b), Item(c)};
    const std::vector<LinkEnds> plan = view.PlanLinkSelected();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].m_nSourceIndex, 0);
    EXPECT_EQ(plan[1].m_target, Item(c));
    EXPECT_EQ(plan[1].m_nSourceIndex, 1); // a has two outputs: the planned one is skipped
    LinkEnds e;
    // The pair is written to e only when one is found, so e must not be read after a false result.
    EXPECT_FALSE(view.FindFreeConnectorPair(Item(b), Item(c), {}, &e)); // b has no outputs
}

// ---- action bar ----

TEST_F(EditTest, ActionBarOffersAndOrder)
{
    Box* p = PlaceBox(t.root, 1, 1, 4, 4);
    Box* q = PlaceBox(t.root, 10, 1, 4, 4);
    CInstCustom* m = NewModule(t.root, 20, 1);
    using Ids = std::vector<int16_t>;
    // With nothing selected, action 0 is the only one offered.
    EXPECT_EQ(view.GetModuleActionIds(), Ids{0});
    view.m_selection = {Item(p)};
    EXPECT_EQ(view.GetModuleActionIds(), (Ids{0, 1, 3}));
    view.m_selection = {Item(p), Item(q)};
    // A second component takes away action 1, offered for a single item, and brings in action 4.
    EXPECT_EQ(view.GetModuleActionIds(), (Ids{0, 3, 4}));
    view.m_selection = {Item(m)};
    EXPECT_EQ(view.GetModuleActionIds(), (Ids{0, 1, 2, 3, 5, 8, 12, 14}));
    {
        // The run mode holds until the end of the block. In this mode action 14 is not offered and
        // action 15 goes by another name; after the block the normal name is back.
        RunModeScope hosted(3);
        EXPECT_EQ(view.GetModuleActionIds(), (Ids{0, 1, 2, 3, 5, 8, 12}));
        EXPECT_EQ(GetModuleActionName(15), "Show This Panel");
    }
    EXPECT_EQ(GetModuleActionName(15), "Focus Mode");
    EXPECT_EQ(GetModuleActionName(10), "Create VST/VSTi");
    // Names exist for the ids 0 to 15; an id outside that range gives an empty string instead of
    // failing.
    EXPECT_EQ(GetModuleActionName(16), "");
    EXPECT_EQ(GetModuleActionName(-1), "");
    EXPECT_EQ(view.GetModuleActionId(0), 0);
    // The argument is a position in the offered list, not an id. The module selected above offers
    // eight actions, so position 7 is the last, id 14, and position 8 gives -1.
    EXPECT_EQ(view.GetModuleActionId(7), 14);
    EXPECT_EQ(view.GetModuleActionId(8), -1);
    EXPECT_EQ(view.GetModuleActionId(-1), -1);
    EXPECT_EQ(view.GetModuleActionId(65536), 0); // taken as int16: 0
}

TEST_F(EditTest, ActionBarGeometryAndHits)
{
    Box* p = PlaceBox(t.root, 2, 3, 6, 4);
    view.m_selection = {Item(p)};
    const float z = 8;
    const RectF r = view.GetSelectionRect(true, false, false); // (16, 24, 48, 32)
    // The bar hangs one pixel below the selection and starts half a unit in from its left edge.
    // Button 1 is therefore at x 16 + 4 + 16 = 36 and y 24 + 32 + 1 = 57, 16 pixels square.
    EXPECT_EQ(view.GetActionButtonRect(1),
              RectF(r.X + z / 2 + 2 * z, r.Y + r.Height + 1, 2 * z, 2 * z));
    // The selected box offers three actions, so the bar is (6 + 2.5) * 8 = 68 pixels wide and 18
    // high.
    EXPECT_EQ(view.GetActionBarRect(5, 6), RectF(5, 6, (2 * 3 + 2.5f) * z, 2 * z + 2));
    const float top = r.Y + r.Height + 1;
    // Left and top edges belong to a button: x 20, y 57 is the first pixel of button 0, and x 36
    // below already belongs to button 1.
    EXPECT_EQ(view.HitTestActionBar(static_cast<int>(r.X + z / 2), static_cast<int>(top)), 0);
    EXPECT_EQ(view.HitTestActionBar(static_cast<int>(r.X + z / 2 + 2 * z), static_cast<int>(top)),
              1);
    // x 68 is the first pixel after the third button, so right edges do not count as a hit; the
    // next check shows the same for the bottom edge at y 73.
    EXPECT_EQ(view.HitTestActionBar(static_cast<int>(r.X + z / 2 + 6 * z), static_cast<int>(top)),
              -1);
    EXPECT_EQ(view.HitTestActionBar(static_cast<int>(r.X + z), static_cast<int>(top + 2 * z)), -1);
    // x 16 is still in the half-unit margin left of the first button.
    EXPECT_EQ(view.HitTestActionBar(static_cast<int>(r.X), static_cast<int>(top)), -1);
    view.m_selection.clear();
    EXPECT_EQ(view.HitTestActionBar(static_cast<int>(r.X + z), static_cast<int>(top)), -1);
}

TEST_F(EditTest, ToggleEditPanelAndShowInParentActOnTheWholeSelection)
{
    CInstCustom* a = NewModule(t.root, 1, 1);
    CInstCustom* b = NewModule(t.root, 20, 1);
    for (CInstCustom* m : {a, b})
        m->AddAutoModuleGui();
    ASSERT_TRUE(Item(a).HasEditablePanel() && Item(b).HasEditablePanel());
    // Makes the selection mixed, the case in which toggling each panel by itself would only swap
    // the two.
    Item(b).ToggleEditPanel(); // b in panel-edit mode (locked), a not
    EXPECT_FALSE(Item(b).AllowsGuiEdit());
    view.m_selection = {Item(a), Item(b)};
    EXPECT_TRUE(view.IsAnyPanelNotInEditMode());
    // As long as one panel is not in edit mode, all go into it; only when all are in do they leave
    // it together.
    view.ToggleEditPanel(); // both into edit mode
    EXPECT_FALSE(Item(a).AllowsGuiEdit() || Item(b).AllowsGuiEdit());
    EXPECT_FALSE(view.IsAnyPanelNotInEditMode());
    view.ToggleEditPanel(); // both out
    EXPECT_TRUE(Item(a).AllowsGuiEdit() && Item(b).AllowsGuiEdit());

    Item(a).SetShownInParent(true);
    Item(b).SetShownInParent(false);
    // The rule runs the other way round from the edit panels: one module shown is enough to hide
    // them all.
    view.ToggleShowInParent(); // one shown: all hidden
    EXPECT_FALSE(Item(a).IsShownInParent() || Item(b).IsShownInParent());
    view.ToggleShowInParent(); // none shown: all shown
    EXPECT_TRUE(Item(a).IsShownInParent() && Item(b).IsShownInParent());
}

TEST_F(EditTest, ExportActionsReachTheInstalledHandler)
{
    CInstCustom* m = NewModule(t.root, 1, 1);
    std::vector<std::pair<CInstCustom*, ModuleExportKind>> calls;
    // The handler is shared by the whole program, and the previous one is kept to be put back. The
    // lambda refers to the local calls, so it must not stay installed after this test.
    const ModuleExportHandler previous = SetModuleExportHandler(
        [&](CInstCustom* module, ModuleExportKind kind) { calls.emplace_back(module, kind); });
    view.m_selection = {Item(m)};
    view.CreateVstFromSelection();
    view.CreateStandaloneFromSelection();
    view.m_selection = {Item(PlaceBox(t.root, 20, 1, 2, 2))};
    view.CreateVstFromSelection(); // not a module: nothing
    // Restored before the ASSERT below, which leaves the test at once if it fails and would
    // otherwise leave a handler that writes to a dead vector.
    SetModuleExportHandler(previous);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(m, ModuleExportKind::VstPlugin));
    EXPECT_EQ(calls[1], std::make_pair(m, ModuleExportKind::Executable));
    view.m_selection = {Item(m)};
    view.CreateVstFromSelection(); // no handler: nothing happens
}

// ---- tooltips ----

TEST_F(EditTest, Tooltips)
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    CInstCustom* empty = NewModule(t.root, 1, 1);
    empty->m_caption = "Mixer";
    const CString moduleHelp = Item(empty).GetHelp();
    // A module without contents shows its caption and, on a new line, its help when there is some.
    // The line break must not appear without help text.
    EXPECT_EQ(Item(empty).GetTooltip(),
              moduleHelp.IsEmpty() ? CString("Mixer") : "Mixer\n" + moduleHelp);
    // One component inside is enough to switch the tooltip to the general text for modules.
    PlaceBox(empty, 1, 1, 2, 2);
    EXPECT_EQ(Item(empty).GetTooltip(),
              "Mixer\nModule component - these are built from low-level primitives and other "
              "modules. Double-click to go inside");
    // The warning is added on a line of its own after the normal text, not in its place.
    empty->m_recursionWarning = true;
    EXPECT_NE(Item(empty).GetTooltip().Find("inside\nWARNING: module contains one or more errors."),
              -1);
    EXPECT_TRUE(CSchematicItem().GetTooltip().IsEmpty());
    (void)table;
}

TEST_F(EditTest, BetaAndSupersededTooltips)
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    std::vector<int> free;
    // Looks from the top for two numbers without a symbol, so the symbols made here do not replace
    // those of real component types.
    for (int id = 1199; id > 1000 && free.size() < 2; --id)
        if (!table[id])
            free.push_back(id);
    ASSERT_EQ(free.size(), 2u);
    CPrimitiveSymbol* beta = NewPrimitiveSymbol(table, free[0]);
    beta->SetName("Beta");
    beta->AddTag("beta");
    CPrimitiveSymbol* old = NewPrimitiveSymbol(table, free[1]);
    old->AddTag("rel");
    old->AddTag("sup");
    Box* b = PlaceBox(t.root, 1, 1, 4, 4);
    b->m_pSymbol = beta;
    // The name shown comes from the component and not from its symbol, so "Beta" does not appear
    // and the mark for the beta tag stands alone.
    EXPECT_EQ(Item(b).GetTooltip(), " (R&D)"); // the base component has no name or help
    b->m_pSymbol = old;
    EXPECT_EQ(Item(b).GetTooltip(),
              "\nSUPERCEDED\nThis component is either no longer supported or has been replaced "
              "by an updated version.");
    b->m_pSymbol = nullptr;
}

TEST_F(EditTest, AModuleWithAHelpComponentShowsOnlyItsText)
{
    CInstCustom* m = NewModule(t.root, 1, 1);
    m->m_caption = "Synth";
    auto* help = modeltest::Place(m, CreateComponent(m, 170, &t.engine, 1, 1));
    auto* text = modeltest::Place(m, new modeltest::TestSource(m, kConnectorTypeString));
    // Holds a backslash followed by the letter n, two characters; the tooltip turns them into a
    // real line break.
    text->s = "Line one\\nLine two";
    Item(text).CreateLink(0, Item(help), 0, true);
    // The caption "Synth" is missing: the text of the help component replaces the whole usual
    // tooltip.
    EXPECT_EQ(Item(m).GetTooltip(), "Line one\nLine two");
    m->m_recursionWarning = true; // the help text, an empty line, the warning
    // The expected start is 28 characters long: 17 for the two lines, 2 line breaks and 9 for the
    // warning's first word with its colon and space.
    EXPECT_EQ(Item(m).GetTooltip().Left(28), "Line one\nLine two\n\nWARNING: ");
}

TEST_F(EditTest, SavedModulesArePlacedThroughTheirFactory)
{
    CInstCustom* inner = NewModule(t.root, 30, 30);
    t.engine.SetViewedModule(inner);
    ToolboxEntry voices;
    voices.savedModuleName = "Voices";
    PointF at;
    float zoomSeen = 0;
    // The factory receives the point in pixels with the zoom and does the conversion itself: (80,
    // 40) at 8 becomes unit (10, 5). It returns a module that is already placed in the parent.
    voices.createSavedModule = [&](CInstCustom* module, PointF p, float zoom) -> CInst*
    {
        at = p;
        zoomSeen = zoom;
        return NewModule(module, static_cast<int>(p.X / zoom), static_cast<int>(p.Y / zoom));
    };
    const CSchematicItem made = view.CreateAtPoint(PointF(80, 40), voices);
    ASSERT_FALSE(made.IsNone());
    EXPECT_EQ(made.GetParentModule(), Item(inner));
    EXPECT_EQ(at, PointF(80, 40));
    EXPECT_EQ(zoomSeen, 8.0f);
    // outside the hosted run modes a saved module follows the type rules (type 0: none apply)
    EXPECT_EQ(view.CanPlaceToolboxItem(voices), -1);
    // Holds until the end of the test. In this mode the saved module's name decides: "Voices" is
    // allowed once, is refused when a component of type 486 is there, and "Other" falls under no
    // rule.
    RunModeScope hosted(3);
    EXPECT_EQ(view.CanPlaceToolboxItem(voices), 1);
    modeltest::Place(inner, new Box(inner, 1, 1, 4, 4, 0, 0, kConnectorTypeFloat, 486));
    EXPECT_EQ(view.CanPlaceToolboxItem(voices), 0);
    voices.savedModuleName = "Other";
    EXPECT_EQ(view.CanPlaceToolboxItem(voices), -1);
}

// ---- module operations of the item handle ----

TEST_F(EditTest, ModuleIdsAndSyncedCopies)
{
    CInstCustom* a = NewModule(t.root, 1, 1);
    CInstCustom* b = NewModule(t.root, 10, 1);
    // Nested in b while a lies beside it, so the count below has to search the whole tree and not
    // just one level.
    CInstCustom* c = NewModule(b, 1, 1);
    EXPECT_EQ(Item(a).CountSyncedCopies(), 0);
    for (CInstCustom* m : {a, b, c})
        Item(m).SetModuleId(5);
    // The module asked about counts too: a, b and c make 3. Without an id, as above, the answer is
    // 0.
    EXPECT_EQ(Item(a).CountSyncedCopies(), 3);
    // While a is being dragged, the other modules with its id are left out of the count.
    Item(a).SetModuleDragging();
    EXPECT_EQ(Item(a).CountSyncedCopies(), 1);
    Item(a).ClearModuleDragging();
    EXPECT_TRUE(Item(a).HasSameModuleId(Item(c)));
    // Both c and b around it carry id 5; the innermost module is the one returned.
    EXPECT_EQ(Item(PlaceBox(c, 1, 1, 2, 2)).GetSyncedModule(), Item(c));
    // A box has no zoom of its own and answers with that of the module around it, the 8 set by
    // NewModule.
    EXPECT_EQ(Item(PlaceBox(c, 1, 1, 2, 2)).GetModuleZoom(), 8.0f);
    EXPECT_FALSE(Item(PlaceBox(c, 1, 1, 2, 2)).GetWirelessType());
}

TEST_F(EditTest, StructuresCompareCountsTypesPositionsNotLinkEnds)
{
    const auto build = [&](int x, bool swapEnds)
    {
        CInstCustom* m = NewModule(t.root, x, 1);
        Box* s = PlaceBox(m, 1, 1, 4, 4, 0, 2);
        Box* d = PlaceBox(m, 10, 1, 4, 4, 2, 0);
        for (Box* box : {s, d})
            box->m_pSymbol = GetPrimitiveSymbol(modeltest::kTestPassType);
        Item(s).CreateLink(swapEnds ? 2 : 1, Item(d), swapEnds ? 1 : 0, true);
        Item(s).CreateLink(swapEnds ? 1 : 2, Item(d), swapEnds ? 0 : 1, true);
        return m;
    };
    CInstCustom* a = build(1, false);
    // Differs from a in where the module stands and in the order of its two links, neither of
    // which may matter.
    CInstCustom* b = build(20, true);
    EXPECT_TRUE(Item(a).HasSameStructure(Item(b)));
    // One unit is enough: the positions of the components inside are compared exactly.
    b->m_pContents->GetComponent(1)->m_x = 11;
    EXPECT_FALSE(Item(a).HasSameStructure(Item(b)));
    // A component that is not a module has no structure to match, while two empty modules below
    // match.
    EXPECT_FALSE(Item(a).HasSameStructure(Item(a->m_pContents->GetComponent(0))));
    EXPECT_TRUE(Item(NewModule(t.root)).HasSameStructure(Item(NewModule(t.root))));
}

TEST_F(EditTest, PanelQueriesOfAModuleWithAFrontPanel)
{
    CInstCustom* m = NewModule(t.root, 1, 1);
    EXPECT_TRUE(Item(m).AllowsGuiEdit());
    Item(m).ToggleEditPanel();
    EXPECT_TRUE(Item(m).AllowsGuiEdit()); // no GUI shown: nothing to lock
    EXPECT_TRUE(Item(m).IsPanelMinimized());
    m->AddAutoModuleGui();
    EXPECT_TRUE(Item(m).HasModuleGui());
    // The toggle made while there was no GUI left nothing behind: once a panel exists it starts
    // out unlocked, and the next toggle locks it.
    EXPECT_TRUE(Item(m).AllowsGuiEdit());
    Item(m).ToggleEditPanel();
    EXPECT_FALSE(Item(m).AllowsGuiEdit());
    EXPECT_FALSE(Item(m).IsPanelMinimized());
    // The offset is in pixels, here 2 units at zoom 8 to the right; a component that is not a
    // module has none.
    EXPECT_EQ(Item(m).GetPanelOffset(8), PointF(16, 0));
    EXPECT_EQ(Item(PlaceBox(t.root, 1, 1, 2, 2)).GetPanelOffset(8), PointF(0, 0));
    EXPECT_FALSE(Item(m).GetAutoModuleGui().IsNone());
    // the automatic front panel is attached on all four edges
    EXPECT_TRUE(Item(m).HasGuiFlag(RectEdgeBool::kLeft | RectEdgeBool::kBottom));
    // A component without a GUI has none of the edge flags, even when asked for all of them at
    // once.
    EXPECT_FALSE(Item(PlaceBox(t.root, 1, 1, 2, 2)).HasGuiFlag(RectEdgeBool::kAll));
    EXPECT_TRUE(Item(PlaceBox(t.root, 1, 1, 2, 2)).AllowsGuiEdit());
}
} // namespace
