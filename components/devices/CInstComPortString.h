// CInstComPortString (type 586): a serial port (COMn, platform/serial/SerialPorts.h says which
// device a number names). It opens the port on a connect thread of its own, configures it from
// its inputs, sends texts (as they are, or as hexadecimal digit pairs) and delivers what
// arrives, byte by byte or as messages cut at a delimiter byte, logging every step as lines
// ending "\r\n" (except "Closed before complete", which has none).
//
// Inputs: 0 port number, 1 baud rate, 2 stop bits (0 one, 1 one and a half, 2 two), 3 parity
// (0 none, 1 odd, 2 even, 3 mark, 4 space), 4 data bits, 5 connect, 6 close, 7 text, 8
// delimiter byte (-1 none, 0 when unlinked), 9 send, 10 hex mode, 11 logging, 12 clear log, 13
// no terminator, 14 list ports, 15 empty the send queue. Outputs: 0 connected, 1 last message,
// 2 sent, 3 log, 4 port numbers, 5 connecting, 6 characters queued. Nothing of its own is
// saved.
//
// Threads: the connect thread (one per connect, never waited for) opens the port and hands the
// descriptor over through the shared connect record; it learns from that record alone whether
// the component still lives. The reader thread (one while open) reads, writes the queued texts
// and posts device events; a close wakes it (eventfd) and joins it before the descriptor is
// closed, so no reader outlives its descriptor.
//
// An owner (the board component's Bluetooth link) may hold a port of its own, in no module:
// SetOwner gives the rate and the data receiver and fixes the modes (hex, no terminator, no
// log) whatever the unlinked inputs read; the owner calls Connect, QueueSend, ClosePort and
// ClearSendQueue.
#pragma once

#include "components/devices/CSyncInst.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Receives the messages of a port instead of its output 1.
class IComPortDataReceiver
{
  public:
    virtual void OnSerialData(const CString& text) = 0;

  protected:
    ~IComPortDataReceiver() = default;
};

class CInstComPortString : public CSyncInst
{
  public:
    static constexpr int kTypeId = 586;
    enum EventCode
    {
        kEventConnect = 0,
        kEventReceived = 2,
        kEventLog = 3,
        kEventWritten = 4,
        kEventDequeued = 6,
        kEventStale = 100,
    };

    CInstComPortString(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstComPortString() override;
    const char* GetRuntimeClassName() const override { return "CInstComPortString"; }
    CString GetName() override;
    CString GetHelp() override;
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void ReLinkStreamInputs() override;
    bool TriggersOnInput(int inIndex) override;
    bool R2L_GetBoolean(uint32_t stamp, int outIndex) override;
    int R2L_GetInt(uint32_t stamp, int outIndex) override;
    CString R2L_GetString(uint32_t stamp, int outIndex) override;
    std::vector<int32_t>* R2L_GetIntArray(uint32_t stamp, int outIndex) override;
    void L2R_TriggerId(uint32_t stamp, int inIndex) override;
    void OnSyncEvent(SyncEvent* event) override;

    void Connect(int port);
    void ClosePort();
    void QueueSend(const CString& text);
    void ClearSendQueue();
    void ClearLog();
    void SetDefaultBaudRate(int baud) { m_defaultBaud = baud; }
    void SetOwner(IComPortDataReceiver* receiver, int baud);

    bool IsConnected() const { return m_connected; }
    bool IsConnecting() const { return m_connecting; }
    const CString& GetLog() const { return m_log; }
    const CString& GetLastReceived() const { return m_lastReceived; }

    // Tests: runs on the connect thread before it opens the port (to hold a connect).
    static void SetConnectHook(std::function<void(int port)> hook);

    struct ConnectRecord; // shared with the connect threads

  private:
    void ConfigurePort();
    void StartReader();
    void StopReader();
    void ReaderLoop();
    void ReadData();
    void HandleByte(uint8_t byte);
    void WriteData(const CString& text);
    void PostLog(const CString& text);
    void AddLog(const CString& text);
    void UpdateDelimiter();
    bool PullBool(int inIndex, uint32_t stamp);
    int PullInt(int inIndex, uint32_t stamp);
    CString PullString(int inIndex, uint32_t stamp);
    bool IsLinked(int inIndex);
    void TriggerOutput(int outIndex);
    // The descriptor held (the connect record keeps it); -1 when none.
    int HeldFd();

    std::shared_ptr<ConnectRecord> m_record;
    bool m_connected = false;
    bool m_connecting = false;
    std::atomic<bool> m_logging{true};
    std::atomic<bool> m_hexMode{false};
    std::atomic<bool> m_noTerminator{false};
    // The delimiter byte; -1: messages are not collected (each byte is one).
    std::atomic<int> m_delimiter{0};
    CString m_lastReceived;
    CString m_log;
    std::vector<int32_t> m_portList;
    int m_defaultBaud = 9600;
    IComPortDataReceiver* m_receiver = nullptr;

    // The send queue and its character count (buffer lock).
    std::mutex m_bufferLock;
    std::deque<CString> m_sendQueue;
    int m_queuedCount = 0;

    // The reader and what only it touches.
    std::thread m_reader;
    int m_wakeFd = -1; // eventfd: the close's wake-up
    std::atomic<bool> m_stop{false};
    int m_readerFd = -1;
    std::string m_collecting;
};
