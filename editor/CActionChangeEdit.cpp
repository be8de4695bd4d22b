// The edit box's undoable text change (see CActionChangeEdit.h).
#include "editor/CActionChangeEdit.h"

#include "components/gui/CInstEditBase.h"

CActionChangeEdit::CActionChangeEdit(CInst* component, CString oldText, CString newText)
    : m_component(component), m_old(std::move(oldText)), m_new(std::move(newText))
{
}

void CActionChangeEdit::Execute()
{
    if (!m_component)
        return;
    CEditBaseStateData state(m_new);
    m_component->SetData(&state);
}

void CActionChangeEdit::Undo()
{
    if (!m_component)
        return;
    CEditBaseStateData state(m_old);
    m_component->SetData(&state);
}
