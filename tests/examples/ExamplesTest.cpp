// Every bundled example (examples/*.module, written by examples/make_examples.py) exported and
// rendered as the README says, its sound checked against a numpy model
// (tests/examples/example_models.py: the pass-through sample for sample, the gain by its level
// ratio and sample for sample (the parameter gain also as the host's parameter), the one-pole
// low-pass by its recursion and by its response at two frequencies measured by FFT, the polyphonic
// synth by the pitch of each note by FFT and its voices with their envelope, low-pass and level
// against a sample model, eight held notes below full scale); variants with the knobs of the
// gain and the synth elsewhere sound as their models say; the MIDI effect's output MIDI file, read
// by mido, message for message against its model (the channel's messages at the start of their
// blocks).
//
// The examples of the DSP language's guide (docs/DSP-LANGUAGE.md), read out of the guide itself
// and built into modules by tests/examples/guide_models.py: each exported and rendered, its
// sound checked against the numpy model of that example, an example the guide shows refused
// by the export with the message the guide quotes.
#include "components/code/CInstStreamCode.h"
#include "components/gui/CInstMouseDrag.h"
#include "components/gui/ViewDrawing.h"
#include "components/presets/CInstPresetBase.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "platform/process/ChildProcess.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
const std::string kModels = KESTRUNE_SOURCE_ROOT + "/tests/examples/example_models.py";
const std::string kGuideModels = KESTRUNE_SOURCE_ROOT + "/tests/examples/guide_models.py";
const std::string kGuide = KESTRUNE_SOURCE_ROOT + "/docs/DSP-LANGUAGE.md";

kestrune::ChildProcessResult Start(const std::string& program, const std::vector<std::string>& args)
{
    return kestrune::RunChildProcess(program, args);
}
} // namespace

TEST(Examples, EachExportsRendersAndSoundsAsItsModel)
{
    utilstest::TempFolder dir;
    const std::string in = dir / "in.wav", midi = dir / "notes.mid", chord = dir / "chord.mid";
    ASSERT_EQ(Start("/usr/bin/python3", {kModels, "input", in}).exitCode, 0);
    ASSERT_EQ(Start("/usr/bin/python3", {kModels, "midi", midi}).exitCode, 0);
    ASSERT_EQ(Start("/usr/bin/python3", {kModels, "chord", chord}).exitCode, 0);
    struct Example
    {
        const char* name;         // the model's name
        const char* module;       // the bundled example, else the variant `name` the models write
        const std::string* input; // a synth (exported with --synth) is played by a MIDI file
    };
    // The variants stand the knobs elsewhere: the synth's cut-off at 100 Hz and its level at
    // one half, the gain's knob (and so its parameter) at one half. The chord holds eight
    // notes: the synth's headroom.
    for (const Example& e :
         {Example{"passthrough", "passthrough", &in}, Example{"dsp_gain", "dsp_gain", &in},
          Example{"parameter_gain", "parameter_gain", &in},
          Example{"parameter_gain_half", nullptr, &in},
          Example{"onepole_lowpass", "onepole_lowpass", &in},
          Example{"poly_synth", "poly_synth", &midi},
          Example{"poly_synth_chord", "poly_synth", &chord},
          Example{"poly_synth_dark", nullptr, &midi}})
    {
        SCOPED_TRACE(e.name);
        const bool synth = e.input != &in;
        std::string module = dir / (std::string(e.name) + ".module");
        if (e.module)
            module = KESTRUNE_SOURCE_ROOT + "/examples/" + e.module + ".module";
        else
            ASSERT_EQ(Start("/usr/bin/python3", {kModels, "variant", e.name, module}).exitCode, 0);
        const std::string plugin = dir / (std::string(e.name) + ".so");
        const std::string out = dir / (std::string(e.name) + ".wav");
        std::vector<std::string> exportArgs{"export", module, "-o", plugin};
        if (synth)
            exportArgs.push_back("--synth");
        const auto exported = Start(KESTRUNE_TOOL, exportArgs);
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        const auto rendered = Start(
            KESTRUNE_TOOL, {"render", plugin, synth ? "--midi" : "--in", *e.input, "--out", out});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
        if (std::string(e.name).starts_with("parameter_gain")) // the host sees the parameter
            EXPECT_NE(rendered.output.find("parameters: 1\n    0  Gain = "), std::string::npos)
                << rendered.output;
        const auto model = Start("/usr/bin/python3", {kModels, "check", e.name, *e.input, out});
        EXPECT_EQ(model.exitCode, 0) << model.output;
        EXPECT_EQ(model.output.find("FAIL"), std::string::npos) << model.output;
    }
}

// The gain's knob and its host parameter turn each other: dragging the dial 5 grid units up
// turns the knob from 0.25 by 5 x 0.02 to 0.35, which the preset item (the host's parameter)
// and the gain input of both sides take; a value the host sets turns the knob, whose display
// shows it.
TEST(Examples, TheGainKnobAndTheHostParameterTurnEachOther)
{
    CSynth engine;
    CString error;
    CInstCustom* module = LoadModuleFile(
        &engine, CString(KESTRUNE_SOURCE_ROOT + "/examples/parameter_gain.module"), &error);
    ASSERT_NE(module, nullptr) << error.GetString();
    std::vector<CInst*> drags, items, codes, shown;
    module->CollectComponentsOfType(&drags, 108);
    module->CollectComponentsOfType(&items, 189);
    module->CollectComponentsOfType(&codes, 154);
    module->CollectComponentsOfType(&shown, 96); // the knob's caption and value
    ASSERT_EQ(drags.size(), 1u);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(codes.size(), 2u);
    ASSERT_EQ(shown.size(), 2u);
    auto* drag = dynamic_cast<CInstMouseDragAcuY*>(drags[0]);
    auto* item = dynamic_cast<CInstPresetFloat*>(items[0]);
    ASSERT_TRUE(drag && item);
    const auto gains = [&]
    {
        std::vector<float> g;
        for (CInst* code : codes)
            g.push_back(viewdraw::PullFloat(code, 1, code->NewStamp()));
        return g;
    };
    EXPECT_FLOAT_EQ(drag->R2L_GetFloat(drag->NewStamp(), 0), 0.25f);
    EXPECT_EQ(gains(), std::vector<float>(2, 0.25f));

    for (auto [kind, y] : {std::pair{kMouseLeftDown, 6.0f},
                           {kMouseCapturedMove, 1.0f},
                           {kMouseCaptureRelease, 1.0f}})
    {
        CMouseEventInfo event(kind, 5.0f, y, 8.0f);
        drag->L2R_MouseEvent(drag->NewStamp(), &event, 0);
    }
    EXPECT_NEAR(item->GetParameterValue(0), 0.35f, 1e-6f);
    for (float g : gains())
        EXPECT_NEAR(g, 0.35f, 1e-6f);

    item->SetParameterValue(0, 0.8f);
    EXPECT_FLOAT_EQ(drag->R2L_GetFloat(drag->NewStamp(), 0), 0.8f);
    std::vector<std::string> texts;
    for (CInst* text : shown)
        texts.push_back(text->GetInput(3)->R2L_GetString(text->NewStamp()).Str());
    EXPECT_EQ(texts, (std::vector<std::string>{"Gain", "0.8"}));
    EXPECT_EQ(gains(), std::vector<float>(2, 0.8f));
}

// `kestrune edit` opens each example with a front panel under an X server of the test's own
// and shows its knobs (tests/examples/open_in_editor.py reads the screen). The editor's machine
// settings name no driver and the default JACK server is one that does not run, so the
// examples' multichannel output opens nothing.
TEST(Examples, TheEditorOpensEachExampleWithItsKnobs)
{
    utilstest::TempFolder dir;
    testx::XvfbServer xvfb("1400x900x24");
    if (!xvfb.IsRunning())
        GTEST_SKIP() << "no Xvfb";
    testenv::ScopedEnvVar tool("KESTRUNE_TOOL", KESTRUNE_TOOL);
    testenv::ScopedEnvVar source("KESTRUNE_SOURCE_ROOT", KESTRUNE_SOURCE_ROOT.c_str());
    testenv::ScopedEnvVar machine("KESTRUNE_MACHINE_CONFIG_HOME", dir.Path().c_str());
    testenv::ScopedEnvVar server("JACK_DEFAULT_SERVER",
                                 ("kestrune-none-" + std::to_string(getpid())).c_str());
    const auto opened =
        Start("/usr/bin/python3",
              {KESTRUNE_SOURCE_ROOT + "/tests/examples/open_in_editor.py", dir.Path()});
    EXPECT_EQ(opened.exitCode, 0) << opened.output;
}

// The MIDI effect has no audio: render saves the MIDI it sends (--midi-out) and nothing else.
TEST(Examples, TheMidiEffectSendsTheMessagesOfItsChannelAtTheirFrames)
{
    utilstest::TempFolder dir;
    const std::string in = dir / "in.mid", plugin = dir / "channel_filter.so",
                      out = dir / "out.mid";
    ASSERT_EQ(Start("/usr/bin/python3", {kModels, "midi-effect", in}).exitCode, 0);
    const auto exported =
        Start(KESTRUNE_TOOL,
              {"export", KESTRUNE_SOURCE_ROOT + "/examples/channel_filter.module", "-o", plugin});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    for (const char* block : {"512", "64"})
    {
        SCOPED_TRACE(block);
        const auto rendered = Start(
            KESTRUNE_TOOL, {"render", plugin, "--midi", in, "--midi-out", out, "--block", block});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
        for (const char* line :
             {"outputs:    0\n", "MIDI out:   yes\n", "MIDI:       7 events in, 5 out\n"})
            EXPECT_NE(rendered.output.find(line), std::string::npos) << line << rendered.output;
        const auto model =
            Start("/usr/bin/python3", {kModels, "check-midi", "channel_filter", in, out});
        EXPECT_EQ(model.exitCode, 0) << model.output;
    }
}

TEST(Examples, EveryExampleOfTheDspGuideRendersAsItsModel)
{
    utilstest::TempFolder dir;
    const auto built = Start("/usr/bin/python3", {kGuideModels, "build", kGuide, dir.Path()});
    ASSERT_EQ(built.exitCode, 0) << built.output;
    std::ifstream cases(dir / "cases.txt");
    std::string name, kind;
    int count = 0;
    while (cases >> name >> kind)
    {
        SCOPED_TRACE(name);
        ++count;
        const std::string plugin = dir / (name + ".so");
        std::vector<std::string> exportArgs{"export", dir / (name + ".module"), "-o", plugin};
        if (kind == "synth")
            exportArgs.push_back("--synth");
        const auto exported = Start(KESTRUNE_TOOL, exportArgs);
        if (kind == "error")
        {
            EXPECT_EQ(exported.exitCode, 1) << exported.output;
            std::ofstream(dir / (name + ".txt")) << exported.output;
            continue;
        }
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        const bool synth = kind == "synth";
        const auto rendered = Start(KESTRUNE_TOOL, {"render", plugin, synth ? "--midi" : "--in",
                                                    dir / (synth ? "notes.mid" : "in.wav"), "--out",
                                                    dir / (name + ".wav")});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    }
    EXPECT_GE(count, 10);
    const auto model = Start("/usr/bin/python3", {kGuideModels, "check", kGuide, dir.Path()});
    EXPECT_EQ(model.exitCode, 0) << model.output;
}

// The module writer's strings of every length the archive takes: a DSP text of 254 bytes (a
// one-byte length), 255 and 65533 (0xFF and a 16-bit length) and 65534 (0xFF, 0xFFFF and a
// 32-bit length), read back by the loader as written and translated.
TEST(Examples, DspTextsOfEveryLengthLoadFromTheModuleWritersFiles)
{
    utilstest::TempFolder dir;
    const std::string head = "streamin in;\nstreamout out;\nout = in*0.5;\n//";
    for (size_t length : {size_t(254), size_t(255), size_t(0xFFFD), size_t(0xFFFE)})
    {
        SCOPED_TRACE(length);
        const std::string text = head + std::string(length - head.size(), 'x');
        const std::string path = dir / "long.module";
        const std::string input = dir / "text.txt";
        std::ofstream(input, std::ios::binary) << text;
        const auto written = Start("/usr/bin/python3", {kGuideModels, "module", input, path});
        ASSERT_EQ(written.exitCode, 0) << written.output;
        CSynth engine;
        CString error;
        CInstCustom* module = LoadModuleFile(&engine, CString(path.c_str()), &error);
        ASSERT_NE(module, nullptr) << error.GetString();
        std::vector<CInst*> found;
        module->CollectComponentsOfType(&found, 154);
        ASSERT_EQ(found.size(), 1u);
        const auto* code = dynamic_cast<const CInstStreamCode*>(found[0]);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->GetText().Str(), text);
        EXPECT_NE(code->GetCodeText().Str().find("streamout out;"), std::string::npos)
            << "the text translates";
    }
}
