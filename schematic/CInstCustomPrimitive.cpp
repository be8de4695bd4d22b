#include "schematic/CInstCustomPrimitive.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/mfc/CArchive.h"

CInstCustomPrimitive::CInstCustomPrimitive(int typeId, CSynth* engine, CInstCustom* parent, int x,
                                           int y, int resourceId)
    : CInstCustom(typeId, engine, parent, x, y)
{
    try
    {
        LoadFromResource(resourceId);
    }
    catch (const CArchiveException&)
    {
        // The inside stays empty; the component still takes part in every pass.
    }
    // The resource's record carries a position of its own.
    m_x = static_cast<uint16_t>(x);
    m_y = static_cast<uint16_t>(y);
    UpdateInOuts();
}

void CInstCustomPrimitive::UpdateInOuts()
{
    CInstCustom::UpdateInOuts();
    const int width = m_pSymbol ? static_cast<int>(m_pSymbol->GetBox().Width) : GetGridWidth();
    for (size_t i = 0; i < m_inputs.size(); ++i)
    {
        m_inputs[i]->m_offsetX = 0;
        m_inputs[i]->m_offsetY = static_cast<int16_t>(3 + 2 * i);
    }
    for (size_t i = 0; i < m_outputs.size(); ++i)
    {
        m_outputs[i]->m_offsetX = static_cast<int16_t>(width - 2);
        m_outputs[i]->m_offsetY = static_cast<int16_t>(3 + 2 * i);
    }
}
