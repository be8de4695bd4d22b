// The edge cases of the edit actions that the saves alone do not show: the very link a redo
// reattaches, the connector popup's commands, and the live-drag protocol of link actions.
#include "tests/support/SavedRecords.h"

#include "components/gui/CInstEditBase.h"
#include "components/values/CInstAllEdit.h"
#include "components/values/CInstCounter.h"
#include "editor/CSchematicModifier.h"
#include "editor/ConnectorActions.h"
#include "editor/LinkActions.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "engine/CInstInput.h"
#include "engine/ComponentFactory.h"
#include "schematic/CLink.h"
#include "tests/support/SchematicViewSupport.h"

#include <gtest/gtest.h>

using namespace savedrecords;

namespace
{
class EditActionEdgeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsureFixtureTypes();
        m = LoadModuleRecord(t, ReadModuleFixture("three_levels.bin"));
    }
    CSchematicItem C(int i) const { return CSchematicItem(m->m_pContents->GetComponent(i)); }
    std::unique_ptr<CActionCreateNewLink> SourceToSink() const
    {
        return std::make_unique<CActionCreateNewLink>(nullptr, C(0), 0, C(2), 0, false, false);
    }
    modeltest::TestEngine t;
    CInstCustom* m = nullptr;
};
} // namespace

TEST_F(EditActionEdgeTest, RedoReattachesTheLinkUndoDetached)
{
    CUndoStack stack;
    auto owned = SourceToSink();
    CActionCreateNewLink* action = owned.get();
    stack.Push(std::move(owned));
    CLink* made = C(2).m_pInst->GetInput(0)->m_links.back();
    ASSERT_TRUE(stack.Undo());
    EXPECT_EQ(action->GetDetachedLink(), made);
    ASSERT_TRUE(stack.Redo());
    EXPECT_EQ(C(2).m_pInst->GetInput(0)->m_links.back(), made);
    EXPECT_EQ(action->GetDetachedLink(), nullptr);
}

TEST_F(EditActionEdgeTest, ConnectorCommands)
{
    struct Case
    {
        const char* command;
        int item;
        int connector;
        bool built;
        bool join;
    };
    const Case cases[] = {
        {"*Add$", 2, 0, true, true},       {"*Add", 2, 0, true, false},
        {"*Delete$", 2, 0, true, true},    {"*Delete", 1, 1, true, false},
        {"*MoveUp", 2, 0, false, false}, // first input
        {"*MoveDn", 2, 0, false, false}, // last input
        {"*MoveDn", 1, 1, false, false}, // last output
        {"*MoveUp", 1, 1, false, false}, // first output: inputs are counted apart
        {"Something", 2, 0, false, false},
    };
    for (const Case& c : cases)
    {
        const std::unique_ptr<CAction> action =
            BuildConnectorCommandAction(nullptr, C(c.item), c.connector, CString(c.command));
        EXPECT_EQ(action != nullptr, c.built) << c.command;
        if (action)
        {
            EXPECT_EQ(action->GetJoinFlag(), c.join) << c.command;
        }
    }
    C(2).AddInput(0);
    const std::unique_ptr<CAction> up =
        BuildConnectorCommandAction(nullptr, C(2), 1, CString("*MoveUp"));
    EXPECT_NE(dynamic_cast<CActionMoveConnector*>(up.get()), nullptr);
}

TEST_F(EditActionEdgeTest, LiveLinkThenPushEqualsAPlainPush)
{
    Bytes plain;
    {
        modeltest::TestEngine other;
        CInstCustom* o = LoadModuleRecord(other, ReadModuleFixture("three_levels.bin"));
        CUndoStack stack;
        stack.Push(std::make_unique<CActionCreateNewLink>(
            nullptr, CSchematicItem(o->m_pContents->GetComponent(0)), 0,
            CSchematicItem(o->m_pContents->GetComponent(2)), 0, false, false));
        plain = SaveRecord(o);
    }
    CUndoStack stack;
    auto live = SourceToSink();
    live->Do();
    live->Undo();
    stack.Push(std::move(live));
    EXPECT_EQ(SaveRecord(m), plain);
    EXPECT_EQ(stack.UndoCount(), 1u);
    EXPECT_EQ(m->m_pContents->m_links.size(), 3u);
}

TEST_F(EditActionEdgeTest, CancelledLiveLinkAndPushedDeletesFreeWhatTheyHold)
{
    const Bytes s0 = SaveRecord(m);
    {
        auto live = SourceToSink();
        live->Do();
        live->Undo();
        EXPECT_EQ(live->m_bDone, 0);
        EXPECT_NE(live->GetDetachedLink(), nullptr);
    } // the sanitizer builds see the held link freed
    EXPECT_EQ(SaveRecord(m), s0);
    {
        CUndoStack stack;
        stack.Push(std::make_unique<CActionDeleteTopLink>(nullptr, C(2), 0));
        stack.Push(std::make_unique<CActionAddConnector>(nullptr, C(2), 0, false));
        EXPECT_EQ(m->m_pContents->m_links.size(), 1u);
    } // frees the deleted link; the added connector stays the sink's
    EXPECT_EQ(C(2).GetInputCount(), 2);
}

// The connector's own label (what the editor shows for primitives).
TEST_F(EditActionEdgeTest, RenamedConnectorLabelGoesBackAndForth)
{
    CUndoStack stack;
    const CString before = C(2).GetConnectorLabel(0);
    stack.Push(std::make_unique<CActionRenameConnector>(nullptr, C(2), 0, CString("level")));
    EXPECT_EQ(C(2).GetConnectorLabel(0), "level");
    ASSERT_TRUE(stack.Undo());
    EXPECT_EQ(C(2).GetConnectorLabel(0), before);
    ASSERT_TRUE(stack.Redo());
    EXPECT_EQ(C(2).GetConnectorLabel(0), "level");
}

// A module's connectors are named by its boundary components: renaming one renames the
// boundary, which is what the save keeps, and undo gives the saved bytes back.
TEST_F(EditActionEdgeTest, RenamingAModuleConnectorRenamesItsBoundary)
{
    const Bytes original = SaveRecord(m);
    CUndoStack stack;
    stack.Push(std::make_unique<CActionRenameConnector>(nullptr, C(1), 0, CString("level")));
    stack.Push(std::make_unique<CActionRenameConnector>(nullptr, C(1), 1, CString("peak")));
    EXPECT_EQ(C(1).GetConnectorLabel(0), "level");
    EXPECT_EQ(C(1).GetConnectorLabel(1), "peak");
    const Bytes renamed = SaveLoadSave(m);
    EXPECT_EQ(DiffRecords(original, renamed),
              (std::vector<std::string>{"changed m/c1/c0", "changed m/c1/c2"}));
    modeltest::TestEngine fresh;
    CInstCustom* loaded = LoadModuleRecord(fresh, renamed);
    EXPECT_EQ(CSchematicItem(loaded->m_pContents->GetComponent(1)).GetConnectorLabel(1), "peak");
    ASSERT_TRUE(stack.Undo());
    ASSERT_TRUE(stack.Undo());
    EXPECT_EQ(SaveRecord(m), original);
}

// Which edits make the engine rebuild its stream code: links at stream or bus connectors,
// connector types to or from a stream type, deleted components and changed code.
TEST_F(EditActionEdgeTest, AffectsStreams)
{
    constexpr int kMono = 6;
    const struct
    {
        const char* what;
        std::unique_ptr<CAction> action;
        bool affects;
    } cases[] = {
        {"a Float link", SourceToSink(), false},
        {"a link into no input",
         std::make_unique<CActionCreateNewLink>(nullptr, C(0), 0, C(2), 5, false, false), true},
        {"a link from an input",
         std::make_unique<CActionCreateNewLink>(nullptr, C(1), 0, C(2), 0, false, false), true},
        {"deleting a Float link", std::make_unique<CActionDeleteTopLink>(nullptr, C(2), 0), false},
        {"Float to Mono", std::make_unique<CActionChangeConnectorType>(nullptr, C(1), 0, kMono),
         true},
        {"renaming", std::make_unique<CActionRenameComponent>(nullptr, C(0), CString("x")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.action->AffectsStreams(), c.affects) << c.what;
}

// A Float edit box takes the value of a link into it; undoing the link gives it back the text it
// had before, from the snapshot the action took when it was built.
TEST_F(EditActionEdgeTest, UndoingALinkIntoAnEditBoxGivesBackItsText)
{
    auto* box = dynamic_cast<CInstAllEdit*>(
        CreateComponentById(CInstAllEdit::kTypeId, &t.engine, m, 30, 1));
    ASSERT_NE(box, nullptr);
    modeltest::Place(m, box);
    CEditBaseStateData typed(CString("7"));
    box->SetData(&typed);
    ASSERT_EQ(box->m_text, "7");
    CUndoStack stack;
    stack.Push(std::make_unique<CActionCreateNewLink>(nullptr, C(0), 0, CSchematicItem(box), 0,
                                                      false, false));
    EXPECT_NE(box->m_text, "7") << "the link sends the source's value";
    ASSERT_TRUE(stack.Undo());
    EXPECT_EQ(box->m_text, "7");
}

namespace
{
constexpr int kFloatInvType = 305; // one Float input, one Float output
constexpr int kCounterType = 326;

// A module of Float Inv components, linked in a chain and across it.
struct LinkedModule
{
    explicit LinkedModule(int count)
    {
        module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 2, 2));
        for (int i = 0; i < count; ++i)
            Add(kFloatInvType);
        for (int i = 1; i < count; ++i)
            Link(i - 1, i);
    }
    CSchematicItem Add(int type)
    {
        const int i = module->m_pContents->GetComponentCount();
        return CSchematicItem(modeltest::Place(
            module, CreateComponent(module, type, &t.engine, 4 + 12 * (i % 4), 4 + 8 * (i / 4))));
    }
    CSchematicItem Item(int i) const
    {
        return CSchematicItem(module->m_pContents->GetComponent(i));
    }
    void Link(int from, int to) const { Item(from).CreateLink(1, Item(to), 0, false); }
    void Select(std::initializer_list<int> order)
    {
        modifier.ClearSelection(false);
        for (int i : order)
            modifier.SetSelected(Item(i), true);
    }

    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier modifier{&window};
    CInstCustom* module = nullptr;
};
} // namespace

// Components taken out together keep the places they would have one at a time (the module is
// renumbered once, not after each), so the deletion saves as single deletions in the same order
// do, and its undo gives back every component's place.
TEST_F(EditActionEdgeTest, DeletingSeveralComponentsTogetherEqualsDeletingThemOneByOne)
{
    const std::vector<std::vector<int>> selections = {
        {5, 1, 3, 0}, {7, 2, 6}, {0, 7}, {6, 5, 4, 3, 2, 1, 0}, {1, 3, 5, 7, 0, 2, 4, 6}};
    for (const std::vector<int>& selection : selections)
    {
        LinkedModule l(8);
        l.modifier.AttachSynth(&l.t.engine);
        l.Link(0, 3);
        l.Link(2, 6);
        l.Link(5, 7);
        l.Link(0, 7);
        std::vector<CSchematicItem> items;
        for (int i : selection)
            items.push_back(l.Item(i));
        const std::vector<uint8_t> s0 = SaveRecord(l.module);

        CUndoStack oneByOne;
        for (const CSchematicItem& item : items)
        {
            l.modifier.ClearSelection(false);
            l.modifier.SetSelected(item, true);
            oneByOne.Push(std::make_unique<CActionDeleteSelected>(&l.modifier));
        }
        const std::vector<uint8_t> s1 = SaveRecord(l.module);
        while (oneByOne.Undo())
        {
        }
        ASSERT_EQ(SaveRecord(l.module), s0) << ::testing::PrintToString(selection);

        CUndoStack together;
        l.modifier.ClearSelection(false);
        for (const CSchematicItem& item : items)
            l.modifier.SetSelected(item, true);
        together.Push(std::make_unique<CActionDeleteSelected>(&l.modifier));
        EXPECT_EQ(SaveRecord(l.module), s1) << ::testing::PrintToString(selection);
        for (int i = 0; i < l.module->m_pContents->GetComponentCount(); ++i)
            EXPECT_EQ(l.Item(i).m_pInst->m_index, i);
        ASSERT_TRUE(together.Undo());
        EXPECT_EQ(SaveRecord(l.module), s0) << ::testing::PrintToString(selection);
        ASSERT_TRUE(together.Redo());
        EXPECT_EQ(SaveRecord(l.module), s1) << ::testing::PrintToString(selection);
        ASSERT_TRUE(together.Undo());
        EXPECT_EQ(SaveRecord(l.module), s0) << ::testing::PrintToString(selection);
    }
}

// Putting a deleted chain back relinks it one component at a time, last first, and each link
// put back into an input that triggers sends a trigger down what is back already: a counter
// behind a chain of three counts the two links put back into the chain, each with its own
// stamp (one trigger pass over the whole chain afterwards would count one).
TEST_F(EditActionEdgeTest, PuttingADeletedChainBackTriggersOncePerLinkPutBack)
{
    LinkedModule l(3);
    l.modifier.AttachSynth(&l.t.engine);
    const CSchematicItem counter = l.Add(kCounterType);
    l.Link(2, 3);
    auto* count = &static_cast<CInstCounter*>(counter.m_pInst)->m_count;
    const int32_t before = *count;
    l.Select({0, 1, 2});
    CUndoStack stack;
    stack.Push(std::make_unique<CActionDeleteSelected>(&l.modifier));
    EXPECT_EQ(*count, before);
    ASSERT_TRUE(stack.Undo());
    EXPECT_EQ(*count, before + 2);
    ASSERT_TRUE(stack.Redo());
    EXPECT_EQ(*count, before + 2);
}
