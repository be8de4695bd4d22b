// The trigger utilities (see CInstTriggerThread.h).
#include "components/values/CInstTriggerThread.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "resources/StringResources.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
class FirePool
{
  public:
    FirePool() : m_ring(CInstTriggerThread::kMaxPendingFires)
    {
        for (int i = 0; i < CInstTriggerThread::kWorkerCount; ++i)
            m_workers.emplace_back([this] { Run(); });
    }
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
            m_ring[(m_head + m_size) % m_ring.size()] = target;
            ++m_size;
        }
        m_wake.notify_one();
        return true;
    }

    void WaitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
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
            std::shared_ptr<CInstTriggerThread::Target> target = std::move(m_ring[m_head]);
            m_head = (m_head + 1) % m_ring.size();
            --m_size;
            ++m_running;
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
    static FirePool pool;
    return pool;
}
} // namespace

CInstTriggerThread::CInstTriggerThread(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y), m_target(std::make_shared<Target>(Target{this}))
{
}

// Fires still waiting find no component: they are dropped.
CInstTriggerThread::~CInstTriggerThread()
{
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
    Pool().Post(m_target);
}

void CInstTriggerThread::WaitUntilIdle()
{
    Pool().WaitUntilIdle();
}
