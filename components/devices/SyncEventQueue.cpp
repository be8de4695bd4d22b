// The device-event queue and its drain timer (see SyncEventQueue.h).
#include "components/devices/SyncEventQueue.h"

#include "engine/WindowsTimer.h"
#include "platform/runloop/RunLoop.h"

SyncEventQueue::~SyncEventQueue()
{
    StopTimer();
    DiscardAll();
}

void SyncEventQueue::Push(SyncEvent* event)
{
    std::unique_ptr<SyncEvent> owned(event);
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(owned));
}

void SyncEventQueue::DispatchAll()
{
    // One event at a time is taken out under the mutex and delivered without it, so a handler
    // may wait for a worker that is posting meanwhile. The queue is tested again before every
    // entry: events that handlers (or other threads) post meanwhile join this drain, after the
    // ones already queued. A nested drain (the close handshake runs due timers from inside a
    // handler) goes on from the same queue, so the order holds there too.
    for (;;)
    {
        std::unique_ptr<SyncEvent> event;
        {
            std::lock_guard lock(m_mutex);
            if (m_events.empty())
                return;
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        if (event->m_handle)
            if (ISyncEventReceiver* receiver = event->m_handle->GetInstance())
                receiver->OnSyncEvent(event.get());
    }
}

void SyncEventQueue::DiscardAll()
{
    std::deque<std::unique_ptr<SyncEvent>> discarded;
    {
        std::lock_guard lock(m_mutex);
        discarded.swap(m_events);
    }
}

int SyncEventQueue::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_events.size());
}

void SyncEventQueue::StartTimer(kestrune::RunLoop& loop)
{
    // Every post comes here: once the timer runs, posting threads do not queue on its mutex.
    if (m_timerRunning.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_timerMutex);
    if (m_timerId)
        return;
    m_timerLoop = &loop;
    m_timerId = loop.SetTimer(0, kTimerPeriodMs, [this](uint32_t, uint32_t) { DispatchAll(); });
    m_timerRunning.store(m_timerId != 0, std::memory_order_release);
}

void SyncEventQueue::StopTimer()
{
    // Killed under the UI lock, the loop never runs the timer again; a drain running on the
    // loop now finishes first.
    kestrune::UiLock ui;
    std::lock_guard lock(m_timerMutex);
    if (!m_timerId)
        return;
    m_timerRunning.store(false, std::memory_order_release);
    m_timerLoop->KillTimer(m_timerId);
    m_timerId = 0;
    m_timerLoop = nullptr;
}

uint32_t SyncEventQueue::GetTimerId() const
{
    std::lock_guard lock(m_timerMutex);
    return m_timerId;
}

SyncEventQueue& GetSyncEventQueue()
{
    static SyncEventQueue* queue = new SyncEventQueue;
    return *queue;
}

void PushToSyncEventQueue(SyncEvent* event)
{
    SyncEventQueue& queue = GetSyncEventQueue();
    queue.StartTimer(GetWindowsTimerLoop());
    queue.Push(event);
}

void ShutdownSyncEventQueue()
{
    GetSyncEventQueue().StopTimer();
    GetSyncEventQueue().DiscardAll();
}
