// A message box shown when triggered: text, title, icon and buttons from the inputs; the
// output reads true when the last box was answered with OK or Yes (and before the first box).
#pragma once

#include "components/gui/DialogSupport.h"
#include "engine/CInst.h"

class CInstMsgBox : public CInst
{
  public:
    CInstMsgBox(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMsgBox"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;

    // The answer of the last box (IDOK at first).
    int32_t m_result = 1;

  private:
    dialogsupport::LifeToken m_life = dialogsupport::NewLifeToken();
};

// The message-box style of the icon (1 information, 2 question, 3 warning, 4 error) and
// buttons (1 OK and Cancel, 2 Yes and No, else OK) inputs.
uint32_t MessageBoxStyle(int icon, int buttons);
