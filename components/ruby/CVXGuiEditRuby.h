// CVXGuiEditRuby: the in-place edit a script opens over its view with createEdit. It reports
// every change of its text to the script (editChanged) while its notify flag is set, which the
// component clears while it puts the first text in, and the end of the edit once per opening
// (editFinished); then the base closes the window. The component keeps one and reuses it.
//
// Only the UI loop touches it. A component that goes away lets go of it there
// (CInstRubyEdit's destructor posts its deletion), having cleared the owner first: a key that
// arrives in between reaches no one.
#pragma once

#include "components/gui/CInPlaceEdit.h"

#include <atomic>

class CInstRubyEdit;

class CVXGuiEditRuby : public CInPlaceEdit
{
  public:
    explicit CVXGuiEditRuby(CInstRubyEdit* owner) : m_pOwner(owner) {}

    void EndEdit(bool byTab, bool byClick) override;

    std::atomic<CInstRubyEdit*> m_pOwner;
    bool m_bFinished = false;
    bool m_bNotify = true;

  protected:
    // Each opening may report its end again.
    int OnCreate() override;
    void OnChange() override;
};
