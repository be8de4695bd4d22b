// The plugin's delay compensation (see CInstVSTDelayCompensation.h).
#include "components/host/CInstVSTDelayCompensation.h"

#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/HostRequests.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

CInstVSTDelayCompensation::CInstVSTDelayCompensation(int16_t typeId, CSynth* engine,
                                                     CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

// The product's own texts of this component are not among the library's resources (its help
// differs in the FL Studio run modes): both answer the catalogue's name.
CString CInstVSTDelayCompensation::GetName()
{
    return LoadResourceString(31951);
}
CString CInstVSTDelayCompensation::GetHelp()
{
    return LoadResourceString(31951);
}

int CInstVSTDelayCompensation::PullDelay(uint32_t stamp)
{
    CInstInput* input = GetInput(0);
    return input ? input->R2L_GetInt(stamp) : 0;
}

int CInstVSTDelayCompensation::GetDelay()
{
    if (!m_set)
        m_delay = PullDelay(NewStamp());
    return m_delay;
}

void CInstVSTDelayCompensation::L2R_TriggerId(uint32_t stamp, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    m_delay = PullDelay(stamp);
    m_set = true;
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    if (IsExportedRunMode())
        engine->SetHostInitialDelay(m_delay);
    else if (IsFLStudioMode())
    {
        int32_t delay = m_delay;
        engine->SendFLHostRequest(host_request::kFLSetInitialDelay, &delay);
    }
}
