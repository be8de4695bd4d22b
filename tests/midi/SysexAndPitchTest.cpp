// System-exclusive text both ways against Python's bytes.fromhex and bytes.hex().upper(), the
// framing edge cases, and pitch to frequency against numpy (float64, then float32), with the
// output fired by a sample-rate change.
#include "components/midi/CInstFloatPitchToFreq.h"
#include "components/midi/CInstMidiSysex.h"
#include "engine/TimedEventScheduler.h"
#include "tests/midi/MidiTestSupport.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace miditest;

namespace
{
std::string Hex(const std::vector<uint8_t>& bytes)
{
    return std::string(SysexToText(bytes.data(), static_cast<int32_t>(bytes.size())));
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SysexText, FramingAgainstPython)
{
    struct Case
    {
        const char* text;
        const char* framedHex; // what Python reads the bytes back as
    };
    const Case cases[] = {
        {"4110421240007F0041", "F04110421240007F0041F7"},
        {"", "F0F7"},
        {"F0123", "F012F7"}, // framed to F0123F7; the pair 3F is replaced by F7
        {"f07e7f0601f7", "F07E7F0601F7"},
        {"F0 1234F7", "F00023F7"}, // an unreadable pair (" 1") is byte 0
        {"F0zz7F", "F0007FF7"},
        {"F7", "F0F7"},
    };
    std::string script = "import sys\nfor h in sys.argv[1:]:\n"
                         "    print(bytes.fromhex(h).hex().upper())\n";
    std::vector<std::string> args;
    for (const Case& c : cases)
        args.push_back(c.framedHex);
    const std::vector<std::string> oracle = Lines(utilstest::RunPython(script, args));
    ASSERT_EQ(oracle.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Hex(TextToSysex(cases[i].text)), oracle[i]) << cases[i].text;
}

TEST(SysexText, ComponentsBothWays)
{
    TestEngine t;
    auto* build = Create<CInstMidiStringToSysex>(t.root, CInstMidiStringToSysex::kTypeId);
    auto* show = Create<CInstMidiSysexToString>(t.root, CInstMidiSysexToString::kTypeId);
    Inputs in(t.root, build);
    auto* text = in.At(0, kString);
    auto* send = in.At(1, kTrigger);
    Wire(t.root, build, 0, show, 0);
    auto* fired = Place(t.root, new TestSink(t.root, kTrigger));
    Wire(t.root, show, 1, fired, 0);
    text->s = "7E7F0601";
    text->Fire(); // a text change alone sends nothing
    EXPECT_EQ(fired->triggers, 0);
    send->Fire();
    EXPECT_EQ(std::string(show->R2L_GetString(0, 0)), "F07E7F0601F7");
    send->Fire(); // the same text fires again
    EXPECT_EQ(fired->triggers, 2);
    // A short message is not shown.
    auto* source = Place(t.root, new MidiSource(t.root));
    Wire(t.root, source, 0, show, 0);
    source->Send(MidiMessage(0x90, 1, 60, 1));
    EXPECT_EQ(fired->triggers, 2);
    // The deferred path passes only messages with data.
    MidiMessage empty;
    show->ReceiveMidi(&empty, 0);
    EXPECT_EQ(t.engine.GetScheduler()->PendingTriggers(), 0u);
}

TEST(PitchToFrequency, AgainstNumpyAndRateChanges)
{
    const float pitches[] = {57.0f, 69.0f, 45.0f, 0.0f, 60.5f, 127.0f, -12.25f, 33.3f};
    std::vector<std::string> args;
    for (float p : pitches)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(p));
        args.push_back(buf);
    }
    const std::string script = "import sys, numpy as np\n"
                               "for rate in (44100.0, 48000.0):\n"
                               "    for a in sys.argv[1:]:\n"
                               "        p = np.float64(np.float32(float(a)))\n"
                               "        v = np.float32(440.0 * 2.0 ** ((p - 57.0) / 12.0) / rate)\n"
                               "        print(np.frombuffer(v.tobytes(), dtype=np.uint32)[0])\n";
    const std::vector<std::string> oracle = Lines(utilstest::RunPython(script, args));
    ASSERT_EQ(oracle.size(), 2 * std::size(pitches));

    TestEngine t;
    auto* convert = Create<CInstFloatPitchToFreq>(t.root, CInstFloatPitchToFreq::kTypeId);
    auto* pitch = Place(t.root, new TestSource(t.root, kFloat));
    Wire(t.root, pitch, 0, convert, 0);
    auto* users = Place(t.root, new TestSink(t.root, kFloat));
    Wire(t.root, convert, 0, users, 0);
    t.engine.SetSampleRate(44100, true);
    size_t row = 0;
    for (int rate : {44100, 48000})
    {
        if (rate == 48000)
        {
            const int before = users->triggers;
            t.engine.SetSampleRate(48000, true);
            EXPECT_GT(users->triggers, before); // the rate change fires the output
        }
        for (float p : pitches)
        {
            pitch->f = p;
            const float got = users->PullFloat();
            uint32_t bits;
            std::memcpy(&bits, &got, 4);
            EXPECT_EQ(std::to_string(bits), oracle[row++]) << "pitch " << p << " rate " << rate;
        }
    }
    // An input change fires the output with the same stamp.
    const int before = users->triggers;
    pitch->Fire();
    EXPECT_EQ(users->triggers, before + 1);
    EXPECT_FLOAT_EQ(CInstFloatPitchToFreq::Frequency(57.0f, 44100.0f), 440.0f / 44100.0f);
}
} // namespace
