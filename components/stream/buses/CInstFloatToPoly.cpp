#include "components/stream/buses/CInstFloatToPoly.h"

#include "engine/CInstInput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSoundProcess.h"

#include <cstring>

CInstFloatToPoly::CInstFloatToPoly(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInst(typeId, engine, parent, x, y)
{
}

CString CInstFloatToPoly::GetName()
{
    return CString("Float To Poly");
}
CString CInstFloatToPoly::GetHelp()
{
    return CString("Writes an event float into a poly stream when the voice starts");
}

float CInstFloatToPoly::PullValue()
{
    return m_inputs.empty() ? 0.0f : m_inputs[0]->R2L_GetFloat(NewStamp());
}

void CInstFloatToPoly::L2R_TriggerId(uint32_t, int)
{
    m_value = PullValue();
}

void CInstFloatToPoly::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocStamp))
        return;
    m_offset = *next;
    *next += 16;
}

int CInstFloatToPoly::R2L_GetOffset(int)
{
    return m_offset;
}

void CInstFloatToPoly::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int channel,
                                              int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_initStamp))
        return;
    m_value = PullValue();
    if (!process || !process->GetDataMemory() || channel < 0 || channel > 3)
        return;
    const int at = m_offset + 4 * channel;
    if (at < 0 || at + 4 > process->GetDataSize())
        return;
    std::memcpy(process->GetDataMemory() + at, &m_value, sizeof m_value);
}
