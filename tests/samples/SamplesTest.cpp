// The sample components against numpy and scipy (wave tables, mipmaps, channel choices) and
// against records and RIFF files packed with Python's struct (version gates, loops, hostile
// sizes), and the ownership rules of blocks and views.
#include "components/samples/CInstMemArrays.h"
#include "components/samples/CInstMemComponents.h"
#include "components/samples/CInstSFZ.h"
#include "components/samples/CInstWaveFiles.h"
#include "components/samples/CInstWaveTable.h"
#include "components/samples/SfzLoader.h"
#include "engine/ComponentFactory.h"
#include "platform/audio/AudioFileReaders.h"
#include "platform/files/CParsePath.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/MakeComponent.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace modeltest;

namespace
{
// The oracle's files, made once per build folder under a lock.
const std::string& Folder()
{
    // The lambda runs once per process, on the first use of a fixture. The exclusive file lock
    // covers other test processes that share the build folder: a second one waits here, then finds
    // the done marker and skips the script.
    static const std::string folder = []
    {
        const std::string f = std::filesystem::absolute("samples-fixtures").string();
        const int lock = open((f + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        flock(lock, LOCK_EX);
        if (!std::filesystem::exists(f + "/done"))
        {
            // A folder without the marker is what remains of a run that broke off, so it goes
            // completely before the script makes it again.
            std::filesystem::remove_all(f);
            const std::string out = pythonoracle::Run("samples/oracle.py", {"make", f});
            // The marker is written after the script has returned, and holds its output. Written
            // earlier, it would let a half-made folder pass for a finished one.
            std::ofstream(f + "/done") << out;
        }
        flock(lock, LOCK_UN);
        close(lock);
        return f;
    }();
    return folder;
}

// The first call may run the Python script, since it goes through Folder(); later calls just join
// strings.
std::string Path(const std::string& name)
{
    return Folder() + "/" + name;
}

// Reads the file in binary to its end. A file that can't be opened gives an empty vector rather
// than an error, so a wrong fixture name shows up later, in the checks on its contents.
std::vector<uint8_t> Bytes(const std::string& name)
{
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<float> Floats(const std::string& name)
{
    // The fixture is raw 32-bit floats in the machine's own byte order. The division drops a tail
    // of fewer than four bytes: 10 bytes would give 2 floats.
    const std::vector<uint8_t> b = Bytes(name);
    std::vector<float> f(b.size() / 4);
    std::memcpy(f.data(), b.data(), f.size() * 4);
    return f;
}

// Reports one failure with the worst error instead of one per sample. The length comes from want,
// so got must hold at least that many floats; callers check the block size first where it could
// differ. A tolerance of 0 demands exact equality.
void ExpectNear(const float* got, const std::vector<float>& want, double tolerance,
                const std::string& what)
{
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::fabs(double(got[i]) - want[i]));
    EXPECT_LE(worst, tolerance) << what;
}

// A source of one block or one array on output 0.
class MemSource : public CInst
{
  public:
    // The type decides whether the output is a Mem or a Mem-array connector. Both overrides exist
    // whatever the type, so a test fills in the field that fits it.
    MemSource(CInstCustom* parent, int type) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(type, 2, 3);
    }
    // Hands out the bare pointer and owns nothing. The test keeps the block alive, and sets the
    // field to null to play a source whose block is gone.
    MemoryBlock* R2L_GetMem(uint32_t, int) override { return block; }
    MemoryBlockArray* R2L_GetMemArray(uint32_t, int) override { return array; }
    MemoryBlock* block = nullptr;
    MemoryBlockArray* array = nullptr;
};

// Pulls what arrives on its Mem-array input when the trigger comes, and reads every view.
class ArraySink : public CInst
{
  public:
    explicit ArraySink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeMemArray, 0, 3);
    }
    // Pulls inside the trigger, the moment at which a consumer first learns of new views. Summing
    // the floats forces a read of the memory behind the views, and entries without data are
    // skipped.
    void L2R_TriggerId(uint32_t stamp, int) override
    {
        ++triggers;
        sum = 0;
        if (MemoryBlockArray* a = m_inputs[0]->R2L_GetMemArray(stamp))
            for (const MemoryBlock& b : a->blocks)
                for (int i = 0; b.data && i < b.bytes / 4; ++i)
                    sum += b.data[i];
    }
    int triggers = 0;
    double sum = 0;
};

// Wires a new source to the given input and returns it. Setting its value field later is a plain
// assignment that triggers nothing, so tests follow it with Trigger() where the component has to
// act.
TestSource* Source(TestEngine& t, CInst* to, int input, int type)
{
    auto* s = Place(t.root, new TestSource(t.root, type));
    Wire(t.root, s, 0, to, input);
    return s;
}

// Calls the component directly, as if the trigger had arrived on that input. No wire is needed
// there, which lets a test fire inputs it has left unconnected.
void Trigger(CInst* c, int input)
{
    c->L2R_TriggerId(c->NewStamp(), input);
}

// The version is a parameter and not part of the bytes, so one helper can replay records of old
// versions and show what the loader reads for them.
void Load(CInst* c, const std::vector<uint8_t>& bytes, int16_t version)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, version);
}

// The archive buffers what it writes. Without the Flush, Data() could miss the end of the record.
std::vector<uint8_t> Save(CInst* c)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveBinData(ar);
    ar.Flush();
    return file.Data();
}
} // namespace

TEST(MemBlocks, BuffersAreAlignedPaddedAndZeroed)
{
    // The sizes lie on both sides of the 16-byte step: 1, 15 and 16 bytes are padded to 16, 17 to
    // 32, and 1000 to 1008.
    for (int64_t bytes : {1, 15, 16, 17, 1000})
    {
        samples::OwnedBlock b = samples::MakeBlock(bytes, 1);
        ASSERT_NE(b.buffer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.buffer) % 16, 0u);
        const auto* p = reinterpret_cast<const uint8_t*>(b.buffer);
        // Checks the padding too, not just the bytes asked for. For 17 bytes the bound is (17 +
        // 15) / 16 * 16 = 32.
        for (int64_t i = 0; i < (bytes + 15) / 16 * 16; ++i)
            ASSERT_EQ(p[i], 0);
        // The record keeps the size asked for. The padding must not show in it, because consumers
        // derive sample counts from it.
        EXPECT_EQ(b.record->bytes, bytes);
        samples::ReleaseBlock(b);
    }
    // Zero and negative sizes make no record at all, so callers test for null instead of for an
    // empty block.
    EXPECT_EQ(samples::MakeBlock(0, 1).record, nullptr);
    EXPECT_EQ(samples::MakeBlock(-5, 1).record, nullptr);
}

TEST(MemCreate, CreatesClearsSwitchesChannelsAndKeepsBytesThroughItsRecord)
{
    // Input 0 gives the size in bytes, input 1 creates, input 2 clears and input 3 chooses stereo.
    // The steps build on one another: the byte written into the first block is looked for after
    // the channel switch and again after a save and load.
    TestEngine t;
    auto* create = MakeComponent<CInstMemCreate>(t, 344);
    auto* size = Source(t, create, 0, kInt);
    auto* stereo = Source(t, create, 3, kBoolean);
    auto* sink = Place(t.root, new TestSink(t.root, kConnectorTypeMem));
    Wire(t.root, create, 0, sink, 0);
    // Size 0 leaves no block, but the trigger must still go out so that consumers drop what they
    // pulled before.
    size->i = 0;
    Trigger(create, 1);
    EXPECT_EQ(create->R2L_GetMem(0, 0), nullptr);
    EXPECT_EQ(sink->stamps.size(), 1u); // still triggered
    size->i = 20;
    Trigger(create, 1);
    MemoryBlock* block = create->R2L_GetMem(0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->bytes, 20);
    EXPECT_EQ(block->channels, 1);
    // A mark in the buffer. Finding it later proves that the contents survived, which the size and
    // channel count alone would not show.
    reinterpret_cast<uint8_t*>(block->data)[3] = 77;
    stereo->b = true;
    Trigger(create, 3);
    MemoryBlock* switched = create->R2L_GetMem(0, 0);
    EXPECT_EQ(switched->channels, 2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(switched->data)[3], 77); // the same buffer
    // Taken while the block is stereo and marked, so the copy has to bring back both the channel
    // count and the bytes.
    const std::vector<uint8_t> record = Save(create);
    auto* copy = MakeComponent<CInstMemCreate>(t, 344);
    Load(copy, record, 200);
    ASSERT_NE(copy->R2L_GetMem(0, 0), nullptr);
    EXPECT_EQ(copy->R2L_GetMem(0, 0)->channels, 2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(copy->R2L_GetMem(0, 0)->data)[3], 77);
    // Input 2 clears. This comes after the save, since the record above needs the block.
    Trigger(create, 2);
    EXPECT_EQ(create->R2L_GetMem(0, 0), nullptr);
}

TEST(MemCreate, VersionGateAndSizesBeyondTheStream)
{
    TestEngine t;
    auto* create = MakeComponent<CInstMemCreate>(t, 344);
    // A version 105 record comes back as mono, whereas the version 106 one below brings two
    // channels. Loading into the same component also shows that a load replaces the block held
    // before.
    Load(create, Bytes("create_105.bin"), 105);
    ASSERT_NE(create->R2L_GetMem(0, 0), nullptr);
    EXPECT_EQ(create->R2L_GetMem(0, 0)->channels, 1);
    EXPECT_EQ(create->R2L_GetMem(0, 0)->data[2], 3.0f);
    Load(create, Bytes("create_106.bin"), 106);
    EXPECT_EQ(create->R2L_GetMem(0, 0)->channels, 2);
    // The record claims more bytes than the stream holds. The load has to end in an archive
    // exception rather than in a block filled with less than it claims.
    EXPECT_THROW(Load(create, Bytes("create_huge.bin"), 106), CArchiveException);
}

TEST(MemComponents, CopySectionInfoBytesAndArrays)
{
    TestEngine t;
    float storage alignas(16)[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    MemoryBlock block{storage, 32, 2};
    // A copy of a block into itself, overlapping: memmove semantics.
    auto* copy = MakeComponent<CInstMemCopy>(t, 1181);
    auto* dst = Place(t.root, new MemSource(t.root, kConnectorTypeMem));
    // The same source feeds input 0 and input 2, so source and destination are one buffer.
    dst->block = &block;
    Wire(t.root, dst, 0, copy, 0);
    Wire(t.root, dst, 0, copy, 2);
    auto* offset = Source(t, copy, 1, kInt);
    // The offset is in bytes and applies to the destination. 8 bytes are two floats, so 24 of the
    // 32 bytes fit: floats 0 to 5 move to places 2 to 7. A plain forward copy would repeat 0, 1
    // along the buffer instead.
    offset->i = 8;
    Trigger(copy, 3);
    const float afterCopy[8] = {0, 1, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(storage, afterCopy, 32), 0);

    auto* section = MakeComponent<CInstMemSection>(t, 1180);
    Wire(t.root, dst, 0, section, 0);
    auto* start = Source(t, section, 1, kInt);
    auto* length = Source(t, section, 2, kInt);
    // A start before the block together with a length of 0 gives the whole block: 32 bytes, with
    // the channel count of the source.
    start->i = -4;
    length->i = 0;
    Trigger(section, 3);
    ASSERT_NE(section->R2L_GetMem(0, 0), nullptr);
    EXPECT_EQ(section->R2L_GetMem(0, 0)->bytes, 32);
    EXPECT_EQ(section->R2L_GetMem(0, 0)->channels, 2);
    // Byte 32 is the first one past the end, so nothing is left to show and the answer is null
    // rather than a block of zero bytes.
    start->i = 32;
    Trigger(section, 3);
    EXPECT_EQ(section->R2L_GetMem(0, 0), nullptr);

    auto* info = MakeComponent<CInstMemInfo>(t, 1182);
    Wire(t.root, dst, 0, info, 0);
    Trigger(info, 0);
    // An integer output carries 32 bits, so the address is split: the high half on output 0, the
    // low half on output 1. The comparison is unsigned because either half may have its top bit
    // set.
    const uint64_t address = reinterpret_cast<uint64_t>(storage);
    EXPECT_EQ(uint32_t(info->R2L_GetInt(0, 0)), uint32_t(address >> 32));
    EXPECT_EQ(uint32_t(info->R2L_GetInt(0, 1)), uint32_t(address));
    EXPECT_EQ(info->R2L_GetInt(0, 2), 32);
    EXPECT_EQ(info->R2L_GetInt(0, 3), 2);

    auto* reader = MakeComponent<CInstMemReadByte>(t, 378);
    auto* position = Source(t, reader, 1, kInt);
    // Without a block the reader answers -9999, and with a position past the end 9999. Both lie
    // outside the range of a byte, so they can't be mistaken for data.
    EXPECT_EQ(reader->R2L_GetInt(0, 0), -9999);
    Wire(t.root, dst, 0, reader, 0);
    position->i = 32;
    EXPECT_EQ(reader->R2L_GetInt(0, 0), 9999);
    // The copy above has left float 1 at 1.0, which is 0x3F800000. In little-endian order its
    // highest byte comes last, at position 7.
    position->i = 7;
    EXPECT_EQ(reader->R2L_GetInt(0, 0), 0x3F); // the top byte of 1.0f

    auto* peaks = MakeComponent<CInstMemStereoToFloatArray>(t, 347);
    float frames alignas(16)[20];
    // Gives whole numbers from -5 to 5 in a mixed order, so that the minimum and maximum of a
    // group don't simply sit at its ends. Even places are the left channel, odd ones the right.
    for (int i = 0; i < 20; ++i)
        frames[i] = float((i * 7) % 11) - 5;
    MemoryBlock ten{frames, 80, 2};
    auto* tenSource = Place(t.root, new MemSource(t.root, kConnectorTypeMem));
    tenSource->block = &ten;
    Wire(t.root, tenSource, 0, peaks, 0);
    auto* per = Source(t, peaks, 1, kInt);
    // 80 bytes in two channels are 10 frames. Groups of 4 frames make 3 groups, the last with 2
    // frames: a short tail still gets its own entry.
    per->i = 4;
    Trigger(peaks, 1);
    EXPECT_EQ(peaks->R2L_GetInt(0, 4), 3);
    const int groups[3][2] = {{0, 4}, {4, 8}, {8, 10}};
    for (int g = 0; g < 3; ++g)
    {
        // Works out the expected peaks the plain way. In group 0 the left samples are -5, -2, 1, 4
        // and the right ones 2, 5, -3, 0, which gives -5, 4, -3 and 5 on outputs 0 to 3.
        float lmin = 1e9f, lmax = -1e9f, rmin = 1e9f, rmax = -1e9f;
        for (int f = groups[g][0]; f < groups[g][1]; ++f)
        {
            lmin = std::min(lmin, frames[2 * f]);
            lmax = std::max(lmax, frames[2 * f]);
            rmin = std::min(rmin, frames[2 * f + 1]);
            rmax = std::max(rmax, frames[2 * f + 1]);
        }
        EXPECT_EQ((*peaks->R2L_GetFloatArray(0, 0))[size_t(g)], lmin);
        EXPECT_EQ((*peaks->R2L_GetFloatArray(0, 1))[size_t(g)], lmax);
        EXPECT_EQ((*peaks->R2L_GetFloatArray(0, 2))[size_t(g)], rmin);
        EXPECT_EQ((*peaks->R2L_GetFloatArray(0, 3))[size_t(g)], rmax);
    }

    auto* toMem = MakeComponent<CInstIntArrayToFloatMem>(t, 458);
    auto* ints = Source(t, toMem, 0, kIntArray);
    // Three integers become three floats, hence 12 bytes. The negative value shows that the
    // numbers are converted and their bits not just copied.
    std::vector<int32_t> values{3, -2, 7};
    ints->ints = &values;
    Trigger(toMem, 0);
    ASSERT_NE(toMem->R2L_GetMem(0, 0), nullptr);
    EXPECT_EQ(toMem->R2L_GetMem(0, 0)->bytes, 12);
    EXPECT_EQ(toMem->R2L_GetMem(0, 0)->data[1], -2.0f);
    auto* toFloats = MakeComponent<CInstMemToFloatArray>(t, 1179);
    Wire(t.root, toMem, 0, toFloats, 0);
    // The start counts floats, not bytes: 1 skips the 3. The length input stays unconnected, and
    // the rest of the block is taken.
    Source(t, toFloats, 1, kInt)->i = 1;
    Trigger(toFloats, 3);
    EXPECT_EQ(*toFloats->R2L_GetFloatArray(0, 0), (std::vector<float>{-2.0f, 7.0f}));
}

TEST(WaveTable, TablesMatchNumpyAndTheBufferIsReused)
{
    TestEngine t;
    auto* table = MakeComponent<CInstCreateWaveTable>(t, 1178);
    auto* cycle = Source(t, table, 0, kFloatArray);
    auto* mean = Source(t, table, 1, kBoolean);
    auto* list = Source(t, table, 2, kIntArray);
    // 600 samples are cut to a table length of 512, the largest power of two that fits. Without a
    // list on input 2 there are 256 tables, so the block has 4 * 512 * 256 bytes.
    std::vector<float> samples = Floats("cycle600.f32");
    cycle->floats = &samples;
    Trigger(table, 3);
    MemoryBlock* block = table->R2L_GetMem(0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->bytes, 4 * 512 * 256);
    ExpectNear(block->data, Floats("wt600.f32"), 2e-5, "cycle 600");
    // Steps of 51 visit tables 0, 51, 102, 153, 204 and 255, so the first and the last are
    // included. With the mean input off, the average of a table has to be close to zero.
    for (int tb = 0; tb < 256; tb += 51)
    {
        double sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += block->data[tb * 512 + i];
        EXPECT_NEAR(sum / 512, 0.0, 1e-5) << "table " << tb;
    }
    // Comparing the address shows that a second run with equal dimensions writes into the same
    // memory instead of allocating again.
    const float* before = block->data;
    Trigger(table, 3);
    EXPECT_EQ(table->R2L_GetMem(0, 0)->data, before); // same dimensions, same buffer

    // 300 samples give a table length of 256. The list has four entries and so makes four tables,
    // 4 * 256 * 4 bytes in all; its last entry, 1000, is larger than the table itself and must do
    // no harm.
    std::vector<float> short256(samples.begin(), samples.begin() + 300);
    cycle->floats = &short256;
    std::vector<int32_t> limits{0, 1, 3, 1000};
    list->ints = &limits;
    mean->b = true;
    Trigger(table, 3);
    block = table->R2L_GetMem(0, 0);
    ASSERT_EQ(block->bytes, 4 * 256 * 4);
    ExpectNear(block->data, Floats("wt_list_mean.f32"), 2e-5, "list with mean");

    // One sample is too short for a table. The block of the run before must go as well, otherwise
    // consumers would keep showing an old cycle.
    std::vector<float> one{1.0f};
    cycle->floats = &one;
    Trigger(table, 3);
    EXPECT_EQ(table->R2L_GetMem(0, 0), nullptr);
}

TEST(WaveDisplay, ScalesByPeakOrLevel)
{
    TestEngine t;
    auto* display = MakeComponent<CInstDispWave>(t, 51);
    EXPECT_EQ(display->GetSamples().size(), 512u);
    auto* values = Source(t, display, 0, kFloatArray);
    // With no level connected the largest absolute value scales the wave. That is 2 here, taken
    // from the negative sample, so 0.5 becomes 0.25 and -2 becomes -1.
    std::vector<float> wave{0.5f, -2.0f, 1.0f};
    values->floats = &wave;
    Trigger(display, 0);
    EXPECT_EQ(display->GetSamples(), (std::vector<float>{0.25f, -1.0f, 0.5f}));
    // A connected level replaces the peak as the divisor: 0.5 / 4 = 0.125 and -2 / 4 = -0.5.
    Source(t, display, 1, kFloat)->f = 4;
    Trigger(display, 0);
    EXPECT_EQ(display->GetSamples(), (std::vector<float>{0.125f, -0.5f, 0.25f}));
    // A silent wave has a peak of 0, and dividing by it would give NaN. The samples must come back
    // as zeros. This needs a second display, because the first one has a level connected.
    std::vector<float> zeros(4, 0.0f);
    auto* bare = MakeComponent<CInstDispWave>(t, 51);
    Source(t, bare, 0, kFloatArray)->floats = &zeros;
    Trigger(bare, 0);
    EXPECT_EQ(bare->GetSamples(), zeros);
}

TEST(Mipmaps, FilterAndSpectralLevelsMatchScipyAndNumpy)
{
    TestEngine t;
    std::vector<float> source = Floats("mip_source.f32");
    // Made with MakeBlock and not on the stack, because the end of the test releases it and
    // expects the mipmap to notice.
    samples::OwnedBlock block = samples::MakeBlock(int64_t(source.size()) * 4, 1);
    std::memcpy(block.buffer, source.data(), source.size() * 4);
    auto* src = Place(t.root, new MemSource(t.root, kConnectorTypeMem));
    src->block = block.record;
    auto* mip = MakeComponent<CInstMemToMipmap>(t, 448);
    Wire(t.root, src, 0, mip, 0);
    Source(t, mip, 1, kInt)->i = 2048;
    Source(t, mip, 2, kFloat)->f = 5000;
    auto* perOctave = Source(t, mip, 3, kFloat);
    perOctave->f = 1;
    Source(t, mip, 4, kInt)->i = 2;
    auto* spectral = Source(t, mip, 5, kBoolean);
    auto* sink = Place(t.root, new ArraySink(t.root));
    Wire(t.root, mip, 0, sink, 0);
    Trigger(mip, 0);
    MemoryBlockArray* views = mip->R2L_GetMemArray(0, 0);
    ASSERT_NE(views, nullptr);
    ASSERT_EQ(views->blocks.size(), 40u); // 10 levels of 4 waves
    std::vector<float> got;
    for (const MemoryBlock& v : views->blocks)
    {
        // A channel count of 0 marks a view into a buffer that something else holds. The views are
        // joined in list order, since the oracle writes its levels as one run of floats.
        EXPECT_EQ(v.channels, 0);
        got.insert(got.end(), v.data, v.data + v.bytes / 4);
    }
    ExpectNear(got.data(), Floats("mip_filter.f32"), 2e-6, "filter mode");
    spectral->b = true;
    // Changing the mode rebuilds the levels, so the list has to be pulled again; the pointer from
    // the first run may no longer be good.
    Trigger(mip, 5);
    views = mip->R2L_GetMemArray(0, 0);
    got.clear();
    for (const MemoryBlock& v : views->blocks)
        got.insert(got.end(), v.data, v.data + v.bytes / 4);
    ExpectNear(got.data(), Floats("mip_spectral.f32"), 2e-5, "spectral mode");
    // The consumer read every replaced view during the trigger (ASan sees any freed one).
    EXPECT_EQ(sink->triggers, 2);
    // A level count asked for by one value stays within the cap.
    perOctave->f = 1000;
    // 1000 levels per octave would ask for far more memory than the cap allows. The check
    // multiplies views by 2048 samples of 4 bytes, and LevelCount() is held to its own limit as
    // well.
    Trigger(mip, 3);
    views = mip->R2L_GetMemArray(0, 0);
    ASSERT_NE(views, nullptr);
    EXPECT_LE(views->blocks.size() * 2048 * 4, size_t(CInstMemToMipmap::kMaxLevelBytes));
    EXPECT_EQ(CInstMemToMipmap::LevelCount(2048, 1000), CInstMemToMipmap::kMaxLevels);
    // The source goes: the views go with it, without a trigger.
    samples::ReleaseBlock(block);
    // The record is gone after the release, so the source must stop handing it out. The trigger
    // count stays at 3, from inputs 0, 5 and 3: the views vanish without a further one.
    src->block = nullptr;
    EXPECT_EQ(mip->R2L_GetMemArray(0, 0), nullptr);
    EXPECT_EQ(sink->triggers, 3);
}

TEST(MemArrays, SplitterSetAtPickersAndVersionGates)
{
    TestEngine t;
    samples::OwnedBlock block = samples::MakeBlock(1000, 1);
    auto* src = Place(t.root, new MemSource(t.root, kConnectorTypeMem));
    src->block = block.record;
    auto* split = MakeComponent<CInstMemToMemArray>(t, 362);
    Wire(t.root, src, 0, split, 0);
    // The part length is in samples: 1000 bytes are 250 floats, which gives two parts of 100
    // floats or 400 bytes. The 50 floats left over make no part of their own.
    Source(t, split, 1, kInt)->i = 100;
    Trigger(split, 0);
    ASSERT_NE(split->R2L_GetMemArray(0, 0), nullptr);
    ASSERT_EQ(split->R2L_GetMemArray(0, 0)->blocks.size(), 2u);
    EXPECT_EQ(split->R2L_GetMemArray(0, 0)->blocks[1].data, block.buffer + 100);
    EXPECT_EQ(split->R2L_GetMemArray(0, 0)->blocks[1].bytes, 400);
    // Releasing the source block is enough: the splitter answers null at the next pull, with no
    // trigger in between.
    samples::ReleaseBlock(block);
    EXPECT_EQ(split->R2L_GetMemArray(0, 0), nullptr);

    auto* array = MakeComponent<CInstMemArraySetAt>(t, 537);
    auto* count = Source(t, array, 0, kInt);
    auto* index = Source(t, array, 3, kInt);
    auto* entry = Place(t.root, new MemSource(t.root, kConnectorTypeMem));
    Wire(t.root, entry, 0, array, 4);
    auto* mono = Source(t, array, 6, kBoolean);
    // Input 1 creates the array with the count from input 0. The entries start empty, and the text
    // output below still shows entries 0 and 2 that way.
    count->i = 3;
    Trigger(array, 1);
    EXPECT_EQ(array->R2L_GetMemArray(0, 0)->blocks.size(), 3u);
    // Two stereo frames, (1, 3) and (5, 9). Mixed to mono they become their means, 2 and 7.
    float lr alignas(16)[4] = {1, 3, 5, 9};
    MemoryBlock stereo{lr, 16, 2};
    entry->block = &stereo;
    index->i = 1;
    Trigger(array, 5);
    EXPECT_EQ((*array->R2L_GetIntArray(0, 1))[1], 2);
    // Switching to mono converts entries already stored. The bytes halve from 16 to 8 while the
    // frame count stays 2.
    mono->b = true;
    Trigger(array, 6);
    const MemoryBlock& m = array->R2L_GetMemArray(0, 0)->blocks[1];
    ASSERT_EQ(m.bytes, 8);
    EXPECT_EQ(m.data[0], 2.0f);
    EXPECT_EQ(m.data[1], 7.0f);
    EXPECT_EQ((*array->R2L_GetIntArray(0, 1))[1], 2);
    // An empty entry has its index, two tabs and a marker. Entry 1 shows 8 bytes, 2 samples and 1
    // channel, the state after the mono switch.
    EXPECT_EQ(array->R2L_GetString(0, 0),
              "3 Waves\r\nindex\tbytes\tsamples\tchannels\r\n0\t\t<empty>\r\n1\t\t8\t2\t1\r\n"
              "2\t\t<empty>\r\n");
    // A negative count empties the array instead of failing, and the text output then has a
    // wording of its own.
    count->i = -1;
    Trigger(array, 1);
    EXPECT_EQ(array->R2L_GetString(0, 0), "Empty wave array");

    // Version gates: before 85 stereo, before 88 frames n / channels.
    Load(array, Bytes("array_84.bin"), 84);
    EXPECT_EQ(array->R2L_GetInt(0, 2), 2);
    EXPECT_EQ(*array->R2L_GetIntArray(0, 1), (std::vector<int32_t>{2, 0}));
    Load(array, Bytes("array_85.bin"), 85);
    EXPECT_EQ(array->R2L_GetInt(0, 2), 1);
    EXPECT_EQ(*array->R2L_GetIntArray(0, 1), (std::vector<int32_t>{4}));
    Load(array, Bytes("array_88.bin"), 88);
    EXPECT_EQ(*array->R2L_GetIntArray(0, 1), (std::vector<int32_t>{3}));
    // The array writes what it read from the version 88 record, byte for byte, so nothing in that
    // record is lost or reordered.
    EXPECT_EQ(Save(array), Bytes("array_88.bin"));
    EXPECT_THROW(Load(array, Bytes("array_huge.bin"), 88), CArchiveException);

    auto* pick = MakeComponent<CInstMemGetAt>(t, 346);
    Wire(t.root, array, 0, pick, 0);
    auto* at = Source(t, pick, 1, kInt);
    // Loads a good record again, because the load before it broke off with an exception and its
    // result is not something to build on.
    Load(array, Bytes("array_88.bin"), 88);
    // The record has one entry, so -1 and 1 are the nearest indices outside it on either side.
    // Both must give null and not the nearest entry.
    for (int i : {-1, 1})
    {
        at->i = i;
        Trigger(pick, 2);
        EXPECT_EQ(pick->R2L_GetMem(0, 0), nullptr);
    }
    at->i = 0;
    Trigger(pick, 2);
    ASSERT_NE(pick->R2L_GetMem(0, 0), nullptr);
    EXPECT_EQ(pick->R2L_GetMem(0, 0)->data[3], 4.0f);
}

TEST(WaveLoad, ChannelChoicesStatusesAndRecord)
{
    TestEngine t;
    auto* load = MakeComponent<CInstWaveLoad>(t, 340);
    auto* path = Source(t, load, 0, kString);
    auto* choice = Source(t, load, 3, kInt);
    auto* status = Place(t.root, new TestSink(t.root, kInt));
    Wire(t.root, load, 4, status, 0);
    struct Case
    {
        const char* file;
        int choice, channels;
        const char* expected;
    };
    // A choice from 1 up to the channel count takes that channel, -1 the mean and 0 the whole
    // file. A choice above the count counts as 0: 3 takes everything from the stereo file, but the
    // third channel from the one with six.
    const Case cases[] = {
        {"stereo.wav", 1, 1, "stereo_k1.f32"},    {"stereo.wav", 2, 1, "stereo_k2.f32"},
        {"stereo.wav", -1, 1, "stereo_mean.f32"}, {"stereo.wav", 0, 2, "stereo_all.f32"},
        {"stereo.wav", 3, 2, "stereo_all.f32"},   {"six.wav", 3, 1, "six_k3.f32"},
        {"six.wav", 0, 6, "six_all.f32"},
    };
    for (const Case& c : cases)
    {
        path->s = Path(c.file).c_str();
        choice->i = c.choice;
        Trigger(load, 1);
        // The status output reads 2 after a load, 4 after a failed one and 0 once cleared. It is
        // checked before the block, so a file that did not load is reported as such.
        EXPECT_EQ(load->R2L_GetInt(0, 4), 2);
        const MemoryBlock* block = load->R2L_GetMem(0, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->channels, c.channels) << c.file << " " << c.choice;
        const std::vector<float> want = Floats(c.expected);
        ASSERT_EQ(size_t(block->bytes / 4), want.size()) << c.file << " " << c.choice;
        ExpectNear(block->data, want, 1e-6, c.expected);
    }
    // These values belong to six.wav, the last case of the loop. The count is in frames, so it is
    // 300 whatever the number of channels.
    EXPECT_EQ(load->R2L_GetInt(0, 1), 48000);
    EXPECT_EQ(load->R2L_GetInt(0, 3), 300);
    // Kept to show that a failed load changes the status but leaves the old block in place, at the
    // same address.
    const MemoryBlock* kept = load->R2L_GetMem(0, 0);
    path->s = Path("missing.wav").c_str();
    Trigger(load, 1);
    EXPECT_EQ(load->R2L_GetInt(0, 4), 4);
    EXPECT_EQ(load->R2L_GetMem(0, 0), kept);
    path->s = "stereo.wav"; // a bare name: the schematic's folder, which does not hold it
    Trigger(load, 1);
    EXPECT_EQ(load->R2L_GetInt(0, 4), 4);
    Trigger(load, 2);
    EXPECT_EQ(load->R2L_GetInt(0, 4), 0);
    EXPECT_EQ(load->R2L_GetMem(0, 0), nullptr);
    // A record brings its samples along, so the status is 2 again without a file being opened on
    // disk, and saving gives the same bytes back.
    Load(load, Bytes("waveload.bin"), 200);
    EXPECT_EQ(load->R2L_GetInt(0, 4), 2);
    EXPECT_EQ(load->R2L_GetInt(0, 3), 2);
    EXPECT_EQ(Save(load), Bytes("waveload.bin"));
    EXPECT_THROW(Load(load, Bytes("waveload_huge.bin"), 200), CArchiveException);
}

TEST(WaveFileArray, ConversionsLeaveOutAndGates)
{
    TestEngine t;
    auto* files = MakeComponent<CInstWaveFileArray>(t, 364);
    Source(t, files, 0, kInt)->i = 2;
    auto* index = Source(t, files, 3, kInt);
    auto* path = Source(t, files, 4, kString);
    auto* leaveOut = Source(t, files, 8, kBoolean);
    // Input 1 makes the two entries; input 5 then loads the current path into the entry chosen on
    // input 3. The order matters, as there is no entry to fill before the first trigger.
    Trigger(files, 1);
    path->s = Path("mono.wav").c_str();
    Trigger(files, 5);
    path->s = Path("six.wav").c_str();
    index->i = 1;
    Trigger(files, 5);
    const MemoryBlockArray* a = files->R2L_GetMemArray(0, 0);
    ASSERT_EQ(a->blocks.size(), 2u);
    // Entries hold two channels: a mono file is doubled and a file with six is cut to its first
    // two. The tolerance is 0 because the samples are copied, not computed.
    ExpectNear(a->blocks[0].data, Floats("mono_doubled.f32"), 0, "mono doubled");
    ExpectNear(a->blocks[1].data, Floats("six_first_two.f32"), 0, "six: first two");
    EXPECT_EQ(*files->R2L_GetIntArray(0, 1), (std::vector<int32_t>{22050, 48000}));
    EXPECT_EQ(*files->R2L_GetIntArray(0, 2), (std::vector<int32_t>{200, 300}));
    // A new path alone must not load anything; otherwise it would overwrite the entry at the
    // current index before the index is changed.
    EXPECT_FALSE(files->TriggersOnInput(4));
    // With this input on, the record keeps the entries but not their samples. The copy therefore
    // has two blocks whose data is null, and readers have to check for that.
    leaveOut->b = true;
    const std::vector<uint8_t> bare = Save(files);
    auto* copy = MakeComponent<CInstWaveFileArray>(t, 364);
    Load(copy, bare, 200);
    ASSERT_EQ(copy->R2L_GetMemArray(0, 0)->blocks.size(), 2u);
    EXPECT_EQ(copy->R2L_GetMemArray(0, 0)->blocks[0].data, nullptr);
    Load(copy, Bytes("filearray_88.bin"), 88);
    EXPECT_EQ(*copy->R2L_GetIntArray(0, 1), (std::vector<int32_t>{44100}));
    EXPECT_EQ(*copy->R2L_GetIntArray(0, 2), (std::vector<int32_t>{2}));
}

TEST(WaveSave, ReplacesTheExtensionCreatesFoldersAndWritesViewsAsMono)
{
    TestEngine t;
    const std::string folder = Folder() + "/saved/deeper";
    // Removes what an earlier run left, so that Save() has to create both folder levels itself.
    std::filesystem::remove_all(Folder() + "/saved");
    float data alignas(16)[4] = {1.0f, -0.5f, 0.25f, 0.0f};
    MemoryBlock view{data, 16, 0};
    // The .mp3 ending is replaced, which is why the reader below opens out.wav. The format name is
    // accepted with a question mark behind it and still gives 16 bits.
    EXPECT_TRUE(CInstWaveSave::Save(view, CString((folder + "/out.mp3").c_str()), 8000,
                                    CInstWaveSave::FormatCode("int16?")));
    AudioFile::CWaveFileReader reader;
    ASSERT_TRUE(reader.Open(folder + "/out.wav"));
    EXPECT_EQ(reader.GetChannels(), 1);
    EXPECT_EQ(reader.GetBitsPerSample(), 16);
    float back[4];
    EXPECT_EQ(reader.ReadSamples(back, 4), 4);
    EXPECT_EQ(back[0], -1.0f); // no clipping: 1.0 wraps to -32768
    EXPECT_EQ(back[1], -0.5f);
    // A bare file name has no folder to write to, and Save() refuses it.
    EXPECT_FALSE(CInstWaveSave::Save(view, "nofolder.wav", 8000, 1));
    EXPECT_EQ(CInstWaveSave::FormatCode("float32"), 4);
    EXPECT_EQ(CInstWaveSave::FormatCode("int8"), 0);
}

TEST(Sfz, GroupsNotesCommentsSamplesAndLoops)
{
    std::vector<sfz::Region> r;
    ASSERT_EQ(sfz::Load(CString(Path("group.sfz").c_str()), r), sfz::Status::Ok);
    ASSERT_EQ(r.size(), 3u);
    const std::string folder = Folder();
    // The stored path is turned into a native one before comparing. The space in the file name
    // shows that a sample path doesn't end at the first blank.
    EXPECT_EQ(std::string(kestrune::StoredPathToNative(r[0].sample)), folder + "/a b.wav")
        << r[0].sample.GetString();
    EXPECT_EQ(r[0].lokey, 36);
    EXPECT_EQ(r[0].hikey, 60);
    EXPECT_EQ(r[0].pitchKeycenter, 60);
    EXPECT_EQ(r[0].lovel, 10);
    EXPECT_EQ(r[0].ampegRelease, 0.5f);
    EXPECT_EQ(r[1].loopStart, 1000);
    EXPECT_EQ(r[1].loopEnd, 5000);
    EXPECT_EQ(r[1].loopMode, 2);
    // A tab does not split: "<region>\tsample=..." is no header, so the opcodes after it
    // apply to the region before it.
    EXPECT_EQ(r[2].loopMode, 1);
    EXPECT_EQ(r[2].count, 2);
    // Load() fills the same vector again. One region afterwards, not four, shows that the earlier
    // ones are dropped first.
    EXPECT_EQ(sfz::Load(CString(Path("flac.sfz").c_str()), r), sfz::Status::Ok);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].lokey, 1);
    // A failed parse must not leave the regions read so far, nor those of the previous file.
    EXPECT_EQ(sfz::Load(CString(Path("flac_fail.sfz").c_str()), r), sfz::Status::ParseFailed);
    EXPECT_TRUE(r.empty());
    // A file can be valid and still give no region, so callers have to look at the vector as well
    // as the status.
    EXPECT_EQ(sfz::Load(CString(Path("orphan.sfz").c_str()), r), sfz::Status::Ok);
    EXPECT_TRUE(r.empty());
    // A file that is too large gets the same status as one that doesn't exist.
    EXPECT_EQ(sfz::Load(CString(Path("huge.sfz").c_str()), r), sfz::Status::NoFile);
    EXPECT_EQ(sfz::Load("/nonexistent/x.sfz", r), sfz::Status::NoFile);
    // Case doesn't matter, and a sharp and a flat may name the same key: C#4 and db4 are both 61.
    // Plain numbers are taken as they are, and text that is no note gives 0.
    const std::pair<const char*, int> notes[] = {{"c4", 60}, {"C#4", 61}, {"db4", 61},
                                                 {"a4", 69}, {"36", 36},  {"x", 0}};
    for (const auto& [text, note] : notes)
        EXPECT_EQ(sfz::ParseNote(text), note) << text;
    // A hostile sampler chunk: its loop count is bounded by the chunk, the scan by the file.
    std::FILE* f = std::fopen(Path("hostile_smpl.wav").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint32_t start = 0, end = 0;
    EXPECT_TRUE(sfz::FindSampleLoop(f, start, end));
    EXPECT_EQ(start, 7u);
    std::fclose(f);
}

TEST(Sfz, ComponentAnswersByBusName)
{
    TestEngine t;
    auto* sfzc = MakeComponent<CInstSFZ>(t, 489);
    // Setting the path loads nothing by itself; the trigger on input 1 does. Output 0 then reads 0
    // for success.
    Source(t, sfzc, 0, kString)->s = Path("group.sfz").c_str();
    Trigger(sfzc, 1);
    EXPECT_EQ(sfzc->R2L_GetInt(0, 0), 0);
    ASSERT_NE(sfzc->R2L_BusGetIntArray("loopstart", 0, 1), nullptr);
    EXPECT_EQ((*sfzc->R2L_BusGetIntArray("loopstart", 0, 1))[1], 1000);
    // Bus names are matched exactly: loopstart answers, while the spelling with an underscore
    // gives null, as does an unknown float bus.
    EXPECT_EQ(sfzc->R2L_BusGetIntArray("loop_start", 0, 1), nullptr);
    EXPECT_EQ(sfzc->R2L_BusGetFloatArray("effect2", 0, 1), nullptr);
    EXPECT_EQ(sfzc->R2L_BusGetStringArray("sample", 0, 1)->size(), 3u);
    // Four bytes, although three regions are loaded: the record doesn't contain them.
    EXPECT_EQ(Save(sfzc), (std::vector<uint8_t>{0x69, 0x07, 0, 0}));
}
