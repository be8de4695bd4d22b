// CInstNetworkServer (type 1115; the factory also builds it for 646, always with the
// connectors of 1115): listens on a port of the given local address (only that address: give
// 127.0.0.1 to stay on the machine; no peer is checked), accepts up to ten TCP clients, each
// in a slot of its own, or serves any number of UDP peers through one socket; sends the text
// at its data input to every client and outputs what any of them sends. It answers the status
// query of this program's peers with the running text and announces its start and stop.
//
// TCP: one listening socket (m_acceptor) lives as long as the server runs and accepts every
// client there is a free slot for; the others wait in the kernel's backlog until a slot frees,
// so no connection is refused or reset while slots are busy. m_listener is the slot the next
// client gets. A UDP status query is answered to its sender alone (a forged source could
// otherwise make every remembered peer receive it); over TCP, where sources cannot be forged,
// every client gets the answer. A slot's reports from before it was last closed are ignored.
//
// Inputs: 0 local address, 1 port, 2 protocol, 3 start, 4 stop, 5 data, 6 hex mode, 7 send,
// 8 log on, 9 clear log and received data. Outputs: 0 running, 1 local IP address, 2 data
// received, 3 data sent, 4 log (empty while logging is off). Nothing is saved of its own.
#pragma once

#include "components/net/CInstNetworkBase.h"
#include "components/net/CSocketComm.h"

#include <array>

class CInstNetworkServer : public CInstNetworkBase
{
  public:
    static constexpr int kTypeId = 1115;
    static constexpr int kSlots = 10;
    // A client silent this long loses its slot; 0: never (clients keep their slots while
    // connected, and keepalive still frees the slot of one that vanished).
    static constexpr uint32_t kIdleLimitMs = 0;
    CInstNetworkServer(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstNetworkServer() override;
    const char* GetRuntimeClassName() const override { return "CInstNetworkServer"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int inIndex) override;
    void ReLinkStreamInputs() override;
    void UnregisterFromSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    int LogOutput() const override { return 4; }

    void PickListener();
    void Start();
    void Stop();
    void SendData();
    void SendText(std::string_view text);
    void OnSocketStatus(int status, int slot);

    CString m_ipText;
    bool m_running = false;
    std::array<CSyncInstSocket, kSlots> m_sockets;
    int m_listener = -1;        // the slot the next client gets, -1 for none
    CSyncInstSocket m_acceptor; // TCP: listens while the server runs

  private:
    void SetHexMode(bool on);
    // To every client: the TCP slots with a connection, or every peer of the UDP socket.
    void SendToClients(const std::vector<uint8_t>& bytes);
    // One datagram from the UDP socket to `to` (255.255.255.255: every peer).
    void SendDatagram(const SocketAddress& to, const std::vector<uint8_t>& bytes);
    // Opens the TCP listener and grants it the free slots; false when it cannot listen.
    bool OpenAcceptor(const CString& address);
    // An accepted connection takes the slot m_listener.
    void OnAccepted(SyncEvent* event);
};
