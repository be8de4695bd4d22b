// CInstMouseCapture (426): takes the front panel's mouse capture on a trigger at input 1 and
// gives it back on a trigger at input 2 (a repeated stamp does nothing). While captured, the
// events that reach its Mouse input 0 go on along its Mouse output 0 with the captured move
// turned into a plain move (4 into 3) and the capture release into a button up (2 into 1), in
// the event itself, so that everything behind it, and the later receivers of the same event,
// see a captured drag as plain moves. The engine's release of every capture unflags its path
// but leaves it captured: only input 2 ends the conversion. It never marks an event handled.
#pragma once

#include "engine/CInst.h"

class CInstMouseCapture : public CInst
{
  public:
    CInstMouseCapture(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstMouseCapture"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event, int inIndex) override;

    int32_t m_lastStamp = -1;
    bool m_captured = false;
};
