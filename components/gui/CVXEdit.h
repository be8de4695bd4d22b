// CVXEdit: the in-place editor of an edit box. It opens over the box's text field, follows
// every keystroke (the box sends the text as it is typed), reports the end of the edit to its
// box once (m_bCommitted) and then deletes itself once (m_bDeleteGuard), clearing the box's
// pointer to it.
#pragma once

#include "components/gui/CInPlaceEdit.h"

class CInstEditBase;

class CVXEdit : public CInPlaceEdit
{
  public:
    explicit CVXEdit(CInstEditBase* box) : m_pEditBox(box) {}

    void EndEdit(bool byTab, bool byClick) override;

    CInstEditBase* m_pEditBox;
    bool m_bCommitted = false;
    bool m_bDeleteGuard = false;

  protected:
    int OnCreate() override;
    void OnChange() override;
};
