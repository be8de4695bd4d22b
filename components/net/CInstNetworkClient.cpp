// The network client (see CInstNetworkClient.h).
#include "components/net/CInstNetworkClient.h"

#include "components/values/ComponentTexts.h"
#include "platform/text/StringUtils.h"

#include <arpa/inet.h>
#include <sys/socket.h>

KESTRUNE_COMPONENT_TEXTS(CInstNetworkClient, 23789, 23788)

CInstNetworkClient::CInstNetworkClient(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstNetworkBase(kTypeId, engine, parent, x, y)
{
    m_comm.SetOwner(m_handle);
    QueueForAfterLoad();
    RegisterWithParentModule();
}

CInstNetworkClient::~CInstNetworkClient()
{
    UnregisterFromParentModule();
    m_comm.Close(); // no socket thread may post once the component goes
}

bool CInstNetworkClient::TriggersOnInput(int inIndex)
{
    return inIndex == 0 || inIndex == 6 || inIndex == 8;
}

void CInstNetworkClient::ReLinkStreamInputs()
{
    m_logOn = PullBool(9, NewStamp());
    m_hexMode = m_comm.m_hexMode = PullBool(7, NewStamp());
    for (int out = 0; out < 4; ++out)
        TriggerOutput(out, NewStamp());
}

void CInstNetworkClient::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    Disconnect();
}

bool CInstNetworkClient::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_connected;
}

CString CInstNetworkClient::R2L_GetString(uint32_t, int outIndex)
{
    if (outIndex == 1)
        return m_received;
    if (outIndex == 3)
        return m_log;
    return CString();
}

void CInstNetworkClient::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    m_logOn = PullBool(9, NewStamp());
    switch (inIndex)
    {
    case 4:
        Connect();
        break;
    case 5:
        Disconnect();
        break;
    case 7:
        m_hexMode = m_comm.m_hexMode = PullBool(7, NewStamp());
        break;
    case 8:
        SendData();
        break;
    case 10:
        m_log.Empty();
        TriggerOutput(3, stamp);
        break;
    }
}

void CInstNetworkClient::Connect()
{
    const CString address = PullString(0, NewStamp());
    const int port = PullInt(1, NewStamp());
    const int localPort = PullInt(2, NewStamp());
    m_tcp = ReadProtocolIsTcp(3, NewStamp());
    m_portText.Format("%d", port);
    // The result is not used: progress arrives as device events.
    m_comm.ConnectTo(address, m_portText, FormatString("%d", localPort), AF_INET,
                     m_tcp ? SOCK_STREAM : SOCK_DGRAM);
}

void CInstNetworkClient::OnConnected()
{
    const CString address = PullString(0, NewStamp());
    m_portText.Format("%d", PullInt(1, NewStamp()));
    m_connected = m_comm.StartWatch();
    TriggerOutput(0, NewStamp());
    if (!m_connected)
        return AddLog("Couldn't find server - no connection made");
    if (m_tcp)
        return AddLog("Connection established with server: " + address + " on port " + m_portText);
    SocketAddress local{};
    m_comm.GetLocalAddress(&local);
    const uint32_t ip = ntohl(local.sin_addr.s_addr);
    AddLog("Socket created " + FormatString("IP: %u.%u.%u.%u, Port: %d", ip >> 24, (ip >> 16) & 255,
                                            (ip >> 8) & 255, ip & 255, ntohs(local.sin_port)));
}

void CInstNetworkClient::Disconnect()
{
    if (!m_connected)
        return;
    m_comm.Close();
    m_connected = m_comm.IsOpen();
    TriggerOutput(0, NewStamp());
    AddLog("Socket closed");
}

void CInstNetworkClient::SendData()
{
    SendDataText(m_connected, 6, 2,
                 [this](const std::vector<uint8_t>& bytes) {
                     m_comm.WriteData(bytes.data(), static_cast<int>(bytes.size()),
                                      CSocketComm::kInfinite);
                 });
}

void CInstNetworkClient::OnSyncEvent(SyncEvent* event)
{
    switch (event->m_code)
    {
    case CSyncInstSocket::kEventConnected:
        OnConnected();
        break;
    case CSyncInstSocket::kEventData:
        if (const CString* text = event->AsString())
        {
            m_received = *text;
            AddLog(FormatString("Received %d bytes : \"%s\"", ReceivedCount(*text),
                                text->GetString()));
            TriggerOutput(1, NewStamp());
        }
        break;
    case CSyncInstSocket::kEventStatusText:
        if (const CString* text = event->AsString())
            AddLog(*text);
        break;
    case CSyncInstSocket::kEventStatus:
        if (const SocketStatusRecord* record = CSyncInstSocket::GetStatusRecord(event))
            if (m_tcp && record->status == CSocketComm::kReadFailed &&
                record->generation == m_comm.GetGeneration()) // not a closed socket's
                Disconnect();
        break;
    case CSyncInstSocket::kEventTrying:
        if (m_tcp)
            if (const CString* text = event->AsString())
                AddLog(*text);
        break;
    }
}
