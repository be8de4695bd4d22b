// `kestrune render` run as a user runs it: its report, its output file and its exit codes.
#include "platform/audio/WavFile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace kestrune;

namespace
{
struct ToolRun
{
    int exitCode = -1;
    std::string output; // stdout and stderr
};

ToolRun RunTool(const std::string& arguments)
{
    ToolRun run;
    FILE* pipe = popen((std::string("'" KESTRUNE_TOOL "' ") + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string TempPath(const char* name)
{
    return testing::TempDir() + "kestrune_render_" + std::to_string(getpid()) + "_" + name;
}

const std::string kFixtures = KESTRUNE_FIXTURES + "/vst/";
} // namespace

TEST(RenderCommand, SynthRendersTheMidiFileAndATail)
{
    const std::string out = TempPath("kars.wav");
    const ToolRun run =
        RunTool("render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "a4_note.mid --out " + out);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line :
         {"name:       Kars\n", "vendor:     falkTX\n", "unique ID:  'DKrs' (1145795187)\n",
          "inputs:     0\n", "outputs:    1\n", "synth:      yes\n", "MIDI in:    yes\n",
          "MIDI out:   no\n", "rendered:   2.500 s of audio in "})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    const WavAudio audio = ReadWavFile(out);
    EXPECT_EQ(audio.channels.size(), 1u);
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_TRUE(audio.isFloat);
    EXPECT_EQ(audio.GetFrames(), 66150u + 44100u); // the file's length and 1 s
    std::remove(out.c_str());
}

// The input's two channels map to the effect's; the output keeps the input's length and rate.
TEST(RenderCommand, EffectProcessesTheInput)
{
    const std::string out = TempPath("eq.wav");
    const ToolRun run = RunTool("render /usr/lib/vst/3BandEQ-vst.so --in " + kFixtures +
                                "float32_stereo.wav --out " + out + " --block 16");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("16-frame blocks"), std::string::npos) << run.output;
    const WavAudio audio = ReadWavFile(out);
    EXPECT_EQ(audio.channels.size(), 2u);
    EXPECT_EQ(audio.GetFrames(), 48u);
    std::remove(out.c_str());
}

TEST(RenderCommand, ErrorsExitWithOneAndSayWhy)
{
    const std::string out = TempPath("never.wav");
    struct Case
    {
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"render", "no plugin given"},
        {"render /usr/lib/vst/Kars-vst.so --out " + out, "nothing to render"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "a4_note.mid", "no output given"},
        {"render /nonexistent.so --midi " + kFixtures + "a4_note.mid --out " + out,
         "cannot open plugin '/nonexistent.so'"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "pcm16_stereo.wav --out " + out,
         "not a Standard MIDI File"},
        {"render /usr/lib/vst/3BandEQ-vst.so --in " + kFixtures + "a4_note.mid --out " + out,
         "not a RIFF/WAVE file"},
        {"render /usr/lib/vst/3BandEQ-vst.so --in " + kFixtures +
             "pcm16_stereo.wav --rate 44100 "
             "--out " +
             out,
         "does not resample"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "a4_note.mid --block 0 --out " +
             out,
         "--block wants a positive whole number"},
        {"render /usr/lib/vst/Kars-vst.so --bogus", "unknown option '--bogus'"},
    };
    for (const Case& c : cases)
    {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        EXPECT_EQ(run.output.rfind("kestrune: render: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n"
                                                                 << run.output;
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}
