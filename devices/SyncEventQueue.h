// Device events. Device and network components wait on threads of their own or get callbacks
// on a device library's threads, and none of those may touch the component graph. They post
// a small event instead; one process-wide queue collects the events of all components and
// the UI side drains it, handing each event to its component there. An event whose component
// was deleted after posting is dropped at the drain.
//
// An event reaches its component through the component's shared handle: the handle counts
// one reference for the living component and one per posted event, and forgets the
// component when it is destroyed. The receiving side is an interface here; the device
// component base implements it.
//
// The drain runs every 10 ms on the UI loop (wired up with that loop); posting works from any
// thread. The queue's mutex is recursive and held for the whole drain, so a handler may post
// again, and sees that event in the same drain.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class SyncEvent;

class ISyncEventReceiver
{
public:
    virtual void OnSyncEvent(SyncEvent* event) = 0;

protected:
    ~ISyncEventReceiver() = default;
};

// Shared between a component and its posted events; deletes itself with its last reference.
class SyncInstHandle
{
public:
    // Starts with one reference, the component's own.
    explicit SyncInstHandle(ISyncEventReceiver* instance) : m_instance(instance) {}
    SyncInstHandle(const SyncInstHandle&) = delete;
    SyncInstHandle& operator=(const SyncInstHandle&) = delete;

    SyncInstHandle* AddRef();
    void Release();
    // Called by the component's destructor; its events are dropped from then on.
    void ClearInstance() { m_instance = nullptr; }
    ISyncEventReceiver* GetInstance() const { return m_instance; }

private:
    ~SyncInstHandle() = default;

    ISyncEventReceiver* m_instance;
    std::int32_t m_refCount = 1;
    std::mutex m_mutex; // guards the count only
};

// The base of the device events; the payload kinds derive from it.
class SyncEvent
{
public:
    explicit SyncEvent(std::int32_t code) : m_code(code) {}
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;
    // Releases the handle reference the event holds once posted.
    virtual ~SyncEvent();

    SyncInstHandle* m_handle = nullptr;
    std::int32_t m_code;
};

class SyncEventQueue
{
public:
    SyncEventQueue() = default;
    SyncEventQueue(const SyncEventQueue&) = delete;
    SyncEventQueue& operator=(const SyncEventQueue&) = delete;
    // Events still queued are discarded without delivery.
    ~SyncEventQueue();

    // Takes ownership of the event and appends it.
    void Push(SyncEvent* event);
    // Delivers and deletes every event in posting order, including events that handlers
    // post meanwhile; an event whose component is gone is deleted without delivery.
    void DispatchAll();
    int GetCount() const;

private:
    std::deque<std::unique_ptr<SyncEvent>> m_events;
    mutable std::recursive_mutex m_mutex;
};

// The process-wide queue.
SyncEventQueue& GetSyncEventQueue();
