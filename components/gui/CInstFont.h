// The font component: a font of a family, a size in grid units, a style text and fallback
// families, made anew at every pull in pixels at the puller's zoom. A family that is not
// installed is replaced by the first installed fallback, else by "Arial".
#pragma once

#include "engine/CInst.h"
#include "gui/GuiValues.h"

// `requested` when an installed family has exactly that name (case-sensitive), else the first
// of the comma-separated `fallbacks` that has, else "Arial".
CString ResolveFontName(const CString& requested, const CString& fallbacks);

// The style bits of a style text: a leading non-zero number as it is, else the sum of BOLD 1,
// ITALIC 2, UNDERLINE 4 and STRIKE 8 found anywhere in it, in any case.
int32_t FontStyleOf(const CString& text);

class CInstFont : public CInst
{
  public:
    CInstFont(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstFont"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    FontValue* R2L_GetFont(uint32_t stamp, float zoom, int outIndex) override;

  private:
    FontValue m_font;             // the last pull's font
    CString m_fontName = "Arial"; // the family in use, as last resolved
};
