// The shared component handle and the event base (see SyncEvent.h).
#include "components/devices/SyncEvent.h"

SyncInstHandle* SyncInstHandle::AddRef()
{
    std::lock_guard lock(m_mutex);
    ++m_refCount;
    return this;
}

void SyncInstHandle::Release()
{
    bool last;
    {
        std::lock_guard lock(m_mutex);
        last = --m_refCount == 0;
    }
    if (last)
        delete this;
}

int32_t SyncInstHandle::GetRefCount()
{
    std::lock_guard lock(m_mutex);
    return m_refCount;
}

SyncEvent::~SyncEvent()
{
    if (m_handle)
    {
        m_handle->ChargePending(-m_charged);
        m_handle->Release();
    }
}
