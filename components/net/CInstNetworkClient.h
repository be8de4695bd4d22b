// CInstNetworkClient (type 1116; the factory also builds it for 647, always with the
// connectors of 1116): connects to one server over TCP or UDP, sends the text at its data
// input (input 6, on input 8; in hex mode two characters per byte) and outputs what it
// receives (output 1), with the connected flag on output 0 and an optional log of one line
// per event on output 3.
//
// Inputs: 0 server address, 1 server port, 2 local port (0 any), 3 protocol ("udp" in any case
// selects UDP), 4 connect, 5 disconnect, 6 data, 7 hex mode, 8 send, 9 log on, 10 clear log.
// A UDP client "connects" without a server (a datagram socket only sets its destination), so
// it shows connected with no peer listening. Nothing is saved of its own.
#pragma once

#include "components/net/CInstNetworkBase.h"
#include "components/net/CSocketComm.h"

class CInstNetworkClient : public CInstNetworkBase
{
  public:
    static constexpr int kTypeId = 1116;
    CInstNetworkClient(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstNetworkClient() override;
    const char* GetRuntimeClassName() const override { return "CInstNetworkClient"; }
    CString GetName() override;
    CString GetHelp() override;
    bool TriggersOnInput(int inIndex) override;
    void ReLinkStreamInputs() override;
    void UnregisterFromSynth() override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;
    int LogOutput() const override { return 3; }

    void Connect();
    void Disconnect();
    void OnConnected();
    void SendData();

    bool m_connected = false;
    CSyncInstSocket m_comm;
};
