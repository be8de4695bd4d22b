// CInstDrawInvalidate: a trigger on input 1 asks for the whole view to be redrawn: at once
// when the immediate input (2) is true, otherwise through the redraw request (deferred to the
// next tick during MIDI delivery, dropped while the engine holds redraws). The request goes up
// through input 0 under the engine's draw lock.
#pragma once

#include "components/gui/CInstDrawRedraw.h"

class CInstDrawInvalidate : public CInstDrawRedraw
{
  public:
    static constexpr int kTypeId = 132;
    CInstDrawInvalidate(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstDrawInvalidate"; }
    CString GetName() override;
    CString GetHelp() override;

    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void InputUnlinked(int index) override;
    void ReLinkStreamInputs() override;
    void DoRedraw() override;

  private:
    static constexpr int kTrigger = 1;
    static constexpr int kImmediate = 2;
    bool m_immediate = false;
};

// Reads a redraw element's immediate input: false without a link.
bool ReadImmediateInput(CInst* component, int index, uint32_t stamp);
