// What the device tests share: a component of a type id with a source on each value input
// (tests/support/ComponentRig.h), device events drained by hand until a condition holds
// (every wait bounded by 10 s), a pseudo-terminal pair standing in for a serial line, and the
// "Device Paths" setting for one test. A header only.
#pragma once

#include "components/devices/SyncEventQueue.h"
#include "engine/CInstTicker.h"
#include "engine/ComponentFactory.h"
#include "engine/WindowsTimer.h"
#include "platform/app/CAppSettings.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/ComponentRig.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace devicetest
{
using namespace modeltest;

// Drains device events until the condition holds; false after 10 s.
inline bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        GetSyncEventQueue().DispatchAll();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Drains for a while (for "nothing more happens" checks).
inline void PumpFor(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        GetSyncEventQueue().DispatchAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Window timers on a fake clock: the shared tickers tick only when a test calls OnTick.
class DeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetWindowsTimerLoop(&loop); }
    void TearDown() override
    {
        ShutdownCentralTickers();
        ShutdownSyncEventQueue();
        SetWindowsTimerLoop(nullptr);
    }
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
};

// A component with a source on each value input and a sink on each output, counting the
// triggers each output sends.
template <class T> struct WiredRig : Rig<T>
{
    explicit WiredRig(int typeId) : Rig<T>(typeId)
    {
        for (int out = 0; out < this->c->GetOutputCount(); ++out)
        {
            const int type = this->c->m_outputs[static_cast<size_t>(out)]->GetType();
            sinks[out] = Place(this->t.root, new TestSink(this->t.root, type));
            Wire(this->t.root, this->c, out, sinks[out], 0);
        }
    }
    int Triggers(int out) { return sinks.at(out)->triggers; }
    void ClearTriggers()
    {
        for (auto& [out, sink] : sinks)
            sink->triggers = 0;
    }
    std::map<int, TestSink*> sinks;
};

// A pseudo-terminal pair: the component opens the slave, the test talks through the master.
struct Pty
{
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    void Write(const std::string& bytes) const
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `count` bytes came or 10 s passed.
    std::string Read(size_t count) const
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN))
            {
                char buffer[1024];
                const ssize_t n = read(master, buffer, std::min(sizeof buffer, count - out.size()));
                if (n > 0)
                    out.append(buffer, static_cast<size_t>(n));
            }
            GetSyncEventQueue().DispatchAll();
        }
        return out;
    }
    int master = -1;
    std::string slave;
};

// A fake_* function of a vendor-library stand-in, on the very image the program opened (null
// while that library is not open).
template <class F> F FakeFunction(const char* library, const char* name)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    F f = reinterpret_cast<F>(dlsym(handle, name));
    dlclose(handle);
    return f;
}

// The "Vendor Library Folder" setting for one scope.
class ScopedVendorFolder
{
  public:
    explicit ScopedVendorFolder(const std::string& folder)
        : m_old(GetAppSettings()->m_vendorLibraryFolder)
    {
        GetAppSettings()->m_vendorLibraryFolder = folder.c_str();
    }
    ~ScopedVendorFolder() { GetAppSettings()->m_vendorLibraryFolder = m_old; }
    ScopedVendorFolder(const ScopedVendorFolder&) = delete;
    ScopedVendorFolder& operator=(const ScopedVendorFolder&) = delete;

  private:
    CString m_old;
};

// The "Device Paths" setting for one scope.
class ScopedDevicePaths
{
  public:
    explicit ScopedDevicePaths(const std::string& paths) : m_old(GetAppSettings()->m_devicePaths)
    {
        GetAppSettings()->m_devicePaths = paths.c_str();
    }
    ~ScopedDevicePaths() { GetAppSettings()->m_devicePaths = m_old; }
    ScopedDevicePaths(const ScopedDevicePaths&) = delete;
    ScopedDevicePaths& operator=(const ScopedDevicePaths&) = delete;

  private:
    CString m_old;
};

// Counts the whole lines (ending "\r\n") equal to `line` in a log.
inline int CountLines(const CString& log, const std::string& line)
{
    int n = 0;
    const std::string needle = line + "\r\n";
    for (size_t at = log.Str().find(needle); at != std::string::npos;
         at = log.Str().find(needle, at + 1))
        ++n;
    return n;
}
} // namespace devicetest
