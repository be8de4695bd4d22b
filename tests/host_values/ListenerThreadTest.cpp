// The listener table while notifications run: a listener removed on another thread (with or
// without the engine lock held, while its callback takes the engine lock as triggers do) is
// never called once the removal returned, and is deleted straight away; a callback may add and
// remove listeners, itself included, without deadlock, and the pass goes on with the entries
// that follow it. The threaded test is meant for the ThreadSanitizer build as well.
#include "HostValuesTestSupport.h"

#include "engine/CSynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

using namespace hostvaluestest;

namespace
{
class ProbeListener : public IPlaybackInfoListener
{
  public:
    explicit ProbeListener(CSynth* owner) : IPlaybackInfoListener(owner) {}
    void OnPlaybackInfoChanged(int kind, uint32_t stamp) override
    {
        if (removed.load())
            lateCalls.fetch_add(1);
        {
            EngineLock lock; // as a trigger into the schematic would
            lastKind = kind; // plain fields: a call racing the delete is a report under TSan
            lastStamp = stamp;
        }
        calls.fetch_add(1);
    }
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
    std::atomic<int> lateCalls{0};
    int lastKind = -1;
    uint32_t lastStamp = 0;
};

TEST(HostValueListenerThreads, ListenerRemovedOnAnotherThreadIsNeverCalledAfterwards)
{
    CSynth engine;
    std::atomic<bool> stop{false};
    // The audio thread: one host update after another, the tempo changing every time.
    std::thread audio(
        [&]
        {
            double tempo = 100.0;
            while (!stop.load())
            {
                tempo = tempo >= 200.0 ? 100.0 : tempo + 1.0;
                SetHostTempo(tempo);
                NotifyHostValueListeners();
            }
        });
    for (int i = 0; i < 200; ++i)
    {
        auto* listener = new ProbeListener(&engine);
        AddPlaybackInfoListener(kHostTempo, listener);
        while (listener->calls.load() == 0)
            std::this_thread::yield();
        if (i % 2)
        {
            EngineLock lock; // a component deleted under the engine lock
            RemovePlaybackInfoListener(kHostTempo, listener);
        }
        else
            RemovePlaybackInfoListener(kHostTempo, listener);
        listener->removed = true;
        const int callsAtRemoval = listener->calls.load();
        for (int spin = 0; spin < 100; ++spin)
            std::this_thread::yield();
        EXPECT_EQ(listener->lateCalls.load(), 0) << i;
        EXPECT_EQ(listener->calls.load(), callsAtRemoval) << i;
        delete listener;
    }
    stop = true;
    audio.join();
}

TEST(HostValueListenerThreads, CallbackMayChangeTheTableAndThePassGoesOn)
{
    struct Case
    {
        const char* title;
        // What x's callback does to the table of x, y and z (registered in that order) and w.
        void (*change)(IPlaybackInfoListener* x, IPlaybackInfoListener* y, IPlaybackInfoListener* z,
                       IPlaybackInfoListener* w);
        std::string firstPass;
        std::string secondPass;
    };
    const Case cases[] = {
        {"removes itself",
         [](auto* x, auto*, auto*, auto*) { RemovePlaybackInfoListener(kHostTempo, x); }, "xyz",
         "yz"},
        {"removes a later one",
         [](auto*, auto* y, auto*, auto*) { RemovePlaybackInfoListener(kHostTempo, y); }, "xz",
         "xz"},
        {"removes itself, adds another",
         [](auto* x, auto*, auto*, auto* w)
         {
             RemovePlaybackInfoListener(kHostTempo, x);
             AddPlaybackInfoListener(kHostTempo, w);
         },
         "xyzw", "yzw"},
        {"adds itself again",
         [](auto* x, auto*, auto*, auto*) { AddPlaybackInfoListener(kHostTempo, x); }, "xyz",
         "xyz"},
    };
    CSynth engine;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        NotifyHostValueListeners();
        std::vector<Call> log;
        RecordingListener x("x", &engine, &log, {kHostTempo}), y("y", &engine, &log, {kHostTempo}),
            z("z", &engine, &log, {kHostTempo}), w("w", &engine, &log, {});
        bool once = true;
        x.onCall = [&](int)
        {
            if (std::exchange(once, false))
                c.change(&x, &y, &z, &w);
        };
        EXPECT_EQ(NamesCalledOnTempoChange(log), c.firstPass);
        EXPECT_EQ(NamesCalledOnTempoChange(log), c.secondPass);
        RemovePlaybackInfoListener(kHostTempo, &w);
    }
}

TEST(HostValueListenerThreads, CallbackThatRemovesAnEarlierListenerSkipsNoOne)
{
    CSynth engine;
    NotifyHostValueListeners();
    std::vector<Call> log;
    RecordingListener x("x", &engine, &log, {kHostTempo}), y("y", &engine, &log, {kHostTempo}),
        z("z", &engine, &log, {kHostTempo});
    y.onCall = [&](int) { RemovePlaybackInfoListener(kHostTempo, &x); };
    EXPECT_EQ(NamesCalledOnTempoChange(log), "xyz");
}
} // namespace
