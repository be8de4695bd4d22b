// The exported application playing: a JACK server of the test's own on the dummy backend (its
// driver list names it), Xvfb, xdotool, and a JACK client of the test that records what the
// application plays. The test's schematic is the poly-synth example (its own devices and panel
// taken out) with a multichannel output on the server's first driver, a front panel whose left
// press (its X, a Mouse L Down) scales a 441 Hz sine on channel 1, a key-down component whose key
// code scales a 1000 Hz sine on channel 1 too, and a MIDI input selector on the computer keyboard
// that plays the synth on channel 2. numpy's FFT (tone_levels.py) says which tones sound.
#include "components/gui/CInstExeBackCol.h"
#include "components/stream/CInstOptionSelector.h"
#include "components/values/CInstAllEdit.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/jack/JackClient.h"
#include "platform/process/ChildProcess.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/JackEngineTest.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int kRate = 44100;
constexpr int kModuleGuiType = 1191, kMouseLDownType = 89, kSineType = 33, kStreamMulType = 20,
              kFloatEditType = 11, kBooleanEditType = 406, kKeyDownType = 210,
              kMidiInSelectorType = 144, kAsioOutType = 160, kBackColourType = 1055;
constexpr float kClickHz = 441.0f, kKeyHz = 1000.0f;
constexpr double kNote60Hz = 261.6256;
// The synth's voice: 0.12 of full scale at the level knob's 1, through its one-pole low-pass
// at 1000 Hz, |a / (1 - (1 - a) e^-jw)| with a = 1 - e^(-2 pi 1000 / 44100), 0.9675 at note 60.
constexpr double kNote60Level = 0.12 * 0.9675;
constexpr uint32_t kBackColour = 0xFF3080C0;

// The server's name is the process's own, so one driver list serves every test of it (the
// list is read once per process); the settings go to a folder of the process's own, removed
// when it ends.
const std::string& ServerName()
{
    static const std::string name = JackServer::NameFor("app");
    return name;
}

void UseOwnDriverList()
{
    static const utilstest::TempFolder dir;
    static const bool done = [&]
    {
        fs::create_directories(dir.Path() / "machine");
        fs::create_directories(dir.Path() / "user");
        setenv("KESTRUNE_MACHINE_CONFIG_HOME", (dir.Path() / "machine").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.Path() / "user").c_str(), 1);
        AddJackDriver("app", ServerName());
        return true;
    }();
    (void)done;
}

// Records both inputs from the moment it is connected, up to a minute.
struct Recorder
{
    explicit Recorder(const std::string& server)
    {
        client = kestrune::OpenJackClient("kt-app-rec", server.c_str());
        if (!client)
            return;
        for (int c = 0; c < 2; ++c)
            ports[c] = jack_port_register(client, ("rec_" + std::to_string(c + 1)).c_str(),
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        for (auto& channel : samples)
            channel.resize(size_t(kRate) * 60);
        jack_set_process_callback(client, Process, this);
    }
    ~Recorder()
    {
        if (client)
            kestrune::CloseJackClient(client);
    }
    // Connects the application's two outputs once they exist (up to 20 s).
    bool Connect()
    {
        if (!client || jack_activate(client) != 0)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end)
        {
            if (jack_port_by_name(client, "Kestrune:out_2"))
                return jack_connect(client, "Kestrune:out_1", jack_port_name(ports[0])) == 0 &&
                       jack_connect(client, "Kestrune:out_2", jack_port_name(ports[1])) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // See tests/stream_devices/RealDevicesTest.cpp: JACK orders the clients through futexes
    // the thread sanitizer does not see; the results reach the test through the atomic count.
    __attribute__((no_sanitize("thread"))) static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<Recorder*>(arg);
        const size_t at = self->count.load();
        for (int c = 0; c < 2; ++c)
        {
            const auto* in =
                static_cast<const float*>(jack_port_get_buffer(self->ports[c], frames));
            for (size_t i = 0; i < frames && at + i < self->samples[c].size(); ++i)
                self->samples[c][at + i] = in[i];
        }
        self->count = std::min(at + frames, self->samples[0].size());
        return 0;
    }
    // Waits for `frames` more frames than recorded now and writes them (channel c) to `path`.
    bool RecordNext(int c, size_t frames, const std::string& path)
    {
        const size_t from = count.load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count.load() < from + frames)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&samples[size_t(c)][from]),
                  static_cast<std::streamsize>(frames * sizeof(float)));
        return out.good();
    }

    kestrune::JackClientRef client;
    jack_port_t* ports[2] = {};
    std::vector<float> samples[2];
    std::atomic<size_t> count{0};
};

std::vector<double> Levels(const std::string& raw, const std::vector<double>& hz)
{
    std::vector<std::string> args = {KESTRUNE_SOURCE_ROOT + "/tests/plugin_host/tone_levels.py",
                                     raw, std::to_string(kRate)};
    for (double f : hz)
        args.push_back(std::to_string(f));
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", args);
    std::vector<double> levels;
    std::istringstream in(r.output);
    for (double v; in >> v;)
        levels.push_back(v);
    EXPECT_EQ(levels.size(), hz.size()) << r.output;
    levels.resize(hz.size());
    return levels;
}

std::string XDoTool(const std::vector<std::string>& args)
{
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdotool", args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

struct ApplicationSoundTest : JackEngineTest
{
    ApplicationSoundTest() : JackEngineTest(::ServerName(), kRate) {}

    void SetUp() override
    {
        if (!xvfb.IsRunning())
            GTEST_SKIP() << "no Xvfb";
        UseOwnDriverList();
        JackEngineTest::SetUp();
    }
    CInstAllEdit* FloatBox(CInstCustom* module, float value, int y)
    {
        auto* box = dynamic_cast<CInstAllEdit*>(Make(module, kFloatEditType, 40, y));
        if (box)
            box->m_floatValue = value;
        return box;
    }

    // A sine of `hz` times output 0 of `scale`, at grid row `y`: the multiplication.
    CInst* ScaledSine(CInstCustom* module, float hz, CInst* scale, int y)
    {
        CInst* sine = Make(module, kSineType, 52, y);
        CInst* gain = Make(module, kStreamMulType, 58, y);
        module->LinkOutputToInput(FloatBox(module, hz / (kRate / 2.0f), y), sine, 0, 0);
        module->LinkOutputToInput(sine, gain, 0, 0);
        module->LinkOutputToInput(scale, gain, 0, 1);
        return gain;
    }

    // The application (see the file's comment), exported as `name`, its output on the first
    // driver or (`noDevice`) on none; empty when it could not be made.
    std::string Export(const char* name, bool noDevice = false, bool defaultAudio = false)
    {
        engine = std::make_unique<CSynth>();
        CString error;
        CInstCustom* module = LoadModuleFile(
            engine.get(), CString(KESTRUNE_SOURCE_ROOT + "/examples/poly_synth.module"), &error);
        EXPECT_NE(module, nullptr) << error.GetString();
        if (!module)
            return {};
        engine->GetRootModule()->m_zoom = 4;
        // The example's own devices (its multichannel output, its keyboard selector) and its
        // front panel make way for the test's.
        std::vector<CInst*> own;
        for (CInst* c : module->m_pContents->m_components)
            if (c && (c->GetTypeId() == kAsioOutType || c->GetTypeId() == kMidiInSelectorType ||
                      c->GetTypeId() == kModuleGuiType))
                own.push_back(c);
        for (CInst* c : own)
        {
            module->m_pContents->RemoveComponent(c);
            delete c;
        }
        // The synth's parts: 1 the voices, 4 the sum of the voices.
        CInst* voices = module->m_pContents->m_components.at(1);
        CInst* sum = module->m_pContents->m_components.at(4);
        auto* gui = static_cast<CInstModuleGui*>(Make(module, kModuleGuiType, 0, 0));
        gui->m_moduleWidth = 64;
        gui->m_moduleHeight = 42;
        gui->SetBodyRect(Gdiplus::RectF(1, 1, 60, 40), false);
        gui->SetViewRect(true, Gdiplus::RectF(0, 0, 60, 40));
        if (auto* back = dynamic_cast<CInstExeBackCol*>(Make(module, kBackColourType, 40, 2)))
            back->m_colour = kBackColour;
        CInst* press = Make(module, kMouseLDownType, 46, 2);
        module->LinkOutputToInput(gui, press, 0, 0);
        CInst* clickGain = ScaledSine(module, kClickHz, press, 2);
        auto* on = dynamic_cast<CInstAllEdit*>(Make(module, kBooleanEditType, 40, 10));
        if (on)
            on->m_boolValue = true;
        CInst* key = Make(module, kKeyDownType, 46, 10);
        module->LinkOutputToInput(on, key, 0, 0);
        CInst* keyGain = ScaledSine(module, kKeyHz, key, 10);
        auto* keyboard =
            dynamic_cast<CInstOptionSelector*>(Make(module, kMidiInSelectorType, 2, 14));
        if (keyboard)
            keyboard->SetSelection(0, true); // "PC Keyboard"
        module->LinkOutputToInput(keyboard, voices, 0, 0);
        // The output's channel inputs come with its driver: it is opened here, once, and
        // closed again before the export (the application opens it itself).
        auto* out = dynamic_cast<CInstOptionSelector*>(Make(module, kAsioOutType, 64, 2));
        if (!out)
            return {};
        out->SetSelection(0, true);
        EXPECT_GE(out->GetInputCount(), 2);
        if (out->GetInputCount() < 2)
            return {};
        module->LinkOutputToInput(clickGain, out, 0, 0);
        module->LinkOutputToInput(keyGain, out, 0, 0);
        module->LinkOutputToInput(sum, out, 0, 1);
        engine->StopAsio(noDevice);
        AppExportSettings record;
        record.m_name = name;
        record.m_defaultAudio = defaultAudio;
        const std::string path = dir / name;
        EXPECT_EQ(
            BuildApplication(module, CString(path), CString(KESTRUNE_APP_TEMPLATE), record, false),
            0);
        return path;
    }
    std::string WaitForWindow(const char* name)
    {
        std::string id = XDoTool({"search", "--sync", "--name", name});
        return id.substr(0, id.find('\n'));
    }

    testx::XvfbServer xvfb{"640x480x24"};
    utilstest::TempFolder dir;
};
} // namespace

TEST_F(ApplicationSoundTest, AClickPlaysTheToneKeysReachTheKeyComponentAndTheKeyboardPlaysNote60)
{
    const std::string app = Export("Tone App");
    ASSERT_FALSE(app.empty());
    SpawnedProcess process({app});
    ASSERT_TRUE(process.Started());
    const std::string id = WaitForWindow("Tone App");
    ASSERT_FALSE(id.empty());
    Recorder recorder(ServerName());
    ASSERT_TRUE(recorder.Connect()) << "the application's outputs did not appear";
    const std::string raw = dir / "rec.raw";
    const size_t frames = size_t(kRate) / 2;
    const auto levels = [&](int channel, std::vector<double> hz)
    {
        EXPECT_TRUE(recorder.RecordNext(channel, frames, raw));
        return Levels(raw, hz);
    };

    // The levels of the first half second that starts after tone `k` of `hz` rose above
    // `threshold` (a stretch that holds its onset reads lower), up to ten stretches.
    const auto levelsOnceUp = [&](int channel, std::vector<double> hz, size_t k, double threshold)
    {
        for (int tries = 0; tries < 10; ++tries)
            if (levels(channel, hz)[k] > threshold)
                break;
        return levels(channel, hz);
    };

    // Silent until the panel is pressed.
    std::vector<double> before = levels(0, {kClickHz, kKeyHz});
    EXPECT_LT(before[0], 0.001);
    EXPECT_LT(before[1], 0.001);
    XDoTool({"windowfocus", "--sync", id});
    XDoTool({"mousemove", "--window", id, "100", "50", "click", "1"});
    // The press's X (100 pixels at zoom 4: 25 units) scales the 441 Hz sine.
    const std::vector<double> clicked = levelsOnceUp(0, {kClickHz, kKeyHz}, 0, 1);
    EXPECT_NEAR(clicked[0], 25, 0.25);
    EXPECT_LT(clicked[1], 0.01);

    // A key reaches the key-down component: its key code (A, 65) scales the 1000 Hz sine.
    XDoTool({"key", "a"});
    const std::vector<double> keyed = levelsOnceUp(0, {kClickHz, kKeyHz}, 1, 1);
    EXPECT_NEAR(keyed[0], 25, 0.25);
    EXPECT_NEAR(keyed[1], 65, 0.65);

    // The computer keyboard as MIDI input: Q (scan code 16) holds note 60 until it is let go.
    EXPECT_LT(levels(1, {kNote60Hz})[0], 0.001);
    XDoTool({"keydown", "q"});
    EXPECT_NEAR(levelsOnceUp(1, {kNote60Hz}, 0, 0.05)[0], kNote60Level, 0.01);
    XDoTool({"keyup", "q"});
    double released = 1;
    for (int tries = 0; tries < 10 && released > 0.001; ++tries)
        released = levels(1, {kNote60Hz})[0];
    EXPECT_LT(released, 0.001);

    XDoTool({"windowclose", id});
    int exitCode = -2;
    ASSERT_TRUE(process.WaitExit(&exitCode));
    EXPECT_EQ(exitCode, 0);
}

// The window shows what the headless render of the panel paints, the application's
// background colour around the module GUI included.
TEST_F(ApplicationSoundTest, TheWindowShowsTheHeadlessRenderOfThePanel)
{
    const std::string app = Export("Panel App");
    ASSERT_FALSE(app.empty());
    SpawnedProcess process({app});
    ASSERT_TRUE(process.Started());
    const std::string id = WaitForWindow("Panel App");
    ASSERT_FALSE(id.empty());
    const std::string png = dir / "panel.png";
    const kestrune::ChildProcessResult render =
        kestrune::RunChildProcess(KESTRUNE_APP_PANEL_RENDER, {app, png});
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const kestrune::ChildProcessResult compare = kestrune::RunChildProcess(
        "/usr/bin/python3", {KESTRUNE_SOURCE_ROOT + "/tests/plugin_host/same_picture.py", id, png});
    EXPECT_EQ(compare.exitCode, 0) << compare.output;
    XDoTool({"windowclose", id});
    int exitCode = -2;
    ASSERT_TRUE(process.WaitExit(&exitCode));
    EXPECT_EQ(exitCode, 0);
}

// With the default-audio option an output that names no device plays on the first driver;
// without it nothing plays. The devices start before the window shows.
TEST_F(ApplicationSoundTest, TheDefaultAudioOptionStartsTheFirstDriver)
{
    for (bool option : {false, true})
    {
        SCOPED_TRACE(option);
        const char* name = option ? "Default Audio App" : "Silent App";
        const std::string app = Export(name, true, option);
        ASSERT_FALSE(app.empty());
        SpawnedProcess process({app});
        ASSERT_TRUE(process.Started());
        const std::string id = WaitForWindow(name);
        ASSERT_FALSE(id.empty());
        Recorder recorder(ServerName());
        ASSERT_NE(recorder.client, nullptr);
        ASSERT_EQ(jack_activate(recorder.client), 0);
        EXPECT_EQ(jack_port_by_name(recorder.client, "Kestrune:out_1") != nullptr, option);
        XDoTool({"windowclose", id});
        int exitCode = -2;
        ASSERT_TRUE(process.WaitExit(&exitCode));
        EXPECT_EQ(exitCode, 0);
    }
}
