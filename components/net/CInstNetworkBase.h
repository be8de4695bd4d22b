// What the network client (CInstNetworkClient) and server (CInstNetworkServer) share: the
// received text, the log, the port text, the protocol, the log and hex switches, the send
// bytes of a data text, and the status texts that servers and clients of this program
// exchange. Both run all their code on the UI thread: triggers, pulls and the device events
// of their sockets (components/net/CSocketComm.h).
#pragma once

#include "components/devices/CSyncInst.h"

#include <functional>
#include <string_view>
#include <vector>

class CInstNetworkBase : public CSyncInst
{
  public:
    // A peer asks whether the server runs (14 characters); the server's answer and start
    // announcement (12); its stop announcement (15). Sent without terminator.
    static constexpr std::string_view kStatusQueryTag = "Kestrune:Query";
    static constexpr std::string_view kRunningTag = "Kestrune:Run";
    static constexpr std::string_view kNotRunningTag = "Kestrune:Halted";
    // The most bytes one send carries.
    static constexpr int kMaxSendBytes = 262143;
    // The log keeps about this many of its last bytes: a flood of datagrams, each logged,
    // cannot fill the memory.
    static constexpr int kMaxLogBytes = 1 << 20;

    using CSyncInst::CSyncInst;
    const char* GetRuntimeClassName() const override { return "CInstNetworkBase"; }
    // The base's, then the socket work of UnregisterFromSynth (the client disconnects, the
    // server stops) and the parent module's list; Reattach undoes both.
    void Detach() override;
    void Reattach() override;

  protected:
    bool PullBool(int inIndex, uint32_t stamp);
    int PullInt(int inIndex, uint32_t stamp);
    CString PullString(int inIndex, uint32_t stamp);
    void TriggerOutput(int outIndex, uint32_t stamp);
    // The protocol input: "udp" in any letter case selects UDP, anything else TCP.
    bool ReadProtocolIsTcp(int inIndex, uint32_t stamp);
    // The bytes of a data text: in hex mode one per pair of characters, else one per
    // character; at most kMaxSendBytes.
    std::vector<uint8_t> SendBytes(const CString& text) const;
    // A received text's byte count for the log (half its length in hex mode).
    int ReceivedCount(const CString& text) const;
    // Adds the text (and a line end) to the log when logging is on; the log output fires. Past
    // kMaxLogBytes the oldest lines go, down to half of it.
    void AddLog(const CString& text, bool lineEnd = true);
    // The data text of input `textInput`, as bytes (SendBytes), through `send` when `open`;
    // then output `sentOutput` fires and the log says what went. Closed: the log says so.
    void SendDataText(bool open, int textInput, int sentOutput,
                      const std::function<void(const std::vector<uint8_t>&)>& send);
    // The output the log leaves by.
    virtual int LogOutput() const = 0;

  public:
    CString m_received;
    CString m_log;
    CString m_portText;
    bool m_tcp = true;
    bool m_logOn = false;
    bool m_hexMode = false;
};
