#include "engine/StreamTypeBatch.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <algorithm>

namespace
{
// A component the batch took out of its module is still reached by its own links' ends, but
// what it would send from there was sent, without the batch, while the rest of the schematic
// was as it stood then: sent now it would work on what the batch made of the schematic since.
bool IsInItsModule(CInst* component)
{
    CInstCustom* parent = component->GetParent();
    return !parent || !parent->m_pContents ||
           parent->m_pContents->GetComponent(component->m_index) == component;
}
} // namespace

void StreamTypeBatch::Defer(CInstConnector* connector, bool input)
{
    if (connector->m_streamTypeNoted)
        return;
    connector->m_streamTypeNoted = true;
    m_noted.push_back({connector, connector->m_pOwner, input});
}

void StreamTypeBatch::Forget(CInstConnector* connector)
{
    if (connector->m_streamTypeVisited)
    {
        connector->m_streamTypeVisited = false;
        std::replace(m_visitedInputs.begin(), m_visitedInputs.end(), connector,
                     static_cast<CInstConnector*>(nullptr));
    }
    if (!connector->m_streamTypeNoted)
        return;
    connector->m_streamTypeNoted = false;
    for (Noted& n : m_noted)
        if (n.connector == connector)
            n.connector = nullptr;
}

void StreamTypeBatch::Flush()
{
    m_flushing = true;
    // An update sends no link change of its own, but an index keeps the walk valid if one did.
    for (size_t i = 0; i < m_noted.size(); ++i)
    {
        const Noted n = m_noted[i];
        if (!n.connector)
            continue;
        n.connector->m_streamTypeNoted = false;
        if (!IsInItsModule(n.owner))
            continue;
        if (n.input)
            static_cast<CInstInput*>(n.connector)->SendStreamTypeUpdate();
        else
            static_cast<CInstOutput*>(n.connector)->SendStreamTypeUpdate();
    }
    m_noted.clear();
    for (CInstConnector* input : m_visitedInputs)
        if (input)
            input->m_streamTypeVisited = false;
    m_visitedInputs.clear();
    m_visited.clear();
    m_flushing = false;
}

bool StreamTypeBatch::FirstVisit(const CInst* component, int inIndex, CInstConnector* input)
{
    if (input)
    {
        if (input->m_streamTypeVisited)
            return false;
        input->m_streamTypeVisited = true;
        m_visitedInputs.push_back(input);
        return true;
    }
    // Connector indexes are below 256: the low byte holds the input, the rest the address.
    const uint64_t key = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(component)) << 8) |
                         static_cast<uint8_t>(inIndex);
    return m_visited.insert(key).second;
}

StreamTypeHold::StreamTypeHold(CSynth* engine) : m_pEngine(engine)
{
    if (m_pEngine)
        m_pEngine->HoldStreamTypeUpdates();
}

StreamTypeHold::~StreamTypeHold()
{
    if (m_pEngine)
        m_pEngine->ReleaseStreamTypeUpdates();
}
