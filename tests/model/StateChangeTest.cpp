// Undoable state changes: with an editor window a recorded state is pushed on its undo stack
// (which executes it) and undo and redo put the states back; without one it is applied at once.
#include "editor/CSchematicWnd.h"
#include "engine/CStateData.h"
#include "engine/CSynth.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <string>

using namespace modeltest;

namespace
{
struct TextState : CStateData
{
    explicit TextState(std::string t) : text(std::move(t)) {}
    std::unique_ptr<CStateData> Clone() const override { return std::make_unique<TextState>(text); }
    std::string text;
};

struct TextHolder : CInst
{
    explicit TextHolder(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0) {}
    void SetData(CStateData* state) override
    {
        text = static_cast<TextState*>(state)->text;
        ++sets;
    }
    CStateData* GetData() override { return new TextState(text); }
    std::string text = "old";
    int sets = 0;
};
} // namespace

TEST(StateChange, WithAnEditorWindowTheChangeIsUndoable)
{
    TestEngine t;
    auto* holder = Place(t.root, new TextHolder(t.root));
    CSchematicWnd window;
    window.SetEngine(&t.engine);
    t.engine.SetEditorWindow(&window);
    holder->RecordStateChange(new TextState("new"));
    EXPECT_EQ(holder->text, "new");
    EXPECT_EQ(window.GetUndoStack().UndoCount(), 1u);
    ASSERT_TRUE(window.GetUndoStack().Undo());
    EXPECT_EQ(holder->text, "old");
    ASSERT_TRUE(window.GetUndoStack().Redo());
    EXPECT_EQ(holder->text, "new");
    EXPECT_FALSE(window.GetUndoStack().Redo());
    // A new engine starts with an empty history.
    CSynth other;
    window.SetEngine(&other);
    EXPECT_EQ(window.GetUndoStack().UndoCount(), 0u);
    t.engine.SetEditorWindow(nullptr);
    // `other` goes before the window: the window must not ask it anything when it closes.
    window.SetEngine(nullptr);
}

TEST(StateChange, WithoutAnEditorWindowTheStateIsAppliedAtOnce)
{
    TestEngine t;
    auto* holder = Place(t.root, new TextHolder(t.root));
    holder->RecordStateChange(new TextState("chosen"));
    EXPECT_EQ(holder->text, "chosen");
    EXPECT_EQ(holder->sets, 1);
    holder->RecordStateChange(nullptr); // nothing to apply
    EXPECT_EQ(holder->sets, 1);
}
