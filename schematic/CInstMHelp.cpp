// The module help component: its help text, read from input 0 when asked.
#include "schematic/CInstMHelp.h"

#include "engine/CInstInput.h"
#include "resources/StringResources.h"

CInstMHelp::CInstMHelp(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CString CInstMHelp::GetName()
{
    return LoadResourceString(23371);
}
CString CInstMHelp::GetHelp()
{
    return LoadResourceString(23370);
}

CString CInstMHelp::GetText()
{
    CInstInput* input = GetInput(0);
    if (!input)
        return CString();
    CString text = input->R2L_GetString(NewStamp());
    text.Replace("\\n", "\n");
    return text;
}
