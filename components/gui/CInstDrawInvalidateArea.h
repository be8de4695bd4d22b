// CInstDrawInvalidateArea: a trigger on input 2 asks for the area of input 1 to be redrawn,
// at once when the immediate input (3) is true, otherwise through the redraw request. A
// trigger during MIDI delivery or host automation keeps the area it had then, and the redraw at the
// next tick covers both that area and the one it has at the tick, so a moving element leaves no
// trace. Without an area the previous request's rectangle goes up again.
#pragma once

#include "components/gui/CInstDrawRedraw.h"
#include "gui/GuiValues.h"

class CInstDrawInvalidateArea : public CInstDrawRedraw
{
  public:
    static constexpr int kTypeId = 131;
    CInstDrawInvalidateArea(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawInvalidateArea"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void InputUnlinked(int index) override;
    void ReLinkStreamInputs() override;
    void DoRedraw() override;

  private:
    static constexpr int kArea = 1;
    static constexpr int kTrigger = 2;
    static constexpr int kImmediate = 3;
    Area m_keptArea;
    bool m_immediate = false;
    bool m_areaKept = false;
};
