// 10^5 sensor reports of a Phidgets 8/8/8 interface kit on the library stand-in
// (tests/fixtures/devices/fake_phidget21.c, built with the tests): each report goes from the
// stand-in's handler through the component's callback cell to a device event, and the drain
// then stores the value and triggers the sensor's output, linked to a component that counts. The
// reference is the least that many device events can cost: 10^5 plain Int events posted to a bare
// CSyncInst whose handler stores the value, drained the same way. Both post on this thread
// (the stand-in calls its handler on the caller's thread, fake_phidget_index_now) and drain
// in one DispatchAll; they alternate round by round in the same run (thread CPU time).
// Counter "ratio" is the component's over the bare events (goal: at most 1.5); "ns_per_report"
// is one report of ours, post and delivery.
#include "components/devices/CInstPhidgetsIfKit.h"
#include "components/devices/SyncEventQueue.h"
#include "engine/ComponentFactory.h"
#include "engine/WindowsTimer.h"
#include "platform/app/CAppSettings.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/ModelTestComponents.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

using namespace modeltest;

namespace
{
constexpr int kReports = 100000;

// The least a device component can do with an Int event.
class BareReceiver final : public CSyncInst
{
  public:
    using CSyncInst::CSyncInst;
    void OnSyncEvent(SyncEvent* event) override
    {
        if (const int64_t* v = event->AsInt())
            value = static_cast<int>(*v);
    }
    int value = 0;
};

// A component that counts the triggers reaching its input.
class CountingSink final : public CInst
{
  public:
    explicit CountingSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kInt, 0, 3);
    }
    void L2R_TriggerId(uint32_t, int) override { ++triggers; }
    long triggers = 0;
};

template <class F> F FakeCall(const char* name)
{
    void* image = dlopen("libphidget21.so.0", RTLD_NOW | RTLD_NOLOAD);
    F f = image ? reinterpret_cast<F>(dlsym(image, name)) : nullptr;
    if (image)
        dlclose(image);
    return f;
}

void BM_PhidgetsSensorReports(benchmark::State& state)
{
    kestrune::RunLoop loop(kestrune::RunLoop::kFakeClock); // the drain timer's, never run
    SetWindowsTimerLoop(&loop);
    GetAppSettings()->m_vendorLibraryFolder = KESTRUNE_DEVICE_FAKES;
    if (!PhidgetsLibrary().Load())
    {
        state.SkipWithError("the Phidgets stand-in did not load");
        return;
    }
    const auto attach = FakeCall<void (*)(void*, int, int)>("fake_phidget_attach");
    const auto wait = FakeCall<void (*)(void*)>("fake_phidget_wait");
    const auto report = FakeCall<void (*)(void*, const char*, int, int)>("fake_phidget_index_now");
    const auto clear = FakeCall<void (*)()>("fake_phidget_clear");

    TestEngine t;
    auto* kit = Place(
        t.root, dynamic_cast<CInstPhidgets8_8_8*>(CreateComponent(t.root, 645, &t.engine, 0, 0)));
    auto* sink = Place(t.root, new CountingSink(t.root));
    Wire(t.root, kit, 4, sink, 0); // sensor 3
    kit->L2R_TriggerId(t.engine.NewStamp(), 0);
    attach(kit->GetHandle(), 69, 0);
    wait(kit->GetHandle());
    GetSyncEventQueue().DispatchAll();
    if (!kit->IsOpen())
    {
        state.SkipWithError("the interface kit did not open");
        return;
    }
    BareReceiver bare(0, &t.engine, t.root, 0, 0);

    int value = 0;
    const auto path = [&]
    {
        for (int i = 0; i < kReports; ++i)
            report(kit->GetHandle(), "sensor", 3, ++value);
        GetSyncEventQueue().DispatchAll();
    };
    const auto reference = [&]
    {
        for (int i = 0; i < kReports; ++i)
            bare.PostSyncEvent(new SyncEventInt(++value, 4));
        GetSyncEventQueue().DispatchAll();
    };
    RoundRobinOptions options;
    options.rounds = 11;
    options.budget = std::chrono::milliseconds(3000);
    ReportRoundRobin(state, "ns_per_report", kReports, path, reference, options);
    if (sink->triggers < kReports || kit->R2L_GetInt(0, 4) == 0 || bare.value == 0)
        state.SkipWithError("reports were lost");
    clear();
    ShutdownSyncEventQueue();
    SetWindowsTimerLoop(nullptr);
}
BENCHMARK(BM_PhidgetsSensorReports)->Unit(benchmark::kMillisecond);
} // namespace
