// CInstExeZoom: a trigger on input 1 asks the frame window that hosts the editor window for
// the zoom level of input 0 (request 6 + level; levels above 8 count as 8 and there is no
// lower bound, so level -1 asks for full screen). Not in the FL Studio run modes, and in the
// plugin only in focus mode.
#pragma once

#include "engine/CInst.h"

class CInstExeZoom : public CInst
{
  public:
    CInstExeZoom(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstExeZoom"; }
    CString GetName() override;
    CString GetHelp() override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
};

// The request code of a zoom level.
int32_t ZoomRequestCode(int32_t level);
