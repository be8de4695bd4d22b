// The reader thread of an opened HID device, shared by the HID links: before every read it
// runs the link's send step, then waits at most kReadWaitMs for one report and hands over
// what it got (a report, or -1 for a failed read, after which it pauses as long, so a lost
// device does not make it spin). Stop sets the stop flag and joins: a read never waits long,
// so no report has to arrive first, and the thread never outlives the device.
#pragma once

#include "platform/hid/HidBackend.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace kestrune
{
class HidReader
{
  public:
    static constexpr int kReadWaitMs = 20;
    static constexpr size_t kReportBytes = 65;
    using SendStep = std::function<void()>;
    // The report (65-byte form) and its length, or null and -1 for a failed read.
    using ReportSink = std::function<void(const uint8_t* report, int length)>;

    HidReader() = default;
    ~HidReader() { Stop(); }
    HidReader(const HidReader&) = delete;
    HidReader& operator=(const HidReader&) = delete;

    void Start(IHidDevice* device, SendStep send, ReportSink sink)
    {
        Stop();
        m_stop = false;
        m_thread = std::thread(
            [this, device, send = std::move(send), sink = std::move(sink)]
            {
                uint8_t report[kReportBytes];
                while (!m_stop)
                {
                    if (send)
                        send();
                    const int n = device->Read(report, sizeof report, kReadWaitMs);
                    if (n > 0)
                        sink(report, n);
                    else if (n < 0)
                    {
                        sink(nullptr, -1);
                        std::this_thread::sleep_for(std::chrono::milliseconds(kReadWaitMs));
                    }
                }
            });
        m_id = m_thread.get_id();
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool IsRunning() const { return m_thread.joinable(); }
    bool OnReaderThread() const { return std::this_thread::get_id() == m_id; }

  private:
    std::thread m_thread;
    std::thread::id m_id;
    std::atomic<bool> m_stop{false};
};
} // namespace kestrune
