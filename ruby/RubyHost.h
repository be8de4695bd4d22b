// The Ruby host: the one interpreter of the process, on a thread of its own, and the only way
// to run Ruby code. Any thread posts a timed event (PostRubyEvent) and blocks until the
// interpreter thread has run it; what the run produced for connectors, the scheduler or the GUI
// (QueueTimedEvent, QueueTimedTrigger) is handed by the poster to the target component's
// engine after the run, so the interpreter thread never touches the scheduler or the engine.
//
// Threads and locks. Posters are serialised by the post mutex, which a poster holds from before
// its first wait until after its hand-over; the interpreter thread never takes it and never
// posts. Lock order: post mutex, then the scheduler's heap mutex (taken by the hand-over). The
// state mutex guards the queue, the idle flag and the produced lists; it is held only for a few
// instructions, never while an event runs.
//
// Ownership. An event posted without keep is run and then deleted by its poster. An event with
// keep set is never run: the interpreter thread deletes it when it pops it. When a poster stops
// waiting before the run ends (a time limit), the interpreter thread owns the event from then
// on: it deletes it after the run and drops what the run produced, so no late value reaches a
// scheduler and nothing still queued is freed by the poster. A keep event whose post is
// dropped is deleted on the interpreter thread at its next pass.
//
// The interpreter is started once (StartRubyThread) and never stopped or finalised. Scripts run
// with the full powers of the process: there is no sandbox. "ADV Ruby Interpreter On" refuses
// every post; "ADV Force Off All Ruby Components" is the components' own kill switch.
#pragma once

#include "platform/mfc/CString.h"
#include "platform/sound/SoundPlayer.h"
#include "ruby/RubyValue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class BitmapStore;
class CInst;
class CTimedEventBase;

class RubyHost
{
  public:
    RubyHost();
    RubyHost(const RubyHost&) = delete;
    RubyHost& operator=(const RubyHost&) = delete;

    // Starts the interpreter thread once (8 MB stack, below-normal priority) and waits up to
    // 20 s for its initialisation.
    void StartRubyThread();
    bool IsStarted() const { return m_bStarted; }
    // Started and "ADV Ruby Interpreter On": PostRubyEvent takes the event.
    bool AcceptsPosts() const;
    // True once the interpreter is initialised and has been idle at least once. Posts made
    // before that are dropped after 10 ms, so callers that start the host wait here.
    bool WaitUntilReady(int milliseconds);

    // Runs the event on the interpreter thread and waits. True when the run completed within
    // the wait. False at once (the event stays with the caller) when the host is not started
    // or the interpreter is switched off.
    bool PostRubyEvent(CTimedEventBase* event);
    // The scheduler's disposal after delivery or cancellation: deleted at once unless it is a
    // kept event and discard is false; a kept event goes to the interpreter thread to be
    // deleted there (at once when the host was never started: no Ruby object can exist).
    void PostOrDeleteEvent(CTimedEventBase* event, bool discard);
    // Fills *slot with a new Float 0.0 (kind 0), empty Array (1) or empty Frame (2) and makes
    // it a garbage-collector root.
    bool PostCreateGlobalValue(RubyValue* slot, int16_t kind);
    // Interpreter thread, during a run: what the run hands to the scheduler's event heap and
    // trigger heap afterwards.
    void QueueTimedEvent(CTimedEventBase* event);
    void QueueTimedTrigger(CTimedEventBase* event);
    // Interpreter thread: deletes what the run in progress produced so far.
    void ClearProducedEvents();
    // Interpreter thread (a released component's cleanup): the component is deleted there
    // before the next run starts, when neither the run in progress nor its poster's hand-over
    // can name it any more.
    void DeleteBeforeNextRun(CInst* component);
    // Any thread: the event runs on the interpreter thread before the next run starts, and is
    // deleted there; its target must be null (nothing may name a component that can be gone).
    void RunBeforeNextRun(CTimedEventBase* event);

    // Runs fn(context) while the interpreter is idle and no poster can wake it (under the post
    // mutex), or directly on the interpreter thread. False (fn not run) when the interpreter is
    // not idle within 10 ms or the host is not started. fn must not post.
    bool RunWhileIdle(void (*fn)(void*), void* context);
    template <class F> bool RunWhileIdle(F& f)
    {
        return RunWhileIdle([](void* c) { (*static_cast<F*>(c))(); }, &f);
    }

    // The target component of the run in progress (interpreter thread), null between runs.
    CInst* GetCurrentComponent() const { return m_pCurrentComponent; }
    BitmapStore* GetCurrentBitmapStore() const;
    // The process's post count so far (the time given to the next post).
    double GetPostCounter() const { return m_postCounter.load(std::memory_order_relaxed); }

    // The interpreter thread, and the Ruby threads it starts.
    static bool OnRubyThread();

    // The class objects the definers made, by name (nil until the host is ready).
    RubyValue GetClass(int index) const { return m_classes[index]; }
    static constexpr int kClassCount = 11;

    // Body of the interpreter thread (for the thread start only).
    void ThreadMain();

  private:
    void RunQueuedRubyEvents(std::unique_lock<std::mutex>& lock);
    void DeleteLeftovers(std::unique_lock<std::mutex>& lock);
    void ReportTimedOut(CInst* target);

    // Set once by the starting thread and read by posters on any thread.
    std::atomic<bool> m_bStarted{false};
    // Advanced under the post mutex; read without it (GetPostCounter) on any thread.
    std::atomic<double> m_postCounter{0.0};
    std::mutex m_postMutex;
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    std::vector<CTimedEventBase*> m_queue; // a heap on (time, sequence)
    bool m_done = false;
    bool m_work = false;
    bool m_ready = false;
    CInst* m_pCurrentComponent = nullptr;
    RubyValue m_classes[kClassCount] = {};
    std::vector<CTimedEventBase*> m_producedEvents;
    std::vector<CTimedEventBase*> m_producedTriggers;
    // The run whose poster stopped waiting: the interpreter thread deletes it after its run.
    CTimedEventBase* m_pAbandoned = nullptr;
    bool m_abandonedKeep = false;
    // Kept events whose post was dropped: deleted on the interpreter thread.
    std::vector<CTimedEventBase*> m_lateDeletes;
    // Released components whose Ruby object the collector freed.
    std::vector<CInst*> m_freedComponents;
    // Events to run before the next run (RunBeforeNextRun).
    std::vector<CTimedEventBase*> m_runFirst;
};

// The process-wide host, constructed on first use (never destroyed). Constructing it installs
// the scheduler's hand-off and delivery-limit handler.
RubyHost* GetRubyHost();

// How the host switches Ruby off for a component whose post timed out or was dropped (the Ruby
// component sets it; both flags as the component's SetTimedOut takes them).
using RubyTimedOutHook = void (*)(CInst* component, bool showMessage, bool switchOff);
void SetRubyTimedOutHook(RubyTimedOutHook hook);
// Tests: called on the posting thread with every event PostRubyEvent takes, in post order,
// before it runs (none by default).
using RubyPostHook = void (*)(CTimedEventBase* event);
void SetRubyPostHook(RubyPostHook hook);
// Whether a key (a Windows virtual-key code) is down, for a script of the component; scripts ask
// through isKeyPressed. The editor window host installs the probe, which asks the X server of
// the component's engine's editor window; without a probe, or without such a window (a
// headless engine), no key is down. Called on the interpreter thread.
using RubyKeyStateProbe = bool (*)(CInst* component, int virtualKey);
void SetRubyKeyStateProbe(RubyKeyStateProbe probe);
// The virtual-key code isKeyPressed tests for a text: its leading number, a key name, or the
// key of a character typed with Shift; 0 or less tests none.
int RubyKeyCodeOf(const CString& text);
// messageBox's style text as message-box flags: one buttons, one icon and one default-button
// value, each the first word found in a fixed order (case ignored).
int RubyMessageBoxFlags(const CString& style);
// playSound's mode text, upper-cased and compared whole: "SYNC", "LOOP", else asynchronous.
kestrune::SoundMode RubySoundModeOf(const CString& mode);
// The definers the component family adds to the start-up after the host's own ones, run on the
// interpreter thread in the order set. Set before StartRubyThread.
using RubyDefiner = void (*)();
void AddRubyDefiner(RubyDefiner definer);
