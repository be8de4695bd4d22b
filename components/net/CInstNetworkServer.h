// CInstNetworkServer (type 1115; the factory also builds it for 646, always with the
// connectors of 1115): listens on a port of the given local address (only that address: give
// 127.0.0.1 to stay on the machine; no peer is checked), accepts up to ten TCP clients, each
// in a slot of its own, or serves any number of UDP peers through one socket; sends the text
// at its data input to every client and outputs what any of them sends. It answers the status
// query of this program's peers with the running text and announces its start and stop.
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
    int m_listener = -1; // the slot that listens for the next client, -1 for none

  private:
    void SetHexMode(bool on);
    // To every client: the TCP slots with a connection, or every peer of the UDP socket.
    void SendToClients(const std::vector<uint8_t>& bytes);
};
