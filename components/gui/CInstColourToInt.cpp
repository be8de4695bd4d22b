// Colour channels as integers: alpha on output 0, then red, green, blue; 0 without a colour.
#include "components/gui/CInstColourToInt.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "gui/GuiValues.h"
#include "resources/StringResources.h"

// Splits a packed colour into its channel bytes and holds the helper that passes one trigger to
// four outputs. The colour is pulled from input 0 for each integer asked for, so nothing is stored
// between calls.
void FireFourOutputs(CInst& component, uint32_t stamp)
{
    for (int i = 0; i < 4; ++i)
        if (CInstOutput* out = component.GetOutput(i))
            out->L2R_TriggerId(stamp);
}

CInstColourToInt::CInstColourToInt(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstColourToInt::GetName()
{
    return LoadResourceString(20960);
}

CString CInstColourToInt::GetHelp()
{
    return LoadResourceString(20959);
}

void CInstColourToInt::L2R_TriggerId(uint32_t stamp, int)
{
    FireFourOutputs(*this, stamp);
}

int CInstColourToInt::R2L_GetInt(uint32_t stamp, int outIndex)
{
    if (outIndex < 0 || outIndex > 3)
        return 0;
    CInstInput* in = GetInput(0);
    const ColourValue* colour = in ? in->R2L_GetColor(stamp) : nullptr;
    if (!colour)
        return 0;
    // Output 0 shifts by 24 bits and output 3 by none. For 0xFF204060, output 1 shifts by 16 and
    // the mask leaves 0x20, which is 32.
    return static_cast<int>(colour->argb >> (8 * (3 - outIndex)) & 0xFFu);
}
