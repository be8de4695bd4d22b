// The redraws-suspended flag (see CInstRedrawsSuspended.h).
#include "components/gui/CInstRedrawsSuspended.h"

#include "engine/CSynth.h"
#include "resources/StringResources.h"

CInstRedrawsSuspended::CInstRedrawsSuspended(int typeId, CSynth* engine, CInstCustom* parent, int x,
                                             int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstRedrawsSuspended::GetName()
{
    return LoadResourceString(25607);
}
CString CInstRedrawsSuspended::GetHelp()
{
    return LoadResourceString(25606);
}

bool CInstRedrawsSuspended::R2L_GetBoolean(uint32_t, int)
{
    CSynth* engine = GetSynth();
    return engine && engine->GetHoldRedrawCount() > 0;
}
