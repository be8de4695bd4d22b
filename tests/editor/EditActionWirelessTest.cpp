// What the edit actions' hooks do to the wireless pairs, called the way the editor window's
// push and undo call them (UpdateWirelessNames, ReLinkStreams with the step's flags): a renamed
// sender takes its receivers to the new name and back, a selection holding a module's
// parent-level sender relinks it after the undo, a link into a sender re-resolves it with the
// type it had before, and the properties-panel switch lets the "Properties" senders of the tree
// go and collects them again.
#include "tests/schematic/WirelessTestSupport.h"
#include "tests/support/SchematicViewSupport.h"

#include "editor/CSchematicModifier.h"
#include "editor/ConnectorActions.h"
#include "editor/LinkActions.h"
#include "editor/ModuleActions.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "schematic/CInstModuleGui.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace
{
using Receivers = std::vector<CInstWirelessIn*>;

class EditActionWirelessTest : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureWirelessTestComponents(); }
    // A receiver of the caption in the module, feeding a sink of its own.
    WirelessTestSink* SinkBehind(CInstCustom* module, const char* caption)
    {
        CInstWirelessIn* r = AddReceiver(module, caption);
        auto* sink = Place(module, new WirelessTestSink(module));
        Wire(module, r, 0, sink, 0);
        return sink;
    }
    // What the window runs after a push, an undo or a redo.
    static void AfterStep(CAction& action, bool redo, bool undo)
    {
        action.UpdateWirelessNames(!redo && !undo, redo, undo);
        action.ReLinkStreams(!redo && !undo, redo, undo);
    }
    TestEngine t;
};
} // namespace

TEST_F(EditActionWirelessTest, ARenamedSenderTakesItsReceiversToTheNewNameAndBack)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstWirelessOut* sender = AddFedSender(m, "a", 2.5f);
    CInstCustom* inner = AddModule(m, "Inner");
    WirelessTestSink* sinkA = SinkBehind(inner, "a");
    WirelessTestSink* sinkB = SinkBehind(inner, "b");
    m->ResolveAllWireless();
    ASSERT_FLOAT_EQ(sinkA->PullFloat(), 2.5f);
    ASSERT_FLOAT_EQ(sinkB->PullFloat(), 0.0f);

    CUndoStack stack;
    auto owned = std::make_unique<CActionRenameComponent>(nullptr, CSchematicItem(sender), "b");
    CAction* rename = owned.get();
    stack.Push(std::move(owned));
    AfterStep(*rename, false, false);
    EXPECT_EQ(sender->m_caption, "b");
    EXPECT_FLOAT_EQ(sinkA->PullFloat(), 0.0f);
    EXPECT_FLOAT_EQ(sinkB->PullFloat(), 2.5f);

    ASSERT_TRUE(stack.Undo());
    AfterStep(*rename, false, true);
    EXPECT_FLOAT_EQ(sinkA->PullFloat(), 2.5f);
    EXPECT_FLOAT_EQ(sinkB->PullFloat(), 0.0f);

    ASSERT_TRUE(stack.Redo());
    AfterStep(*rename, true, false);
    EXPECT_FLOAT_EQ(sinkB->PullFloat(), 2.5f);
}

TEST_F(EditActionWirelessTest, ASelectionHoldingAParentLevelSenderRelinksItAfterTheUndo)
{
    // A 419 sender in X reaches the receivers of X's siblings.
    CInstCustom* m = AddModule(t.root, "M");
    CInstCustom* x = AddModule(m, "X");
    CInstWirelessOut* sender = AddSender(x, "x", kFloat, 419);
    auto* source = Place(x, new WirelessTestSource(x));
    source->f = 4.0f;
    Wire(x, source, 0, sender, 0);
    WirelessTestSink* paired = SinkBehind(AddModule(m, "Y"), "x");
    m->ResolveAllWireless();
    ASSERT_FLOAT_EQ(paired->PullFloat(), 4.0f);
    // A receiver placed since the last resolution: only a relink of the sender pairs it.
    WirelessTestSink* later = SinkBehind(AddModule(m, "Z"), "x");
    ASSERT_FLOAT_EQ(later->PullFloat(), 0.0f);

    viewtest::RecordingViewWindow window;
    CSchematicModifier modifier(&window);
    modifier.AttachSynth(&t.engine);
    modifier.SetSelected(CSchematicItem(x), true);
    CUndoStack stack;
    auto owned = std::make_unique<CActionDeleteSelected>(&modifier);
    CAction* remove = owned.get();
    stack.Push(std::move(owned));
    AfterStep(*remove, false, false);
    EXPECT_FALSE(m->m_pContents->HoldsComponent(x));

    ASSERT_TRUE(stack.Undo());
    AfterStep(*remove, false, true);
    EXPECT_TRUE(m->m_pContents->HoldsComponent(x));
    EXPECT_FLOAT_EQ(paired->PullFloat(), 4.0f);
    EXPECT_FLOAT_EQ(later->PullFloat(), 4.0f);
}

TEST_F(EditActionWirelessTest, ALinkIntoASenderReResolvesItWithTheTypeItHadBefore)
{
    // An unlinked sender is a Template; linked from a Float source it takes Float and finds
    // the Float receivers of its name, and loses them again when the link is undone.
    CInstCustom* m = AddModule(t.root, "M");
    auto* sender =
        Place(m, static_cast<CInstWirelessOut*>(CreateComponent(m, 401, &t.engine, 0, 0)));
    sender->m_caption = "v";
    auto* source = Place(m, new WirelessTestSource(m));
    source->f = 1.5f;
    CInstCustom* inner = AddModule(m, "Inner");
    WirelessTestSink* sink = SinkBehind(inner, "v");
    m->ResolveAllWireless();
    ASSERT_EQ(sender->CountReceivers(), 0);

    CUndoStack stack;
    auto owned = std::make_unique<CActionCreateNewLink>(nullptr, CSchematicItem(source), 0,
                                                        CSchematicItem(sender), 0, false, true);
    CActionCreateNewLink* link = owned.get();
    stack.Push(std::move(owned));
    AfterStep(*link, false, false);
    EXPECT_EQ(link->m_targetTypeBefore, kConnectorTypeTemplate);
    EXPECT_EQ(link->m_targetTypeAfter, kFloat);
    EXPECT_EQ(sender->CountReceivers(), 1);
    EXPECT_FLOAT_EQ(sink->PullFloat(), 1.5f);

    ASSERT_TRUE(stack.Undo());
    AfterStep(*link, false, true);
    EXPECT_EQ(sender->CountReceivers(), 0);
    EXPECT_FLOAT_EQ(sink->PullFloat(), 0.0f);
}

TEST_F(EditActionWirelessTest, ThePropertiesSwitchCollectsThePropertiesSendersOfTheTreeAgain)
{
    CInstCustom* m = AddModule(t.root, "M");
    CInstCustom* deep = AddModule(m, "Deep");
    CInstWirelessOut* properties = AddSender(deep, "Properties", kConnectorTypeView);
    CInstWirelessOut* other = AddSender(deep, "Other", kConnectorTypeView);
    CInstCustom* n = AddModule(deep, "N");
    CInstWirelessIn* first = AddReceiver(n, "Properties", kConnectorTypeView);
    AddReceiver(n, "Other", kConnectorTypeView);
    m->ResolveAllWireless();
    ASSERT_EQ(properties->m_receivers, (Receivers{first}));
    CInstWirelessIn* second = AddReceiver(n, "Properties", kConnectorTypeView);
    AddReceiver(n, "Other", kConnectorTypeView);

    CSchematicItem(m).DisconnectPropertiesWireless();
    EXPECT_EQ(properties->CountReceivers(), 0);
    EXPECT_EQ(other->CountReceivers(), 1); // only the Properties senders
    CSchematicItem(m).RelinkPropertiesWireless();
    EXPECT_EQ(properties->m_receivers, (Receivers{first, second}));
    EXPECT_EQ(other->CountReceivers(), 1);

    // The action does the same around its switch: the tree's Properties senders go and come
    // back, the others stay as they were.
    properties->DisconnectAll();
    CUndoStack stack;
    stack.Push(std::make_unique<CActionToggleAutoPGUI>(nullptr, CSchematicItem(m)));
    EXPECT_EQ(properties->m_receivers, (Receivers{first, second}));
    EXPECT_EQ(other->CountReceivers(), 1);
}
