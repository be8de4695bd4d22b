// Where tokens end, pinned as a table: keywords that prefix other keywords or identifiers,
// names that start with a register or a reserved name, comments and white space between
// tokens, unterminated comments, numbers at the edges of their ranges, and the text a syntax
// error reports. Each row gives the bytes of the default stage (or "error") and the debugger
// message.
#include "AsmTestUtil.h"
#include "platform/debuglog/DebugOutput.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

namespace
{
struct Row
{
    const char* text;
    int kind;
    const char* hex; // section 1, or "error"
    const char* message;
};

const Row kRows[] = {
    {"float eaxy; mov eax, eaxy;", 2, "8B 85 00 00 00 00", ""},
    {"float xmm0x; movaps xmm1, xmm0x;", 2, "error",
     "ASM Code Error near: movaps xmm1, xmm0x;\r\n"},
    {"float xmm8; movaps xmm1, xmm8;", 2, "0F 28 8D 00 00 00 00", ""},
    {"float xmm0; movaps xmm1, xmm0;", 2, "error",
     "ASM Code Error near: float xmm0; movaps xmm1, xmm0;\r\n"},
    {"float st; fld st;", 2, "D9 85 00 00 00 00", ""},
    {"float stx; fld stx; fld st ( 3 );", 2, "D9 85 00 00 00 00 D9 C3", ""},
    {"st(1): ret;", 2, "error", "ASM Code Error near: st(1): ret;\r\n"},
    {"fld1; fldpi; fld x1; fst y; fstp y;", 2,
     "D9 E8 D9 EB D9 85 00 00 00 00 D9 95 00 00 00 00 D9 9D 00 00 00 00", ""},
    {"ret;ret;", 2, "C3 C3", ""},
    {"rets;", 2, "error", "ASM Code Error near: rets;\r\n"},
    {"ret: jmp ret;", 2, "E9 FB FF FF FF", ""},
    {"float sinex; fld sinex;", 2, "D9 85 00 00 00 00", ""},
    {"float sine; fld sine;", 2, "error", "ASM Code Error near: float sine; fld sine;\r\n"},
    {"# COMPATIBILITY_3_0_8\nfloat sine; fld sine;", 2, "D9 85 00 00 00 00", ""},
    {"__const K; mov eax, K+4; mov eax, K-4;", 1, "C7 C0 04 00 00 00 C7 C0 FC FF FF FF", ""},
    {"__const K; mov eax, K + 4;", 1, "error", "ASM Code Error near: mov eax, K + 4;\r\n"},
    {"__const K; mov eax, Kx;", 1, "8B 85 00 00 00 00", ""},
    {"__const xmm0abc; mov eax, xmm0abc;", 1, "C7 C0 00 00 00 00", ""},
    {"float xmm0abc; xmm0abc: jmp xmm0abc;", 2, "E9 FB FF FF FF", ""},
    {"mov/*c*/eax,//x\n 1 ;", 2, "C7 C0 01 00 00 00", ""},
    {"add eax , 1 ; add  eax,[ebp+4112] ;", 2, "81 C0 01 00 00 00 03 85 10 10 00 00", ""},
    {"mov eax, [ ebp +4112 ];", 2, "8B 85 10 10 00 00", ""},
    {"mov eax, [eax+ebx*2-8]; mov eax, [8*edi+64]; mov eax, v[ecx*4+2]; mov eax, v[ 3 byte ];", 2,
     "8B 84 58 F8 FF FF FF 8B 04 FD 40 00 00 00 8B 84 8D 00 00 00 00 8B 85 00 00 00 00", ""},
    {"mov eax, v[ 3 /* c */ byte ]; mov eax, [rsi]; mov eax, [esp+8];", 2,
     "8B 85 00 00 00 00 8B 06 8B 84 24 08 00 00 00", ""},
    {"__const K; mov eax, [K+eax+4]; mov eax, [4+K]; mov eax, [eax*2+K-4];", 1,
     "8B 80 04 00 00 00 8B 05 04 00 00 00 8B 04 45 FC FF FF FF", ""},
    {"ret /* x */; ret;/**/ret; // end", 2, "C3 C3 C3", ""},
    {"ret; /* open", 2, "error", "ASM Code Error near: /* open\r\n"},
    {"float x; ret; mov eax, ;", 2, "error", "ASM Code Error near: mov eax, ;\r\n"},
    {"   bogus", 2, "error", "ASM Code Error near: bogus\r\n"},
    {"stage2;ret;stage 0; ret; stage3; cdq;", 2, "C3", ""},
    {"stage1x: ret;", 2, "C3", ""},
    {"int a = -2147483648; int b = +5; float c = .5, d = 1., e = -.5e-3, f = 1e+2;", 2, "", ""},
    {"float f = 1e;", 2, "error", "ASM Code Error near: float f = 1e;\r\n"},
    {"float f = - 1;", 2, "error", "ASM Code Error near: float f = - 1;\r\n"},
    {"double d = 0x3FF0000000000000; mov rax, 0x123456789;", 2, "48 B8 89 67 45 23 01 00 00 00",
     ""},
    {"mov rax, 0x12345678 9;", 2, "error", "ASM Code Error near: mov rax, 0x12345678 9;\r\n"},
    {"mov rax, -9223372036854775808; mov rax, 9223372036854775808;", 2, "error",
     "ASM Code Error near: mov rax, 9223372036854775808;\r\n"},
    {"shl eax, 256;", 2, "error", "ASM Code Error near: shl eax, 256;\r\n"},
    {"shl eax, 0x1; shl eax, 255; sar eax, cl;", 2, "C1 E0 01 C1 E0 FF D3 F8", ""},
    {"cmpps xmm1, xmm2, 0x7; cmpps xmm1, xmm2, 7;", 2, "0F C2 CA 07 0F C2 CA 07", ""},
    {"cmpps xmm1, xmm2, 8;", 2, "error", "ASM Code Error near: cmpps xmm1, xmm2, 8;\r\n"},
    {"float a[4] = rand(1), b[2] = rand(-1, 1), c[2] = {1, 2, 3, 4};", 2, "", ""},
    {"bool c[2] = rand();", 2, "error", "ASM Code Error near: bool c[2] = rand();\r\n"},
    {"memin m[0x10]; floatarrayin t[ 8 ]; movaps xmm0, m; movaps xmm0, t[4];", 2,
     "0F 28 85 00 00 00 00 0F 28 85 00 00 00 00", ""},
    {"x86_32; mov eax, sine; x86; ret;", 2, "C3", ""},
    {"a: a: jmp a;", 2, "E9 FB FF FF FF", ""},
    {"float a, b c;", 2, "error", "ASM Code Error near: float a, b c;\r\n"},
    {"float a = {1, 2, 3}, b;", 2, "error", "ASM Code Error near: float a = {1, 2, 3}, b;\r\n"},
    {"mov eax, 0x;", 2, "error", "ASM Code Error near: mov eax, 0x;\r\n"},
    {"mov eax, v[0x10 byte]; mov eax, v[-2]; mov eax, v[eax-2];", 2,
     "8B 85 00 00 00 00 8B 85 00 00 00 00 8B 84 05 00 00 00 00", ""},
    {"movaps xmm0, [eax+ebx*2+4 byte];", 2, "0F 28 84 58 04 00 00 00", ""},
    {"movaps xmm0,xmm1;movss xmm0,xmm1;movsd xmm0,xmm1;", 2, "0F 28 C1 F3 0F 10 C1 F2 0F 10 C1",
     ""},
    {"push eax; push rax; pop rbx; push 5; push x;", 2, "50 50 5B 68 05 00 00 00 FF B5 00 00 00 00",
     ""},
    {"mov eax, ebx; mov [eax], 5; mov eax, 4;", 1, "8B C3 C7 00 05 00 00 00 C7 C0 04 00 00 00", ""},
    {"cvtsi2ss xmm0, eax; cvtss2si eax, xmm1; movd xmm0, eax; movd eax, xmm0;", 2,
     "F3 0F 2A C0 F3 0F 2D C1 66 0F 6E C0 66 0F 7E C0", ""},
    {"fxch st(1); fadd st(0), st(3); faddp st(2), st(0);", 2, "D9 C9 D8 C3 DE C2", ""},
    {"jne L; L: je L; call L;", 2, "0F 85 00 00 00 00 0F 84 FA FF FF FF E8 F5 FF FF FF", ""},
    {"#COMPATIBILITY_3_0_8", 2, "", ""},
    {"float PI; ", 2, "error", "ASM Code Error near: float PI; \r\n"},
    {"fld PI; fld KT_SAMPLE_POS_OFFSET; mov eax, KT_IS_POLY_PROCESS;", 2,
     "D9 85 00 00 00 00 D9 85 30 10 00 00 8B 85 90 10 00 00", ""},
    {"float f = true, g = false, h = 0x3f800000; int i = true;", 2, "", ""},
    {"imul eax, ebx, 5; imul eax, 5; test eax, 1; xchg eax, ebx;", 2,
     "69 C3 05 00 00 00 69 C0 05 00 00 00 F7 C0 01 00 00 00 87 C3", ""},
    {"streamin a, b; streamout c; polyintin p; ret", 2, "error", "ASM Code Error near: ret\r\n"},
    {"ret;\n/* unterminated at the end\n", 2, "error",
     "ASM Code Error near: /* unterminated at the end\n\r\n"},
};

class Tokens : public ::testing::TestWithParam<Row>
{
};

TEST_P(Tokens, BytesAndErrorText)
{
    const Row& r = GetParam();
    kestrune::DebugOutputCapture capture;
    EXPECT_EQ(asmtest::AsmHex(r.text, r.kind), r.hex) << r.text;
    const auto texts = capture.Texts();
    EXPECT_EQ(texts.empty() ? std::string() : texts[0].Str(), r.message) << r.text;
    EXPECT_LE(texts.size(), 1u) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Table, Tokens, ::testing::ValuesIn(kRows), PARAM_NAME_FROM(text));
} // namespace
