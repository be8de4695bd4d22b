// DmxLink: the device side of the DMX-512 output. Open sets the line up (reset, 250 000
// baud, 8 data bits and 2 stop bits without parity, no flow control, RTS clear, both buffers
// purged) and starts the sender thread, which lets the interface settle for 1000 ms and then
// repeats the current frame until closed: break (held at least 100 us), mark (at least 12
// us), start code 0, the 512 slots, 30 ms pause.
//
// Frames pass from SetFrame to the sender by a copy under a lock, taken once per frame, so a
// frame on the line is always one whole frame given to SetFrame. A write that fails ends the
// sender; the link then reads as not running (the output's status says "Not Connected").
#pragma once

#include "platform/serial/DmxLine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DmxLink
{
  public:
    static constexpr int kSlots = 512;
    using Frame = std::array<uint8_t, kSlots>;

    DmxLink() = default;
    ~DmxLink() { Close(); }
    DmxLink(const DmxLink&) = delete;
    DmxLink& operator=(const DmxLink&) = delete;

    // 1 when open and sending (also when it already was), 0 when the device does not open,
    // -1 to -4 when a set-up step failed (reset, rate, characteristics, flow control).
    int Open(int deviceIndex);
    void Close();
    void SetFrame(const Frame& frame);
    // Open and its sender still sending (false once a write failed).
    bool IsRunning() const { return m_running && !m_failed; }

    // Tests: the lines made from here on (null: the ftdi_sio tty).
    static void SetLineFactory(std::function<std::unique_ptr<kestrune::IDmxLine>()> factory);

  private:
    void SenderLoop();
    // Waits up to the time unless stopped; true when stopped.
    bool WaitStop(std::chrono::microseconds time);

    std::unique_ptr<kestrune::IDmxLine> m_line;
    std::thread m_sender;
    bool m_running = false;
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex; // the frame and the stop flag
    std::condition_variable m_wake;
    bool m_stop = false;
    Frame m_frame{};
    uint8_t m_startCode = 0;
};
