// What receiving on a serial port costs: the COM port component on the slave of a
// pseudo-terminal pair while a writer feeds the master at 11.5 kB/s (115 bytes every 10 ms, a
// 115 200 baud line), messages cut at a carriage return every 20 bytes and drained as device
// events every 10 ms, against a plain reader thread that polls and reads the same slave.
// Counter: cpu_ns_per_byte of the process (reader, drain and writer) for the component
// (component_ns) and the plain read (reference_ns), and ratio = component / reference,
// alternated run by run in one process (the median of the per-run ratios and their range).
#include "components/devices/CInstComPortString.h"
#include "components/devices/SyncEventQueue.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "engine/WindowsTimer.h"
#include "platform/app/CAppSettings.h"
#include "platform/runloop/RunLoop.h"
#include "schematic/CInstCustom.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRunMs = 300;
constexpr int kBytesPerTick = 115;

double ProcessCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

struct Pty
{
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
    }
    ~Pty() { close(master); }
    int master;
    std::string slave;
};

// Feeds the master for one run; answers the bytes written. `drain` runs every 10 ms.
long Feed(const Pty& pty, const std::function<void()>& drain)
{
    std::string chunk(kBytesPerTick, 'x');
    for (size_t i = 19; i < chunk.size(); i += 20)
        chunk[i] = '\r';
    long bytes = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(kRunMs);
    auto next = Clock::now();
    while (Clock::now() < end)
    {
        bytes += write(pty.master, chunk.data(), chunk.size());
        drain();
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    return bytes;
}

// One run of the component: CPU ns per byte.
double ComponentRun(const Pty& pty, CSynth& engine)
{
    auto* port = new CInstComPortString(586, &engine, nullptr, 0, 0);
    port->SetDefaultBaudRate(115200);
    port->Connect(7);
    while (!port->IsConnected())
    {
        GetSyncEventQueue().DispatchAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double start = ProcessCpuNs();
    const long bytes = Feed(pty, [] { GetSyncEventQueue().DispatchAll(); });
    const double used = ProcessCpuNs() - start;
    delete port;
    GetSyncEventQueue().DispatchAll();
    return used / static_cast<double>(bytes);
}

// One run of a plain reader: CPU ns per byte.
double ReferenceRun(const Pty& pty)
{
    const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::atomic<long> lines{0};
    std::thread reader(
        [&]
        {
            char buffer[256];
            while (!stop)
            {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 10) > 0)
                {
                    const ssize_t n = read(fd, buffer, sizeof buffer);
                    lines += std::count(buffer, buffer + std::max<ssize_t>(n, 0), '\r');
                }
            }
        });
    const double start = ProcessCpuNs();
    const long bytes = Feed(pty, [] {});
    const double used = ProcessCpuNs() - start;
    stop = true;
    reader.join();
    close(fd);
    benchmark::DoNotOptimize(lines.load());
    return used / static_cast<double>(bytes);
}

void BM_SerialReceive(benchmark::State& state)
{
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop);
    Pty pty;
    GetAppSettings()->m_devicePaths = ("COM7=" + pty.slave).c_str();
    CSynth engine;
    std::vector<double> component, reference, ratios;
    for (auto _ : state)
    {
        for (int round = 0; round < 5; ++round)
        {
            const double c = round % 2 ? ComponentRun(pty, engine) : 0;
            const double r = ReferenceRun(pty);
            const double c2 = round % 2 ? c : ComponentRun(pty, engine);
            component.push_back(c2);
            reference.push_back(r);
            ratios.push_back(c2 / r);
        }
    }
    const auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["component_ns"] = median(component);
    state.counters["reference_ns"] = median(reference);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
    ShutdownSyncEventQueue();
    SetWindowsTimerLoop(nullptr);
}
BENCHMARK(BM_SerialReceive)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
