// The edit box's undoable text change and the code editor's (see CActionChangeEdit.h and
// CActionChangeCode.h).
#include "editor/CActionChangeEdit.h"

#include "components/gui/CInstEditBase.h"
#include "editor/CActionChangeCode.h"
#include "engine/CStateData.h"

CActionChangeEdit::CActionChangeEdit(CSchematicModifier* modifier, const CSchematicItem& item,
                                     CString oldText, CString newText)
    : CAction(modifier, false), m_item(item), m_old(std::move(oldText)), m_new(std::move(newText))
{
}

std::unique_ptr<CAction> CActionChangeEdit::CloneForModule(const CSchematicItem& source,
                                                           const CSchematicItem& target) const
{
    // The clone acts on the item's counterpart in the target module, while both texts are copied
    // unchanged.
    return std::make_unique<CActionChangeEdit>(m_pModifier, m_item.MapToModuleCopy(source, target),
                                               m_old, m_new);
}

void CActionChangeEdit::SetText(const CString& text)
{
    // An item without a component makes both Do and Undo a no-op.
    if (!m_item.m_pInst)
        return;
    // The state lives on the stack and is gone after SetData returns, so it serves for this one
    // call.
    CEditBaseStateData state(text);
    m_item.m_pInst->SetData(&state);
}

void CActionChangeEdit::DoEdit()
{
    SetText(m_new);
}

void CActionChangeEdit::UndoEdit()
{
    SetText(m_old);
}

std::unique_ptr<CAction> CActionChangeCode::CloneForModule(const CSchematicItem& source,
                                                           const CSchematicItem& target) const
{
    // Both states are dereferenced below, so an action lacking either yields no clone and the
    // caller must expect null.
    if (!m_old || !m_new)
        return nullptr;
    // The states are cloned so that each action owns its own pair and can be destroyed
    // independently.
    return std::make_unique<CActionChangeCode>(m_pModifier, m_item.MapToModuleCopy(source, target),
                                               m_old->Clone(), m_new->Clone());
}
