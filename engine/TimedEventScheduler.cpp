// The scheduler's heaps, run paths and hand-off. Sample times inside a block are accumulated
// by adding 1/r per sample, and the block's end time is t0 + frames x (1/r); an event counts as
// reached by a sample when it lies within a thousandth of a sample of that sample's time, so
// that the rounding of the accumulated sum never moves an event that is due exactly at a
// sample onto the next one.
#include "engine/TimedEventScheduler.h"

#include "code/maths/RepeatedAddition.h"
#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "platform/audio/AudioDevices.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <optional>

namespace
{
constexpr double kSampleTimeTolerance = 1e-3; // of one sample

std::atomic<TimedEventHandOff> g_handOff{nullptr};
std::atomic<DeliveryLimitHandler> g_limitHandler{nullptr};
std::atomic<int32_t> g_sequence{0};

// std heaps are max-heaps: "later" puts the earliest (time, sequence) on top.
bool Later(const CTimedEventBase* a, const CTimedEventBase* b)
{
    if (a->m_time != b->m_time)
        return a->m_time > b->m_time;
    return a->m_sequence > b->m_sequence;
}

CTimedEventBase* PopIf(std::vector<CTimedEventBase*>& heap, bool (*due)(double, double), double t)
{
    if (heap.empty() || !due(heap.front()->m_time, t))
        return nullptr;
    std::pop_heap(heap.begin(), heap.end(), Later);
    CTimedEventBase* top = heap.back();
    heap.pop_back();
    return top;
}
} // namespace

// ---- CTimedEventBase ----

CTimedEventBase::CTimedEventBase(int kind, double time)
    : m_sequence(g_sequence.fetch_add(1, std::memory_order_relaxed)), m_kind(kind), m_time(time)
{
}

CInst* CTimedEventBase::GetTargetComponent() const
{
    return m_pTargetOutput ? m_pTargetOutput->m_pOwner : m_pTargetComponent;
}

void CTimedEventBase::Deliver()
{
    if (m_pTargetOutput)
        m_pTargetOutput->T_Event(this);
    else if (m_pTargetComponent)
        m_pTargetComponent->T_Event(this, m_connectorIndex);
}

// ---- hand-off ----

void PostOrDeleteEvent(CTimedEventBase* event, bool discard)
{
    if (!event)
        return;
    if (TimedEventHandOff handOff = g_handOff.load())
        handOff(event, discard);
    else
        delete event;
}
void SetTimedEventHandOff(TimedEventHandOff handOff)
{
    g_handOff = handOff;
}
void SetDeliveryLimitHandler(DeliveryLimitHandler handler)
{
    g_limitHandler = handler;
}

// ---- TimedEventScheduler ----

TimedEventScheduler::TimedEventScheduler(CSynth* engine) : TimedEventScheduler(engine, Options{}) {}

TimedEventScheduler::TimedEventScheduler(CSynth* engine, const Options& options)
    : m_pEngine(engine), m_clock(options.clock ? options.clock : &kestrune::CoarseTimeGetTime)
{
    m_lastBlockTick = Now();
    m_lastClockTick = m_lastBlockTick.load();
    // A block's own posts find room already: the audio thread allocates no heap storage.
    m_lockedHeap.reserve(256);
    DiscardAll();
    if (options.startTimer)
        m_timer.Start(kTimerPeriodMs, [this] { RunByClock(); });
}

TimedEventScheduler::~TimedEventScheduler()
{
    Stop();
    m_timer.Stop(); // joins: the clock path never outlives the scheduler
    DiscardAll();
}

uint32_t TimedEventScheduler::Now() const
{
    return m_clock();
}

void TimedEventScheduler::Stop()
{
    std::lock_guard lock(m_heapMutex);
    m_stopped = true;
}

void TimedEventScheduler::PostEvent(CTimedEventBase* event)
{
    if (EngineLockHeldHere())
    {
        m_lockedHeap.push_back(event);
        std::push_heap(m_lockedHeap.begin(), m_lockedHeap.end(), Later);
        m_lockedEvents.store(m_lockedHeap.size(), std::memory_order_relaxed);
        return;
    }
    std::lock_guard lock(m_heapMutex);
    m_eventHeap.push_back(event);
    std::push_heap(m_eventHeap.begin(), m_eventHeap.end(), Later);
    m_queuedEvents.store(m_eventHeap.size(), std::memory_order_release);
}

void TimedEventScheduler::PostTrigger(CTimedEventBase* event)
{
    std::lock_guard lock(m_heapMutex);
    m_triggerHeap.push_back(event);
    std::push_heap(m_triggerHeap.begin(), m_triggerHeap.end(), Later);
}

CTimedEventBase* TimedEventScheduler::PopDueEvent(double t)
{
    constexpr auto due = [](double time, double limit) { return time <= limit; };
    // The shared heap's top goes first only when it comes before the locked heap's.
    CTimedEventBase* lockedTop = m_lockedHeap.empty() ? nullptr : m_lockedHeap.front();
    // An event posted after this look is one posted after the block's look, as it would be
    // with the mutex taken.
    if (m_queuedEvents.load(std::memory_order_acquire) != 0)
    {
        std::lock_guard lock(m_heapMutex);
        if (!m_eventHeap.empty() && (!lockedTop || Later(lockedTop, m_eventHeap.front())))
        {
            CTimedEventBase* event = PopIf(m_eventHeap, due, t);
            m_queuedEvents.store(m_eventHeap.size(), std::memory_order_release);
            return event;
        }
    }
    CTimedEventBase* event = PopIf(m_lockedHeap, due, t);
    m_lockedEvents.store(m_lockedHeap.size(), std::memory_order_relaxed);
    return event;
}

CTimedEventBase* TimedEventScheduler::PopDueTrigger(double t)
{
    std::lock_guard lock(m_heapMutex);
    return PopIf(
        m_triggerHeap, [](double time, double limit) { return time < limit; }, t);
}

size_t TimedEventScheduler::PendingEvents()
{
    std::lock_guard lock(m_heapMutex);
    return m_eventHeap.size() + m_lockedEvents.load(std::memory_order_relaxed);
}

size_t TimedEventScheduler::PendingTriggers()
{
    std::lock_guard lock(m_heapMutex);
    return m_triggerHeap.size();
}

void TimedEventScheduler::DeliverOne(CTimedEventBase* event, Pass& pass, bool takeTime)
{
    if (takeTime)
        m_time.store(event->m_time, std::memory_order_release);
    m_pDelivering = event;
    m_deliveringTargetGone = false;
    event->Deliver();
    m_pDelivering = nullptr;
    if (++pass.deliveries > kDeliveryLimit && !(pass.timedOutOnce && pass.timedOutSet) &&
        !m_deliveringTargetGone)
    {
        if (CInst* target = event->GetTargetComponent())
            if (DeliveryLimitHandler handler = g_limitHandler.load())
            {
                handler(target);
                pass.timedOutSet = true;
            }
    }
    PostOrDeleteEvent(event, false);
}

template <class StepRun>
int TimedEventScheduler::DeliverBlockEvents(int frames, int bufferOffset, double* endTime,
                                            StepRun stepRun)
{
    // The step is the same division as long as the rate stays (a division every block would
    // stall the block on it).
    const float rate = m_pEngine->GetSampleRate();
    if (std::bit_cast<uint32_t>(rate) != std::bit_cast<uint32_t>(m_stepRate))
    {
        m_stepRate = rate;
        m_step = 1.0 / static_cast<double>(rate);
    }
    const double step = m_step;
    const double t0 = m_time;
    *endTime = t0 + frames * step;
    const double tolerance = step * kSampleTimeTolerance;
    int i = 0;
    double sampleTime = t0;
    Pass pass;
    while (CTimedEventBase* event = PopDueEvent(*endTime))
    {
        // The samples before the event: while the sample time, advanced by one step per
        // sample, lies below it (taken at once, with the same sums).
        const int from = i;
        i += static_cast<int>(
            kestrune::AddWhileBelow(&sampleTime, step, event->m_time - tolerance, frames - i));
        if (i > from)
            stepRun(from, i - from);
        m_deliveryFrame.store(bufferOffset + i, std::memory_order_relaxed);
        DeliverOne(event, pass);
    }
    m_deliveryFrame.store(0, std::memory_order_relaxed);
    return i;
}

namespace
{
// A stretch of DeliverBlockEvents as one step per sample.
template <class StepOne> auto OneByOne(StepOne stepOne)
{
    return [stepOne](int from, int count)
    {
        for (int k = from; k < from + count; ++k)
            stepOne(k);
    };
}
} // namespace

void TimedEventScheduler::RunBlock(int frames, float** outputs, int startOffset, bool playing,
                                   bool replace)
{
    if (m_stopped)
        return;
    m_lastBlockTick.store(Now(), std::memory_order_release);
    CSynth& engine = *m_pEngine;
    const bool silent = engine.IsSilenced() || !engine.HasStreamCode();
    if (silent && outputs && frames > 0)
        for (size_t k = 0; k < engine.CountPluginOutputs(); ++k)
            if (outputs[k]) // only the part of the buffer this block covers
                std::memset(outputs[k] + startOffset, 0,
                            sizeof(float) * static_cast<size_t>(frames));

    // Code that does nothing per sample runs a stretch between two events in one call; other
    // code one sample at a time, as the counter it is called with wraps after every sample. A
    // silent block steps no code but its time goes on: each stretch runs as the rest of the
    // block does, so the counters and the host's position count every sample and an event sees
    // those of its own sample.
    const bool stretches = silent || engine.IsStreamCodeIdle();
    double t1;
    const int i = DeliverBlockEvents(
        frames, startOffset, &t1,
        [&](int from, int count)
        {
            if (stretches)
                engine.RunStreamCode(count, outputs, startOffset + from, playing, replace);
            else
                for (int k = from; k < from + count; ++k)
                    engine.RunStreamCode(1, outputs, startOffset + k, playing, replace);
        });
    if (frames - i > 0)
        engine.RunStreamCode(frames - i, outputs, startOffset + i, playing, replace);
    m_time.store(t1, std::memory_order_release);
    engine.CheckVoiceSoundProcesses(frames);
}

// The device paths run the device component's own steps in place of the stream code. Their
// buffers hold 32-bit samples per channel, or two 16-bit samples per frame.
void TimedEventScheduler::RunDeviceBlock(void** channelBuffers, int channels, int frames)
{
    if (m_stopped || frames < 0)
        return;
    m_lastBlockTick = Now();
    CSynth& engine = *m_pEngine;
    IAsioOutputSelector* device = GetActiveAsioOutput();
    const bool silent = engine.IsSilenced() || !device || !device->IsDeviceRunning();
    if (silent && channelBuffers)
        for (int c = 0; c < channels; ++c)
            if (channelBuffers[c])
                std::memset(channelBuffers[c], 0, 4 * static_cast<size_t>(frames));
    engine.NotifyBeforeBlockEvents(frames);
    // As in RunBlock, a silent block steps nothing but runs each stretch as it runs its rest,
    // so the device's counter counts every sample.
    const auto step = OneByOne([&](int k) { device->StepSample(k, channels); });
    double t1;
    const int i = DeliverBlockEvents(frames, 0, &t1,
                                     [&](int from, int count)
                                     {
                                         if (!silent)
                                             step(from, count);
                                         else if (device)
                                             device->FinishBlock(from, from + count, channels);
                                     });
    if (device && frames - i > 0)
        device->FinishBlock(i, frames, channels);
    m_time = t1;
    engine.NotifyAfterBlockEvents(frames);
    engine.CheckVoiceSoundProcesses(frames);
    if (!silent)
        device->CopyOut(channelBuffers, channels, frames);
}

void TimedEventScheduler::RunInt16Block(int count, int16_t* samples)
{
    if (m_stopped || count < 0)
        return;
    m_lastBlockTick = Now();
    CSynth& engine = *m_pEngine;
    IDirectSoundOutputSelector* device = engine.GetDirectSoundOutSelector();
    const int frames = count / 2;
    const bool silent = engine.IsSilenced() || !device || !device->IsDeviceRunning();
    if (silent && samples)
        std::memset(samples, 0, sizeof(int16_t) * static_cast<size_t>(count));
    double t1;
    const int i = DeliverBlockEvents(frames, 0, &t1,
                                     OneByOne(
                                         [&](int k)
                                         {
                                             if (!silent)
                                                 device->StepSample(k);
                                         }));
    if (!silent && frames - i > 0)
        device->FinishBlock(i, frames);
    m_time = t1;
    engine.CheckVoiceSoundProcesses(frames);
    if (!silent)
        device->CopyOut(count, samples);
}

void TimedEventScheduler::RunByClock()
{
    if (m_stopped)
        return;
    const auto blocksRun = [this](uint32_t now)
    { return m_audioRunning && now - m_lastBlockTick < kClockAfterBlockMs; };
    if (blocksRun(Now()))
        return;
    // The engine lock serialises the pass with the audio thread's blocks; it is waited for in
    // slices so that a scheduler being stopped is never kept waiting.
    while (!TryLockEngineFor(5))
        if (m_stopped)
            return;
    // Asked again under the lock: blocks may have started while the pass waited for it (the
    // lock is the one their caller holds), and a pass then would deliver what they posted for
    // the next block and move the time line on under them.
    const uint32_t now = Now();
    if (!m_stopped && !blocksRun(now))
    {
        if (static_cast<int32_t>(m_lastClockTick - m_lastBlockTick) < 0)
            m_lastClockTick = m_lastBlockTick.load();
        const uint32_t elapsed = now - m_lastClockTick;
        m_lastClockTick = now;
        const double target = m_time + elapsed * 0.001;
        Pass pass;
        while (CTimedEventBase* event = PopDueEvent(target))
            DeliverOne(event, pass);
        m_time = target;
    }
    UnlockEngine();
}

void TimedEventScheduler::DeliverDueTriggers()
{
    if (!m_stopped)
    {
        EngineLock lock;
        Pass pass;
        pass.timedOutOnce = true;
        const double now = m_time;
        while (CTimedEventBase* event = PopDueTrigger(now))
            DeliverOne(event, pass, false);
    }
    m_pEngine->DrainRedrawQueue();
}

template <class Aimed> void TimedEventScheduler::CancelWhere(Aimed aimed, bool discard)
{
    std::vector<CTimedEventBase*> removed;
    {
        // Deletions hold the engine lock already, which keeps the locked heap still; a cancel
        // elsewhere takes it only when that heap holds something.
        std::optional<EngineLock> engine;
        if (m_lockedEvents.load(std::memory_order_relaxed) != 0 || EngineLockHeldHere())
            engine.emplace();
        std::lock_guard lock(m_heapMutex);
        if (m_pDelivering && aimed(m_pDelivering))
            m_deliveringTargetGone = true;
        for (auto* heap : {&m_eventHeap, &m_lockedHeap, &m_triggerHeap})
        {
            if (heap == &m_lockedHeap && !engine)
                continue;
            auto split = std::stable_partition(heap->begin(), heap->end(),
                                               [&](CTimedEventBase* e) { return !aimed(e); });
            if (split == heap->end())
                continue;
            removed.insert(removed.end(), split, heap->end());
            heap->erase(split, heap->end());
            std::make_heap(heap->begin(), heap->end(), Later);
        }
        m_queuedEvents.store(m_eventHeap.size(), std::memory_order_release);
        m_lockedEvents.store(m_lockedHeap.size(), std::memory_order_relaxed);
    }
    for (CTimedEventBase* event : removed)
        PostOrDeleteEvent(event, discard);
}

void TimedEventScheduler::CancelEventsFor(void* target, bool discard)
{
    CancelWhere([target](CTimedEventBase* e)
                { return static_cast<void*>(e->GetTargetComponent()) == target; },
                discard);
}

void TimedEventScheduler::CancelEventsInside(const CInst* target, bool discard)
{
    CancelWhere(
        [target](CTimedEventBase* e)
        {
            const CInst* aimedAt = e->GetTargetComponent();
            return aimedAt && aimedAt->IsSelfOrInside(target);
        },
        discard);
}

void TimedEventScheduler::DiscardAll()
{
    // The locked heap under the engine lock, taken only when that heap holds something (the
    // constructor's call finds it empty).
    std::optional<EngineLock> engine;
    if (m_lockedEvents.load(std::memory_order_relaxed) != 0)
        engine.emplace();
    for (auto* heap : {&m_eventHeap, &m_lockedHeap, &m_triggerHeap})
        for (;;)
        {
            if (heap == &m_lockedHeap && !engine)
                break;
            CTimedEventBase* event;
            {
                std::lock_guard lock(m_heapMutex);
                event = PopIf(
                    *heap, [](double, double) { return true; }, 0.0);
                m_queuedEvents.store(m_eventHeap.size(), std::memory_order_release);
                m_lockedEvents.store(m_lockedHeap.size(), std::memory_order_relaxed);
            }
            if (!event)
                break;
            PostOrDeleteEvent(event, false);
        }
}
