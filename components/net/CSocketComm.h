// The socket layer of the network components: CSocketComm wraps one IPv4 socket, TCP or UDP,
// with a connect thread (clients) and a watch thread that blocks in reads and reports what
// arrives through virtual operations; CSyncInstSocket turns every report into device events
// for the component that owns it (events 0 connected, 2 data, 3 status text, 4 status record,
// 5 "Trying to connect...").
//
// Framing. In plain mode reads and writes carry data only. In address-prefixed mode (UDP
// servers) every block a read returns starts with the 16-byte socket address of the
// datagram's sender, and every block given to a write starts with the 16-byte address of its
// destination; 255.255.255.255 as destination means every peer the socket has heard from.
//
// Threads. No thread is ever killed. The connect thread works on a shared record of its
// attempt (the pending socket, the destination, a wake-up eventfd and what to report), never
// on this object: a second ConnectTo, a Close or the destructor abandons the attempt by
// waking the thread, which then closes the pending socket and reports nothing more. The
// thread connects without blocking and polls the socket and the eventfd; a connected socket
// waits in the record until this object takes it over on its own thread (ConnectTo,
// CreateServerSocket, StartWatch, IsOpen, Close). Close makes the socket invalid first, shuts
// it down and wakes the watch thread (which then reports nothing), joins it, and only then
// closes the descriptor, so the thread never reads a descriptor number reused meanwhile.
#pragma once

#include "platform/mfc/CString.h"
#include "platform/text/StringUtils.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CSyncInstSocket;
class SyncEvent;
class SyncInstHandle;

// The system's 16-byte IPv4 socket address: family (host byte order), port and address
// (network byte order), 8 zero bytes.
using SocketAddress = sockaddr_in;
static_assert(sizeof(SocketAddress) == 16);
// Two addresses are the same peer when their first 8 bytes are equal.
bool IsSamePeer(const SocketAddress& a, const SocketAddress& b);

// Zeroes the address; the port is the number in `port` when it starts with a digit, else the
// port of the named service, else 0. With a host (not null) the address is the host resolved
// by ResolveHostAddress, and false is answered when both address and port are 0 or when a
// name does not resolve; without one the address is the any-address. An empty host is refused
// before any lookup.
bool BuildSocketAddress(SocketAddress* address, const char* host, const char* port, int family);
// A dotted address converted directly ("255.255.255.255" stands for itself), else the first
// IPv4 address of the name; 255.255.255.255 for a name that does not resolve. Host order.
uint32_t ResolveHostAddress(const char* host);
// The first address of the local host name as "%u.%u.%u.%u", and the host's full name.
// False (errno EINVAL) without a buffer, (errno ENOBUFS) when the text does not fit.
bool GetLocalIpText(char* buffer, size_t size);
bool GetLocalHostName(char* buffer, size_t size);

struct ConnectAttempt;

class CSocketComm
{
  public:
    static constexpr int kReadBlockBytes = 262144;
    static constexpr int kAddressBytes = 16;
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;
    // Option flags of CreateServerSocket.
    static constexpr uint32_t kReuseAddress = 4;
    static constexpr uint32_t kBroadcast = 0x20;
    // Peers an address-prefixed socket remembers at most; the oldest goes first.
    static constexpr size_t kMaxPeers = 256;

    // Status codes of OnSocketEvent.
    enum Status
    {
        kAccepted = 0,      // a server socket accepted a client connection
        kAcceptFailed = 1,  // a server socket failed to accept while still open
        kReadFailed = 2,    // a read failed while the socket was still open
        kEmptyDatagram = 3, // an address-prefixed read returned a datagram with no data
    };

    CSocketComm();
    CSocketComm(const CSocketComm&) = delete;
    CSocketComm& operator=(const CSocketComm&) = delete;
    // Closes the socket and abandons a pending connect. A subclass that overrides the report
    // slots must Close() in its own destructor, so the watch thread is gone before they are.
    virtual ~CSocketComm();

    // For clients: fails while a socket is open; abandons an attempt still running; creates a
    // socket, binds it to the local port on any local address and starts the connect thread.
    bool ConnectTo(const CString& host, const CString& port, const CString& localPort, int family,
                   int type);
    // For servers: fails while a socket is open or without a local host; flag 4 sets address
    // reuse, flag 0x20 broadcast on a datagram socket; binds to the local host and port only,
    // and a stream socket listens.
    bool CreateServerSocket(const CString& localHost, const CString& port, int family, int type,
                            uint32_t flags);
    // False when a watch thread exists or no socket is open.
    bool StartWatch();
    void Close();
    // Byte count or -1; the timeout in ms, kInfinite for none.
    int ReadData(void* buffer, int size, uint32_t timeoutMs);
    // Bytes written, 0 on time-out (or without a socket or data), -1 on error.
    int WriteData(const void* data, int length, uint32_t timeoutMs);
    bool IsOpen();
    // Both are ignored while a watch thread exists.
    void SetServerMode(bool on);
    void SetAddressedMode(bool on);
    bool IsServer() const { return m_isServer; }
    bool IsAddressed() const { return m_addressed; }
    bool GetPeerAddress(SocketAddress* address);
    bool GetLocalAddress(SocketAddress* address);
    size_t GetPeerCount();

  protected:
    // Reports of the watch thread (on that thread).
    virtual void OnDataReceived(const uint8_t* data, int count);
    virtual void OnSocketEvent(int status, const SocketAddress* address);
    // The body of the watch thread.
    virtual void WatchLoop();
    // Starts the connect thread for the pending attempt; true.
    virtual bool Connect();
    // What the connect thread reports (events 5, 0 and 3 of the device-event socket); made
    // on this object's thread, called on the connect thread, so it must not touch this
    // object. Empty here: nothing is reported.
    enum ConnectReport
    {
        kConnectTrying,
        kConnectDone,
        kConnectFailed,
    };
    virtual std::function<void(ConnectReport)> MakeConnectReporter();
    // The work of the connect thread over its record only.
    static void RunConnect(std::shared_ptr<ConnectAttempt> attempt);

  private:
    // The open socket as the watch thread sees it (no takeover of a pending connect).
    int CurrentSocket();
    bool StillOpen() { return CurrentSocket() >= 0; }
    // Takes over a connect that finished, and forgets one that failed.
    void TakeConnected();
    void AbandonPending();
    // Waits for the socket or the wake-up; false on time-out, wake-up or error.
    bool WaitFor(int fd, short events, uint32_t timeoutMs);
    int AcceptOne(int listener, SocketAddress* peer);
    void RememberPeer(const SocketAddress& sender);

    std::shared_ptr<ConnectAttempt> m_pending;
    std::mutex m_socketMutex; // guards m_socket while the watch thread may swap it
    int m_socket = -1;
    int m_wakeFd = -1; // eventfd: Close wakes the watch thread's waits
    std::thread m_watchThread;
    bool m_isServer = false;
    bool m_addressed = false;
    std::vector<SocketAddress> m_peers;
    std::mutex m_peersMutex;
};

// The record of a status report (event 4): the status code and the socket that raised it.
struct SocketStatusRecord
{
    int32_t status;
    CSyncInstSocket* socket;
};

class CSyncInstSocket : public CSocketComm
{
  public:
    // Device events posted to the owner.
    enum EventCode
    {
        kEventConnected = 0,
        kEventData = 2,
        kEventStatusText = 3,
        kEventStatus = 4,
        kEventTrying = 5,
    };

    CSyncInstSocket() = default;
    ~CSyncInstSocket() override;

    // The handle of the component that gets the events (a CSyncInst's m_handle); set once by
    // the owner after construction. Without one nothing is posted.
    void SetOwner(SyncInstHandle* owner) { m_owner = owner; }
    // Set by the owner on the UI thread, read by the watch thread for every read.
    std::atomic<bool> m_hexMode{false};

    // The status record of an event 4, null for any other event. The event owns the record
    // (it goes with the event, delivered or not).
    static const SocketStatusRecord* GetStatusRecord(SyncEvent* event);

  protected:
    void OnDataReceived(const uint8_t* data, int count) override;
    void OnSocketEvent(int status, const SocketAddress* address) override;
    std::function<void(ConnectReport)> MakeConnectReporter() override;

  private:
    SyncInstHandle* m_owner = nullptr;
};
