// The process-wide UI loop and the UI lock. A Linux host has no message loop we can join, so
// one thread of ours stands in for the Windows user-interface thread: it delivers window
// timers and posted messages, one at a time, each while holding the process-wide recursive UI
// lock, so no two deliveries ever overlap each other or a host dispatcher call that holds the
// same lock. The loop thread starts on first use of UiLoop() and stops at unload (or at
// ShutdownUiLoop()); at the process's exit it stops where a static object made on first use
// would be destroyed, and the loop object stays, stopped, until ShutdownUiLoop.
//
// A RunLoop made with RunLoop::kFakeClock has no thread: the test drives its clock with
// Advance(), which delivers on the calling thread, under the UI lock, every timer deadline
// and every posted message that falls due, in time order.
//
// Lock order: UI lock -> engine lock -> redraw mutexes. Nothing waits for the UI loop while
// holding the engine lock; the loop itself never waits for the UI lock without also watching
// for its stop request, so stopping it from a thread that holds the UI lock is safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kestrune
{
// The process-wide recursive UI lock.
void LockUi();
void UnlockUi();
// Takes the UI lock only when no other thread holds it (for the audio thread, which never waits
// for it); true when taken.
bool TryLockUi();
struct UiLock
{
    UiLock() { LockUi(); }
    ~UiLock() { UnlockUi(); }
    UiLock(const UiLock&) = delete;
    UiLock& operator=(const UiLock&) = delete;
};

// Milliseconds of CLOCK_MONOTONIC as an unsigned 32-bit value that wraps, like timeGetTime.
uint32_t timeGetTime();
// The same of CLOCK_MONOTONIC_COARSE: the time of the kernel's last tick (a few milliseconds
// fine, as timeGetTime's own resolution often is), for a clock read on every audio block at a
// small part of the cost.
uint32_t CoarseTimeGetTime();

class RunLoop
{
  public:
    enum Mode
    {
        kRealTime,
        kFakeClock,
    };
    // Called with the timer's id and the loop's time in milliseconds.
    using TimerProc = std::function<void(uint32_t id, uint32_t timeMs)>;

    explicit RunLoop(Mode mode);
    ~RunLoop(); // Stop()
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Runs `message` on the loop, from any thread. Messages run in posting order.
    void Post(std::function<void()> message);
    // Like a thread timer: id 0 starts a new timer and answers its id (never 0); an id already
    // running restarts that timer with the new period and procedure. Answers 0 when the id
    // names no timer. A period of 0 counts as 1 ms.
    uint32_t SetTimer(uint32_t id, uint32_t periodMs, TimerProc proc);
    // False when the id names no running timer. Once KillTimer returns on a thread that holds
    // the UI lock, the timer's procedure never runs again.
    bool KillTimer(uint32_t id);
    bool HasTimer(uint32_t id) const;

    // Fake clock: moves the time on by ms, delivering what falls due on the way.
    void Advance(uint32_t ms);
    // Delivers one posted message on the calling thread (either mode); false when none waits.
    bool RunOnePosted();
    // Delivers the timer that fell due first, on the calling thread under the UI lock (either
    // mode; the fake clock does not move); false when none is due. A thread that holds the UI
    // lock and waits for timer work pumps with it, as a Windows thread peeks for WM_TIMER.
    bool RunOneDueTimer();
    uint32_t Now() const;
    bool IsLoopThread() const;
    // A modal loop (an open menu, a dialog waiting for its answer): delivers posted messages
    // and due timers on the calling thread until `done` answers true, as a Windows modal loop
    // keeps dispatching while it waits. Timers keep running, so the windows' 10 ms ticks still
    // read their X events and repaint; a procedure that opened the loop may be entered again
    // from it. With the fake clock each idle turn advances the clock by 1 ms.
    void RunNestedUntil(const std::function<bool()>& done);

    // Ends the loop thread and joins it; pending messages are dropped. Idempotent.
    void Stop();

  private:
    struct Timer
    {
        uint32_t periodMs;
        uint64_t dueMs;
        TimerProc proc;
    };
    void ThreadMain();
    uint64_t NowMs() const;
    // Runs the timer due first when it is due by `now`; false when none is.
    bool RunDueTimer(uint64_t now, bool stepEveryPeriod);
    bool AcquireUiLockUnlessStopping();
    void Wake();

    const Mode m_mode;
    mutable std::mutex m_mutex; // guards the timers, the queue and the fake time
    std::map<uint32_t, Timer> m_timers;
    std::deque<std::function<void()>> m_posted;
    uint32_t m_nextId = 1;
    uint64_t m_fakeNowMs = 0;
    bool m_stopping = false;
    int m_wakeFd = -1;  // eventfd: posts, timer changes, stop
    int m_timerFd = -1; // timerfd armed for the earliest timer deadline
    std::thread m_thread;
    std::thread::id m_threadId;
};

// The process-wide real-time loop, started on first use.
RunLoop& UiLoop();
// Stops and joins the process-wide loop (unload); a later UiLoop() starts a new one.
void ShutdownUiLoop();
} // namespace kestrune
