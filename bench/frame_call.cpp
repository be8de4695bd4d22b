// A Frame of 512 samples through the frame-library component: the Frame arrives at input 0 as the
// scheduler's value event, its samples are read out of the Frame, handed to the library's
// frame_double (tests/fixtures/dll/framedouble.c, built beside this program), written into the
// component's own Frame, and that Frame is posted on the scheduler, from which it is taken off
// again. The reference is a direct call of the same library function on 512 samples. Both
// alternate round by round in the same run (thread CPU time: the component runs the call on
// this thread while the interpreter is idle). Counter "ratio" is the component's frame over the
// direct call (goal: at most 1.5); "overhead_ns" is the difference per frame.
#include "components/host/CInstFrameDll.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/TimedEventScheduler.h"
#include "ruby/RubyFrame.h"
#include "ruby/RubyHost.h"
#include "tests/ruby_streams/DeliverValue.h"
#include "tests/support/ModelTestComponents.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace modeltest;

namespace
{
constexpr int32_t kSamples = 512;
using FrameFunction = void (*)(int32_t, float*, int32_t, float*);

void CopyInto(float* samples, int32_t count, void* from)
{
    std::memcpy(samples, from, static_cast<size_t>(count) * sizeof(float));
}

// Waits (at most 20 s) until the interpreter has made the cell's Frame.
RubyFrameRecord* WaitForFrame(RubyFrameCell* cell)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (RubyFrameRecord* record = cell->record.load(std::memory_order_acquire))
            return record;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

void BM_FrameCall(benchmark::State& state)
{
    const std::string library = KESTRUNE_BENCH_FRAME_LIBRARY;
    void* handle = dlopen(library.c_str(), RTLD_NOW);
    auto direct = handle ? reinterpret_cast<FrameFunction>(dlsym(handle, "frame_double")) : nullptr;
    RubyHost* host = GetRubyHost();
    host->StartRubyThread();
    if (!direct || !host->WaitUntilReady(20000))
    {
        state.SkipWithError("no frame library or no interpreter");
        return;
    }
    std::vector<float> ramp(kSamples);
    for (int32_t i = 0; i < kSamples; ++i)
        ramp[static_cast<size_t>(i)] = static_cast<float>(i) * 0.5f;
    RubyFrameCell* input = CreateRubyFrameCell();
    RubyFrameRecord* inputRecord = WaitForFrame(input);
    if (!inputRecord || !RefillRubyFrame(inputRecord, kSamples, &CopyInto, ramp.data()))
    {
        state.SkipWithError("the input Frame was not made");
        return;
    }

    {
        EngineLock lock;
        TestEngine t;
        auto* dll = Place(t.root, static_cast<CInstFrameDll*>(CreateComponent(
                                      t.root, CInstFrameDll::kTypeId, &t.engine, 0, 0)));
        dll->m_dllName = library.c_str();
        dll->m_functionName = "frame_double";
        TimedEventScheduler* scheduler = t.engine.GetScheduler();
        int sent = 0;
        const auto frame = [&]
        {
            Deliver(dll, 0, input->value);
            if (CTimedEventBase* event = scheduler->PopDueEvent(scheduler->GetTime() + 1.0))
            {
                ++sent;
                PostOrDeleteEvent(event, true);
            }
        };
        // The component's own Frame is made by the interpreter on the first frame.
        for (int i = 0; i < 2000 && sent == 0; ++i)
        {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<float> samples = ramp;
        const auto call = [&]
        {
            std::memcpy(samples.data(), ramp.data(), samples.size() * sizeof(float));
            direct(kSamples, samples.data(), 0, nullptr);
            benchmark::DoNotOptimize(samples.data());
        };
        sent = 0;
        const RoundRobinResult r = ReportRoundRobin(state, "ns_per_frame", 1.0, frame, call);
        state.counters["overhead_ns"] = r.Ns(0) - r.Ns(1);
        if (sent == 0)
            state.SkipWithError("the component sent no Frame");
    }
    ReleaseRubyFrameCell(input);
    dlclose(handle);
}
BENCHMARK(BM_FrameCall)->Unit(benchmark::kMicrosecond);
} // namespace
