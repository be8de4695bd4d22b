// The device-event queue. Device and network components wait on threads of their own or get
// callbacks on a device library's threads, and none of those may touch the component graph.
// They post a small event instead (SyncEvent.h); one process-wide queue collects the events of
// all components, and a 10 ms timer on the UI loop drains it, handing each event to its
// component there, where the component may pull inputs and trigger outputs like any other.
// An event whose component was deleted after posting is deleted at the drain, undelivered.
//
// Posting works from any thread. The queue's mutex guards the list only: the drain takes each
// event out under it and delivers it without it, so a handler may post again (that event
// arrives in the same drain) and may wait for a worker thread that is posting meanwhile (a
// close that joins its reader). The drain runs under the UI lock (the loop delivers its
// timers under it), so the order of the process is UI lock -> engine lock, and the queue
// mutex is a leaf: a thread may post while holding any lock.
//
// The process-wide queue's timer starts with the first event posted for a component and runs
// until ShutdownSyncEventQueue() (unload), on the loop the window timers use
// (GetWindowsTimerLoop(), a fake-clock loop in tests).
#pragma once

#include "components/devices/SyncEvent.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace kestrune
{
class RunLoop;
}

class SyncEventQueue
{
  public:
    static constexpr uint32_t kTimerPeriodMs = 10;

    SyncEventQueue() = default;
    SyncEventQueue(const SyncEventQueue&) = delete;
    SyncEventQueue& operator=(const SyncEventQueue&) = delete;
    // Stops the timer; events still queued are discarded without delivery.
    ~SyncEventQueue();

    // Takes ownership of the event and appends it.
    void Push(SyncEvent* event);
    // Delivers and deletes every event in posting order, including events that handlers
    // post meanwhile; an event whose component is gone is deleted without delivery.
    void DispatchAll();
    // Deletes every queued event without delivery.
    void DiscardAll();
    int GetCount() const;

    // Starts the drain timer (every kTimerPeriodMs on `loop`) unless one runs already; any
    // thread. The loop must outlive the timer.
    void StartTimer(kestrune::RunLoop& loop);
    // Kills the timer and sets its id to 0; once this returns, no drain starts from it.
    void StopTimer();
    uint32_t GetTimerId() const;

  private:
    std::deque<std::unique_ptr<SyncEvent>> m_events;
    mutable std::mutex m_mutex; // guards m_events only

    mutable std::mutex m_timerMutex; // guards the two fields below
    kestrune::RunLoop* m_timerLoop = nullptr;
    uint32_t m_timerId = 0;
    std::atomic<bool> m_timerRunning{false}; // m_timerId != 0, read without the mutex
};

// The process-wide queue. It is never destroyed by static destruction (the UI loop may still
// fire its timer then); unload calls ShutdownSyncEventQueue().
SyncEventQueue& GetSyncEventQueue();
// Appends a posted event to the process-wide queue and makes sure its timer runs.
void PushToSyncEventQueue(SyncEvent* event);
// Unload (and tests between cases): stops the process-wide timer and discards the events.
void ShutdownSyncEventQueue();
