// The socket layer of the network components: CSocketComm wraps one IPv4 socket, TCP or UDP,
// with a connect thread (clients) and a watch thread that waits on the socket and reports what
// arrives through virtual operations; CSyncInstSocket turns every report into device events
// for the component that owns it (events 0 connected, 2 data, 3 status text, 4 status record,
// 5 "Trying to connect...").
//
// Framing. In plain mode reads and writes carry data only. In address-prefixed mode (UDP
// servers) every block a read returns starts with the 16-byte socket address of the
// datagram's sender, and every block given to a write starts with the 16-byte address of its
// destination; 255.255.255.255 as destination means every peer the socket has heard from. A
// peer is remembered only when it sends data other than the query text (SetQueryText), so a
// forged source that only asks is answered once and never again; a peer not heard from for
// kPeerQuietMs is forgotten.
//
// Sending never waits, so a peer that stops reading cannot hold up the caller (the UI thread).
// A stream's bytes go to the kernel at once as far as it takes them; the rest waits in the
// socket's queue, which the watch thread sends on as the peer reads. A queue that would pass
// kMaxQueuedSendBytes means the peer stopped reading: the queue is dropped, the connection is
// shut, and the watch thread reports status 4 and then the lost connection (status 2). A
// datagram that finds the kernel's buffer full is dropped. Bytes still queued when the socket
// is closed are sent on by a thread of their own for up to kLingerMs, so a close right after a
// send loses nothing from a peer that reads.
//
// Receiving stops while the receiver holds enough (ReadingHeld): the kernel's buffer fills and
// TCP's own flow control holds the peer back, instead of the process's memory filling up.
//
// Listening. A listening stream socket either serves the first client it accepts (the socket
// then carries that connection), or, with SetKeepListening, listens for its whole life and
// hands every accepted connection to OnAccepted, as many as AllowAccepts granted; the others
// wait in the kernel's backlog until more are granted. Accepted and connected streams have TCP
// keepalive on, so a peer that vanished is noticed; SetIdleLimit shuts a connection silent for
// longer than its limit (status 5).
//
// Threads. No thread is ever killed. The connect thread works on a shared record of its
// attempt (the pending socket, the destination, a wake-up eventfd and what to report), never
// on this object: a second ConnectTo, a Close or the destructor abandons the attempt by
// waking the thread, which then closes the pending socket and reports nothing more. The
// thread connects without blocking and polls the socket and the eventfd; a connected socket
// waits in the record until this object takes it over on its own thread (ConnectTo,
// CreateServerSocket, StartWatch, IsOpen, Close). The watch thread waits in poll on the
// socket and this object's eventfd, which wakes it when bytes are queued, accepts are granted
// or the socket closes. Close makes the socket invalid first and wakes the watch thread (which
// then reports nothing), joins it, and only then closes the descriptor, so the thread never
// reads a descriptor number reused meanwhile. Every Close starts a new generation; reports
// carry the generation they were made in, so an owner can tell a closed socket's late reports.
#pragma once

#include "platform/mfc/CString.h"
#include "platform/text/StringUtils.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
    // A peer not heard from for this long is forgotten (SetPeerQuietLimit changes it).
    static constexpr uint32_t kPeerQuietMs = 10 * 60 * 1000;
    // The bytes a stream socket queues for a peer that reads slower than it is sent to.
    static constexpr size_t kMaxQueuedSendBytes = 2u << 20;
    // How long bytes still queued at Close go on being sent.
    static constexpr uint32_t kLingerMs = 2000;

    // Status codes of OnSocketEvent.
    enum Status
    {
        kAccepted = 0,       // a server socket accepted a client connection
        kAcceptFailed = 1,   // a server socket failed to accept while still open
        kReadFailed = 2,     // a read failed while the socket was still open
        kEmptyDatagram = 3,  // an address-prefixed read returned a datagram with no data
        kPeerNotReading = 4, // the send queue overflowed: the connection was shut
        kPeerSilent = 5,     // nothing arrived within the idle limit: the connection was shut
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
    // Never waits (the time-out is kept for callers and bounds nothing). A stream answers the
    // length, its bytes sent or queued, and -1 when the queue overflowed (the peer stopped
    // reading, the connection is shut) or on error; a datagram its count, 0 when the kernel
    // had no room (dropped) or without a socket or data, -1 on error.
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
    // Bytes waiting in the send queue.
    size_t GetQueuedBytes();

    // The rest are set while no watch thread exists (ignored otherwise).
    // A listening stream socket keeps listening and hands over what it accepts (OnAccepted).
    void SetKeepListening(bool on);
    // A connection that stays silent this long is shut (status 5); 0, the default, never.
    void SetIdleLimit(uint32_t ms);
    void SetPeerQuietLimit(uint32_t ms);
    // Datagrams of exactly this text do not make their sender a peer.
    void SetQueryText(std::string text);

    // Lets a listener that keeps listening accept `count` more connections (any thread).
    void AllowAccepts(int count);
    // Takes a connected stream socket as the open socket; false, and the descriptor closed,
    // while a socket is open or a watch thread exists.
    bool Adopt(int fd);
    // Counts the Closes: reports made before a Close carry an older number.
    uint32_t GetGeneration() const { return m_generation; }

  protected:
    // Reports of the watch thread (on that thread).
    virtual void OnDataReceived(const uint8_t* data, int count);
    virtual void OnSocketEvent(int status, const SocketAddress* address);
    // A listener that keeps listening accepted a connection; the receiver owns the
    // descriptor. Closed here.
    virtual void OnAccepted(int fd, const SocketAddress& peer);
    // While true the watch thread reads nothing, looking again every kHoldCheckMs. False here.
    virtual bool ReadingHeld();
    static constexpr int kHoldCheckMs = 10;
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
    struct KnownPeer
    {
        SocketAddress address;
        std::chrono::steady_clock::time_point heard;
    };

    // The open socket as the watch thread sees it (no takeover of a pending connect).
    int CurrentSocket();
    bool StillOpen() { return CurrentSocket() >= 0; }
    // Takes over a connect that finished, and forgets one that failed.
    void TakeConnected();
    void AbandonPending();
    // Waits for the socket or the wake-up; false on time-out, wake-up or error.
    bool WaitFor(int fd, short events, uint32_t timeoutMs);
    int AcceptOne(int listener, SocketAddress* peer);
    // The watch thread's two lives: a listener that keeps listening, and a reader.
    void AcceptLoop();
    void ReadLoop();
    // One receive of a socket found readable: the count (address-prefixed: with the sender in
    // front), -1 on failure, 0 when nothing was there after all.
    int ReceiveOnce(int fd, uint8_t* buffer, int size);
    // With m_peersMutex held.
    void RememberPeer(const SocketAddress& sender);
    void ForgetQuietPeers();
    // Send queue: on the caller's thread, and the watch thread's part.
    int QueueStream(int fd, const uint8_t* bytes, size_t length);
    void SendQueued(int fd);
    bool HasQueued();
    void ShutForOverflow(int fd);

    std::shared_ptr<ConnectAttempt> m_pending;
    std::mutex m_socketMutex; // guards m_socket while the watch thread may swap it
    int m_socket = -1;
    int m_wakeFd = -1; // eventfd: Close, queued bytes and granted accepts wake the watch thread
    std::thread m_watchThread;
    bool m_isServer = false;
    bool m_addressed = false;
    bool m_stream = false;    // the open socket is a stream
    bool m_listening = false; // the open socket listens
    bool m_keepListening = false;
    uint32_t m_idleLimitMs = 0;
    uint32_t m_peerQuietMs = kPeerQuietMs;
    std::string m_queryText;
    uint32_t m_generation = 0; // written by Close after the watch thread is joined
    std::atomic<int> m_acceptBudget{0};
    std::atomic<int> m_shutReason{0}; // status 4 or 5 to report before the lost connection

    std::vector<KnownPeer> m_peers; // oldest heard first
    std::mutex m_peersMutex;

    std::mutex m_queueMutex; // guards the send queue
    std::deque<std::vector<uint8_t>> m_queue;
    size_t m_queuedBytes = 0;
    size_t m_queueOffset = 0; // bytes of the front block already sent
};

// The record of a status report (event 4): the status code and the socket that raised it,
// with the socket's generation then; an accept also carries the accepted descriptor, which the
// event closes unless the owner took it (TakeAcceptedSocket).
struct SocketStatusRecord
{
    int32_t status;
    CSyncInstSocket* socket;
    uint32_t generation = 0;
    int acceptedFd = -1;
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

    // The payload bytes of the owner's pending events past which the watch thread stops
    // reading (a server's ten slots share their owner's bound).
    static constexpr int64_t kMaxPendingBytes = 2 << 20;

    // The status record of an event 4, null for any other event. The event owns the record
    // (it goes with the event, delivered or not).
    static const SocketStatusRecord* GetStatusRecord(SyncEvent* event);
    // The accepted descriptor of an event 4 of status 0 from a listener that keeps listening,
    // now the caller's; -1 for any other event.
    static int TakeAcceptedSocket(SyncEvent* event);
    // The sender of a data event (2) from an address-prefixed socket; null for any other.
    static const SocketAddress* GetSender(SyncEvent* event);

  protected:
    void OnDataReceived(const uint8_t* data, int count) override;
    void OnSocketEvent(int status, const SocketAddress* address) override;
    void OnAccepted(int fd, const SocketAddress& peer) override;
    bool ReadingHeld() override;
    std::function<void(ConnectReport)> MakeConnectReporter() override;

  private:
    SyncInstHandle* m_owner = nullptr;
};
