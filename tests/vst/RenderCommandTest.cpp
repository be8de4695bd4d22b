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
    // Stays -1 when the tool could not be started. No test expects -1, so such a run cannot pass
    // for an ordinary exit.
    int exitCode = -1;
    std::string output; // stdout and stderr
};

// Runs the tool through the shell. The tool's own path is quoted, but the arguments are pasted in
// as they are, so a caller must quote a path that may contain spaces.
ToolRun RunTool(const std::string& arguments)
{
    ToolRun run;
    // Sending stderr into the pipe lets one string hold both the report and the error messages, so
    // the tests need not know which stream a line went to.
    FILE* pipe = popen((std::string("'" KESTRUNE_TOOL "' ") + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code. WEXITSTATUS means something only after a
    // normal exit, so an end by a signal is reported as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The process id keeps parallel test runs apart. The file is not created here, and a test that
// makes it removes it at its end.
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
    // Without a successful run there is no file to read, so the test stops here and prints the
    // tool's output.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Each line is searched for by itself, so the report may gain lines or change their order. The
    // unique ID is the four characters read as one big-endian number: 'DKrs' is 0x444b7273, or
    // 1145795187. The last text stops before the time the render took, which differs from run to
    // run.
    for (const char* line :
         {"name:       Kars\n", "vendor:     falkTX\n", "unique ID:  'DKrs' (1145795187)\n",
          "inputs:     0\n", "outputs:    1\n", "synth:      yes\n", "MIDI in:    yes\n",
          "MIDI out:   no\n", "rendered:   2.500 s of audio in "})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    const WavAudio audio = ReadWavFile(out);
    EXPECT_EQ(audio.channels.size(), 1u);
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_TRUE(audio.isFloat);
    // 66150 frames are the 1.5 s of the MIDI file at 44100 Hz. With the added second that makes
    // 110250 frames, the 2.500 s in the report.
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
    // The 48 frames fill exactly three blocks of 16. Unlike the synth render above, this one adds
    // no tail.
    EXPECT_EQ(audio.GetFrames(), 48u);
    std::remove(out.c_str());
}

// A bad use of the command line exits 2 and points to --help; a file that cannot be used
// exits 1; each names its problem.
TEST(RenderCommand, ErrorsExitWithTwoOrOneAndSayWhy)
{
    const std::string out = TempPath("never.wav");
    struct Case
    {
        // A std::string because most cases are put together at run time from the fixture folder
        // and the output path.
        std::string arguments;
        int exitCode;
        const char* message;
    };
    // The cases with exit code 2 can be judged from the command line alone. Those with 1 need a
    // look at the files: a missing plugin, a fixture of the wrong kind, a folder as the output, or
    // a WAVE file whose rate of 22050 Hz is not the 44100 asked for.
    const Case cases[] = {
        {"render", 2, "no plugin given"},
        {"render /usr/lib/vst/Kars-vst.so --out " + out, 2, "nothing to render"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "a4_note.mid", 2,
         "no output given"},
        {"render /nonexistent.so --midi " + kFixtures + "a4_note.mid --out " + out, 1,
         "cannot open plugin '/nonexistent.so'"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "pcm16_stereo.wav --out " + out, 1,
         "not a Standard MIDI File"},
        {"render /usr/lib/vst/3BandEQ-vst.so --in " + kFixtures + "a4_note.mid --out " + out, 1,
         "not a RIFF/WAVE file"},
        {"render /usr/lib/vst/3BandEQ-vst.so --in " + kFixtures +
             "pcm16_stereo.wav --rate 44100 "
             "--out " +
             out,
         1, "does not resample"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "a4_note.mid --block 0 --out " +
             out,
         2, "--block wants a positive whole number"},
        {"render /usr/lib/vst/Kars-vst.so --bogus", 2, "unknown option '--bogus'"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "a4_note.mid --midi-out " +
             testing::TempDir(),
         1, "it is a folder"},
        {"render /usr/lib/vst/Kars-vst.so --midi " + kFixtures + "a4_note.mid --out " + out +
             " --midi-out " + out,
         2, "--out and --midi-out name the same file"},
    };
    for (const Case& c : cases)
    {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        // rfind with position 0 can match only at the start, so this asks that the output begins
        // with the tool's name. As both streams are merged, nothing may be printed before the
        // error.
        EXPECT_EQ(run.output.rfind("kestrune render: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n"
                                                                 << run.output;
        // Only a wrong command line is sent on to the help text; for exit code 1 the hint is not
        // checked either way.
        if (c.exitCode == 2)
        {
            EXPECT_NE(run.output.find("(kestrune render --help lists the options)"),
                      std::string::npos)
                << run.output;
        }
    }
    // The cases that name an audio output share this path, so one check after the loop shows that
    // no failed run left a file behind.
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// The test plugin sends each note-on back an octave higher at the offset it came in: the
// MIDI file holds it at that sample (read by mido), and no audio file is asked for.
TEST(RenderCommand, MidiOutHoldsWhatThePluginSentAtItsSample)
{
    const std::string out = TempPath("sent.mid");
    // With blocks of 1000 frames the note-on at 22050 falls 50 frames into the block that starts
    // at 22000. A host that forgot to add the block's start to the plugin's offset would write a
    // different time.
    const ToolRun run = RunTool("render '" KESTRUNE_TINY_PLUGIN "' --midi " + kFixtures +
                                "a4_note.mid --midi-out " + out + " --block 1000");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The fixture's note-on and note-off go in, and only the note-on comes back.
    EXPECT_NE(run.output.find("MIDI:       2 events in, 1 out\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("wrote:      " + out + " (1 MIDI events, format 0)\n"),
              std::string::npos)
        << run.output;
    const std::string script = TempPath("read.py");
    FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("import mido,sys\n"
               "f=mido.MidiFile(sys.argv[1]);t=0.0;tempo=500000\n"
               "for m in f.tracks[0]:\n"
               "  t+=mido.tick2second(m.time,f.ticks_per_beat,tempo)\n"
               "  if m.type=='set_tempo': tempo=m.tempo\n"
               "  if not m.is_meta: print(round(t*44100),*m.bytes())\n",
               file);
    // Closing the file flushes the script, so it has to come before Python is started.
    std::fclose(file);
    FILE* pipe = popen(("/usr/bin/python3 " + script + " " + out).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    std::string read;
    while (std::fgets(line, sizeof line, pipe))
        read += line;
    pclose(pipe);
    // 144 is the note-on status 0x90, 81 is note 69 raised by 12, and the velocity of 100 is
    // unchanged. The script turns seconds into frames at 44100 Hz, so the render has to run at
    // that rate.
    EXPECT_EQ(read, "22050 144 81 100\n"); // a4_note.mid's note-on at 22050, 12 higher
    std::remove(script.c_str());
    std::remove(out.c_str());
}
