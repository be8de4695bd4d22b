// What the Phidgets tests share: the library stand-in (tests/fixtures/devices/
// fake_phidget21.c) reached through its fake_* calls on the image the program opened, the
// calls it logged, and a component with a source on each value input and a sink on each
// output. A header only.
#pragma once

#include "components/devices/CInstPhidgets.h"
#include "tests/devices/DeviceTestSupport.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace phidgetstest
{
using namespace devicetest;

inline const std::string kFakes = KESTRUNE_DEVICE_FAKES;

template <class F> inline F Fake(const char* name)
{
    return FakeFunction<F>("libphidget21.so.0", name);
}

// The calls logged since the last look.
inline std::vector<std::string> Calls()
{
    std::vector<std::string> out;
    const auto log = Fake<const char* (*)()>("fake_phidget_log");
    if (!log)
        return out;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    Fake<void (*)()>("fake_phidget_clear")();
    return out;
}

inline void Attach(void* handle, int deviceId, int delayMs = 0)
{
    Fake<void (*)(void*, int, int)>("fake_phidget_attach")(handle, deviceId, delayMs);
}

// Waits for the reports in flight, then drains the events they posted.
inline void Settle(void* handle)
{
    Fake<void (*)(void*)>("fake_phidget_wait")(handle);
    GetSyncEventQueue().DispatchAll();
}

template <class T> struct KitRig : Rig<T>
{
    explicit KitRig(int typeId) : Rig<T>(typeId)
    {
        for (int out = 0; out < this->c->GetOutputCount(); ++out)
        {
            const int type = this->c->m_outputs[static_cast<size_t>(out)]->GetType();
            sinks[out] = Place(this->t.root, new TestSink(this->t.root, type));
            Wire(this->t.root, this->c, out, sinks[out], 0);
        }
    }
    void Open(const std::string& address = "")
    {
        this->In(1).s = address.c_str();
        this->Trigger(0);
    }
    // Opens and attaches a device of that id; answers the open flag.
    bool OpenAttached(int deviceId)
    {
        Open();
        Attach(this->c->GetHandle(), deviceId);
        Settle(this->c->GetHandle());
        return this->c->IsOpen();
    }
    std::map<int, TestSink*> sinks;
};

// The logged calls that start with `prefix`.
inline std::vector<std::string> Starting(const std::vector<std::string>& calls,
                                         const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

inline bool Has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}
} // namespace phidgetstest
