// EmacsysLink: the host side of one GSM/IO unit (a HID device, vendor 04D8, product FD37,
// revision 1000: sixteen digital outputs and inputs, eight analog inputs and a GSM modem). It
// finds and opens the unit, decodes the unit's replies on a reader thread of its own into the
// state below, sends the short command reports ("S", "BB", "KA", "KB", "KD", "KT", "KM", "KS",
// "KN", "KP", "KC1") from the window thread, and keeps one request outstanding at a time
// through a request gate whose refused attempts time out a unit that does not answer.
//
// Threads: the reader writes the state from the replies; the window thread sends and reads it.
// Phases, flags and counters are atomics; the received text and sender are written by the
// reader before the phase that announces them (release) and read after it (acquire), under a
// small lock of their own as well, since a gate time-out may end a read the unit still
// answers. Close stops the reader (its reads wait at most a few milliseconds) and joins it
// before the device goes.
#pragma once

#include "platform/hid/HidBackend.h"
#include "platform/hid/HidReader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EmacsysLink
{
  public:
    enum Kind
    {
        kIo = 1,
        kStatus = 2,
        kSignal = 3,
        kSend = 4,
        kReceive = 5
    };
    // The longest number the number report holds ("KT", the number, a 0 byte in 64 bytes).
    static constexpr int kMaxNumberLength = 61;

    EmacsysLink() = default;
    ~EmacsysLink() { Close(); }
    EmacsysLink(const EmacsysLink&) = delete;
    EmacsysLink& operator=(const EmacsysLink&) = delete;

    bool Open();
    bool FindAndOpen(const std::string& pattern);
    void Close();
    bool TryRequest(int kind);
    void SendIO(uint16_t mask);
    bool RequestSignal();
    bool RequestStatus();
    bool SendPrepare();
    bool SendFinish();
    bool RequestSender();
    bool DeleteMessage();
    bool RequestPart();
    void StartMessage(const std::string& text, const std::string& number);
    bool SendNumber(const std::string& number);
    bool SendNextChunk();
    bool StartRead();

    bool IsOpen() const { return m_open; }
    bool IsFailed() const { return m_failed; }
    int Signal() const { return m_signal; }
    bool IsRegistered() const { return m_registered; }
    int Status() const { return m_status; }
    bool IsMessageWaiting() const { return m_messageWaiting; }
    int SendPhase() const { return m_sendPhase.load(std::memory_order_acquire); }
    int ReceivePhase() const { return m_receivePhase.load(std::memory_order_acquire); }
    void SetSendPhase(int phase) { m_sendPhase.store(phase, std::memory_order_release); }
    void SetReceivePhase(int phase) { m_receivePhase.store(phase, std::memory_order_release); }
    bool IsStatusRequested() const { return m_statusRequest; }
    bool IsSignalRequested() const { return m_signalRequest; }
    bool IsIoRequested() const { return m_ioRequest; }
    bool HasOutgoingText() const { return !m_outgoing.empty(); }
    bool InputBit(int index) const { return (m_inputBits >> index) & 1; }             // index 0..15
    int AnalogValue(int index) const { return m_analog[static_cast<size_t>(index)]; } // 0..7
    std::string MessageText();
    std::string Sender();

    // Decodes one input report (65-byte form); the reader calls it for every report.
    void Decode(const uint8_t* report, size_t count);

  private:
    bool Write(const std::string& command);
    bool SendChunk();

    std::unique_ptr<kestrune::IHidDevice> m_device;
    kestrune::HidReader m_reader;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_signal{99};
    std::atomic<bool> m_registered{false};
    std::atomic<int> m_status{0};
    std::atomic<bool> m_messageWaiting{false};
    std::atomic<int> m_partCounter{0};
    std::atomic<int> m_chunkCounter{0};
    std::atomic<int> m_sendPhase{0};
    std::atomic<int> m_receivePhase{0};
    std::atomic<bool> m_statusRequest{false};
    std::atomic<bool> m_signalRequest{false};
    std::atomic<bool> m_ioRequest{false};
    std::atomic<uint16_t> m_inputBits{0};
    std::array<std::atomic<uint16_t>, 8> m_analog{};
    // Window thread only.
    int m_gateCounter = 0;
    int m_lastKind = 0;
    std::string m_outgoing;
    // Written by the reader, read by the window thread.
    std::mutex m_textLock;
    std::string m_messageText;
    std::string m_sender;
};

// The links of the connected unit components, in connect order; a unit's number is its
// 1-based position. Window thread only.
std::vector<EmacsysLink*>& EmacsysUnitList();
