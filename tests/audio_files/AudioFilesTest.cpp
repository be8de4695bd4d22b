// The audio file readers and the wave writer against files that sox, lame, Python's wave
// module and scipy wrote, and against what python-soundfile and mpg123 read from them.
#include "platform/audio/AudioFileReaders.h"
#include "platform/files/BinaryResources.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace AudioFile;

namespace
{
// The first argument picks the oracle's job: "make" writes the fixtures and lists the readable
// ones, "samples" prints sample bits, "header" a wave header in hex, "mpg123" decoded integers.
std::vector<std::string> OracleLines(const std::vector<std::string>& args)
{
    return pythonoracle::Lines(pythonoracle::Run("audio/oracle.py", args));
}

// One line of readable.txt: a name relative to the fixture folder, then the channel count and the
// sample rate a reader must report.
struct Fixture
{
    std::string name;
    int channels, rate;
};

class AudioFiles : public testing::Test
{
  protected:
    // The fixtures are made once per build folder: ctest runs every test in its own process,
    // and the first one to take the lock writes them for all.
    static void SetUpTestSuite()
    {
        s_folder = std::filesystem::absolute("audio-fixtures").string();
        // The lock file lies beside the fixture folder, not in it, because remove_all below would
        // otherwise delete it while other processes wait on it.
        const int lock = open((s_folder + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        // Blocks until the process making the fixtures is done; the waiting one then finds the
        // list and skips the work.
        flock(lock, LOCK_EX);
        const std::string list = s_folder + "/readable.txt";
        // The list doubles as the mark of a finished set, as it gets its final name only after the
        // oracle has made everything.
        if (!std::filesystem::exists(list))
        {
            // A folder without the list is what an interrupted run left behind, so it is cleared
            // before starting again.
            std::filesystem::remove_all(s_folder);
            std::filesystem::create_directories(s_folder);
            std::ofstream out(list + ".part");
            for (const std::string& line : OracleLines({"make", s_folder}))
                out << line << "\n";
            // Closing flushes the stream before the rename, so readable.txt never appears with
            // lines still in the buffer.
            out.close();
            std::filesystem::rename(list + ".part", list);
        }
        flock(lock, LOCK_UN);
        close(lock);
        // Reading after the unlock is fine: once the list exists under its final name, no process
        // rewrites it.
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
        {
            Fixture f;
            // The width of 255 in the format leaves one byte for the terminating null. A name with
            // a space would stop at the space, fail to give three fields and be skipped.
            char name[256];
            if (std::sscanf(line.c_str(), "%255s %d %d", name, &f.channels, &f.rate) == 3)
                s_readable.push_back({name, f.channels, f.rate});
        }
    }
    static std::string Path(const std::string& name) { return s_folder + "/" + name; }

    static std::string s_folder;
    static std::vector<Fixture> s_readable;
};
std::string AudioFiles::s_folder;
std::vector<Fixture> AudioFiles::s_readable;

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ, and a NaN equals
// itself. 1.0f becomes 0x3F800000.
std::vector<uint32_t> Bits(const float* samples, int count)
{
    std::vector<uint32_t> bits(static_cast<size_t>(count));
    std::memcpy(bits.data(), samples, bits.size() * sizeof(float));
    return bits;
}

// Each file's samples as soundfile reads them, in one run of the oracle.
std::map<std::string, std::vector<uint32_t>> SoundfileBits(const std::vector<std::string>& paths)
{
    std::vector<std::string> args = {"samples"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::map<std::string, std::vector<uint32_t>> bits;
    // Points into the map at the file whose samples are being read. Later insertions do not move a
    // std::map's values, so the pointer stays valid.
    std::vector<uint32_t>* current = nullptr;
    for (const std::string& line : OracleLines(args))
    {
        // A line "= path" starts a file and each line after it is one sample in hex: 3f000000 is
        // 0.5. The path becomes the key, so callers look it up with the same string they passed.
        if (line.rfind("= ", 0) == 0)
            current = &bits[line.substr(2)];
        else if (current && !line.empty())
            current->push_back(static_cast<uint32_t>(std::stoul(line, nullptr, 16)));
    }
    return bits;
}

// If the oracle printed nothing for the path, the lookup gives an empty vector, which callers see
// as a wrong sample count.
std::vector<uint32_t> SoundfileBits(const std::string& path)
{
    return SoundfileBits(std::vector<std::string>{path})[path];
}

TEST_F(AudioFiles, EveryWaveFileReadsAsSoundfileReadsIt)
{
    // Without a lower limit an empty or badly parsed list would let the loop below pass with
    // nothing checked.
    ASSERT_GE(s_readable.size(), 16u);
    std::vector<std::string> paths;
    for (const Fixture& f : s_readable)
        paths.push_back(Path(f.name));
    auto expected = SoundfileBits(paths);
    for (const Fixture& f : s_readable)
    {
        SCOPED_TRACE(f.name);
        CWaveFileReader reader;
        ASSERT_TRUE(reader.Open("  " + Path(f.name) + "\t")); // the path is trimmed
        EXPECT_EQ(reader.GetChannels(), f.channels);
        EXPECT_EQ(reader.GetSampleRate(), f.rate);
        float* samples = nullptr;
        // A count of 2^30 leaves the end of the data, not the request, to decide n; comparing
        // whole vectors below then checks the length as well.
        const int n = reader.ReadAll(&samples, 1 << 30);
        ASSERT_NE(samples, nullptr);
        // The buffer must start on a 16-byte boundary, which aligned SSE loads require.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(samples) % 16, 0u);
        EXPECT_EQ(Bits(samples, n), expected[Path(f.name)]);
        FreeSamples(samples);
        float more[4];
        EXPECT_EQ(reader.ReadSamples(more, 4), 0); // everything was read
    }
}

TEST_F(AudioFiles, SamplesReadInPiecesEqualOneReadAndTheConversionsHoldAtTheirEdges)
{
    CWaveFileReader reader;
    ASSERT_TRUE(reader.Open(Path("python_wave.wav")));
    float s[5];
    EXPECT_EQ(reader.ReadSamples(s, 2), 2);
    // The file holds five samples, so asking for 10 after the first 2 gives the 3 that remain.
    EXPECT_EQ(reader.ReadSamples(s + 2, 10), 3);
    // 16-bit values are divided by 32768, so -32768 gives exactly -1 and 32767 stays just below 1.
    // A power of two as divisor keeps each result exact, hence the plain equality.
    const float expected[] = {-1.0f, -1.0f / 32768, 0.0f, 1.0f / 32768, 32767.0f / 32768};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s[i], expected[i]) << i;
    // 8 bits through a LIST chunk: 128 is silence.
    ASSERT_TRUE(reader.Open(Path("list_chunk.wav")));
    EXPECT_EQ(reader.ReadSamples(s, 5), 5);
    // The bytes behind these are 0, 128, 255, 1 and 127, each converted as (byte - 128) / 128: 255
    // gives 127/128 and 1 gives -127/128.
    const float eight[] = {-1.0f, 0.0f, 127.0f / 128, 1.0f / 128 - 1, -1.0f / 128};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s[i], eight[i]) << i;
}

TEST_F(AudioFiles, FilesThatAreNoPlainWaveAreRefusedAndNotTakenForMp3)
{
    for (const char* name : {"refuse_extensible.wav", "refuse_aiff.aiff", "refuse_adpcm.wav",
                             "refuse_short_fmt.wav", "refuse_no_data.wav", "no_such_file.wav"})
    {
        CWaveFileReader wave;
        EXPECT_FALSE(wave.Open(Path(name))) << name;
        EXPECT_FALSE(wave.IsOpen()) << name;
        // The factory also hands out MP3 readers, so null shows that neither kind accepted the
        // file.
        EXPECT_EQ(OpenAudioFileReader(Path(name)), nullptr) << name;
    }
    CWaveFileReader wave;
    // Trimming leaves an empty path, which must be refused too.
    EXPECT_FALSE(wave.Open("   "));
}

TEST_F(AudioFiles, BrokenFilesAreRefusedOrReadWithinTheirBytes)
{
    struct Case
    {
        const char* name;
        bool opens;
        int samples; // what ReadAll gives when it opens
    };
    // The counts follow from the bytes present, not from the size the chunk claims: 6 bytes at two
    // bytes a sample give 3, and 4 bytes give 2.
    const Case cases[] = {
        {"broken_truncated.wav", true, 3},      // 6 of the data's bytes are there
        {"broken_data_past_end.wav", true, 8},  // the data chunk ends at the file's end
        {"broken_chunk_ffffffff.wav", true, 2}, // a data size of 4 GiB: the 4 bytes there
        {"broken_riff_4gib.wav", true, 64},     {"broken_fmt_ffffffff.wav", false, 0},
        {"broken_0_bits.wav", false, 0},        {"broken_7_bits.wav", false, 0},
        {"broken_40_bits.wav", true, 0}, // opens, but samples of 5 bytes read nothing
        {"broken_0_channels.wav", false, 0},    {"broken_random.wav", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(Path(c.name)), c.opens);
        float* samples = nullptr;
        // Also called on a reader whose Open failed, where it must give 0 and leave the pointer
        // null.
        EXPECT_EQ(reader.ReadAll(&samples, 1 << 30), c.samples);
        EXPECT_EQ(samples != nullptr, c.samples > 0);
        // Rows without samples pass null here, so FreeSamples has to accept it.
        FreeSamples(samples);
        if (!c.opens)
            EXPECT_EQ(OpenAudioFileReader(Path(c.name)), nullptr);
    }
}

TEST_F(AudioFiles, ANameThatIsNoFileOpensAsAWaveOrWavResource)
{
    std::ifstream in(Path("python_wave.wav"), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    for (const char* type : {"WAVE", "WAV"})
    {
        // Registered as "Kick" but opened as "kick", so the lookup must ignore case. Each type is
        // removed before the next is registered, so the second pass cannot find the first one's
        // entry.
        kestrune::RegisterBinaryResource(type, "Kick", bytes);
        CWaveFileReader reader;
        ASSERT_TRUE(reader.Open("kick")) << type;
        float s[5];
        EXPECT_EQ(reader.ReadSamples(s, 5), 5);
        EXPECT_EQ(s[0], -1.0f);
        kestrune::UnregisterBinaryResource(type, "Kick");
    }
    kestrune::RegisterBinaryResource("WAVE", "empty", {});
    CWaveFileReader reader;
    EXPECT_FALSE(reader.Open("empty"));
    kestrune::UnregisterBinaryResource("WAVE", "empty");
}

// ---- writer ----

TEST_F(AudioFiles, TheWriterWritesEveryFormatWithTheExpectedHeaderAndNoClipping)
{
    // 1.0 and 1.5 lie outside what signed integer samples can hold and show what happens without
    // clipping; the float format must keep them unchanged.
    const float samples[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 1.5f};
    const int n = 7;
    for (int code = 0; code <= 4; ++code)
    {
        SCOPED_TRACE(code);
        const std::string path = Path("written_" + std::to_string(code) + ".wav");
        {
            CWaveFileWriter writer;
            ASSERT_TRUE(writer.Open(" " + path + " ", code, 48000, 1));
            // Two writes, of 3 and 4 samples, make sure that the sizes in the header count all 7
            // and not just the last call's.
            ASSERT_TRUE(writer.WriteSamples(samples, 3));
            ASSERT_TRUE(writer.WriteSamples(samples + 3, n - 3));
            EXPECT_FALSE(writer.WriteSamples(samples, 0));
        } // the destructor closes and fixes the sizes
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        const std::string expected =
            OracleLines({"header", std::to_string(code), "48000", "1", std::to_string(n)})[0];
        char hex[3];
        std::string got;
        // Only as many bytes as the oracle's header has are compared, two hex digits each. A file
        // shorter than that gives a shorter string and fails the comparison.
        for (size_t i = 0; i < expected.size() / 2 && i < bytes.size(); ++i)
        {
            std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
            got += hex;
        }
        EXPECT_EQ(got, expected);
        // soundfile reads back what the conversions give.
        const std::vector<uint32_t> back = SoundfileBits(path);
        ASSERT_EQ(back.size(), static_cast<size_t>(n));
        float read[n];
        std::memcpy(read, back.data(), sizeof read);
        // Code 4 stores floats, so every bit must come back, 1.5 included. The other codes store
        // integers, where only values with a known result are checked: 0.5 is 16384 / 32768 at 16
        // bits and needs no rounding.
        if (code == 4)
            EXPECT_EQ(Bits(read, n), Bits(samples, n));
        else
        {
            EXPECT_EQ(read[1], 0.5f);
            EXPECT_EQ(read[2], -0.5f);
            EXPECT_EQ(read[3], -1.0f); // 1.0 wraps to the most negative value
            EXPECT_EQ(read[4], -1.0f);
        }
        // Our own reader agrees with soundfile.
        CWaveFileReader reader;
        ASSERT_TRUE(reader.Open(path));
        float own[n];
        EXPECT_EQ(reader.ReadSamples(own, n), n);
        EXPECT_EQ(Bits(own, n), back);
    }
}

// The fraction is cut off toward zero first, and only then does the range matter. NaN and values
// that still do not fit give INT32_MIN, as the x86 truncating conversion does.
TEST(WaveWriterConversion, OutOfRangeProductsGiveTheMostNegativeInteger)
{
    EXPECT_EQ(WaveWriterInteger(2147483648.0), INT32_MIN);
    EXPECT_EQ(WaveWriterInteger(-2147483649.0), INT32_MIN);
    EXPECT_EQ(WaveWriterInteger(NAN), INT32_MIN);
    // Just inside the range: 2147483647.9 is cut to INT32_MAX, and -2147483648.5 below to
    // INT32_MIN, which is a true result there and not the overflow value.
    EXPECT_EQ(WaveWriterInteger(2147483647.9), INT32_MAX);
    EXPECT_EQ(WaveWriterInteger(-2147483648.5), INT32_MIN);
    EXPECT_EQ(WaveWriterInteger(-1.9), -1);
}

// ---- MP3 ----

TEST_F(AudioFiles, Mp3DecodesAsMpg123DoesAndATagGivesNoSample)
{
    std::vector<int> reference;
    for (const std::string& line : OracleLines({"mpg123", Path("tone.mp3")}))
        reference.push_back(std::stoi(line));
    // Two channels, interleaved, of 47232 samples each, which is 41 MP3 frames of 1152.
    ASSERT_EQ(reference.size(), 2u * 47232);
    // The tagged file is held to the untagged one's reference, so a tag decoded as sound would
    // change the count or shift the samples.
    for (const char* name : {"tone.mp3", "tagged.mp3"})
    {
        SCOPED_TRACE(name);
        auto reader = OpenAudioFileReader(Path(name));
        ASSERT_NE(reader, nullptr);
        EXPECT_NE(dynamic_cast<CMP3FileReader*>(reader.get()), nullptr);
        EXPECT_EQ(reader->GetChannels(), 2);
        EXPECT_EQ(reader->GetSampleRate(), 44100);
        float* samples = nullptr;
        const int n = reader->ReadAll(&samples, 1);
        ASSERT_EQ(n, static_cast<int>(reference.size()));
        int worst = 0;
        // Scaling by 32768 brings the floats back to mpg123's 16-bit integers; a difference of 1
        // is allowed for rounding between the two decoders.
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(static_cast<int>(std::lround(samples[i] * 32768)) -
                                             reference[static_cast<size_t>(i)]));
        EXPECT_LE(worst, 1);
        FreeSamples(samples);
    }
}

TEST_F(AudioFiles, Mp3ReadAllReadsTheWholeStreamWhateverTheCount)
{
    CMP3FileReader reader;
    ASSERT_TRUE(reader.Open(Path("tone.mp3")));
    float* samples = nullptr;
    const int n = reader.ReadAll(&samples, 0);
    EXPECT_EQ(n, 2 * 47232);
    FreeSamples(samples);
    // The pointer still holds the freed address here, so ReadAll must set it to null itself when
    // nothing is left.
    EXPECT_EQ(reader.ReadAll(&samples, 0), 0); // nothing is left
    EXPECT_EQ(samples, nullptr);
}

// ReadAll takes the decoded samples in blocks of 262144 and stops at the first block that
// comes back short: a stream of a whole number of blocks reads one more, empty, block. No real
// MP3 holds a whole number of blocks (frames hold 384, 576 or 1152 samples per channel), so
// the samples come from a source that stands in for the decoder behind ReadSamples.
class CountedSource : public CMP3FileReader
{
  public:
    explicit CountedSource(int total) : m_total(total) {}
    bool IsOpen() override { return true; }
    int ReadSamples(float* out, int count) override
    {
        // Recorded before the clamp, so reads that return nothing are counted as well.
        requests.push_back(count);
        const int n = std::min(count, m_total - m_given);
        for (int k = 0; k < n; ++k)
            out[k] = static_cast<float>((m_given + k) % 65521);
        m_given += n;
        return n;
    }
    std::vector<int> requests;

  private:
    int m_total;
    int m_given = 0;
};

TEST(Mp3ReadAllBlocks, AWholeNumberOfBlocksReadsOneMoreBlock)
{
    constexpr int kBlock = CMP3FileReader::kReadAllBlock;
    ASSERT_EQ(kBlock, 262144);
    // A block that comes back full says nothing about the end, so another read follows: kBlock
    // takes a full read and an empty one, while 3 * kBlock - 7 takes two full reads and one that
    // is 7 short.
    const struct
    {
        int total;
        int reads; // ReadSamples calls, each asking for one block
    } cases[] = {{0, 1},          {1, 1},          {kBlock - 1, 1},    {kBlock, 2},
                 {kBlock + 1, 2}, {2 * kBlock, 3}, {3 * kBlock - 7, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.total);
        CountedSource source(c.total);
        float* samples = nullptr;
        EXPECT_EQ(source.ReadAll(&samples, 0), c.total);
        // The last request must also be for a whole block, since the reader cannot know how much
        // is left.
        EXPECT_EQ(source.requests, std::vector<int>(size_t(c.reads), kBlock));
        if (c.total == 0)
        {
            EXPECT_EQ(samples, nullptr);
            continue;
        }
        ASSERT_NE(samples, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(samples) % 16, 0u);
        // Mismatches are counted and checked once, as the largest case has 786425 samples and
        // could otherwise print a failure for each.
        int wrong = 0;
        for (int k = 0; k < c.total; ++k)
            wrong += samples[k] != static_cast<float>(k % 65521);
        EXPECT_EQ(wrong, 0);
        FreeSamples(samples);
    }
}
} // namespace
