// CSyncInst: the base of every component that receives device events. Its device threads
// (or a device library's callbacks) post events for it with PostSyncEvent from any thread;
// the process-wide queue hands them to OnSyncEvent on the UI thread, in posting order, where
// the component switches on the event's code and may pull inputs and trigger outputs. The
// event is deleted when OnSyncEvent returns.
//
// Deletion: a subclass's destructor first stops every thread and callback that could still
// post for it (no post may start once the destructor has begun); this destructor then makes
// the component's handle forget it, so events still queued are dropped at the next drain.
// Components are created and destroyed on the UI thread, under the UI lock.
#pragma once

#include "components/devices/SyncEvent.h"
#include "engine/CInst.h"

class CSyncInst : public CInst, public ISyncEventReceiver
{
  public:
    CSyncInst(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CSyncInst() override;

    const char* GetRuntimeClassName() const override { return "CSyncInst"; }

    // Appended after the component interface; empty here.
    void OnSyncEvent(SyncEvent* event) override;

    // Any thread, while the component exists. Takes the event over: the caller must not
    // touch it afterwards. A null event is ignored.
    void PostSyncEvent(SyncEvent* event);

    SyncInstHandle* const m_handle;
};

// Posts for whatever component the handle names, from any thread, without touching the
// component: a thread that may outlive its component holds a reference to the handle instead
// (the event is dropped at the drain once the component is gone). Takes the event over.
void PostSyncEventTo(SyncInstHandle* handle, SyncEvent* event);
