// Device events and the shared component handle they carry. A device thread (or a device
// library's callback) allocates one of the SyncEvent kinds below with its payload and code and
// posts it for its component (CSyncInst::PostSyncEvent); the process-wide queue
// (SyncEventQueue.h) later hands it to the component on the UI side. What a code and its
// payload mean belongs to the component that posts it.
//
// An event reaches its component through the component's SyncInstHandle: the handle counts
// one reference for the living component and one per posted event not yet deleted, and
// forgets the component when it is destroyed, so an event that outlives its component is
// dropped instead of delivered. The receiving side is an interface here, so that this layer
// knows nothing of the component model; the device component base implements it.
#pragma once

#include "platform/mfc/CString.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class SyncEvent;

class ISyncEventReceiver
{
  public:
    // Runs on the draining (UI) thread, once per event, in posting order.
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
    // Called by the component's destructor; its events are dropped from then on. The
    // instance is written by the destructor and read by the drain, both on the UI thread
    // (under the UI lock), so it needs no lock of its own.
    void ClearInstance() { m_instance = nullptr; }
    ISyncEventReceiver* GetInstance() const { return m_instance; }
    int32_t GetRefCount();
    // The payload bytes of this component's events posted and not yet deleted: a device
    // thread that produces faster than the UI side drains holds back while they pass its
    // bound, instead of filling memory (any thread).
    std::int64_t GetPendingBytes() const { return m_pendingBytes.load(std::memory_order_relaxed); }
    void ChargePending(std::int64_t bytes)
    {
        m_pendingBytes.fetch_add(bytes, std::memory_order_relaxed);
    }

  private:
    ~SyncInstHandle() = default;

    ISyncEventReceiver* m_instance;
    std::int32_t m_refCount = 1;
    std::mutex m_mutex; // guards the count only
    std::atomic<std::int64_t> m_pendingBytes{0};
};

// The ten 64-bit floats of a spatial sensor reading, copied whole.
using SyncSpatialData = std::array<double, 10>;
static_assert(sizeof(SyncSpatialData) == 80);

// The base of the device events. Each kind answers only its own payload accessor; the others
// (and all five of the base) answer null.
class SyncEvent
{
  public:
    explicit SyncEvent(std::int32_t code) : m_code(code) {}
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;
    // Gives back its payload's charge and releases the handle reference it holds once posted.
    virtual ~SyncEvent();
    // The bytes the payload holds beyond the event itself (a text's length), charged to the
    // component's handle while the event is pending.
    virtual std::int64_t PayloadBytes() const { return 0; }

    virtual float* AsFloat() { return nullptr; }
    virtual std::int64_t* AsInt() { return nullptr; }
    virtual bool* AsBool() { return nullptr; }
    virtual CString* AsString() { return nullptr; }
    virtual SyncSpatialData* AsSpatial() { return nullptr; }

    SyncInstHandle* m_handle = nullptr; // set when posted
    std::int32_t m_code;
    std::int64_t m_charged = 0; // PayloadBytes() when posted
};

class SyncEventBool final : public SyncEvent
{
  public:
    SyncEventBool(bool value, std::int32_t code) : SyncEvent(code), m_value(value) {}
    bool* AsBool() override { return &m_value; }
    bool m_value;
};

class SyncEventFloat final : public SyncEvent
{
  public:
    SyncEventFloat(float value, std::int32_t code) : SyncEvent(code), m_value(value) {}
    float* AsFloat() override { return &m_value; }
    float m_value;
};

// 64 bits wide: device components put 32-bit values in it, the socket layer the address of a
// status record.
class SyncEventInt final : public SyncEvent
{
  public:
    SyncEventInt(std::int64_t value, std::int32_t code) : SyncEvent(code), m_value(value) {}
    std::int64_t* AsInt() override { return &m_value; }
    std::int64_t m_value;
};

// Holds its own copy of the text, so the poster may change its string right after posting.
class SyncEventString final : public SyncEvent
{
  public:
    SyncEventString(const CString& value, std::int32_t code) : SyncEvent(code), m_value(value) {}
    CString* AsString() override { return &m_value; }
    std::int64_t PayloadBytes() const override { return m_value.GetLength(); }
    CString m_value;
};

class SyncEventSpatial final : public SyncEvent
{
  public:
    SyncEventSpatial(const SyncSpatialData& value, std::int32_t code)
        : SyncEvent(code), m_value(value)
    {
    }
    SyncSpatialData* AsSpatial() override { return &m_value; }
    SyncSpatialData m_value;
};

// An event that carries a record of its poster's own kind by value: the record is made on the
// posting thread and goes with the event, whether the event is delivered or discarded (its
// component gone, the queue shut down), so nothing is left behind. The receiver reads it with
// SyncEventRecord<Record>::Of.
template <class Record> class SyncEventRecord final : public SyncEvent
{
  public:
    SyncEventRecord(const Record& record, std::int32_t code) : SyncEvent(code), m_record(record) {}
    // The record of an event of this kind; null for any other event.
    static Record* Of(SyncEvent* event)
    {
        auto* e = dynamic_cast<SyncEventRecord*>(event);
        return e ? &e->m_record : nullptr;
    }
    Record m_record;
};
