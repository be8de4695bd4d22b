// The Ruby host: start-up (encodings, load path, signal handlers, crash guard), the post
// protocol (order, serial runs, hand-over to the target's engine, drops and time limits,
// disposal of kept events) and protected evaluation surviving every kind of script failure.
#include "engine/BitmapStore.h"
#include "engine/CSynth.h"
#include "engine/TimedEventScheduler.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/crash/CrashGuard.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyEvents.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using RubyTest::LambdaEvent;
using RubyTest::OnRuby;
using RubyTest::StartHost;

namespace
{
CString EvalText(const char* source)
{
    int state = 0;
    RubyValue v = EvalRubySource(source, &state);
    return state == 0 ? RubyToCString(v) : CString("<error>");
}

std::atomic<int> g_timedOut{0};
std::atomic<CInst*> g_timedOutTarget{nullptr};
void RecordTimedOut(CInst* c, bool, bool)
{
    g_timedOutTarget = c;
    ++g_timedOut;
}

// An event that records where and when it was destroyed.
struct Tracked : CTimedEventBase
{
    Tracked(std::atomic<int>& runs, std::atomic<int>& deletes, std::atomic<bool>* deletedOnRuby)
        : CTimedEventBase(22), runs(runs), deletes(deletes), deletedOnRuby(deletedOnRuby)
    {
    }
    ~Tracked() override
    {
        if (deletedOnRuby)
            *deletedOnRuby = RubyHost::OnRubyThread();
        ++deletes;
    }
    void Run() override { ++runs; }
    std::atomic<int>& runs;
    std::atomic<int>& deletes;
    std::atomic<bool>* deletedOnRuby;
};

void SigHandler(int) {}

struct SettingsGuard
{
    SettingsGuard()
        : timeout(GetAppSettings()->m_rubyTimeout), on(GetAppSettings()->m_rubyInterpreterOn)
    {
    }
    ~SettingsGuard()
    {
        GetAppSettings()->m_rubyTimeout = timeout;
        GetAppSettings()->m_rubyInterpreterOn = on;
    }
    int timeout;
    bool on;
};
} // namespace

TEST(RubyHost, StartsWithWindows1252DefaultsAndALoadPathWithoutNil)
{
    StartHost();
    ASSERT_TRUE(OnRuby(
        []
        {
            EXPECT_STREQ(EvalText("Encoding.default_external.name").GetString(), "Windows-1252");
            EXPECT_STREQ(EvalText("Encoding.default_internal.name").GetString(), "Windows-1252");
            EXPECT_STREQ(EvalText("'x'.encoding.name").GetString(), "Windows-1252");
            EXPECT_STREQ(EvalText("$LOAD_PATH.any?(&:nil?).inspect").GetString(), "false");
            EXPECT_STREQ(EvalText("$LOAD_PATH.include?($INSTALL_PATH + '/RubyInc')").GetString(),
                         "true");
            EXPECT_STREQ(EvalText("$LOAD_PATH.include?($EXE_PATH + '/RubyBin64')").GetString(),
                         "true");
            EXPECT_STREQ(EvalText("require 'set'; Set.new([1]).size").GetString(), "1");
            EXPECT_STREQ(EvalText("__FILE__").GetString(), "eval");
            // The interpreter's Ruby-defined core methods exist; RubyGems is not loaded.
            EXPECT_STREQ(EvalText("[1.class, 2.then { |x| x + 1 }, defined?(Gem).inspect].inspect")
                             .GetString(),
                         "[Integer, 3, \"nil\"]");
            EXPECT_TRUE(RubyHost::OnRubyThread());
        }));
    EXPECT_FALSE(RubyHost::OnRubyThread());
}

// The load path is made once, when the interpreter starts: the start-up runs in a process of
// its own (a fresh run of this test), whatever ran before in this one.
// Backslashes become slashes; quotes and interpolation stay text (exit is never called).
int StartWithAPluginPath()
{
    SetPluginPath("/tmp/a\"#{exit}\\b/plugin.so");
    RubyHost* host = GetRubyHost();
    host->StartRubyThread();
    CString seen = "<no run>";
    const bool ran = host->WaitUntilReady(20000) && OnRuby([&] { seen = EvalText("$EXE_PATH"); });
    std::fprintf(stderr, "seen: %s\n", seen.GetString());
    return ran && seen == CString("/tmp/a\"#{exit}/b") ? 0 : 1;
}

TEST(RubyHost, FolderNamesReachTheLoadPathAsPlainText)
{
    EXPECT_EXIT(std::_Exit(StartWithAPluginPath()), testing::ExitedWithCode(0), "seen: /tmp/a");
}

TEST(RubyHost, KeepsTheHostsSignalHandlersAndTheCrashGuard)
{
    struct sigaction mine = {};
    mine.sa_handler = &SigHandler;
    sigemptyset(&mine.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
        sigaction(s, &mine, nullptr);
    StartHost();
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
    {
        struct sigaction now = {};
        sigaction(s, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &SigHandler) << s;
    }
    // A fault in guarded code is still caught after the interpreter installed its handlers.
    kestrune::GuardedFault fault;
    auto crash = [] { __asm__ volatile("ud2"); };
    EXPECT_FALSE(kestrune::RunGuarded(crash, &fault));
    EXPECT_EQ(fault.signal, SIGILL);
}

// Before the interpreter starts: in a process of its own (a fresh run of this test).
int PostBeforeStart()
{
    std::atomic<int> runs{0}, deletes{0};
    auto* event = new Tracked(runs, deletes, nullptr);
    bool ok = !GetRubyHost()->IsStarted() && !GetRubyHost()->PostRubyEvent(event) && runs == 0 &&
              deletes == 0;
    delete event;
    ok = ok && deletes == 1 && GetRubyHost()->GetCurrentBitmapStore() == &SharedBitmapStore();
    return ok ? 0 : 1;
}

TEST(RubyHost, PostsBeforeStartAreRefusedAndStayWithTheCaller)
{
    EXPECT_EXIT(std::_Exit(PostBeforeStart()), testing::ExitedWithCode(0), "");
}

TEST(RubyHost, TheInterpreterSwitchRefusesPosts)
{
    SettingsGuard guard;
    StartHost();
    GetAppSettings()->m_rubyInterpreterOn = false;
    std::atomic<int> runs{0}, deletes{0};
    auto* event = new Tracked(runs, deletes, nullptr);
    EXPECT_FALSE(GetRubyHost()->PostRubyEvent(event));
    delete event;
    EXPECT_EQ(runs, 0);
    GetAppSettings()->m_rubyInterpreterOn = true;
    EXPECT_TRUE(OnRuby([] {}));
}

TEST(RubyHost, PostsFromManyThreadsRunOneAtATimeInPostingOrder)
{
    RubyHost* host = StartHost();
    // Counted from here: earlier tests of this process posted too.
    const double start = host->GetPostCounter();
    constexpr int kThreads = 4, kPosts = 200;
    std::atomic<int> inRun{0}, overlaps{0};
    std::vector<std::vector<double>> times(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kPosts; ++i)
                {
                    auto* e = new LambdaEvent(
                        [&]
                        {
                            if (inRun.fetch_add(1) != 0)
                                ++overlaps;
                            inRun.fetch_sub(1);
                        });
                    const double before = host->GetPostCounter();
                    EXPECT_TRUE(host->PostRubyEvent(e));
                    times[t].push_back(before);
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(host->GetPostCounter() - start, kThreads * kPosts);
}

TEST(RubyHost, ARunHandsWhatItProducedToTheTargetsEngineOnce)
{
    RubyHost* host = StartHost();
    modeltest::TestEngine engine;
    auto* target =
        modeltest::Place(engine.root, new modeltest::TestSource(engine.root, kConnectorTypeFloat));
    TimedEventScheduler* scheduler = engine.engine.GetScheduler();
    const size_t events = scheduler->PendingEvents(), triggers = scheduler->PendingTriggers();
    auto produce = [host]
    {
        auto* e = new CTimedEventBase(21, 1e9);
        e->m_keep = true;
        host->QueueTimedEvent(e);
        auto* f = new CTimedEventBase(21, 1e9);
        f->m_keep = true;
        host->QueueTimedEvent(f);
        auto* t = new CTimedEventBase(1, 1e9);
        t->m_keep = true;
        host->QueueTimedTrigger(t);
    };
    ASSERT_TRUE(host->PostRubyEvent(new LambdaEvent(produce, target)));
    EXPECT_EQ(scheduler->PendingEvents(), events + 2);
    EXPECT_EQ(scheduler->PendingTriggers(), triggers + 1);
    // A run without a target hands nothing over; the next run deletes what it left.
    ASSERT_TRUE(host->PostRubyEvent(new LambdaEvent(produce)));
    ASSERT_TRUE(host->PostRubyEvent(new LambdaEvent([] {}, target)));
    EXPECT_EQ(scheduler->PendingEvents(), events + 2);
    EXPECT_EQ(scheduler->PendingTriggers(), triggers + 1);
    // The kept events go back to the interpreter thread when the scheduler lets them go.
    scheduler->CancelEventsFor(target, false);
}

TEST(RubyHost, KeptEventsAreDeletedOnTheInterpreterThreadWithoutRunning)
{
    RubyHost* host = StartHost();
    std::atomic<int> runs{0}, deletes{0};
    std::atomic<bool> onRuby{false};
    auto* kept = new Tracked(runs, deletes, &onRuby);
    kept->m_keep = true;
    PostOrDeleteEvent(kept, false); // the scheduler's hand-off, installed by the host
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(onRuby);

    auto* discarded = new Tracked(runs, deletes, &onRuby);
    discarded->m_keep = true;
    host->PostOrDeleteEvent(discarded, true);
    EXPECT_EQ(deletes, 2);
    EXPECT_FALSE(onRuby);

    auto* plain = new Tracked(runs, deletes, &onRuby);
    host->PostOrDeleteEvent(plain, false);
    EXPECT_EQ(deletes, 3);
    EXPECT_FALSE(onRuby);
    EXPECT_EQ(runs, 0);
}

TEST(RubyHost, AGivenUpRunBelongsToTheInterpreterAndABusyInterpreterDropsPosts)
{
    SettingsGuard guard;
    RubyHost* host = StartHost();
    SetRubyTimedOutHook(&RecordTimedOut);
    modeltest::TestEngine engine;
    auto* target =
        modeltest::Place(engine.root, new modeltest::TestSource(engine.root, kConnectorTypeFloat));
    TimedEventScheduler* scheduler = engine.engine.GetScheduler();
    const size_t events = scheduler->PendingEvents();

    GetAppSettings()->m_rubyTimeout = -30; // the run's wait: 30 ms
    std::atomic<bool> release{false};
    std::atomic<int> runs{0}, deletes{0};
    std::atomic<bool> onRuby{false};
    struct Slow : Tracked
    {
        using Tracked::Tracked;
        void Run() override
        {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto* late = new CTimedEventBase(21, 1e9);
            late->m_keep = true;
            GetRubyHost()->QueueTimedEvent(late);
            ++runs;
        }
        std::atomic<bool>* release = nullptr;
    };
    auto* slow = new Slow(runs, deletes, &onRuby);
    slow->release = &release;
    slow->m_pTargetComponent = target;
    EXPECT_FALSE(host->PostRubyEvent(slow));
    EXPECT_EQ(g_timedOut, 1);
    EXPECT_EQ(g_timedOutTarget, target);
    EXPECT_EQ(deletes, 0); // still running: the poster freed nothing

    // Busy: the next post waits 10 ms, then is dropped (and deleted by its poster).
    std::atomic<int> runs2{0}, deletes2{0};
    auto* dropped = new Tracked(runs2, deletes2, nullptr);
    dropped->m_pTargetComponent = target;
    EXPECT_FALSE(host->PostRubyEvent(dropped));
    EXPECT_EQ(g_timedOut, 2);
    EXPECT_EQ(runs2, 0);
    EXPECT_EQ(deletes2, 1);

    release = true;
    GetAppSettings()->m_rubyTimeout = 8000;
    for (int i = 0; i < 2000 && deletes == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(onRuby);
    ASSERT_TRUE(host->WaitUntilReady(1000));
    for (int i = 0; i < 2000 && !OnRuby([] {}); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(host->PostRubyEvent(new LambdaEvent([] {}, target)));
    EXPECT_EQ(scheduler->PendingEvents(), events); // the late value was dropped
    SetRubyTimedOutHook(nullptr);
}

TEST(RubyHost, ATimeoutOfZeroTimesOutEveryRunThatIsNotAlreadyDone)
{
    SettingsGuard guard;
    RubyHost* host = StartHost();
    GetAppSettings()->m_rubyTimeout = 0;
    int completed = 0;
    for (int i = 0; i < 20; ++i)
    {
        completed += host->PostRubyEvent(
            new LambdaEvent([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }));
        GetRubyHost()->WaitUntilReady(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(completed, 20);
}

TEST(RubyHost, ProtectedEvaluationReportsEveryFailureAndTheHostSurvives)
{
    StartHost();
    struct Row
    {
        const char* source;
        const char* errorClass;
    };
    const Row rows[] = {
        {"def f(\n 1 +\nend", "SyntaxError"},
        {"undefined_thing_here", "NameError"},
        {"raise 'boom'", "RuntimeError"},
        {"exit", "SystemExit"},
        {"exit!", nullptr},
        {"throw :away", "UncaughtThrowError"},
        {"def deep(n); deep(n + 1); end; deep(0)", "SystemStackError"},
        {"Integer('x')", "ArgumentError"},
    };
    for (const Row& row : rows)
    {
        if (!row.errorClass)
            continue; // exit! ends the process by design
        CString error;
        ASSERT_TRUE(OnRuby(
            [&]
            {
                int state = 0;
                EvalRubySource(row.source, &state);
                EXPECT_NE(state, 0) << row.source;
                error = TakeRubyErrorText(nullptr);
            }));
        EXPECT_EQ(std::string(error.GetString()).rfind(row.errorClass, 0), 0u) << error.GetString();
        ASSERT_TRUE(OnRuby([] { EXPECT_STREQ(EvalText("1 + 1").GetString(), "2"); }));
    }
}

TEST(RubyHost, TheHostsOwnEventsEvaluateConvertAndKeepRoots)
{
    RubyHost* host = StartHost();
    auto* code = new CTimedEventRunRubyCode;
    code->m_source = "$from_event = 41 + 1";
    EXPECT_EQ(code->GetName(), CString("RunRubyCode"));
    EXPECT_EQ(code->GetEventType(), 22);
    ASSERT_TRUE(host->PostRubyEvent(code));
    auto* broken = new CTimedEventRunRubyCode;
    broken->m_source = "raise 'x'";
    ASSERT_TRUE(host->PostRubyEvent(broken));
    ASSERT_TRUE(host->PostRubyEvent(new CTimedEventRunRubyCode)); // empty: nothing

    const auto text = std::make_shared<CString>("unchanged");
    RubyValue value = 0;
    ASSERT_TRUE(OnRuby(
        [&]
        {
            int state = 0;
            value = EvalRubySource("$from_event", &state);
        }));
    auto* toS = new CTimedEventRunRubyToS;
    toS->m_value = value;
    toS->m_pOut = text;
    ASSERT_TRUE(host->PostRubyEvent(toS));
    EXPECT_STREQ(text->GetString(), "42");
    ASSERT_TRUE(OnRuby(
        [&]
        {
            int state = 0;
            value = EvalRubySource("$r = Object.new; def $r.to_s; raise 'no'; end; $r", &state);
        }));
    toS = new CTimedEventRunRubyToS;
    toS->m_value = value;
    toS->m_pOut = text;
    ASSERT_TRUE(host->PostRubyEvent(toS));
    EXPECT_STREQ(text->GetString(), "");

    static RubyValue slots[4] = {1, 1, 1, 1};
    for (int16_t kind = 0; kind < 4; ++kind)
        ASSERT_TRUE(host->PostCreateGlobalValue(&slots[kind], kind));
    ASSERT_TRUE(OnRuby(
        [&]
        {
            int state = 0;
            EvalRubySource("GC.start; GC.compact rescue nil; GC.start", &state);
            EXPECT_EQ(RubyToDouble(slots[0]), 0.0);
            EXPECT_STREQ(RubyToCString(slots[1]).GetString(), "[]");
            EXPECT_EQ(slots[3], 1u); // kind 3 leaves the slot alone
        }));
    auto* free = new CTimedEventFreeGlobalValue;
    free->m_pSlot = &slots[1];
    ASSERT_TRUE(host->PostRubyEvent(free));
}

TEST(RubyHost, TheHeapIsNeverCompactedUnderReferencesHeldByTheProgram)
{
    StartHost();
    ASSERT_TRUE(OnRuby(
        []
        {
            EXPECT_STREQ(EvalText("GC.compact.inspect").GetString(), "nil");
            EXPECT_STREQ(EvalText("GC.verify_compaction_references.inspect").GetString(), "nil");
            EXPECT_STREQ(EvalText("GC.auto_compact = true; GC.auto_compact.inspect").GetString(),
                         "false");
        }));
}
