// The string-format component: format flags, alignment and line alignment from three texts,
// each a number or keywords, made anew at every pull.
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

// The three readings of the texts: a leading non-zero number is taken as it is (unchecked);
// else the upper-cased text is searched for keywords. Flags add RIGHTTO 1, VERT 2, NOWRAP
// 4096; the alignment takes the first of CENT 1, RIGHT 2, FAR 2; the line alignment the first
// of CENT 1, BOTT 2, DOWN 2, FAR 2; nothing found is 0.
int32_t FormatFlagsOf(const CString& text);
int32_t AlignmentOf(const CString& text);
int32_t LineAlignmentOf(const CString& text);

class CInstStringFormat : public CInst
{
  public:
    CInstStringFormat(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstStringFormat"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int outIndex) override;

  private:
    StringFormatValue m_format; // the last pull's format
};
