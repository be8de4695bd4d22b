// The edit box's in-place editor (see CVXEdit.h).
#include "components/gui/CVXEdit.h"

#include "components/gui/CInstEditBase.h"

int CVXEdit::OnCreate()
{
    const int result = CInPlaceEdit::OnCreate();
    m_bCommitted = false;
    return result;
}

void CVXEdit::OnChange()
{
    if (m_pEditBox)
        m_pEditBox->OnTextChanged();
}

// The destruction of the window takes the focus and enters here again: that call and any
// later one do nothing.
void CVXEdit::EndEdit(bool byTab, bool byClick)
{
    const CString text = GetWindowText();
    if (m_bCommitted)
        return;
    const bool deletes = !m_bDeleteGuard;
    m_bDeleteGuard = true;
    m_bCommitted = true;
    CInstEditBase* box = m_pEditBox;
    if (box)
        box->CommitText(m_initialText, text, byTab, byClick);
    CInPlaceEdit::EndEdit(byTab, byClick);
    if (!deletes)
        return;
    if (box && box->m_pEditWnd == this)
        box->m_pEditWnd = nullptr;
    delete this;
}
