// The chain placeholder: only its texts.
#include "components/gui/CInstDrawCustom.h"

#include "resources/StringResources.h"

CInstDrawCustom::CInstDrawCustom(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstDrawCustom::GetName()
{
    return LoadResourceString(21426);
}
CString CInstDrawCustom::GetHelp()
{
    return LoadResourceString(21425);
}
