// The undo stack: the modified state, the order of a push (appended, then Do, then m_bDone),
// the undone actions a push deletes and the clean action.
#include "editor/UndoStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The log the probes of one test share. Each probe holds a bare pointer to it and writes to it
// even from its destructor, so it has to outlive them all.
struct Journal
{
    std::vector<std::string> lines;
};

// Records each step with what the stack and the action looked like at that moment.
class Probe : public CAction
{
  public:
    Probe(Journal* journal, CUndoStack* stack, std::string name)
        : CAction(nullptr, false), m_journal(journal), m_stack(stack), m_name(std::move(name))
    {
    }
    // Logging the destruction makes both the moment and the order in which the stack drops its
    // actions visible to the test.
    ~Probe() override { m_journal->lines.push_back("delete " + m_name); }

  protected:
    void DoEdit() override
    {
        // Reads the stack from inside the edit: "last=me" means the action was appended before its
        // Do ran, and "done=0" that the flag was still clear at that point.
        m_journal->lines.push_back("do " + m_name + " last=" +
                                   std::string(m_stack->GetLastDone() == this ? "me" : "other") +
                                   " done=" + std::to_string(m_bDone));
    }
    void UndoEdit() override { m_journal->lines.push_back("undo " + m_name); }

  private:
    Journal* m_journal;
    CUndoStack* m_stack;
    std::string m_name;
};
} // namespace

TEST(UndoStackTest, ModifiedStateAndPushOrder)
{
    // Declared before the stack so that it is destroyed after it; actions the stack still held
    // would log their deletion here.
    Journal j;
    CUndoStack stack;
    struct Step
    {
        const char* what;
        void (*run)(CUndoStack&, Journal&);
        bool modified;
        std::vector<std::string> journal; // lines added by the step
    };
    // The rows build on each other: all run in order on one stack, so moving one changes what
    // later rows expect. Pushing c runs its edit first and then deletes the undone actions, b
    // before a, while Clear deletes c before d.
    const Step steps[] = {
        {"new", [](CUndoStack&, Journal&) {}, false, {}},
        {"push a",
         [](CUndoStack& s, Journal& jj) { s.Push(std::make_unique<Probe>(&jj, &s, "a")); },
         true,
         {"do a last=me done=0"}},
        {"push b",
         [](CUndoStack& s, Journal& jj) { s.Push(std::make_unique<Probe>(&jj, &s, "b")); },
         true,
         {"do b last=me done=0"}},
        {"undo b", [](CUndoStack& s, Journal&) { s.Undo(); }, true, {"undo b"}},
        {"undo a (the clean action, last undone)",
         [](CUndoStack& s, Journal&) { s.Undo(); },
         false,
         {"undo a"}},
        {"push c deletes the undone a and b",
         [](CUndoStack& s, Journal& jj) { s.Push(std::make_unique<Probe>(&jj, &s, "c")); },
         true,
         {"do c last=me done=0", "delete b", "delete a"}},
        {"push d",
         [](CUndoStack& s, Journal& jj) { s.Push(std::make_unique<Probe>(&jj, &s, "d")); },
         true,
         {"do d last=me done=0"}},
        {"clear", [](CUndoStack& s, Journal&) { s.Clear(); }, false, {"delete c", "delete d"}},
    };
    const CAction* firstClean = nullptr;
    for (const Step& step : steps)
    {
        // The log keeps growing, so the lines from this index on are the ones this step added.
        const size_t before = j.lines.size();
        step.run(stack, j);
        EXPECT_EQ(stack.IsModified(), step.modified) << step.what;
        EXPECT_EQ(
            std::vector<std::string>(j.lines.begin() + static_cast<long>(before), j.lines.end()),
            step.journal)
            << step.what;
        // No action is done in a new stack, after the last undo or after Clear, so there is no
        // flag to read.
        if (stack.GetLastDone())
        {
            EXPECT_EQ(stack.GetLastDone()->m_bDone, 1) << step.what;
        }
        // Found by the row's text: if the label changes only in the table, firstClean stays null
        // and the check after "push d" compares against that.
        if (std::string(step.what) == "push c deletes the undone a and b")
            firstClean = stack.GetLastDone();
        if (std::string(step.what) == "push d")
        {
            EXPECT_EQ(stack.GetCleanAction(), firstClean) << "a later push keeps the clean action";
        }
    }
    EXPECT_EQ(stack.GetCleanAction(), nullptr);
    EXPECT_EQ(stack.UndoCount() + stack.RedoCount(), 0u);
}

TEST(UndoStackTest, ActionBaseDefaults)
{
    Journal j;
    CUndoStack stack;
    // Built on the test's own frame and never pushed, which is why the log line below says
    // "last=other".
    Probe p(&j, &stack, "p");
    EXPECT_EQ(p.m_pModifier, nullptr);
    EXPECT_TRUE(p.m_module.IsNone());
    EXPECT_FALSE(p.GetJoinFlag());
    p.SetJoinFlag(true);
    EXPECT_EQ(p.m_bJoin, 1);
    EXPECT_TRUE(p.IsSyncable());
    EXPECT_FALSE(p.AffectsStreams() || p.KeepsSyncPainter() || p.TargetsPanelModule() ||
                 p.TargetsSelectedItem() || p.UpdateWirelessNames(true, false, false));
    EXPECT_EQ(p.CloneForModule(CSchematicItem(), CSchematicItem()), nullptr);
    // Redo is Do unless an action says otherwise.
    p.Redo();
    // The flag is still 0 while the edit runs, and IsApplied turns true only once Redo has
    // returned.
    EXPECT_EQ(j.lines.back(), "do p last=other done=0");
    EXPECT_TRUE(p.IsApplied());
    p.Undo();
    EXPECT_FALSE(p.IsApplied());
}
