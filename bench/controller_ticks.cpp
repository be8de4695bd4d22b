// What one 10 ms tick of game-controller components costs on the UI thread: 8 joystick
// components and 4 Xbox 360 components on SDL2's virtual devices (one axis of each moving every
// tick, so every component finds a change), one pass of the 10 ms ticker, against
// SDL_JoystickUpdate alone with the same devices open (SDL's own refresh, which the pass makes
// once). Counters: tick_us, reference_us, ratio (alternated batch by batch, RoundRobinBatches).
#include "catalogue/ComponentFactory.h"
#include "components/devices/CInstControllers.h"
#include "engine/WindowsTimer.h"
#include "platform/input/SdlInput.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/ModelTestComponents.h"

#include "bench/NsPerCall.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <vector>

namespace
{
using namespace modeltest;

// Looks the function up in the SDL2 library that is already in the process: RTLD_NOLOAD makes
// dlopen return a handle only for a resident library and never load a second one. The calls made
// here therefore act on the same device list that the components read. The result is null when the
// library is not resident or lacks the name, so the lookups come after StartSdlInput has
// succeeded.
template <class F> F Sdl(const char* name)
{
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

void BM_ControllerTicks(benchmark::State& state)
{
    kestrune::RunLoop loop{kestrune::RunLoop::kFakeClock};
    SetWindowsTimerLoop(&loop);
    if (!kestrune::StartSdlInput())
    {
        state.SkipWithError("SDL2 does not start");
        return;
    }
    const auto attach = Sdl<decltype(&SDL_JoystickAttachVirtualEx)>("SDL_JoystickAttachVirtualEx");
    const auto open = Sdl<decltype(&SDL_JoystickOpen)>("SDL_JoystickOpen");
    const auto setAxis = Sdl<decltype(&SDL_JoystickSetVirtualAxis)>("SDL_JoystickSetVirtualAxis");
    const auto update = Sdl<decltype(&SDL_JoystickUpdate)>("SDL_JoystickUpdate");
    std::vector<SDL_Joystick*> devices;
    // Numbers 0 to 7 become sticks and 8 to 11 pads. They are attached and opened before the
    // enumeration below, so that it can list them.
    for (int k = 0; k < 12; ++k)
    {
        SDL_VirtualJoystickDesc desc{}; // SDL_zero would call into SDL
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        const bool pad = k >= 8;
        desc.type = pad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = pad ? 6 : 8;
        desc.nhats = pad ? 0 : 4;
        desc.nbuttons = pad ? 15 : 32;
        desc.name = pad ? "Bench Pad" : "Bench Stick";
        devices.push_back(open(attach(&desc)));
    }
    TestEngine t;
    std::vector<std::string> names, ids;
    // names and ids run in parallel. Matching on the two bench names leaves out other controllers
    // plugged into the machine.
    EnumerateGameControllers(names, ids);
    int pads = 0;
    for (size_t k = 0; k < ids.size(); ++k)
    {
        if (names[k] == "Bench Stick")
        {
            auto* c = Place(t.root, CreateComponent(t.root, 1091, &t.engine, 0, 0));
            auto* id = Place(t.root, new TestSource(t.root, kString));
            auto* on = Place(t.root, new TestSource(t.root, kBoolean));
            // A stick is chosen by its id string. Both sources get their values and wires before
            // the trigger on input 1, so the component finds them when it is triggered.
            id->s = ids[k].c_str();
            on->b = true;
            Wire(t.root, id, 0, c, 0);
            Wire(t.root, on, 0, c, 1);
            c->L2R_TriggerId(t.engine.NewStamp(), 1);
        }
        else if (names[k] == "Bench Pad")
        {
            auto* c = Place(t.root, CreateComponent(t.root, 1093, &t.engine, 0, 0));
            auto* index = Place(t.root, new TestSource(t.root, kInt));
            auto* on = Place(t.root, new TestSource(t.root, kBoolean));
            // A pad is chosen by its position among the pads instead, counted from 0 in the order
            // of enumeration.
            index->i = pads++;
            on->b = true;
            Wire(t.root, index, 0, c, 0);
            Wire(t.root, on, 0, c, 1);
            c->L2R_TriggerId(t.engine.NewStamp(), 1);
        }
    }
    auto& ticker = IWindowsTicker<10>::CentralTicker::Get();
    Sint16 value = 0;
    const auto move = [&]
    {
        // The sum is computed as int and then narrowed, so 32767 is followed by -32768. Successive
        // values thus differ however long the run is, and no pass sees an unchanged axis.
        value = static_cast<Sint16>(value + 1);
        for (SDL_Joystick* device : devices)
            setAxis(device, 0, value);
    };
    RoundRobinResult r;
    for (auto _ : state)
    {
        // Both batches call move, so its cost falls on both sides of the ratio. Their order in the
        // list gives the indexes used below: 0 is the ticker pass, 1 is SDL alone.
        r = RoundRobinBatches({}, {[&](long n)
                                   {
                                       for (long i = 0; i < n; ++i)
                                       {
                                           move();
                                           ticker.OnWindowsTimer(nullptr);
                                       }
                                   },
                                   [&](long n)
                                   {
                                       for (long i = 0; i < n; ++i)
                                       {
                                           move();
                                           update();
                                       }
                                   }});
    }
    state.counters["tick_us"] = r.Ns(0) / 1000;
    state.counters["reference_us"] = r.Ns(1) / 1000;
    state.counters["ratio"] = r.Ratio(0, 1);
    // The ticker's list is read before ShutdownCentralTickers.
    state.counters["components"] = static_cast<double>(ticker.GetTickers().size());
    // The tickers are shut down while the loop is still set. The loop is a local, so the pointer
    // to it is cleared before the function ends.
    ShutdownCentralTickers();
    SetWindowsTimerLoop(nullptr);
}
// One iteration is enough because RoundRobinBatches does the repeating. The results are the
// counters; the benchmark's own time covers the whole comparison.
BENCHMARK(BM_ControllerTicks)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
