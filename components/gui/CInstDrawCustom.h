// A placeholder of the front-panel chain: it takes a View input and offers a View output but
// draws nothing and passes nothing on, so whatever is linked behind it is never drawn, never
// sees the mouse and is never asked.
#pragma once

#include "engine/CInst.h"

class CInstDrawCustom : public CInst
{
  public:
    CInstDrawCustom(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawCustom"; }
    CString GetName() override;
    CString GetHelp() override;
};
