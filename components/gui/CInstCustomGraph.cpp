// The editable value list (see CInstCustomGraph.h).
#include "components/gui/CInstCustomGraph.h"

#include "components/strings/StringComponent.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CObject.h"
#include "resources/StringResources.h"

CInstCustomGraph::CInstCustomGraph(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y)
{
    // The loaded values are announced once the load is over.
    QueueForAfterLoad();
}

KESTRUNE_STRING_TEXTS(CInstCustomGraph, 21174, 21173)

void CInstCustomGraph::LoadBinData(CArchive& ar, int16_t)
{
    const int32_t count = ar.ReadValue<int32_t>();
    // The component writes the count itself: anything else is a damaged stream.
    if (count < 0 || count > kMaxValues)
        throw CArchiveException(CArchiveException::badSchema);
    ar.RequireBytes(static_cast<uint64_t>(count) * sizeof(float));
    std::vector<float> values(static_cast<size_t>(count));
    if (count > 0)
        ar.ReadExact(values.data(), values.size() * sizeof(float));
    m_values = std::move(values);
}

void CInstCustomGraph::SaveBinData(CArchive& ar)
{
    arrays::WriteRecord(ar, m_values);
}

void CInstCustomGraph::ReLinkStreamInputs()
{
    CInst::ReLinkStreamInputs();
    Announce();
}

std::vector<float>* CInstCustomGraph::R2L_GetFloatArray(uint32_t, int)
{
    return &m_values;
}

void CInstCustomGraph::Announce()
{
    kestrune::TriggerOutput(this, 0, NewStamp());
}

void CInstCustomGraph::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 0)
    {
        const int n = kestrune::PullInt(this, 0, NewStamp());
        if (n < 1 || n > kMaxValues || static_cast<size_t>(n) == m_values.size())
            return;
        m_values.resize(static_cast<size_t>(n), 0.0f);
        Announce();
        return;
    }
    if (inIndex != 3)
        return;
    // Values set while a schematic is still loading would be overwritten by the load.
    if (CSynth* engine = GetSynth(); engine && !engine->IsLoaded())
        return;
    const int i = kestrune::PullInt(this, 1, NewStamp());
    const float v = kestrune::PullFloat(this, 2, NewStamp());
    if (i < 0 || static_cast<size_t>(i) >= m_values.size())
        return;
    float& slot = m_values[static_cast<size_t>(i)];
    if (slot == v)
        return;
    slot = v;
    Announce();
}
