// Copies of an edit for synchronised modules: three copies of the same module (same id and
// structure) and one of the same id with another structure; the copies made, the contents they
// leave and what undoing them in reverse gives back.
#include "tests/support/SavedRecords.h"
#include "tests/support/SchematicViewSupport.h"

#include "editor/CSchematicModifier.h"
#include "editor/ConnectorActions.h"
#include "editor/ModuleActions.h"
#include "editor/UndoStack.h"
#include "engine/CStateData.h"

#include <gtest/gtest.h>

using namespace savedrecords;

namespace
{
class SyncActionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsureFixtureTypes();
        modifier.AttachSynth(&t.engine);
        m = LoadModuleRecord(t, ReadModuleFixture("three_levels.bin"));
        // three_levels.bin's Middle (id 7: input, Inner, output) and two copies; a fourth copy
        // whose input was moved to the last place (Inner, output, input).
        const CSchematicItem middle(m->m_pContents->GetComponent(1));
        copies = {middle, middle.CloneInPlace(), middle.CloneInPlace()};
        odd = middle.CloneInPlace();
        const CSchematicItem input(odd.AsModule()->m_pContents->GetComponent(0));
        input.CloneInPlace();
        input.RemoveFromParent();
        input.DeleteComponent();
    }
    // Inner's pass-through in a copy of Middle.
    static CSchematicItem AddOne(const CSchematicItem& copy)
    {
        auto* inner = static_cast<CInstCustom*>(copy.AsModule()->m_pContents->GetComponent(1));
        return CSchematicItem(inner->m_pContents->GetComponent(1));
    }
    static Bytes Contents(const CSchematicItem& copy)
    {
        return SaveRecord(copy.AsModule()->m_pContents->GetComponent(1));
    }

    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier modifier{&window};
    CInstCustom* m = nullptr;
    std::vector<CSchematicItem> copies;
    CSchematicItem odd;
};
} // namespace

TEST_F(SyncActionsTest, ARenameIsRepeatedInTheCopiesOfTheSameStructure)
{
    ASSERT_EQ(copies[0].GetModuleId(), 7);
    ASSERT_EQ(odd.GetModuleId(), 7);
    std::vector<Bytes> before;
    for (const CSchematicItem& c : copies)
        before.push_back(SaveRecord(c.m_pInst));
    const Bytes oddBefore = SaveRecord(odd.m_pInst);

    auto action =
        std::make_unique<CActionRenameComponent>(&modifier, AddOne(copies[0]), CString("plus one"));
    std::vector<std::unique_ptr<CAction>> synced = modifier.CreateSyncActions(*action, copies[0]);
    ASSERT_EQ(synced.size(), 2u);
    for (const auto& copy : synced)
        EXPECT_TRUE(copy->GetJoinFlag());
    EXPECT_FALSE(action->GetJoinFlag());

    CUndoStack stack;
    stack.Push(std::move(action));
    for (auto& copy : synced)
        stack.Push(std::move(copy));
    for (const CSchematicItem& c : copies)
    {
        EXPECT_EQ(AddOne(c).GetName(), "plus one");
        EXPECT_EQ(Contents(c), Contents(copies[0]));
    }
    EXPECT_EQ(SaveRecord(odd.m_pInst), oddBefore);

    while (stack.Undo())
    {
    }
    for (size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(SaveRecord(copies[i].m_pInst), before[i]) << "copy " << i;
}

TEST_F(SyncActionsTest, AModuleWithoutAnIdHasNoCopies)
{
    CActionChangeSync unsync(&modifier, copies, 0, false);
    unsync.Do();
    const CActionRenameComponent rename(&modifier, AddOne(copies[0]), CString("x"));
    EXPECT_TRUE(modifier.CreateSyncActions(rename, copies[0]).empty());
}

TEST_F(SyncActionsTest, ChangeSyncIsNotSyncableAndKeepsThePainterWhenAsked)
{
    const CActionChangeSync keep(&modifier, copies, 3, true);
    const CActionChangeSync drop(&modifier, copies, 3, false);
    EXPECT_FALSE(keep.IsSyncable());
    EXPECT_TRUE(keep.KeepsSyncPainter());
    EXPECT_FALSE(drop.KeepsSyncPainter());
}

namespace
{
struct Text : CStateData
{
    explicit Text(std::string t) : text(std::move(t)) {}
    std::unique_ptr<CStateData> Clone() const override { return std::make_unique<Text>(text); }
    std::string text;
};
} // namespace

TEST_F(SyncActionsTest, StateChangesCarryOverOnlyOntoTheSameType)
{
    const auto at = [](const CSchematicItem& copy, int i)
    { return CSchematicItem(copy.AsModule()->m_pContents->GetComponent(i)); };
    const auto change = [&](const CSchematicItem& item)
    {
        return std::make_unique<CActionStateChange>(&modifier, item, std::make_unique<Text>("a"),
                                                    std::make_unique<Text>("b"));
    };
    ASSERT_EQ(at(odd, 2).GetTypeId(), at(copies[0], 0).GetTypeId());
    EXPECT_NE(change(AddOne(copies[0]))->CloneForModule(copies[0], copies[1]), nullptr);
    // The odd copy holds the output at the input's place and Inner at the output's place.
    EXPECT_EQ(change(at(copies[0], 0))->CloneForModule(copies[0], odd), nullptr);
    EXPECT_EQ(change(at(copies[0], 2))->CloneForModule(copies[0], odd), nullptr);
}
