// The DMX-512 link (see DmxLink.h).
#include "components/devices/DmxLink.h"

#include <pthread.h>
#include <sched.h>

namespace
{
std::mutex g_factoryMutex;
std::function<std::unique_ptr<kestrune::IDmxLine>()> g_lineFactory;

std::unique_ptr<kestrune::IDmxLine> MakeLine()
{
    std::lock_guard lock(g_factoryMutex);
    return g_lineFactory ? g_lineFactory() : kestrune::MakeTtyDmxLine();
}

// E1.11: a break of at least 92 us, then a mark of at least 12 us.
constexpr auto kBreak = std::chrono::microseconds(100);
constexpr auto kMarkAfterBreak = std::chrono::microseconds(16);
constexpr auto kPause = std::chrono::milliseconds(30);
constexpr auto kSettle = std::chrono::milliseconds(1000);
} // namespace

void DmxLink::SetLineFactory(std::function<std::unique_ptr<kestrune::IDmxLine>()> factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_lineFactory = std::move(factory);
}

int DmxLink::Open(int deviceIndex)
{
    if (m_running)
        return 1;
    std::unique_ptr<kestrune::IDmxLine> line = MakeLine();
    if (!line->Open(deviceIndex))
        return 0;
    int result = 1;
    if (!line->Reset())
        result = -1;
    else if (!line->SetRate(250000))
        result = -2;
    else if (!line->SetCharacteristics(8, 2, 0))
        result = -3;
    else if (!line->SetFlowControl(0, 0, 0))
        result = -4;
    if (result < 0)
    {
        line->Close();
        return result;
    }
    line->ClearRts();
    line->Purge(3);
    m_line = std::move(line);
    m_startCode = 0;
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_failed = false;
    m_sender = std::thread([this] { SenderLoop(); });
    // As regular as the system lets it: real-time priority where allowed, else as it is.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(m_sender.native_handle(), SCHED_FIFO, &param);
    m_running = true;
    return 1;
}

void DmxLink::Close()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_sender.joinable())
        m_sender.join();
    if (m_line)
        m_line->Close();
    m_line.reset();
    m_running = false;
}

void DmxLink::SetFrame(const Frame& frame)
{
    std::lock_guard lock(m_mutex);
    m_frame = frame;
}

bool DmxLink::WaitStop(std::chrono::microseconds time)
{
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, time, [this] { return m_stop; });
}

void DmxLink::SenderLoop()
{
    if (WaitStop(kSettle))
        return;
    Frame frame;
    for (;;)
    {
        m_line->BreakOn();
        std::this_thread::sleep_for(kBreak);
        m_line->BreakOff();
        std::this_thread::sleep_for(kMarkAfterBreak);
        {
            std::lock_guard lock(m_mutex);
            frame = m_frame;
        }
        if (!m_line->Write(&m_startCode, 1) || !m_line->Write(frame.data(), frame.size()))
        {
            m_failed = true;
            return;
        }
        if (WaitStop(kPause))
            return;
    }
}
