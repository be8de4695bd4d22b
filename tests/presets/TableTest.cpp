// The plain-text preset table: the writer's layout byte for byte, and the reader, which also
// takes the "with Ordering" form, ignores case in its header words and reads the current
// program's one column.
#include "platform/text/StringUtils.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace presettest;

namespace
{
// Two programs: a float "Gain", a string "Tag" and a two-element float array "Env", in that
// order.
struct TableRig : PresetRig
{
    TableRig()
    {
        gain = Item<CInstPresetFloat>();
        tag = Item<CInstPresetString>();
        env = Item<CInstPresetFloatArray>();
        Source(gain, 2, kString)->s = "Gain";
        Source(tag, 2, kString)->s = "Tag";
        Source(env, 4, kString)->s = "Env";
        Order(gain, 9, 0.0f);
        Order(tag, 4, 1.0f);
        LoadPayload(env,
                    [](CArchive& ar)
                    {
                        ar << int32_t(2) << int32_t(2) << 0.1f << 0.3f << 0.2f << 0.4f << uint8_t(0)
                           << 0.1f << 0.3f << 2.0f;
                    });
        TestSource* g = Source(gain, 1, kFloat);
        TestSource* t = Source(tag, 1, kString);
        SetProgramCount(2);
        const float gains[] = {0.5f, 0.75f};
        const char* tags[] = {"abc", "def"};
        for (int p = 0; p < 2; ++p)
        {
            manager->SetProgram(p, true, true);
            g->f = gains[p];
            g->Fire();
            t->s = tags[p];
            t->Fire();
        }
        manager->SetProgram(0, true, true);
    }
    void Order(CInst* item, int input, float order)
    {
        TestSource* o = Source(item, input, kFloat);
        o->f = order;
        o->Fire();
    }
    CInstPresetFloat* gain;
    CInstPresetString* tag;
    CInstPresetFloatArray* env;
};

const char kExample[] = "Preset Table Format\r\n"
                        "Number of programs = 2\r\n"
                        "Number of parameters = 3\r\n"
                        "\r\n"
                        "Parameter\tType\tA\tB\r\n"
                        "Gain\tFloat\t0.500000\t0.750000\r\n"
                        "Tag\tString\tabc\tdef\r\n"
                        "Env\tFloat Array\t(2)\r\n"
                        "1\t\t0.100000\t0.200000\r\n"
                        "2\t\t0.300000\t0.400000\r\n";
} // namespace

TEST(PresetTable, TheWriterGivesTheExampleByteForByte)
{
    TableRig r;
    PresetNameList names{"A", "B"};
    CString text;
    EXPECT_EQ(r.manager->WritePresetTable(text, names, false), 2);
    EXPECT_EQ(text, kExample);
    // Missing names are filled in zero-based; the current program alone has one column.
    PresetNameList none;
    r.manager->WritePresetTable(text, none, false);
    EXPECT_EQ(none, (PresetNameList{"Program 0", "Program 1"}));
    PresetNameList one;
    EXPECT_EQ(r.manager->WritePresetTable(text, one, true), 1);
    EXPECT_EQ(one, (PresetNameList{"Program"}));
    EXPECT_NE(text.Find("Gain\tFloat\t0.500000\r\n"), -1);
}

TEST(PresetTable, TheReaderTakesBothHeadersAndAnyCase)
{
    const CString ordered = "Preset Table Format with Ordering\r\n"
                            "Number of programs = 2\r\n"
                            "Number of parameters = 3\r\n"
                            "\r\n"
                            "Parameter\tType\tOrder\tA\tB\r\n"
                            "Gain\tFloat\t0\t0.500000\t0.750000\r\n"
                            "Tag\tString\t1\tabc\tdef\r\n"
                            "Env\tFloat Array\t2\t(2)\r\n"
                            "1\t\t0.100000\t0.200000\r\n"
                            "2\t\t0.300000\t0.400000\r\n";
    CString lower = kExample;
    const std::string head = "Preset Table Format\r\nNumber of programs = 2\r\n"
                             "Number of parameters = 3";
    lower.Str().replace(0, head.size(),
                        "preset table format\r\nnumber of programs=2\r\nnumber of parameters=3");
    for (const CString& text : {CString(kExample), ordered, lower})
    {
        TableRig r;
        r.gain->L2R_SetNProgs(2, 0, true);
        r.tag->L2R_SetNProgs(2, 0, true);
        r.env->L2R_SetNProgs(2, 0, true);
        PresetNameList names;
        ASSERT_TRUE(r.manager->ReadPresetTable(text, names, false)) << text.GetString();
        EXPECT_EQ(names, (PresetNameList{"A", "B"}));
        EXPECT_EQ(r.gain->GetStored(), (std::vector<float>{0.5f, 0.75f}));
        EXPECT_EQ(r.tag->GetStored(), (std::vector<CString>{"abc", "def"}));
        EXPECT_EQ(r.env->GetStored()[1], (std::vector<float>{0.2f, 0.4f}));
    }
}

// Hosts often set a comma-decimal locale; the table's numbers stay C-locale numbers both ways.
TEST(PresetTable, ACommaDecimalLocaleChangesNeitherTheTextNorTheValues)
{
    const std::string saved =
        std::setlocale(LC_ALL, nullptr) ? std::setlocale(LC_ALL, nullptr) : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps generates it)";
    {
        TableRig r;
        PresetNameList written{"A", "B"};
        CString text;
        r.manager->WritePresetTable(text, written, false);
        EXPECT_EQ(text, kExample);
        r.gain->L2R_SetNProgs(2, 0, true);
        PresetNameList names;
        ASSERT_TRUE(r.manager->ReadPresetTable(CString(kExample), names, false));
        EXPECT_EQ(r.gain->GetStored(), (std::vector<float>{0.5f, 0.75f}));
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(PresetTable, ATextThatIsNoTableIsRefusedAndChangesNothing)
{
    TableRig r;
    CString text = kExample;
    text.Str().erase(text.Str().find("Number of parameters"), 26);
    PresetNameList names;
    EXPECT_FALSE(r.manager->ReadPresetTable(text, names, false));
    EXPECT_EQ(r.gain->GetStored(), (std::vector<float>{0.5f, 0.75f}));
    EXPECT_FALSE(r.manager->ReadPresetTable("Preset Table", names, false));
}

TEST(PresetTable, NamesWithTabsAreEscaped)
{
    TableRig r;
    PresetNameList names{"a\tb", "B"};
    CString text;
    r.manager->WritePresetTable(text, names, false);
    EXPECT_NE(text.Find("Parameter\tType\ta\\tb\tB\r\n"), -1);
    PresetNameList read;
    ASSERT_TRUE(r.manager->ReadPresetTable(text, read, false));
    EXPECT_EQ(read[0], "a\tb");
}
