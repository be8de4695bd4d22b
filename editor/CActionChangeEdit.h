// CActionChangeEdit: the undoable text change of an edit box. Do sets the new text (SetData
// with an edit state), Undo the old one; each sends the text the box then holds, unless the box
// is blocking its sends (as it does while its editor reports the end of the edit, whose text
// was sent while it was typed).
#pragma once

#include "editor/UndoStack.h"
#include "platform/mfc/CString.h"

class CActionChangeEdit : public CAction
{
  public:
    CActionChangeEdit(CSchematicModifier* modifier, const CSchematicItem& item, CString oldText,
                      CString newText);
    std::unique_ptr<CAction> CloneForModule(const CSchematicItem& source,
                                            const CSchematicItem& target) const override;

    CInst* GetComponent() const { return m_item.m_pInst; }
    const CString& GetOldText() const { return m_old; }
    const CString& GetNewText() const { return m_new; }

  protected:
    void DoEdit() override;
    void UndoEdit() override;

  private:
    void SetText(const CString& text);

    CSchematicItem m_item;
    CString m_old;
    CString m_new;
};
