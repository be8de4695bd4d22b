// CInstMHelp, the module help component (type 170): placed inside a module, its input 0
// carries the help text the module shows (CInstCustom's help text asks the first one among
// the module's direct children). A "\n" typed into the text stands for a line break.
#pragma once

#include "engine/CInst.h"

class CInstMHelp : public CInst
{
  public:
    static constexpr int kTypeId = 170;

    CInstMHelp(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMHelp"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int) override { return false; }

    // Input 0's text with every backslash-n pair turned into a line feed.
    CString GetText();
};
