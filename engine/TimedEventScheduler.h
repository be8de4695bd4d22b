// The timed-event scheduler every engine owns. Events (values, triggers, MIDI, GUI requests,
// Ruby runs) are delivered at their time on the engine's time line, which advances with the
// audio: RunBlock cuts each audio block at the sample times of the due events, so an event
// takes effect between exactly the right two samples. When no block has run for a second, a
// 10 ms timer thread advances the time line by the wall clock instead (RunByClock). A second
// heap, of triggers, is drained from the editor window's 10 ms timer (DeliverDueTriggers).
//
// Both heaps are min-heaps on (time, sequence number) guarded by the heap mutex, which is held
// for one push or pop (or one pass of a cancel) at a time and never during a delivery. Events
// posted by the thread that holds the engine lock (the audio thread's own posts: host MIDI,
// what a delivery sends on) go into a third heap guarded by that lock instead, so they take no
// mutex; the events come out of the two by the same (time, sequence number) order. Every
// delivery runs under the engine lock: RunBlock's callers hold it already, and the clock path
// and the trigger drain take it for their pass. After delivery each event goes to
// PostOrDeleteEvent. Components are deleted under the engine lock and take their queued events
// out first (CInst::CancelTimedEventsBeforeDeletion), so no delivery meets a deleted target.
#pragma once

#include "platform/runloop/PeriodicTimer.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

class CInst;
class CSynth;
class CTimedEventBase;

// The hand-off after delivery (and of cancelled events): a kept event runs on the Ruby thread,
// any other is deleted. Without a Ruby host every event is deleted.
void PostOrDeleteEvent(CTimedEventBase* event, bool discard);
using TimedEventHandOff = void (*)(CTimedEventBase* event, bool discard);
void SetTimedEventHandOff(TimedEventHandOff handOff); // null: delete
// Called with the target of a delivery beyond the delivery limit of one pass; the Ruby host
// sets the target timed out when it is a Ruby component (type id 1110).
using DeliveryLimitHandler = void (*)(CInst* rubyComponent);
void SetDeliveryLimitHandler(DeliveryLimitHandler handler);

class TimedEventScheduler
{
  public:
    static constexpr int32_t kDeliveryLimit = 10000;
    static constexpr uint32_t kTimerPeriodMs = 10;
    static constexpr uint32_t kClockAfterBlockMs = 1000;

    struct Options
    {
        bool startTimer = true; // the 10 ms timer thread
        // Milliseconds, wrapping; when null the coarse monotonic clock (CoarseTimeGetTime):
        // every block reads it, and the clock path needs no finer steps than its 10 ms timer.
        uint32_t (*clock)() = nullptr;
    };
    explicit TimedEventScheduler(CSynth* engine);
    TimedEventScheduler(CSynth* engine, const Options& options);
    // Stops, joins the timer thread, then discards every event.
    ~TimedEventScheduler();
    TimedEventScheduler(const TimedEventScheduler&) = delete;
    TimedEventScheduler& operator=(const TimedEventScheduler&) = delete;

    void Stop();
    bool IsStopped() const { return m_stopped; }
    // The scheduler takes ownership.
    void PostEvent(CTimedEventBase* event);
    void PostTrigger(CTimedEventBase* event);
    // The top of the event heaps when due at or before t (the caller holds the engine lock, or
    // no other thread uses the scheduler); of the trigger heap when strictly before.
    CTimedEventBase* PopDueEvent(double t);
    CTimedEventBase* PopDueTrigger(double t);

    // The plugin's block; the caller holds the engine lock.
    void RunBlock(int frames, float** outputs, int startOffset, bool playing, bool replace);
    // The blocks of the two audio device paths (the active driver output's 32-bit channel
    // buffers; the duplex stream's count interleaved 16-bit stereo samples); the caller holds
    // the engine lock.
    void RunDeviceBlock(void** channelBuffers, int channels, int frames);
    void RunInt16Block(int count, int16_t* samples);
    void RunByClock();
    void DeliverDueTriggers();
    // Removes every event aimed at target (a component, or the owner of a target output).
    void CancelEventsFor(void* target, bool discard);
    // Removes every event aimed at target or at anything inside it (the components of a module,
    // at any depth), in one pass over both heaps. The targets of queued events are alive, so
    // their module chains can be walked.
    void CancelEventsInside(const CInst* target, bool discard);
    void DiscardAll();

    double GetTime() const { return m_time; }
    // While RunBlock delivers: the frame of the caller's buffer at which the delivery takes
    // effect (the block's start offset plus the samples already run); 0 at any other time.
    int GetDeliveryFrame() const { return m_deliveryFrame.load(std::memory_order_relaxed); }
    void SetAudioRunning(bool running) { m_audioRunning.store(running, std::memory_order_release); }
    bool IsAudioRunning() const { return m_audioRunning; }
    size_t PendingEvents();
    size_t PendingTriggers();

  private:
    struct Pass
    {
        int32_t deliveries = 0;
        bool timedOutSet = false;
        bool timedOutOnce = false;
    };
    // The trigger drain leaves the time line alone: a trigger is due before the current time,
    // and taking its time would move the line back under the audio.
    void DeliverOne(CTimedEventBase* event, Pass& pass, bool takeTime = true);
    // Delivers the events due before the end of a block of frames that starts at the current
    // time, calling stepRun(from, count) for each stretch of samples from..from+count-1 that
    // lies before an event; answers how many samples were stepped and stores the block's end
    // time in *endTime.
    // bufferOffset: where the block starts in the caller's buffer (GetDeliveryFrame).
    template <class StepRun>
    int DeliverBlockEvents(int frames, int bufferOffset, double* endTime, StepRun stepRun);
    uint32_t Now() const;
    // Takes the events that aimed() picks out of both heaps (under the heap mutex) and hands
    // them to PostOrDeleteEvent after letting the mutex go.
    template <class Aimed> void CancelWhere(Aimed aimed, bool discard);

    std::atomic<uint32_t> m_lastBlockTick;
    std::atomic<uint32_t> m_lastClockTick;
    std::atomic<bool> m_audioRunning{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<double> m_time{0.0};
    std::atomic<int> m_deliveryFrame{0};
    std::vector<CTimedEventBase*> m_eventHeap;
    // m_eventHeap's size, written under m_heapMutex after every change: a block with nothing
    // queued looks for due events without taking the mutex.
    std::atomic<size_t> m_queuedEvents{0};
    // The events posted under the engine lock; touched only under it. Its size is mirrored for
    // PendingEvents, which any thread may ask.
    std::vector<CTimedEventBase*> m_lockedHeap;
    std::atomic<size_t> m_lockedEvents{0};
    std::vector<CTimedEventBase*> m_triggerHeap;
    // The sample rate DeliverBlockEvents last saw and its step (1 / rate), touched only under
    // the engine lock, which every block holds; no rate is a NaN, so the first block divides.
    float m_stepRate = std::numeric_limits<float>::quiet_NaN();
    double m_step = 0.0;
    // The event being delivered, and whether a cancel during its delivery matched it: a
    // delivery may delete its own target, and what follows it must not reach that target. Both
    // are touched only under the engine lock, like every delivery and every deletion.
    CTimedEventBase* m_pDelivering = nullptr;
    bool m_deliveringTargetGone = false;
    CSynth* m_pEngine;
    uint32_t (*m_clock)();
    std::mutex m_heapMutex;
    kestrune::PeriodicTimer m_timer;
};
