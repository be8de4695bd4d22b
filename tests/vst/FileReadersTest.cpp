// The WAVE and MIDI readers against fixtures Python wrote (tests/fixtures/vst/make_fixtures.py
// documents the values), the WAVE writer against Python's reader, and damaged files.
#include "platform/audio/WavFile.h"
#include "platform/files/WholeFile.h"
#include "platform/midi/MidiFile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kestrune;

namespace
{
const std::string kFolder = KESTRUNE_FIXTURES + "/vst/";

// Makes a repeatable sample from frame i and channel c: an integer wrapped into the sample range,
// moved down by half of it and divided by half, so the result lies in [-1, 1). With 16 bits, frame
// 0 of channel 0 gives -32768 / 32768 = -1, and frame 1 gives (7919 - 32768) / 32768, about
// -0.758. The formula has to stay in step with the one that wrote the fixtures.
float PcmValue(int64_t i, int64_t c, int bits)
{
    // The shift is done in 64 bits because the range of 32-bit samples, 2^32, does not fit an int.
    const int64_t range = int64_t(1) << bits, half = range / 2;
    const int64_t v = (i * 7919 + c * 104729) % range - half;
    // The division is done in double and rounded to float once at the end. The test compares
    // samples for exact equality, and a 32-bit sample can need more digits than a float holds, so
    // another order of rounding could differ in the last bit.
    return static_cast<float>(static_cast<double>(v) / static_cast<double>(half));
}

// A ramp in steps of 1/32 with each channel 0.25 above the one before: frame 0 of channel 0 is
// -0.75, frame 47 of channel 1 is 23/32 + 0.25 = 0.96875. These values are exact in a float, so
// they can be compared without a tolerance.
float FloatValue(int64_t i, int64_t c)
{
    return static_cast<float>((i - 24) / 32.0 + c / 4.0);
}

// Runs the command through the shell and returns its standard output. A pipe that cannot be opened
// gives an empty string and the exit status is dropped, so a script that fails shows up as output
// that differs from the expected text.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t got;
    // The count from fread is passed on to append, so partial reads and zero bytes are kept as
    // they come; a count of 0 ends the loop.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

// Passes when parse throws an Error whose text contains the message. Callers name Error themselves
// and Parse is deduced. An exception of another type is not caught here and fails the whole test,
// which is how a wrong error type is noticed.
template <class Error, class Parse> void ExpectError(Parse parse, const std::string& message)
{
    try
    {
        parse();
        ADD_FAILURE() << "no error, expected: " << message;
    }
    catch (const Error& error)
    {
        EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
}
// A fixture with some bytes overwritten, and the error its reader must give.
struct Damage
{
    size_t offset;
    std::vector<uint8_t> bytes;
    // Part of the expected text, not all of it: ExpectError searches for it inside what().
    const char* message;
};

// Applies each damage to its own copy of the fixture and hands the result to ExpectError, so a
// case tests one fault and the order of the cases does not matter.
template <class Error, class Parse>
void ExpectDamageErrors(const char* file, const std::vector<Damage>& cases, Parse parse)
{
    const std::vector<uint8_t> original = ReadWholeFile(kFolder + file);
    for (const Damage& c : cases)
    {
        std::vector<uint8_t> bytes = original;
        // Overwrites in place and never grows the vector, so offset plus the number of bytes must
        // stay within the fixture.
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
        ExpectError<Error>([&] { parse(bytes.data(), bytes.size()); }, c.message);
    }
}

// Every strict prefix of a fixture is truncated somewhere: each must give an error.
template <class Error, class Parse>
void ExpectEveryTruncationFails(std::initializer_list<const char*> files, Parse parse)
{
    for (const char* file : files)
    {
        const std::vector<uint8_t> bytes = ReadWholeFile(kFolder + file);
        // Runs from 0, the empty file, up to one byte short of the whole; the complete file is
        // left out because it must parse. The prefix is given by the size alone, with the same
        // data pointer each time.
        for (size_t size = 0; size < bytes.size(); ++size)
            EXPECT_THROW(parse(bytes.data(), size), Error) << file << " " << size;
    }
}
// Overwrites every byte of a fixture in turn with a few telling values: the reader either
// reads the result or gives its error, never anything else (the sanitizer builds watch the
// memory accesses).
template <class Error, class Parse> void ExpectEveryByteDamageHandled(const char* file, Parse parse)
{
    const std::vector<uint8_t> original = ReadWholeFile(kFolder + file);
    // The values are zero, one, the largest byte with a clear top bit, the top bit alone and all
    // bits set. They push sizes and counts to their extremes, and in MIDI data the top bit also
    // tells status bytes and continued lengths from plain data. A fixture of n bytes is parsed 5 *
    // n times.
    for (size_t at = 0; at < original.size(); ++at)
        for (uint8_t value : {0x00, 0x01, 0x7f, 0x80, 0xff})
        {
            // A fresh copy undoes the previous change, so exactly one byte is damaged at a time.
            std::vector<uint8_t> bytes = original;
            bytes[at] = value;
            try
            {
                // The result is ignored, since a changed sample byte still makes a valid file.
                // What must not happen is an exception of another type, which would leave this
                // loop and fail the test.
                parse(bytes.data(), bytes.size());
            }
            catch (const Error&)
            {
            }
        }
}
} // namespace

TEST(WavFile, ReadsThePythonFixtures)
{
    struct Case
    {
        const char* file;
        size_t channels;
        int32_t rate;
        int32_t bits;
        bool isFloat;
    };
    const Case cases[] = {
        {"pcm16_stereo.wav", 2, 22050, 16, false},  {"pcm24_mono.wav", 1, 44100, 24, false},
        {"pcm32_stereo.wav", 2, 48000, 32, false},  {"pcm24_ext_stereo.wav", 2, 44100, 24, false},
        {"float32_stereo.wav", 2, 44100, 32, true}, {"float32_ext_mono.wav", 1, 44100, 32, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const WavAudio audio = ReadWavFile(kFolder + c.file);
        // An assertion that stops the test, like the frame count below, because the loops index
        // channels and samples by the expected sizes.
        ASSERT_EQ(audio.channels.size(), c.channels);
        EXPECT_EQ(audio.sampleRate, c.rate);
        EXPECT_EQ(audio.bitsPerSample, c.bits);
        EXPECT_EQ(audio.isFloat, c.isFloat);
        ASSERT_EQ(audio.GetFrames(), 48u);
        for (size_t ch = 0; ch < c.channels; ++ch)
            for (size_t i = 0; i < 48; ++i)
            {
                const float expected =
                    c.isFloat ? FloatValue(static_cast<int64_t>(i), static_cast<int64_t>(ch))
                              : PcmValue(static_cast<int64_t>(i), static_cast<int64_t>(ch), c.bits);
                // Stops at the first wrong sample, so a decoding error does not print a message
                // for each of the 48 frames.
                ASSERT_EQ(audio.channels[ch][i], expected) << ch << ":" << i;
            }
    }
}

TEST(WavFile, EveryTruncationIsAnError)
{
    ExpectEveryTruncationFails<WavFileError>(
        {"pcm16_stereo.wav", "pcm24_ext_stereo.wav", "float32_stereo.wav"}, ParseWav);
}

TEST(WavFile, EveryByteDamageIsHandled)
{
    for (const char* file : {"pcm16_stereo.wav", "pcm24_ext_stereo.wav", "float32_ext_mono.wav"})
        ExpectEveryByteDamageHandled<WavFileError>(file, ParseWav);
}

// Numbers in a WAVE file are little-endian, so {12, 0} at 34 reads as 12 bits. Two channels of 16
// bits need a block alignment of 4, which is why 3 is refused. Renaming a chunk makes it an
// unknown one, so the error is about the missing chunk. The four bytes at 40 are the data chunk's
// size: 0x7fffffff, far more than the file holds.
TEST(WavFile, DamagedHeadersGiveTheReason)
{
    // pcm16_stereo.wav: "fmt " at 12, its fields at 20 (tag), 22 (channels), 24 (rate),
    // 32 (block align), 34 (bits); "data" at 36.
    const std::vector<Damage> cases = {
        {0, {'R', 'I', 'F', 'X'}, "not a RIFF/WAVE file"},
        {8, {'A', 'V', 'I', ' '}, "not a RIFF/WAVE file"},
        {20, {2, 0}, "unsupported sample format 2"},
        {34, {12, 0}, "unsupported sample size of 12 bits"},
        {22, {0, 0}, "unsupported channel count 0"},
        {24, {0, 0, 0, 0}, "invalid sample rate 0"},
        {32, {3, 0}, "block alignment 3 does not match"},
        {12, {'f', 'm', 't', 'x'}, "no 'fmt ' chunk"},
        {36, {'d', 'a', 't', 'x'}, "no 'data' chunk"},
        {40, {0xff, 0xff, 0xff, 0x7f}, "truncated"},
    };
    ExpectDamageErrors<WavFileError>("pcm16_stereo.wav", cases, ParseWav);
    // Built by hand because the fixture has a full format chunk. The file is 32 bytes with a RIFF
    // size of 24, as it should be, but its 'fmt ' chunk holds 4 bytes, just tag 1 and 2 channels.
    // The other sizes agree, so the short chunk is the one thing to report.
    const std::vector<uint8_t> shortFormat = {'R', 'I', 'F', 'F', 24,  0,   0, 0, 'W', 'A', 'V',
                                              'E', 'f', 'm', 't', ' ', 4,   0, 0, 0,   1,   0,
                                              2,   0,   'd', 'a', 't', 'a', 0, 0, 0,   0};
    ExpectError<WavFileError>([&] { ParseWav(shortFormat.data(), shortFormat.size()); },
                              "the 'fmt ' chunk is too short");
    // A file that cannot be opened raises FileAccessError, not WavFileError, so callers can tell a
    // missing file from a damaged one.
    ExpectError<FileAccessError>([] { ReadWavFile("/nonexistent.wav"); },
                                 "cannot read '/nonexistent.wav'");
}

TEST(WavFile, WritesWhatPythonReads)
{
    WavAudio audio;
    audio.sampleRate = 32000;
    // Besides ordinary values the channels hold full scale in both directions, values beyond it (2
    // and -3) to show what each format does with them, and 0.1, which has no exact binary form.
    audio.channels = {{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f}, {0.25f, -0.25f, 0, 0, 0.1f, -3.0f}};
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's files.
    const std::string pcm =
        testing::TempDir() + "kestrune_pcm16_" + std::to_string(getpid()) + ".wav";
    const std::string flt =
        testing::TempDir() + "kestrune_f32_" + std::to_string(getpid()) + ".wav";
    WriteWavFile(pcm, audio, WavSampleFormat::Pcm16);
    WriteWavFile(flt, audio, WavSampleFormat::Float32);

    // Python's wave module reads PCM; the float file is read by struct at its data chunk.
    const std::string script =
        "import wave,struct,sys\n"
        "w=wave.open(sys.argv[1]);f=w.readframes(w.getnframes())\n"
        "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes(),"
        "*struct.unpack('<%dh'%(len(f)//2),f))\n"
        "d=open(sys.argv[2],'rb').read();i=d.index(b'data');n=struct.unpack('<I',d[i+4:i+8])[0]\n"
        "print(struct.unpack('<H',d[20:22])[0],*struct.unpack('<%df'%(n//4),d[i+8:i+8+n]))\n";
    const std::string scriptPath =
        testing::TempDir() + "kestrune_wav_" + std::to_string(getpid()) + ".py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(scriptPath) << script;
    const std::string out = RunCommand("/usr/bin/python3 " + scriptPath + " " + pcm + " " + flt);
    // Samples are interleaved, left then right. The PCM numbers are those of clamping to [-1, 1],
    // scaling by 32767 and rounding: 0.25 gives 8191.75, so 8192, 0.1 gives 3277, and both 1 and 2
    // give 32767. The float file starts with format tag 3 and keeps 2 and -3 unclamped; 0.1 prints
    // with more digits because Python widens the float to a double.
    EXPECT_EQ(out, "2 2 32000 6 0 8192 16384 -8192 -16384 0 32767 0 -32767 3277 32767 -32767\n"
                   "3 0.0 0.25 0.5 -0.25 -0.5 0.0 1.0 0.0 -1.0 0.10000000149011612 2.0 -3.0\n");

    // Floats are stored as they are, so reading them back must give exactly the same channels. The
    // PCM file could not pass this, since it is rounded and clamped.
    const WavAudio back = ReadWavFile(flt);
    EXPECT_EQ(back.channels, audio.channels);
    EXPECT_EQ(back.sampleRate, 32000);
    std::remove(pcm.c_str());
    std::remove(flt.c_str());
    std::remove(scriptPath.c_str());

    // Leaves 6 samples in one channel and 5 in the other. Interleaved frames need a sample from
    // each channel, so the encoder has to refuse.
    audio.channels[1].pop_back();
    ExpectError<WavFileError>([&] { EncodeWav(audio, WavSampleFormat::Float32); },
                              "differ in length");
}

// ---- MIDI ------------------------------------------------------------------------------------

TEST(MidiFile, MatchesWhatPythonComputed)
{
    for (const char* name : {"tempo_map", "a4_note"})
    {
        SCOPED_TRACE(name);
        const MidiFileContents midi = ReadMidiFile(kFolder + name + ".mid", 44100);
        std::ifstream expected(kFolder + name + ".expected");
        std::string line;
        size_t index = 0;
        // Each line of the .expected file is either "length" and a frame count, or an event: its
        // frame, then its bytes in decimal. Length lines do not advance index, so they may stand
        // anywhere.
        while (std::getline(expected, line))
        {
            std::istringstream fields(line);
            std::string first;
            fields >> first;
            if (first == "length")
            {
                int64_t length = 0;
                fields >> length;
                EXPECT_EQ(midi.lengthFrames, length);
                continue;
            }
            // Checked before the access below, so a reader that returns too few events fails here
            // and does not index past the end.
            ASSERT_LT(index, midi.events.size());
            const TimedMidiEvent& e = midi.events[index++];
            EXPECT_EQ(e.frame, std::stoll(first)) << line;
            std::vector<int> bytes;
            // An int, because the stream would read a uint8_t as a single character and not as a
            // decimal number.
            int b;
            while (fields >> b)
                bytes.push_back(b);
            ASSERT_EQ(e.size, bytes.size()) << line;
            for (size_t i = 0; i < bytes.size(); ++i)
                EXPECT_EQ(e.data[i], bytes[i]) << line;
        }
        // Catches events the reader gave beyond the expected ones. It also fails when the
        // .expected file cannot be opened: no line is read, index stays 0, and the events are left
        // over.
        EXPECT_EQ(index, midi.events.size());
    }
    const MidiFileContents tempo = ReadMidiFile(kFolder + "tempo_map.mid", 44100);
    EXPECT_EQ(tempo.format, 1);
    EXPECT_EQ(tempo.trackCount, 2);
    EXPECT_EQ(tempo.ticksPerQuarter, 96);
    // Another rate scales every frame.
    const MidiFileContents a4 = ReadMidiFile(kFolder + "a4_note.mid", 48000);
    EXPECT_EQ(a4.format, 0);
    ASSERT_EQ(a4.events.size(), 2u);
    // The note starts at 0.5 s and the file lasts 1.5 s, so 48000 Hz gives 24000 and 72000 where
    // 44100 Hz gives 22050 and 66150.
    EXPECT_EQ(a4.events[0].frame, 24000);
    EXPECT_EQ(a4.lengthFrames, 72000);
}

TEST(MidiFile, EveryTruncationIsAnError)
{
    // ParseMidiFile also wants a sample rate, so the lambda fixes it to fit the two-argument
    // parser the helper calls.
    ExpectEveryTruncationFails<MidiFileError>({"tempo_map.mid", "a4_note.mid"},
                                              [](const uint8_t* data, size_t size)
                                              { return ParseMidiFile(data, size, 44100); });
}

TEST(MidiFile, EveryByteDamageIsHandled)
{
    for (const char* file : {"tempo_map.mid", "a4_note.mid"})
        ExpectEveryByteDamageHandled<MidiFileError>(file, [](const uint8_t* data, size_t size)
                                                    { return ParseMidiFile(data, size, 44100); });
}

// One tick per quarter note at the slowest tempo, and deltas of the largest size: the times
// leave every range a render has.
TEST(MidiFile, AFileTooLongIsAnError)
{
    // Delta 0 and a tempo event of 0xffffff microseconds per quarter, then delta 0 and a note-on.
    // That tempo makes one tick last about 16.8 s.
    std::vector<uint8_t> track = {0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff, 0x00, 0x90, 0x3c, 0x40};
    // Each round adds the delta ff ff ff 7f, which is 268435455 ticks, and two data bytes that
    // reuse the note-on status (running status). One such delta is about 2e14 frames at 44100 Hz,
    // so sixty make about 1.2e16.
    for (int i = 0; i < 60; ++i)
        track.insert(track.end(), {0xff, 0xff, 0xff, 0x7f, 0x3c, 0x40});
    // Wraps the events in a format 0 file with one track and a division of 1. The upper two bytes
    // of the track length are fixed at 0 and the lower two are filled in big-endian, so the events
    // may take at most 65535 bytes. The long track has 371, stored as 01 73.
    auto fileWith = [](const std::vector<uint8_t>& events)
    {
        std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0,   0,   0,   6,   0, 0,
                                     0,   1,   0,   1,   'M', 'T', 'r', 'k', 0, 0};
        file.push_back(static_cast<uint8_t>(events.size() >> 8));
        file.push_back(static_cast<uint8_t>(events.size()));
        file.insert(file.end(), events.begin(), events.end());
        return file;
    };
    const std::vector<uint8_t> tooLong = fileWith(track);
    ExpectError<MidiFileError>([&] { ParseMidiFile(tooLong.data(), tooLong.size(), 44100); },
                               "the file lasts too long");
    // One round above added 6 bytes, so this takes off the last 50 of the 60.
    track.resize(track.size() - 6 * 50); // ten long deltas are fine
    const std::vector<uint8_t> fine = fileWith(track);
    // The first note-on and the ten that remain; the tempo event shapes the times but is not
    // returned as an event.
    EXPECT_EQ(ParseMidiFile(fine.data(), fine.size(), 44100).events.size(), 11u);
}

// MIDI numbers are big-endian, so {0, 2} reads as 2. A division with its top bit set means SMPTE
// time. At 23 stands the first status byte: 0x45 has a clear top bit with no earlier status to
// reuse, and 0xf4 is not a message a file may hold. Four bytes with the top bit set from 22 on
// make a delta that does not end in time. The tempo's length is at 25 and its value from 26.
TEST(MidiFile, DamagedFilesGiveTheReason)
{
    // a4_note.mid: header fields at 8 (format), 10 (tracks), 12 (division); the track's
    // events from 22: delta 0, then the tempo meta FF 51 03.
    const std::vector<Damage> cases = {
        {0, {'M', 'T', 'h', 'x'}, "not a Standard MIDI File"},
        {8, {0, 2}, "format 2 is not supported"},
        {12, {0xe7, 0x28}, "SMPTE time division is not supported"},
        {12, {0, 0}, "a division of 0"},
        {10, {0, 2}, "a format 0 file with 2 tracks"},
        {23, {0x45}, "a data byte without a status byte"},
        {23, {0xf4}, "an unexpected status byte"},
        {22, {0xff, 0xff, 0xff, 0xff}, "longer than 4 bytes"},
        {26, {0, 0, 0}, "a tempo of 0"},
        {25, {4}, "a tempo event of 4 bytes"},
        {4, {0, 0, 0, 2}, "the header chunk is damaged"},
    };
    ExpectDamageErrors<MidiFileError>("a4_note.mid", cases,
                                      [](const uint8_t* data, size_t size)
                                      { return ParseMidiFile(data, size, 44100); });
}

// The writer at the usual rates (one tick a sample at 120 bpm, or at the tempo that makes a
// tick one sample) and at an odd one: mido reads every event at its frame, and so does our
// reader. Events come in unsorted, with messages a file cannot hold as channel events (a
// stray data byte, a system message) and with a pause longer than one delta time.
TEST(MidiFile, WritesWhatMidoReadsAtItsFrames)
{
    // The two events at 441 must keep the order they have here, so sorting by frame has to be
    // stable. The last event has only one data byte where a note-on needs two, and the file gets 0
    // for the other. The gap before 300000000 is 299987653 frames, more than the 268435455 ticks
    // one delta can hold.
    const std::vector<TimedMidiEvent> events = {
        {441, {0x80, 60, 0}, 3},     {0, {0x90, 60, 100}, 3},       {441, {0x9f, 72, 1}, 3},
        {7, {0x45, 1, 2}, 3},        {12345, {0xc2, 5, 0}, 2},      {12346, {0xf8, 0, 0}, 1},
        {12347, {0xe0, 0, 0x40}, 3}, {300000000, {0xb0, 7, 99}, 3}, {300000001, {0x90, 1}, 2},
    };
    // What a file keeps: the channel messages, in frame order, each with its data bytes.
    const std::string kept = "0 144 60 100\n441 128 60 0\n441 159 72 1\n12345 194 5\n"
                             "12347 224 0 64\n300000000 176 7 99\n300000001 144 1 0\n";
    const std::string path =
        testing::TempDir() + "kestrune_midi_out_" + std::to_string(getpid()) + ".mid";
    const std::string script =
        "import mido,sys\n"
        "f=mido.MidiFile(sys.argv[1]);rate=float(sys.argv[2]);t=0.0;tempo=500000\n"
        "assert f.type==0 and len(f.tracks)==1\n"
        "for m in f.tracks[0]:\n"
        "  t+=mido.tick2second(m.time,f.ticks_per_beat,tempo)\n"
        "  if m.type=='set_tempo': tempo=m.tempo\n"
        "  if not m.is_meta: print(round(t*rate),*m.bytes())\n";
    const std::string scriptPath =
        testing::TempDir() + "kestrune_mido_" + std::to_string(getpid()) + ".py";
    std::ofstream(scriptPath) << script;
    // A division has 15 bits, at most 32767. One tick a sample at 120 bpm needs half the rate:
    // 24000 fits for 48000 Hz, but 44100 for 88200 Hz does not, so the higher rates need another
    // tempo. 44101 is odd, so half of it is no whole division.
    for (const double rate :
         {8000.0, 11025.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 44101.0})
    {
        SCOPED_TRACE(rate);
        // Each rate overwrites the same file; it is removed once, after the loop.
        WriteMidiFile(path, events, rate);
        EXPECT_EQ(RunCommand("/usr/bin/python3 " + scriptPath + " " + path + " " +
                             std::to_string(static_cast<int>(rate))),
                  kept);
        const MidiFileContents back = ReadMidiFile(path, rate);
        // Builds the same text the script prints, a frame and then decimal bytes on each line, so
        // both readers are held to one expected string.
        std::string read;
        for (const TimedMidiEvent& e : back.events)
        {
            read += std::to_string(e.frame);
            for (int i = 0; i < e.size; ++i)
                read += " " + std::to_string(e.data[i]);
            read += "\n";
        }
        EXPECT_EQ(read, kept);
    }
    // The division is the big-endian number at bytes 12 and 13 of the header. At 120 bpm a quarter
    // lasts half a second, so 22050 ticks per quarter are 44100 ticks a second, one per sample.
    const std::vector<uint8_t> at44k = EncodeMidiFile(events, 44100);
    EXPECT_EQ(at44k[12] * 256 + at44k[13], 22050) << "120 bpm, half the rate a quarter";
    std::remove(path.c_str());
    std::remove(scriptPath.c_str());
}
