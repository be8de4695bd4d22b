// The host chunk of the preset manager: bank ("KtCa") and program ("KtCc") chunks round trip
// with their names, versions 1 and 2 are read, the "/C/" version tag is optional and bounded
// by inputs 7 and 8 (the plugin's own version always passes), and a refused chunk leaves every
// program as it was.
#include "components/presets/CInstPresetStorage.h"
#include "platform/text/StringUtils.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace presettest;

namespace
{
// A manager with three programs and a float (order 0), a string (order 1) and a two-element
// float array (order 2), each program holding values of its own.
struct ChunkRig : PresetRig
{
    ChunkRig()
    {
        f = Item<CInstPresetFloat>();
        s = Item<CInstPresetString>();
        a = Item<CInstPresetFloatArray>();
        ShapeArray(a, 1, 2, 2.0f);
        Order(f, 9, 0.0f);
        Order(s, 4, 1.0f);
        fValue = Source(f, 1, kFloat);
        sValue = Source(s, 1, kString);
        SetProgramCount(3);
        for (int p = 0; p < 3; ++p)
        {
            manager->SetProgram(p, true, true);
            fValue->f = 0.5f + static_cast<float>(p);
            fValue->Fire();
            sValue->s = FormatString("text %d", p);
            sValue->Fire();
            manager->SetProgramName(p, FormatString("Name %d", p));
        }
        manager->SetProgram(1, true, true);
    }
    void Order(CInst* item, int input, float order)
    {
        TestSource* o = Source(item, input, kFloat);
        o->f = order;
        o->Fire();
    }
    std::vector<uint8_t> Chunk(bool currentOnly)
    {
        void* data = nullptr;
        const int32_t size = manager->GetChunk(currentOnly, &data);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    bool Apply(const std::vector<uint8_t>& chunk, bool currentOnly)
    {
        return manager->SetChunk(chunk.data(), static_cast<int32_t>(chunk.size()), currentOnly);
    }
    // Every stored value of every item and every name, to compare before and after.
    CString State()
    {
        CString text;
        for (float v : f->GetStored())
            text += FormatString("%g,", static_cast<double>(v));
        for (const CString& v : s->GetStored())
            text += v + ",";
        for (const auto& program : a->GetStored())
            for (float v : program)
                text += FormatString("%g,", static_cast<double>(v));
        for (int p = 0; p < 3; ++p)
            text += manager->GetProgramName(p) + ",";
        return text;
    }
    // Changes every program's values and names.
    void Scramble()
    {
        for (int p = 0; p < 3; ++p)
        {
            manager->SetProgram(p, true, true);
            fValue->f = -1.0f;
            fValue->Fire();
            sValue->s = "other";
            sValue->Fire();
            manager->SetProgramName(p, "x");
        }
        a->L2R_SetNProgs(3, 0, true);
        manager->SetProgram(0, true, true);
    }
    CInstPresetFloat* f;
    CInstPresetString* s;
    CInstPresetFloatArray* a;
    TestSource* fValue;
    TestSource* sValue;
};

// A preset chunk written by hand: magic, version, programs, [index], names, items.
std::vector<uint8_t> HandChunk(const char* magic, int32_t version, int32_t programs, int32_t index,
                               const std::function<void(CArchive&)>& rest, bool tag = false,
                               int32_t tagVersion = 0)
{
    CMemFile file(256);
    {
        CArchive ar(&file, CArchive::store);
        if (tag)
            WriteChunkVersionTag(ar, tagVersion);
        ar.Write(magic, 4);
        ar << version << programs;
        if (version == 2)
            ar << index;
        rest(ar);
    }
    return file.Detach();
}
} // namespace

TEST(PresetChunk, ABankChunkRoundTripsWithItsNamesAndCurrentProgram)
{
    ChunkRig r;
    const CString before = r.State();
    const std::vector<uint8_t> bank = r.Chunk(false);
    // The tag of the plugin's version (0 here), then the bank magic.
    ASSERT_GE(bank.size(), 11u);
    EXPECT_EQ(std::string(bank.begin(), bank.begin() + 3), "/C/");
    EXPECT_EQ(std::string(bank.begin() + 7, bank.begin() + 11), "KtCa");
    r.Scramble();
    ASSERT_NE(r.State(), before);
    ASSERT_TRUE(r.Apply(bank, false));
    EXPECT_EQ(r.State(), before);
    EXPECT_EQ(r.manager->GetCurrentProgram(), 1);
    EXPECT_EQ(r.f->GetLive(), 1.5f);
    EXPECT_EQ(r.s->GetLive(), "text 1");
}

TEST(PresetChunk, AProgramChunkReplacesTheCurrentProgramAndItsName)
{
    ChunkRig r;
    const std::vector<uint8_t> program = r.Chunk(true);
    EXPECT_EQ(std::string(program.begin() + 7, program.begin() + 11), "KtCc");
    r.manager->SetProgram(2, true, true);
    ASSERT_TRUE(r.Apply(program, true));
    EXPECT_EQ(r.manager->GetCurrentProgram(), 2);
    EXPECT_EQ(r.f->GetStored(), (std::vector<float>{0.5f, 1.5f, 1.5f}));
    EXPECT_EQ(r.s->GetLive(), "text 1");
    EXPECT_EQ(r.manager->GetProgramName(2), "Name 1");
    // A program chunk is no bank chunk, and the other way round.
    EXPECT_FALSE(r.Apply(program, false));
    EXPECT_FALSE(r.Apply(r.Chunk(false), true));
}

TEST(PresetChunk, VersionOneHasNoIndexAndTheTagIsOptional)
{
    ChunkRig r;
    TestSink* version = r.Sink(r.manager, 8, kInt);
    const auto items = [](CArchive& ar)
    {
        ar << CString("One") << CString("Two");
        ar << int32_t(1) << int32_t(0) << int32_t(2) << 7.0f << 8.0f;
    };
    ASSERT_TRUE(r.Apply(HandChunk("KtCa", 1, 2, 0, items), false));
    // Without an index the first item's current program stays.
    EXPECT_EQ(r.manager->GetCurrentProgram(), 1);
    EXPECT_EQ(r.f->GetStored(), (std::vector<float>{7.0f, 8.0f, 0.0f}));
    EXPECT_EQ(r.manager->GetProgramName(0), "One");
    EXPECT_EQ(version->PullInt(), 0);
    // Version 2 with an index selects it; the tag's version is reported.
    ASSERT_TRUE(r.Apply(HandChunk("KtCa", 2, 2, 0, items, true, 12), false));
    EXPECT_EQ(r.manager->GetCurrentProgram(), 0);
    EXPECT_EQ(version->PullInt(), 12);
    // Versions other than 1 and 2 are refused.
    EXPECT_FALSE(r.Apply(HandChunk("KtCa", 3, 2, 0, items), false));
}

TEST(PresetChunk, TheVersionWindowRefusesOtherPluginsButNotTheOwnVersion)
{
    RunModeScope mode(kRunModePlugin);
    ChunkRig r;
    TestSource* low = r.Source(r.manager, 7, kInt);
    low->i = 7;
    const std::vector<uint8_t> tagged = [&]
    {
        SetPluginVendorVersion(5);
        std::vector<uint8_t> c = r.Chunk(false);
        return c;
    }();
    EXPECT_TRUE(r.Apply(tagged, false)); // the plugin's own version passes
    SetPluginVendorVersion(6);
    EXPECT_FALSE(r.Apply(tagged, false));
    SetPluginVendorVersion(0);
}

// Every prefix of a bank chunk, and chunks whose later items do not match, are refused and
// leave every program of every item, and every name, as it was.
TEST(PresetChunk, ARefusedChunkLeavesEveryProgramAsItWas)
{
    ChunkRig r;
    const std::vector<uint8_t> bank = r.Chunk(false);
    r.Scramble();
    r.manager->SetProgram(2, true, true);
    const CString before = r.State();
    for (size_t n = 0; n + 1 < bank.size(); ++n)
    {
        const std::vector<uint8_t> cut(bank.begin(), bank.begin() + static_cast<long>(n));
        EXPECT_FALSE(r.Apply(cut, false)) << n;
        ASSERT_EQ(r.State(), before) << n;
        EXPECT_EQ(r.manager->GetCurrentProgram(), 2) << n;
    }
    // The float and the string are read, then the third item's type does not match.
    const auto wrongType = [](CArchive& ar)
    {
        ar << CString("a") << CString("b") << CString("c") << int32_t(3);
        ar << int32_t(0) << int32_t(3) << 1.0f << 2.0f << 3.0f;
        ar << int32_t(2) << int32_t(3) << CString("p") << CString("q") << CString("r");
        ar << int32_t(0) << int32_t(3) << 1.0f << 2.0f << 3.0f;
    };
    EXPECT_FALSE(r.Apply(HandChunk("KtCa", 2, 3, 0, wrongType), false));
    EXPECT_EQ(r.State(), before);
    // A whole chunk whose index is negative (found by the chunk fuzzer).
    const auto oneFloat = [](CArchive& ar)
    { ar << CString("a") << int32_t(1) << int32_t(0) << 9.0f; };
    EXPECT_FALSE(r.Apply(HandChunk("KtCc", 2, 1, -2147483647, oneFloat), true));
    EXPECT_EQ(r.State(), before);
}

TEST(PresetChunk, MissingItemsTakeTheirDefaultAndSurplusItemsAreIgnored)
{
    ChunkRig r;
    const auto onlyFloat = [](CArchive& ar)
    { ar << CString("a") << int32_t(1) << int32_t(0) << int32_t(1) << 4.0f; };
    ASSERT_TRUE(r.Apply(HandChunk("KtCa", 2, 1, 0, onlyFloat), false));
    EXPECT_EQ(r.f->GetStored(), (std::vector<float>{4.0f, 0.0f, 0.0f}));
    EXPECT_EQ(r.s->GetStored(), (std::vector<CString>{"", "", ""}));
    // More programs than the items hold, or none, are refused.
    EXPECT_FALSE(r.Apply(HandChunk("KtCa", 2, 4, 0, onlyFloat), false));
    EXPECT_FALSE(
        r.Apply(HandChunk("KtCa", 2, 0, 0, [](CArchive& ar) { ar << int32_t(0); }), false));
}
