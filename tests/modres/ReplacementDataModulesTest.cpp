// The replacement modules of retired data, memory, file, array, graph and debug components:
// each test loads the record of a retired type as an old schematic holds it (type id,
// position, caption, old payload), links test sources and sinks to the stand-in's connectors,
// feeds it and checks what comes out. The memory readers answer what Python's struct reads
// from the same bytes; the stream readers give, sample for sample, what the primitive they
// are built from gives beside them; the FFT family answers numpy's transform, magnitudes and
// phases, and shows the payload of the old record until it computes.
#include "catalogue/ComponentFactory.h"
#include "code/asm/MemoryBlock.h"
#include "components/retired/CInstDeprecated.h"
#include "engine/CInstStreamBase.h"
#include "engine/CSynthRooms.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CModuleContents.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/StreamPrimitiveHarness.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using namespace modeltest;

namespace
{
constexpr int kMem = kConnectorTypeMem;
constexpr int kMemArray = kConnectorTypeMemArray;
constexpr int kStream = kConnectorTypeStream;
constexpr int kView = kConnectorTypeView;
constexpr int kAny = kConnectorTypeTemplate;

// The record of a retired component as an old schematic holds it: type id, grid position,
// caption (empty: the replacement's is kept), then the old payload.
std::vector<uint8_t> RetiredRecord(int16_t typeId, const std::vector<uint8_t>& payload = {},
                                   const char* caption = "")
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar << typeId << static_cast<int16_t>(10) << static_cast<int16_t>(4) << CString(caption);
    ar.Write(payload.data(), payload.size());
    ar.Close();
    return file.Data();
}

// The payload of the retired FFT family: the two results as counted float arrays.
std::vector<uint8_t> ArrayRecords(const std::vector<float>& first, const std::vector<float>& second)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    for (const std::vector<float>* a : {&first, &second})
    {
        ar << static_cast<int32_t>(a->size());
        for (float v : *a)
            ar << v;
    }
    ar.Close();
    return file.Data();
}

// Loads the record into `parent` through the factory, as a module's contents reader does
// (`add` puts the new component into the contents before it reads its record); the whole
// record must be consumed.
CInstDeprecated* LoadRetired(CInstCustom* parent, const std::vector<uint8_t>& record,
                             const std::function<void(CInstDeprecated*)>& add)
{
    CMemFile file(record);
    CArchive ar(&file, CArchive::load);
    const int16_t typeId = ar.ReadValue<int16_t>();
    CInst* c = CreateComponent(parent, typeId, parent->GetSynth(), 0, 0);
    auto* dep = dynamic_cast<CInstDeprecated*>(c);
    EXPECT_NE(dep, nullptr) << typeId;
    if (!dep)
    {
        delete c;
        return nullptr;
    }
    add(dep);
    dep->LoadBin(ar, kSchematicFileVersion);
    EXPECT_EQ(ar.BytesRemaining(), 0u) << typeId;
    return dep;
}

class MemSource : public TestSource
{
  public:
    explicit MemSource(CInstCustom* parent) : TestSource(parent, kMem) {}
    MemoryBlock* R2L_GetMem(uint32_t, int) override { return block; }
    MemoryBlock* block = nullptr;
};

class MemArraySource : public TestSource
{
  public:
    explicit MemArraySource(CInstCustom* parent) : TestSource(parent, kMemArray) {}
    MemoryBlockArray* R2L_GetMemArray(uint32_t, int) override { return blocks; }
    MemoryBlockArray* blocks = nullptr;
};

// A sink that runs a check at each trigger it receives.
class ProbeSink : public TestSink
{
  public:
    ProbeSink(CInstCustom* parent, int type) : TestSink(parent, type) {}
    void L2R_TriggerId(uint32_t stamp, int index) override
    {
        if (onTrigger)
            onTrigger();
        TestSink::L2R_TriggerId(stamp, index);
    }
    std::vector<float>* PullFloatArray() { return m_inputs[0]->R2L_GetFloatArray(NewStamp()); }
    MemoryBlock* PullMem() { return m_inputs[0]->R2L_GetMem(NewStamp()); }
    std::function<void()> onTrigger;
};

// A block over bytes the test owns.
struct Bytes
{
    explicit Bytes(std::vector<uint8_t> b, int channels = 1) : bytes(std::move(b))
    {
        block.data = reinterpret_cast<float*>(bytes.data());
        block.bytes = static_cast<int32_t>(bytes.size());
        block.channels = channels;
    }
    std::vector<uint8_t> bytes;
    MemoryBlock block;
};

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (uint8_t b : bytes)
    {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

std::string Joined(const std::vector<float>& values)
{
    std::ostringstream out;
    out.precision(9);
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

std::vector<float> Split(const std::string& line)
{
    std::vector<float> values;
    std::istringstream in(line);
    for (std::string v; std::getline(in, v, ',');)
        values.push_back(std::stof(v));
    return values;
}

std::vector<std::string> Oracle(const std::vector<std::string>& args)
{
    return pythonoracle::Lines(pythonoracle::Run("modres/data_modules.py", args));
}

void ExpectFloats(const std::vector<float>* got, const std::vector<float>& want, float tolerance)
{
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR((*got)[i], want[i], tolerance) << "element " << i;
}

class ReplacementDataModulesTest : public ::testing::Test
{
  protected:
    // None of the stand-ins shows a message, loading or working.
    void TearDown() override { EXPECT_TRUE(messages.Texts().empty()); }
    CInstDeprecated* Load(int16_t typeId, const std::vector<uint8_t>& payload = {})
    {
        return LoadRetired(t.root, RetiredRecord(typeId, payload),
                           [this](CInstDeprecated* dep) { Place(t.root, dep); });
    }
    template <class S> S* Into(CInst* module, int input, S* source)
    {
        Place(t.root, source);
        Wire(t.root, source, 0, module, input);
        return source;
    }
    TestSource* Source(CInst* module, int input, int type)
    {
        return Into(module, input, new TestSource(t.root, type));
    }
    ProbeSink* Sink(CInst* module, int output, int type)
    {
        auto* sink = Place(t.root, new ProbeSink(t.root, type));
        Wire(t.root, module, output, sink, 0);
        return sink;
    }

    kestrune::MessageCapture messages;
    TestEngine t;
};

// A short payload of each retired id that has one: the displays' 8 bytes, empty lists, a
// module GUI record (panel place and size, edge bits, a body rectangle, not shown) and empty
// FFT results.
std::vector<uint8_t> OldPayload(int16_t id)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    if (id == 26 || id == 48)
        ar << static_cast<int64_t>(0);
    else if (id == 120)
        ar << static_cast<int32_t>(0) << static_cast<int32_t>(0);
    else if (id == 156)
        ar << static_cast<int32_t>(0);
    else if (id == 146)
        ar << 1.0f << 2.0f << 12.0f << 8.0f << static_cast<uint8_t>(0x03)
           << static_cast<uint8_t>(0x01) << 1.0f << 1.0f << 8.0f << 6.0f << static_cast<uint8_t>(0);
    else if (CInstDeprecated::GetPayloadReaderType(id))
        ar << static_cast<int32_t>(0) << static_cast<int32_t>(0);
    ar.Close();
    return file.Data();
}

std::vector<int> Types(const std::vector<CInstInput*>& connectors)
{
    std::vector<int> types;
    for (CInstInput* c : connectors)
        types.push_back(c->GetType());
    return types;
}

std::vector<int> Types(const std::vector<CInstOutput*>& connectors)
{
    std::vector<int> types;
    for (CInstOutput* c : connectors)
        types.push_back(c->GetType());
    return types;
}

// Every retired id of the family: its stand-in, its connectors in the retired component's
// order, and the components that do the work inside (each one whose class exists).
TEST_F(ReplacementDataModulesTest, EachRetiredIdLoadsItsStandInWithItsConnectorsAndWorkers)
{
    struct Row
    {
        std::vector<int16_t> retired;
        const char* caption;
        std::vector<int> ins;
        std::vector<int> outs;
        std::vector<int> workers;
    };
    const Row rows[] = {
        {{31, 201}, "Dummy", {}, {}, {}},
        {{491}, "Read Int", {kMem, kInt}, {kInt}, {378, 508, 1022, 29}},
        {{482}, "Read Nibbles", {kMem, kInt}, {kInt}, {378, 509, 507, 508, 29}},
        {{377}, "Write Byte", {kMem, kInt, kInt}, {kTrigger}, {380}},
        {{159}, "MonoToGraph", {kConnectorTypeMono, kInt}, {kFloatArray}, {233}},
        {{191}, "TextFile", {kString, kString, kTrigger}, {kString, kTrigger}, {287, 288}},
        {{156}, "WFile", {kString, kTrigger, kTrigger}, {kMem}, {340}},
        {{183}, "GtoF", {kFloatArray}, {kFloatArray}, {}},
        {{68}, "MsgLog", {kString, kTrigger}, {}, {52}},
        {{175}, "ARGBtoBitmap", {kAny, kAny, kAny}, {kAny}, {}},
        {{176}, "BmpToARGB", {kAny}, {kAny, kAny, kAny}, {}},
        {{260}, "Dbg", {kAny}, {}, {}},
        {{279}, "Debug", {kAny}, {}, {}},
        {{177}, "Graph", {kAny, kAny}, {kAny}, {}},
        {{120, 121, 124}, "Dead Primitive", {}, {}, {}},
        {{527, 621}, "Table", {kFloatArray, kTrigger}, {kMem}, {1178}},
        {{560}, "Mem2FA", {kMem}, {kFloatArray}, {1179}},
        {{341}, "MemAddress (32Bit ONLY)", {kMem}, {kInt}, {1182}},
        {{342}, "Read", {kMem, kStream}, {kStream}, {451}},
        {{349}, "Read", {kFloatArray, kStream}, {kStream}, {1129}},
        {{379}, "ReadByte", {kMem, kInt}, {kInt}, {378}},
        {{452, 363}, "Wave Array Read", {kMemArray, kStream}, {kStream}, {1183}},
        {{528, 608}, "Table Read", {kMem, kStream}, {kStream}, {1184}},
        {{660}, "vlcBitmap", {kAny, kAny}, {kAny}, {}},
        {{657}, "VLC", {kAny, kAny, kAny, kAny}, {kAny, kAny}, {}},
        {{7}, "", {}, {}, {}},
        {{26, 48}, "FFT Display", {kAny, kAny}, {kAny}, {}},
        {{146}, "GUI (deprecated)", {kView, kArea}, {kView}, {1191}},
        {{479}, "FFT", {kFloatArray, kFloatArray, kTrigger}, {kFloatArray, kFloatArray}, {1195}},
        {{480}, "iFFT", {kFloatArray, kFloatArray, kTrigger}, {kFloatArray, kFloatArray}, {1196}},
        {{504},
         "RealImg",
         {kFloatArray, kFloatArray, kTrigger},
         {kFloatArray, kFloatArray},
         {1198}},
        {{503},
         "MagPhase",
         {kFloatArray, kFloatArray, kTrigger},
         {kFloatArray, kFloatArray},
         {1197}},
        {{178}, "GraphFFT", {kFloatArray}, {kFloatArray, kFloatArray}, {1195}},
        {{163}, "GraphLines", {kView, kFloatArray}, {kView}, {230}},
    };
    for (const Row& row : rows)
        for (int16_t id : row.retired)
        {
            SCOPED_TRACE(id);
            const int reader = CInstDeprecated::GetPayloadReaderType(id);
            CInstDeprecated* dep = Load(id, OldPayload(id));
            ASSERT_NE(dep, nullptr);
            EXPECT_EQ(dep->m_caption, row.caption);
            EXPECT_EQ(Types(dep->m_inputs), row.ins);
            EXPECT_EQ(Types(dep->m_outputs), row.outs);
            const int connectors = static_cast<int>(row.ins.size() + row.outs.size());
            if (row.workers.empty())
            {
                EXPECT_EQ(dep->m_pContents->GetComponentCount(), connectors);
            }
            for (int worker : row.workers)
            {
                if (GetFactoryTable().slots[worker])
                {
                    EXPECT_NE(dep->FindComponentByType(worker), nullptr) << worker;
                }
            }
            if (reader)
            {
                EXPECT_NE(dep->FindComponentByType(reader), nullptr) << "payload reader";
            }
        }
}

// The integer readers against Python's struct: "Read Int" reads 32-bit little-endian integers
// by index, "Read Nibbles" the low then the high half of each byte, "ReadByte" the bytes.
TEST_F(ReplacementDataModulesTest, IntegerReadersAnswerWhatStructReadsFromTheBlock)
{
    Bytes block({0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x80, 0x01, 0x02,
                 0xa0, 0xfe});
    struct Case
    {
        int16_t retired;
        const char* request;
        int count;
    };
    const Case cases[] = {{491, "ints", 4}, {482, "nibbles", 32}, {379, nullptr, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.retired);
        CInstDeprecated* dep = Load(c.retired);
        ASSERT_NE(dep, nullptr);
        Into(dep, 0, new MemSource(t.root))->block = &block.block;
        TestSource* index = Source(dep, 1, kInt);
        ProbeSink* out = Sink(dep, 0, kInt);
        std::vector<int> want;
        if (c.request)
            for (const std::string& line : Oracle({c.request, Hex(block.bytes)}))
                want.push_back(std::stoi(line));
        else
            want.assign(block.bytes.begin(), block.bytes.end());
        ASSERT_EQ(want.size(), static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i)
        {
            index->i = i;
            index->Fire();
            EXPECT_EQ(out->PullInt(), want[static_cast<size_t>(i)]) << "index " << i;
        }
        EXPECT_EQ(out->triggers, c.count); // each new index once, whatever the paths inside
    }
}

// Saved again, the stand-in is an ordinary module whose inside (the constants of the integer
// reader included) computes as before.
TEST_F(ReplacementDataModulesTest, SavedAgainTheIntegerReaderStillReadsTheSameIntegers)
{
    Bytes block({0x78, 0x56, 0x34, 0x12, 0x01, 0x02, 0xa0, 0xfe});
    const std::vector<std::string> want = Oracle({"ints", Hex(block.bytes)});
    ASSERT_EQ(want.size(), 2u);
    CInstDeprecated* dep = Load(491);
    ASSERT_NE(dep, nullptr);
    const std::vector<uint8_t> saved = SaveRecord(dep);
    CMemFile file(saved);
    CArchive ar(&file, CArchive::load);
    ASSERT_EQ(ar.ReadValue<int16_t>(), 1);
    CInst* module = Place(t.root, CreateComponent(t.root, 1, &t.engine, 0, 0));
    module->LoadBin(ar, kSchematicFileVersion);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    EXPECT_EQ(dynamic_cast<CInstDeprecated*>(module), nullptr);
    Into(module, 0, new MemSource(t.root))->block = &block.block;
    TestSource* index = Source(module, 1, kInt);
    ProbeSink* out = Sink(module, 0, kInt);
    for (int i = 0; i < 2; ++i)
    {
        index->i = i;
        EXPECT_EQ(out->PullInt(), std::stoi(want[static_cast<size_t>(i)])) << i;
    }
    EXPECT_EQ(SaveRecord(module), saved);
}

TEST_F(ReplacementDataModulesTest, ByteReaderAnswersTheSentinelsOutsideTheBlockAndWithoutOne)
{
    Bytes block({1, 2, 3});
    CInstDeprecated* dep = Load(379);
    ASSERT_NE(dep, nullptr);
    auto* mem = Into(dep, 0, new MemSource(t.root));
    TestSource* index = Source(dep, 1, kInt);
    ProbeSink* out = Sink(dep, 0, kInt);
    mem->block = &block.block;
    index->i = 3;
    EXPECT_EQ(out->PullInt(), 9999);
    index->i = -1;
    EXPECT_EQ(out->PullInt(), 9999);
    mem->block = nullptr;
    index->i = 0;
    EXPECT_EQ(out->PullInt(), -9999);
}

// Each value that arrives is written at the position; the output fires after the write.
TEST_F(ReplacementDataModulesTest, WriteByteWritesEachValueAtThePositionThenFires)
{
    Bytes block(std::vector<uint8_t>(8, 0));
    CInstDeprecated* dep = Load(377);
    ASSERT_NE(dep, nullptr);
    Into(dep, 0, new MemSource(t.root))->block = &block.block;
    TestSource* position = Source(dep, 1, kInt);
    TestSource* value = Source(dep, 2, kInt);
    ProbeSink* done = Sink(dep, 0, kTrigger);
    std::vector<uint8_t> seen;
    done->onTrigger = [&] { seen = block.bytes; };

    position->i = 3;
    position->Fire(); // a position alone writes nothing
    EXPECT_EQ(block.bytes, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(done->triggers, 0);
    value->i = 0x1AB;
    value->Fire();
    EXPECT_EQ(block.bytes, (std::vector<uint8_t>{0, 0, 0, 0xAB, 0, 0, 0, 0}));
    EXPECT_EQ(seen, block.bytes);
    position->i = 8; // outside the block: ignored
    value->i = 7;
    value->Fire();
    EXPECT_EQ(block.bytes, (std::vector<uint8_t>{0, 0, 0, 0xAB, 0, 0, 0, 0}));
    EXPECT_EQ(done->triggers, 2);
}

// "Mem2FA" turns each new block into the float array of all its samples; "MemAddress" answers
// the low 32 bits of the block's address once the block arrives.
TEST_F(ReplacementDataModulesTest, BlockConvertersAnswerTheSamplesAndTheAddress)
{
    const std::vector<float> samples = {1.5f, -2.0f, 3.25f};
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    Bytes block(bytes);

    CInstDeprecated* toArray = Load(560);
    CInstDeprecated* address = Load(341);
    ASSERT_NE(toArray, nullptr);
    ASSERT_NE(address, nullptr);
    auto* mem = Place(t.root, new MemSource(t.root));
    Wire(t.root, mem, 0, toArray, 0);
    Wire(t.root, mem, 0, address, 0);
    ProbeSink* array = Sink(toArray, 0, kFloatArray);
    ProbeSink* low = Sink(address, 0, kInt);
    mem->block = &block.block;
    mem->Fire();
    ExpectFloats(array->PullFloatArray(), samples, 0);
    EXPECT_EQ(array->triggers, 1);
    EXPECT_EQ(low->PullInt(), static_cast<int32_t>(static_cast<uint32_t>(
                                  reinterpret_cast<uintptr_t>(block.bytes.data()))));
    EXPECT_EQ(low->triggers, 1);
}

TEST_F(ReplacementDataModulesTest, TextFileReadsWhenThePathComesAndAgainAfterEachSave)
{
    utilstest::TempFolder folder;
    const std::string path = folder / "notes.txt";
    std::ofstream(path, std::ios::binary) << "first\r\nline";
    CInstDeprecated* dep = Load(191);
    ASSERT_NE(dep, nullptr);
    TestSource* file = Source(dep, 0, kString);
    TestSource* text = Source(dep, 1, kString);
    TestSource* save = Source(dep, 2, kTrigger);
    ProbeSink* read = Sink(dep, 0, kString);
    ProbeSink* loaded = Sink(dep, 1, kTrigger);

    file->s = path.c_str();
    file->Fire();
    EXPECT_EQ(read->PullString(), "first\r\nline");
    EXPECT_EQ(loaded->triggers, 1);
    text->s = "second";
    save->Fire();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
    EXPECT_EQ(read->PullString(), "second");
    EXPECT_EQ(loaded->triggers, 2);
}

// The old record's samples (a counted list of doubles) are skipped; the stand-in loads the
// file it is given into a block, and clears it.
TEST_F(ReplacementDataModulesTest, WaveFileLoadsTheFileIntoABlockAndClearsIt)
{
    utilstest::TempFolder folder;
    const std::string path = folder / "tone.wav";
    const std::vector<std::string> written = Oracle({"wav", path, "16384,-8192,32767"});
    ASSERT_EQ(written.size(), 1u);
    std::vector<uint8_t> payload(4 + 2 * 8, 0x44);
    payload[0] = 2;
    payload[1] = payload[2] = payload[3] = 0;
    CInstDeprecated* dep = Load(156, payload);
    ASSERT_NE(dep, nullptr);
    TestSource* file = Source(dep, 0, kString);
    TestSource* load = Source(dep, 1, kTrigger);
    TestSource* clear = Source(dep, 2, kTrigger);
    ProbeSink* out = Sink(dep, 0, kMem);
    EXPECT_EQ(out->PullMem(), nullptr);

    file->s = path.c_str();
    load->Fire();
    MemoryBlock* block = out->PullMem();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->channels, 1);
    ASSERT_EQ(block->bytes, 12);
    const std::vector<float> want = Split(written[0]);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_FLOAT_EQ(block->data[i], want[i]) << i;
    clear->Fire();
    EXPECT_EQ(out->PullMem(), nullptr);
}

// Graphs are float arrays now: the array passes, and so does its trigger.
TEST_F(ReplacementDataModulesTest, GraphToFloatArrayPassesTheArrayOn)
{
    std::vector<float> graph = {0.5f, 1.0f, -1.0f};
    CInstDeprecated* dep = Load(183);
    ASSERT_NE(dep, nullptr);
    TestSource* in = Source(dep, 0, kFloatArray);
    ProbeSink* out = Sink(dep, 0, kFloatArray);
    in->floats = &graph;
    in->Fire();
    ExpectFloats(out->PullFloatArray(), graph, 0);
    EXPECT_EQ(out->triggers, 1);
}

// Each new cycle rebuilds the wave table: half as many tables as the cycle has samples, table t
// keeping harmonics 1 to t, as numpy's transform band-limits the cycle.
TEST_F(ReplacementDataModulesTest, TableBuildsTheBandLimitedTablesOfEachNewCycle)
{
    const std::vector<float> cycle = {0.0f, 1.0f, 0.5f, -0.25f, -1.0f, 0.75f, 0.25f, -0.5f};
    const std::vector<std::string> tables = Oracle({"tables", Joined(cycle)});
    ASSERT_EQ(tables.size(), 4u);
    for (int16_t id : {527, 621})
    {
        SCOPED_TRACE(id);
        CInstDeprecated* dep = Load(id);
        ASSERT_NE(dep, nullptr);
        TestSource* in = Source(dep, 0, kFloatArray);
        TestSource* rebuild = Source(dep, 1, kTrigger);
        ProbeSink* out = Sink(dep, 0, kMem);
        std::vector<float> values = cycle;
        in->floats = &values;
        in->Fire();
        MemoryBlock* block = out->PullMem();
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->bytes, 4 * 8 * 4);
        for (size_t table = 0; table < tables.size(); ++table)
        {
            const std::vector<float> want = Split(tables[table]);
            const std::vector<float> got(block->data + 8 * table, block->data + 8 * (table + 1));
            ExpectFloats(&got, want, 1e-6f);
        }
        values.assign(4, 1.0f); // a shorter cycle, built on the rebuild trigger
        rebuild->Fire();
        ASSERT_NE(out->PullMem(), nullptr);
        EXPECT_EQ(out->PullMem()->bytes, 4 * 4 * 2);
        EXPECT_EQ(out->triggers, 2);
    }
}

// The FFT family: the old payload shows at the outputs until the first computation; a trigger
// at input 2 computes what numpy computes.
TEST_F(ReplacementDataModulesTest, FourierStandInsShowTheOldPayloadThenComputeLikeNumpy)
{
    const std::vector<float> re = {1.0f, -0.5f, 2.0f, 0.25f, 0.0f, 1.5f, -1.0f, 0.75f};
    const std::vector<float> im = {0.5f, 0.0f, -1.0f, 1.0f, 0.25f, 0.0f, 2.0f, -0.5f};
    struct Case
    {
        int16_t retired;
        std::vector<std::string> oracle; // empty: numpy's FFT by maths/fft.py
        int direction;
    };
    const Case cases[] = {
        {479, {}, 1},
        {480, {}, -1},
        {503, {"magphase", Joined(re), Joined(im)}, 0},
        {504, {"fromphase", Joined(re), Joined(im)}, 0},
    };
    utilstest::TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.retired);
        std::vector<float> want[2];
        if (c.oracle.empty())
        {
            std::vector<double> data(re.begin(), re.end());
            data.insert(data.end(), im.begin(), im.end());
            std::ofstream(folder / "in.raw", std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()),
                       static_cast<std::streamsize>(data.size() * sizeof(double)));
            pythonoracle::Run("maths/fft.py",
                              {std::to_string(c.direction), folder / "in.raw", folder / "out.raw"});
            std::ifstream in(folder / "out.raw", std::ios::binary);
            std::vector<double> out(data.size());
            in.read(reinterpret_cast<char*>(out.data()),
                    static_cast<std::streamsize>(out.size() * sizeof(double)));
            want[0].assign(out.begin(), out.begin() + 8);
            want[1].assign(out.begin() + 8, out.end());
        }
        else
        {
            const std::vector<std::string> lines = Oracle(c.oracle);
            ASSERT_EQ(lines.size(), 2u);
            want[0] = Split(lines[0]);
            want[1] = Split(lines[1]);
        }
        CInstDeprecated* dep = Load(c.retired, ArrayRecords({7.0f, 8.0f}, {-3.0f}));
        ASSERT_NE(dep, nullptr);
        std::vector<float> a = re;
        std::vector<float> b = im;
        Source(dep, 0, kFloatArray)->floats = &a;
        Source(dep, 1, kFloatArray)->floats = &b;
        TestSource* compute = Source(dep, 2, kTrigger);
        ProbeSink* first = Sink(dep, 0, kFloatArray);
        ProbeSink* second = Sink(dep, 1, kFloatArray);
        ExpectFloats(first->PullFloatArray(), {7.0f, 8.0f}, 0);
        ExpectFloats(second->PullFloatArray(), {-3.0f}, 0);
        compute->Fire();
        ExpectFloats(first->PullFloatArray(), want[0], 1e-5f);
        ExpectFloats(second->PullFloatArray(), want[1], 1e-5f);
        EXPECT_EQ(first->triggers, 1);
        EXPECT_EQ(second->triggers, 1);
    }
}

// The graph's spectrum: computed once when the schematic's load ends, and again for every new
// graph.
TEST_F(ReplacementDataModulesTest, GraphFftComputesOnceLoadingEndsAndForEveryNewGraph)
{
    std::vector<float> graph = {1.0f, 1.0f, 1.0f, 1.0f};
    CSynthRooms::Core(t.engine).m_relinkList.clear();
    CInstDeprecated* dep = nullptr;
    {
        ModuleLoadScope loading(&t.engine);
        dep = Load(178);
    }
    ASSERT_NE(dep, nullptr);
    TestSource* in = Source(dep, 0, kFloatArray);
    ProbeSink* real = Sink(dep, 0, kFloatArray);
    ProbeSink* imaginary = Sink(dep, 1, kFloatArray);
    in->floats = &graph;
    for (CInst* queued : std::vector<CInst*>(CSynthRooms::Core(t.engine).m_relinkList))
        queued->ReLinkStreamInputs();
    ExpectFloats(real->PullFloatArray(), {1, 0, 0, 0}, 1e-7f);
    ExpectFloats(imaginary->PullFloatArray(), {0, 0, 0, 0}, 1e-7f);
    graph = {0.0f, 1.0f, 0.0f, 0.0f};
    in->Fire();
    ExpectFloats(real->PullFloatArray(), {0.25f, 0, -0.25f, 0}, 1e-7f);
    ExpectFloats(imaginary->PullFloatArray(), {0, -0.25f, 0, 0.25f}, 1e-7f);
}

// The stream readers against the primitive each is built from, run beside it in the same
// network on the same block and index: sample for sample the same output.
TEST(ReplacementDataStreamModules, StreamReadersGiveWhatTheirPrimitiveGives)
{
    std::vector<float> samples(64);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(0.37f * static_cast<float>(i)) + 0.01f * static_cast<float>(i);
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    Bytes mono(bytes);
    Bytes stereo(bytes, 2);
    MemoryBlockArray blocks;
    blocks.blocks = {stereo.block, mono.block};
    std::vector<float> array(samples.begin(), samples.begin() + 40);

    struct Case
    {
        int16_t retired;
        int primitive;
        int primitiveIndexInput; // where the primitive takes the module's stream
        int source;              // 0 a block, 1 a block array, 2 a float array
        MemoryBlock* block;
    };
    const Case cases[] = {
        {342, 451, 1, 0, &mono.block},  {342, 451, 1, 0, &stereo.block},
        {349, 1129, 1, 2, nullptr},     {452, 1183, 2, 1, nullptr},
        {363, 1183, 2, 1, nullptr},     {528, 1184, 1, 0, &mono.block},
        {608, 1184, 1, 0, &mono.block},
    };
    std::vector<float> index(300);
    for (size_t s = 0; s < index.size(); ++s)
        index[s] = 0.29f * static_cast<float>(s) - 5.0f;
    std::vector<float> frequency(300);
    for (size_t s = 0; s < frequency.size(); ++s)
        frequency[s] = 0.001f * static_cast<float>(s % 97);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.retired);
        primtest::Harness h(512);
        CInstDeprecated* dep = LoadRetired(h.Root(), RetiredRecord(c.retired),
                                           [&h](CInstDeprecated* d) { h.Place(d); });
        ASSERT_NE(dep, nullptr);
        CInstStreamBase* bare = h.Add(c.primitive);
        ASSERT_NE(bare, nullptr);
        TestSource* source = nullptr;
        if (c.source == 0)
        {
            auto* s = h.Place(new MemSource(h.Root()));
            s->block = c.block;
            source = s;
        }
        else if (c.source == 1)
        {
            auto* s = h.Place(new MemArraySource(h.Root()));
            s->blocks = &blocks;
            source = s;
        }
        else
        {
            source = h.Place(new TestSource(h.Root(), kFloatArray));
            source->floats = &array;
        }
        h.Connect(source, 0, dep, 0);
        h.Connect(source, 0, bare, 0);
        source->Fire(); // the float-array reader copies the array when it is triggered
        const std::vector<float>& stream = c.primitive == 1184 ? frequency : index;
        primtest::LaneSignals<float> lanes = primtest::Same(stream);
        lanes[1] = std::vector<float>(stream.rbegin(), stream.rend());
        h.Feed(dep, 1, lanes);
        h.Feed(bare, c.primitiveIndexInput, lanes);
        h.Run(256);
        ASSERT_EQ(h.Recorded(dep, 0), 256);
        int moving = 0;
        for (int s = 0; s < 256; ++s)
        {
            const std::array<float, 4> got = h.Lanes(dep, 0, s);
            const std::array<float, 4> want = h.Lanes(bare, 0, s);
            for (size_t lane = 0; lane < 4; ++lane)
                EXPECT_EQ(std::memcmp(&got[lane], &want[lane], 4), 0)
                    << "sample " << s << " lane " << lane << ": " << got[lane] << " vs "
                    << want[lane];
            moving += s > 0 && got[0] != h.Lanes(dep, 0, s - 1)[0];
        }
        EXPECT_GT(moving, 20); // the output follows the stream: not a constant
    }
}
} // namespace
