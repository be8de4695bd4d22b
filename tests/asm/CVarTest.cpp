// Code variables: stream records at the current and older versions (the older ones written by
// tests/fixtures/cvar/make_fixtures.py with Python's struct), binding into one lane, filling
// from inputs, the memory-reference records, references and patch-site bounds.
#include "code/asm/CVar.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/MemoryBlock.h"
#include "platform/app/CAppSettings.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <unistd.h>

namespace
{
// Fixture files end with these four bytes behind the record. A reader that takes one field too
// many or too few no longer finds the value at the place it stops.
constexpr int32_t kMarker = 0x1234ABCD;

// A file that cannot be opened yields an empty vector rather than an error, so a caller that
// depends on the data has to check for emptiness itself.
std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/cvar/" + name + ".bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the tag and the record as the compiled-code loader does.
std::unique_ptr<CVar> LoadRecord(const std::vector<uint8_t>& bytes, int version,
                                 bool* markerFollows = nullptr)
{
    // The tag is read here because Load starts behind it, while Save writes the tag itself. An
    // unknown tag returns null and leaves markerFollows untouched. A stream that ends early leaves
    // this function as a CArchiveException.
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    auto var = CVar::CreateByTag(ar.ReadValue<uint8_t>());
    if (!var)
        return nullptr;
    var->Load(ar, version);
    // Exactly four bytes must be left, and they must be the marker. The size is tested first, so
    // the marker is not read when the reader stopped somewhere else.
    if (markerFollows)
        *markerFollows = ar.BytesRemaining() == 4 && ar.ReadValue<int32_t>() == kMarker;
    return var;
}

// The result begins with the type tag, so it can be handed straight to LoadRecord. Save takes no
// version: what comes out is the layout that LoadRecord reads as 156.
std::vector<uint8_t> SaveRecord(const CVar& var)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    var.Save(ar);
    return file.Data();
}

// The index is a separate member of five classes, so each is tried in turn. The result -1 has two
// meanings: the type has no input index, or it has one that is itself -1.
int InputIndexOf(const CVar* v)
{
    if (auto* a = dynamic_cast<const CVarFloatArray*>(v))
        return a->inputIndex;
    if (auto* a = dynamic_cast<const CVarIntArray*>(v))
        return a->inputIndex;
    if (auto* a = dynamic_cast<const CVarDoubleArray*>(v))
        return a->inputIndex;
    if (auto* m = dynamic_cast<const CVarMemRef*>(v))
        return m->inputIndex;
    if (auto* m = dynamic_cast<const CVarMemArrayRef*>(v))
        return m->inputIndex;
    return -1;
}

// Listed in the order of the references. The listing text prints section and position but no
// addend, so the tests compare addends through this.
std::vector<int32_t> Addends(const CVar& v)
{
    std::vector<int32_t> a;
    for (const CVarReference& r : v.References())
        a.push_back(r.addend);
    return a;
}

// One fixture file and what must come out of it. The version is not stored in the record, so the
// row has to supply it to the loader.
struct FixtureCase
{
    const char* file;
    int version;
    int tag;
    const char* dump;
    int32_t offset;
    std::vector<int32_t> addends;
    int inputIndex;
};

// In the expected text a reference reads as section.position, so "1.10," is position 10 in section
// 1. Addends have a column of their own because the text omits them: int_v120 lists "1.2,3.40,"
// and carries 8 and 0. Rows at 141 and below hold one value that fills four lanes, which is why
// their lanes are equal, while the 156 rows can differ from lane to lane.
const FixtureCase kFixtures[] = {
    {"float_v141", 141, 1, "x={0.500000,0.500000,0.500000,0.500000}\r\n  1.10,\r\n", 4256, {8}, -1},
    {"float_v156", 156, 1, "x={1.000000,2.000000,3.000000,4.000000}\r\n  1.10,\r\n", 4256, {8}, -1},
    {"int_v120", 120, 3, "k={-1,-1,-1,-1}\r\n  1.2,3.40,\r\n", 4272, {8, 0}, -1},
    {"int_v156", 156, 3, "k={-1,0,7,-2147483648}\r\n  1.2,\r\n", 4272, {8}, -1},
    {"double_v141",
     141,
     4,
     "d={2.500000,2.500000,2.500000,2.500000}\r\n  2.6,\r\n",
     4288,
     {16},
     -1},
    {"double_v156",
     156,
     4,
     "d={0.250000,-1.500000,10000000000.000000,0.000000}\r\n  2.6,\r\n",
     4288,
     {24},
     -1},
    {"float_v30",
     30,
     1,
     "old={-3.000000,-3.000000,-3.000000,-3.000000}\r\n  2.300,0.0,\r\n",
     4112,
     {12, 0},
     -1},
    {"floatarray_v37", 37, 2, "fa[8]=Zero\r\n  1.4,\r\n", 4304, {4}, -1},
    // arrays fed by an input list nothing after their name and count
    {"floatarray_v137_mode3", 137, 2, "fa[8]  1.4,\r\n", 4304, {4}, -1},
    {"floatarray_v141_mode1",
     141,
     2,
     "fa[3]={0.750000,0.750000,0.750000,0.750000}\r\n",
     4304,
     {},
     -1},
    {"floatarray_v156_mode1",
     156,
     2,
     "fa[3]={1.000000,2.000000,3.000000,4.000000}\r\n",
     4304,
     {},
     -1},
    {"floatarray_v156_mode2",
     156,
     2,
     "fa[16]=rand(-1.000000,1.000000)\r\n  1.8,\r\n",
     4304,
     {0},
     -1},
    {"floatarray_v156_mode3", 156, 2, "fa[4]", 4304, {}, 1},
    {"floatarray_v156_mode7", 156, 2, "fa[4]", 4304, {}, -1},
    {"intarray_v141_mode1", 141, 6, "ia[2]={9,9,9,9}\r\n  1.12,\r\n", 4400, {4}, -1},
    {"intarray_v156_mode2", 156, 6, "ia[2]=rand(-5,5)\r\n", 4400, {}, -1},
    {"intarray_v137_mode3", 137, 6, "ia[2]", 4400, {}, 4},
    {"doublearray_v141_mode1",
     141,
     5,
     "da[2]={-0.500000,-0.500000,-0.500000,-0.500000}\r\n",
     4432,
     {},
     -1},
    {"doublearray_v156_mode2",
     156,
     5,
     "da[2]=rand(0.000000,2.000000)\r\n  3.20,\r\n",
     4432,
     {32},
     -1},
    {"doublearray_v156_mode0", 156, 5, "da[2]=Zero\r\n", 4432, {}, -1},
    {"memref_v120", 120, 7, "mem\r\n  1.3,1.9,\r\n", 4496, {24, 32}, 0},
    {"memref_v156", 156, 7, "mem\r\n  1.3,\r\n", 4496, {24}, 0},
    {"memarrayref_v156", 156, 8, "ma\r\n  1.3,\r\n", 4544, {40}, 1},
};

// Each row is loaded at its own version and compared with the table. Rows at 156 are also saved
// again and must match the file without its four marker bytes. Then each proper prefix of the
// record, starting with the empty one where even the tag is missing, must throw. The loop bound is
// written as cut + 4 < size so that the unsigned size is never reduced below zero.
TEST(CVarRecord, FixturesOfEveryVersionRead)
{
    for (const FixtureCase& c : kFixtures)
    {
        SCOPED_TRACE(c.file);
        const auto bytes = ReadFixture(c.file);
        // A missing fixture reads as empty and is reported here, instead of as an archive
        // exception from the load below. Being an ASSERT, it ends the test and skips the remaining
        // rows.
        ASSERT_FALSE(bytes.empty());
        bool marker = false;
        auto var = LoadRecord(bytes, c.version, &marker);
        ASSERT_NE(var, nullptr);
        EXPECT_TRUE(marker) << "the reader stops exactly at the record's end";
        EXPECT_EQ(var->GetTypeTag(), c.tag);
        EXPECT_EQ(var->Dump().Str(), c.dump);
        EXPECT_EQ(var->GetOffset(), c.offset);
        EXPECT_EQ(Addends(*var), c.addends);
        EXPECT_EQ(InputIndexOf(var.get()), c.inputIndex);
        // The newest layout is what the writer writes, byte for byte.
        if (c.version == 156)
            EXPECT_EQ(SaveRecord(*var), std::vector<uint8_t>(bytes.begin(), bytes.end() - 4));
        // Every shorter stream fails as a read failure, never reads past its end.
        for (size_t cut = 0; cut + 4 < bytes.size(); ++cut)
            EXPECT_THROW(LoadRecord(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)),
                                    c.version),
                         CArchiveException)
                << cut;
    }
}

// The committed records are what the oracle script writes now.
TEST(CVarRecord, FixturesAreTheOraclesOutput)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("kestrune_cvar_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The script leaves its files in the current directory, hence the cd first. The single quotes
    // keep paths with spaces in one piece.
    const std::string cmd = "cd '" + dir.string() + "' && /usr/bin/python3 '" + KESTRUNE_FIXTURES +
                            "/cvar/make_fixtures.py'";
    if (std::system(cmd.c_str()) != 0)
    {
        // GTEST_SKIP returns from the test, so the directory has to be removed before it.
        fs::remove_all(dir);
        GTEST_SKIP() << "python3 is needed to run the oracle";
    }
    for (const FixtureCase& c : kFixtures)
    {
        std::ifstream in(dir / (std::string(c.file) + ".bin"), std::ios::binary);
        const std::vector<uint8_t> fresh{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        // EXPECT rather than ASSERT, so a difference does not leave the loop and the directory is
        // still removed at the end.
        EXPECT_EQ(fresh, ReadFixture(c.file)) << c.file;
    }
    fs::remove_all(dir);
}

// An old record loaded and saved again is written in the newest layout and reads back equal.
TEST(CVarRecord, OldRecordsAreSavedInTheNewestLayout)
{
    // The 156 rows run through here as well. For an older row such as float_v141 the single 0.5 is
    // loaded into four lanes, saved as four values, and must read back the same at 156.
    for (const FixtureCase& c : kFixtures)
    {
        SCOPED_TRACE(c.file);
        auto var = LoadRecord(ReadFixture(c.file), c.version);
        ASSERT_NE(var, nullptr);
        const auto saved = SaveRecord(*var);
        auto back = LoadRecord(saved, 156);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Dump(), var->Dump());
        EXPECT_EQ(back->GetOffset(), var->GetOffset());
        EXPECT_EQ(Addends(*back), Addends(*var));
        EXPECT_EQ(InputIndexOf(back.get()), InputIndexOf(var.get()));
        // Saving the reloaded variable must give the same bytes again, so the conversion settles
        // after one pass.
        EXPECT_EQ(SaveRecord(*back), saved);
    }
}

// A case holds a factory rather than an object because the tests change what they get, for example
// its offset and binding, and each needs a fresh one.
struct RoundTripCase
{
    const char* name;
    std::function<std::unique_ptr<CVar>()> make;
};

// Builds an array variable of class A and lets setup fill in the members that its kind needs. The
// offset depends on the count: 4 elements give 4256 + 16 * 4 = 4320.
template <class A> std::unique_ptr<CVar> Array(int count, int kind, auto setup)
{
    auto a = std::make_unique<A>("arr", count);
    a->initKind = kind;
    setup(*a);
    a->SetOffset(4256 + 16 * count);
    a->AddReference(2, 4, 1);
    // Position 70000 does not fit in 16 bits and the addend is negative, so a field stored too
    // narrow or without its sign would show up in the round trip.
    a->AddReference(70000, -8, 3);
    return a;
}

// Shared by the round-trip and the clone test. The cases cover tags 1 to 8, and for the float
// array the kinds 0 to 3. A new variable class needs a case here to be covered by both tests.
const RoundTripCase kRoundTrips[] = {
    {"float",
     [] {
         // Four different lanes, so a value copied from one lane to the others cannot pass
         // unnoticed.
         return std::make_unique<CVarFloat>("f", std::array<float, 4>{1, -2, 3.5f, 0});
     }},
    {"int",
     [] {
         return std::make_unique<CVarInt>("i", std::array<int32_t, 4>{-1, 0, 2, 3});
     }},
    {"double",
     [] {
         return std::make_unique<CVarDouble>("d", std::array<double, 4>{0.1, 0.2, 0.3, 0.4});
     }},
    {"float array zero", [] { return Array<CVarFloatArray>(4, 0, [](auto&) {}); }},
    {"float array lanes",
     [] {
         return Array<CVarFloatArray>(4, 1, [](auto& a) { a.fill = {1, 2, 3, 4}; });
     }},
    {"float array random",
     []
     {
         return Array<CVarFloatArray>(2, 2,
                                      [](auto& a)
                                      {
                                          a.randLow = -3;
                                          a.randHigh = 3;
                                      });
     }},
    {"float array input",
     [] { return Array<CVarFloatArray>(5, 3, [](auto& a) { a.inputIndex = 2; }); }},
    {"int array lanes",
     [] {
         return Array<CVarIntArray>(3, 1, [](auto& a) { a.fill = {-4, 5, -6, 7}; });
     }},
    {"int array random",
     []
     {
         return Array<CVarIntArray>(3, 2,
                                    [](auto& a)
                                    {
                                        a.randLow = -100;
                                        a.randHigh = 100;
                                    });
     }},
    {"int array input",
     [] { return Array<CVarIntArray>(1, 3, [](auto& a) { a.inputIndex = 0; }); }},
    {"double array lanes",
     [] {
         return Array<CVarDoubleArray>(2, 1, [](auto& a) { a.fill = {0.5, 1.5, 2.5, 3.5}; });
     }},
    {"double array random",
     []
     {
         return Array<CVarDoubleArray>(2, 2,
                                       [](auto& a)
                                       {
                                           a.randLow = 10;
                                           a.randHigh = 20;
                                       });
     }},
    {"double array input",
     [] { return Array<CVarDoubleArray>(2, 3, [](auto& a) { a.inputIndex = 3; }); }},
    {"memory reference",
     []
     {
         auto m = std::make_unique<CVarMemRef>("mem");
         m->inputIndex = 1;
         m->SetOffset(4320);
         m->AddReference(3, 24, 1);
         return m;
     }},
    {"memory-array reference",
     []
     {
         auto m = std::make_unique<CVarMemArrayRef>("ma");
         // Unlike the memory reference above, this one has no references, so an empty list goes
         // through the record too.
         m->inputIndex = 0;
         m->SetOffset(4368);
         return m;
     }},
};

// Compares the reloaded variable member by member, then saves it once more. The final byte
// comparison also catches a stored field that none of the accessors above it shows.
TEST(CVarRecord, RoundTripAtTheCurrentVersion)
{
    for (const RoundTripCase& c : kRoundTrips)
    {
        SCOPED_TRACE(c.name);
        auto var = c.make();
        const auto bytes = SaveRecord(*var);
        EXPECT_EQ(bytes[0], var->GetTypeTag());
        auto back = LoadRecord(bytes, 156);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetTypeTag(), var->GetTypeTag());
        EXPECT_EQ(back->GetName(), var->GetName());
        EXPECT_EQ(back->Dump(), var->Dump());
        EXPECT_EQ(back->GetOffset(), var->GetOffset());
        EXPECT_EQ(back->GetDataSize(), var->GetDataSize());
        // ASSERT, because the loop dereferences GetReference(i), which is null beyond the end of
        // the list.
        ASSERT_EQ(back->GetReferenceCount(), var->GetReferenceCount());
        for (int i = 0; i < var->GetReferenceCount(); ++i)
        {
            EXPECT_EQ(back->GetReference(i)->position, var->GetReference(i)->position);
            EXPECT_EQ(back->GetReference(i)->section, var->GetReference(i)->section);
            EXPECT_EQ(back->GetReference(i)->addend, var->GetReference(i)->addend);
        }
        EXPECT_EQ(InputIndexOf(back.get()), InputIndexOf(var.get()));
        EXPECT_EQ(SaveRecord(*back), bytes);
    }
}

TEST(CVarRecord, FourLanesKeptAtTheCurrentVersionOneValueBefore142)
{
    // The lanes differ from each other, so a loader that repeated the first one would fail here.
    CVarFloat f("x", {1, 2, 3, 4});
    auto bytes = SaveRecord(f);
    auto back = LoadRecord(bytes, 156);
    EXPECT_EQ(dynamic_cast<CVarFloat&>(*back).Lanes(), (std::array<float, 4>{1, 2, 3, 4}));
    // the 141 fixture: the one value in every lane
    auto old = LoadRecord(ReadFixture("float_v141"), 141);
    EXPECT_EQ(dynamic_cast<CVarFloat&>(*old).Lanes(),
              (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
}

// Corrupt records take the archive's error path.
TEST(CVarRecord, CorruptRecordsAreRefused)
{
    // a reference into section 4
    auto bytes = ReadFixture("float_v156");
    // Tag 1, name "x" with its length byte 2, four floats 16, offset 4, reference count 2 and
    // position 4 add up to 29, the index of the section byte.
    const size_t sectionByte = 1 + 2 + 16 + 4 + 2 + 4;
    // Makes sure the index still hits the section, which is 1 in this fixture. Should the layout
    // move, the test stops here instead of damaging some other field.
    ASSERT_EQ(bytes[sectionByte], 1);
    bytes[sectionByte] = 4;
    EXPECT_THROW(LoadRecord(bytes, 156), CArchiveException);
    // a negative reference count
    bytes = ReadFixture("float_v156");
    // This is index 24, the high byte of the 16-bit count at 23. The count 1 is stored as 01 00
    // and becomes 01 FF, which is -255 as a signed value.
    bytes[1 + 2 + 16 + 4 + 1] = 0xFF;
    EXPECT_THROW(LoadRecord(bytes, 156), CArchiveException);
    // a negative element count
    bytes = ReadFixture("floatarray_v156_mode3");
    // Tag 1 and name "fa" with its length byte 3 put the 32-bit count at index 4, so index 7 is
    // its high byte. Setting the top bit there turns 4 into a negative number.
    bytes[1 + 3 + 3] = 0x80;
    EXPECT_THROW(LoadRecord(bytes, 156), CArchiveException);
    // an unknown tag has no class
    EXPECT_EQ(CVar::CreateByTag(0), nullptr);
    // The tags in use run from 1 to 8, so 0 and 9 are the neighbours on either side. Tag 0 is what
    // the base class reports for itself.
    EXPECT_EQ(CVar::CreateByTag(9), nullptr);
}

// The reference count is 16 bits on file: a longer list is refused, not written as a record
// that reads back as something else.
TEST(CVarRecord, TooManyReferencesAreNotWritten)
{
    // 32767 is the largest signed 16-bit number and must still be saved. One reference more would
    // read back as -32768.
    CVarFloat v("x");
    for (int i = 0; i < 32767; ++i)
        v.AddReference(i, 0, 1);
    EXPECT_NO_THROW(SaveRecord(v));
    v.AddReference(0, 0, 1);
    EXPECT_THROW(SaveRecord(v), CArchiveException);
}

// ---- sizes, listing, references -------------------------------------------------------------

TEST(CVar, ElementAndDataSizes)
{
    struct Row
    {
        std::unique_ptr<CVar> var;
        int element;
        int data;
    };
    // An array element takes four lanes: 5 float elements need 5 * 4 * 4 = 80 bytes and 5 double
    // elements 5 * 4 * 8 = 160. The element size is that of a single lane. A negative count gives
    // a size of 0, not a negative one.
    Row rows[] = {
        {std::make_unique<CVar>(), 0, 0},
        {std::make_unique<CVarFloat>(), 4, 16},
        {std::make_unique<CVarInt>(), 4, 16},
        {std::make_unique<CVarDouble>(), 8, 32},
        {std::make_unique<CVarFloatArray>("a", 5), 4, 80},
        {std::make_unique<CVarIntArray>("a", 5), 4, 80},
        {std::make_unique<CVarDoubleArray>("a", 5), 8, 160},
        {std::make_unique<CVarMemRef>(), 8, 48},
        {std::make_unique<CVarMemArrayRef>(), 8, 64},
        {std::make_unique<CVarFloatArray>("neg", -3), 4, 0},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(r.var->GetElementSize(), r.element) << r.var->Dump();
        EXPECT_EQ(r.var->GetDataSize(), r.data) << r.var->Dump();
    }
}

// The base class can be instantiated but does not come out of CreateByTag. Callers of Clone have
// to expect null from it.
TEST(CVar, BaseListsItselfAndHasNoClone)
{
    CVar base;
    EXPECT_EQ(base.GetTypeTag(), 0);
    EXPECT_STREQ(base.GetRuntimeClassName(), "CVar");
    EXPECT_STREQ(CVar::CreateByTag(CVar::TagDoubleArray)->GetRuntimeClassName(), "CVarDoubleArray");
    EXPECT_STREQ(CVar::CreateByTag(CVar::TagMemArrayRef)->GetRuntimeClassName(), "CVarMemArrayRef");
    EXPECT_EQ(base.Dump().Str(), "CVar\r\n");
    EXPECT_EQ(base.Clone(), nullptr);
    uint8_t data[16] = {};
    EXPECT_TRUE(base.Bind(nullptr, data, 0));
    EXPECT_EQ(base.GetData(), data);
}

// References stay in the order they were added and are not sorted, so 1.10 is listed before 0.3.
// An index outside the list gives null.
TEST(CVar, ReferencesListAndCopy)
{
    CVarFloat v("x");
    EXPECT_EQ(v.DumpReferences().Str(), "");
    v.AddReference(10, 4, 1);
    EXPECT_EQ(v.DumpReferences().Str(), "  1.10,\r\n");
    v.AddReference(3, 0, 0);
    EXPECT_EQ(v.Dump().Str(), "x={0.000000,0.000000,0.000000,0.000000}\r\n  1.10,0.3,\r\n");
    EXPECT_EQ(v.GetReferenceCount(), 2);
    EXPECT_EQ(v.GetReference(-1), nullptr);
    EXPECT_EQ(v.GetReference(2), nullptr);
    EXPECT_EQ(v.GetReference(1)->position, 3);
    CVarInt target("t");
    // This reference must be gone afterwards: CopyReferences replaces the target's list instead of
    // appending to it, and brings the addends along.
    target.AddReference(99, 0, 2);
    v.CopyReferences(&target);
    EXPECT_EQ(target.DumpReferences().Str(), "  1.10,0.3,\r\n");
    EXPECT_EQ(target.GetReference(0)->addend, 4);
}

TEST(CVar, ClonesKeepValuesOffsetAndReferencesButNotTheBinding)
{
    uint8_t data[64] = {};
    for (const RoundTripCase& c : kRoundTrips)
    {
        SCOPED_TRACE(c.name);
        auto var = c.make();
        // The array and memory cases come with offsets above 4000, far outside this 64-byte
        // buffer, so the offset is cleared before binding.
        var->SetOffset(0);
        var->Bind(nullptr, data, 0);
        auto clone = var->Clone();
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetTypeTag(), var->GetTypeTag());
        EXPECT_EQ(clone->Dump(), var->Dump());
        EXPECT_EQ(clone->GetOffset(), var->GetOffset());
        EXPECT_EQ(Addends(*clone), Addends(*var));
        EXPECT_EQ(InputIndexOf(clone.get()), InputIndexOf(var.get()));
        // The data pointer belongs to the one variable that was bound. A clone has to be bound
        // itself before its data can be used.
        EXPECT_EQ(clone->GetData(), nullptr);
        EXPECT_EQ(clone->GetInput(), nullptr);
    }
}

TEST(CVar, LargeArraysWarnOncePerRun)
{
    // The flag lives in the application settings, which outlast a single test. It is cleared so
    // that an earlier warning cannot suppress the one expected here.
    GetAppSettings()->m_largeArrayWarningGiven = false;
    kestrune::MessageCapture capture;
    // The limit itself is still silent and one element more warns. The third array is just as
    // large but stays silent, because the flag is set by then. The warning does not shorten the
    // array, as the count check at the end shows.
    CVarFloatArray small("s", kLargeCodeArrayElements);
    EXPECT_TRUE(capture.Texts().empty());
    CVarFloatArray large("l", kLargeCodeArrayElements + 1);
    CVarDoubleArray again("d", kLargeCodeArrayElements + 1);
    EXPECT_EQ(capture.Texts().size(), 1u);
    EXPECT_TRUE(GetAppSettings()->m_largeArrayWarningGiven);
    EXPECT_EQ(large.GetCount(), kLargeCodeArrayElements + 1);
}

// The sites a variable patches lie inside its code; a site that does not is never written.
TEST(CVar, PatchSitesOutsideTheirSectionAreNeverWritten)
{
    struct Site
    {
        int32_t position;
        int32_t section;
        bool written;
    };
    // The section holds 8 bytes and a patch is 4 wide, so position 4 is the last that fits (4 + 4
    // = 8) and 5 would run one byte over. Sections 4 and -1 do not exist, and section 0 exists but
    // is empty.
    const Site sites[] = {{0, 1, true},   {4, 1, true},  {5, 1, false},  {8, 1, false},
                          {-1, 1, false}, {0, 4, false}, {0, -1, false}, {0, 0, false}};
    for (const Site& s : sites)
    {
        CompiledCode code;
        for (int i = 0; i < 8; ++i)
            code.EmitByte(0xEE);
        auto var = std::make_unique<CVarFloat>("x");
        var->AddReference(s.position, 16, s.section);
        code.AddVariable(std::move(var));
        // The value written is offset plus addend. With 16 taken off here and the addend 16 above,
        // the field becomes 0x11223344, stored low byte first as 44 33 22 11.
        code.SetVariableOffset("x", 0x11223344 - 16);
        std::vector<uint8_t> expected(8, 0xEE);
        if (s.written)
            for (int i = 0; i < 4; ++i)
                expected[size_t(s.position + i)] = uint8_t(0x11223344 >> (8 * i));
        EXPECT_EQ(std::vector<uint8_t>(code.GetSectionData(1), code.GetSectionData(1) + 8),
                  expected)
            << s.position << " " << s.section;
        // The variable keeps its new offset even when its site was refused.
        EXPECT_EQ(code.FindVariable("x")->GetOffset(), 0x11223344 - 16);
    }
}
} // namespace
