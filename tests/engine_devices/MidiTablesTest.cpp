// The engine's MIDI device tables: contents by run mode, claims and releases, incoming device
// and host MIDI (All Sound Off, the delivery state), outgoing MIDI, and keyboard notes.
#include "DeviceDoubles.h"
#include "engine/CSynthRooms.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/ExternalEvent.h"
#include "engine/MidiDeviceTables.h"
#include "platform/app/CAppSettings.h"
#include "platform/msgbox/MessageSink.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <stdexcept>
#include <thread>

namespace
{
std::vector<std::string> Texts(const std::vector<CString>& list)
{
    std::vector<std::string> out;
    for (const CString& s : list)
        out.emplace_back(s.GetString());
    return out;
}

struct TableCase
{
    int runMode;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

class MidiTableContents : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(MidiTableContents, ListsVirtualEntryThenSystemDevices)
{
    const TableCase& c = GetParam();
    RunModeScope mode(c.runMode);
    FakeMidiSystem system({"In A", "", "In C"}, {"Out A"});
    CSynth engine;
    std::vector<CString> list;
    engine.ListMidiInDevices(&list);
    EXPECT_EQ(Texts(list), c.inputs);
    engine.ListMidiOutDevices(&list);
    EXPECT_EQ(Texts(list), c.outputs);
    EXPECT_EQ(CSynthRooms::Midi(engine).m_midiInTable.m_count, static_cast<int>(c.inputs.size()));
    // Entries beyond the count are empty and not available.
    EXPECT_FALSE(engine.IsMidiInDeviceFree(CSynthRooms::Midi(engine).m_midiInTable.m_count));
    EXPECT_TRUE(CSynthRooms::Midi(engine).m_midiInTable.m_entries[100].m_name.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    RunModes, MidiTableContents,
    ::testing::Values(
        TableCase{0, {"PC Keyboard", "In A", "<not available>", "In C"}, {"Out A"}},
        TableCase{1, {"PC Keyboard", "In A", "<not available>", "In C"}, {"Out A"}},
        TableCase{2, {"In A", "<not available>", "In C"}, {"Out A"}},
        TableCase{3, {"FL Studio", "In A", "<not available>", "In C"}, {"FL Studio", "Out A"}},
        TableCase{4, {"FL Studio", "In A", "<not available>", "In C"}, {"FL Studio", "Out A"}}));

TEST(MidiTables, MoreSystemDevicesThanSlotsAreCutToTheTable)
{
    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i)
        many.push_back("Port " + std::to_string(i));
    FakeMidiSystem system(many, many);
    {
        RunModeScope mode(0);
        CSynth engine;
        EXPECT_EQ(CSynthRooms::Midi(engine).m_midiInTable.m_count, kMidiTableEntries);
        EXPECT_EQ(CSynthRooms::Midi(engine).m_midiInTable.m_entries[100].m_name, "Port 99");
        EXPECT_EQ(CSynthRooms::Midi(engine).m_midiOutTable.m_count, kMidiDeviceSlots);
    }
    EXPECT_FALSE(OpenMidiInDevice(nullptr, 100));
}

TEST(MidiTables, VirtualKeyboardEntryClaimsWithoutOpening)
{
    RunModeScope mode(0);
    FakeMidiSystem system({"In A"}, {});
    CSynth engine;
    RecordingMidiInput watcher(&engine);
    watcher.Register();
    RecordingMidiInput a(&engine), b(&engine);
    EXPECT_TRUE(engine.ClaimMidiInDevice(0, &a));
    EXPECT_EQ(system.InputOpens(0), 0);
    EXPECT_EQ(watcher.m_devicesChanged, 1);
    EXPECT_TRUE(engine.ClaimMidiInDevice(0, &a)); // already this listener's: no news
    EXPECT_EQ(watcher.m_devicesChanged, 1);
    EXPECT_FALSE(engine.ClaimMidiInDevice(0, &b));
    EXPECT_TRUE(engine.IsKeyboardMidiInput());
    EXPECT_FALSE(engine.IsMidiInDeviceFree(0));
    EXPECT_TRUE(engine.IsMidiInDeviceFree(1));
    watcher.Unregister();
}

struct ClaimCase
{
    const char* name;
    int runMode;
    int index;
    bool deviceFails;
    bool expected;
    int expectedOpens; // of device 0
};

class MidiClaims : public ::testing::TestWithParam<ClaimCase>
{
};

TEST_P(MidiClaims, OpensTheDeviceBehindTheEntry)
{
    const ClaimCase& c = GetParam();
    RunModeScope mode(c.runMode);
    FakeMidiSystem system({"In A", "In B"}, {});
    if (c.deviceFails)
        system.m_failingInputs = {0};
    CSynth engine;
    RecordingMidiInput listener(&engine);
    EXPECT_EQ(engine.ClaimMidiInDevice(c.index, &listener), c.expected);
    EXPECT_EQ(system.InputOpens(0), c.expectedOpens);
    if (c.index >= 0 && c.index < kMidiTableEntries)
    {
        EXPECT_EQ(CSynthRooms::Midi(engine)
                          .m_midiInTable.m_entries[static_cast<size_t>(c.index)]
                          .m_pListener == &listener,
                  c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MidiClaims,
                         ::testing::Values(ClaimCase{"plugin_first_device", 2, 0, false, true, 1},
                                           ClaimCase{"editor_first_device", 0, 1, false, true, 1},
                                           ClaimCase{"device_fails", 2, 0, true, false, 1},
                                           ClaimCase{"beyond_count", 2, 2, false, false, 0},
                                           ClaimCase{"negative", 2, -1, false, false, 0},
                                           ClaimCase{"far_beyond", 0, 500, false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MidiTables, ReleasesOnlyTheHoldingListener)
{
    RunModeScope mode(2);
    FakeMidiSystem system({"In A", "In B"}, {"Out A", "Out B"});
    CSynth engine;
    RecordingMidiInput a(&engine), b(&engine);
    RecordingMidiOutput out(&engine);
    out.Register();
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &a));
    ASSERT_TRUE(engine.ClaimMidiInDevice(1, &a));
    EXPECT_FALSE(engine.ReleaseMidiInDevice(0, &b));
    EXPECT_FALSE(engine.ReleaseMidiInDevice(5, &a));
    EXPECT_TRUE(engine.ReleaseMidiInDevice(0, &a));
    EXPECT_TRUE(engine.IsMidiInDeviceFree(0));
    EXPECT_TRUE(engine.ReleaseMidiInListener(&a));
    EXPECT_FALSE(engine.ReleaseMidiInListener(&a));
    EXPECT_TRUE(engine.IsMidiInDeviceFree(1));

    ASSERT_TRUE(engine.ClaimMidiOutDevice(1, &out));
    EXPECT_EQ(out.m_devicesChanged, 1);
    EXPECT_FALSE(engine.IsMidiOutDeviceFree(1));
    EXPECT_TRUE(engine.ReleaseMidiOutListener(&out));
    EXPECT_EQ(out.m_devicesChanged, 2);
    EXPECT_TRUE(engine.IsMidiOutDeviceFree(1));
    out.Unregister();
}

TEST(MidiTables, DeviceMessagesReachTheEntryOfTheirDevice)
{
    for (int runMode : {0, 2, 3})
    {
        SCOPED_TRACE(runMode);
        RunModeScope mode(runMode);
        FakeMidiSystem system({"In A", "In B"}, {});
        CSynth engine;
        RecordingMidiInput first(&engine), second(&engine);
        const int offset = runMode == 2 ? 0 : 1;
        ASSERT_TRUE(engine.ClaimMidiInDevice(offset + 0, &first));
        ASSERT_TRUE(engine.ClaimMidiInDevice(offset + 1, &second));
        ASSERT_TRUE(system.Inject(1, MidiMessage(0x90, 1, 60, 100)));
        EXPECT_TRUE(first.Received().empty());
        ASSERT_EQ(second.Received().size(), 1u);
        EXPECT_EQ(second.Received()[0], (SentMidi{-1, 0x90, 1, 60, 100}));
        // A device index beyond the table is ignored.
        MidiMessage stray(0x90, 1, 61, 1);
        engine.OnMidiIn(2, &stray);
        EXPECT_EQ(second.Received().size(), 1u);
    }
}

struct SoundOffCase
{
    int status;
    int controller;
    int value;
    bool sysEx;
    bool releases;
};

class AllSoundOff : public ::testing::TestWithParam<SoundOffCase>
{
};

TEST_P(AllSoundOff, ReleasesVoicesBeforeTheListenerHearsIt)
{
    const SoundOffCase& c = GetParam();
    RunModeScope mode(2);
    FakeMidiSystem system({"In A"}, {});
    CSynth engine;
    CountingPolyStart voices(&engine);
    RecordingMidiInput listener(&engine);
    int releasesSeenByListener = -1;
    listener.m_onMessage = [&] { releasesSeenByListener = voices.m_releases; };
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &listener));
    MidiMessage message(c.status, 5, c.controller, c.value);
    if (c.sysEx)
    {
        const uint8_t data[] = {0xF0, 0xF7};
        message.SetSysEx(data, 2);
    }
    engine.OnMidiIn(0, &message);
    EXPECT_EQ(voices.m_releases, c.releases ? 1 : 0);
    EXPECT_EQ(releasesSeenByListener, c.releases ? 1 : 0);

    // Host MIDI follows the same rule.
    engine.GetEngineState()->m_voicesReleased = false;
    engine.SendMidiToModules(&message);
    EXPECT_EQ(voices.m_releases, c.releases ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllSoundOff,
                         ::testing::Values(SoundOffCase{0xB0, 120, 0, false, true},
                                           SoundOffCase{0xB0, 120, 64, false, true},
                                           SoundOffCase{0xB0, 121, 0, false, false},
                                           SoundOffCase{0x90, 120, 0, false, false},
                                           SoundOffCase{0xB0, 120, 0, true, false}));

TEST(MidiDelivery, RaisesNavigatorUpdatesOnlyWhileDelivering)
{
    RunModeScope mode(2);
    FakeMidiSystem system({"In A"}, {});
    CSynth engine;
    RecordingMidiInput listener(&engine);
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &listener));
    CAppSettings* settings = GetAppSettings();
    const int32_t saved = settings->m_navigatorUpdates;
    for (int32_t before : {0, 1, 2, 3})
    {
        SCOPED_TRACE(before);
        settings->m_navigatorUpdates = before;
        int32_t during = -1;
        bool flagged = false;
        listener.m_onMessage = [&]
        {
            during = settings->m_navigatorUpdates;
            flagged = IsInExternalEvent();
        };
        EXPECT_FALSE(IsInExternalEvent());
        ASSERT_TRUE(system.Inject(0, MidiMessage(0x90, 1, 60, 1)));
        EXPECT_EQ(during, std::max(before, 2));
        EXPECT_TRUE(flagged);
        EXPECT_EQ(settings->m_navigatorUpdates, before);
        EXPECT_FALSE(IsInExternalEvent());
    }
    listener.m_onMessage = nullptr;
    settings->m_navigatorUpdates = saved;
}

TEST(MidiDelivery, OverlappingDeliveriesRestoreTheSetting)
{
    RunModeScope mode(2);
    FakeMidiSystem system({"In A", "In B"}, {});
    CSynth engine;
    RecordingMidiInput a(&engine), b(&engine);
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &a));
    ASSERT_TRUE(engine.ClaimMidiInDevice(1, &b));
    CAppSettings* settings = GetAppSettings();
    const int32_t saved = settings->m_navigatorUpdates;
    settings->m_navigatorUpdates = 0;
    auto feed = [&](int port)
    {
        for (int i = 0; i < 2000; ++i)
            system.Inject(port, MidiMessage(0x90, 1, i & 0x7F, 1));
    };
    std::thread t1(feed, 0), t2(feed, 1);
    t1.join();
    t2.join();
    EXPECT_EQ(a.Received().size(), 2000u);
    EXPECT_EQ(b.Received().size(), 2000u);
    EXPECT_EQ(settings->m_navigatorUpdates, 0);
    EXPECT_FALSE(IsInExternalEvent());
    settings->m_navigatorUpdates = saved;
}

TEST(MidiDelivery, ReleasedListenerHearsNothingMore)
{
    RunModeScope mode(2);
    FakeMidiSystem system({"In A"}, {});
    CSynth engine;
    auto listener = std::make_unique<RecordingMidiInput>(&engine);
    std::atomic<bool> released{false};
    std::atomic<bool> heardAfterRelease{false};
    listener->m_onMessage = [&]
    {
        if (released)
            heardAfterRelease = true;
    };
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, listener.get()));
    std::atomic<bool> stop{false};
    std::thread feeder(
        [&]
        {
            while (!stop)
                system.Inject(0, MidiMessage(0x90, 1, 60, 1));
        });
    EXPECT_TRUE(WaitUntil([&] { return listener->Received().size() >= 100; }));
    ASSERT_TRUE(engine.ReleaseMidiInListener(listener.get()));
    released = true;
    listener.reset();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    stop = true;
    feeder.join();
    EXPECT_FALSE(heardAfterRelease);
}

TEST(MidiDelivery, DetachedEngineReceivesNothing)
{
    RunModeScope mode(2);
    FakeMidiSystem system({"In A"}, {});
    auto engine = std::make_unique<CSynth>();
    RecordingMidiInput listener(engine.get());
    ASSERT_TRUE(engine->ClaimMidiInDevice(0, &listener));
    std::atomic<bool> stop{false};
    std::thread feeder(
        [&]
        {
            while (!stop)
                system.Inject(0, MidiMessage(0x90, 1, 60, 1));
        });
    EXPECT_TRUE(WaitUntil([&] { return !listener.Received().empty(); }));
    engine->ReleaseDevices();
    const size_t heard = listener.Received().size();
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_EQ(listener.Received().size(), heard);
    stop = true;
    feeder.join();
    // The port stays open for the next receiver.
    EXPECT_TRUE(IsMidiInDeviceOpen(0));
    EXPECT_TRUE(AttachMidiInReceiver(0, engine.get()));
    system.Inject(0, MidiMessage(0x80, 1, 60, 1));
    EXPECT_EQ(listener.Received().size(), heard + 1);
    DetachMidiInReceiver(engine.get());
}

TEST(MidiDelivery, ReopenTellsTheListenerWhatFailed)
{
    RunModeScope mode(2);
    FakeMidiSystem system({"In A", "In B"}, {"Out A"});
    CSynth engine;
    RecordingMidiInput a(&engine), b(&engine);
    RecordingMidiOutput out(&engine);
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &a));
    ASSERT_TRUE(engine.ClaimMidiInDevice(1, &b));
    ASSERT_TRUE(engine.ClaimMidiOutDevice(0, &out));
    CloseAllMidiInDevices();
    CloseAllMidiOutDevices();
    system.m_failingInputs = {1};
    system.m_failingOutputs = {0};
    engine.ReopenMidiDevices();
    EXPECT_TRUE(IsMidiInDeviceOpen(0));
    EXPECT_FALSE(IsMidiInDeviceOpen(1));
    EXPECT_TRUE(a.m_openFailed.empty());
    EXPECT_EQ(b.m_openFailed, std::vector<int>{1});
    EXPECT_EQ(out.m_openFailed, std::vector<int>{0});
}

struct HostCalls
{
    static intptr_t Record(void* user, int32_t request, void* data)
    {
        auto* self = static_cast<HostCalls*>(user);
        auto* m = static_cast<MidiMessage*>(data);
        self->calls.push_back({request, m->m_status, m->m_channel, m->m_data1, m->m_data2});
        return 0;
    }
    std::vector<SentMidi> calls; // port field holds the request code
};

TEST(MidiOut, SendsToDevicesAndHostsByRunMode)
{
    MidiMessage note(0x90, 2, 64, 90);
    {
        RunModeScope mode(0);
        FakeMidiSystem system({}, {"Out A", "Out B"});
        CSynth engine;
        RecordingMidiOutput out(&engine);
        ASSERT_TRUE(engine.ClaimMidiOutDevice(1, &out));
        EXPECT_TRUE(engine.SendMidiOut(1, &note));
        EXPECT_TRUE(engine.SendMidiOut(0, &note)); // a closed slot sends nothing
        EXPECT_FALSE(engine.SendMidiOut(2, &note));
        EXPECT_EQ(system.Sent(), (std::vector<SentMidi>{{1, 0x90, 2, 64, 90}}));
    }
    {
        RunModeScope mode(3);
        FakeMidiSystem system({}, {"Out A"});
        CSynth engine;
        RecordingMidiOutput out(&engine);
        ASSERT_TRUE(engine.ClaimMidiOutDevice(1, &out));
        EXPECT_FALSE(engine.SendMidiOut(0, &note)); // no FL callback yet
        HostCalls fl;
        CSynthRooms::Runner(engine).m_pFLHostCallback = &HostCalls::Record;
        CSynthRooms::Runner(engine).m_pFLHostUserData = &fl;
        EXPECT_TRUE(engine.SendMidiOut(0, &note));
        EXPECT_TRUE(engine.SendMidiOut(1, &note));
        EXPECT_EQ(fl.calls, (std::vector<SentMidi>{{1, 0x90, 2, 64, 90}}));
        EXPECT_EQ(system.Sent(), (std::vector<SentMidi>{{0, 0x90, 2, 64, 90}}));
    }
}

TEST(MidiOut, DeviceErrorIsShown)
{
    RunModeScope mode(2);
    FakeMidiSystem system({}, {"Out A"});
    CSynth engine;
    RecordingMidiOutput out(&engine);
    ASSERT_TRUE(engine.ClaimMidiOutDevice(0, &out));
    system.m_refuseSends = true;
    kestrune::MessageCapture messages;
    MidiMessage note(0x90, 1, 60, 1);
    EXPECT_TRUE(SendMidiOutMessage(0, &note));
    EXPECT_EQ(messages.Texts(), std::vector<CString>{"device refused"});
    EXPECT_FALSE(SendMidiOutMessage(100, &note));
}

TEST(MidiOut, HostMidiOnlyInThePlugin)
{
    MidiMessage note(0x80, 3, 50, 0);
    for (int runMode : {0, 2, 3})
    {
        RunModeScope mode(runMode);
        CSynth engine;
        HostCalls host;
        CSynthRooms::Runner(engine).m_pHostCallback = &HostCalls::Record;
        CSynthRooms::Runner(engine).m_pHostUserData = &host;
        engine.SendMidiToHost(&note);
        EXPECT_EQ(host.calls.size(), runMode == 2 ? 1u : 0u) << runMode;
    }
}

// The note map: each playing key of the US layout and its note.
struct KeyNote
{
    char key;
    int note;
};
constexpr KeyNote kKeyNotes[] = {
    {'2', 61}, {'3', 63}, {'5', 66}, {'6', 68}, {'7', 70}, {'Q', 60}, {'W', 62},
    {'E', 64}, {'R', 65}, {'T', 67}, {'Y', 69}, {'U', 71}, {'I', 72}, {'S', 49},
    {'D', 51}, {'G', 54}, {'H', 56}, {'J', 58}, {'Z', 48}, {'X', 50}, {'C', 52},
    {'V', 53}, {'B', 55}, {'N', 57}, {'M', 59},
};

TEST(KeyboardMidi, EveryPlayingKeyHasItsNote)
{
    for (const KeyNote& k : kKeyNotes)
    {
        EXPECT_TRUE(IsKeyboardNoteKey(k.key)) << k.key;
        EXPECT_EQ(KeyboardNoteForScanCode(ScanCodeOfVirtualKey(k.key)), k.note) << k.key;
    }
    int playing = 0;
    for (int vk = 0; vk < 256; ++vk)
        if (IsKeyboardNoteKey(vk) && KeyboardNoteForScanCode(ScanCodeOfVirtualKey(vk)) >= 0)
            ++playing;
    EXPECT_EQ(playing, static_cast<int>(std::size(kKeyNotes)));
    // Considered keys whose scan code plays nothing, and keys not considered at all.
    EXPECT_EQ(KeyboardNoteForScanCode(ScanCodeOfVirtualKey('A')), -1);
    EXPECT_FALSE(IsKeyboardNoteKey('L'));
    EXPECT_FALSE(IsKeyboardNoteKey('4'));
    EXPECT_EQ(KeyboardNoteForScanCode(-1), -1);
    EXPECT_EQ(KeyboardNoteForScanCode(1000), -1);
}

TEST(KeyboardMidi, HeldKeyPlaysOneNoteUntilReleased)
{
    RunModeScope mode(0);
    CSynth engine;
    RecordingMidiInput keyboard(&engine);
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &keyboard));
    CAppSettings* settings = GetAppSettings();
    const auto savedChannel = settings->m_pcKeyboardMidiChannel;
    settings->m_pcKeyboardMidiChannel = 4;
    for (int repeat = 0; repeat < 3; ++repeat)
        engine.OnKeyDown('Q', repeat, 0);
    engine.OnKeyUp('Q', 1, 0);
    engine.OnKeyUp('Q', 1, 0); // already up: nothing
    engine.OnKeyDown('L', 1, 0);
    engine.OnKeyUp('L', 1, 0);
    engine.OnKeyDown(300, 1, 0); // no such key
    EXPECT_EQ(keyboard.Received(),
              (std::vector<SentMidi>{{-1, 0x90, 4, 60, 127}, {-1, 0x80, 4, 60, 127}}));
    EXPECT_EQ(CSynthRooms::Midi(engine).m_keyState[static_cast<int>('Q')], 0);
    settings->m_pcKeyboardMidiChannel = savedChannel;
}

// A key component, and the host MIDI bridge, as the engine reaches them.
class KeyRecorder : public CInst, public IKeyEventComponent
{
  public:
    KeyRecorder() : CInst(0, nullptr, nullptr, 0, 0) {}
    void FireKey(int key, int repeat, int flags) override { fired.push_back({key, repeat, flags}); }
    std::vector<std::array<int, 3>> fired;
};

class BridgeRecorder : public CInst, public IHostMidiInput
{
  public:
    BridgeRecorder() : CInst(0, nullptr, nullptr, 0, 0) {}
    void PostMidi(MidiMessage* m) override
    {
        posted.push_back({m->m_port, m->m_status, m->m_channel, m->m_data1, m->m_data2});
        inDelivery = IsInExternalEvent();
    }
    std::vector<SentMidi> posted;
    bool inDelivery = false;
};

TEST(KeyboardMidi, KeyComponentsHearEveryKeyInEveryRunMode)
{
    for (int runMode : {0, 2, 3})
    {
        RunModeScope mode(runMode);
        CSynth engine;
        KeyRecorder down, up;
        engine.AddKeyDownListener(&down);
        engine.AddKeyUpListener(&up);
        engine.OnKeyDown('A', 0, 7);
        engine.OnKeyDown('A', 1, 7);
        engine.OnKeyUp('A', 1, 8);
        using Fired = std::vector<std::array<int, 3>>;
        EXPECT_EQ(down.fired, (Fired{{'A', 0, 7}, {'A', 1, 7}})) << runMode;
        EXPECT_EQ(up.fired, (Fired{{'A', 1, 8}})) << runMode;
    }
}

TEST(HostMidi, GoesToTheBridgeInsideADelivery)
{
    RunModeScope mode(2);
    CSynth engine;
    MidiMessage note(0x90, 1, 60, 100);
    engine.SendMidiToModules(&note); // no bridge: nothing
    BridgeRecorder bridge;
    CSynthRooms::Midi(engine).m_pMidiVstInput = &bridge;
    EXPECT_TRUE(engine.HasMidiVstInput());
    engine.SendMidiToModules(&note);
    EXPECT_EQ(bridge.posted, (std::vector<SentMidi>{{-1, 0x90, 1, 60, 100}}));
    EXPECT_TRUE(bridge.inDelivery);
    EXPECT_FALSE(IsInExternalEvent());
    engine.ForgetMidiVstInput(nullptr);
    EXPECT_TRUE(engine.HasMidiVstInput());
    engine.ForgetMidiVstInput(&bridge);
    EXPECT_FALSE(engine.HasMidiVstInput());
}

// One flag for every kind of external delivery, counted across threads: host MIDI that ends
// while the host's automation is still being delivered on another thread leaves it up, and a
// delivery that ends by an exception takes it down.
TEST(ExternalEvent, StaysUpUntilTheLastOverlappingDeliveryEnds)
{
    RunModeScope mode(2);
    CSynth engine;
    BridgeRecorder bridge;
    CSynthRooms::Midi(engine).m_pMidiVstInput = &bridge;
    std::promise<void> started, finish;
    std::thread host(
        [&, finished = finish.get_future()]
        {
            const ExternalEventScope automation;
            started.set_value();
            finished.wait();
        });
    started.get_future().wait();
    MidiMessage note(0x90, 1, 60, 100);
    engine.SendMidiToModules(&note);
    EXPECT_TRUE(bridge.inDelivery);
    EXPECT_TRUE(IsInExternalEvent());
    finish.set_value();
    host.join();
    EXPECT_FALSE(IsInExternalEvent());
    engine.ForgetMidiVstInput(&bridge);

    struct ThrowingBridge : BridgeRecorder
    {
        void PostMidi(MidiMessage*) override { throw std::runtime_error("bridge"); }
    } throwing;
    CSynthRooms::Midi(engine).m_pMidiVstInput = &throwing;
    EXPECT_THROW(engine.SendMidiToModules(&note), std::runtime_error);
    EXPECT_FALSE(IsInExternalEvent());
    engine.ForgetMidiVstInput(&throwing);
}

TEST(KeyboardMidi, HostedRunModesPlayNoNotes)
{
    for (int runMode : {2, 3})
    {
        RunModeScope mode(runMode);
        CSynth engine;
        RecordingMidiInput listener(&engine);
        CSynthRooms::Midi(engine).m_midiInTable.m_entries[0].m_pListener = &listener;
        engine.OnKeyDown('Q', 1, 0);
        engine.OnKeyUp('Q', 1, 0);
        EXPECT_TRUE(listener.Received().empty()) << runMode;
        EXPECT_EQ(CSynthRooms::Midi(engine).m_keyState[static_cast<int>('Q')], 0);
    }
}

TEST(KeyboardMidi, ToggleLetsTheKeyboardGo)
{
    RunModeScope mode(0);
    CSynth engine;
    RecordingMidiInput keyboard(&engine);
    ASSERT_TRUE(engine.ClaimMidiInDevice(0, &keyboard));
    engine.ToggleKeyboardMidi();
    EXPECT_EQ(keyboard.m_openFailed, std::vector<int>{0});
}
} // namespace
