// Every bundled example (examples/*.module, written by examples/make_examples.py) exported and
// rendered as the README says, its sound checked against a numpy model
// (tests/examples/example_models.py: the pass-through sample for sample, the gain by its level
// ratio and sample for sample (the parameter gain also as the host's parameter), the one-pole
// low-pass by its recursion and by its response at two frequencies measured by FFT, the polyphonic
// synth by the pitch of each note by FFT and its two voices with their envelope against a sample
// model); the MIDI effect's output MIDI file, read by mido, message for message against its
// model (the channel's messages at the start of their blocks).
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kModels = KESTRUNE_SOURCE_ROOT + "/tests/examples/example_models.py";

kestrune::ChildProcessResult Start(const std::string& program, const std::vector<std::string>& args)
{
    return kestrune::RunChildProcess(program, args);
}
} // namespace

TEST(Examples, EachExportsRendersAndSoundsAsItsModel)
{
    utilstest::TempFolder dir;
    const std::string in = dir / "in.wav", midi = dir / "notes.mid";
    ASSERT_EQ(Start("/usr/bin/python3", {kModels, "input", in}).exitCode, 0);
    ASSERT_EQ(Start("/usr/bin/python3", {kModels, "midi", midi}).exitCode, 0);
    struct Example
    {
        const char* name;
        bool synth; // exported with --synth and played by the MIDI file, else given the WAV
    };
    for (const Example& e : {Example{"passthrough", false}, Example{"dsp_gain", false},
                             Example{"parameter_gain", false}, Example{"onepole_lowpass", false},
                             Example{"poly_synth", true}})
    {
        SCOPED_TRACE(e.name);
        const std::string module = KESTRUNE_SOURCE_ROOT + "/examples/" + e.name + ".module";
        const std::string plugin = dir / (std::string(e.name) + ".so");
        const std::string out = dir / (std::string(e.name) + ".wav");
        std::vector<std::string> exportArgs{"export", module, "-o", plugin};
        if (e.synth)
            exportArgs.push_back("--synth");
        const auto exported = Start(KESTRUNE_TOOL, exportArgs);
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        const auto rendered = Start(KESTRUNE_TOOL, {"render", plugin, e.synth ? "--midi" : "--in",
                                                    e.synth ? midi : in, "--out", out});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
        if (std::string(e.name) == "parameter_gain") // the host sees the gain as a parameter
            EXPECT_NE(rendered.output.find("parameters: 1\n    0  Gain = "), std::string::npos)
                << rendered.output;
        const auto model =
            Start("/usr/bin/python3", {kModels, "check", e.name, e.synth ? midi : in, out});
        EXPECT_EQ(model.exitCode, 0) << model.output;
        EXPECT_EQ(model.output.find("FAIL"), std::string::npos) << model.output;
    }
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
