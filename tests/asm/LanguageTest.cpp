// The assembler language: tokens, names, numbers, directives, declarations, operands and the
// driver's labels, errors and displacement scaling.
#include "AsmTestUtil.h"
#include "platform/debuglog/DebugOutput.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

using asmtest::AsmHex;

namespace
{
struct Accept
{
    const char* text;
    bool accepted;
    int kind = 2;
};

const Accept kTexts[] = {
    {"", true},
    {"  // only a comment\r\n /* and another */ ", true},
    {"ret; // trailing", true},
    {"ret; /* unterminated", false},
    {"ret", false},
    {"float a, a;", false},
    {"float a; int a;", false},
    {"float a; float b = a;", false},
    {"stage2; ret;", true},
    {"stage 2; ret;", true},
    {"stage4;", false},
    {"x86_64_32; ret;", true},
    {"x86 ; ret;", true},
    {"x86_32; add eax, 1;", true},
    {"x86_32; add eax, ;", false},
    {"float sine;", false},
    {"float PI;", false},
    {"# COMPATIBILITY_3_0_8\nfloat sine; float PI;", true},
    {"ret; # COMPATIBILITY_3_0_8", false},
    {"float sine2; float eaxy; mov eax, sine2; mov eax, eaxy;", true},
    {"mov eax, 0X10;", false},
    {"int a = 2147483648;", false},
    {"int a = 0xFFFFFFFF;", true},
    {"int a = 0x100000000;", false},
    {"float a[0];", false},
    {"float a[-1];", false},
    {"float a[0x10];", true},
    {"float a[2147483647];", true},
    {"bool b[4] = rand(0,1);", false},
    {"float v = {1, 2, 3};", false},
    {"float v = {1, 2, 3, 4};", true},
    {"float a[4] = rand();", true},
    {"mov eax, [eax + 4];", false},
    {"mov eax, [eax +4];", true},
    {"mov eax, [4 + eax];", true},
    {"mov eax, [sine+eax*4];", true, 1},
    {"mov eax, [sine+eax*4];", false},
    {"mov eax, sine;", true, 1},
    {"mov eax, sine;", false},
    {"mov rax, sine;", true},
    {"mov rax, sine + 4;", false},
    {"mov eax, sine +4;", true, 1},
    {"jmp loop1; loop1:", true},
    {"float loop1; jmp loop1;", true}, // the memory form of jmp
    {"jmp sine;", true, 1},
    {"jmp sine;", false},
    {"__const K; mov eax, K+4;", true, 1},
    {"__const K; float K;", false},
    {"mov rax, 5000000000;", true},
    {"shl eax, 0x100;", false},
    {"shl eax, 0xff;", true},
    {"st: ret;", true},
    {"jz l; je l; l:", true},
};

class Language : public ::testing::TestWithParam<Accept>
{
};

TEST_P(Language, AcceptsExactlyTheLanguage)
{
    const Accept& a = GetParam();
    auto code = AssembleCode(CString(a.text), a.kind);
    EXPECT_EQ(!code->HasError(), a.accepted) << a.text << " (kind " << a.kind << ")";
}

INSTANTIATE_TEST_SUITE_P(Texts, Language, ::testing::ValuesIn(kTexts), PARAM_NAME_FROM(text));

TEST(Assembler, SyntaxErrorEmptiesTheCodeAndReportsTheRest)
{
    kestrune::DebugOutputCapture capture;
    auto code = AssembleCode("float x; add eax, 1; bogus eax;\nret;", 2);
    EXPECT_TRUE(code->HasError());
    EXPECT_EQ(code->GetSectionSize(1), 0);
    EXPECT_TRUE(code->Variables().empty());
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0].Str(), "ASM Code Error near: bogus eax;\nret;\r\n");
}

// Once set, the error flag stays set even when a jump before the error names a label that is
// defined only after it.
TEST(Assembler, ErrorFlagSurvivesAMissingLabel)
{
    auto code = AssembleCode("jmp later; bogus; later: ret;", 2);
    EXPECT_TRUE(code->HasError());
    EXPECT_EQ(code->GetSectionSize(1), 0);
}

TEST(Assembler, MissingLabelEmptiesTheCode)
{
    auto code = AssembleCode("float x; jmp nowhere; ret;", 2);
    EXPECT_FALSE(code->HasError());
    EXPECT_EQ(code->GetSectionSize(1), 0);
    EXPECT_TRUE(code->Variables().empty());
    // labels pair only within their stage
    EXPECT_EQ(AsmHex("stage 1; l: ret; stage 2; jmp l;"), "");
    auto both = AssembleCode("stage 1; l: ret; jmp l; stage 2; l: cdq; jmp l;", 2);
    EXPECT_EQ(asmtest::Hex(*both, 2), "C3 E9 FA FF FF FF");
    EXPECT_EQ(asmtest::Hex(*both, 1), "99 E9 FA FF FF FF");
}

TEST(Assembler, FirstLabelDefinitionWins)
{
    EXPECT_EQ(AsmHex("l: ret; l: jmp l;"), "C3 E9 FA FF FF FF");
}

TEST(Assembler, DisplacementsCountElements)
{
    struct Case
    {
        const char* text;
        int addend;
    };
    const Case cases[] = {
        {"double d; mov eax, d[3];", 24}, {"float f; mov eax, f[3];", 12},
        {"int i; mov eax, i[3];", 12},    {"double d; mov eax, d[3 byte];", 3},
        {"mov eax, u[3];", 12},           {"mov eax, u[0x10 byte];", 16},
        {"mov eax, u[0x10];", 64},        {"memrefin m; mov eax, m[3];", 24},
    };
    for (const Case& c : cases)
    {
        auto code = AssembleCode(c.text, 2);
        ASSERT_FALSE(code->HasError()) << c.text;
        const CVar* v = code->Variables().back().get();
        ASSERT_EQ(v->GetReferenceCount(), 1) << c.text;
        EXPECT_EQ(v->GetReference(0)->addend, c.addend) << c.text;
    }
    // a name declared after its use counts 4 bytes an element, whatever its type
    auto code = AssembleCode("mov eax, late[3]; double late;", 2);
    ASSERT_FALSE(code->HasError());
    EXPECT_EQ(code->FindVariable("late")->GetReference(0)->addend, 12);
}

TEST(Assembler, ArchitectureBlocks)
{
    EXPECT_EQ(AsmHex("x86_32; add eax, 1; x86_64; ret;"), "C3");
    EXPECT_EQ(AsmHex("x86_32; add eax, 1; x86; ret;", 1), "81 C0 01 00 00 00 C3");
    auto code = AssembleCode("x86_32; float y; l: jmp l;", 2);
    EXPECT_FALSE(code->HasError());
    EXPECT_NE(code->FindVariable("y"), nullptr); // declarations are not guarded
    EXPECT_EQ(code->GetSectionSize(1), 0);
}

TEST(Assembler, Immediates)
{
    EXPECT_EQ(AsmHex("mov rax, -1;"), "48 B8 FF FF FF FF FF FF FF FF");
    EXPECT_EQ(AsmHex("mov rax, 0xFFFFFFFF;"), "48 B8 FF FF FF FF 00 00 00 00");
    EXPECT_EQ(AsmHex("add eax, 0xFFFFFFFF;"), "81 C0 FF FF FF FF");
}

TEST(Declarations, Variables)
{
    auto code = AssembleCode(
        "float a, b = 0.5, c = {1,2,3,4}, d = 0x3f800000; int i = 0x10; bool t = 2, f = false;"
        "double z = 1e3;",
        2);
    ASSERT_FALSE(code->HasError());
    auto lanes = [&](const char* n)
    { return dynamic_cast<const CVarFloat*>(code->FindVariable(n))->Lanes(); };
    EXPECT_EQ(lanes("a"), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(lanes("b"), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(lanes("c"), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(lanes("d")[2], 1.0f);
    EXPECT_EQ(dynamic_cast<const CVarInt*>(code->FindVariable("i"))->Lanes()[0], 16);
    EXPECT_EQ(dynamic_cast<const CVarInt*>(code->FindVariable("t"))->Lanes()[1], -1);
    EXPECT_EQ(dynamic_cast<const CVarInt*>(code->FindVariable("f"))->Lanes()[3], 0);
    EXPECT_EQ(dynamic_cast<const CVarDouble*>(code->FindVariable("z"))->Lanes()[0], 1000.0);
}

TEST(Declarations, Arrays)
{
    auto code =
        AssembleCode("float r[8] = rand(-1, 1), s[8] = rand(5), t[8] = rand(), u[8], v[2] = 0.25;"
                     "int w[3] = rand(2, 9); bool b[4] = true;",
                     2);
    ASSERT_FALSE(code->HasError());
    auto fa = [&](const char* n)
    { return dynamic_cast<const CVarFloatArray*>(code->FindVariable(n)); };
    EXPECT_EQ(fa("r")->initKind, 2);
    EXPECT_EQ(fa("r")->randLow, -1.0f);
    EXPECT_EQ(fa("r")->randHigh, 1.0f);
    EXPECT_EQ(fa("s")->randLow, 0.0f);
    EXPECT_EQ(fa("s")->randHigh, 5.0f);
    EXPECT_EQ(fa("t")->randLow, 0.0f);
    EXPECT_EQ(fa("t")->randHigh, 1.0f);
    EXPECT_EQ(fa("u")->initKind, 0);
    EXPECT_EQ(fa("v")->initKind, 1);
    EXPECT_EQ(fa("v")->fill, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(fa("r")->GetCount(), 8);
    const auto* w = dynamic_cast<const CVarIntArray*>(code->FindVariable("w"));
    EXPECT_EQ(w->randLow, 2);
    EXPECT_EQ(w->randHigh, 9);
    const auto* b = dynamic_cast<const CVarIntArray*>(code->FindVariable("b"));
    EXPECT_EQ(b->fill[0], -1);
    EXPECT_EQ(b->initKind, 1);
}

TEST(Declarations, Connectors)
{
    auto code = AssembleCode(
        "streamin a, b; floatarrayin t[256]; polyintin p; streamdoubleout o; intarrayin ia[4];"
        "memin mm[16]; memrefin m; memarrayrefin ma; polyboolout pb; __const K;",
        2);
    ASSERT_FALSE(code->HasError());
    const auto& in = code->Inputs();
    ASSERT_EQ(in.size(), 8u);
    EXPECT_EQ(in[0], (CompiledCodeConnector{"a", 39}));
    EXPECT_EQ(in[1], (CompiledCodeConnector{"b", 39}));
    EXPECT_EQ(in[2], (CompiledCodeConnector{"t", 23}));
    EXPECT_EQ(in[3], (CompiledCodeConnector{"p", 5}));
    EXPECT_EQ(in[4], (CompiledCodeConnector{"ia", 24}));
    EXPECT_EQ(in[5], (CompiledCodeConnector{"mm", 35}));
    EXPECT_EQ(in[6], (CompiledCodeConnector{"m", 35}));
    EXPECT_EQ(in[7], (CompiledCodeConnector{"ma", 36}));
    ASSERT_EQ(code->Outputs().size(), 2u);
    EXPECT_EQ(code->Outputs()[0], (CompiledCodeConnector{"o", 45}));
    EXPECT_EQ(code->Outputs()[1], (CompiledCodeConnector{"pb", 25}));
    EXPECT_EQ(dynamic_cast<const CVarFloatArray*>(code->FindVariable("t"))->inputIndex, 2);
    EXPECT_EQ(dynamic_cast<const CVarFloatArray*>(code->FindVariable("t"))->initKind, 3);
    EXPECT_EQ(dynamic_cast<const CVarIntArray*>(code->FindVariable("ia"))->inputIndex, 4);
    EXPECT_EQ(dynamic_cast<const CVarMemRef*>(code->FindVariable("m"))->inputIndex, 6);
    EXPECT_NE(dynamic_cast<const CVarFloat*>(code->FindVariable("p")), nullptr);
    EXPECT_NE(dynamic_cast<const CVarDouble*>(code->FindVariable("o")), nullptr);
    EXPECT_EQ(code->FindVariable("K"), nullptr);
    EXPECT_EQ(code->Variables().size(), 10u);
}
} // namespace
