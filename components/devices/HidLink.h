// HidLink: the device side of the HID components. It lists the HID devices (product,
// manufacturer and id text of each, and the device's path and identity as the list saw it),
// opens one by its list position, and runs a reader thread that writes queued output reports
// and reads input reports, keeping the last one as hexadecimal text.
//
// A device opens only when the path recorded at listing still names the same device (ids
// and serial unchanged); another device at that path is refused. Reports are 65 bytes: id 0,
// then 64 data bytes from hexadecimal text (at most 128 characters, bytes not given are 0).
// At most one written report waits for an answer: the send-busy flag refuses another until a
// report arrives, the write fails or the link closes.
//
// Close stops the reader (its reads wait at most a few milliseconds at a time) and joins it
// before the device goes; no reader outlives its device.
#pragma once

#include "platform/hid/HidBackend.h"
#include "platform/hid/HidReader.h"
#include "platform/mfc/CString.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class HidLink
{
  public:
    static constexpr int kReportBytes = 65;

    HidLink() = default;
    ~HidLink() { Close(); }
    HidLink(const HidLink&) = delete;
    HidLink& operator=(const HidLink&) = delete;

    void Enumerate(std::vector<CString>& products, std::vector<CString>& manufacturers,
                   std::vector<CString>& ids);
    bool Open(int listIndex);
    bool Start(int listIndex);
    void Close();
    void CloseIfFailed();
    bool SendReport(const CString& text);
    void QueueReport(const CString& text);
    void RemoveQueued(const CString& text);
    CString GetLastReport();
    int GetReadCount();
    bool IsOpen() const { return m_open; }
    void SetFailed() { m_failed = true; }
    bool IsFailed() const { return m_failed; }
    bool IsSendBusy() const { return m_sendBusy; }

    // The id text of a hardware id: lower-cased, from its first "vid_" on.
    static CString IdText(const std::string& hardwareId);
    // The 65-byte output report of a text.
    static std::vector<uint8_t> ReportOfText(const CString& text);

  private:
    void OnReport(const uint8_t* report, int length);

    std::vector<kestrune::HidDeviceInfo> m_listed;
    std::unique_ptr<kestrune::IHidDevice> m_device;
    std::mutex m_writeLock; // one write at a time (window and reader thread)
    kestrune::HidReader m_reader;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_sendBusy{false};
    std::mutex m_receiveLock;
    CString m_lastReport;
    std::mutex m_queueLock;
    std::deque<CString> m_queue;
    std::mutex m_counterLock;
    int m_readCount = 0;
};
