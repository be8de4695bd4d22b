// The script's in-place edit (see CVXGuiEditRuby.h).
#include "components/ruby/CVXGuiEditRuby.h"

#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"

int CVXGuiEditRuby::OnCreate()
{
    const int result = CInPlaceEdit::OnCreate();
    m_bFinished = false;
    return result;
}

void CVXGuiEditRuby::OnChange()
{
    if (!m_bNotify)
        return;
    EngineLock lock;
    if (CInstRubyEdit* owner = m_pOwner.load())
        owner->OnEditChanged(GetWindowText());
}

void CVXGuiEditRuby::EndEdit(bool byTab, bool byClick)
{
    const CString text = GetWindowText();
    if (!m_bFinished && m_bNotify)
    {
        m_bFinished = true;
        EngineLock lock;
        if (CInstRubyEdit* owner = m_pOwner.load())
            owner->OnEditFinished(text);
    }
    CInPlaceEdit::EndEdit(byTab, byClick);
}
