// CInstViewResize: a trigger on input 3 gives the module GUI above it the width and height of
// inputs 1 and 2 (its position stays), redraws it, and, for the panel of the module shown in
// the editor or the plugin's own panel, the window (the plugin asks its host for an editor of
// the new size).
#pragma once

#include "components/gui/CInstViewBase.h"

class CInstViewResize : public CInstViewBase
{
  public:
    static constexpr int kTypeId = 12;
    CInstViewResize(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstViewResize"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    bool TriggersOnInput(int inIndex) override;
};
