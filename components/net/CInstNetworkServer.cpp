// The network server (see CInstNetworkServer.h).
#include "components/net/CInstNetworkServer.h"

#include "components/values/ComponentTexts.h"
#include "platform/text/StringUtils.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

KESTRUNE_COMPONENT_TEXTS(CInstNetworkServer, 23791, 23790)

CInstNetworkServer::CInstNetworkServer(int16_t, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstNetworkBase(kTypeId, engine, parent, x, y)
{
    for (CSyncInstSocket& socket : m_sockets)
    {
        socket.SetOwner(m_handle);
        socket.SetServerMode(true);
        socket.SetIdleLimit(kIdleLimitMs);
        socket.SetQueryText(std::string(kStatusQueryTag));
    }
    m_acceptor.SetOwner(m_handle);
    m_acceptor.SetServerMode(true);
    m_acceptor.SetKeepListening(true);
    PickListener();
    QueueForAfterLoad();
    RegisterWithParentModule();
}

CInstNetworkServer::~CInstNetworkServer()
{
    UnregisterFromParentModule();
    m_acceptor.Close();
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

bool CInstNetworkServer::OpenAcceptor(const CString& address)
{
    // Address reuse: a server stopped and started again binds its port while the connections
    // it had are still closing (it still refuses a port that another socket listens on).
    if (!m_acceptor.CreateServerSocket(address, m_portText, AF_INET, SOCK_STREAM,
                                       CSocketComm::kReuseAddress))
        return false;
    int free = 0;
    for (CSyncInstSocket& socket : m_sockets)
        free += socket.IsOpen() ? 0 : 1;
    m_acceptor.AllowAccepts(free);
    if (m_acceptor.StartWatch())
        return true;
    m_acceptor.Close();
    return false;
}

void CInstNetworkServer::Start()
{
    if (m_listener < 0 || m_running)
        return; // a start while running: the server goes on as it is
    const CString address = PullString(0, NewStamp());
    m_portText.Format("%d", PullInt(1, NewStamp()));
    m_tcp = ReadProtocolIsTcp(2, NewStamp());
    if (m_tcp)
        m_running = OpenAcceptor(address);
    else
    {
        CSyncInstSocket& listener = m_sockets[static_cast<size_t>(m_listener)];
        listener.SetAddressedMode(true);
        const bool created = listener.CreateServerSocket(address, m_portText, AF_INET, SOCK_DGRAM,
                                                         CSocketComm::kBroadcast);
        m_running = created && listener.StartWatch();
        if (created && !m_running)
            listener.Close();
    }
    TriggerOutput(0, NewStamp());
    if (m_running)
    {
        char ip[64] = {};
        char host[256] = {};
        GetLocalIpText(ip, sizeof ip);
        GetLocalHostName(host, sizeof host);
        m_ipText = ip;
        AddLog(CString("Server now running on: ") + host + ", IP: " + m_ipText +
               " Port: " + m_portText);
        SendText(kRunningTag);
    }
    else
        AddLog("Could not start server, port may already be in use");
    TriggerOutput(1, NewStamp());
}

void CInstNetworkServer::Stop()
{
    if (!m_running)
        return;
    SendText(kNotRunningTag);
    m_acceptor.Close();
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
        // Never waits: a client that stopped reading is shut when its queue is full (the log
        // says so), and the others go on.
        for (CSyncInstSocket& socket : m_sockets)
            if (socket.IsOpen())
                socket.WriteData(bytes.data(), static_cast<int>(bytes.size()),
                                 CSocketComm::kInfinite);
        return;
    }
    SocketAddress everyone;
    BuildSocketAddress(&everyone, nullptr, m_portText.GetString(), AF_INET);
    everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    SendDatagram(everyone, bytes);
}

void CInstNetworkServer::SendDatagram(const SocketAddress& to, const std::vector<uint8_t>& bytes)
{
    if (m_listener < 0)
        return;
    std::vector<uint8_t> block(sizeof to + bytes.size());
    std::memcpy(block.data(), &to, sizeof to);
    std::copy(bytes.begin(), bytes.end(), block.begin() + sizeof to);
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
    if (status == CSocketComm::kAcceptFailed || status == CSocketComm::kReadFailed)
    {
        m_sockets[static_cast<size_t>(slot)].Close();
        m_acceptor.AllowAccepts(1);
        if (m_listener < 0)
            PickListener();
    }
}

void CInstNetworkServer::OnAccepted(SyncEvent* event)
{
    const int fd = CSyncInstSocket::TakeAcceptedSocket(event);
    if (fd < 0)
        return;
    if (!m_running || !m_tcp || m_listener < 0)
    {
        close(fd); // a stopped server's late accept (it had a slot granted then)
        return;
    }
    CSyncInstSocket& slot = m_sockets[static_cast<size_t>(m_listener)];
    slot.SetAddressedMode(false);
    if (!slot.Adopt(fd) || !slot.StartWatch())
    {
        slot.Close();
        m_acceptor.AllowAccepts(1);
        return;
    }
    PickListener();
}

void CInstNetworkServer::OnSyncEvent(SyncEvent* event)
{
    switch (event->m_code)
    {
    case CSyncInstSocket::kEventData:
        if (const CString* text = event->AsString())
        {
            if (text->View() == kStatusQueryTag)
            {
                const SocketAddress* sender = CSyncInstSocket::GetSender(event);
                if (m_tcp || !sender)
                    return SendText(kRunningTag);
                if (m_running)
                    SendDatagram(*sender,
                                 std::vector<uint8_t>(kRunningTag.begin(), kRunningTag.end()));
                return;
            }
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
        {
            if (record->generation != record->socket->GetGeneration())
                break; // from before that socket was last closed
            if (record->socket == &m_acceptor)
            {
                if (record->status == CSocketComm::kAccepted)
                    OnAccepted(event);
                else if (record->status == CSocketComm::kAcceptFailed && m_running)
                {
                    // The listener failed for good: it is made again on the server's port
                    // (a start would refuse while every slot is taken); where it cannot be,
                    // the server stops, its clients with it.
                    m_acceptor.Close();
                    if (!OpenAcceptor(PullString(0, NewStamp())))
                        Stop();
                }
                break;
            }
            for (int slot = 0; slot < kSlots; ++slot)
                if (&m_sockets[static_cast<size_t>(slot)] == record->socket)
                    OnSocketStatus(record->status, slot);
        }
        break;
    }
}
