// The device layers for real: the driver on JACK servers of the dummy backend started by the
// test, and the duplex stream on ALSA "file" PCMs over "null". A JACK client of the test plays
// into the driver's inputs and records its outputs; numpy says what every sample must be
// (tests/fixtures/devices/oracle.py). The device threads allocate nothing per block.
#include "components/stream/devices/CInstStreamAsio.h"
#include "components/stream/devices/CInstStreamDirectSound.h"
#include "components/stream/primitives/CInstStreamGlide.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "platform/alsa/AlsaDuplexStream.h"
#include "platform/audio/SystemAudioLayer.h"
#include "platform/jack/JackAsioHost.h"
#include "platform/jack/JackClient.h"
#include "platform/runloop/RunLoop.h"
#include "tests/stream_devices/DeviceTestSupport.h"
#include "tests/support/TestPaths.h"
#define KESTRUNE_COUNTING_NEW_COUNTERS_ONLY // main.cpp has the replacements
#include "tests/support/CountingNew.h"
#include "tests/support/ModelTestComponents.h"

#include <jack/jack.h>
#include <locale.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>

using namespace modeltest;
using DriverServer = devtest::JackServer;
using devtest::Make;
using devtest::Servers;
using devtest::SystemLayerInstalled;
using devtest::WaitFor;

namespace
{
constexpr int kMulType = 20;
constexpr int kSampleDelayType = 30;
constexpr int kDezipType = 535;
constexpr int kFrames = 32768;

// Allocations the device threads made inside their blocks, after `armed` is set.
std::atomic<bool> g_armed{false};
std::atomic<long> g_blockAllocations{0};
std::atomic<long> g_blocks{0};
thread_local long t_blockStart = 0;
void CountBlock(bool begin)
{
    if (begin)
    {
        t_blockStart = countingnew::ThreadAllocationsSoFar();
        return;
    }
    if (!g_armed.load())
        return;
    g_blockAllocations += countingnew::ThreadAllocationsSoFar() - t_blockStart;
    ++g_blocks;
}

std::string Oracle()
{
    return std::string(KESTRUNE_FIXTURES) + "/devices/oracle.py";
}

std::string RunOracle(const std::string& arguments)
{
    const std::string command = "/usr/bin/python3 " + Oracle() + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    if (pipe)
        pclose(pipe);
    return text;
}

// The test's JACK client: plays two channels into the driver's inputs and records two.
struct TestClient
{
    explicit TestClient(const std::string& server)
    {
        client = kestrune::OpenJackClient("kt-test", server.c_str());
        if (!client)
            return;
        uint32_t seed = 12345;
        for (auto& channel : play)
            for (float& v : channel)
            {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / 8388608.0f;
            }
        for (int c = 0; c < 2; ++c)
        {
            const std::string p = "play_" + std::to_string(c + 1);
            const std::string r = "rec_" + std::to_string(c + 1);
            playPorts[c] =
                jack_port_register(client, p.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            recPorts[c] =
                jack_port_register(client, r.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback(client, Process, this);
    }
    ~TestClient()
    {
        if (client)
            kestrune::CloseJackClient(client);
    }
    bool Start()
    {
        if (!client || jack_activate(client) != 0)
            return false;
        for (int c = 0; c < 2; ++c)
        {
            const std::string in = "Kestrune:in_" + std::to_string(c + 1);
            const std::string out = "Kestrune:out_" + std::to_string(c + 1);
            if (jack_connect(client, jack_port_name(playPorts[c]), in.c_str()) != 0 ||
                jack_connect(client, out.c_str(), jack_port_name(recPorts[c])) != 0)
                return false;
        }
        return true;
    }
    // JACK orders the clients of its graph through futexes in shared memory, which the thread
    // sanitizer does not see: to it, the port buffers this callback reads and writes race with
    // the driver's callback that runs before or after it in the same cycle. The callback is
    // left out of its instrumentation (the results it records reach the test through the
    // atomic position).
    __attribute__((no_sanitize("thread"))) static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<TestClient*>(arg);
        const int at = self->position.load();
        const int n = std::min(static_cast<int>(frames), kFrames - at);
        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*>(jack_port_get_buffer(self->playPorts[c], frames));
            auto* in = static_cast<float*>(jack_port_get_buffer(self->recPorts[c], frames));
            for (int i = 0; i < static_cast<int>(frames); ++i)
            {
                out[i] = i < n ? self->play[c][static_cast<size_t>(at + i)] : 0.0f;
                if (i < n)
                    self->rec[c][static_cast<size_t>(at + i)] = in[i];
            }
        }
        self->position = at + std::max(n, 0);
        return 0;
    }

    kestrune::JackClientRef client;
    jack_port_t* playPorts[2] = {};
    jack_port_t* recPorts[2] = {};
    std::array<std::array<float, kFrames>, 2> play{};
    std::array<std::array<float, kFrames>, 2> rec{};
    std::atomic<int> position{0};
};

// AsioIn -> (channel 1 x 0.5 -> output 2; channel 2 -> one-sample delay -> output 1) -> AsioOut
// on driver `index`.
struct JackNetwork
{
    explicit JackNetwork(int index)
    {
        in = dynamic_cast<CInstStreamAsioIn*>(Make(t, CInstStreamAsioIn::kTypeId));
        out = dynamic_cast<CInstStreamAsioOut*>(Make(t, CInstStreamAsioOut::kTypeId));
        CInst* mul = Make(t, kMulType);
        CInst* delay = Make(t, kSampleDelayType);
        half = Place(t.root, new TestSource(t.root, kFloat));
        half->f = 0.5f;
        out->SetSelection(index, true);
        if (in->GetOutputCount() < 2 || out->GetInputCount() < 2)
            return;
        Wire(t.root, in, 0, mul, 0);
        Wire(t.root, half, 0, mul, 1);
        Wire(t.root, mul, 0, out, 1);
        Wire(t.root, in, 1, delay, 0);
        Wire(t.root, delay, 0, out, 0);
        t.engine.RebuildStreams(true);
    }
    ~JackNetwork() { t.engine.StopAsio(true); }
    TestEngine t;
    CInstStreamAsioIn* in = nullptr;
    CInstStreamAsioOut* out = nullptr;
    TestSource* half = nullptr;
};

// The lag at which output 2 is channel 1 x 0.5 over a stretch well after the connections were
// made (what was played before them went nowhere).
int FindLatency(const TestClient& c)
{
    constexpr int kFrom = kFrames / 2;
    for (int lag = 0; lag < kFrames / 4; ++lag)
    {
        bool all = true;
        for (int k = kFrom; k < kFrom + 64 && all; ++k)
            all =
                c.rec[1][static_cast<size_t>(k + lag)] == c.play[0][static_cast<size_t>(k)] * 0.5f;
        if (all)
            return lag;
    }
    return -1;
}

template <class Array> void WriteChannels(const std::string& path, const Array& channels)
{
    std::ofstream file(path, std::ios::binary);
    for (const auto& channel : channels)
        file.write(reinterpret_cast<const char*>(channel.data()),
                   static_cast<std::streamsize>(sizeof(float) * channel.size()));
}
} // namespace

TEST(Jack, TheNetworkPlaysOnADummyServerSampleForSampleAfterItsLatency)
{
    DriverServer server(Servers()[0]);
    ASSERT_TRUE(server.IsUp()) << "jackd did not come up";
    SystemLayerInstalled layer;
    kestrune::jackhost::SetBlockProbe(CountBlock);
    JackNetwork n(0);
    ASSERT_EQ(GetAudioState(), kAudioStateAsio);
    ASSERT_EQ(n.in->GetOutputCount(), 2);
    EXPECT_EQ(n.in->m_outputs[0]->m_label, "system:capture_1");
    EXPECT_EQ(n.t.engine.GetSampleRate(), 44100.0f);
    TestClient client(server.Name());
    ASSERT_TRUE(client.Start());
    // Warm-up blocks may size what later ones reuse; after them, nothing is allocated.
    ASSERT_TRUE(WaitFor([&] { return client.position.load() > 4096; }));
    g_blockAllocations = 0;
    g_blocks = 0;
    g_armed = true;
    ASSERT_TRUE(WaitFor([&] { return client.position.load() >= kFrames; }, 10000));
    g_armed = false;
    kestrune::jackhost::SetBlockProbe(nullptr);
    EXPECT_GT(g_blocks.load(), 20);
    EXPECT_EQ(g_blockAllocations.load(), 0);
    jack_deactivate(client.client);
    const int latency = FindLatency(client);
    ASSERT_GE(latency, 0);
    const std::string played = (devtest::Folder() / "jack-played.f32").string();
    const std::string recorded = (devtest::Folder() / "jack-recorded.f32").string();
    WriteChannels(played, client.play);
    WriteChannels(recorded, client.rec);
    EXPECT_EQ(RunOracle("jack " + played + " " + recorded + " " + std::to_string(latency) + " " +
                        std::to_string(kFrames) + " " + std::to_string(kFrames / 4)),
              "0\n");
}

TEST(Jack, TheEngineRateFollowsTheServerChosenByOptionName)
{
    DriverServer fast(Servers()[1]);
    DriverServer slow(Servers()[0]);
    if (fast.RegistryWasFull() || slow.RegistryWasFull())
        GTEST_SKIP() << "JACK's server registry on this machine is full (other servers or "
                        "entries of dead ones); two servers cannot run";
    ASSERT_TRUE(fast.IsUp() && slow.IsUp()) << "jackd did not come up";
    SystemLayerInstalled layer;
    TestEngine t;
    auto* out = dynamic_cast<CInstStreamAsioOut*>(Make(t, CInstStreamAsioOut::kTypeId));
    ASSERT_EQ(out->m_options.size(), 2u);
    EXPECT_EQ(out->m_options[1], "Dummy at 48000");
    // A dezipper's smoothing length follows the engine's rate: 1664 samples at 44100, 1920 at
    // 48000.
    auto* dezip = dynamic_cast<CInstStreamDezip*>(Make(t, kDezipType));
    ASSERT_NE(dezip, nullptr);
    out->SetSelection(1, true);
    EXPECT_EQ(GetAudioState(), kAudioStateAsio);
    EXPECT_EQ(t.engine.GetSampleRate(), 48000.0f);
    EXPECT_EQ(dezip->GetSmoothingSamples(), 1920);
    out->SetSelection(0, true);
    EXPECT_EQ(t.engine.GetSampleRate(), 44100.0f);
    EXPECT_EQ(dezip->GetSmoothingSamples(), 1664);
    t.engine.StopAsio(true);
}

TEST(Jack, ANewBufferSizeAsksForAResetAndTheDriverRestartsWithIt)
{
    DriverServer server(Servers()[0]);
    ASSERT_TRUE(server.IsUp());
    SystemLayerInstalled layer;
    JackNetwork n(0);
    ASSERT_EQ(kestrune::jackhost::GetBufferSize(), 256);
    ASSERT_TRUE(DriverServer::Run("JACK_DEFAULT_SERVER=" + server.Name() + " jack_bufsize 512"));
    EXPECT_TRUE(WaitFor([] { return kestrune::jackhost::GetBufferSize() == 512; }));
    EXPECT_TRUE(WaitFor([] { return GetAudioState() == kAudioStateAsio; }));
    EXPECT_EQ(n.out->GetSelectedIndex(), 0);
}

TEST(Jack, AServerThatGoesAwayLeavesTheDriverClosedAndNothingChosen)
{
    DriverServer server(Servers()[0]);
    ASSERT_TRUE(server.IsUp());
    SystemLayerInstalled layer;
    kestrune::MessageCapture messages;
    JackNetwork n(0);
    ASSERT_EQ(GetAudioState(), kAudioStateAsio);
    server.Kill();
    // The reset runs on the UI loop under the UI lock: the selections are read as the UI reads
    // them, and once no request waits, holding the lock waits for the one that ran.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            kestrune::UiLock ui;
            return GetAudioState() == kAudioStateNone && n.out->GetSelectedIndex() < 0;
        },
        10000));
    EXPECT_TRUE(WaitFor([] { return PendingAsioResetRequests() == 0; }));
    {
        kestrune::UiLock ui;
        EXPECT_EQ(n.in->GetSelectedIndex(), -1);
    }
    bool told = false;
    for (const CString& text : messages.Texts())
        told = told || text == "ASIO Error: Couldn't open driver";
    EXPECT_TRUE(told);
}

namespace
{
// f's result, when f ends within 20 s on a thread of its own; else the program ends, saying
// `what` (a hang in the library would hold the test for good).
template <class F> auto WithinOrEnd(const std::string& what, F f)
{
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::_Exit(1);
    }
    return done.get();
}
} // namespace

// A server stopped while clients come and go sends its last notices as it goes; each client
// of this process then closes, and a client of the next server opens. A close that cancelled
// a notification thread inside the library left the library's lock held, and this close, or
// every later open, hung: the closes run under a watchdog that ends the program.
TEST(Jack, ClientsOfAServerStoppedWhileClientsComeAndGoCloseAndTheNextServerOpens)
{
    for (int round = 0; round < 4; ++round)
    {
        DriverServer server(Servers()[0]);
        ASSERT_TRUE(server.IsUp());
        std::vector<kestrune::JackClientRef> clients;
        for (int i = 0; i < 4; ++i)
            clients.push_back(kestrune::OpenJackClient(("kt-close-" + std::to_string(i)).c_str(),
                                                       server.Name().c_str()));
        for (const kestrune::JackClientRef& client : clients)
            ASSERT_NE(client, nullptr);
        std::atomic<bool> stop{false};
        std::thread churn(
            [&]
            {
                while (!stop.load())
                {
                    kestrune::JackClientRef c =
                        kestrune::OpenJackClient("kt-churn", server.Name().c_str());
                    kestrune::CloseJackClient(c);
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        server.Kill();
        stop = true;
        churn.join();
        for (const kestrune::JackClientRef& client : clients)
            EXPECT_TRUE(WaitFor([&] { return kestrune::JackServerGone(client) || !client; }));
        WithinOrEnd("round " + std::to_string(round) +
                        ": a client of the stopped server did not close",
                    [&]
                    {
                        for (kestrune::JackClientRef& client : clients)
                            kestrune::CloseJackClient(client);
                    });
    }
    DriverServer next(Servers()[0]);
    ASSERT_TRUE(next.IsUp());
    kestrune::JackClientRef client =
        WithinOrEnd("a client of the next server did not open",
                    [&] { return kestrune::OpenJackClient("kt-next", next.Name().c_str()); });
    EXPECT_NE(client, nullptr);
    EXPECT_FALSE(kestrune::JackServerGone(client));
    kestrune::CloseJackClient(client);
    // A notification thread cancelled while it reported its server's end (strerror) left the C
    // library's locale lock held, and the process then hung at its exit, where a library frees
    // its locale. A copy of the global locale takes that lock (a new "C" one does not).
    WithinOrEnd("a cancelled thread left the locale lock held",
                [] { freelocale(duplocale(LC_GLOBAL_LOCALE)); });
}

namespace
{
int FindDevice(const std::vector<CString>& options, const char* name)
{
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] == name)
            return static_cast<int>(i);
    return -1;
}
} // namespace

TEST(Alsa, CapturedSamplesGoThroughTheSchematicIntoThePlaybackFile)
{
    constexpr int kCaptureFrames = 8192;
    const std::string captured = (devtest::Folder() / "captured.raw").string();
    const std::string played = (devtest::Folder() / "played.raw").string();
    {
        std::vector<int16_t> samples(2 * kCaptureFrames);
        const int16_t edges[] = {32767, -32768, 0, 1, -1, 16384, -16384, 3};
        for (int i = 0; i < 2 * kCaptureFrames; ++i)
            samples[static_cast<size_t>(i)] =
                i < 16 ? edges[i % 8] : static_cast<int16_t>((i * 7919) % 65536 - 32768);
        std::ofstream(captured, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(2 * samples.size()));
        std::remove(played.c_str());
    }
    kestrune::alsa::Rescan();
    SystemLayerInstalled layer;
    TestEngine t;
    auto* in = dynamic_cast<CInstStreamDirectSoundIn*>(Make(t, CInstStreamDirectSoundIn::kTypeId));
    auto* out =
        dynamic_cast<CInstStreamDirectSoundOut*>(Make(t, CInstStreamDirectSoundOut::kTypeId));
    const int capture = FindDevice(in->m_options, "Kestrune capture file");
    const int playback = FindDevice(out->m_options, "Kestrune playback file");
    ASSERT_GE(capture, 0);
    ASSERT_GE(playback, 0);
    CInst* mul = Make(t, kMulType);
    auto* half = Place(t.root, new TestSource(t.root, kFloat));
    half->f = 0.5f;
    Wire(t.root, in, 0, mul, 0);
    Wire(t.root, half, 0, mul, 1);
    Wire(t.root, mul, 0, out, 0);
    Wire(t.root, in, 1, out, 1);
    kestrune::alsa::SetBlockProbe(CountBlock);
    in->SetSelection(capture, true);
    out->SetSelection(playback, true);
    ASSERT_EQ(GetAudioState(), kAudioStateDirectSound);
    g_blockAllocations = 0;
    g_blocks = 0;
    // The first blocks warm up; the ones after them allocate nothing.
    usleep(100000);
    g_armed = true;
    usleep(250000);
    g_armed = false;
    kestrune::alsa::SetBlockProbe(nullptr);
    t.engine.StopDirectSound(true);
    EXPECT_GT(g_blocks.load(), 5);
    EXPECT_EQ(g_blockAllocations.load(), 0);
    const std::string result = RunOracle("alsa " + captured + " " + played);
    int compared = 0, differing = -1;
    ASSERT_EQ(std::sscanf(result.c_str(), "%d %d", &compared, &differing), 2) << result;
    EXPECT_GE(compared, kCaptureFrames);
    EXPECT_EQ(differing, 0);
}

TEST(Alsa, ARateOutsideTheRangeIsRefusedWithItsMessage)
{
    kestrune::alsa::Rescan();
    kestrune::MessageCapture messages;
    EXPECT_FALSE(kestrune::alsa::Open(-1, -1, 500));
    EXPECT_EQ(kestrune::alsa::LastError(), -9998);
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts().back(),
              "DirectSound Error: The specified sample rate is not supported");
}

// Each side's block of the duplex stream allocated (input first) and failing for real: the
// message names the side, the stream does not start (no sound: the engine's audio state stays
// none and nothing reaches the playback file), and once memory is there the same choice
// starts the stream.
TEST(Alsa, ASideWhoseBlockCannotBeAllocatedIsNamedAndNothingPlays)
{
    struct Case
    {
        const char* side;
        long pass; // blocks allocated before the one that fails
        const char* message;
    };
    const Case cases[] = {
        {"input", 0, "CDirectSound::OpenStream> insufficient memory"},
        {"output", 1, "CDirectSound::OpenStream> insufficient memory 2"},
    };
    // A block: 256 frames of two 16-bit channels.
    constexpr size_t kBlockBytes = 256 * 2 * sizeof(int16_t);
    const std::string played = (devtest::Folder() / "played.raw").string();
    kestrune::alsa::Rescan();
    SystemLayerInstalled layer;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        std::remove(played.c_str());
        TestEngine t;
        auto* out =
            dynamic_cast<CInstStreamDirectSoundOut*>(Make(t, CInstStreamDirectSoundOut::kTypeId));
        const int playback = FindDevice(out->m_options, "Kestrune playback file");
        ASSERT_GE(playback, 0);
        kestrune::MessageCapture messages;
        {
            countingnew::FailNothrowOfSize fail(kBlockBytes, c.pass);
            out->SetSelection(playback, true);
            EXPECT_EQ(fail.Failures(), 1);
        }
        EXPECT_EQ(messages.Texts(),
                  (std::vector<CString>{CString(c.message),
                                        CString("DirectSound Error: Direct Sound could not be "
                                                "started")}));
        EXPECT_EQ(kestrune::alsa::LastError(), -9993);
        EXPECT_FALSE(kestrune::alsa::IsOpen());
        EXPECT_EQ(kestrune::alsa::SampleRate(), 0.0);
        EXPECT_EQ(GetAudioState(), kAudioStateNone);
        std::error_code none;
        EXPECT_EQ(std::filesystem::exists(played, none) ? std::filesystem::file_size(played) : 0u,
                  0u);

        messages.Clear();
        out->SetSelection(playback, true);
        EXPECT_EQ(GetAudioState(), kAudioStateDirectSound);
        EXPECT_TRUE(messages.Texts().empty());
        EXPECT_TRUE(WaitFor(
            [&]
            {
                std::error_code ignored;
                return std::filesystem::exists(played, ignored) &&
                       std::filesystem::file_size(played, ignored) > 0;
            }));
        t.engine.StopDirectSound(true);
        EXPECT_FALSE(kestrune::alsa::IsOpen());
    }
}
