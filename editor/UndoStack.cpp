#include "editor/UndoStack.h"

#include "engine/CInst.h"
#include "engine/CStateData.h"

void UndoStack::Push(std::unique_ptr<CAction> action)
{
    if (!action)
        return;
    action->Execute();
    m_done.push_back(std::move(action));
    m_undone.clear();
}

bool UndoStack::Undo()
{
    if (m_done.empty())
        return false;
    std::unique_ptr<CAction> action = std::move(m_done.back());
    m_done.pop_back();
    action->Undo();
    m_undone.push_back(std::move(action));
    return true;
}

bool UndoStack::Redo()
{
    if (m_undone.empty())
        return false;
    std::unique_ptr<CAction> action = std::move(m_undone.back());
    m_undone.pop_back();
    action->Execute();
    m_done.push_back(std::move(action));
    return true;
}

void UndoStack::Clear()
{
    m_done.clear();
    m_undone.clear();
}

CActionStateChange::CActionStateChange(CInst* item, std::unique_ptr<CStateData> oldState,
                                       std::unique_ptr<CStateData> newState)
    : m_item(item), m_old(std::move(oldState)), m_new(std::move(newState))
{
}

CActionStateChange::~CActionStateChange() = default;

void CActionStateChange::Execute()
{
    if (m_item && m_new)
        m_item->SetData(m_new.get());
}

void CActionStateChange::Undo()
{
    if (m_item && m_old)
        m_item->SetData(m_old.get());
}
