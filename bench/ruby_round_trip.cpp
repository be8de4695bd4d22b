// One event's round trip through a Ruby component: a Float trigger reaches the script
// ("output @in * 2"), the output fires, and the sink pulls the Float. Measured in run mode 0
// (calls into the script limited in time on a Ruby thread of their own) and in run mode 2
// (direct calls), against three references timed in the same run:
//   - a plain C++ component doing the same (ratio "ratio_vs_cpp");
//   - a direct protected call of a script method doing the same arithmetic on the interpreter
//     thread ("funcall_ns"), which the round trip cannot avoid;
//   - a condition-variable ping-pong between two threads ("pingpong_ns"), the least a hand-over
//     to another thread and back costs.
// The round trip, the C++ component and the ping-pong are alternated batch by batch in one run
// (RoundRobinNs, wall clock; their medians are reported). "host_ns" is the round trip minus the
// direct call: what the host adds around the script's own work; "ratio" is host_ns /
// pingpong_ns (the goal is 2 or less). "cpu_ns" is the CPU time of
// all the process's threads per round trip, which the machine's load changes far less than the
// waits.
//
// The run mode is switched between the benchmarks (it is read by the host at every call): the
// engines are built after the switch.
#include "NsPerCall.h"

#include "components/ruby/CInstRubyEdit.h"
#include "engine/CSynth.h"
#include "engine/TimedEventScheduler.h"
#include "platform/app/RunMode.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyHost.h"
#include "tests/support/ModelTestComponents.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

using namespace modeltest;

namespace
{
// The reference component: input 0 Float times 2 to output 0.
class Doubler : public CInst
{
  public:
    explicit Doubler(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeFloat, 0, 3);
        AppendOutput(kConnectorTypeFloat, 4, 3);
    }
    void L2R_TriggerId(uint32_t, int) override
    {
        m_value = m_inputs[0]->R2L_GetFloat(NewStamp()) * 2.0f;
        m_outputs[0]->L2R_TriggerId(NewStamp());
    }
    float R2L_GetFloat(uint32_t, int) override { return m_value; }

  private:
    float m_value = 0.0f;
};

// A component between a Float source and a Float sink.
struct Net
{
    explicit Net(bool ruby)
    {
        if (ruby)
        {
            auto* r = new CInstRubyEdit(1110, &t.engine, t.root, 0, 0);
            Place(t.root, r);
            r->SetInputType(0, kConnectorTypeFloat);
            r->SetOutputType(0, kConnectorTypeFloat);
            r->SetCode("output @in * 2");
            middle = r;
        }
        else
            middle = Place(t.root, new Doubler(t.root));
        source = Place(t.root, new TestSource(t.root, kConnectorTypeFloat));
        sink = Place(t.root, new TestSink(t.root, kConnectorTypeFloat));
        Wire(t.root, source, 0, middle, 0);
        Wire(t.root, middle, 0, sink, 0);
        if (ruby)
            static_cast<CInstRubyEdit*>(middle)->PostRunCode(true, true);
        t.engine.GetScheduler()->DiscardAll();
    }
    float RoundTrip()
    {
        source->f += 1.0f;
        source->Fire();
        return sink->PullFloat();
    }
    EngineLock lock;
    TestEngine t;
    CInst* middle;
    TestSource* source;
    TestSink* sink;
};

RubyHost* Host()
{
    RubyHost* host = GetRubyHost();
    host->StartRubyThread();
    host->WaitUntilReady(20000);
    return host;
}

// A run on the interpreter thread.
class OnRubyThread : public CTimedEventBase
{
  public:
    template <class F>
    explicit OnRubyThread(F& f)
        : CTimedEventBase(22), m_f(&f), m_call([](void* p) { (*static_cast<F*>(p))(); })
    {
    }
    void Run() override { m_call(m_f); }

  private:
    void* m_f;
    void (*m_call)(void*);
};

// One protected call of a script method doing the round trip's arithmetic, in nanoseconds.
double FuncallNs()
{
    double ns = 0;
    auto measure = [&]
    {
        int state = 0;
        RubyMethodCallRecord call;
        call.receiver = EvalRubySource("o = Object.new; def o.dbl(x)\n x * 2\nend; o", &state);
        call.method = RubyIntern("dbl");
        call.argCount = 1;
        call.args[0] = DoubleToRuby(1.5);
        ns = NsPerCall([&] { benchmark::DoNotOptimize(ProtectedMethodCall(&call, &state)); });
    };
    Host()->PostRubyEvent(new OnRubyThread(measure));
    return ns;
}

// A condition-variable ping-pong between two threads: Once() is one round trip.
class PingPong
{
  public:
    PingPong()
        : m_partner(
              [this]
              {
                  std::unique_lock lock(m_mutex);
                  while (!m_stop)
                  {
                      m_cv.wait(lock, [&] { return m_ping || m_stop; });
                      m_ping = false;
                      m_cv.notify_all();
                  }
              })
    {
    }
    ~PingPong()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_partner.join();
    }
    PingPong(const PingPong&) = delete;
    PingPong& operator=(const PingPong&) = delete;
    void Once()
    {
        std::unique_lock lock(m_mutex);
        m_ping = true;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_ping; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ping = false;
    bool m_stop = false;
    std::thread m_partner;
};

double ProcessCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The round trip, the C++ component's and the ping-pong alternated batch by batch on the wall
// clock (the round trip waits for another thread in run mode 0).
void RubyRoundTrip(benchmark::State& state, int runMode)
{
    SetRunMode(runMode);
    Host();
    RoundRobinResult result;
    double cpu = 0;
    {
        Net net(true);
        Net cppNet(false);
        PingPong pingPong;
        auto ruby = [&] { benchmark::DoNotOptimize(net.RoundTrip()); };
        auto cpp = [&] { benchmark::DoNotOptimize(cppNet.RoundTrip()); };
        auto ping = [&] { pingPong.Once(); };
        RoundRobinOptions options;
        options.clock = BenchClock::Wall;
        options.budget = std::chrono::milliseconds(1500);
        for (auto _ : state)
            result = RoundRobinNs(options, ruby, cpp, ping);
        // The CPU time of every thread of the process per round trip: what the round trip
        // costs whatever the machine's load does to the waits.
        constexpr int kTrips = 2000;
        const double before = ProcessCpuNs();
        for (int i = 0; i < kTrips; ++i)
            benchmark::DoNotOptimize(net.RoundTrip());
        cpu = (ProcessCpuNs() - before) / kTrips;
        if (net.sink->PullFloat() != net.source->f * 2.0f)
            state.SkipWithError("the script did not double its input");
    }
    const double ns = result.Ns(0);
    const double funcall = FuncallNs();
    const double pingpong = result.Ns(2);
    state.counters["round_trip_ns"] = ns;
    state.counters["cpu_ns"] = cpu;
    state.counters["ratio_vs_cpp"] = result.Ratio(0, 1);
    state.counters["ratio_vs_cpp_lo"] = result.RatioLow(0, 1);
    state.counters["ratio_vs_cpp_hi"] = result.RatioHigh(0, 1);
    state.counters["funcall_ns"] = funcall;
    state.counters["pingpong_ns"] = pingpong;
    state.counters["host_ns"] = ns - funcall;
    state.counters["ratio"] = (ns - funcall) / pingpong;
    SetRunMode(kRunModeEditor);
}

void BM_RubyRoundTripRunMode0(benchmark::State& state)
{
    RubyRoundTrip(state, kRunModeEditor);
}
void BM_RubyRoundTripRunMode2(benchmark::State& state)
{
    RubyRoundTrip(state, kRunModePlugin);
}
} // namespace

BENCHMARK(BM_RubyRoundTripRunMode0)->Iterations(1);
BENCHMARK(BM_RubyRoundTripRunMode2)->Iterations(1);
