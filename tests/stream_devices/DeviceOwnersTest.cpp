// Who owns the devices: the focus handover of the driver (a JACK server of the dummy backend)
// and of the duplex stream (ALSA "file" PCMs over "null") between engines, what a destroyed
// owner leaves, the control panel's messages, and a block that throws on the stream's thread.
#include "components/stream/devices/CInstStreamAsio.h"
#include "components/stream/devices/CInstStreamDirectSound.h"
#include "components/stream/devices/DeviceParts.h"
#include "engine/CMouseEventInfo.h"
#include "engine/EngineListeners.h"
#include "platform/alsa/AlsaDuplexStream.h"
#include "platform/jack/JackAsioHost.h"
#include "tests/stream_devices/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

using namespace modeltest;
using devtest::Make;
using devtest::Servers;
using devtest::SystemLayerInstalled;
using devtest::WaitFor;

namespace
{
// An engine with the driver's two components.
struct AsioEngine
{
    AsioEngine()
    {
        in = dynamic_cast<CInstStreamAsioIn*>(Make(t, CInstStreamAsioIn::kTypeId));
        out = dynamic_cast<CInstStreamAsioOut*>(Make(t, CInstStreamAsioOut::kTypeId));
    }
    ~AsioEngine() { t.engine.StopAsio(false); }
    TestEngine t;
    CInstStreamAsioIn* in = nullptr;
    CInstStreamAsioOut* out = nullptr;
};

// Counts the audio-state notices one engine's listeners get.
class StateNotices : public IAudioDeviceListener
{
  public:
    explicit StateNotices(CSynth* engine) : IAudioDeviceListener(engine) { Register(); }
    ~StateNotices() override { Unregister(); }
    void OnAudioDeviceListChanged() override {}
    void OnAudioStateChanged() override { ++count; }
    int count = 0;
};

int32_t CounterOf(IAudioStreamSource* output)
{
    EngineLock lock; // the device thread advances it under the lock
    return output->GetSampleCounter();
}

int Occurrences(const kestrune::MessageCapture& messages, const char* text)
{
    const std::vector<CString> texts = messages.Texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), CString(text)));
}

int FindDevice(const std::vector<CString>& options, const char* name)
{
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The capture file PCM's input: 8192 frames of one loud value (a block left as it was captured
// would play it); the playback file is made anew.
void WriteCaptureFile()
{
    std::vector<int16_t> samples(2 * 8192, 12345);
    std::ofstream((devtest::Folder() / "captured.raw").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(2 * samples.size()));
    std::remove((devtest::Folder() / "played.raw").string().c_str());
    kestrune::alsa::Rescan();
}

// Blocks the duplex stream moved, counted on its thread.
std::atomic<long> g_blocks{0};
void CountBlocks(bool begin)
{
    if (!begin)
        ++g_blocks;
}
} // namespace

TEST(DeviceOwners, TheFocusHandsTheDriverToAnotherEngineAndBack)
{
    devtest::JackServer server(Servers()[0]);
    ASSERT_TRUE(server.IsUp()) << "jackd did not come up";
    SystemLayerInstalled layer;
    auto a = std::make_unique<AsioEngine>();
    AsioEngine b;
    TestEngine none; // no device components at all
    a->out->SetSelection(0, true);
    ASSERT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(GetAsioOwner(), &a->t.engine);
    // Only b's input selector has a choice: the handover prefers it and gives b's output the
    // same driver.
    b.in->StoreSelection(0);
    SetAsioOwner(&b.t.engine);
    EXPECT_EQ(GetAsioOwner(), &b.t.engine);
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(GetActiveAsioOutput(), b.out);
    EXPECT_EQ(b.out->GetSelectedIndex(), 0);
    EXPECT_EQ(a->out->GetSelectedIndex(), 0); // kept for when a gets the focus again
    EXPECT_TRUE(WaitFor([&] { return CounterOf(b.out) > 1024; }));

    // The owner itself, and no engine: nothing happens.
    {
        StateNotices notices(&b.t.engine);
        SetAsioOwner(&b.t.engine);
        SetAsioOwner(nullptr);
        EXPECT_EQ(notices.count, 0);
        EXPECT_EQ(GetAsioOwner(), &b.t.engine);
        EXPECT_EQ(GetActiveAsioOutput(), b.out);
    }

    // An engine with nothing to start still takes the driver: it stops for b.
    SetAsioOwner(&none.engine);
    EXPECT_EQ(GetAsioOwner(), &none.engine);
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_EQ(GetActiveAsioOutput(), nullptr);
    EXPECT_EQ(b.in->GetSelectedIndex(), 0);
    EXPECT_EQ(b.out->GetSelectedIndex(), 0);

    SetAsioOwner(&a->t.engine);
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(GetActiveAsioOutput(), a->out);
    // A destroyed owner leaves the driver closed and no owner behind.
    a.reset();
    EXPECT_EQ(GetAsioOwner(), nullptr);
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_EQ(kestrune::jackhost::OpenIndex(), -1);
}

TEST(DeviceOwners, TheFocusHandsTheDuplexStreamOverAndNoEngineClosesIt)
{
    WriteCaptureFile();
    SystemLayerInstalled layer;
    TestEngine a;
    auto b = std::make_unique<TestEngine>();
    TestEngine c;
    auto* outA =
        dynamic_cast<CInstStreamDirectSoundOut*>(Make(a, CInstStreamDirectSoundOut::kTypeId));
    auto* outB =
        dynamic_cast<CInstStreamDirectSoundOut*>(Make(*b, CInstStreamDirectSoundOut::kTypeId));
    auto* outC =
        dynamic_cast<CInstStreamDirectSoundOut*>(Make(c, CInstStreamDirectSoundOut::kTypeId));
    const int playback = FindDevice(outA->m_options, "Kestrune playback file");
    ASSERT_GE(playback, 0);
    outA->SetSelection(playback, true);
    ASSERT_EQ(GetAudioState(), kAudioStateDirectSound);
    EXPECT_EQ(GetDirectSoundOwner(), &a.engine);

    // b has a device chosen: the stream starts again with it, and b renders.
    outB->StoreSelection(playback);
    SetDirectSoundOwner(&b->engine);
    EXPECT_EQ(GetDirectSoundOwner(), &b->engine);
    EXPECT_EQ(GetAudioState(), kAudioStateDirectSound);
    EXPECT_EQ(outA->GetSelectedIndex(), playback);
    EXPECT_TRUE(WaitFor([&] { return CounterOf(outB) > 1024; }));

    // c has none: it takes the stream as it runs, and the blocks are no longer b's.
    ASSERT_LT(outC->GetSelectedIndex(), 0);
    SetDirectSoundOwner(&c.engine);
    EXPECT_EQ(GetDirectSoundOwner(), &c.engine);
    EXPECT_EQ(GetAudioState(), kAudioStateDirectSound);
    EXPECT_TRUE(kestrune::alsa::IsOpen());
    kestrune::alsa::SetBlockProbe(CountBlocks);
    const long blocks = g_blocks.load();
    const int32_t counterB = CounterOf(outB);
    EXPECT_TRUE(WaitFor([&] { return g_blocks.load() > blocks + 4; }));
    kestrune::alsa::SetBlockProbe(nullptr);
    EXPECT_EQ(CounterOf(outB), counterB);
    EXPECT_EQ(outB->GetSelectedIndex(), playback);

    // No engine: the stream closes, every choice stays.
    SetDirectSoundOwner(nullptr);
    EXPECT_EQ(GetDirectSoundOwner(), nullptr);
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_FALSE(kestrune::alsa::IsOpen());
    EXPECT_EQ(outA->GetSelectedIndex(), playback);
    EXPECT_EQ(outB->GetSelectedIndex(), playback);

    // Without an owner the new engine starts the stream; destroyed, it closes it.
    SetDirectSoundOwner(&b->engine);
    EXPECT_EQ(GetAudioState(), kAudioStateDirectSound);
    EXPECT_EQ(GetDirectSoundOwner(), &b->engine);
    b.reset();
    EXPECT_EQ(GetDirectSoundOwner(), nullptr);
    EXPECT_EQ(GetAudioState(), kAudioStateNone);
    EXPECT_FALSE(kestrune::alsa::IsOpen());
}

TEST(DeviceOwners, TheControlPanelTellsWhatThereIsToShow)
{
    devtest::JackServer server(Servers()[0]);
    ASSERT_TRUE(server.IsUp()) << "jackd did not come up";
    const char* const noDriver = "ASIO Error: No driver open";
    const char* const jack = "\"Dummy at 44100\" is a JACK server and has no control panel: set "
                             "its sample rate and buffer size with JACK's own tools, such as "
                             "qjackctl or jack_bufsize.";
    {
        IAudioDriverLayer* previous = SetAudioDriverLayer(nullptr);
        kestrune::MessageCapture messages;
        ShowAsioControlPanel();
        SetAudioDriverLayer(previous);
        EXPECT_EQ(messages.Texts(), std::vector<CString>{noDriver});
    }
    SystemLayerInstalled layer;
    {
        kestrune::MessageCapture messages;
        ShowAsioControlPanel();
        EXPECT_EQ(messages.Texts(), std::vector<CString>{noDriver});
    }
    // A click on the output component's button: the message, then the driver starts again.
    AsioEngine e;
    e.out->SetSelection(0, true);
    ASSERT_EQ(GetAudioState(), kAudioStateAsio);
    kestrune::MessageCapture messages;
    const Gdiplus::PointF corner =
        devices::ButtonCorner(false, e.out->m_width, e.out->GetListHeight());
    CMouseEventInfo click(0, static_cast<float>(e.out->m_x) + corner.X + 0.5f,
                          static_cast<float>(e.out->m_y) + corner.Y + 0.5f, 1.0f);
    e.out->OnSchematicMouse(click);
    EXPECT_EQ(messages.Texts(), std::vector<CString>{jack});
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(e.out->GetSelectedIndex(), 0);
    EXPECT_EQ(e.t.engine.GetSampleRate(), 44100.0f);
}

namespace
{
// A capture selector whose every block throws once it has the samples.
class ThrowingInput : public IDirectSoundInputSelector
{
  public:
    explicit ThrowingInput(int device) : m_device(device) {}
    CSoundProcess* GetSoundProcess() override { return nullptr; }
    int32_t GetSampleCounter() override { return 0; }
    int GetSelectedIndex() override { return 0; }
    void ClearDevice() override {}
    int GetSelectedDeviceId() override { return m_device; }
    void TakeSamples(int, const int16_t*) override
    {
        ++calls;
        throw std::runtime_error("a block that fails");
    }
    std::atomic<int> calls{0};

  private:
    int m_device;
};
} // namespace

TEST(DeviceOwners, ABlockThatThrowsIsToldOnceAndTheStreamGoesOnSilent)
{
    WriteCaptureFile();
    SystemLayerInstalled layer;
    kestrune::MessageCapture messages;
    std::vector<std::string> names;
    std::vector<int> ids;
    GetAudioDriverLayer()->ListDirectSoundInputDevices(&names, &ids);
    const auto found = std::find(names.begin(), names.end(), "Kestrune capture file");
    ASSERT_NE(found, names.end());
    ThrowingInput input(ids[static_cast<size_t>(found - names.begin())]);
    TestEngine t;
    auto* out =
        dynamic_cast<CInstStreamDirectSoundOut*>(Make(t, CInstStreamDirectSoundOut::kTypeId));
    const int playback = FindDevice(out->m_options, "Kestrune playback file");
    ASSERT_GE(playback, 0);
    out->StoreSelection(playback);
    t.engine.SetDirectSoundInSelector(&input);
    t.engine.StartDirectSound();
    ASSERT_EQ(GetAudioState(), kAudioStateDirectSound);
    ASSERT_TRUE(WaitFor([&] { return input.calls.load() >= 8; }));
    // The stream's thread let go of the engine lock each time.
    ASSERT_TRUE(TryLockEngineFor(2000));
    UnlockEngine();
    EXPECT_TRUE(WaitFor([&] { return Occurrences(messages, "Error closing Direct Sound") > 0; }));
    t.engine.StopDirectSound(true);
    t.engine.SetDirectSoundInSelector(nullptr);
    EXPECT_EQ(Occurrences(messages, "Error closing Direct Sound"), 1);
    std::ifstream file((devtest::Folder() / "played.raw").string(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 4u * 256 * 8);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; }));
}
