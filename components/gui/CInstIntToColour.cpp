// Channel integers into a colour: no clamping, only the low byte of each counts.
#include "components/gui/CInstIntToColour.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "resources/StringResources.h"

CInstIntToColour::CInstIntToColour(int16_t typeId, CSynth*, CInstCustom* parent, int x, int y)
    : CInst(typeId, nullptr, parent, x, y)
{
}

CString CInstIntToColour::GetName()
{
    return LoadResourceString(22615);
}

CString CInstIntToColour::GetHelp()
{
    return LoadResourceString(22614);
}

void CInstIntToColour::L2R_TriggerId(uint32_t stamp, int)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

ColourValue* CInstIntToColour::R2L_GetColor(uint32_t stamp, int)
{
    uint32_t argb = 0;
    // The first pull ends up in the top byte, because the three later shifts move it there: 255,
    // 1, 2, 3 give 0xFF010203.
    for (int i = 0; i < 4; ++i) // alpha, red, green, blue
    {
        CInstInput* in = GetInput(i);
        // The mask wraps rather than clamps: 256 becomes 0 and -1 becomes 255. A missing input
        // counts as 0, which for alpha means fully transparent.
        const uint32_t channel = static_cast<uint32_t>(in ? in->R2L_GetInt(stamp) : 0) & 0xFFu;
        argb = argb << 8 | channel;
    }
    m_colour.argb = argb;
    // The caller gets a pointer to the member, so the next pull overwrites what it points to.
    return &m_colour;
}
