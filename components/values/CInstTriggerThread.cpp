// The trigger utilities (see CInstTriggerThread.h).
#include "components/values/CInstTriggerThread.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "gui/SchematicDrawing.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Thins out, defers and identifies triggers. CInstTriggerDiv counts arrivals and lets one in n
// pass. CInstTriggerThread queues its shared Target in the ring of FirePool, whose workers take it
// out, lock the engine and fire output 0. CInstTriggerToIndex stores which input fired before it
// triggers its output, and grows or trims its input list as links change. The pool mutex and the
// engine lock are never held together by a worker, so a trigger posted under the engine lock
// cannot deadlock with one.
CInstTriggerDiv::CInstTriggerDiv(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CString CInstTriggerDiv::GetName()
{
    return LoadResourceString(25808);
}
CString CInstTriggerDiv::GetHelp()
{
    return LoadResourceString(25807);
}

void CInstTriggerDiv::ReLinkStreamInputs()
{
    CInstInput* in = GetInput(1);
    // A new divisor starts a new count. Without input 1 the divisor is 0, which lets each trigger
    // pass.
    m_divisor = in ? in->R2L_GetInt(NewStamp()) : 0;
    m_count = 0;
}

void CInstTriggerDiv::InputUnlinked(int inIndex)
{
    if (inIndex == 1)
        L2R_TriggerId(NewStamp(), 1);
}

void CInstTriggerDiv::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == 1)
    {
        ReLinkStreamInputs();
        return;
    }
    if (inIndex != 0)
        return;
    // The count stops at the maximum because adding one there would overflow a signed integer.
    // With a divisor of 3, counts 1 and 2 return below and count 3 fires.
    m_count = m_count == INT32_MAX ? INT32_MAX : m_count + 1;
    if (m_count < m_divisor)
        return;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
    m_count = 0;
}

// What a waiting fire knows of its component: null once the component is gone. Read and
// cleared only under the engine lock.
struct CInstTriggerThread::Target
{
    CInstTriggerThread* component;
};

namespace
{
// m_mutex guards the ring, its counters and the stop flag. The component behind a Target is
// guarded by the engine lock instead.
class FirePool
{
  public:
    FirePool() : m_ring(CInstTriggerThread::kMaxPendingFires)
    {
        for (int i = 0; i < CInstTriggerThread::kWorkerCount; ++i)
            m_workers.emplace_back([this] { Run(); });
    }
    // Waiting fires are discarded, running ones are finished: join waits for them. The destroying
    // thread must not hold the engine lock, as a worker in Fire may need it to get done.
    ~FirePool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (auto& slot : m_ring)
                slot.reset();
            m_size = 0;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }
    FirePool(const FirePool&) = delete;
    FirePool& operator=(const FirePool&) = delete;

    // False (and nothing queued) when the queue is full. Allocates nothing: the queue is a
    // ring of fixed size.
    bool Post(const std::shared_ptr<CInstTriggerThread::Target>& target)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || m_size == m_ring.size())
                return false;
            // The free slot lies m_size places behind the head and wraps around: with 1024 slots,
            // head 1022 and 3 waiting, it is slot 1.
            m_ring[(m_head + m_size) % m_ring.size()] = target;
            ++m_size;
        }
        m_wake.notify_one();
        return true;
    }

    void WaitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        // Both counts matter: a fire taken from the ring no longer counts in m_size while it still
        // runs. A caller that holds the engine lock would block the workers and wait forever, and
        // so would a call made from within a fire.
        m_idle.wait(lock, [this] { return m_size == 0 && m_running == 0; });
    }

  private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_stopping || m_size > 0; });
            if (m_stopping)
                return;
            // Moving the pointer out leaves the slot empty. Size and running count change under
            // one hold of the mutex, so WaitUntilIdle cannot see both at zero between them.
            std::shared_ptr<CInstTriggerThread::Target> target = std::move(m_ring[m_head]);
            m_head = (m_head + 1) % m_ring.size();
            --m_size;
            ++m_running;
            // Fire takes the engine lock and runs whatever hangs on the output, so the pool mutex
            // is released first; otherwise Post would block for that long, or deadlock when its
            // caller holds the engine lock.
            lock.unlock();
            Fire(*target);
            target.reset();
            lock.lock();
            --m_running;
            if (m_size == 0 && m_running == 0)
                m_idle.notify_all();
        }
    }

    static void Fire(CInstTriggerThread::Target& target)
    {
        // The lock covers both the null check and the trigger, so the component's destructor
        // cannot clear the pointer in between.
        EngineLock engine;
        CInstTriggerThread* c = target.component;
        if (!c)
            return;
        if (CInstOutput* out = c->GetOutput(0))
            out->L2R_TriggerId(c->NewStamp());
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::shared_ptr<CInstTriggerThread::Target>> m_ring;
    size_t m_head = 0;
    size_t m_size = 0;
    int m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

FirePool& Pool()
{
    // The threads start at the first use, not at program start; initialization of a function-local
    // static is thread-safe.
    static FirePool pool;
    return pool;
}
} // namespace

// One Target serves all fires of this component. Queue slots share its ownership, so it outlives
// the component when needed, and clearing its pointer once cancels them all.
CInstTriggerThread::CInstTriggerThread(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y), m_target(std::make_shared<Target>(Target{this}))
{
}

// Fires still waiting find no component: they are dropped.
CInstTriggerThread::~CInstTriggerThread()
{
    // A worker already firing holds this lock, so destruction waits until it has finished with the
    // component.
    EngineLock engine;
    m_target->component = nullptr;
}

CString CInstTriggerThread::GetName()
{
    return LoadResourceString(25811);
}
CString CInstTriggerThread::GetHelp()
{
    return LoadResourceString(25810);
}

void CInstTriggerThread::L2R_TriggerId(uint32_t, int)
{
    // A full queue makes Post return false and the trigger is lost; the calling thread is not held
    // up.
    Pool().Post(m_target);
}

void CInstTriggerThread::WaitUntilIdle()
{
    Pool().WaitUntilIdle();
}

CInstTriggerToIndex::~CInstTriggerToIndex()
{
    // Inputs put aside are no longer in m_inputs, so this list owns them.
    for (CInstInput* input : m_putAside)
        delete input;
    m_putAside.clear();
}

CString CInstTriggerToIndex::GetName()
{
    return LoadResourceString(25813);
}
CString CInstTriggerToIndex::GetHelp()
{
    return LoadResourceString(25812);
}

bool CInstTriggerToIndex::BuildInput()
{
    if (GetInputCount() >= kMaxInputs)
        return false;
    CInstInput* input = nullptr;
    if (!m_putAside.empty())
    {
        // TrimSpareInputs puts the highest index aside first, so the back holds the lowest one and
        // inputs return in their old order.
        input = m_putAside.back();
        m_putAside.pop_back();
    }
    else
        input = new CInstInput(this, 0, 0);
    const int index = GetInputCount();
    input->SetType(kConnectorTypeTrigger);
    input->m_index = static_cast<uint8_t>(index);
    input->m_offsetX = 0;
    // Connectors sit two grid units apart: index 0 at 3, index 1 at 5, index 2 at 7.
    input->m_offsetY = static_cast<int16_t>(2 * index + 3);
    m_inputs.push_back(input);
    return true;
}

// An undo may have given a put-aside input its link back: that input and those after it
// return, leaving the unlinked one before it as the spare.
void CInstTriggerToIndex::TakeBack()
{
    size_t p = 0;
    while (p < m_putAside.size() && m_putAside[p]->GetLinkCount() == 0)
        ++p;
    if (p == m_putAside.size())
        return;
    // The vector runs from high to low index. With inputs 5, 4 and 3 put aside and 4 linked again,
    // p is 1 and keep is 0: 3, 4 and 5 return, and 5 is the spare. When the linked one is at the
    // front, all return.
    const size_t keep = p == 0 ? 0 : p - 1;
    while (m_putAside.size() > keep && GetInputCount() < kMaxInputs)
    {
        CInstInput* input = m_putAside.back();
        m_putAside.pop_back();
        const int index = GetInputCount();
        input->m_index = static_cast<uint8_t>(index);
        input->m_offsetY = static_cast<int16_t>(2 * index + 3);
        m_inputs.push_back(input);
    }
}

CInstInput* CInstTriggerToIndex::GetLinkInput(int16_t index)
{
    if (index < 0 || index >= kMaxInputs)
        return nullptr;
    // Linking the last input needs another behind it: with 2 inputs, index 1 builds a third. At
    // kMaxInputs the loop ends and the last input itself can still be linked.
    while (index >= GetInputCount() - 1)
    {
        TakeBack();
        if (!BuildInput())
            break;
    }
    return GetInput(index);
}

void CInstTriggerToIndex::AddSpareInput(bool force)
{
    TakeBack();
    const bool lastLinked = GetInputCount() > 0 && m_inputs.back()->GetLinkCount() > 0;
    if (force || lastLinked)
        BuildInput();
}

void CInstTriggerToIndex::TrimSpareInputs()
{
    // Of two unlinked inputs at the end the last one goes, until one spare is left. With 4 inputs
    // and just input 0 linked, 3 and then 2 are put aside. They are not deleted, and a gap between
    // linked inputs stays.
    while (GetInputCount() >= 2 && m_inputs[m_inputs.size() - 1]->GetLinkCount() == 0 &&
           m_inputs[m_inputs.size() - 2]->GetLinkCount() == 0)
    {
        m_putAside.push_back(m_inputs.back());
        m_inputs.pop_back();
    }
}

void CInstTriggerToIndex::InputUnlinked(int)
{
    // Growing comes first, since it also takes back relinked inputs; trimming then removes what is
    // surplus.
    AddSpareInput(false);
    TrimSpareInputs();
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}

void CInstTriggerToIndex::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    m_lastIndex = inIndex;
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

int CInstTriggerToIndex::R2L_GetInt(uint32_t, int)
{
    return m_lastIndex;
}

// 148 on: the count; 128 to 147: a byte, an int32, the count, an int32; before: the count and
// two int32, the count then one too small.
void CInstTriggerToIndex::LoadBinData(CArchive& ar, int16_t version)
{
    int32_t n = 0;
    if (version >= 148)
        ar >> n;
    else if (version >= 128)
    {
        ar.ReadValue<uint8_t>();
        ar.ReadValue<int32_t>();
        ar >> n;
        ar.ReadValue<int32_t>();
    }
    else
    {
        ar >> n;
        ar.ReadValue<int32_t>();
        ar.ReadValue<int32_t>();
        // The guard avoids signed overflow; the maximum is then rejected by the range check below.
        n = n == INT32_MAX ? n : n + 1;
    }
    // The count is checked against the room left before an input is built, so a corrupt record
    // adds none. With one input present, at most 255 more are accepted.
    if (n < 0 || n > kMaxInputs - GetInputCount())
        throw CArchiveException(CArchiveException::badIndex);
    for (int32_t k = 0; k < n; ++k)
        BuildInput();
}

void CInstTriggerToIndex::SaveBinData(CArchive& ar)
{
    // LoadBinData adds this count to the inputs already there: 4 inputs are saved as 3, which
    // restores 4 on a component that starts with one.
    ar << static_cast<int32_t>(GetInputCount() - 1);
}

Gdiplus::RectF CInstTriggerToIndex::GetRect(float zoom)
{
    const int rows = std::max(GetInputCount(), GetOutputCount());
    // The rectangle starts one grid unit left of the component and is 8 wide. With 4 inputs and
    // fewer outputs it is 2 * 4 + 3 = 11 high.
    return Gdiplus::RectF((static_cast<float>(m_x) - 1.0f) * zoom, static_cast<float>(m_y) * zoom,
                          8.0f * zoom, static_cast<float>(2 * rows + 3) * zoom);
}

// The body is the standard box, as tall as the input column; every input but the spare one
// carries its index tag.
void CInstTriggerToIndex::DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    if (!g)
        return;
    DrawStandardBody(g, pos, zoom, 6, std::max(GetInputCount(), GetOutputCount()),
                     m_pSymbol ? m_pSymbol->GetName() : CString());
    DrawIndexLabels(g, pos, zoom);
    DrawConnectorsAndCaption(g, pos, zoom, 6);
}

void CInstTriggerToIndex::DrawIndexLabels(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom)
{
    DrawIndexTags(g, pos, zoom, GetInputCount() - 1, false);
}
