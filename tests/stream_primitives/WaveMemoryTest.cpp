// The memory-block and float-array readers and writers run as compiled code through the block
// runner, on blocks a test source hands out: clamping and rounding of indices per lane, mono,
// stereo and wider blocks, blocks that go away or have no channels, the writers in the main
// process and with some lanes of a voice process active, the hop of the hop reader, the block
// array reader's lane loop and the float table's wrap. Blocks end at inaccessible pages (or are
// exact heap allocations, for the address sanitizer), so a read or write past an end faults.
// Random indices over mono, stereo and 3-channel blocks are checked against the numpy model of
// tests/fixtures/stream/wave_read.py.
#include "HistoryShapeTableSupport.h"
#include "components/stream/primitives/CInstStreamWaveMemory.h"
#include "engine/CSynth.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace historytest;
using primtest::Harness;
using primtest::LaneSignals;
using primtest::Same;

namespace
{
constexpr int kWaveRead = 451;
constexpr int kWaveReadHop = 532;
constexpr int kWaveArrayRead = 1183;
constexpr int kWriteMono = 355;
constexpr int kWriteStereo = 345;
constexpr int kFloatArrayRead = 1129;

using Lanes = std::array<float, 4>;

// A source of a MemArray output.
class TestMemArraySource : public modeltest::TestSource
{
  public:
    explicit TestMemArraySource(CInstCustom* parent) : TestSource(parent, kConnectorTypeMemArray) {}
    MemoryBlockArray* R2L_GetMemArray(uint32_t, int) override { return blocks; }
    MemoryBlockArray* blocks = nullptr;
};

// A component with a memory source on input 0.
struct OnBlock
{
    OnBlock(Harness& h, int typeId, MemoryBlock* block)
    {
        c = h.Add(typeId);
        source = h.Place(new TestMemSource(h.Root()));
        source->block = block;
        h.Connect(source, 0, c, 0);
    }
    CInstStreamBase* c;
    TestMemSource* source;
};

// Floats i + 0.5 at float i of a guarded block.
void FillRamp(GuardedBlock& b, float scale = 1.0f)
{
    for (size_t i = 0; i < b.Floats(); ++i)
        b.Data()[i] = scale * (static_cast<float>(i) + 0.5f);
}

float At(size_t i)
{
    return static_cast<float>(i) + 0.5f;
}

TEST(StreamWaveRead, IndicesAreClampedAndRoundedPerLane)
{
    GuardedBlock bytes(4096);
    FillRamp(bytes);
    struct Row
    {
        const char* what;
        int32_t bytes;
        int32_t channels;
        Lanes index;
        Lanes left, right;
    };
    const float nan = kNaN;
    const Row rows[] = {
        // 1000 floats mono: the highest frame is 999.
        {"mono",
         4000,
         1,
         {1500.0f, -3.0f, nan, 10.5f},
         {At(999), At(0), At(0), At(10)},
         {At(999), At(0), At(0), At(10)}},
        {"mono rounding",
         4000,
         1,
         {11.5f, 0.49f, 998.6f, 1e30f},
         {At(12), At(0), At(999), At(999)},
         {At(12), At(0), At(999), At(999)}},
        // 1000 floats stereo: the highest frame is 499; frame 10 is floats 20 and 21.
        {"stereo",
         4000,
         2,
         {10.0f, 499.0f, 600.0f, -kInf},
         {At(20), At(998), At(998), At(0)},
         {At(21), At(999), At(999), At(1)}},
        // Three channels take the stereo path, bounded by the block's size: 4096 bytes hold 512
        // frames of two floats.
        {"3 channels",
         4096,
         3,
         {1e9f, kInf, 511.0f, 3.0f},
         {At(1022), At(1022), At(1022), At(6)},
         {At(1023), At(1023), At(1023), At(7)}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // The block ends where the guard page begins.
        MemoryBlock block{bytes.Data() + (4096 - r.bytes) / 4, r.bytes, r.channels};
        const size_t first = static_cast<size_t>(4096 - r.bytes) / 4;
        Harness h(16);
        OnBlock w(h, kWaveRead, &block);
        ASSERT_NE(w.c, nullptr);
        h.Feed(w.c, 1, {std::vector<float>{r.index[0]}, {r.index[1]}, {r.index[2]}, {r.index[3]}});
        h.Run(4);
        Lanes left = r.left, right = r.right;
        for (int k = 0; k < 4; ++k)
        {
            left[k] += static_cast<float>(first);
            right[k] += static_cast<float>(first);
        }
        EXPECT_EQ(h.Lanes(w.c, 0, 3), left);
        EXPECT_EQ(h.Lanes(w.c, 1, 3), right);
    }
}

// A block of three channels on the heap, exactly its size: under the address sanitizer a read
// one float past its end is reported.
TEST(StreamWaveRead, AThreeChannelBlockStaysInside)
{
    std::vector<float> samples(300);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i);
    MemoryBlock block{samples.data(), 1200, 3};
    for (int type : {kWaveRead, kWaveReadHop})
    {
        Harness h(64);
        OnBlock w(h, type, &block);
        h.Feed(w.c, 1, {std::vector<float>{1e9f, 149.0f, 150.0f, 299.0f}, {kInf}, {0.0f}, {75.0f}});
        h.Run(8);
        EXPECT_EQ(h.Lanes(w.c, 0, 0), (Lanes{298.0f, 298.0f, 0.0f, 150.0f}));
        EXPECT_EQ(h.Lanes(w.c, 1, 0), (Lanes{299.0f, 299.0f, 1.0f, 151.0f}));
        EXPECT_EQ(h.Lanes(w.c, 0, 7), (Lanes{298.0f, 298.0f, 0.0f, 150.0f}));
    }
}

TEST(StreamWaveRead, WithoutABlockOrChannelsTheOutputsHold)
{
    GuardedBlock bytes(4096);
    FillRamp(bytes);
    MemoryBlock block = bytes.Block();
    MemoryBlock noChannels{bytes.Data(), 4096, 0};
    Harness h(64);
    OnBlock w(h, kWaveRead, nullptr);
    h.Feed(w.c, 1, Same(std::vector<float>{7.0f}));
    h.Run(4);
    EXPECT_EQ(h.Lanes(w.c, 0, 3), (Lanes{}));
    w.source->block = &block;
    w.source->Fire();
    h.Run(4);
    EXPECT_EQ(h.Lanes(w.c, 0, 7), (Lanes{At(7), At(7), At(7), At(7)}));
    for (MemoryBlock* gone : {&noChannels, static_cast<MemoryBlock*>(nullptr)})
    {
        bytes.Data()[7] = -1.0f; // a read would show it
        w.source->block = gone;
        w.source->Fire();
        h.Run(4);
        EXPECT_EQ(h.Lanes(w.c, 0, h.Recorded(w.c, 0) - 1), (Lanes{At(7), At(7), At(7), At(7)}));
        EXPECT_EQ(h.Lanes(w.c, 1, h.Recorded(w.c, 1) - 1), (Lanes{At(7), At(7), At(7), At(7)}));
        bytes.Data()[7] = At(7);
    }
}

// Random indices, NaNs and infinities over mono, stereo and 3-channel blocks against numpy.
TEST(StreamWaveRead, RandomIndicesMatchTheModel)
{
    OracleFolder folder;
    constexpr size_t kSamples = 2000;
    std::mt19937 random(451);
    std::uniform_real_distribution<float> index(-50.0f, 1100.0f);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    GuardedBlock bytes(4096);
    for (size_t i = 0; i < bytes.Floats(); ++i)
        bytes.Data()[i] = value(random);
    const float bad[] = {kNaN, kInf, -kInf, 1e20f, -1e20f, 1023.5f, 511.5f, -0.5f};
    LaneSignals<float> feed;
    for (size_t s = 0; s < kSamples; ++s)
        for (size_t k = 0; k < 4; ++k)
            feed[k].push_back((s + k) % 37 == 0 ? bad[(s / 37 + k) % std::size(bad)]
                                                : index(random));
    WriteRaw(folder / "block.raw", std::vector<float>(bytes.Data(), bytes.Data() + bytes.Floats()));
    WriteRaw(folder / "index.raw", Interleaved(feed, kSamples));
    for (int channels : {1, 2, 3})
    {
        SCOPED_TRACE(channels);
        MemoryBlock block{bytes.Data(), 4096, channels};
        Harness h(kSamples);
        OnBlock w(h, kWaveRead, &block);
        h.Feed(w.c, 1, feed);
        h.Run(kSamples);
        RunOracle("wave_read.py",
                  {folder / "block.raw", folder / "index.raw", std::to_string(channels),
                   folder / "left.raw", folder / "right.raw"});
        std::vector<float> right;
        for (int s = 0; s < h.Recorded(w.c, 1); ++s)
        {
            const Lanes l = h.Lanes(w.c, 1, s);
            right.insert(right.end(), l.begin(), l.end());
        }
        EXPECT_TRUE(SameLanes(Recorded(h, w.c), ReadRaw<float>(folder / "left.raw")));
        EXPECT_TRUE(SameLanes(right, ReadRaw<float>(folder / "right.raw")));
    }
}

// The samples at which a hop reader's output changed, over an index that counts the samples.
std::vector<int> ReadSamples(Harness& h, CInst* c, int from, int to)
{
    std::vector<int> at;
    for (int s = from; s < to; ++s)
        if (h.Lanes(c, 0, s)[0] == At(static_cast<size_t>(s)))
            at.push_back(s);
    return at;
}

TEST(StreamWaveReadHop, TheExponentSetsHowOftenItReads)
{
    GuardedBlock bytes(65536);
    FillRamp(bytes);
    MemoryBlock block = bytes.Block();
    std::vector<float> counting(16384);
    for (size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<float>(i);
    Harness h(16384);
    OnBlock w(h, kWaveReadHop, &block);
    modeltest::TestSource* exponent = h.EventSource(w.c, 2);
    h.Feed(w.c, 1, Same(counting));
    // Before any exponent every sample reads.
    h.Run(64);
    EXPECT_EQ(ReadSamples(h, w.c, 0, 64).size(), 64u);
    const auto* hop = dynamic_cast<CInstStreamWaveReadHop*>(w.c);
    ASSERT_NE(hop, nullptr);
    struct Row
    {
        int exponent;
        int mask;
        int samples;
    };
    for (const Row& r : {Row{3, 7, 64}, Row{20, 4095, 8192}, Row{-1, 0, 64}, Row{12, 4095, 4096}})
    {
        SCOPED_TRACE(r.exponent);
        exponent->i = r.exponent;
        exponent->Fire();
        EXPECT_EQ(hop->GetHopMask(), r.mask);
        const int from = h.Recorded(w.c, 0);
        h.Run(r.samples);
        const std::vector<int> at = ReadSamples(h, w.c, from, from + r.samples);
        std::vector<int> expected;
        for (int s = from; s < from + r.samples; ++s)
            if ((s & r.mask) == 0)
                expected.push_back(s);
        EXPECT_EQ(at, expected);
        // In between the outputs hold the last read.
        for (int s = from; s < from + r.samples; ++s)
            if ((s & r.mask) != 0)
                ASSERT_EQ(h.Lanes(w.c, 0, s), h.Lanes(w.c, 0, s - 1)) << s;
    }
}

TEST(StreamWaveWrite, TheMonoWriterWritesLaneZeroInTheMainProcess)
{
    GuardedBlock bytes(4096);
    MemoryBlock block{bytes.Data(), 4000, 1};
    bytes.Data()[1000] = -7.0f; // past the block: stays
    Harness h(16);
    OnBlock w(h, kWriteMono, &block);
    std::vector<float> values;
    for (int s = 0; s < 8; ++s)
        values.push_back(static_cast<float>(s + 1));
    h.Feed(w.c, 1, {std::vector<float>{5.0f}, {7.0f}, {8.0f}, {9.0f}});
    h.Feed(w.c, 2, Same(values));
    h.Run(8);
    EXPECT_EQ(bytes.Data()[5], 8.0f); // written once per sample, the last is sample 7's
    for (size_t i : {size_t(7), size_t(8), size_t(9)})
        EXPECT_EQ(bytes.Data()[i], 0.0f) << i;
    EXPECT_EQ(h.Lanes(w.c, 0, 7), (Lanes{8.0f, 8.0f, 8.0f, 8.0f})); // the value passes on
    EXPECT_EQ(bytes.Data()[1000], -7.0f);
}

// A voice process: KT_IS_POLY_PROCESS set, the channel mask of lanes 0 and 2 only. Every active
// lane writes its own sample at its own index.
TEST(StreamWaveWrite, ActiveVoicesWriteTheirOwnSamples)
{
    for (int type : {kWriteMono, kWriteStereo})
    {
        SCOPED_TRACE(type);
        GuardedBlock bytes(4096);
        MemoryBlock block{bytes.Data(), 4096, 1};
        Harness h(16);
        OnBlock w(h, type, &block);
        h.Feed(w.c, 1, {std::vector<float>{3.0f}, {4.0f}, {6.0f}, {8.0f}});
        h.Feed(w.c, 2, {std::vector<float>{10.0f}, {11.0f}, {12.0f}, {13.0f}});
        if (type == kWriteStereo)
            h.Feed(w.c, 3, {std::vector<float>{-10.0f}, {-11.0f}, {-12.0f}, {-13.0f}});
        h.Run(1);
        uint8_t* data = h.Engine().GetMainSoundProcess()->GetDataMemory();
        const int32_t mask[4] = {-1, 0, -1, 0};
        const int32_t poly[4] = {-1, -1, -1, -1};
        std::memcpy(data + KT_CHANNEL_MASK_OFFSET, mask, sizeof mask);
        std::memcpy(data + KT_IS_POLY_PROCESS, poly, sizeof poly);
        std::fill(bytes.Data(), bytes.Data() + bytes.Floats(), 0.0f);
        h.Run(1);
        std::vector<float> expected(bytes.Floats());
        const size_t width = type == kWriteStereo ? 2 : 1;
        expected[3 * width] = 10.0f;
        expected[6 * width] = 12.0f;
        if (width == 2)
        {
            expected[7] = -10.0f;
            expected[13] = -12.0f;
        }
        EXPECT_EQ(std::vector<float>(bytes.Data(), bytes.Data() + bytes.Floats()), expected);
    }
}

TEST(StreamWaveWrite, TheStereoWriterWritesFramesOfTwoFloatsWhateverTheChannels)
{
    GuardedBlock bytes(4096);
    MemoryBlock block{bytes.Data() + 24, 4000, 1}; // 1000 floats ending at the guard page
    std::vector<float> index, left, right;
    for (int s = 0; s < 520; ++s)
    {
        index.push_back(static_cast<float>(s));
        left.push_back(static_cast<float>(s + 1));
        right.push_back(-static_cast<float>(s + 1));
    }
    Harness h(520);
    OnBlock w(h, kWriteStereo, &block);
    h.Feed(w.c, 1, {index, {1e9f}, {1e9f}, {1e9f}});
    h.Feed(w.c, 2, Same(left));
    h.Feed(w.c, 3, Same(right));
    h.Run(520);
    const float* data = bytes.Data() + 24;
    for (int i = 0; i < 500; ++i)
    {
        ASSERT_EQ(data[2 * i], static_cast<float>(i + 1)) << i;
        ASSERT_EQ(data[2 * i + 1], -static_cast<float>(i + 1)) << i;
    }
    EXPECT_EQ(h.Lanes(w.c, 0, 519), (Lanes{520.0f, 520.0f, 520.0f, 520.0f}));
    EXPECT_EQ(h.Lanes(w.c, 1, 519), (Lanes{-520.0f, -520.0f, -520.0f, -520.0f}));
}

TEST(StreamWaveWrite, WithoutABlockTheWritersPassTheirInputsThrough)
{
    for (int type : {kWriteMono, kWriteStereo})
    {
        Harness h(16);
        OnBlock w(h, type, nullptr);
        h.Feed(w.c, 1, Same(std::vector<float>{2.0f}));
        h.Feed(w.c, 2, {std::vector<float>{1.0f}, {2.0f}, {3.0f}, {4.0f}});
        if (type == kWriteStereo)
            h.Feed(w.c, 3, Same(std::vector<float>{-1.0f}));
        h.Run(2);
        EXPECT_EQ(h.Lanes(w.c, 0, 1), (Lanes{1.0f, 2.0f, 3.0f, 4.0f}));
        if (type == kWriteStereo)
            EXPECT_EQ(h.Lanes(w.c, 1, 1), (Lanes{-1.0f, -1.0f, -1.0f, -1.0f}));
    }
}

TEST(StreamWaveArrayRead, ABlockOfNoChannelsEndsTheLaneLoop)
{
    GuardedBlock a(4096), b(4096);
    FillRamp(a);
    FillRamp(b, -1.0f);
    MemoryBlockArray blocks{{{a.Data(), 4000, 1}, {b.Data(), 4096, 2}, {a.Data(), 4096, 0}}};
    Harness h(32);
    CInstStreamBase* r = h.Add(kWaveArrayRead);
    ASSERT_NE(r, nullptr);
    auto* source = h.Place(new TestMemArraySource(h.Root()));
    source->blocks = &blocks;
    h.Connect(source, 0, r, 0);
    // Samples 0-3: blocks 0, 1, 0, 1; from sample 4 lane 2 picks the block of no channels and
    // lane 3 a block index above the highest (2 as well); from sample 8 lane 3 picks block 1.
    h.Feed(r, 1,
           {std::vector<float>{0.0f},
            {1.0f},
            {0.0f, 0.0f, 0.0f, 0.0f, 2.0f},
            {1.0f, 1.0f, 1.0f, 1.0f, 9.0f, 9.0f, 9.0f, 9.0f, 1.0f}});
    std::vector<float> frames(12);
    for (size_t s = 0; s < frames.size(); ++s)
        frames[s] = static_cast<float>(s < 4 ? 1000 + s : 10 + s);
    h.Feed(r, 2, Same(frames));
    h.Run(12);
    // Block 0 has 1000 frames (999 the highest), block 1 512 stereo frames.
    EXPECT_EQ(h.Lanes(r, 0, 3), (Lanes{At(999), -At(1022), At(999), -At(1022)}));
    EXPECT_EQ(h.Lanes(r, 1, 3), (Lanes{At(999), -At(1023), At(999), -At(1023)}));
    for (int s = 4; s < 8; ++s)
    {
        // Lane 3 picks block 2 too: the loop ends at once and every lane holds.
        EXPECT_EQ(h.Lanes(r, 0, s), h.Lanes(r, 0, 3)) << s;
    }
    for (int s = 8; s < 12; ++s)
    {
        const float f = static_cast<float>(10 + s);
        EXPECT_EQ(h.Lanes(r, 0, s), (Lanes{At(999), -At(1022), At(999), -At(2 * size_t(f))})) << s;
        EXPECT_EQ(h.Lanes(r, 1, s), (Lanes{At(999), -At(1023), At(999), -At(2 * size_t(f) + 1)}))
            << s;
    }
    // No blocks: nothing read, the outputs hold.
    MemoryBlockArray none;
    source->blocks = &none;
    source->Fire();
    h.Run(2);
    EXPECT_EQ(h.Lanes(r, 0, 13), h.Lanes(r, 0, 11));
}

TEST(StreamFloatArrayRead, TheTableWrapsAndKeepsWhatAShortArrayLeaves)
{
    std::vector<float> ten(10), three{-1.0f, -2.0f, -3.0f};
    for (size_t i = 0; i < ten.size(); ++i)
        ten[i] = static_cast<float>(i + 1);
    Harness h(16);
    CInstStreamBase* r = h.Add(kFloatArrayRead);
    ASSERT_NE(r, nullptr);
    modeltest::TestSource* array = h.EventSource(r, 0);
    array->floats = &ten;
    array->Fire();
    array->floats = &three;
    array->Fire();
    std::vector<float> empty;
    array->floats = &empty; // nothing changes
    array->Fire();
    array->floats = nullptr;
    array->Fire();
    const float* table = dynamic_cast<CInstStreamFloatArrayRead*>(r)->GetTable();
    EXPECT_EQ(std::vector<float>(table, table + 11),
              (std::vector<float>{-1, -2, -3, 4, 5, 6, 7, 8, 9, 10, 0}));
    h.Feed(r, 1,
           {std::vector<float>{2049.0f, 2.4f}, {kNaN, 3.6f}, {-2047.0f, 9.0f}, {-1.0f, 1e10f}});
    h.Run(2);
    EXPECT_EQ(h.Lanes(r, 0, 0), (Lanes{-2.0f, -1.0f, -2.0f, 0.0f}));
    EXPECT_EQ(h.Lanes(r, 0, 1), (Lanes{-3.0f, 5.0f, 10.0f, -1.0f}));
}

// A refresh from another thread waits for the engine lock, which the audio thread holds while
// the code reads the record: the code never sees a new data pointer with an old size.
TEST(StreamWaveRead, TheRecordChangesOnlyUnderTheEngineLock)
{
    GuardedBlock first(4096), second(8192);
    MemoryBlock a = first.Block(), b = second.Block();
    Harness h(16);
    OnBlock w(h, kWaveRead, &a);
    h.Run(1);
    CVar* mem = w.c->GetCode()->FindVariable("mem");
    ASSERT_NE(mem, nullptr);
    auto pointer = [&]
    {
        uint64_t p;
        std::memcpy(&p, mem->GetData(), sizeof p);
        return p;
    };
    ASSERT_EQ(pointer(), reinterpret_cast<uint64_t>(first.Data()));
    std::atomic<bool> done{false};
    std::thread refresher;
    {
        EngineLock lock;
        w.source->block = &b;
        refresher = std::thread(
            [&]
            {
                w.source->Fire();
                done = true;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done);
        EXPECT_EQ(pointer(), reinterpret_cast<uint64_t>(first.Data()));
    }
    refresher.join();
    EXPECT_EQ(pointer(), reinterpret_cast<uint64_t>(second.Data()));
    uint64_t bytes;
    std::memcpy(&bytes, mem->GetData() + 8, sizeof bytes);
    EXPECT_EQ(bytes, 8192u);
}
} // namespace
