// What one 10 ms tick of device components costs on the UI thread: 20 HID components on
// in-process devices that answer with a report now and then, and 20 LabJack components on the
// UD driver stand-in (tests/fixtures/devices/fake_labjack.c, built with the tests), against
// the same reads done by hand: for HID, taking the last report under its lock and comparing
// it with the one shown; for LabJack, the driver calls of one batched poll. Counters: tick_us
// for each (hid_us, labjack_us), their references and ratios (component / reference,
// alternated batch by batch in one run, RoundRobinBatches).
#include "components/devices/CInstHID.h"
#include "components/devices/CInstLabJack.h"
#include "engine/CSynth.h"
#include "engine/WindowsTimer.h"
#include "platform/app/CAppSettings.h"
#include "platform/dll/VendorLibrary.h"
#include "platform/hid/HidBackend.h"
#include "platform/runloop/RunLoop.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <mutex>
#include <thread>

namespace
{
// The number of components of each kind; one measured pass ticks all of one kind, so the times are
// for 20 components and not for one.
constexpr int kComponents = 20;

// A device that answers a report every tenth read (each read waits a moment, as a real one
// blocks until a report comes).
class QuietDevice final : public kestrune::IHidDevice
{
  public:
    // Reports whatever it is given as written and keeps nothing.
    bool Write(const uint8_t*, size_t) override { return true; }
    int Read(uint8_t* report, size_t capacity, int) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The counter is raised before the capacity is looked at, so a read with too small a
        // buffer still counts. A return of 0 means no report this time; with 2 ms a read, one
        // comes about every 20 ms at the earliest.
        if (++m_reads % 10 != 0 || capacity < 65)
            return 0;
        std::fill(report, report + 65, 0);
        // Read 10 puts 1 here and read 20 puts 2, so neighbouring reports differ and a reader sees
        // a change. The cast keeps the low byte: read 2560 gives 256, stored as 0.
        report[1] = static_cast<uint8_t>(m_reads / 10);
        return 65;
    }

  private:
    int m_reads = 0;
};

// Lists a single device, which is why index 0 is opened below. Open ignores the path and hands out
// a new QuietDevice, so the components share no read counter.
class Backend final : public kestrune::IHidBackend
{
  public:
    std::vector<kestrune::HidDeviceInfo> Enumerate() override
    {
        return {{"/dev/hidraw0", "HID\\VID_1234&PID_0001&REV_0100", "Bench", "Bench", "1"}};
    }
    std::unique_ptr<kestrune::IHidDevice> Open(const std::string&) override
    {
        return std::make_unique<QuietDevice>();
    }
};

void BM_DeviceTicks(benchmark::State& state)
{
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop);
    Backend backend;
    // The backend is set before the components are made, since they list and open their devices
    // through it. It is a local held by pointer, so it is taken out again at the end.
    kestrune::SetHidBackend(&backend);
    GetAppSettings()->m_vendorLibraryFolder = KESTRUNE_DEVICE_FAKES;
    CSynth engine;
    std::vector<std::unique_ptr<CInstHID>> hids;
    std::vector<std::unique_ptr<CInstLabJack>> labjacks;
    for (int k = 0; k < kComponents; ++k)
    {
        hids.push_back(std::make_unique<CInstHID>(1065, &engine, nullptr, 0, 0));
        // The list is refreshed first because OpenDevice takes an index into it.
        hids.back()->RefreshDeviceList();
        hids.back()->OpenDevice(0);
        labjacks.push_back(std::make_unique<CInstLabJack>(1013, &engine, nullptr, 0, 0));
        labjacks.back()->Connect();
    }
    // The references: the same reads by hand.
    std::mutex lock;
    // 128 characters is the length of 64 bytes written as two digits each. The text never changes:
    // the first comparison finds shown empty and copies it, and later ones find the two equal, so
    // the reference times the lock, the copy and the comparison.
    CString last = CString(std::string(128, '0'));
    CString shown;
    using AddRequest = long (*)(long, long, long, double, long, double);
    using GoOne = long (*)(long);
    using GetResult = long (*)(long, long, long, double*);
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so this has to follow the
    // Connect calls above. The reference then drives the same driver instance as the components.
    void* ud = dlopen("liblabjackud.so", RTLD_NOW | RTLD_NOLOAD);
    const auto add = reinterpret_cast<AddRequest>(dlsym(ud, "AddRequest"));
    const auto go = reinterpret_cast<GoOne>(dlsym(ud, "GoOne"));
    const auto result = reinterpret_cast<GetResult>(dlsym(ud, "GetResult"));
    const auto clear = reinterpret_cast<void (*)()>(dlsym(ud, "fake_labjack_clear"));
    RoundRobinResult r;
    for (auto _ : state)
    {
        r = RoundRobinBatches({}, {[&](long n)
                                   {
                                       for (long i = 0; i < n; ++i)
                                           for (auto& c : hids)
                                               c->OnTick();
                                   },
                                   [&](long n)
                                   {
                                       for (long i = 0; i < n; ++i)
                                           for (int k = 0; k < kComponents; ++k)
                                           {
                                               CString report;
                                               {
                                                   // The lock is held just for the copy; the comparison
                                                   // runs after the guard's scope has closed.
                                                   std::lock_guard guard(lock);
                                                   report = last;
                                               }
                                               if (!(report == shown))
                                                   shown = report;
                                               benchmark::DoNotOptimize(shown);
                                           }
                                   },
                                   [&](long n)
                                   {
                                       for (long i = 0; i < n; ++i)
                                       {
                                           for (auto& c : labjacks)
                                               c->OnTick();
                                           // Called once per pass of 20 components, here and in
                                           // the reference, so that its cost weighs equally on
                                           // both.
                                           clear();
                                       }
                                   },
                                   [&](long n)
                                   {
                                       for (long i = 0; i < n; ++i)
                                       {
                                           for (int k = 0; k < kComponents; ++k)
                                           {
                                               for (int line = 0; line < 20; ++line)
                                                   add(17, line < 4 ? 15 : 30, line, 0,
                                                       line < 4 ? 31 : 0, 0);
                                               add(17, 10, 30, 0, 0, 0);
                                               // One call carries out the whole queue, so it stands
                                               // after the last AddRequest and before the first
                                               // GetResult.
                                               go(17);
                                               double v;
                                               for (int line = 0; line < 21; ++line)
                                                   result(17, 15, line, &v);
                                               benchmark::DoNotOptimize(v);
                                           }
                                           clear();
                                       }
                                   }});
    }
    // The indexes follow the order of the four batches: 0 and 1 are HID and its reference, 2 and 3
    // LabJack and its reference. The times are in nanoseconds per pass, hence the division by
    // 1000.
    state.counters["hid_us"] = r.Ns(0) / 1000;
    state.counters["hid_reference_us"] = r.Ns(1) / 1000;
    state.counters["hid_ratio"] = r.Ratio(0, 1);
    state.counters["labjack_us"] = r.Ns(2) / 1000;
    state.counters["labjack_reference_us"] = r.Ns(3) / 1000;
    state.counters["labjack_ratio"] = r.Ratio(2, 3);
    // The components go first, while the backend, the engine and the loop they were set up with
    // still exist. The backend, the tickers and the loop are released after them.
    hids.clear();
    labjacks.clear();
    kestrune::SetHidBackend(nullptr);
    ShutdownCentralTickers();
    SetWindowsTimerLoop(nullptr);
}
// A single iteration, since the batches are repeated inside RoundRobinBatches and the counters
// carry the result.
BENCHMARK(BM_DeviceTicks)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
