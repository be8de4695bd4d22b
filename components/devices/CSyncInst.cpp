// The device-event component base (see CSyncInst.h).
#include "components/devices/CSyncInst.h"

#include "components/devices/SyncEventQueue.h"

CSyncInst::CSyncInst(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y), m_handle(new SyncInstHandle(this))
{
}

CSyncInst::~CSyncInst()
{
    m_handle->ClearInstance();
    m_handle->Release();
}

void CSyncInst::OnSyncEvent(SyncEvent*) {}

void CSyncInst::PostSyncEvent(SyncEvent* event)
{
    PostSyncEventTo(m_handle, event);
}

void PostSyncEventTo(SyncInstHandle* handle, SyncEvent* event)
{
    if (!event)
        return;
    event->m_handle = handle->AddRef();
    event->m_charged = event->PayloadBytes();
    handle->ChargePending(event->m_charged);
    PushToSyncEventQueue(event);
}
