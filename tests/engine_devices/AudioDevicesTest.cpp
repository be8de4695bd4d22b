// The engine's audio devices: start and stop of the driver and the duplex stream by run mode,
// the sample rate and its listeners, the active process and counter, and the device callbacks.
#include "DeviceDoubles.h"
#include "code/asm/StreamCodeCrash.h"
#include "engine/CSynthRooms.h"

#include "engine/CSoundProcess.h"
#include "engine/CTimedEventBase.h"
#include "engine/TimedEventScheduler.h"
#include "platform/msgbox/MessageSink.h"
#include "tests/support/LockProbes.h"
#include "tests/support/SchedulerWithoutClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// Stands in for the driver layer. Each opening, starting, closing or rate-setting call is written
// to a list, so tests can compare the exact order of calls, and the public flags decide whether a
// call succeeds. It installs itself on construction and puts the previous layer back on
// destruction, so it must outlive the code that calls into it.
class FakeAudioLayer : public IAudioDriverLayer
{
  public:
    FakeAudioLayer() { m_previous = SetAudioDriverLayer(this); }
    ~FakeAudioLayer() override { SetAudioDriverLayer(m_previous); }

    bool OpenAsioDriver(int index, void*) override
    {
        calls.push_back("open " + std::to_string(index));
        return openSucceeds;
    }
    bool StartAsioStream() override
    {
        calls.push_back("start");
        return startSucceeds;
    }
    // The hook runs inside the close call, before the engine gets control back. A test can thus
    // make closing wait for another thread, as a real driver may.
    void CloseAsioDriver() override
    {
        calls.push_back("close");
        if (onClose)
            onClose();
    }
    bool SetAsioSampleRate(double rate) override
    {
        calls.push_back("rate " + std::to_string(static_cast<int>(rate)));
        return rateAccepted;
    }
    double GetAsioSampleRate() override { return asioRate; }
    int GetAsioMinBufferSize() override { return 64; }
    int GetAsioMaxBufferSize() override { return 2048; }
    int GetAsioPreferredBufferSize() override { return 256; }
    int GetAsioBufferGranularity() override { return -1; }
    bool OpenDirectSoundDuplex(int in, int out, int rate) override
    {
        calls.push_back("duplex " + std::to_string(in) + " " + std::to_string(out) + " " +
                        std::to_string(rate));
        return duplexSucceeds;
    }
    void CloseDirectSound() override { calls.push_back("close duplex"); }
    double GetDirectSoundSampleRate() override { return duplexRate; }

    std::vector<std::string> calls;
    bool openSucceeds = true;
    bool startSucceeds = true;
    bool rateAccepted = true;
    bool duplexSucceeds = true;
    // The two device rates differ from each other and from the engine's 44100, so a rate found in
    // the engine tells where it was read from.
    double asioRate = 48000;
    double duplexRate = 22050;
    std::function<void()> onClose;

  private:
    IAudioDriverLayer* m_previous = nullptr;
};

// Holds what the four selector doubles have in common: the selected index, with -1 for none, the
// sample counter and a sound process. Each double owns its process, so comparing addresses shows
// which selector the engine treats as active.
template <class Base> class SelectorDouble : public Base
{
  public:
    int GetSelectedIndex() override { return selected; }
    void ClearDevice() override { selected = -1; }
    CSoundProcess* GetSoundProcess() override { return &process; }
    int32_t GetSampleCounter() override { return counter; }
    int selected = -1;
    int32_t counter = 0;
    CSoundProcess process;
};

class AsioIn : public SelectorDouble<IAsioInputSelector>
{
  public:
    void SelectDevice(int index) override { selected = index; }
    void CopyInputBuffers(void**, int, int frames) override { copied += frames; }
    // Counts that the driver callback changes are atomic because some tests run that callback on a
    // thread of their own.
    std::atomic<int> copied{0};
};

class AsioOut : public SelectorDouble<IAsioOutputSelector>
{
  public:
    void SelectDevice(int index) override { selected = index; }
    bool IsDeviceRunning() override { return true; }
    void StepSample(int, int) override { ++steps; }
    // from is where the rest of the block starts, so the count grows by the frames left over: from
    // 40 in a block of 64 it adds 24.
    void FinishBlock(int from, int frames, int) override { finished += frames - from; }
    void CopyOut(void** buffers, int channels, int frames) override
    {
        // 0.5 differs both from silence and from the values the tests put in their buffers, so
        // copied output can be recognised.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                static_cast<float*>(buffers[c])[i] = 0.5f;
        ++copies;
    }
    std::atomic<int> steps{0};
    std::atomic<int> finished{0};
    std::atomic<int> copies{0};
};

class DirectSoundOut : public SelectorDouble<IDirectSoundOutputSelector>
{
  public:
    int GetSelectedDeviceId() override { return selected; }
    bool IsDeviceRunning() override { return true; }
    void StepSample(int) override {}
    // Counts frames, whereas CopyOut and TakeSamples count single samples, of which a stereo frame
    // has two.
    void FinishBlock(int from, int frames) override { finished += frames - from; }
    void CopyOut(int count, int16_t* samples) override
    {
        for (int i = 0; i < count; ++i)
            samples[i] = 1000;
    }
    int finished = 0;
};

class DirectSoundIn : public SelectorDouble<IDirectSoundInputSelector>
{
  public:
    int GetSelectedDeviceId() override { return selected; }
    void TakeSamples(int count, const int16_t*) override { taken += count; }
    int taken = 0;
};

// Counts the notifications from the engine. It registers with both listener bases itself and
// unregisters in its own destructor, so the engine has to be alive at both moments; the fixture
// therefore declares it after the engine.
class StateWatcher : public IAudioDeviceListener, public ISampleRateListener
{
  public:
    explicit StateWatcher(CSynth* engine)
        : IAudioDeviceListener(engine), ISampleRateListener(engine)
    {
        IAudioDeviceListener::Register();
        ISampleRateListener::Register();
    }
    ~StateWatcher() override
    {
        IAudioDeviceListener::Unregister();
        ISampleRateListener::Unregister();
    }
    void OnAudioDeviceListChanged() override {}
    void OnAudioStateChanged() override { ++stateChanges; }
    void OnSampleRateChanged() override { ++rateChanges; }
    int stateChanges = 0;
    int rateChanges = 0;
};

// An engine whose stream code "exists", so the duplex stream's block runs.
class CodedSynth : public CSynth
{
  public:
    bool HasStreamCode() const override { return true; }
};

// The order of the members matters. They are destroyed from the last to the first, so the watcher
// goes before the engine, and the engine before the selectors and the layer it points to. The run
// mode is set first and restored last.
class AudioDevices : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CSynthRooms::Devices(engine).m_pAsioInSelector = &asioIn;
        CSynthRooms::Devices(engine).m_pAsioOutSelector = &asioOut;
        CSynthRooms::Devices(engine).m_pDirectSoundOutSelector = &dsOut;
        CSynthRooms::Devices(engine).m_pDirectSoundInSelector = &dsIn;
    }
    // The audio state and the active output can be read without an engine, so a device left
    // running would show in the next test. It is released here while all doubles still exist.
    void TearDown() override { engine.ReleaseDevices(); }

    RunModeScope mode{0};
    FakeAudioLayer layer;
    AsioIn asioIn;
    AsioOut asioOut;
    DirectSoundOut dsOut;
    DirectSoundIn dsIn;
    CodedSynth engine;
    StateWatcher watcher{&engine};
};

TEST_F(AudioDevices, StartsAndStopsTheDriver)
{
    asioOut.selected = 3;
    // With false the output selector's index decides which driver is opened, and the input
    // selector then follows it, as the 3 below shows.
    engine.StartAsio(false);
    EXPECT_EQ(layer.calls, (std::vector<std::string>{"open 3", "start"}));
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(asioIn.selected, 3);
    EXPECT_EQ(watcher.stateChanges, 1);
    EXPECT_TRUE(engine.GetScheduler()->IsAudioRunning());
    EXPECT_EQ(GetAsioPreferredBufferSize(), 256);
    EXPECT_EQ(GetActiveAsioOutput(), &asioOut);
    EXPECT_EQ(engine.GetActiveSoundProcess(), &asioOut.process);
    EXPECT_TRUE(engine.IsStreamRunning());

    // With true the stop clears both selectors as well as closing the driver.
    engine.StopAsio(true);
    EXPECT_EQ(layer.calls.back(), "close");
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_EQ(asioIn.selected, -1);
    EXPECT_EQ(asioOut.selected, -1);
    EXPECT_EQ(watcher.stateChanges, 2);
    EXPECT_FALSE(engine.GetScheduler()->IsAudioRunning());
    // The buffer size goes back to 0 once the driver is closed, although the layer would still
    // answer 256.
    EXPECT_EQ(GetAsioPreferredBufferSize(), 0);
    EXPECT_EQ(GetActiveAsioOutput(), nullptr);
    EXPECT_FALSE(engine.IsStreamRunning());
}

// The editor's crash check asks for the report every 100 ms: without a fault on record the
// device plays on with its selection.
TEST_F(AudioDevices, TheCrashReportWithoutACrashLeavesTheDevicePlaying)
{
    asioOut.selected = 3;
    engine.StartAsio(false);
    ASSERT_EQ(GetAudioState(), kAudioStateAsio);
    ASSERT_FALSE(GetStreamCodeCrashInfo().faultAddress);
    engine.ReportStreamCodeCrash();
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(asioOut.selected, 3);
    EXPECT_EQ(layer.calls, (std::vector<std::string>{"open 3", "start"}));
}

TEST_F(AudioDevices, PreferredInputLeadsTheSelection)
{
    asioIn.selected = 1;
    asioOut.selected = 4;
    // With true the input's index 1 wins over the output's 4, and the output selector is moved to
    // it.
    engine.StartAsio(true);
    EXPECT_EQ(layer.calls.front(), "open 1");
    EXPECT_EQ(asioOut.selected, 1);
    EXPECT_EQ(engine.GetAsioDeviceIndex(), 1);
}

// One way for a start to fail: the driver doesn't open, or it opens and its stream doesn't start.
struct FailCase
{
    bool openSucceeds;
    bool startSucceeds;
};

class AsioFailures : public AudioDevices, public ::testing::WithParamInterface<FailCase>
{
};

TEST_P(AsioFailures, LeaveNoDeviceRunning)
{
    layer.openSucceeds = GetParam().openSucceeds;
    layer.startSucceeds = GetParam().startSucceeds;
    asioOut.selected = 0;
    engine.StartAsio(false);
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    // The listeners hear nothing of a failed start, since the state was none before and is none
    // after it.
    EXPECT_EQ(watcher.stateChanges, 0);
    EXPECT_FALSE(engine.GetScheduler()->IsAudioRunning());
    // The input selector must not be left on a device that never came up.
    EXPECT_EQ(asioIn.selected, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AsioFailures,
                         ::testing::Values(FailCase{false, true}, FailCase{true, false}));

TEST_F(AudioDevices, InertInThePluginAndInHostedModes)
{
    asioOut.selected = 0;
    dsOut.selected = 0;
    // Both selectors hold a valid device, so only the run mode can keep the two starts from
    // reaching the layer. The nested scope replaces the fixture's mode 0 for one round and gives
    // it back at the end of it.
    for (int runMode : {2, 3, 4})
    {
        RunModeScope hosted(runMode);
        engine.StartAsio(false);
        engine.StartDirectSound();
        EXPECT_TRUE(layer.calls.empty()) << runMode;
        EXPECT_EQ(GetAudioState(), kAudioStateNone);
    }
}

TEST_F(AudioDevices, WithoutALayerNothingOpens)
{
    SetAudioDriverLayer(nullptr);
    // Collects the error messages so they can be compared; the order of the texts follows the
    // order of the two starts.
    kestrune::MessageCapture messages;
    asioOut.selected = 0;
    dsOut.selected = 0;
    engine.StartAsio(false);
    engine.StartDirectSound();
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_EQ(messages.Texts(),
              (std::vector<CString>{"ASIO Error: Couldn't open driver",
                                    "DirectSound Error: Direct Sound could not be started"}));
    // Puts the fixture's layer back, so the engine's release in TearDown runs with the layer the
    // other tests have.
    SetAudioDriverLayer(&layer);
}

TEST_F(AudioDevices, DuplexStreamAndSwitchingToTheDriver)
{
    dsOut.selected = 1;
    engine.StartDirectSound();
    // The recorded arguments are the input, the output and the rate. The input is -1 because only
    // an output is selected.
    EXPECT_EQ(layer.calls, (std::vector<std::string>{"duplex -1 1 44100"}));
    EXPECT_EQ(GetAudioState(), kAudioStateDirectSound);
    EXPECT_TRUE(engine.GetScheduler()->IsAudioRunning());
    EXPECT_EQ(engine.GetActiveSoundProcess(), &dsOut.process);
    // With the stream running, the engine's counter is the one of the active output selector.
    dsOut.counter = 77;
    EXPECT_EQ(engine.GetSampleCounter(), 77);

    asioOut.selected = 2;
    engine.StartAsio(false);
    // The running stream is closed before the driver is opened, so the two kinds of device are
    // never open together.
    EXPECT_EQ(layer.calls,
              (std::vector<std::string>{"duplex -1 1 44100", "close duplex", "open 2", "start"}));
    EXPECT_EQ(dsOut.selected, -1); // the stream's selectors were reset
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
}

TEST_F(AudioDevices, DuplexStreamNeedsOneDevice)
{
    engine.StartDirectSound();
    EXPECT_TRUE(layer.calls.empty());
    // With neither an input nor an output selected the layer isn't called, yet the listeners are
    // told once.
    EXPECT_EQ(watcher.stateChanges, 1);
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
}

// One call of SetSampleRate on an engine that runs at 44100, with the expected answer and number
// of notifications.
struct RateCase
{
    int rate;
    bool force;
    bool expected;
    int rateChanges;
};

class SampleRates : public AudioDevices, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P(SampleRates, AnswersAndTellsListeners)
{
    const RateCase& c = GetParam();
    // Asking for the current rate without force does nothing and answers false. Force makes the
    // same rate count as a change, so the answer is true and the listeners are told.
    EXPECT_EQ(engine.SetSampleRate(c.rate, c.force), c.expected);
    EXPECT_EQ(CSynthRooms::Devices(engine).m_sampleRate, c.rate);
    EXPECT_EQ(watcher.rateChanges, c.rateChanges);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleRates,
                         ::testing::Values(RateCase{44100, false, false, 0},
                                           RateCase{44100, true, true, 1},
                                           RateCase{48000, false, true, 1}));

TEST_F(AudioDevices, RefusedDriverRateRestoresAndRestarts)
{
    asioOut.selected = 0;
    engine.StartAsio(false);
    // Drops the calls of the first start, so the list below holds only what the rate change
    // causes.
    layer.calls.clear();
    layer.rateAccepted = false;
    EXPECT_FALSE(engine.SetSampleRate(96000, false));
    EXPECT_EQ(CSynthRooms::Devices(engine).m_sampleRate, 44100);
    // The driver refuses 96000, so the engine goes back to 44100 and reopens the same device. No
    // second rate call is made on the way, which would be refused too.
    EXPECT_EQ(layer.calls, (std::vector<std::string>{"rate 96000", "close", "open 0", "start"}));
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(watcher.rateChanges, 1);
}

TEST_F(AudioDevices, DuplexStreamRestartsAtTheNewRate)
{
    dsOut.selected = 0;
    engine.StartDirectSound();
    layer.calls.clear();
    EXPECT_TRUE(engine.SetSampleRate(48000, false));
    // The stream takes its rate when it is opened, so a change means closing and opening it again.
    // The selection has to survive this, otherwise the second opening would have no device.
    EXPECT_EQ(layer.calls, (std::vector<std::string>{"close duplex", "duplex -1 0 48000"}));
    EXPECT_EQ(dsOut.selected, 0);
    EXPECT_EQ(GetAudioState(), kAudioStateDirectSound);
}

TEST_F(AudioDevices, SyncTakesTheDeviceRate)
{
    // A rate of 0 with no device running is replaced by 44100.
    CSynthRooms::Devices(engine).m_sampleRate = 0;
    EXPECT_TRUE(engine.SyncSampleRateToDevice(false));
    EXPECT_EQ(CSynthRooms::Devices(engine).m_sampleRate, 44100);

    dsOut.selected = 0;
    engine.StartDirectSound();
    EXPECT_TRUE(engine.SyncSampleRateToDevice(false));
    EXPECT_EQ(CSynthRooms::Devices(engine).m_sampleRate, 22050);
    engine.StopDirectSound(true);

    asioOut.selected = 0;
    engine.StartAsio(false);
    // None of these can be used as a rate, and each must end in 44100. NaN needs its own case
    // because every ordered comparison with it is false, so a test for "not above zero" written as
    // told <= 0 would let it pass.
    for (double told : {0.0, -5.0, std::nan("")})
    {
        layer.asioRate = told;
        engine.SyncSampleRateToDevice(true);
        EXPECT_EQ(CSynthRooms::Devices(engine).m_sampleRate, 44100) << told;
    }
    layer.asioRate = 96000;
    engine.SyncSampleRateToDevice(false);
    EXPECT_EQ(CSynthRooms::Devices(engine).m_sampleRate, 96000);
}

TEST_F(AudioDevices, CountersAndProcessesWithoutDevices)
{
    EXPECT_EQ(engine.GetActiveSoundProcess(), nullptr);
    EXPECT_FALSE(engine.IsStreamRunning());
    EXPECT_EQ(engine.GetSampleCounter(), 0);
    // Belongs to this test only while the engine belongs to the fixture, so the engine's pointer
    // to it is reset below before the object goes out of scope.
    AsioOut deviceless;
    deviceless.counter = 12;
    CSynthRooms::Devices(engine).m_pDevicelessOutput = &deviceless;
    EXPECT_EQ(engine.GetActiveSoundProcess(), &deviceless.process);
    EXPECT_TRUE(engine.IsStreamRunning());
    EXPECT_EQ(engine.GetSampleCounter(), 12);
    CSynthRooms::Devices(engine).m_pDevicelessOutput = nullptr;
    // In these modes the stream counts as running with no device at all, and the counter is read
    // from the runner.
    for (int runMode : {1, 2})
    {
        RunModeScope exported(runMode);
        CSynthRooms::Runner(engine).m_sampleCounter = 5;
        EXPECT_TRUE(engine.IsStreamRunning());
        EXPECT_EQ(engine.GetSampleCounter(), 5);
    }
}

TEST_F(AudioDevices, DriverCallbackRunsTheDeviceBlock)
{
    // Filled with 9 so that zeros afterwards can only have been written by the callback.
    std::vector<float> left(64, 9.0f), right(64, 9.0f);
    void* buffers[] = {left.data(), right.data()};
    ProcessAsioBuffers(buffers, 2, 64); // no driver: silence
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));

    asioOut.selected = 0;
    engine.StartAsio(false);
    ProcessAsioBuffers(buffers, 2, 64);
    EXPECT_EQ(asioIn.copied, 64);
    EXPECT_EQ(asioOut.finished, 64);
    EXPECT_EQ(asioOut.copies, 1);
    EXPECT_EQ(right, std::vector<float>(64, 0.5f));
    // The block has been timed: the load meter's sum is above zero only after a block went through
    // it.
    EXPECT_GT(CSynthRooms::Devices(engine).m_loadMeter.m_spanSum, 0.0f);

    CSynthRooms::Runner(engine).m_silenced = true;
    ProcessAsioBuffers(buffers, 2, 64);
    // The count stays at 1, so the selector wasn't asked for output again, and the 0.5 left from
    // the last block had to be overwritten with zeros.
    EXPECT_EQ(asioOut.copies, 1);
    EXPECT_EQ(right, std::vector<float>(64, 0.0f));
}

// An event records how many samples the device had stepped when it was delivered.
class StepProbe : public CTimedEventBase
{
  public:
    // The step count is passed as a function, since it has to be read at delivery and not when the
    // event is posted. The list is written through a pointer and must outlive the posted events.
    StepProbe(double time, std::function<int()> steps, std::vector<int>* seen)
        : CTimedEventBase(kTimedEventNone, time), m_steps(std::move(steps)), m_seen(seen)
    {
    }
    void Deliver() override { m_seen->push_back(m_steps()); }

  private:
    std::function<int()> m_steps;
    std::vector<int>* m_seen;
};

TEST_F(AudioDevices, DeviceBlocksAreCutAtEventTimes)
{
    // A scheduler without its clock thread, so only the blocks move time on.
    testsupport::UseSchedulerWithoutClock(engine);
    asioOut.selected = 0;
    engine.StartAsio(false);
    // The length of one sample at the engine's initial 44100, so event times can be given as
    // sample positions.
    const double sample = 1.0 / 44100.0;
    std::vector<int> seen;
    engine.PostTimedEvent(new StepProbe(
        10 * sample, [&] { return asioOut.steps.load(); }, &seen));
    engine.PostTimedEvent(new StepProbe(
        40 * sample, [&] { return asioOut.steps.load(); }, &seen));
    engine.PostTimedEvent(new StepProbe(
        70 * sample, [&] { return asioOut.steps.load(); }, &seen));
    std::vector<float> left(64), right(64);
    void* buffers[] = {left.data(), right.data()};
    // The block covers samples 0 to 63. It steps 10 samples, delivers, steps 30 more and delivers
    // again. The last 24 need no cut and go through FinishBlock in one piece, so the step count
    // ends at 40. The event at 70 lies past the block and waits.
    ProcessAsioBuffers(buffers, 2, 64);
    EXPECT_EQ(seen, (std::vector<int>{10, 40}));
    EXPECT_EQ(asioOut.finished, 64 - 40);
    EXPECT_NEAR(engine.GetSchedulerTime(), 64 * sample, 1e-12);

    // The duplex stream's block: two samples a frame.
    engine.StopAsio(true);
    dsOut.selected = 0;
    engine.StartDirectSound();
    std::vector<int16_t> out(128);
    // 128 samples are 64 frames. Time stands at 64, so the event at 70 falls 6 frames into this
    // block and 58 are left to finish. No input is selected, and none is passed.
    DirectSoundDuplexCallback(128, nullptr, out.data());
    // The third entry is 40 again because the probe reads the driver output's steps, which stopped
    // counting when the driver was closed.
    EXPECT_EQ(seen, (std::vector<int>{10, 40, 40}));
    EXPECT_EQ(dsOut.finished, 64 - 6);
}

// A silent device block (here the engine's silence) steps no sample, but the device runs the
// stretches before its events as it runs the rest, so it renders all 64 and each event sees
// the samples before it.
TEST_F(AudioDevices, ASilentDeviceBlockRendersTheStretchesBeforeItsEventsToo)
{
    testsupport::UseSchedulerWithoutClock(engine);
    asioOut.selected = 0;
    engine.StartAsio(false);
    CSynthRooms::Runner(engine).m_silenced = true;
    const double sample = 1.0 / 44100.0;
    std::vector<int> seen;
    // Silent stretches go through FinishBlock and not StepSample, so both counts are added to
    // learn how far the device has got. The stretches are 10, 30 and 24 frames, which add up to
    // 64.
    const auto rendered = [&] { return asioOut.steps.load() + asioOut.finished.load(); };
    engine.PostTimedEvent(new StepProbe(10 * sample, rendered, &seen));
    engine.PostTimedEvent(new StepProbe(40 * sample, rendered, &seen));
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    void* buffers[] = {left.data(), right.data()};
    ProcessAsioBuffers(buffers, 2, 64);
    EXPECT_EQ(seen, (std::vector<int>{10, 40}));
    EXPECT_EQ(asioOut.steps, 0);
    EXPECT_EQ(asioOut.finished, 64);
    EXPECT_EQ(asioOut.copies, 0);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
}

TEST_F(AudioDevices, DuplexCallbackRendersAndReceives)
{
    std::vector<int16_t> in(128, 5), out(128, 9);
    DirectSoundDuplexCallback(128, in.data(), out.data()); // not running: silence
    EXPECT_EQ(out, std::vector<int16_t>(128, 0));

    dsOut.selected = 0;
    dsIn.selected = 0;
    engine.StartDirectSound();
    DirectSoundDuplexCallback(128, in.data(), out.data());
    // The input is told of all 128 samples, while the output's finished count is in frames and so
    // comes to 64.
    EXPECT_EQ(dsIn.taken, 128);
    EXPECT_EQ(dsOut.finished, 64);
    EXPECT_EQ(out, std::vector<int16_t>(128, 1000));

    CSynthRooms::Runner(engine).m_silenced = true;
    // Called directly to see the answer: 0 while silenced, with the buffer still cleared of the
    // 1000s from the block before.
    EXPECT_EQ(engine.RenderDirectSoundOutput(128, out.data()), 0);
    EXPECT_EQ(out, std::vector<int16_t>(128, 0));
}

// The audio state is shared by all engines, so an engine that started nothing must leave it alone
// when it is released. The second engine lives in a scope of its own, which also runs its
// destructor before the check.
TEST_F(AudioDevices, ReleaseClosesOnlyThisEnginesDevice)
{
    asioOut.selected = 0;
    engine.StartAsio(false);
    {
        CSynth other;
        other.ReleaseDevices();
    }
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    engine.ReleaseDevices();
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_EQ(layer.calls.back(), "close");
    EXPECT_EQ(GetActiveAsioOutput(), nullptr);
}

// A driver layer that waits for its callback thread when the driver closes (as JACK does) must
// not deadlock against a stop that holds the engine lock.
TEST_F(AudioDevices, StopWhileTheCallbackRuns)
{
    asioOut.selected = 0;
    engine.StartAsio(false);
    std::atomic<bool> running{true};
    std::vector<float> left(32), right(32);
    // Plays the part of the driver's own thread and calls the callback without a pause until
    // running turns false.
    std::thread driver(
        [&]
        {
            void* buffers[] = {left.data(), right.data()};
            while (running)
                ProcessAsioBuffers(buffers, 2, 32);
        });
    // Closing joins the callback thread. If the engine lock were held during the close and the
    // callback needed it, the join would never return. The close must also come just once, since
    // joining a thread that has already been joined throws.
    layer.onClose = [&]
    {
        running = false;
        driver.join();
    };
    // Ten copied blocks show that the callback is in full swing before the stop begins.
    EXPECT_TRUE(WaitUntil([&] { return asioOut.copies >= 10; }));
    engine.StopAsio(false);
    // The thread has been joined, which proves that the stop went through the layer's close.
    EXPECT_FALSE(driver.joinable());
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
}
} // namespace

// ---- review probes ----

namespace
{
// An end point that does nothing but count. It registers in its constructor body and unregisters
// in its own destructor. Left to the base's destructor, the callback could reach an object whose
// overrides are already gone.
class CountingEndPoint : public IStreamEndPoint
{
  public:
    explicit CountingEndPoint(CSynth* engine) : IStreamEndPoint(engine) { Register(); }
    ~CountingEndPoint() override { Unregister(); }
    void Compile(uint32_t, uint8_t*, int, StreamCodeBuffer*, int*) override {}
    void AllocateOffsets(uint32_t, int*) override {}
    void InitData(uint32_t, CSoundProcess*, int) override {}
    void OnBlockEnd(int frames) override { ends += frames; }
    void BeforeBlockEvents(int) override {}
    void AfterBlockEvents(int) override {}
    int ends = 0;
};
} // namespace

// The UI side adds and removes stream end points under the engine lock while the driver's
// callback runs: the callback must walk the list under that lock too.
TEST_F(AudioDevices, DriverCallbackWalksEndPointsUnderTheEngineLock)
{
    asioOut.selected = 0;
    engine.StartAsio(false);
    std::atomic<bool> running{true};
    std::thread driver(
        [&]
        {
            // Short blocks of 8 frames end often, so the callback goes through the end points as
            // many times as possible while the list changes.
            std::vector<float> left(8), right(8);
            void* buffers[] = {left.data(), right.data()};
            while (running)
                ProcessAsioBuffers(buffers, 2, 8);
        });
    // Each round adds eight end points and removes them again, in a tight race with the callback.
    // There is no expectation to check: a walk outside the lock would show as a crash or in a
    // thread checker.
    for (int i = 0; i < 20000; ++i)
    {
        std::vector<CountingEndPoint*> points;
        for (int k = 0; k < 8; ++k)
            points.push_back(new CountingEndPoint(&engine));
        for (CountingEndPoint* p : points)
            delete p;
    }
    running = false;
    // The thread uses the flag and the engine, so it is joined before the driver is stopped and
    // the test's locals go away.
    driver.join();
    engine.StopAsio(true);
}

// The transport mutex is taken inside the engine lock or alone, never the engine lock while
// holding it: a batch preset change under the engine lock must not meet a driver stop that
// holds the transport mutex and waits for the engine lock.
TEST_F(AudioDevices, StopAsioNeverWaitsForTheEngineLockWhileHoldingTheTransportMutex)
{
    asioOut.selected = 0;
    engine.StartAsio(false);
    bool transportHeldWhileWaiting = false;
    {
        EngineLock lock;
        // This thread holds the engine lock, so the stop can't finish and has to wait for it. The
        // pause gives it time to reach that point, where the probe asks whether another thread has
        // the transport mutex.
        std::thread stopper([&] { engine.StopAsio(false); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        transportHeldWhileWaiting =
            modeltest::HeldElsewhere(CSynthRooms::Runner(engine).m_transportMutex);
        // Here a BeginPresetChange(…, true, …) on this thread would deadlock.
        UnlockEngine();
        // The stop can complete only now that the engine lock has been given up, so joining any
        // earlier would hang.
        stopper.join();
        // Takes the lock again because the EngineLock object releases it at the end of the scope
        // and must find it held.
        LockEngine();
    }
    EXPECT_FALSE(transportHeldWhileWaiting);
}
