/*
 * Performs edits and keeps them on a done and an undone list, so that they can be reversed and
 * repeated. Push takes ownership and runs the action; Undo and Redo move the newest one from the
 * end of one list to the end of the other. CAction's Do, Undo and Redo wrap the derived class's
 * edit and record in m_applied whether it is in effect. CActionStateChange is such an edit,
 * holding an item's data from before and after.
 */
#include "editor/UndoStack.h"

#include "editor/CSchematicModifier.h"
#include "engine/CInst.h"
#include "engine/CStateData.h"

CAction::CAction(CSchematicModifier* modifier, bool join)
    : m_pModifier(modifier), m_bJoin(join ? 1 : 0),
      m_module(modifier ? modifier->GetCurrentModule() : CSchematicItem())
{
}

void CAction::Do()
{
    DoEdit();
    m_applied = true;
}

void CAction::Undo()
{
    UndoEdit();
    m_applied = false;
}

void CAction::Redo()
{
    RedoEdit();
    m_applied = true;
}

// Null means that the action has no counterpart in the other module, so callers have to expect it.
std::unique_ptr<CAction> CAction::CloneForModule(const CSchematicItem&, const CSchematicItem&) const
{
    return nullptr;
}

void CAction::ReLinkStreams(bool, bool, bool) {}

bool CAction::UpdateWirelessNames(bool, bool, bool)
{
    return false;
}

CUndoStack::~CUndoStack()
{
    Clear();
}

void CUndoStack::Push(std::unique_ptr<CAction> action)
{
    if (!action)
        return;
    // The unique_ptr is empty after the move below, so the plain pointer is kept to run the
    // action.
    CAction* pushed = action.get();
    m_done.push_back(std::move(action));
    pushed->Do();
    pushed->m_bDone = 1;
    ClearUndone();
    // Comes after ClearUndone, which may have deleted the marked action and reset the mark; the
    // new action then takes its place.
    if (!m_pCleanAction)
        m_pCleanAction = pushed;
}

bool CUndoStack::Undo()
{
    if (m_done.empty())
        return false;
    std::unique_ptr<CAction> action = std::move(m_done.back());
    m_done.pop_back();
    action->Undo();
    m_undone.push_back(std::move(action));
    return true;
}

bool CUndoStack::Redo()
{
    if (m_undone.empty())
        return false;
    std::unique_ptr<CAction> action = std::move(m_undone.back());
    m_undone.pop_back();
    action->Redo();
    m_done.push_back(std::move(action));
    return true;
}

void CUndoStack::DeleteAll(std::vector<std::unique_ptr<CAction>>& list)
{
    for (std::unique_ptr<CAction>& action : list)
    {
        // Drops the mark before its action is destroyed, so that it does not dangle.
        if (action.get() == m_pCleanAction)
            m_pCleanAction = nullptr;
        action.reset();
    }
    list.clear();
}

void CUndoStack::ClearDone()
{
    DeleteAll(m_done);
}

void CUndoStack::ClearUndone()
{
    DeleteAll(m_undone);
}

void CUndoStack::Clear()
{
    ClearDone();
    ClearUndone();
}

bool CUndoStack::IsModified() const
{
    if (!m_pCleanAction)
        return !m_undone.empty();
    // The state is unmodified when the marked action was the last one undone. After pushing A and
    // B the mark is A: undoing B leaves B at the end, still modified, and undoing A as well makes
    // it unmodified.
    return m_undone.empty() || m_undone.back().get() != m_pCleanAction;
}

CActionStateChange::CActionStateChange(CSchematicModifier* modifier, const CSchematicItem& item,
                                       std::unique_ptr<CStateData> oldState,
                                       std::unique_ptr<CStateData> newState)
    : CAction(modifier, false), m_item(item), m_old(std::move(oldState)), m_new(std::move(newState))
{
}

CActionStateChange::~CActionStateChange() = default;

std::unique_ptr<CAction> CActionStateChange::CloneForModule(const CSchematicItem& source,
                                                            const CSchematicItem& target) const
{
    const CSchematicItem mapped = m_item.MapToModuleCopy(source, target);
    // The copy needs an item of the same type in the target and both states. The states are cloned
    // because each action owns its own pair.
    if (mapped.IsNone() || mapped.GetTypeId() != m_item.GetTypeId() || !m_old || !m_new)
        return nullptr;
    return std::make_unique<CActionStateChange>(m_pModifier, mapped, m_old->Clone(),
                                                m_new->Clone());
}

void CActionStateChange::DoEdit()
{
    // The action keeps ownership of the state and passes only a pointer.
    if (m_item.m_pInst && m_new)
        m_item.m_pInst->SetData(m_new.get());
}

void CActionStateChange::UndoEdit()
{
    if (m_item.m_pInst && m_old)
        m_item.m_pInst->SetData(m_old.get());
}
