// The MIDI mapping plugin as a player meets it: controller 7 (its number from an Int box), the
// pitch bend, Midi To Int and Midi Mono each drive one output of
// tests/fixtures/plugin/midi_mapping.module, here with a front panel added so that the plugin
// has an editor. A MIDI file goes through `kestrune render`, and through the plugin's entry
// with its editor never opened, opened, and opened and closed again, its blocks pushed as fast
// as it takes them and at real-time pace. Every output is checked sample by sample against
// the model of tests/fixtures/midi/mapping_model.py (mido reads the file, numpy the audio):
// what the extractors take from a message acts at its sample, window or no window, at any
// speed.
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/audio/WavFile.h"
#include "platform/midi/MidiFile.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "platform/vst/VstHost.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/SchematicWindowRig.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100;

struct MidiMappingTest : testing::Test
{
    void SetUp() override
    {
        pythonoracle::Run("midi/mapping_model.py", {"write", midi});
        ASSERT_FALSE(plugin.empty());
    }
    // The fixture module with a front panel, exported as an instrument by the kestrune tool.
    std::string ExportWithPanel()
    {
        const std::string moduleFile = dir / "mapping.module";
        {
            kestrune::UiLock ui;
            CSynth engine;
            CString error;
            CInstCustom* module = LoadModuleFile(
                &engine, CString((KESTRUNE_FIXTURES + "/plugin/midi_mapping.module").c_str()),
                &error);
            EXPECT_NE(module, nullptr) << error.GetString();
            if (!module)
                return {};
            auto* gui = static_cast<CInstModuleGui*>(
                modeltest::Place(module, CreateComponent(module, 1191, &engine, 30, 2)));
            gui->m_moduleWidth = 104;
            gui->m_moduleHeight = 62;
            gui->SetBodyRect(Gdiplus::RectF(1, 1, 100, 60), false);
            EXPECT_TRUE(SaveModuleFile(module, moduleFile.c_str(), false));
        }
        const std::string out = dir / "mapping.so";
        const auto r = kestrune::RunChildProcess(
            KESTRUNE_TOOL, {"export", moduleFile, "-o", out, "--template", KESTRUNE_PLUGIN_LIBRARY,
                            "--id", "KtMm", "--name", "Mapping", "--synth"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.exitCode == 0 ? out : std::string();
    }
    // What the model says of the WAV's first `frames` frames (all when 0): "ok" or the first
    // difference.
    std::string Check(const std::string& wav, int64_t frames)
    {
        const auto lines = pythonoracle::Lines(pythonoracle::Run(
            "midi/mapping_model.py", {"check", wav, midi, std::to_string(frames)}));
        return lines.empty() ? std::string("no answer") : lines[0];
    }

    utilstest::TempFolder dir;
    const std::string midi = dir / "mapping.mid";
    const std::string plugin = ExportWithPanel();
};

TEST_F(MidiMappingTest, TheRenderFollowsTheFileAtItsSamples)
{
    const std::string out = dir / "render.wav";
    const auto r =
        kestrune::RunChildProcess(KESTRUNE_TOOL, {"render", plugin, "--midi", midi, "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Check(out, 0), "ok");
}

TEST_F(MidiMappingTest, ThePluginFollowsTheFileWithItsWindowNeverOpenedOpenedAndClosed)
{
    enum class Window
    {
        Never,
        Open,
        Closed
    };
    const std::vector<kestrune::TimedMidiEvent> events = kestrune::ReadMidiFile(midi, kRate).events;
    // A quarter of a second holds every message of the file.
    constexpr int64_t kFrames = 11025;
    for (const Window window : {Window::Never, Window::Open, Window::Closed})
        for (const bool realTime : {false, true})
        {
            const std::string run =
                std::to_string(static_cast<int>(window)) + "_" + (realTime ? "paced" : "fast");
            SCOPED_TRACE(run);
            kestrune::VstHostOptions options;
            options.blockSize = realTime ? 256 : 512;
            options.offline = !realTime;
            kestrune::VstPlugin instance(plugin, options);
            ASSERT_EQ(instance.GetNumOutputs(), 4);
            xwindow::HostWindow host(300, 200);
            if (window != Window::Never)
            {
                ASSERT_NE(host.display, nullptr);
                ASSERT_EQ(
                    instance.Dispatch(effEditOpen, 0, 0,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(host.window))),
                    1);
                std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a few timer ticks
            }
            if (window == Window::Closed)
                instance.Dispatch(effEditClose);

            kestrune::WavAudio audio;
            audio.channels.assign(4, std::vector<float>(static_cast<size_t>(kFrames)));
            std::vector<std::vector<float>> block(4, std::vector<float>(512));
            float* outs[] = {block[0].data(), block[1].data(), block[2].data(), block[3].data()};
            size_t next = 0;
            instance.Start();
            const auto start = std::chrono::steady_clock::now();
            for (int64_t position = 0; position < kFrames; position += options.blockSize)
            {
                const auto frames =
                    static_cast<int32_t>(std::min<int64_t>(options.blockSize, kFrames - position));
                std::vector<kestrune::TimedMidiEvent> in;
                for (; next < events.size() && events[next].frame < position + frames; ++next)
                {
                    in.push_back(events[next]);
                    in.back().frame -= position;
                }
                instance.ProcessBlock(nullptr, outs, frames, in);
                for (size_t c = 0; c < 4; ++c)
                    std::copy_n(block[c].begin(), frames,
                                audio.channels[c].begin() + static_cast<std::ptrdiff_t>(position));
                if (realTime)
                    std::this_thread::sleep_until(
                        start + std::chrono::duration<double>((position + frames) / kRate));
            }
            instance.Stop();
            if (window == Window::Open)
                instance.Dispatch(effEditClose);
            const std::string wav = dir / (run + ".wav");
            kestrune::WriteWavFile(wav, audio, kestrune::WavSampleFormat::Float32);
            EXPECT_EQ(Check(wav, kFrames), "ok");
        }
}
} // namespace
