// Translated texts compared byte for byte (or by the lines a case is about) with the texts the
// language's rules give, without the assembler.
#include "code/dsp/DspTranslator.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string T(const std::string& text)
{
    return Translate(CString(text)).Str();
}

bool Contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

TEST(DspGolden, MultiplyByAConstant)
{
    EXPECT_EQ(T("streamin a; streamout b; b = a*2;"),
              "streamin a;\r\nstreamout b;\r\nfloat _F_2=2;\r\n"
              "\r\n// '*' Operator\r\nmovaps xmm0,a;\r\nmulps xmm0,_F_2;\r\n"
              "\r\n// Assignment to 'b'\r\nmovaps b,xmm0;\r\n");
}

TEST(DspGolden, DeclarationBlockGroupsFiveNamesOfOneType)
{
    EXPECT_EQ(T("float a, b, c, d, e, f; int g;"),
              "float a, b, c, d, e;\r\nfloat f;\r\nint g;\r\n");
    EXPECT_EQ(T("float a; int b; float c;"), "float a;\r\nint b;\r\nfloat c;\r\n");
    EXPECT_EQ(T("float a[16] = rand(0,1);"), "float a[16]= rand(0,1);\r\n");
    EXPECT_EQ(T("float x = 0.5, y; int n[0x10];"), "float x= 0.5, y;\r\nint n[16];\r\n");
}

struct GoldenRow
{
    const char* text;
    const char* expected; // a piece of the output
};

class DspGoldenPieces : public ::testing::TestWithParam<GoldenRow>
{
};

TEST_P(DspGoldenPieces, OutputHoldsThePiece)
{
    const std::string out = T(GetParam().text);
    EXPECT_TRUE(Contains(out, GetParam().expected)) << GetParam().text << "\n---\n" << out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DspGoldenPieces,
    ::testing::Values(
        // reads and selections
        GoldenRow{"float x, y; y = x{1}(3);",
                  "\r\n// Deal with channel selection/broadcast of float/int operand 'x'\r\n"
                  "movaps xmm0,x;\r\nshufps xmm0,xmm0,255; \r\nandps xmm0,_m_0100; \r\n"},
        GoldenRow{"float x, y; y = x{1}(3);", "_m_0100={0,0xffffffff,0,0}"},
        GoldenRow{"float x, y; y = x(2);", "shufps xmm0,xmm0,170; \r\n"},
        GoldenRow{"float x, y; y = x{0,1,2,3};", "\r\n// Assignment to 'y'\r\nmovaps xmm0,x;\r\n"},
        GoldenRow{
            "double d, e; e = d{1,2};",
            "xorps xmm0,xmm0;\r\nmovhpd xmm0,d[1];\r\nxorps xmm1,xmm1;\r\nmovlpd xmm1,d[2];\r\n"},
        // hop and loops
        GoldenRow{"float x; hop(4) { x = x + 1; }",
                  "\r\n// Hop {\r\npush eax;\r\nmov eax,3;\r\nand eax,ecx;\r\njnz hop13;\r\n"},
        GoldenRow{"float x; hop(4) { x = x + 1; }", "hop13:\r\npop eax;\r\n// } Hop\r\n"},
        GoldenRow{"float x; loop(2) { x = x + 1; }",
                  "\r\n// Loop (2) {\r\npush eax;\r\nmov eax,2;\r\nloop17:\r\npush eax;\r\n"},
        GoldenRow{"float x; loop(2) { x = x + 1; }",
                  "pop eax;\r\ndec eax;\r\njg loop17; \r\npop eax;\r\n// } Loop\r\n"},
        GoldenRow{
            "float x, n; loop(n) { x = x + 1; }",
            "\r\n// Loop (using term) {\r\npush eax;\r\nmovaps xmm0,n;\r\n"
            "minps xmm0,_F_32768;\r\nmovaps _f_tmp,xmm0;\r\nfld _f_tmp[0]; fistp _f_tmp[0];\r\n"
            "mov eax,_f_tmp[0];\r\n"},
        GoldenRow{"float x; stage(0x2) { x = 1; }", "stage2;\r\n"},
        GoldenRow{"float x; stage(0) { x = 1; }", "stage0;\r\n"},
        // int multiplication and power
        GoldenRow{"int a, b, c; c = a * b;",
                  "push eax;\r\nmov eax,a[0]; imul eax,b[0]; mov __i_st1[0],eax; \r\n"},
        GoldenRow{"int a, b, c; c = a ^ b;", "\t_pow"},
        GoldenRow{"int a, b, c; c = a ^ b;", "\tmov edx,a[0];\r\n\tmov ecx,b[0];\r\n"},
        // sin1 and cos1 in both target sections
        GoldenRow{"float x, y; y = sin1(x);",
                  "x86_64;\r\n\tpush eax;\r\n\tmov ecx,_f_tmp[0]; mov rax,sine; fld "
                  "[ecx*4+rax];fstp _f_tmp[0]; \r\n"},
        GoldenRow{"float x, y; y = sin1(x);",
                  "x86_32;\r\n\tmov ecx,_f_tmp[0]; fld [ecx*4+sine]; fstp _f_tmp[0]; \r\n"},
        GoldenRow{"float x, y; y = cos1(x);",
                  "\tmov ecx,_f_tmp[0]; \tmov rax,sine; fld [ecx*4+rax];\tfstp _f_tmp[0];\r\n"},
        GoldenRow{"float x, y; y = cos1(x);",
                  "\tmov ecx,_f_tmp[0]; \tfld [ecx*4+sine]; \tfstp _f_tmp[0];\r\n"},
        GoldenRow{"float x, y; y{1} = sin1(x);",
                  "x86_64;\r\n\tpush eax;\r\n\tmov ecx,_f_tmp[1]; mov rax,sine; fld "
                  "[ecx*4+rax];fstp _f_tmp[1]; \r\n\tpop eax;"},
        GoldenRow{"float x, y; y(3) = exp(x);", "\t// SSE Channel 4\r\n"},
        GoldenRow{"float x, y; y = exp(x);", "_F_2P71828183=2.71828183"},
        // folding texts
        GoldenRow{"float y; y = abs(-3);", "\r\n// 'Abs' Function -> optimized out"},
        GoldenRow{"float a[16], y; y = a[20];",
                  "\r\n// Array index range check->optimized out\r\n\r\n// Read from 'a[15]'\r\n"
                  "movaps xmm0,a[60];\r\n"},
        GoldenRow{"double a[4], y; y = a[2];", "movaps xmm0,a[8];\r\nmovaps xmm1,a[10];\r\n"},
        GoldenRow{"float y; y = 1 + 2 > 3;", "\r\n// Comparison -> optimized out"},
        // assignments
        GoldenRow{"float x, y; y{0,2} = x;",
                  "push eax;\r\nmov eax,x[0]; mov y[0],eax;\r\nmov eax,x[2]; mov y[2],eax;\r\n"
                  "pop eax;\r\n"},
        GoldenRow{"double x, d; d{1} = x;", "dfld x[1]; dfstp d[1];\r\n"},
        GoldenRow{"float x, y; y(2) = x;", "shufps xmm0,xmm0,170; \r\nmovaps y,xmm0;\r\n"},
        GoldenRow{"float a[4], x; a[3] = x;",
                  "\r\n// Assignment to 'a[3]'\r\nmovaps xmm0,x;\r\nmovaps a[12],xmm0;\r\n"},
        GoldenRow{"float a[4], x; a[2] += x;", "movaps xmm0,a[8];\r\n"},
        // casts and unary
        GoldenRow{
            "float x; double d; d = x;",
            "\r\n// -> Cast operand to double \r\ncvtps2pd xmm0,x;\r\ncvtps2pd xmm1,x[2];\r\n"},
        GoldenRow{"int i, j; j = abs(i);", "psrad xmm1,32;\r\n"},
        GoldenRow{"int i, j; j = sign(i);", "psrad xmm0,31;\r\npor xmm0,_I_1;\r\n"},
        GoldenRow{"float x, y; y = -x;", "xorps xmm0,xmm0;\r\nsubps xmm0,x;\r\n"},
        GoldenRow{"float x, y; y = x < 1;", "cmpps xmm0,_F_1,1;\r\n"},
        GoldenRow{"float x, y; y = max(x, y);", "movaps xmm0,y;\r\nmaxps xmm0,x;\r\n"},
        // PI is a double constant; DPI keeps all its digits when materialised
        GoldenRow{"double d; d = d + DPI;", "_D_3P1415926535897931=3.1415926535897931"},
        GoldenRow{"# COMPATIBILITY_3_0_8 // x\r\nfloat PI, y; y = PI;",
                  "# COMPATIBILITY_3_0_8\r\nfloat PI, y;"}),
    PARAM_NAME_FROM(text));

TEST(DspGolden, InvariantNamesAreDeclaredOnce)
{
    // A mask used twice is declared once; a user's name of a temporary's form survives.
    const std::string out = T("float x, y, _f_tmp; y = x{0} + x{0}; y = sin1(x) + _f_tmp;");
    EXPECT_EQ(out.find("_m_1000="), out.rfind("_m_1000=")) << out;
    EXPECT_TRUE(Contains(out, "_f_tmp_2")) << out;
}

TEST(DspGolden, AnIndexReadsSelectionStaysWithTheIndex)
{
    // x{1} in the index used to carry its channel list over to the element read, which then
    // zeroed lanes 0, 2 and 3 of the element.
    const std::string out = T("float a[4], x, y; y = a[x{1}];");
    EXPECT_TRUE(Contains(out, "andps xmm0,_m_0100; \r\n")) << out;
    EXPECT_FALSE(Contains(out, ",0;\r\n")) << out;
    EXPECT_TRUE(Contains(out, "mov eax,_i_tmp[0]; mov eax,a[eax]; mov __f_st1[0],eax;\r\n")) << out;
}

TEST(DspGolden, SyntaxErrorsGiveTheHeaderAlone)
{
    CDspTranslator t;
    for (const char* text :
         {"float x; float x;", "float x; x = 1; float y;", "float PI;", "float x; hop(3) { }",
          "float x; x = - 2;", "float x; /* x = 1;", "float x; x = true;", "float x x;",
          "float a[0];", "eax = 1;", "float sine;"})
    {
        const DspTranslation r = t.TranslateDetailed(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.text.Str(), "") << text;
        EXPECT_GE(r.errorOffset, 0) << text;
    }
    const DspTranslation c =
        t.TranslateDetailed("# COMPATIBILITY_3_0_8 // remove\r\nfloat x; x = y;");
    EXPECT_EQ(c.text.Str(), "# COMPATIBILITY_3_0_8\r\n");
    EXPECT_FALSE(c.ok);
}
} // namespace
