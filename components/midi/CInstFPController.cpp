// The host controller (see CInstFPController.h).
#include "components/midi/CInstFPController.h"

#include "engine/CSynth.h"
#include "engine/HostRequests.h"
#include "platform/mfc/CArchive.h"

#include <cstdio>
#include <cstdlib>

CInstFPController::CInstFPController(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInstMidiBase(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

void CInstFPController::Announce(const CString& oldName, const CString& newName)
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    char value[64];
    std::snprintf(value, sizeof value, "%f", static_cast<double>(m_value));
    char number[kNumberCapacity] = {};
    std::snprintf(number, sizeof number, "%d", m_hostNumber);
    HostControllerAnnouncement data{oldName.GetString(), newName.GetString(), value, number,
                                    kNumberCapacity};
    if (!engine->SendFLHostRequest(host_request::kFLAnnounceController, &data))
        return;
    number[kNumberCapacity - 1] = '\0';
    const long parsed = std::strtol(number, nullptr, 10);
    m_hostNumber = parsed < INT32_MIN || parsed > INT32_MAX ? -1 : static_cast<int32_t>(parsed);
    if (m_hostNumber == -1)
        m_name = CString();
}

void CInstFPController::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex == 0)
    {
        const CString old = m_name;
        m_name = PullString(0);
        Announce(old, m_name);
    }
    else if (inIndex == 1)
    {
        m_value = PullFloat(1);
        Announce(m_name, m_name);
    }
}

void CInstFPController::ReLinkStreamInputs()
{
    const CString old = m_name;
    m_name = PullString(0);
    m_value = PullFloat(1);
    Announce(old, m_name);
}

void CInstFPController::UnregisterFromSynth()
{
    Announce(m_name, CString());
    CInstMidiBase::UnregisterFromSynth();
}

void CInstFPController::SaveBinData(CArchive& ar)
{
    ar << m_hostNumber;
}

void CInstFPController::LoadBinData(CArchive& ar, int16_t)
{
    ar >> m_hostNumber;
}
