// The device-event queue and the shared component handle (see SyncEventQueue.h).
#include "devices/SyncEventQueue.h"

SyncInstHandle* SyncInstHandle::AddRef()
{
    std::lock_guard lock(m_mutex);
    ++m_refCount;
    return this;
}

void SyncInstHandle::Release()
{
    // The result is carried out of the locked block because the mutex is a member: deleting the
    // object while the lock is held would destroy a locked mutex.
    bool last;
    {
        std::lock_guard lock(m_mutex);
        last = --m_refCount == 0;
    }
    if (last)
        delete this;
}

SyncEvent::~SyncEvent()
{
    if (m_handle)
        m_handle->Release();
}

SyncEventQueue::~SyncEventQueue()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

void SyncEventQueue::Push(SyncEvent* event)
{
    // Owned before anything can throw, so a failed append deletes the event instead of leaking it.
    std::unique_ptr<SyncEvent> owned(event);
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(owned));
}

void SyncEventQueue::DispatchAll()
{
    std::lock_guard lock(m_mutex);
    while (!m_events.empty())
    {
        // Taken off the queue before the handler runs, since the handler may push to the same
        // deque. The event dies at the end of this pass, so a receiver must not keep the pointer.
        std::unique_ptr<SyncEvent> event = std::move(m_events.front());
        m_events.pop_front();
        if (event->m_handle)
            if (ISyncEventReceiver* receiver = event->m_handle->GetInstance())
                receiver->OnSyncEvent(event.get());
    }
}

int SyncEventQueue::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_events.size());
}

SyncEventQueue& GetSyncEventQueue()
{
    static SyncEventQueue queue;
    return queue;
}
