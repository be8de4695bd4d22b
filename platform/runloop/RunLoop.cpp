// The UI loop: one poll() over an eventfd (posts, timer changes, stop) and one timerfd armed
// for the earliest timer deadline. Further descriptors (our X11 connection) join the same
// poll set. Timers keep absolute deadlines; a real-time timer that falls behind skips the
// periods it missed, as a Windows WM_TIMER does, while the fake clock steps through every one.
#include "platform/runloop/RunLoop.h"

#include "platform/runloop/RecursiveTimedMutex.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace kestrune
{
namespace
{
// Never destroyed: threads and unload hooks may take the lock while the process exits, after
// the static objects' destructors ran.
kestrune::RecursiveTimedMutex& UiMutex()
{
    static RecursiveTimedMutex* m = new RecursiveTimedMutex;
    return *m;
}

uint64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void DrainFd(int fd)
{
    uint64_t value = 0;
    while (read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
    {
    }
}
} // namespace

void LockUi()
{
    UiMutex().lock();
}
void UnlockUi()
{
    UiMutex().unlock();
}
bool TryLockUi()
{
    return UiMutex().try_lock_for(std::chrono::milliseconds(0));
}

uint32_t timeGetTime()
{
    return static_cast<uint32_t>(MonotonicMs());
}

uint32_t CoarseTimeGetTime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

RunLoop::RunLoop(Mode mode) : m_mode(mode)
{
    if (m_mode != kRealTime)
        return;
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_thread = std::thread([this] { ThreadMain(); });
}

bool RunLoop::IsLoopThread() const
{
    std::lock_guard lock(m_mutex);
    return m_mode == kRealTime && std::this_thread::get_id() == m_threadId;
}

RunLoop::~RunLoop()
{
    Stop();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    if (m_timerFd >= 0)
        close(m_timerFd);
}

void RunLoop::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_posted.clear();
    }
    Wake();
    if (m_thread.joinable() && !IsLoopThread())
        m_thread.join();
}

void RunLoop::Wake()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
}

uint64_t RunLoop::NowMs() const
{
    if (m_mode == kRealTime)
        return MonotonicMs();
    std::lock_guard lock(m_mutex);
    return m_fakeNowMs;
}

uint32_t RunLoop::Now() const
{
    return static_cast<uint32_t>(NowMs());
}

void RunLoop::Post(std::function<void()> message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_posted.push_back(std::move(message));
    }
    Wake();
}

uint32_t RunLoop::SetTimer(uint32_t id, uint32_t periodMs, TimerProc proc)
{
    if (periodMs == 0)
        periodMs = 1;
    const uint64_t now = NowMs();
    {
        std::lock_guard lock(m_mutex);
        if (id == 0)
        {
            while (m_nextId == 0 || m_timers.count(m_nextId))
                ++m_nextId;
            id = m_nextId++;
        }
        else if (!m_timers.count(id))
            return 0;
        m_timers[id] = Timer{periodMs, now + periodMs, std::move(proc)};
    }
    Wake();
    return id;
}

bool RunLoop::KillTimer(uint32_t id)
{
    bool killed;
    {
        std::lock_guard lock(m_mutex);
        killed = m_timers.erase(id) != 0;
    }
    if (killed)
        Wake();
    return killed;
}

bool RunLoop::HasTimer(uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    return m_timers.count(id) != 0;
}

bool RunLoop::AcquireUiLockUnlessStopping()
{
    if (m_mode == kFakeClock)
    {
        LockUi();
        return true;
    }
    while (!UiMutex().try_lock_for(std::chrono::milliseconds(5)))
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
    }
    return true;
}

bool RunLoop::RunOnePosted()
{
    std::function<void()> message;
    {
        std::lock_guard lock(m_mutex);
        if (m_posted.empty())
            return false;
        message = std::move(m_posted.front());
        m_posted.pop_front();
    }
    if (!AcquireUiLockUnlessStopping())
        return false;
    message();
    UnlockUi();
    return true;
}

bool RunLoop::RunDueTimer(uint64_t now, bool stepEveryPeriod)
{
    uint32_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        auto first = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.dueMs <= now &&
                (first == m_timers.end() || it->second.dueMs < first->second.dueMs))
                first = it;
        if (first == m_timers.end())
            return false;
        Timer& timer = first->second;
        timer.dueMs += timer.periodMs;
        if (!stepEveryPeriod && timer.dueMs <= now)
            timer.dueMs = now + timer.periodMs;
        id = first->first;
    }
    if (!AcquireUiLockUnlessStopping())
        return false;
    // Looked up again under the UI lock: a timer killed meanwhile does not run.
    TimerProc proc;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        if (it != m_timers.end())
            proc = it->second.proc;
    }
    if (proc)
        proc(id, static_cast<uint32_t>(now));
    UnlockUi();
    return true;
}

bool RunLoop::RunOneDueTimer()
{
    return RunDueTimer(NowMs(), m_mode == kFakeClock);
}

void RunLoop::RunNestedUntil(const std::function<bool()>& done)
{
    while (!done())
    {
        if (RunOnePosted() || RunOneDueTimer())
            continue;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (m_mode == kFakeClock)
        {
            Advance(1);
            continue;
        }
        // Idle: other threads (the host's) may take the UI lock meanwhile, as they could
        // while the loop thread waits between deliveries.
        const int depth = UiMutex().ReleaseAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        UiMutex().RestoreDepth(depth);
    }
}

void RunLoop::Advance(uint32_t ms)
{
    uint64_t target;
    {
        std::lock_guard lock(m_mutex);
        target = m_fakeNowMs + ms;
    }
    for (;;)
    {
        while (RunOnePosted())
        {
        }
        uint64_t now;
        {
            std::lock_guard lock(m_mutex);
            uint64_t due = UINT64_MAX;
            for (const auto& [id, timer] : m_timers)
                due = std::min(due, timer.dueMs);
            if (due > target)
            {
                m_fakeNowMs = target;
                break;
            }
            m_fakeNowMs = std::max(m_fakeNowMs, due);
            now = m_fakeNowMs;
        }
        RunDueTimer(now, true);
    }
    while (RunOnePosted())
    {
    }
}

void RunLoop::ThreadMain()
{
    {
        std::lock_guard lock(m_mutex);
        m_threadId = std::this_thread::get_id();
    }
    std::vector<pollfd> fds;
    for (;;)
    {
        uint64_t due = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            for (const auto& [id, timer] : m_timers)
                if (due == 0 || timer.dueMs < due)
                    due = timer.dueMs;
        }
        itimerspec spec{};
        if (due)
        {
            spec.it_value.tv_sec = static_cast<time_t>(due / 1000);
            spec.it_value.tv_nsec = static_cast<long>(due % 1000) * 1000000L;
        }
        timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);

        fds.assign({pollfd{m_wakeFd, POLLIN, 0}, pollfd{m_timerFd, POLLIN, 0}});
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue; // EINTR
        DrainFd(m_wakeFd);
        DrainFd(m_timerFd);

        // Only the messages waiting now: one that posts again runs on the next pass.
        size_t waiting;
        {
            std::lock_guard lock(m_mutex);
            waiting = m_posted.size();
        }
        while (waiting-- && RunOnePosted())
        {
        }
        const uint64_t now = MonotonicMs();
        while (RunDueTimer(now, false))
        {
        }
    }
}

namespace
{
// The process-wide loop. The pointer and its mutex have no destructors, so ShutdownUiLoop can
// run at any point of the process's end. That matters for a plugin library that stays mapped
// until the process ends: its unload hook then runs with the loader's finalisers, after the
// exit handlers destroyed the library's static objects.
constinit std::mutex g_processLoopMutex;
constinit RunLoop* g_processLoop = nullptr;

// Stops the loop's thread at the point of the exit where a static object built on first use
// is destroyed, as the objects built before it still stand. The loop object itself stays
// (stopped: its timers and posts never run again) until ShutdownUiLoop, so a timer that is
// killed later at the exit finds it.
struct ProcessLoopStopper
{
    ~ProcessLoopStopper()
    {
        RunLoop* loop = nullptr;
        {
            std::lock_guard lock(g_processLoopMutex);
            loop = g_processLoop;
        }
        if (loop)
            loop->Stop();
    }
};
} // namespace

RunLoop& UiLoop()
{
    static ProcessLoopStopper stopper;
    std::lock_guard lock(g_processLoopMutex);
    if (!g_processLoop)
        g_processLoop = new RunLoop(RunLoop::kRealTime);
    return *g_processLoop;
}

void ShutdownUiLoop()
{
    RunLoop* loop = nullptr;
    {
        std::lock_guard lock(g_processLoopMutex);
        loop = std::exchange(g_processLoop, nullptr);
    }
    delete loop;
}
} // namespace kestrune
