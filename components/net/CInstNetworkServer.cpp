// The network server (see CInstNetworkServer.h).
#include "components/net/CInstNetworkServer.h"

#include "components/values/ComponentTexts.h"
#include "platform/text/StringUtils.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

KESTRUNE_COMPONENT_TEXTS(CInstNetworkServer, 23791, 23790)

CInstNetworkServer::CInstNetworkServer(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstNetworkBase(kTypeId, engine, parent, x, y)
{
    for (CSyncInstSocket& socket : m_sockets)
    {
        socket.SetOwner(m_handle);
        socket.SetServerMode(true);
    }
    PickListener();
    QueueForAfterLoad();
    RegisterWithParentModule();
}

CInstNetworkServer::~CInstNetworkServer()
{
    UnregisterFromParentModule();
    for (CSyncInstSocket& socket : m_sockets)
        socket.Close();
}

bool CInstNetworkServer::TriggersOnInput(int inIndex)
{
    return inIndex == 5 || inIndex == 7;
}

void CInstNetworkServer::SetHexMode(bool on)
{
    m_hexMode = on;
    for (CSyncInstSocket& socket : m_sockets)
        socket.m_hexMode = on;
}

void CInstNetworkServer::ReLinkStreamInputs()
{
    m_logOn = PullBool(8, NewStamp());
    SetHexMode(PullBool(6, NewStamp()));
    for (int out = 0; out < 4; ++out)
        TriggerOutput(out, NewStamp());
}

void CInstNetworkServer::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    Stop();
}

bool CInstNetworkServer::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == 0 && m_running;
}

CString CInstNetworkServer::R2L_GetString(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case 1:
        return m_ipText;
    case 2:
        return m_received;
    case 4:
        return m_logOn ? m_log : CString();
    }
    return CString();
}

void CInstNetworkServer::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case 3:
        m_logOn = PullBool(8, stamp);
        if (!m_running && m_listener < 0)
            PickListener();
        Start();
        break;
    case 4:
        Stop();
        break;
    case 6:
        SetHexMode(PullBool(6, NewStamp()));
        break;
    case 7:
        SendData();
        break;
    case 8:
        m_logOn = PullBool(8, stamp);
        break;
    case 9:
        m_log.Empty();
        m_received.Empty();
        TriggerOutput(2, stamp);
        TriggerOutput(4, stamp);
        break;
    }
}

void CInstNetworkServer::PickListener()
{
    m_listener = -1;
    for (int slot = 0; slot < kSlots; ++slot)
        if (!m_sockets[static_cast<size_t>(slot)].IsOpen())
        {
            m_listener = slot;
            return;
        }
    AddLog(FormatString("Exceeded max number of sockets (%d)", kSlots));
}

void CInstNetworkServer::Start()
{
    if (m_listener < 0)
        return;
    CSyncInstSocket& listener = m_sockets[static_cast<size_t>(m_listener)];
    if (listener.IsOpen())
        return; // a start while this slot listens already: it goes on listening
    const CString address = PullString(0, NewStamp());
    m_portText.Format("%d", PullInt(1, NewStamp()));
    m_tcp = ReadProtocolIsTcp(2, NewStamp());
    bool created;
    if (m_tcp)
    {
        listener.SetAddressedMode(false);
        // Address reuse: on this system the connections a listener accepted keep its port,
        // and the next listener of that port could not bind without it (it still refuses a
        // port that another socket listens on).
        created = listener.CreateServerSocket(address, m_portText, AF_INET, SOCK_STREAM,
                                              CSocketComm::kReuseAddress);
    }
    else
    {
        listener.SetAddressedMode(true);
        created = listener.CreateServerSocket(address, m_portText, AF_INET, SOCK_DGRAM,
                                              CSocketComm::kBroadcast);
    }
    const bool wasRunning = m_running;
    m_running = created && listener.StartWatch();
    if (created && !m_running)
        listener.Close();
    TriggerOutput(0, NewStamp());
    if (m_running && !wasRunning)
    {
        char ip[64] = {};
        char host[256] = {};
        GetLocalIpText(ip, sizeof ip);
        GetLocalHostName(host, sizeof host);
        m_ipText = ip;
        AddLog(CString("Server now running on: ") + host + ", IP: " + m_ipText +
               " Port: " + m_portText);
    }
    if (!m_running)
        AddLog("Could not start server, port may already be in use");
    if (m_running != wasRunning)
        SendText(m_running ? kRunningTag : kNotRunningTag);
    TriggerOutput(1, NewStamp());
}

void CInstNetworkServer::Stop()
{
    if (!m_running)
        return;
    SendText(kNotRunningTag);
    for (CSyncInstSocket& socket : m_sockets)
        socket.Close();
    m_running = false;
    TriggerOutput(0, NewStamp());
    m_ipText.Empty();
    TriggerOutput(1, NewStamp());
    AddLog("Server stopped running");
}

void CInstNetworkServer::SendToClients(const std::vector<uint8_t>& bytes)
{
    if (m_tcp)
    {
        for (int slot = 0; slot < kSlots; ++slot)
        {
            CSyncInstSocket& socket = m_sockets[static_cast<size_t>(slot)];
            if (slot != m_listener && socket.IsOpen())
                socket.WriteData(bytes.data(), static_cast<int>(bytes.size()),
                                 CSocketComm::kInfinite);
        }
        return;
    }
    if (m_listener < 0)
        return;
    SocketAddress everyone;
    BuildSocketAddress(&everyone, nullptr, m_portText.GetString(), AF_INET);
    everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    std::vector<uint8_t> block(sizeof everyone + bytes.size());
    std::memcpy(block.data(), &everyone, sizeof everyone);
    std::copy(bytes.begin(), bytes.end(), block.begin() + sizeof everyone);
    m_sockets[static_cast<size_t>(m_listener)].WriteData(
        block.data(), static_cast<int>(block.size()), CSocketComm::kInfinite);
}

void CInstNetworkServer::SendData()
{
    SendDataText(m_running, 5, 3,
                 [this](const std::vector<uint8_t>& bytes) { SendToClients(bytes); });
}

void CInstNetworkServer::SendText(std::string_view text)
{
    if (!m_running)
        return AddLog("No connection - cannot send data");
    const size_t n = std::min<size_t>(text.size(), 255);
    if (n > 0)
        SendToClients(std::vector<uint8_t>(text.begin(), text.begin() + n));
}

void CInstNetworkServer::OnSocketStatus(int status, int slot)
{
    if (!m_tcp || slot < 0)
        return;
    if (status == CSocketComm::kAccepted)
    {
        PickListener();
        Start();
    }
    else if (status == CSocketComm::kAcceptFailed || status == CSocketComm::kReadFailed)
    {
        m_sockets[static_cast<size_t>(slot)].Close();
        if (m_listener < 0)
        {
            PickListener();
            Start();
        }
    }
}

void CInstNetworkServer::OnSyncEvent(SyncEvent* event)
{
    switch (event->m_code)
    {
    case CSyncInstSocket::kEventData:
        if (const CString* text = event->AsString())
        {
            if (text->View() == kStatusQueryTag)
                return SendText(kRunningTag);
            m_received = *text;
            AddLog(FormatString("Received %d bytes : \"%s\"", ReceivedCount(*text),
                                text->GetString()));
            TriggerOutput(2, NewStamp());
        }
        break;
    case CSyncInstSocket::kEventStatusText:
        if (const CString* text = event->AsString())
            AddLog(*text);
        break;
    case CSyncInstSocket::kEventStatus:
        if (const SocketStatusRecord* record = CSyncInstSocket::GetStatusRecord(event))
            for (int slot = 0; slot < kSlots; ++slot)
                if (&m_sockets[static_cast<size_t>(slot)] == record->socket)
                    OnSocketStatus(record->status, slot);
        break;
    }
}
