// The offline host against its own test plugin (tests/vst/plugin), which reports what it saw
// of the host, and against plugins nobody here wrote: Debian's DISTRHO plugins.
#include "platform/vst/VstHost.h"
#include "tests/support/TestPaths.h"

#include "plugin/TinyPluginProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kestrune;

namespace
{
// Puts a question to the test plugin through the vendor-specific opcode: the probe number travels
// as the index, and ptr points to text that a probe reads or fills. The plugin's return value is
// the answer.
intptr_t Ask(VstPlugin& plugin, int32_t what, void* ptr = nullptr)
{
    return plugin.Dispatch(effVendorSpecific, what, 0, ptr);
}

// Builds a message of three bytes. The size is fixed at 3, so messages with one data byte cannot
// be made with it.
TimedMidiEvent Midi(int64_t frame, uint8_t status, uint8_t d1, uint8_t d2)
{
    TimedMidiEvent e;
    e.frame = frame;
    e.data[0] = status;
    e.data[1] = d1;
    e.data[2] = d2;
    e.size = 3;
    return e;
}

// Sets an environment variable for one scope.
struct ScopedEnv
{
    // Must be declared before the plugin it is meant for, so that the variable is set while the
    // library loads. The destructor removes the variable and does not bring back an earlier value.
    // Only the name's pointer is kept, so the text has to outlive the object, as the string
    // literals used here do.
    ScopedEnv(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name); }
    const char* name;
};

const std::string kDistrho = "/usr/lib/vst/";

// Root mean square over [from, to). The range must not be empty, since the sum is divided by its
// length.
double Rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The period with the strongest normalised autocorrelation between 50 Hz and 2 kHz, refined
// between lags by a parabola through the peak and its neighbours.
double EstimatePitch(const std::vector<float>& x, size_t from, size_t to, double rate)
{
    // The shortest and longest periods tried, in samples: at 44100 Hz these are 22 and 882. The
    // range [from, to) has to be longer than the largest lag, or the long lags have nothing to
    // compare.
    const size_t minLag = static_cast<size_t>(rate / 2000), maxLag = static_cast<size_t>(rate / 50);
    // Two more than maxLag, because the parabola below also reads the value at maxLag + 1. The
    // loop starts one lag early for the same reason at the lower end.
    std::vector<double> r(maxLag + 2, 0.0);
    for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double num = 0, a = 0, b = 0;
        for (size_t i = from; i + lag < to; ++i)
        {
            num += static_cast<double>(x[i]) * x[i + lag];
            a += static_cast<double>(x[i]) * x[i];
            b += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        // Dividing by the energy of both stretches makes lags comparable even though fewer samples
        // overlap at longer ones and the note decays. The tiny constant turns silence into 0 and
        // not into 0 / 0.
        r[lag] = num / std::sqrt(a * b + 1e-30);
    }
    size_t best = minLag;
    // The strict comparison keeps the shorter lag on a tie, which favours the period itself over
    // its multiples.
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (r[lag] > r[best])
            best = lag;
    const double denominator = r[best - 1] - 2 * r[best] + r[best + 1];
    // The peak of the parabola through the three values. For 0.8, 1.0 and 0.9 the denominator is
    // -0.3 and the shift 0.5 * -0.1 / -0.3, about 0.17 towards the higher neighbour. When the
    // values do not curve downwards there is no peak to refine and the whole lag is used.
    const double shift = denominator < 0 ? 0.5 * (r[best - 1] - r[best + 1]) / denominator : 0;
    // The fraction matters: 440 Hz at 44100 Hz has a period of 100.23 samples, while whole lags of
    // 100 and 101 would give 441 and 436.6 Hz.
    return rate / (static_cast<double>(best) + shift);
}
} // namespace

TEST(VstHost, LoadErrorsNameTheReason)
{
    struct Case
    {
        std::string path;
        const char* entryMode;
        const char* message;
    };
    // The cases go one step further into loading each time: no file, a folder, a file that is no
    // library, a library without an entry point, an entry that returns nothing, and an effect with
    // the wrong magic number.
    const Case cases[] = {
        {"/nonexistent/plugin.so", "", "cannot open plugin '/nonexistent/plugin.so': No such file"},
        {KESTRUNE_FIXTURES + "/vst", "", "not a regular file"},
        {KESTRUNE_FIXTURES + "/vst/a4_note.mid", "", "cannot load plugin"},
        {KESTRUNE_TINY_PLUGIN_NOENTRY, "", "has no VSTPluginMain or main entry"},
        {KESTRUNE_TINY_PLUGIN, "null", "answered no effect"},
        {KESTRUNE_TINY_PLUGIN, "magic", "bad magic number"},
    };
    for (const Case& c : cases)
    {
        // Set anew for each case and cleared at the end of its pass, so one case's mode does not
        // reach the next.
        ScopedEnv env("KESTRUNE_TINY_ENTRY", c.entryMode);
        try
        {
            VstPlugin plugin(c.path);
            // Reached only when the constructor did not throw. The failure does not stop the test,
            // so the remaining cases still run.
            ADD_FAILURE() << c.path << " loaded";
        }
        catch (const VstHostError& error)
        {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(VstHost, ReportsWhatThePluginSays)
{
    for (const char* path : {KESTRUNE_TINY_PLUGIN, KESTRUNE_TINY_PLUGIN_MAIN})
    {
        VstPlugin plugin(path);
        EXPECT_EQ(plugin.GetEffectName(), "Tiny");
        EXPECT_EQ(plugin.GetVendorString(), "Kestrune tests");
        EXPECT_EQ(plugin.GetProductString(), "Tiny plugin");
        EXPECT_EQ(plugin.GetUniqueId(), VstFourCC('T', 'i', 'n', 'y'));
        EXPECT_EQ(plugin.GetNumInputs(), 2);
        EXPECT_EQ(plugin.GetNumOutputs(), 2);
        EXPECT_TRUE(plugin.IsSynth());
        EXPECT_TRUE(plugin.CanReplacing());
        EXPECT_EQ(plugin.GetPlugCategory(), kPlugCategSynth);
        EXPECT_EQ(plugin.GetVstVersion(), 2400);
        // CanDo answers 1 for yes, -1 for a clear no and 0 for unknown, so it must not be used as
        // a plain true or false: -1 would count as true.
        EXPECT_EQ(plugin.CanDo("receiveVstMidiEvent"), 1);
        EXPECT_EQ(plugin.CanDo("bypass"), -1);
        VstPinProperties pin;
        // The plugin has two inputs and two outputs, so pin 0 exists and the refusal is not about
        // the index.
        EXPECT_FALSE(plugin.GetPinProperties(true, 0, pin));
    }
}

TEST(VstHost, AnswersAsARealHost)
{
    VstHostOptions options;
    // Differs from the 44100 Hz a default host gives, so the answer shows that the option reached
    // the plugin.
    options.sampleRate = 48000;
    options.blockSize = 256;
    VstPlugin plugin(KESTRUNE_TINY_PLUGIN, options);
    EXPECT_EQ(Ask(plugin, kProbeVersionAtEntry), 2400); // asked before the record existed
    EXPECT_EQ(Ask(plugin, kProbeVersion), 2400);
    EXPECT_EQ(Ask(plugin, kProbeSampleRate), 48000);
    EXPECT_EQ(Ask(plugin, kProbeBlockSize), 256);

    struct CanDoCase
    {
        const char* text;
        intptr_t answer;
    };
    // The host claims what it supports with 1, denies what an offline render has no use for with
    // -1, and answers 0 to a string it does not know.
    const CanDoCase canDo[] = {
        {"sendVstEvents", 1},       {"sendVstMidiEvent", 1}, {"receiveVstEvents", 1},
        {"receiveVstMidiEvent", 1}, {"sendVstTimeInfo", 1},  {"sizeWindow", 1},
        {"startStopProcess", 1},    {"acceptIOChanges", 1},  {"offline", -1},
        {"openFileSelector", -1},   {"editFile", -1},        {"somethingElse", 0},
    };
    for (const CanDoCase& c : canDo)
    {
        // The probe takes a writable pointer, so the literal is copied into a string whose data()
        // can be passed on.
        std::string text = c.text;
        EXPECT_EQ(Ask(plugin, kProbeCanDo, text.data()), c.answer) << c.text;
    }
    char text[kVstMaxProductStrLen] = {};
    EXPECT_EQ(Ask(plugin, kProbeProductString, text), 1);
    EXPECT_STREQ(text, "Kestrune render");
    EXPECT_EQ(Ask(plugin, kProbeVendorString, text), 1);
    EXPECT_STREQ(text, "Ostrevane");

    // The plugin's resume() automates, edits, resizes and changes its I/O once each.
    plugin.Start();
    const VstHostCallCounts& counts = plugin.GetCallCounts();
    EXPECT_EQ(counts.automate, 1);
    EXPECT_EQ(counts.beginEdit, 1);
    EXPECT_EQ(counts.endEdit, 1);
    EXPECT_EQ(counts.ioChanged, 1);
    EXPECT_EQ(counts.updateDisplay, 1);
    EXPECT_EQ(counts.sizeWindow, 1);
    EXPECT_EQ(plugin.GetWindowWidth(), 320);
    EXPECT_EQ(plugin.GetWindowHeight(), 200);
    // Asked between blocks, when the host must not claim to be processing audio.
    EXPECT_EQ(Ask(plugin, kProbeLevelOutside), kVstProcessLevelUser);
    plugin.Stop();
}

TEST(VstHost, TimeInfoFollowsTheBlocks)
{
    VstPlugin plugin(KESTRUNE_TINY_PLUGIN);
    // The buffers hold 512 frames, enough for both the blocks of 441 and the one of 64 below.
    std::vector<float> a(512), b(512), c(512), d(512);
    float* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};
    plugin.Start();
    const int32_t common = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid |
                           kVstTimeSigValid | kVstBarsValid | kVstNanosValid;
    for (int block = 0; block < 4; ++block)
    {
        plugin.ProcessBlock(in, out, 441, {});
        const int32_t flags = static_cast<int32_t>(Ask(plugin, kProbeTimeFlags));
        EXPECT_EQ(flags & common, common);
        // Only the first block after Start() reports a change of the transport; the later ones
        // just continue.
        EXPECT_EQ((flags & kVstTransportChanged) != 0, block == 0) << block;
        // The plugin noted the time while it processed, so this is where the block began, not
        // where it ended: 0, 441, 882 and 1323.
        EXPECT_EQ(Ask(plugin, kProbeSamplePos), 441 * block);
        // 441 samples at 44100 Hz and 120 bpm are 0.02 quarter notes.
        EXPECT_EQ(Ask(plugin, kProbePpqMilli), 20 * block);
        EXPECT_EQ(Ask(plugin, kProbeTempo), 120);
        EXPECT_EQ(Ask(plugin, kProbeTimeSig), 404);
        EXPECT_EQ(Ask(plugin, kProbeProcessLevel), kVstProcessLevelOffline);
    }
    plugin.Stop();

    // The process level depends on the offline option alone here: the same plugin and a similar
    // block now have to see the realtime level.
    VstHostOptions realtime;
    realtime.offline = false;
    VstPlugin live(KESTRUNE_TINY_PLUGIN, realtime);
    live.Start();
    live.ProcessBlock(in, out, 64, {});
    EXPECT_EQ(Ask(live, kProbeProcessLevel), kVstProcessLevelRealtime);
}

// Events land at their sample offsets within their blocks, the input's channels map to the
// plugin's, and the plugin's MIDI out comes back at absolute frames. Both process styles
// give the same result.
TEST(VstHost, RendersBlocksWithEventsAtTheirOffsets)
{
    // With blocks of 64 these frames are offset 10 in block 0, offsets 6 and 63 in block 1 (63 is
    // its last sample) and offset 8 in block 3. Block 2 has no events, which shows that old ones
    // are not sent again.
    const std::vector<TimedMidiEvent> midi = {
        Midi(10, 0x90, 60, 100),
        Midi(70, 0x90, 62, 100),
        Midi(127, 0xb0, 7, 90),
        Midi(200, 0x80, 60, 0),
    };
    std::vector<std::vector<float>> input(3, std::vector<float>(250));
    for (size_t i = 0; i < 250; ++i)
    {
        input[0][i] = static_cast<float>(i) / 1000;
        input[2][i] = 1; // a third channel: dropped
    }
    for (const char* replacing : {"1", "0"})
    {
        SCOPED_TRACE(replacing);
        // Chooses the process style when the plugin loads, so it stands before the plugin is made.
        // The accumulating style adds to what the output buffers hold, so equal results for both
        // styles require buffers cleared for each block.
        ScopedEnv env("KESTRUNE_TINY_REPLACING", replacing);
        VstHostOptions options;
        options.blockSize = 64;
        VstPlugin plugin(KESTRUNE_TINY_PLUGIN, options);
        EXPECT_EQ(plugin.CanReplacing(), replacing[0] == '1');
        VstRenderRequest request;
        request.input = &input;
        request.midi = &midi;
        request.frames = 250;
        int64_t lastDone = 0;
        int calls = 0;
        // Captures the two counters by reference; they live until the render has returned. The
        // strict comparison demands progress on each call.
        request.progress = [&](int64_t done, int64_t total)
        {
            EXPECT_EQ(total, 250);
            EXPECT_GT(done, lastDone);
            lastDone = done;
            ++calls;
        };
        const auto output = RenderOffline(plugin, request);
        ASSERT_EQ(output.size(), 2u);
        ASSERT_EQ(output[0].size(), 250u);
        // 250 frames are three blocks of 64 and a last one of 58, so the final block is shorter
        // than the announced size.
        EXPECT_EQ(calls, 4);
        EXPECT_EQ(lastDone, 250);
        for (size_t i = 0; i < 250; ++i)
        {
            // The test plugin doubles its input. The third input channel is all ones, so a wrong
            // channel mapping would show here at once.
            ASSERT_FLOAT_EQ(output[0][i], 2 * input[0][i]) << i;
            // Events seen so far in the block: block 0 has one at 10, block 1 at 6 and 63,
            // block 3 at 8.
            const size_t block = i / 64, at = i % 64;
            // The second output counts the events so far and starts again at 0 in each block. In
            // block 1 it is 0 up to offset 5, 1 from 6 and 2 at 63, so an event placed one sample
            // off fails the exact comparison.
            const float expected = block == 0   ? (at >= 10)
                                   : block == 1 ? (at >= 6) + (at >= 63)
                                   : block == 3 ? (at >= 8)
                                                : 0;
            ASSERT_EQ(output[1][i], expected) << i;
        }
        const auto& out = plugin.GetMidiOut();
        // Only the two note-ons come back, 60 as 72 and 62 as 74. The controller and the note-off
        // are counted in the audio but not sent back.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].frame, 10);
        EXPECT_EQ(out[0].data[1], 72);
        EXPECT_EQ(out[1].frame, 70);
        EXPECT_EQ(out[1].data[1], 74);
        EXPECT_EQ(out[1].size, 3);
        // RenderOffline starts the plugin and stops it again, so a caller does neither.
        EXPECT_FALSE(plugin.IsStarted());
    }
}

// Two instances in one process keep their own host state, also when their blocks interleave.
TEST(VstHost, TwoInstancesKeepTheirOwnState)
{
    VstHostOptions slow, fast;
    slow.sampleRate = 22050;
    fast.sampleRate = 96000;
    VstPlugin first(KESTRUNE_TINY_PLUGIN, slow);
    VstPlugin second(KESTRUNE_TINY_PLUGIN, fast);
    EXPECT_NE(first.GetEffect(), second.GetEffect());
    EXPECT_EQ(Ask(first, kProbeSampleRate), 22050);
    EXPECT_EQ(Ask(second, kProbeSampleRate), 96000);
    std::vector<float> a(512), b(512), c(512), d(512);
    float* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};
    first.Start();
    second.Start();
    for (int block = 0; block < 3; ++block)
    {
        // The blocks differ in length, event count and notes, so state shared by the two instances
        // would show in the positions as well as in the MIDI output.
        first.ProcessBlock(in, out, 100, {Midi(5, 0x90, 40, 1)});
        second.ProcessBlock(in, out, 50, {Midi(7, 0x90, 50, 1), Midi(9, 0x90, 51, 1)});
    }
    // The start of the third block: 2 * 100 for the first instance and 2 * 50 for the second.
    EXPECT_EQ(Ask(first, kProbeSamplePos), 200);
    EXPECT_EQ(Ask(second, kProbeSamplePos), 100);
    ASSERT_EQ(first.GetMidiOut().size(), 3u);
    ASSERT_EQ(second.GetMidiOut().size(), 6u);
    // MIDI output gathers over the blocks. The third event is from offset 5 of the block at 200
    // and its note is 40 + 12; for the second instance, the sixth is from offset 9 of the block at
    // 100, with note 51 + 12.
    EXPECT_EQ(first.GetMidiOut()[2].frame, 205);
    EXPECT_EQ(first.GetMidiOut()[2].data[1], 52);
    EXPECT_EQ(second.GetMidiOut()[5].frame, 109);
    EXPECT_EQ(second.GetMidiOut()[5].data[1], 63);
}

TEST(VstHost, RefusesABlockLargerThanAnnounced)
{
    VstHostOptions options;
    options.blockSize = 32;
    VstPlugin plugin(KESTRUNE_TINY_PLUGIN, options);
    std::vector<float> a(64), b(64);
    float* bufs[] = {a.data(), b.data()};
    // 16 frames are within the announced 32, so the missing Start() is the only reason to refuse.
    EXPECT_THROW(plugin.ProcessBlock(bufs, bufs, 16, {}), VstHostError); // not started
    plugin.Start();
    // One frame over the limit. The buffers hold 64, so it is the announced block size that counts
    // and not the room in memory.
    EXPECT_THROW(plugin.ProcessBlock(bufs, bufs, 33, {}), VstHostError);
}

// ---- plugins nobody here wrote ---------------------------------------------------------------

// What Debian's DISTRHO plugins report; this also reads our AEffect offsets against theirs.
TEST(VstHostDistrho, PluginsReportTheirIdentity)
{
    struct Case
    {
        const char* file;
        const char* name;
        const char* vendor;
        const char* id;
        int32_t inputs, outputs;
        bool synth;
        int32_t midiIn;
    };
    // The plugins have to be installed in kDistrho: there is no skip, so a missing one fails the
    // test with the constructor's exception. Input counts from 0 to 4 and differing output counts
    // make a swapped or shifted field visible.
    const Case cases[] = {
        {"3BandEQ-vst.so", "3 Band EQ", "DISTRHO", "D3EQ", 2, 2, false, -1},
        {"PingPongPan-vst.so", "Ping Pong Pan", "DISTRHO", "DPPP", 2, 2, false, -1},
        {"MaBitcrush-vst.so", "MaBitcrush", "DISTRHO", "DMbc", 1, 2, false, -1},
        {"AmplitudeImposer-vst.so", "Amplitude Imposer", "ndc Plugs", "AmIm", 4, 2, false, -1},
        {"Kars-vst.so", "Kars", "falkTX", "DKrs", 0, 1, true, 1},
        {"Nekobi-vst.so", "Nekobi", "Sean Bolton, falkTX", "DNek", 0, 1, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        VstPlugin plugin(kDistrho + c.file);
        EXPECT_EQ(plugin.GetEffectName(), c.name);
        EXPECT_EQ(plugin.GetVendorString(), c.vendor);
        EXPECT_EQ(plugin.GetUniqueId(), VstFourCC(c.id[0], c.id[1], c.id[2], c.id[3]));
        EXPECT_EQ(plugin.GetNumInputs(), c.inputs);
        EXPECT_EQ(plugin.GetNumOutputs(), c.outputs);
        EXPECT_EQ(plugin.IsSynth(), c.synth);
        EXPECT_EQ(plugin.GetPlugCategory(), c.synth ? kPlugCategSynth : kPlugCategEffect);
        EXPECT_TRUE(plugin.CanReplacing());
        EXPECT_EQ(plugin.GetVstVersion(), 2400);
        EXPECT_EQ(plugin.CanDo("receiveVstMidiEvent"), c.midiIn);
        // Read straight from the plugin's own structure and not through a method of the host, so
        // it also checks where that field lies.
        EXPECT_EQ(plugin.GetEffect()->numPrograms, 1);
    }
}

// 3BandEQ at its default gains (0 dB each band, 0 dB master) passes a sine through.
TEST(VstHostDistrho, ThreeBandEqPassesASineAtDefaultGains)
{
    const double rate = 44100;
    const size_t frames = 44100;
    std::vector<std::vector<float>> input(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
    {
        // The channels differ in frequency and level, so swapped or mixed channels fail both
        // checks below.
        input[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * i / rate));
        input[1][i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 1000 * i / rate));
    }
    VstPlugin plugin(kDistrho + "3BandEQ-vst.so");
    VstRenderRequest request;
    request.input = &input;
    request.frames = static_cast<int64_t>(frames);
    const auto output = RenderOffline(plugin, request);
    ASSERT_EQ(output.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        const size_t from = 2000; // past the filters' settling
        const double in = Rms(input[c], from, frames), out = Rms(output[c], from, frames);
        EXPECT_NEAR(out / in, 1.0, 0.02) << c;
        double num = 0;
        for (size_t i = from; i < frames; ++i)
            num += static_cast<double>(input[c][i]) * output[c][i];
        // The correlation divided by both levels, which is 1 when the shapes are equal. The level
        // check above would accept any signal of the same strength; 0.99 also demands the same
        // waveform, with a phase shift of no more than about 8 degrees.
        EXPECT_GT(num / (in * out * static_cast<double>(frames - from)), 0.99) << c;
    }
}

// Kars (a plucked-string synth) plays A4 from 0.5 s: silence before, a tone near 440 Hz after
// (its string tunes about 2 % flat: a whole-sample delay line plus the averaging filter).
TEST(VstHostDistrho, KarsPlaysTheNote)
{
    const double rate = 44100;
    VstPlugin plugin(kDistrho + "Kars-vst.so");
    // Note-on at 0.5 s and note-off at 1.5 s, in a render of 88200 frames, or 2 s.
    const std::vector<TimedMidiEvent> midi = {Midi(22050, 0x90, 69, 100),
                                              Midi(66150, 0x80, 69, 64)};
    VstRenderRequest request;
    request.midi = &midi;
    request.frames = 88200;
    const auto output = RenderOffline(plugin, request);
    ASSERT_EQ(output.size(), 1u);
    const std::vector<float>& x = output[0];
    float before = 0;
    for (size_t i = 0; i < 22050; ++i)
        before = std::max(before, std::fabs(x[i]));
    // Nothing may sound before the note, so an event delivered too early, for example at the start
    // of its block, is caught here.
    EXPECT_LT(before, 1e-6f);
    EXPECT_GT(Rms(x, 22050, 26460), 0.01); // the first 0.1 s of the note
    // The window starts 950 samples after the note-on, past the attack, and ends long before the
    // note-off. Its 4000 samples are well over the largest lag of 882.
    const double pitch = EstimatePitch(x, 23000, 27000, rate);
    // 3 % allows 426.8 to 453.2 Hz. The string's own 2 % puts it near 431 Hz, so a tighter limit
    // would refuse the right note, while a neighbouring semitone, about 6 % away, still fails.
    EXPECT_NEAR(pitch, 440.0, 440.0 * 0.03);
}
