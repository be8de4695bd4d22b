/*
 * Holds what both connector directions share: changing the type, placing and drawing the
 * connector, and finding its label. SetType keeps the type symbol, the cached id and the shared
 * edit count in step, so that a link can tell when its copies are old. The destructor withdraws
 * the connector from a batch that has noted it.
 */
#include "engine/CInstConnector.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/StreamTypeBatch.h"

CInstConnector::~CInstConnector()
{
    // The flags spare the engine lookup for a connector that no batch holds.
    if (!(m_streamTypeNoted || m_streamTypeVisited) || !m_pOwner)
        return;
    if (CSynth* engine = m_pOwner->GetSynth())
        if (StreamTypeBatch* batch = engine->GetStreamTypeBatch())
            batch->Forget(this);
}

std::atomic<uint64_t> CInstConnector::s_editCount{1};

void CInstConnector::SetType(int typeId)
{
    // Taken before the id changes, so setting the same type twice makes both ids equal.
    m_prevType = GetType();
    m_pType = GetConnectorTypeSymbol(typeId);
    const int32_t id = m_pType ? m_pType->GetTypeId() : 0;
    if (id != m_typeId)
    {
        m_typeId = id;
        CountEdit();
    }
}

int CInstConnector::GetAbsoluteX() const
{
    return (m_pOwner ? m_pOwner->m_x : 0) + m_offsetX;
}
int CInstConnector::GetAbsoluteY() const
{
    return (m_pOwner ? m_pOwner->m_y : 0) + m_offsetY;
}
uint32_t CInstConnector::GetTypeColour() const
{
    return m_pType ? m_pType->GetColour() : 0;
}

void CInstConnector::Draw(Gdiplus::Graphics* g, float zoom, float baseX, float baseY, int pass)
{
    if (m_pType && g)
        m_pType->Draw(g, zoom, baseX + m_offsetX, baseY + m_offsetY, pass == 1);
}

CString CInstConnector::LabelOrDefinition(bool output) const
{
    if (!m_label.IsEmpty() || !m_pOwner || !m_pOwner->m_pSymbol)
        return m_label;
    const auto& definitions =
        output ? m_pOwner->m_pSymbol->GetOutputs() : m_pOwner->m_pSymbol->GetInputs();
    if (m_index < definitions.size())
        return definitions[m_index]->description;
    return CString();
}
