// CInstRedrawsSuspended: true while the engine holds redraws back (a schematic loading, a
// batch preset change); false without an engine.
#pragma once

#include "engine/CInst.h"

class CInstRedrawsSuspended : public CInst
{
  public:
    static constexpr int kTypeId = 477;
    CInstRedrawsSuspended(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    const char* GetRuntimeClassName() const override { return "CInstRedrawsSuspended"; }
    CString GetName() override;
    CString GetHelp() override;

    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
};
