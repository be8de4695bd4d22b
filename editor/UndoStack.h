// The editor window's undo stack and the base of its edit actions.
//
// Every change the schematic editor makes on the user's behalf is one CAction: pushing it runs
// it (CAction::Do) and keeps it, newest last, for the life of the window. The undone list,
// CAction::Undo and CAction::Redo and the join byte are kept ready for an undo command; the
// window's only use of Undo is for links applied live while a selection is dragged, which are
// reverted and then pushed.
//
// Ownership of what an action takes out of the schematic (links, connectors, components)
// follows whether the action is applied now (IsApplied): an applied action owns what it
// removed, an unapplied one what it would add. m_bDone (set once by the push) agrees with that
// in every state the window reaches; with Undo and Redo driven by the stack only IsApplied
// stays right, so the actions decide by it.
//
// Actions hold items (raw component pointers): the stack is cleared whenever the window's
// engine changes, and a component leaves the engine only through an edit that is itself an
// action.
#pragma once

#include "schematic/CSchematicItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CInst;
class CStateData;
class CSchematicModifier;

class CAction
{
  public:
    CAction(CSchematicModifier* modifier, bool join);
    virtual ~CAction() = default;
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;

    // Applies, reverts and applies again; each records whether the edit is applied now.
    void Do();
    void Undo();
    void Redo();
    bool IsApplied() const { return m_applied; }

    virtual void SetJoinFlag(bool join) { m_bJoin = join ? 1 : 0; }
    virtual bool GetJoinFlag() const { return m_bJoin != 0; }
    // The same edit inside `target`, a synchronised copy of `source` with its structure; null
    // when the edit does not carry over. The copy's join byte is 0.
    virtual std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                                    const CSchematicItem& target) const;
    virtual bool TargetsSelectedItem() const { return false; }
    virtual bool KeepsSyncPainter() const { return false; }
    virtual bool IsSyncable() const { return true; }
    virtual bool AffectsStreams() const { return false; }
    virtual void ReLinkStreams(bool afterDo, bool afterRedo, bool afterUndo);
    virtual bool TargetsPanelModule() const { return false; }
    virtual bool UpdateWirelessNames(bool afterDo, bool afterRedo, bool afterUndo);

    CSchematicModifier* m_pModifier = nullptr;
    uint8_t m_bDone = 0;
    uint8_t m_bJoin = 0;
    CSchematicItem m_module;

  protected:
    virtual void DoEdit() = 0;
    virtual void UndoEdit() = 0;
    virtual void RedoEdit() { DoEdit(); }

  private:
    bool m_applied = false;
};

class CUndoStack
{
  public:
    CUndoStack() = default;
    // Deletes the actions still held (the window clears the stack first in any case).
    ~CUndoStack();
    CUndoStack(const CUndoStack&) = delete;
    CUndoStack& operator=(const CUndoStack&) = delete;

    // Appends, runs Do, sets m_bDone, deletes the undone actions, takes the clean action.
    void Push(std::unique_ptr<CAction> action);
    // Takes back the newest done action (Redo: applies the newest undone one again); false
    // when there is none.
    bool Undo();
    bool Redo();
    void Clear();
    void ClearDone();
    void ClearUndone();
    bool IsModified() const;

    std::size_t UndoCount() const { return m_done.size(); }
    std::size_t RedoCount() const { return m_undone.size(); }
    const CAction* GetCleanAction() const { return m_pCleanAction; }
    CAction* GetLastDone() const { return m_done.empty() ? nullptr : m_done.back().get(); }

  private:
    void DeleteAll(std::vector<std::unique_ptr<CAction>>& list);

    std::vector<std::unique_ptr<CAction>> m_done;
    std::vector<std::unique_ptr<CAction>> m_undone;
    CAction* m_pCleanAction = nullptr; // not owned
};

// A component's state before and after a change: Do sets the new one, Undo the old (both
// through CInst::SetData). Both states are the action's.
class CActionStateChange : public CAction
{
  public:
    CActionStateChange(CSchematicModifier* modifier, const CSchematicItem& item,
                       std::unique_ptr<CStateData> oldState, std::unique_ptr<CStateData> newState);
    ~CActionStateChange() override;
    // Only onto a component of the same primitive type; both states copied deeply.
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

  protected:
    void DoEdit() override;
    void UndoEdit() override;

    CSchematicItem m_item;
    std::unique_ptr<CStateData> m_old;
    std::unique_ptr<CStateData> m_new;
};
