// The real plugin: libkestrune.so with an archive appended by `kestrune export`, loaded through
// its exported entry by the offline host, and scanned by a host nobody here wrote (Ardour's
// VST scanner). Two instances and a thousand create/destroy cycles in one process, a block
// running while another instance goes, and damaged plugin files.
#include "platform/audio/WavFile.h"
#include "platform/process/ChildProcess.h"
#include "platform/vst/VstHost.h"
#include "tests/support/SanitizerSkips.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

namespace
{
const std::string kScanner = "/usr/lib/ardour7/ardour-vst-scanner";

std::string Source(const std::string& rel)
{
    return std::string(KESTRUNE_SOURCE_ROOT) + "/" + rel;
}

kestrune::ChildProcessResult RunTool(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workingFolder = {})
{
    kestrune::ChildProcessOptions options;
    options.workingFolder = workingFolder;
    return kestrune::RunChildProcess(program, args, options);
}

struct PluginHostTest : testing::Test
{
    // Exports the module file with the kestrune tool; extra options after the defaults.
    std::string Export(const std::string& module, const std::string& name,
                       const std::vector<std::string>& extra = {})
    {
        const std::string out = dir / (name + ".so");
        std::vector<std::string> args{"export",   module,       "-o",
                                      out,        "--template", KESTRUNE_PLUGIN_LIBRARY,
                                      "--vendor", "Ostrevane"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunTool(KESTRUNE_TOOL, args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return out;
    }
    static std::vector<std::vector<float>> Signal(int channels, int64_t frames)
    {
        std::vector<std::vector<float>> s(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c)
            for (int64_t i = 0; i < frames; ++i)
                s[c].push_back(0.5f * std::sin(0.003f * static_cast<float>(i) * (c + 1)) +
                               0.01f * static_cast<float>(c));
        return s;
    }
    // A float WAV of the signal, for the tool's render.
    std::string SignalWav(int channels, int64_t frames)
    {
        kestrune::WavAudio audio;
        audio.channels = Signal(channels, frames);
        const std::string path = dir / "in.wav";
        kestrune::WriteWavFile(path, audio, kestrune::WavSampleFormat::Float32);
        return path;
    }
    utilstest::TempFolder dir;
};

int CountThreads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The process's mappings. A sanitizer's allocator maps more of its own as its heap and
// quarantine grow, so a sanitizer build counts the executable ones only: the code buffers.
int CountMappings()
{
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
    {
#ifdef KESTRUNE_SANITIZER_BUILD
        const size_t perms = line.find(' ') + 1;
        if (line.compare(perms, 4, "r-xp") != 0 && line.compare(perms, 4, "rwxp") != 0)
            continue;
#endif
        ++n;
    }
    return n;
}

// The attributes of the scanner's VST2Info element.
std::map<std::string, std::string> ScannerInfo(const std::string& output)
{
    std::map<std::string, std::string> info;
    std::smatch element;
    if (!std::regex_search(output, element, std::regex("<VST2Info ([^>]*)>")))
        return info;
    const std::string attributes = element[1];
    const std::regex pair("([a-z_]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(attributes.begin(), attributes.end(), pair);
         it != std::sregex_iterator(); ++it)
        info[(*it)[1]] = (*it)[2];
    return info;
}
} // namespace

TEST_F(PluginHostTest, ExportedPassThroughIsSampleExact)
{
    kestrune::VstPlugin plugin(
        Export(Source("examples/passthrough.module"), "pt", {"--id", "KtPT", "--name", "Pass"}));
    EXPECT_EQ(plugin.GetEffectName(), "Pass");
    EXPECT_EQ(plugin.GetVendorString(), "Ostrevane");
    EXPECT_EQ(plugin.GetUniqueId(), 0x4B745054);
    EXPECT_EQ(plugin.GetNumInputs(), 2);
    EXPECT_EQ(plugin.GetNumOutputs(), 2);
    EXPECT_FALSE(plugin.IsSynth());
    EXPECT_TRUE(plugin.CanReplacing());
    const auto input = Signal(2, 10000);
    kestrune::VstRenderRequest request;
    request.input = &input;
    request.frames = 10000;
    plugin.Start();
    EXPECT_EQ(kestrune::RenderOffline(plugin, request), input);
}

// The plugin is named by a bare file name in the working folder: a path, never a name looked
// up on the library path. The report names the latency and the parameters the plugin gives.
TEST_F(PluginHostTest, TheToolRendersAWavFileThroughThePlugin)
{
    Export(Source("examples/passthrough.module"), "render");
    const std::string in = SignalWav(2, 30000);
    const auto r = RunTool(
        KESTRUNE_TOOL, {"render", "render.so", "--in", in, "--out", "out.wav", "--block", "300"},
        dir.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(kestrune::ReadWavFile(dir / "out.wav").channels, kestrune::ReadWavFile(in).channels);
    EXPECT_NE(r.output.find("latency:    0 samples\n"), std::string::npos) << r.output;
    // The plugin gives hosts one placeholder parameter; the report counts what its header
    // names, as `kestrune info` does.
    EXPECT_NE(r.output.find("parameters: 0\nrendered:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("<no parameters>"), std::string::npos) << r.output;
}

// An export into a folder that does not exist names the folder, and writes nothing.
TEST_F(PluginHostTest, AnExportIntoAMissingFolderSaysSo)
{
    for (const char* command : {"export", "export-app"})
    {
        const std::string out = dir / "no-such-folder/x.so";
        const auto r =
            RunTool(KESTRUNE_TOOL, {command, Source("examples/passthrough.module"), "-o", out});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "kestrune " + std::string(command) + ": cannot write " + out +
                                ": the folder " + (dir / "no-such-folder") + " does not exist\n");
    }
}

// Ardour's scanner reads what a host reads of a plugin. Every plugin answers "receiveVstEvents"
// and "sendVstEvents", so the scanner counts one MIDI input and one MIDI output for each.
TEST_F(PluginHostTest, ArdoursScannerReportsWhatTheHeaderSays)
{
    SKIP_UNDER_SANITIZERS("the scanner cannot load a library built with a sanitizer");
    ASSERT_TRUE(std::filesystem::exists(kScanner)) << "scripts/install-deps installs ardour";
    struct Case
    {
        std::string module, id, name;
        bool synth;
        std::string inputs, outputs, id10;
    };
    for (const Case& c : {Case{"examples/passthrough.module", "KtPT", "Pass-through", false, "2",
                               "2", std::to_string(0x4B745054)},
                          Case{"tests/fixtures/plugin/midi_thru.module", "KtMI", "Thru", true, "0",
                               "0", std::to_string(0x4B744D49)}})
    {
        std::vector<std::string> extra{"--id", c.id, "--name", c.name};
        if (c.synth)
            extra.push_back("--synth");
        const std::string plugin = Export(Source(c.module), c.id, extra);
        const auto r = RunTool("/usr/bin/env",
                               {"HOME=" + dir.Path().string(), "XDG_CACHE_HOME=" + (dir / "cache"),
                                "LD_LIBRARY_PATH=/usr/lib/ardour7", kScanner, "-v", "-f", plugin});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto info = ScannerInfo(r.output);
        ASSERT_FALSE(info.empty()) << r.output;
        EXPECT_EQ(info.at("id"), c.id10);
        EXPECT_EQ(info.at("name"), c.name);
        EXPECT_EQ(info.at("creator"), "Ostrevane");
        EXPECT_EQ(info.at("category"), c.synth ? "Instrument" : "Effect");
        EXPECT_EQ(info.at("n_inputs"), c.inputs);
        EXPECT_EQ(info.at("n_outputs"), c.outputs);
        EXPECT_EQ(info.at("n_midi_inputs"), "1");
        EXPECT_EQ(info.at("n_midi_outputs"), "1");
        EXPECT_EQ(info.at("is_instrument"), c.synth ? "1" : "0");
        EXPECT_EQ(info.at("can_process_replace"), "1");
        EXPECT_EQ(info.at("has_editor"), "0");
    }
}

// Two instances at a time, created and destroyed a thousand times: no thread, no mapping is
// left behind (the ASan build's leak check covers memory).
TEST_F(PluginHostTest, CreateAndDestroyCyclesLeaveNothingBehind)
{
    const std::string path = Export(Source("examples/passthrough.module"), "cycles");
    const auto input = Signal(2, 64);
    const float* in[] = {input[0].data(), input[1].data()};
    std::vector<float> l(64), r(64);
    float* out[] = {l.data(), r.data()};
    int threads = 0, mappings = 0;
    for (int cycle = 0; cycle < 1000; ++cycle)
    {
        {
            kestrune::VstPlugin a(path), b(path);
            a.Start();
            b.Start();
            a.ProcessBlock(in, out, 64, {});
            ASSERT_EQ(l, input[0]) << "cycle " << cycle;
            b.ProcessBlock(in, out, 64, {});
            ASSERT_EQ(r, input[1]) << "cycle " << cycle;
        }
        if (cycle == 0)
        {
            threads = CountThreads();
            mappings = CountMappings();
        }
    }
    // A thread that was told to end may still be on its way out on a loaded machine, at either
    // count: a leak is a thread more than after the first cycle that is still there seconds
    // later (a thousand cycles would leave a thousand).
    for (int i = 0; i < 250 && CountThreads() > threads; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(CountThreads(), threads);
    EXPECT_EQ(CountMappings(), mappings);
}

// One instance renders on its own thread while another is created and destroyed: the running
// one stays correct (the TSan build checks the threads).
TEST_F(PluginHostTest, ABlockRunsWhileAnotherInstanceIsDestroyed)
{
    const std::string path = Export(Source("examples/passthrough.module"), "busy");
    kestrune::VstPlugin running(path);
    running.Start();
    std::atomic<bool> stop{false}, wrong{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            const auto input = Signal(2, 128);
            const float* in[] = {input[0].data(), input[1].data()};
            std::vector<float> l(128), r(128);
            float* out[] = {l.data(), r.data()};
            while (!stop)
            {
                running.ProcessBlock(in, out, 128, {});
                if (l != input[0] || r != input[1])
                    wrong = true;
                ++blocks;
            }
        });
    for (int i = 0; i < 40; ++i)
    {
        kestrune::VstPlugin other(path);
        other.Start();
    }
    stop = true;
    audio.join();
    EXPECT_FALSE(wrong);
    EXPECT_GT(blocks.load(), 0);
}

// A host holds many different plugins made here at once, each a library of its own (copies
// of one export are as many libraries to the loader). The library must need no static TLS: the
// loader has room for that in only a few libraries, and the sixth load failed ("cannot
// allocate memory in static TLS block").
TEST_F(PluginHostTest, TwelveDifferentPluginFilesLoadAndPlaySideBySide)
{
    const std::string first = Export(Source("examples/passthrough.module"), "side");
    std::vector<std::unique_ptr<kestrune::VstPlugin>> plugins;
    const auto input = Signal(2, 256);
    kestrune::VstRenderRequest request;
    request.input = &input;
    request.frames = 256;
    for (int i = 0; i < 12; ++i)
    {
        const std::string path = dir / ("side-" + std::to_string(i) + ".so");
        std::filesystem::copy_file(first, path);
        ASSERT_NO_THROW(plugins.push_back(std::make_unique<kestrune::VstPlugin>(path))) << i;
        plugins.back()->Start();
    }
    for (const auto& plugin : plugins)
        EXPECT_EQ(kestrune::RenderOffline(*plugin, request), input);
}

// A plugin file cut short or with a damaged archive: the entry answers null, the plugin says
// why on its standard error, and the host goes on.
TEST_F(PluginHostTest, DamagedPluginFilesAreRefusedWithAMessage)
{
    const std::string good = Export(Source("examples/passthrough.module"), "good");
    const std::string bytes = utilstest::ReadFile(good);
    struct Case
    {
        std::string name, bytes, message;
    };
    for (const Case& c :
         {Case{"no-magic", bytes.substr(0, bytes.size() - 1), "File corrupted!"},
          Case{"cut-schematic",
               bytes.substr(0, bytes.size() - 80) + bytes.substr(bytes.size() - 40), ""}})
    {
        const std::string path = dir / (c.name + ".so");
        utilstest::WriteFile(path, c.bytes);
        EXPECT_THROW(kestrune::VstPlugin plugin(path), kestrune::VstHostError) << c.name;
        const auto r = RunTool(
            KESTRUNE_TOOL, {"render", path, "--in", SignalWav(2, 100), "--out", dir / "out.wav"});
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.output;
        if (!c.message.empty())
        {
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
    }
}

// An exported application is the launcher with the archive appended: it starts in run mode 1
// and loads its schematic. The icon file goes into the archive, checked first: a file that is
// no icon, or none at all, is left out with a warning and the export goes on.
TEST_F(PluginHostTest, AnExportedApplicationStartsAndLoadsItsSchematic)
{
    const std::string app = dir / "app";
    // A one-image ICO file: directory, one 16-byte entry, 4 image bytes.
    const std::string icon = dir / "a.ico";
    {
        std::ofstream f(icon, std::ios::binary);
        const unsigned char ico[] = {0, 0, 1, 0, 1, 0,  16, 16, 0, 0, 1, 0, 32,
                                     0, 4, 0, 0, 0, 22, 0,  0,  0, 1, 2, 3, 4};
        f.write(reinterpret_cast<const char*>(ico), sizeof ico);
    }
    auto r = RunTool(KESTRUNE_TOOL,
                     {"export-app", Source("examples/passthrough.module"), "-o", app, "--template",
                      KESTRUNE_APP_TEMPLATE, "--name", "Pass", "--icon", icon});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = RunTool(app, {"--check"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("loaded \"Pass\""), std::string::npos) << r.output;
    r = RunTool(KESTRUNE_TOOL, {"info", app});
    EXPECT_NE(r.output.find("a.ico"), std::string::npos) << r.output;
    // Under its file name alone: the archive says nothing of where it was exported.
    EXPECT_EQ(r.output.find(dir.Path().string()), std::string::npos) << r.output;

    const std::string notIcon = dir / "b.ico";
    std::ofstream(notIcon) << "no icon";
    for (const std::string& bad : {notIcon, dir / "missing.ico"})
    {
        r = RunTool(KESTRUNE_TOOL,
                    {"export-app", Source("examples/passthrough.module"), "-o", dir / "bad",
                     "--template", KESTRUNE_APP_TEMPLATE, "--icon", bad});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("warning: " + bad + " cannot be read or is no icon file"),
                  std::string::npos)
            << r.output;
        r = RunTool(dir / "bad", {"--check"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        r = RunTool(KESTRUNE_TOOL, {"info", dir / "bad"});
        EXPECT_EQ(r.output.find(".ico"), std::string::npos) << "no icon entry: " << r.output;
        std::filesystem::remove(dir / "bad");
    }
}

// `kestrune info` tells the two kinds of exported file by their headers: an application's
// fields come out as the exporter wrote them (not read as a plugin's), a plugin's as before.
TEST_F(PluginHostTest, InfoPrintsTheHeaderOfAnApplicationAndOfAPlugin)
{
    const std::string app = dir / "app";
    auto r = RunTool(KESTRUNE_TOOL,
                     {"export-app", Source("examples/passthrough.module"), "-o", app, "--template",
                      KESTRUNE_APP_TEMPLATE, "--name", "Pass App", "--full-screen"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = RunTool(KESTRUNE_TOOL, {"info", app});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"application header:\n", "  name                \"Pass App\"\n",
                             "  full screen         yes\n", "  trigger limit mode  "})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("unique ID"), std::string::npos) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("exported            20[0-9]{2}-[01][0-9]-"
                                                       "[0-3][0-9] \\(UTC\\)")))
        << r.output;

    const std::string plugin =
        Export(Source("examples/passthrough.module"), "info-plugin", {"--name", "Pass Plugin"});
    r = RunTool(KESTRUNE_TOOL, {"info", plugin});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* line :
         {"header:\n", "  name                \"Pass Plugin\"\n",
          "  vendor              \"Ostrevane\"\n", "  file version        156\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("application header:"), std::string::npos) << r.output;
}

// A MIDI event at offset k of a block acts from sample k exactly: the plugin cuts the block
// there before the event reaches the schematic. A note starts a voice whose velocity, summed
// over the voices, is output 0; a pitch bend of (0, 0) takes output 1 from 0 to -1.
TEST_F(PluginHostTest, AnEventAtOffsetKActsFromSampleK)
{
    const std::string path =
        Export(Source("tests/fixtures/plugin/midi_voice.module"), "voice", {"--synth"});
    constexpr int kFrames = 64;
    struct Case
    {
        uint8_t status, data1, data2;
        int output;
        float before, after; // after: NaN for "the value the block ends with, not 0"
    };
    for (const Case& c : {Case{0x90, 60, 127, 0, 0.0f, NAN}, Case{0xE0, 0, 0, 1, 0.0f, -1.0f}})
        for (const int k : {0, 1, 17, 63})
        {
            SCOPED_TRACE("status " + std::to_string(c.status) + ", offset " + std::to_string(k));
            kestrune::VstPlugin plugin(path);
            ASSERT_EQ(plugin.GetNumOutputs(), 2);
            plugin.Start();
            std::vector<std::vector<float>> out(2, std::vector<float>(kFrames, 7.0f));
            float* outs[] = {out[0].data(), out[1].data()};
            plugin.ProcessBlock(nullptr, outs, kFrames, {}); // the first block: settled
            kestrune::TimedMidiEvent event;
            event.frame = k;
            event.data[0] = c.status;
            event.data[1] = c.data1;
            event.data[2] = c.data2;
            event.size = 3;
            plugin.ProcessBlock(nullptr, outs, kFrames, {event});
            const std::vector<float>& o = out[static_cast<size_t>(c.output)];
            const float after = std::isnan(c.after) ? o[kFrames - 1] : c.after;
            EXPECT_NE(after, c.before);
            for (int i = 0; i < kFrames; ++i)
                ASSERT_EQ(o[static_cast<size_t>(i)], i < k ? c.before : after) << "sample " << i;
            // The other output did not move.
            for (float v : out[static_cast<size_t>(1 - c.output)])
                ASSERT_EQ(v, 0.0f);
        }
}

// MIDI leaves a thru plugin at the frame it came in, through the VST entry: a note shorter than
// a block keeps its length, and the events of one block keep their order.
// The thru has no stream code, so its blocks run no per-sample loop: over blocks of several
// lengths (one of a single frame), events at the first and last frames, several at one frame
// and empty blocks between them still come back in order at the frames they came in.
TEST_F(PluginHostTest, AThruKeepsEveryFrameOverBlocksOfAnyLength)
{
    const std::string path =
        Export(Source("tests/fixtures/plugin/midi_thru.module"), "thru", {"--synth"});
    kestrune::VstPlugin plugin(path);
    plugin.Start();
    struct Block
    {
        int frames;
        std::vector<int> events; // frames within the block
    };
    const Block blocks[] = {{256, {}}, {100, {0, 99}}, {1, {0}},       {37, {5, 5, 5}},
                            {512, {}}, {64, {}},       {511, {1, 510}}};
    int64_t start = 0;
    std::vector<int64_t> expected;
    uint8_t note = 30;
    for (const Block& b : blocks)
    {
        std::vector<kestrune::TimedMidiEvent> in;
        for (int frame : b.events)
        {
            kestrune::TimedMidiEvent e;
            e.frame = frame;
            e.data[0] = 0x90;
            e.data[1] = note++;
            e.data[2] = 100;
            e.size = 3;
            in.push_back(e);
            expected.push_back(start + frame);
        }
        plugin.ProcessBlock(nullptr, nullptr, b.frames, in);
        start += b.frames;
    }
    std::vector<int64_t> frames;
    std::vector<int> notes;
    for (const kestrune::TimedMidiEvent& e : plugin.GetMidiOut())
        if (e.data[0] == 0x90)
        {
            frames.push_back(e.frame);
            notes.push_back(e.data[1]);
        }
    EXPECT_EQ(frames, expected);
    std::vector<int> inOrder(expected.size());
    for (size_t i = 0; i < inOrder.size(); ++i)
        inOrder[i] = 30 + static_cast<int>(i);
    EXPECT_EQ(notes, inOrder);
}

TEST_F(PluginHostTest, AThruSendsEachEventAtTheFrameItCameIn)
{
    const std::string path =
        Export(Source("tests/fixtures/plugin/midi_thru.module"), "thru", {"--synth"});
    constexpr int kFrames = 256;
    struct Case
    {
        std::vector<int> frames; // a note on at the first, notes off at the others
    };
    for (const Case& c : {Case{{0, 128}}, Case{{1, 128, 255}}, Case{{17, 17}}})
    {
        kestrune::VstPlugin plugin(path);
        plugin.Start();
        plugin.ProcessBlock(nullptr, nullptr, kFrames, {}); // the first block's All Sound Off
        const size_t before = plugin.GetMidiOut().size();
        std::vector<kestrune::TimedMidiEvent> in;
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            kestrune::TimedMidiEvent event;
            event.frame = c.frames[i];
            event.data[0] = i == 0 ? 0x90 : 0x80;
            event.data[1] = static_cast<uint8_t>(60 + i);
            event.data[2] = i == 0 ? 100 : 0;
            event.size = 3;
            in.push_back(event);
        }
        plugin.ProcessBlock(nullptr, nullptr, kFrames, in);
        const auto& out = plugin.GetMidiOut();
        ASSERT_EQ(out.size() - before, in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            const kestrune::TimedMidiEvent& e = out[before + i];
            EXPECT_EQ(e.frame, kFrames + c.frames[i]) << "event " << i; // counted from Start()
            EXPECT_EQ(e.data[0], in[i].data[0]);
            EXPECT_EQ(e.data[1], in[i].data[1]);
        }
    }
}
