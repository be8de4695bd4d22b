#include "components/gui/CInstExeBackCol.h"

#include "components/strings/StringComponent.h"
#include "engine/CInstInput.h"
#include "gui/GuiValues.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

CInstExeBackCol::CInstExeBackCol(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

KESTRUNE_STRING_TEXTS(CInstExeBackCol, 21639, 21638)

// Payload, no version gate:
//   uint8 red | uint8 green | uint8 blue        (the alpha is not kept: loads as 0xFF)
void CInstExeBackCol::LoadBinData(CArchive& ar, int16_t)
{
    uint8_t red = 0, green = 0, blue = 0;
    ar >> red >> green >> blue;
    m_colour = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

void CInstExeBackCol::SaveBinData(CArchive& ar)
{
    ar << static_cast<uint8_t>(m_colour >> 16) << static_cast<uint8_t>(m_colour >> 8)
       << static_cast<uint8_t>(m_colour);
}

void CInstExeBackCol::L2R_TriggerId(uint32_t stamp, int)
{
    CInstInput* in = GetInput(0);
    if (const ColourValue* colour = in ? in->R2L_GetColor(stamp) : nullptr)
        m_colour = colour->argb;
}
