// The socket layer (see CSocketComm.h).
#include "components/net/CSocketComm.h"

#include "components/devices/CSyncInst.h"
#include "components/devices/SyncEvent.h"
#include "platform/text/StringUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

// One connect in progress, shared by the socket object and its connect thread.
struct ConnectAttempt
{
    ~ConnectAttempt()
    {
        if (fd >= 0)
            close(fd);
        if (wakeFd >= 0)
            close(wakeFd);
    }

    std::mutex mutex; // guards fd, abandoned, connected and finished
    int fd = -1;      // the pending socket until it is taken over or closed
    int wakeFd = -1;  // eventfd: the object abandons the attempt
    bool abandoned = false;
    bool connected = false; // fd is connected and waits to be taken over
    bool finished = false;  // the thread is done (connected or failed)
    std::string host;
    std::string port;
    int family = AF_INET;
    int type = SOCK_STREAM;
    std::function<void(int)> report; // called with the object's ConnectReport values
};

namespace
{
bool ResolveName(const char* host, uint32_t* address)
{
    in_addr dotted{};
    if (inet_pton(AF_INET, host, &dotted) == 1)
    {
        *address = ntohl(dotted.s_addr);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    *address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

// The port of a text: its number when it starts with a digit, else the named service's.
uint16_t PortOf(const char* port)
{
    if (!port || !*port)
        return 0;
    if (*port >= '0' && *port <= '9')
        return static_cast<uint16_t>(std::strtoul(port, nullptr, 10));
    if (const servent* service = getservbyname(port, nullptr))
        return ntohs(static_cast<uint16_t>(service->s_port));
    return 0;
}

bool CopyText(const std::string& text, char* buffer, size_t size)
{
    if (!buffer)
    {
        errno = EINVAL;
        return false;
    }
    if (text.size() + 1 > size)
    {
        errno = ENOBUFS;
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void SetBlocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void WakeUp(int eventFd)
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

void DrainWakeUps(int eventFd)
{
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(eventFd, &count, sizeof count);
}

int PollRetrying(pollfd* fds, nfds_t count, int timeoutMs)
{
    int n;
    do
        n = poll(fds, count, timeoutMs);
    while (n < 0 && errno == EINTR);
    return n;
}

// A peer that vanished (cable, power, a crashed host) is noticed within about two minutes
// instead of never: idle 60 s, then six probes 10 s apart.
void SetKeepalive(int fd)
{
    const int on = 1, idle = 60, interval = 10, probes = 6;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Sends from the queue's front (`offset` bytes of it already gone) as far as the kernel takes
// it without waiting. Answers the bytes sent, or -1 when the connection failed.
ssize_t SendWithoutWaiting(int fd, std::deque<std::vector<uint8_t>>& queue, size_t& offset)
{
    ssize_t sent = 0;
    while (!queue.empty())
    {
        std::vector<uint8_t>& front = queue.front();
        const ssize_t n =
            send(fd, front.data() + offset, front.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN ? sent : -1;
        sent += n;
        offset += static_cast<size_t>(n);
        if (offset == front.size())
        {
            queue.pop_front();
            offset = 0;
        }
    }
    return sent;
}

// Sends what is left of the queue of a closed socket for up to `ms`, then closes it; it owns
// the descriptor and the bytes and sees nothing else.
void Linger(int fd, std::deque<std::vector<uint8_t>> queue, size_t offset, uint32_t ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!queue.empty())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd out = {fd, POLLOUT, 0};
        if (left <= 0 || PollRetrying(&out, 1, static_cast<int>(left)) <= 0 ||
            !(out.revents & POLLOUT) || SendWithoutWaiting(fd, queue, offset) < 0)
            break;
    }
    // Half-closed, then read to the peer's end: a close with unread bytes would answer with a
    // reset and drop what the kernel still has to send.
    shutdown(fd, SHUT_WR);
    char sink[4096];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd in = {fd, POLLIN, 0};
        if (left <= 0 || PollRetrying(&in, 1, static_cast<int>(left)) <= 0 ||
            recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0)
            break;
    }
    close(fd);
}

// A status report's event: it owns the record whose address its integer payload carries.
class SyncEventSocketStatus final : public SyncEvent
{
  public:
    explicit SyncEventSocketStatus(const SocketStatusRecord& record)
        : SyncEvent(CSyncInstSocket::kEventStatus), m_record(record),
          m_value(reinterpret_cast<intptr_t>(&m_record))
    {
    }
    ~SyncEventSocketStatus() override
    {
        if (m_record.acceptedFd >= 0)
            close(m_record.acceptedFd); // nobody took the connection: it is not left open
    }
    int64_t* AsInt() override { return &m_value; }
    SocketStatusRecord m_record;
    int64_t m_value;
};

// The data of a datagram with its sender, so that an answer can go to that sender alone.
class SyncEventDatagram final : public SyncEvent
{
  public:
    SyncEventDatagram(const CString& text, const SocketAddress& sender)
        : SyncEvent(CSyncInstSocket::kEventData), m_value(text), m_sender(sender)
    {
    }
    CString* AsString() override { return &m_value; }
    int64_t PayloadBytes() const override { return m_value.GetLength(); }
    CString m_value;
    SocketAddress m_sender;
};
} // namespace

bool IsSamePeer(const SocketAddress& a, const SocketAddress& b)
{
    return std::memcmp(&a, &b, 8) == 0;
}

bool BuildSocketAddress(SocketAddress* address, const char* host, const char* port, int family)
{
    std::memset(address, 0, sizeof *address);
    address->sin_family = static_cast<sa_family_t>(family);
    address->sin_port = htons(PortOf(port));
    if (!host)
        return true;
    uint32_t resolved = 0;
    if (!*host || !ResolveName(host, &resolved))
        return false; // never the broadcast address in place of a name that did not resolve
    address->sin_addr.s_addr = htonl(resolved);
    return resolved != 0 || address->sin_port != 0;
}

uint32_t ResolveHostAddress(const char* host)
{
    uint32_t address = 0;
    return host && *host && ResolveName(host, &address) ? address : INADDR_BROADCAST;
}

namespace
{
bool FirstInterfaceAddress(uint32_t* address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* a = list; a; a = a->ifa_next)
    {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        const bool loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (found && loopback)
            continue;
        *address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        found = true;
        if (!loopback)
            break;
    }
    freeifaddrs(list);
    return found;
}
} // namespace

bool GetLocalIpText(char* buffer, size_t size)
{
    if (!buffer)
        return CopyText({}, buffer, size);
    char name[256] = {};
    uint32_t address = 0;
    // A machine whose name is in no hosts file or resolver (a container, a chroot, an offline
    // laptop) still has addresses: the first IPv4 address of an interface that is up, one
    // other than loopback before loopback.
    if ((gethostname(name, sizeof name - 1) != 0 || !ResolveName(name, &address)) &&
        !FirstInterfaceAddress(&address))
        return false;
    return CopyText(FormatString("%u.%u.%u.%u", address >> 24, (address >> 16) & 255,
                                 (address >> 8) & 255, address & 255)
                        .Str(),
                    buffer, size);
}

bool GetLocalHostName(char* buffer, size_t size)
{
    if (!buffer)
        return CopyText({}, buffer, size);
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return false;
    std::string full = name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) == 0 && found)
    {
        if (found->ai_canonname)
            full = found->ai_canonname;
        freeaddrinfo(found);
    }
    return CopyText(full, buffer, size);
}

// ---- CSocketComm ----

CSocketComm::CSocketComm() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CSocketComm::~CSocketComm()
{
    Close();
    AbandonPending();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void CSocketComm::OnDataReceived(const uint8_t*, int) {}
void CSocketComm::OnSocketEvent(int, const SocketAddress*) {}

void CSocketComm::OnAccepted(int fd, const SocketAddress&)
{
    close(fd);
}

bool CSocketComm::ReadingHeld()
{
    return false;
}

std::function<void(CSocketComm::ConnectReport)> CSocketComm::MakeConnectReporter()
{
    return {};
}

int CSocketComm::CurrentSocket()
{
    std::lock_guard lock(m_socketMutex);
    return m_socket;
}

void CSocketComm::TakeConnected()
{
    if (!m_pending)
        return;
    {
        std::lock_guard lock(m_pending->mutex);
        if (m_pending->connected)
        {
            std::lock_guard socketLock(m_socketMutex);
            m_socket = m_pending->fd;
            m_stream = m_pending->type == SOCK_STREAM;
            m_listening = false;
            m_pending->fd = -1;
            m_pending->connected = false;
        }
        else if (!m_pending->finished)
            return;
    }
    // Once the connect thread has ended, ours is the record's last reference: it goes only
    // after its mutex is let go.
    m_pending.reset();
}

void CSocketComm::AbandonPending()
{
    if (!m_pending)
        return;
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->abandoned = true;
    }
    WakeUp(m_pending->wakeFd);
    m_pending.reset(); // the thread holds its own reference and closes what is left
}

bool CSocketComm::ConnectTo(const CString& host, const CString& port, const CString& localPort,
                            int family, int type)
{
    TakeConnected();
    if (CurrentSocket() >= 0)
        return false;
    AbandonPending();
    const int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    SocketAddress local;
    BuildSocketAddress(&local, nullptr, localPort.GetString(), family);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    {
        close(fd);
        return false;
    }
    auto attempt = std::make_shared<ConnectAttempt>();
    attempt->fd = fd;
    attempt->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    attempt->host = host.Str();
    attempt->port = port.Str();
    attempt->family = family;
    attempt->type = type;
    if (auto reporter = MakeConnectReporter())
        attempt->report = [reporter](int kind) { reporter(static_cast<ConnectReport>(kind)); };
    m_pending = std::move(attempt);
    return Connect();
}

bool CSocketComm::Connect()
{
    // The thread keeps the record alive for as long as it runs; it never sees this object.
    std::thread(RunConnect, m_pending).detach();
    return true;
}

void CSocketComm::RunConnect(std::shared_ptr<ConnectAttempt> attempt)
{
    auto report = [&](ConnectReport kind)
    {
        if (attempt->report)
            attempt->report(kind);
    };
    report(kConnectTrying);
    int fd;
    {
        std::lock_guard lock(attempt->mutex);
        fd = attempt->fd;
    }
    SocketAddress dest;
    bool ok =
        BuildSocketAddress(&dest, attempt->host.c_str(), attempt->port.c_str(), attempt->family);
    if (ok)
    {
        SetBlocking(fd, false);
        if (connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest) != 0)
        {
            ok = false;
            if (errno == EINPROGRESS)
            {
                pollfd fds[2] = {{fd, POLLOUT, 0}, {attempt->wakeFd, POLLIN, 0}};
                int n;
                do
                    n = poll(fds, 2, -1);
                while (n < 0 && errno == EINTR);
                int error = 0;
                socklen_t length = sizeof error;
                ok = n > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & POLLOUT) &&
                     getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
        }
        SetBlocking(fd, true);
    }
    {
        std::lock_guard lock(attempt->mutex);
        attempt->finished = true;
        if (attempt->abandoned)
            return; // the record closes the socket; nobody waits for a report
        if (ok)
        {
            if (attempt->type == SOCK_STREAM)
                SetKeepalive(attempt->fd);
            attempt->connected = true;
        }
        else
        {
            close(attempt->fd);
            attempt->fd = -1;
        }
    }
    report(ok ? kConnectDone : kConnectFailed);
}

bool CSocketComm::CreateServerSocket(const CString& localHost, const CString& port, int family,
                                     int type, uint32_t flags)
{
    TakeConnected();
    if (CurrentSocket() >= 0 || localHost.IsEmpty())
        return false;
    SocketAddress address;
    if (!BuildSocketAddress(&address, localHost.GetString(), port.GetString(), family))
        return false;
    const int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    bool ok = true;
    if (flags & kReuseAddress)
        ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
    if (ok && (flags & kBroadcast) && type == SOCK_DGRAM)
        ok = setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok && type == SOCK_STREAM)
        ok = listen(fd, SOMAXCONN) == 0;
    if (!ok)
    {
        close(fd);
        return false;
    }
    if (type == SOCK_STREAM)
        SetBlocking(fd, false); // an accept never waits for a client that went meanwhile
    m_stream = m_listening = type == SOCK_STREAM;
    std::lock_guard lock(m_socketMutex);
    m_socket = fd;
    return true;
}

bool CSocketComm::StartWatch()
{
    TakeConnected();
    // Without its wake-up descriptor the watch thread could never be told to end.
    if (m_watchThread.joinable() || CurrentSocket() < 0 || m_wakeFd < 0)
        return false;
    m_watchThread = std::thread([this] { WatchLoop(); });
    return true;
}

void CSocketComm::Close()
{
    TakeConnected();
    AbandonPending();
    int fd;
    {
        std::lock_guard lock(m_socketMutex);
        fd = m_socket;
        m_socket = -1; // invalid first: the watch thread reports nothing more
    }
    if (m_watchThread.joinable())
    {
        WakeUp(m_wakeFd);
        m_watchThread.join();
        DrainWakeUps(m_wakeFd);
    }
    std::deque<std::vector<uint8_t>> queued;
    size_t offset = 0;
    {
        std::lock_guard lock(m_queueMutex);
        queued.swap(m_queue);
        offset = m_queueOffset;
        m_queuedBytes = m_queueOffset = 0;
    }
    bool lingering = false;
    if (fd >= 0 && !queued.empty())
        try
        {
            std::thread(Linger, fd, std::move(queued), offset, kLingerMs).detach();
            lingering = true;
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the queued bytes go with the socket.
        }
    if (fd >= 0 && !lingering)
    {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    m_acceptBudget = 0;
    m_shutReason = 0;
    ++m_generation;
    std::lock_guard lock(m_peersMutex);
    m_peers.clear();
}

bool CSocketComm::Adopt(int fd)
{
    TakeConnected();
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0 || m_watchThread.joinable())
    {
        close(fd);
        return false;
    }
    m_socket = fd;
    m_stream = true;
    m_listening = false;
    return true;
}

bool CSocketComm::IsOpen()
{
    TakeConnected();
    return CurrentSocket() >= 0;
}

void CSocketComm::SetServerMode(bool on)
{
    if (!m_watchThread.joinable())
        m_isServer = on;
}

void CSocketComm::SetAddressedMode(bool on)
{
    if (!m_watchThread.joinable())
        m_addressed = on;
}

void CSocketComm::SetKeepListening(bool on)
{
    if (!m_watchThread.joinable())
        m_keepListening = on;
}

void CSocketComm::SetIdleLimit(uint32_t ms)
{
    if (!m_watchThread.joinable())
        m_idleLimitMs = ms;
}

void CSocketComm::SetPeerQuietLimit(uint32_t ms)
{
    if (!m_watchThread.joinable())
        m_peerQuietMs = ms;
}

void CSocketComm::SetQueryText(std::string text)
{
    if (!m_watchThread.joinable())
        m_queryText = std::move(text);
}

void CSocketComm::AllowAccepts(int count)
{
    m_acceptBudget += count;
    WakeUp(m_wakeFd);
}

bool CSocketComm::GetPeerAddress(SocketAddress* address)
{
    TakeConnected();
    std::lock_guard lock(m_socketMutex);
    socklen_t length = sizeof *address;
    return m_socket >= 0 &&
           getpeername(m_socket, reinterpret_cast<sockaddr*>(address), &length) == 0;
}

bool CSocketComm::GetLocalAddress(SocketAddress* address)
{
    TakeConnected();
    std::lock_guard lock(m_socketMutex);
    socklen_t length = sizeof *address;
    return m_socket >= 0 &&
           getsockname(m_socket, reinterpret_cast<sockaddr*>(address), &length) == 0;
}

size_t CSocketComm::GetPeerCount()
{
    std::lock_guard lock(m_peersMutex);
    ForgetQuietPeers();
    return m_peers.size();
}

size_t CSocketComm::GetQueuedBytes()
{
    std::lock_guard lock(m_queueMutex);
    return m_queuedBytes;
}

bool CSocketComm::WaitFor(int fd, short events, uint32_t timeoutMs)
{
    pollfd fds[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
    const int n = PollRetrying(fds, 2, timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs));
    return n > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (events | POLLERR | POLLHUP)) &&
           !(fds[0].revents & POLLNVAL);
}

int CSocketComm::ReadData(void* buffer, int size, uint32_t timeoutMs)
{
    const int fd = CurrentSocket();
    if (fd < 0 || !buffer || !WaitFor(fd, POLLIN, timeoutMs))
        return -1;
    const int n = ReceiveOnce(fd, static_cast<uint8_t*>(buffer), size);
    return n > 0 ? n : -1;
}

int CSocketComm::ReceiveOnce(int fd, uint8_t* bytes, int size)
{
    if (!m_addressed)
    {
        const ssize_t n = recv(fd, bytes, static_cast<size_t>(std::max(size, 0)), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        return n > 0 ? static_cast<int>(n) : -1;
    }
    if (size < kAddressBytes)
    {
        errno = EFAULT;
        return -1;
    }
    SocketAddress sender{};
    socklen_t length = sizeof sender;
    ssize_t n = recvfrom(fd, bytes + kAddressBytes, static_cast<size_t>(size - kAddressBytes),
                         MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
    const int error = errno;
    if (n < 0 && (error == EAGAIN || error == EINTR))
        return 0;
    std::lock_guard lock(m_peersMutex);
    if (n >= 0)
    {
        // Asking is not talking: a datagram with no data, or the query alone (which may come
        // from a forged source), does not make its sender a peer of every later send.
        const bool query = !m_queryText.empty() && static_cast<size_t>(n) == m_queryText.size() &&
                           std::memcmp(bytes + kAddressBytes, m_queryText.data(), n) == 0;
        if (n > 0 && !query)
            RememberPeer(sender);
        std::memcpy(bytes, &sender, kAddressBytes);
        return static_cast<int>(n) + kAddressBytes;
    }
    if ((error == ECONNRESET || error == ECONNREFUSED) && m_peers.size() == 1)
        m_peers.clear();
    return -1;
}

void CSocketComm::RememberPeer(const SocketAddress& sender)
{
    std::erase_if(m_peers, [&](const KnownPeer& p) { return IsSamePeer(p.address, sender); });
    ForgetQuietPeers();
    if (m_peers.size() >= kMaxPeers)
        m_peers.erase(m_peers.begin());
    m_peers.push_back({sender, std::chrono::steady_clock::now()});
}

void CSocketComm::ForgetQuietPeers()
{
    // Heard-from order: the quiet ones are at the front.
    const auto since = std::chrono::steady_clock::now() - std::chrono::milliseconds(m_peerQuietMs);
    const auto firstHeard = std::find_if(m_peers.begin(), m_peers.end(),
                                         [&](const KnownPeer& p) { return p.heard >= since; });
    m_peers.erase(m_peers.begin(), firstHeard);
}

int CSocketComm::WriteData(const void* data, int length, uint32_t)
{
    TakeConnected();
    const int fd = CurrentSocket();
    if (fd < 0 || !data)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t size = static_cast<size_t>(std::max(length, 0));
    if (!m_addressed && m_stream)
        return QueueStream(fd, bytes, size);
    auto sent = [](ssize_t n) { return n >= 0 ? static_cast<int>(n) : errno == EAGAIN ? 0 : -1; };
    if (!m_addressed)
        return sent(send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT));
    if (length < kAddressBytes)
    {
        errno = EFAULT;
        return -1;
    }
    SocketAddress dest;
    std::memcpy(&dest, bytes, kAddressBytes);
    const uint8_t* payload = bytes + kAddressBytes;
    const size_t payloadLength = size - kAddressBytes;
    if (dest.sin_addr.s_addr == htonl(INADDR_BROADCAST))
    {
        std::lock_guard lock(m_peersMutex);
        ForgetQuietPeers();
        // A full buffer drops this datagram for that peer only; other failures drop the peer.
        std::erase_if(m_peers,
                      [&](const KnownPeer& peer)
                      {
                          return sendto(fd, payload, payloadLength, MSG_NOSIGNAL | MSG_DONTWAIT,
                                        reinterpret_cast<const sockaddr*>(&peer.address),
                                        sizeof peer.address) < 0 &&
                                 errno != EAGAIN && errno != ENOBUFS;
                      });
        return length;
    }
    return sent(sendto(fd, payload, payloadLength, MSG_NOSIGNAL | MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&dest), sizeof dest));
}

int CSocketComm::QueueStream(int fd, const uint8_t* bytes, size_t length)
{
    std::lock_guard lock(m_queueMutex);
    size_t sent = 0;
    if (m_queue.empty())
    {
        const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN)
            return -1;
        sent = static_cast<size_t>(std::max<ssize_t>(n, 0));
    }
    if (sent == length)
        return static_cast<int>(length);
    if (m_queuedBytes + (length - sent) > kMaxQueuedSendBytes)
    {
        ShutForOverflow(fd);
        return -1;
    }
    m_queue.emplace_back(bytes + sent, bytes + length);
    m_queuedBytes += length - sent;
    WakeUp(m_wakeFd); // the watch thread now waits for room as well
    return static_cast<int>(length);
}

void CSocketComm::ShutForOverflow(int fd)
{
    m_queue.clear();
    m_queuedBytes = m_queueOffset = 0;
    m_shutReason = kPeerNotReading;
    shutdown(fd, SHUT_RDWR); // the watch thread's next read fails and reports it
}

bool CSocketComm::HasQueued()
{
    std::lock_guard lock(m_queueMutex);
    return !m_queue.empty();
}

void CSocketComm::SendQueued(int fd)
{
    std::lock_guard lock(m_queueMutex);
    const ssize_t sent = SendWithoutWaiting(fd, m_queue, m_queueOffset);
    if (sent >= 0)
    {
        m_queuedBytes -= static_cast<size_t>(sent);
        return;
    }
    m_queue.clear();
    m_queuedBytes = m_queueOffset = 0;
    shutdown(fd, SHUT_RDWR); // the connection is gone: the next read reports it
}

int CSocketComm::AcceptOne(int listener, SocketAddress* peer)
{
    for (;;)
    {
        if (!WaitFor(listener, POLLIN, kInfinite))
            return -1;
        socklen_t length = sizeof *peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
        if (fd >= 0 || (errno != EAGAIN && errno != ECONNABORTED && errno != EINTR))
            return fd;
    }
}

void CSocketComm::WatchLoop()
{
    if (m_isServer && !m_addressed && m_listening)
    {
        if (m_keepListening)
            return AcceptLoop();
        const int listener = CurrentSocket();
        SocketAddress peer{};
        const int accepted = AcceptOne(listener, &peer);
        if (accepted < 0)
        {
            if (StillOpen())
                OnSocketEvent(kAcceptFailed, nullptr);
            return;
        }
        bool taken = false;
        {
            std::lock_guard lock(m_socketMutex);
            if (m_socket == listener)
            {
                m_socket = accepted;
                taken = true;
            }
        }
        if (!taken)
        {
            close(accepted); // closed meanwhile: Close owns the listener
            return;
        }
        SetKeepalive(accepted);
        shutdown(listener, SHUT_RDWR);
        close(listener);
        OnSocketEvent(kAccepted, &peer);
    }
    ReadLoop();
}

void CSocketComm::AcceptLoop()
{
    const int listener = CurrentSocket();
    bool backOff = false; // out of descriptors or memory: try again a little later
    while (StillOpen())
    {
        const bool granted = m_acceptBudget > 0;
        // While backing off the listener is not watched: the waiting connection keeps it
        // readable, and polling it would spin.
        pollfd fds[2] = {{listener, static_cast<short>(granted && !backOff ? POLLIN : 0), 0},
                         {m_wakeFd, POLLIN, 0}};
        const int n = PollRetrying(fds, 2, backOff ? 100 : -1);
        if (n == 0)
            backOff = false;
        if (fds[1].revents & POLLIN)
        {
            DrainWakeUps(m_wakeFd);
            continue;
        }
        if (n < 0 || (fds[0].revents & (POLLERR | POLLNVAL)))
            break;
        if (!granted || (!(fds[0].revents & POLLIN) && n != 0))
            continue;
        SocketAddress peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
        {
            backOff = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            if (backOff || errno == EAGAIN || errno == ECONNABORTED || errno == EINTR ||
                errno == EPROTO)
                continue;
            break;
        }
        backOff = false;
        --m_acceptBudget;
        SetKeepalive(fd);
        OnAccepted(fd, peer);
    }
    if (StillOpen())
        OnSocketEvent(kAcceptFailed, nullptr);
}

void CSocketComm::ReadLoop()
{
    std::vector<uint8_t> block(kReadBlockBytes + kAddressBytes);
    const int size = m_addressed ? kReadBlockBytes + kAddressBytes : kReadBlockBytes;
    const bool idleLimited = m_idleLimitMs > 0 && m_stream && !m_addressed;
    auto lastHeard = std::chrono::steady_clock::now();
    SocketAddress lastSender{};
    for (;;)
    {
        const int fd = CurrentSocket();
        if (fd < 0)
            break;
        const bool held = ReadingHeld();
        if (held)
            lastHeard = std::chrono::steady_clock::now(); // our silence, not the peer's
        short events = held ? 0 : POLLIN;
        if (HasQueued())
            events |= POLLOUT;
        int timeout = held ? kHoldCheckMs : -1;
        if (idleLimited)
        {
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - lastHeard)
                                    .count();
            if (silent >= m_idleLimitMs && !m_shutReason)
            {
                m_shutReason = kPeerSilent;
                shutdown(fd, SHUT_RDWR); // the read below fails and reports it
            }
            const int left = static_cast<int>(std::max<int64_t>(m_idleLimitMs - silent, 1));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        pollfd fds[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
        const int n = PollRetrying(fds, 2, timeout);
        if (fds[1].revents & POLLIN)
        {
            DrainWakeUps(m_wakeFd);
            continue;
        }
        if (n < 0 || (fds[0].revents & POLLNVAL))
            break;
        if (fds[0].revents & POLLOUT)
            SendQueued(fd);
        // A connection that failed is read even while held, so that its end is reported.
        if (!(fds[0].revents & (held ? POLLERR | POLLHUP : POLLIN | POLLERR | POLLHUP)))
            continue;
        const int count = ReceiveOnce(fd, block.data(), size);
        if (count == 0)
            continue;
        if (count < 0)
        {
            if (!StillOpen())
                break;
            if (const int reason = m_shutReason.exchange(0))
                OnSocketEvent(reason, nullptr);
            if (!m_addressed)
            {
                OnSocketEvent(kReadFailed, nullptr);
                break;
            }
            {
                std::lock_guard lock(m_peersMutex);
                std::erase_if(m_peers, [&](const KnownPeer& p)
                              { return IsSamePeer(p.address, lastSender); });
            }
            OnSocketEvent(kReadFailed, &lastSender);
            continue;
        }
        lastHeard = std::chrono::steady_clock::now();
        if (m_addressed)
        {
            std::memcpy(&lastSender, block.data(), kAddressBytes);
            if (count == kAddressBytes)
            {
                OnSocketEvent(kEmptyDatagram, &lastSender);
                continue;
            }
        }
        OnDataReceived(block.data(), count);
    }
}

// ---- CSyncInstSocket ----

CSyncInstSocket::~CSyncInstSocket()
{
    Close(); // the watch thread calls this class's reports: it goes first
}

const SocketStatusRecord* CSyncInstSocket::GetStatusRecord(SyncEvent* event)
{
    auto* status = dynamic_cast<SyncEventSocketStatus*>(event);
    return status ? &status->m_record : nullptr;
}

int CSyncInstSocket::TakeAcceptedSocket(SyncEvent* event)
{
    auto* status = dynamic_cast<SyncEventSocketStatus*>(event);
    return status ? std::exchange(status->m_record.acceptedFd, -1) : -1;
}

const SocketAddress* CSyncInstSocket::GetSender(SyncEvent* event)
{
    auto* datagram = dynamic_cast<SyncEventDatagram*>(event);
    return datagram ? &datagram->m_sender : nullptr;
}

bool CSyncInstSocket::ReadingHeld()
{
    return m_owner && m_owner->GetPendingBytes() >= kMaxPendingBytes;
}

void CSyncInstSocket::OnDataReceived(const uint8_t* data, int count)
{
    if (!m_owner)
        return;
    SocketAddress sender{};
    if (IsAddressed())
    {
        std::memcpy(&sender, data, kAddressBytes);
        count = std::min(count, kReadBlockBytes + kAddressBytes) - kAddressBytes;
        data += kAddressBytes;
    }
    if (count <= 0)
        return;
    CString text;
    if (m_hexMode)
        AppendHexBytes(text.Str(), data, static_cast<size_t>(count));
    else
        text.Str().assign(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    if (IsAddressed())
        PostSyncEventTo(m_owner, new SyncEventDatagram(text, sender));
    else
        PostSyncEventTo(m_owner, new SyncEventString(text, kEventData));
}

void CSyncInstSocket::OnSocketEvent(int status, const SocketAddress*)
{
    if (!m_owner)
        return;
    const char* text = "";
    switch (status)
    {
    case kAccepted:
        text = "Client connection established";
        break;
    case kAcceptFailed:
        text = "Failed to connect";
        break;
    case kReadFailed:
        text = IsServer() ? "Client connection terminated" : "Connection with server terminated";
        break;
    case kEmptyDatagram:
        text = "Message too small";
        break;
    case kPeerNotReading:
        text = IsServer() ? "Client stopped reading - connection closed"
                          : "Server stopped reading - connection closed";
        break;
    case kPeerSilent:
        text = IsServer() ? "Client silent too long - connection closed"
                          : "Server silent too long - connection closed";
        break;
    }
    PostSyncEventTo(m_owner, new SyncEventString(text, kEventStatusText));
    PostSyncEventTo(m_owner, new SyncEventSocketStatus({status, this, GetGeneration()}));
}

void CSyncInstSocket::OnAccepted(int fd, const SocketAddress&)
{
    if (!m_owner)
        return CSocketComm::OnAccepted(fd, {});
    PostSyncEventTo(m_owner,
                    new SyncEventString("Client connection established", kEventStatusText));
    PostSyncEventTo(m_owner, new SyncEventSocketStatus({kAccepted, this, GetGeneration(), fd}));
}

std::function<void(CSocketComm::ConnectReport)> CSyncInstSocket::MakeConnectReporter()
{
    if (!m_owner)
        return {};
    // The thread may outlive this socket and its component: it holds the handle instead.
    std::shared_ptr<SyncInstHandle> owner(m_owner->AddRef(),
                                          [](SyncInstHandle* h) { h->Release(); });
    return [owner](ConnectReport kind)
    {
        switch (kind)
        {
        case kConnectTrying:
            PostSyncEventTo(owner.get(), new SyncEventString("Trying to connect...", kEventTrying));
            break;
        case kConnectDone:
            PostSyncEventTo(owner.get(), new SyncEventBool(true, kEventConnected));
            break;
        case kConnectFailed:
            PostSyncEventTo(owner.get(),
                            new SyncEventString("Could not connect to server", kEventStatusText));
            break;
        }
    };
}
