// The generic HID component (see CInstHID.h).
#include "components/devices/CInstHID.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"

// One HidLink is listed, opened, closed and written to by input triggers, and polled on each tick
// for failure and new reports. IsOpen tells the link's real state and m_connected the one shown on
// output 0; the tick brings them together. The virtual operations are called from here too, so an
// override also changes this class's own flow.
KESTRUNE_COMPONENT_TEXTS(CInstHID, 22437, 22436)

CInstHID::CInstHID(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstTicker10(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CInstHID::~CInstHID()
{
    // The link is closed directly because CloseDevice would also trigger output 0 during
    // destruction.
    m_link.Close();
}

void CInstHID::TriggerOutput(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

void CInstHID::UnregisterFromSynth()
{
    CInstTicker10::UnregisterFromSynth();
    m_link.Close();
    m_connected = false;
    m_reportText.Empty();
}

void CInstHID::ReLinkStreamInputs()
{
    // The lists are filled before their outputs are triggered, so readers get the current devices.
    RefreshDeviceList();
    const uint32_t stamp = NewStamp();
    for (int out = 0; out < 5; ++out)
        TriggerOutput(out, stamp);
}

bool CInstHID::TriggersOnInput(int)
{
    return false;
}

bool CInstHID::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_connected;
}

CString CInstHID::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == 4 ? m_reportText : CString();
}

std::vector<CString>* CInstHID::R2L_GetStringArray(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 1:
        return &m_products;
    case 2:
        return &m_manufacturers;
    case 3:
        return &m_ids;
    default:
        return nullptr;
    }
}

void CInstHID::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 1:
        OpenDevice(-1);
        break;
    case 2:
        CloseDevice();
        // CloseDevice empties the report text but triggers only output 0, so output 4 is announced
        // here.
        TriggerOutput(4, stamp);
        break;
    case 4:
        if (IsOpen())
        {
            CInstInput* in = GetInput(3);
            m_link.SendReport(in ? in->R2L_GetString(stamp) : CString());
        }
        break;
    case 5:
        RefreshDeviceList();
        for (int out = 1; out <= 3; ++out)
            TriggerOutput(out, stamp);
        break;
    default:
        break;
    }
}

void CInstHID::CloseDevice()
{
    if (!IsOpen())
        return;
    const uint32_t stamp = NewStamp();
    m_link.Close();
    m_connected = false;
    m_reportText.Empty();
    TriggerOutput(0, stamp);
}

void CInstHID::OnReportReceived(const CString&)
{
    TriggerOutput(4, NewStamp());
}

bool CInstHID::QueueReport(const CString& report)
{
    if (!IsOpen())
        return false;
    m_link.QueueReport(report);
    return true;
}

void CInstHID::OnDeviceLost() {}

void CInstHID::RemoveQueuedReports(const CString& text)
{
    m_link.RemoveQueued(text);
}

bool CInstHID::IsOpen()
{
    return m_link.IsOpen();
}

CString CInstHID::GetLastReport()
{
    return m_link.GetLastReport();
}

void CInstHID::OnOpenTick() {}

bool CInstHID::OpenDevice(int index)
{
    const uint32_t stamp = NewStamp();
    // Closing comes before the index checks, so a bad index still ends the earlier connection.
    CloseDevice();
    // A negative index means input 0 decides; without that input, nothing opens.
    if (index < 0)
    {
        CInstInput* in = GetInput(0);
        index = in ? in->R2L_GetInt(stamp) : -1;
        if (index < 0)
            return m_connected;
    }
    // With three devices listed, 2 is the last valid index and 3 is refused.
    if (static_cast<size_t>(index) >= m_ids.size())
        return m_connected;
    m_link.Start(index);
    if (IsOpen())
    {
        m_connected = true;
        TriggerOutput(0, stamp);
    }
    return m_connected;
}

void CInstHID::RefreshDeviceList()
{
    m_link.Enumerate(m_products, m_manufacturers, m_ids);
}

void CInstHID::OnTick()
{
    m_link.CloseIfFailed();
    if (m_connected && !IsOpen())
    {
        // Cleared before the hook, so an override of OnDeviceLost already sees the component as
        // disconnected.
        m_connected = false;
        TriggerOutput(0, NewStamp());
        OnDeviceLost();
    }
    if (IsOpen())
        PollReport();
}

void CInstHID::PollReport()
{
    const CString report = GetLastReport();
    // A report equal to the last one shown does not reach the hook. The new text is stored first,
    // since the hook's trigger makes readers fetch it.
    if (!(report == m_reportText))
    {
        m_reportText = report;
        OnReportReceived(CString(report));
    }
    // Runs on every tick with an open device, whether or not a report arrived.
    OnOpenTick();
}
