// CActionChangeEdit: the undoable text change of an edit box. Executing it sets the new text
// (SetData with an edit state), undoing it the old one; each sends the text the box then
// holds, unless the box is blocking its sends (as it does while its editor reports the end of
// the edit, whose text was sent while it was typed).
#pragma once

#include "editor/UndoStack.h"
#include "platform/mfc/CString.h"

class CInst;

class CActionChangeEdit : public CAction
{
  public:
    CActionChangeEdit(CInst* component, CString oldText, CString newText);
    void Execute() override;
    void Undo() override;

    CInst* GetComponent() const { return m_component; }
    const CString& GetOldText() const { return m_old; }
    const CString& GetNewText() const { return m_new; }

  private:
    CInst* m_component;
    CString m_old;
    CString m_new;
};
