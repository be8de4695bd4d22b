// The interpreter thread and the post protocol. The Windows original waited on two manual-reset
// events; here one state mutex and one condition variable carry the same two flags (done: the
// thread is idle; work: a poster has queued an event).
//
// Start-up order on the interpreter thread: ruby_init_stack (the garbage collector scans the
// stack from here), ruby_sysinit, ruby_init; then the host's signal handlers for INT, TERM,
// HUP, CHLD and PIPE go back in place (the interpreter installs its own, and a plugin must not
// take them from its host; VTALRM, which the interpreter's thread interrupts need, stays
// theirs), and the crash guard goes back on top of the interpreter's fault handlers. The
// default encodings are set after the load path exists: Windows-1252 is a loadable encoding,
// and looking it up before answers ASCII-8BIT.
#include "ruby/RubyHost.h"

#include "engine/BitmapStore.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/crash/CrashGuard.h"
#include "ruby/RubyApi.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyInterp.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

namespace
{
constexpr size_t kInterpreterStack = 8u << 20;
constexpr int kStartWaitMs = 20000;
constexpr int kDropWaitMs = 10;
constexpr int kComponentTypeRuby = 1110;
constexpr int kHostSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE};

// The order of RubyHost's class copies.
constexpr const char* kClassNames[RubyHost::kClassCount] = {
    "RubyEdit", "View", "Bitmap", "LineFormat",       "Pen", "StringFormat", "Font",
    "Color",    "Midi", "Frame",  "RubyEditConnector"};

RubyHost* g_host = nullptr;
std::atomic<RubyTimedOutHook> g_timedOutHook{nullptr};
std::atomic<RubyPostHook> g_postHook{nullptr};
void TimedOut(CInst* component)
{
    if (RubyTimedOutHook hook = g_timedOutHook.load())
        hook(component, true, true);
    else
        RubyComponentTimedOut(component);
}
std::vector<RubyDefiner>& Definers()
{
    static std::vector<RubyDefiner> definers;
    return definers;
}

bool Later(const CTimedEventBase* a, const CTimedEventBase* b)
{
    if (a->m_time != b->m_time)
        return a->m_time > b->m_time;
    return a->m_sequence > b->m_sequence;
}

void* ThreadEntry(void* host)
{
    static_cast<RubyHost*>(host)->ThreadMain();
    return nullptr;
}

void HandOff(CTimedEventBase* event, bool discard)
{
    GetRubyHost()->PostOrDeleteEvent(event, discard);
}

void DeliveryLimitReached(CInst* component)
{
    if (component && component->GetTypeId() == kComponentTypeRuby)
        TimedOut(component);
}

// A Ruby double-quoted literal that reads back as exactly the text: quotes, backslashes and
// interpolation markers are escaped, control bytes written as \xNN.
std::string RubyStringLiteral(const CString& text)
{
    std::string out = "\"";
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text.GetString()[i]);
        if (c == '"' || c == '\\' || c == '#')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20 || c == 0x7F)
        {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

CString ForwardSlashes(CString folder)
{
    std::string s(folder.GetString(), static_cast<size_t>(folder.GetLength()));
    std::replace(s.begin(), s.end(), '\\', '/');
    return CString(s.c_str(), static_cast<int>(s.size()));
}

VALUE CompactBody(VALUE array)
{
    return rb_funcall(array, rb_intern("compact!"), 0);
}

// The load-path line: the two folder globals and elements 8 to 10 of $LOAD_PATH. A load path
// shorter than 8 would be left with nil gaps, on which every require raises: the nils are
// removed again, which appends the three folders.
void SetRubyLoadPath()
{
    std::string line =
        "$INSTALL_PATH = " + RubyStringLiteral(ForwardSlashes(GetInstallFolder())) + ";";
    line += "$EXE_PATH = " + RubyStringLiteral(ForwardSlashes(GetPluginFolder())) + ";";
    line += "$LOAD_PATH[8] = $INSTALL_PATH + \"/RubyInc\";";
    line += "$LOAD_PATH[9] = $INSTALL_PATH + \"/RubyBin64\";";
    line += "$LOAD_PATH[10] = $EXE_PATH + \"/RubyBin64\";";
    int state = 0;
    EvalRubySource(CString(line.c_str(), static_cast<int>(line.size())), &state);
    if (state != 0)
        rb_set_errinfo(Qnil);
    rb_protect(&CompactBody, rb_gv_get("$LOAD_PATH"), &state);
    if (state != 0)
        rb_set_errinfo(Qnil);
}

void SetDefaultEncodings()
{
    VALUE encoding = rb_enc_from_encoding(RubyWindows1252());
    rb_enc_set_default_external(encoding);
    rb_enc_set_default_internal(encoding);
}

// The run's wait: no limit in run modes 1 and 2, nor while "Ruby timeout" is positive (script
// calls are limited inside Ruby then); otherwise the setting's magnitude. Negative: no limit.
int RunWaitMs()
{
    if (IsExportedRunMode())
        return -1;
    const int timeout = GetAppSettings()->m_rubyTimeout;
    if (timeout > 0)
        return -1;
    return -timeout;
}
} // namespace

RubyHost* GetRubyHost()
{
    if (!g_host)
    {
        g_host = new RubyHost;
        SetTimedEventHandOff(&HandOff);
        SetDeliveryLimitHandler(&DeliveryLimitReached);
    }
    return g_host;
}

void SetRubyTimedOutHook(RubyTimedOutHook hook)
{
    g_timedOutHook = hook;
}

void SetRubyPostHook(RubyPostHook hook)
{
    g_postHook = hook;
}

void AddRubyDefiner(RubyDefiner definer)
{
    Definers().push_back(definer);
}

RubyHost::RubyHost() = default;

bool RubyHost::OnRubyThread()
{
    return ruby_native_thread_p() != 0;
}

void RubyHost::StartRubyThread()
{
    if (m_bStarted.exchange(true))
        return;
    {
        std::lock_guard lock(m_stateMutex);
        m_done = false;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kInterpreterStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &ThreadEntry, this) != 0)
        std::fprintf(stderr, "Failed to create Ruby interpreter thread\n");
    pthread_attr_destroy(&attr);
    WaitUntilReady(kStartWaitMs);
}

bool RubyHost::WaitUntilReady(int milliseconds)
{
    std::unique_lock lock(m_stateMutex);
    return m_stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return m_ready; });
}

void RubyHost::ThreadMain()
{
    VALUE stackBase;
    ruby_init_stack(&stackBase);
    // Below normal: the thread's own nice value (Linux threads carry their own).
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 2);

    struct sigaction saved[std::size(kHostSignals)];
    for (size_t i = 0; i < std::size(kHostSignals); ++i)
        sigaction(kHostSignals[i], nullptr, &saved[i]);
    int argc = 0;
    char** argv = nullptr;
    ruby_sysinit(&argc, &argv);
    ruby_init();
    // The interpreter's own Ruby-defined core methods (Kernel#class, #tap, #then and more) are
    // loaded by the option processing, not by ruby_init: run it on an empty program, without
    // RubyGems (as the interpreter embedded without options always was). It also builds the
    // standard load path (ruby_init_loadpath).
    {
        static char name[] = "embedded", noGems[] = "--disable-gems", dashE[] = "-e", empty[] = "";
        static char* options[] = {name, noGems, dashE, empty, nullptr};
        ruby_options(4, options);
    }
    for (size_t i = 0; i < std::size(kHostSignals); ++i)
        sigaction(kHostSignals[i], &saved[i], nullptr);
    kestrune::InstallCrashGuard();

    ruby_script("embedded");
    SetDefaultEncodings();
    SetRubyLoadPath();
    DefineRubyGlobalFunctions();
    DefineRubyEditClass();
    DefineCustomModuleClass();
    DefineRubyMidiClass();
    DefineRubyFrameClass();
    DefineRubyRegistryClass();
    DefineRubyDrawingClasses();
    // Objects are referenced from C++ (queued events, argument values) without pinning, so the
    // heap is never compacted: compaction requests do nothing.
    {
        int state = 0;
        EvalRubySource("GC.auto_compact = false if GC.respond_to?(:auto_compact=)\n"
                       "module GC\n class << self\n  def compact\n   nil\n  end\n"
                       "  def auto_compact=(v)\n   false\n  end\n"
                       "  def verify_compaction_references(*a, **k)\n   nil\n  end\n end\nend",
                       &state);
        if (state != 0)
            rb_set_errinfo(Qnil);
    }
    for (RubyDefiner definer : Definers())
        definer();
    for (int i = 0; i < kClassCount; ++i)
    {
        const ID name = rb_intern(kClassNames[i]);
        m_classes[i] = rb_const_defined(rb_cObject, name) ? rb_const_get(rb_cObject, name) : Qnil;
        rb_gc_register_address(&m_classes[i]);
    }

    std::unique_lock lock(m_stateMutex);
    for (;;)
    {
        RunQueuedRubyEvents(lock);
        m_done = true;
        m_ready = true;
        m_stateChanged.notify_all();
        m_stateChanged.wait(lock, [this] { return m_work; });
        m_work = false;
    }
}

void RubyHost::DeleteLeftovers(std::unique_lock<std::mutex>& lock)
{
    // Produced events no poster handed over (no target, no engine, or a run given up), and
    // kept events whose post was dropped: theirs is the interpreter thread's deletion.
    std::vector<CTimedEventBase*> doomed;
    std::vector<CInst*> freed;
    std::vector<CTimedEventBase*> first;
    doomed.swap(m_lateDeletes);
    freed.swap(m_freedComponents);
    first.swap(m_runFirst);
    doomed.insert(doomed.end(), m_producedEvents.begin(), m_producedEvents.end());
    doomed.insert(doomed.end(), m_producedTriggers.begin(), m_producedTriggers.end());
    m_producedEvents.clear();
    m_producedTriggers.clear();
    lock.unlock();
    for (CTimedEventBase* e : first)
    {
        e->Run();
        delete e;
    }
    for (CTimedEventBase* e : doomed)
        delete e;
    for (CInst* c : freed)
        delete c;
    lock.lock();
}

void RubyHost::RunQueuedRubyEvents(std::unique_lock<std::mutex>& lock)
{
    DeleteLeftovers(lock);
    while (!m_queue.empty())
    {
        std::pop_heap(m_queue.begin(), m_queue.end(), Later);
        CTimedEventBase* event = m_queue.back();
        m_queue.pop_back();
        const bool keep = event->m_keep;
        lock.unlock();
        if (keep)
            delete event;
        else
        {
            m_pCurrentComponent = event->m_pTargetComponent;
            event->Run();
            m_pCurrentComponent = nullptr;
        }
        lock.lock();
        if (event == m_pAbandoned)
        {
            // Its poster gave up: the event is ours, and what it produced arrives too late.
            m_pAbandoned = nullptr;
            const bool deleteIt = !keep && !m_abandonedKeep;
            DeleteLeftovers(lock);
            if (deleteIt)
            {
                lock.unlock();
                delete event;
                lock.lock();
            }
        }
    }
}

void RubyHost::ReportTimedOut(CInst* target)
{
    if (target)
        TimedOut(target);
}

bool RubyHost::AcceptsPosts() const
{
    return m_bStarted && GetAppSettings()->m_rubyInterpreterOn;
}

bool RubyHost::PostRubyEvent(CTimedEventBase* event)
{
    if (!AcceptsPosts())
        return false;
    CInst* const target = event->m_pTargetComponent;
    const bool keep = event->m_keep;
    std::unique_lock post(m_postMutex);
    const double counter = m_postCounter.load(std::memory_order_relaxed);
    event->m_time = counter;
    m_postCounter.store(counter + 1.0, std::memory_order_relaxed);
    if (RubyPostHook hook = g_postHook.load())
        hook(event);

    std::unique_lock lock(m_stateMutex);
    if (!m_stateChanged.wait_for(lock, std::chrono::milliseconds(kDropWaitMs),
                                 [this] { return m_done; }))
    {
        if (keep)
            m_lateDeletes.push_back(event);
        lock.unlock();
        ReportTimedOut(target);
        if (!keep)
            delete event;
        return false;
    }
    m_queue.push_back(event);
    std::push_heap(m_queue.begin(), m_queue.end(), Later);
    m_done = false;
    m_work = true;
    m_stateChanged.notify_all();

    const int waitMs = RunWaitMs();
    auto done = [this] { return m_done; };
    bool completed = true;
    if (waitMs < 0)
        m_stateChanged.wait(lock, done);
    else
        completed = m_stateChanged.wait_for(lock, std::chrono::milliseconds(waitMs), done);
    if (!completed)
    {
        m_pAbandoned = event;
        m_abandonedKeep = keep;
        lock.unlock();
        ReportTimedOut(target);
        return false;
    }

    // Completed: hand over what the run produced, once. Without a target engine the lists
    // stay, and the interpreter thread deletes them at its next pass.
    std::vector<CTimedEventBase*> events, triggers;
    CSynth* engine = target ? target->GetSynth() : nullptr;
    if (engine)
    {
        events.swap(m_producedEvents);
        triggers.swap(m_producedTriggers);
    }
    lock.unlock();
    if (!keep)
        delete event;
    for (CTimedEventBase* e : events)
        engine->PostTimedEvent(e);
    for (CTimedEventBase* e : triggers)
        engine->PostTimedTrigger(e);
    return true;
}

void RubyHost::PostOrDeleteEvent(CTimedEventBase* event, bool discard)
{
    if (!event)
        return;
    if (!event->m_keep || discard || !m_bStarted)
    {
        delete event;
        return;
    }
    if (!PostRubyEvent(event))
    {
        // Refused (the interpreter switched off): the interpreter thread deletes it later.
        std::lock_guard lock(m_stateMutex);
        if (std::find(m_lateDeletes.begin(), m_lateDeletes.end(), event) == m_lateDeletes.end())
            m_lateDeletes.push_back(event);
    }
}

bool RubyHost::RunWhileIdle(void (*fn)(void*), void* context)
{
    if (OnRubyThread())
    {
        fn(context);
        return true;
    }
    if (!m_bStarted)
        return false;
    std::lock_guard post(m_postMutex);
    {
        std::unique_lock lock(m_stateMutex);
        if (!m_stateChanged.wait_for(lock, std::chrono::milliseconds(kDropWaitMs),
                                     [this] { return m_done; }))
            return false;
    }
    // Idle, and only a poster (who needs the post mutex) can wake it.
    fn(context);
    return true;
}

void RubyHost::QueueTimedEvent(CTimedEventBase* event)
{
    std::lock_guard lock(m_stateMutex);
    m_producedEvents.push_back(event);
}

void RubyHost::ClearProducedEvents()
{
    std::vector<CTimedEventBase*> events, triggers;
    {
        std::lock_guard lock(m_stateMutex);
        events.swap(m_producedEvents);
        triggers.swap(m_producedTriggers);
    }
    for (CTimedEventBase* e : events)
        delete e;
    for (CTimedEventBase* e : triggers)
        delete e;
}

void RubyHost::DeleteBeforeNextRun(CInst* component)
{
    std::lock_guard lock(m_stateMutex);
    m_freedComponents.push_back(component);
}

void RubyHost::RunBeforeNextRun(CTimedEventBase* event)
{
    std::lock_guard lock(m_stateMutex);
    m_runFirst.push_back(event);
}

void RubyHost::QueueTimedTrigger(CTimedEventBase* event)
{
    std::lock_guard lock(m_stateMutex);
    m_producedTriggers.push_back(event);
}

BitmapStore* RubyHost::GetCurrentBitmapStore() const
{
    if (m_pCurrentComponent)
        if (CSynth* engine = m_pCurrentComponent->GetSynth())
            return &engine->GetBitmapStore();
    return &SharedBitmapStore();
}
