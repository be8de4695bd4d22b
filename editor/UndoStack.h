// The editor window's undo stack: actions that were done, newest last, and those undone since,
// newest undone last. Pushing an action executes it and forgets what was undone. The edit
// actions of the schematic editor are the stack's users; the front panel's state changes and
// edit-box texts are the ones a running panel makes.
//
// Actions hold raw component pointers: the stack is cleared whenever the window's engine
// changes, and a component leaves the engine only through an edit that is itself an action.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class CInst;
class CStateData;

class CAction
{
  public:
    virtual ~CAction() = default;
    virtual void Execute() = 0;
    virtual void Undo() = 0;
};

class UndoStack
{
  public:
    void Push(std::unique_ptr<CAction> action);
    // False when there is nothing to undo (redo).
    bool Undo();
    bool Redo();
    void Clear();
    std::size_t UndoCount() const { return m_done.size(); }
    std::size_t RedoCount() const { return m_undone.size(); }

  private:
    std::vector<std::unique_ptr<CAction>> m_done;
    std::vector<std::unique_ptr<CAction>> m_undone;
};

// A component's state before and after a change: executing sets the new one, undoing the old.
class CActionStateChange : public CAction
{
  public:
    CActionStateChange(CInst* item, std::unique_ptr<CStateData> oldState,
                       std::unique_ptr<CStateData> newState);
    ~CActionStateChange() override;
    void Execute() override;
    void Undo() override;

  private:
    CInst* m_item;
    std::unique_ptr<CStateData> m_old;
    std::unique_ptr<CStateData> m_new;
};
