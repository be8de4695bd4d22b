// Golden bytes of the instruction encoders: the worked examples of the encodings, the address
// shapes, the form choices and the refused forms. GNU as checks every row of the form table
// separately (tests/asm_oracle); these rows pin what the language itself decides.
#include "AsmTestUtil.h"
#include "code/asm/AsmEncoder.h"
#include "code/asm/AsmForms.h"
#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <set>

using asmtest::AsmHex;

namespace
{
struct Golden
{
    const char* text;
    const char* hex; // "error" when the text must not assemble
    int kind = 2;
};

const Golden kGolden[] = {
    // register-register: the r32, r32|m form wins
    {"add eax, ecx;", "03 C1"},
    {"sub edx, ebx;", "2B D3"},
    {"cmp esi, edi;", "3B F7"},
    {"test eax, ecx;", "85 C8"},
    {"xchg eax, ecx;", "87 C1"},
    {"float x; add x, 1;", "81 85 00 00 00 00 01 00 00 00"},
    // address shapes: always disp32, never mod 01
    {"mov eax, [esp];", "8B 04 24"},
    {"mov eax, [ebp];", "8B 85 00 00 00 00"},
    {"mov eax, [ecx*4];", "8B 04 8D 00 00 00 00"},
    {"mov eax, [4*ecx];", "8B 04 8D 00 00 00 00"},
    {"mov eax, [eax];", "8B 00"},
    {"mov eax, [eax+4];", "8B 80 04 00 00 00"},
    {"mov eax, [eax +4];", "8B 80 04 00 00 00"},
    {"mov eax, [4+eax];", "8B 80 04 00 00 00"},
    {"mov eax, [esp+8];", "8B 84 24 08 00 00 00"},
    {"mov eax, [eax+ecx*4];", "8B 04 88"},
    {"mov eax, [eax+ecx*4-8];", "8B 84 88 F8 FF FF FF"},
    {"mov eax, [0x10+eax];", "8B 80 10 00 00 00"},
    {"mov eax, [4112];", "8B 05 10 10 00 00"},
    {"mov eax, [rcx];", "8B 01"},
    {"mov eax, KT_CHANNEL_MASK_OFFSET;", "8B 85 50 10 00 00"},
    {"mov eax, KT_CHANNEL_MASK_OFFSET[1];", "8B 85 50 10 00 00"},
    // moves
    {"mov rax, 5;", "48 B8 05 00 00 00 00 00 00 00"},
    {"mov rax, 5;", "C7 C0 05 00 00 00", 1},
    {"mov rax, rcx;", "8B C1", 1},
    {"mov rax, rbx;", "48 8B C3"},
    {"mov rbp, rdx;", "48 8B EA"},
    {"mov cl, eax;", "8A C8"},
    {"mov eax, cl;", "88 C8"},
    {"mov cl, esi;", "8A CE"},
    {"mov eax, 5;", "C7 C0 05 00 00 00"},
    {"mov rax, 5000000000;", "48 B8 00 F2 05 2A 01 00 00 00"},
    {"mov rax, 0x100000000;", "48 B8 00 00 00 00 01 00 00 00"},
    {"movzx rax, -1;", "48 C7 C0 FF FF FF FF"},
    {"movsxd rax, ecx;", "48 63 C1"},
    // stack, shifts, multiply, jumps
    {"push eax;", "50"},
    {"pop ecx;", "59"},
    {"push rbp;", "55"},
    {"float x; push x;", "FF B5 00 00 00 00"},
    {"push 7;", "68 07 00 00 00"},
    {"shl eax, 3;", "C1 E0 03"},
    {"sar edx, cl;", "D3 FA"},
    {"shl eax, 32;", "C1 E0 20"},
    {"sal eax, cl;", "D3 E0"},
    {"imul eax, 10;", "69 C0 0A 00 00 00"},
    {"imul eax, ebx, 5;", "69 C3 05 00 00 00"},
    {"imul ebx;", "F7 EB"},
    {"imul eax, ebx;", "0F AF C3"},
    {"l: jmp l;", "E9 FB FF FF FF"},
    {"l: je l;", "0F 84 FA FF FF FF"},
    {"l: jz l;", "0F 84 FA FF FF FF"},
    {"jmp l; ret; ret; ret; ret; ret; ret; ret; ret; ret; ret; l:",
     "E9 0A 00 00 00 C3 C3 C3 C3 C3 C3 C3 C3 C3 C3"},
    {"call 0;", "E8 00 00 00 00"},
    {"jmp 16;", "E9 10 00 00 00"},
    {"jmp eax;", "FF E0"},
    {"cdq; rdtsc; ret;", "99 0F 31 C3"},
    {"cmova eax, ecx; cmovnbe eax, ecx;", "0F 47 C1 0F 47 C1"},
    // x87
    {"fadd;", "DE C1"},
    {"faddp;", "DE C1"},
    {"fsub; fsubr; fmul; fdiv; fdivr;", "DE E9 DE E1 DE C9 DE F9 DE F1"},
    {"fadd st(0), st(0);", "D8 C0"},
    {"fadd st(2), st(0);", "DC C2"},
    {"fadd st(2);", "D8 C2"},
    {"fsub st(3), st(0);", "DC EB"},
    {"fsubr st(3), st(0);", "DC E3"},
    {"fld st(0);", "D9 C0"},
    {"fstp st(1);", "DD D9"},
    {"fxch;", "D9 C9"},
    {"fxch st(2);", "D9 CA"},
    {"fcomi st(0), st(3);", "DB F3"},
    {"fcomi st(3);", "DB F3"},
    {"fcomip st(3);", "DF F3"},
    {"dfld st(1);", "D9 C1"},
    {"float x; fld x;", "D9 85 00 00 00 00"},
    {"double x; dfld x;", "DD 85 00 00 00 00"},
    {"int x; fisttp x;", "DB 8D 00 00 00 00"},
    {"dfadd st(1); fadd st(1);", "D8 C1 D8 C1"},
    {"fld st ( 3 );", "D9 C3"},
    {"fld1; fldpi; fsin; fcos; f2xm1; fyl2x; fscale; frndint;",
     "D9 E8 D9 EB D9 FE D9 FF D9 F0 D9 F1 D9 FD D9 FC"},
    // SSE
    {"movaps xmm1, xmm2;", "0F 28 CA"},
    {"float v; movaps v, xmm1;", "0F 29 8D 00 00 00 00"},
    {"movss xmm0, xmm1;", "F3 0F 10 C1"},
    {"movsd xmm0, xmm1;", "F2 0F 10 C1"},
    {"float v; movsd v, xmm0;", "F2 0F 11 85 00 00 00 00"},
    {"movd eax, xmm0;", "66 0F 7E C0"},
    {"movd xmm1, ecx;", "66 0F 6E C9"},
    {"cvtss2si eax, xmm1;", "F3 0F 2D C1"},
    {"cvtsi2ss xmm2, edx;", "F3 0F 2A D2"},
    {"cmpltps xmm0, xmm1;", "0F C2 C1 01"},
    {"cmpgtpd xmm2, xmm3;", "66 0F C2 D3 06"},
    {"cmpgtps xmm0, xmm1;", "0F C2 C1 06"},
    {"cmpnleps xmm0, xmm1;", "0F C2 C1 06"},
    {"cmpgteps xmm0, xmm1;", "0F C2 C1 05"},
    {"cmpps xmm0, xmm1, 7;", "0F C2 C1 07"},
    {"cmpps xmm0, xmm1, 0x7;", "0F C2 C1 07"},
    {"pslld xmm3, 4;", "66 0F 72 F3 04"},
    {"psrad xmm1, xmm2;", "66 0F E2 CA"},
    {"shufps xmm0, xmm0, 0x1B;", "0F C6 C0 1B"},
    {"comid xmm0, xmm1;", "66 0F 2F C1"},
    {"ucomis xmm0, xmm1;", "0F 2E C1"},
    // refused forms and mnemonics
    {"comisd xmm0, xmm1;", "error"},
    {"comiss xmm0, xmm1;", "error"},
    {"movlps xmm0, xmm1;", "error"},
    {"float x; movhlps xmm0, x;", "error"},
    {"fild eax;", "error"},
    {"fld st(8);", "error"},
    {"movhlps xmm8, xmm0;", "error"}, // xmm8 is no register (where memory is allowed it is a name)
    {"movaps xmm8, xmm0;", "0F 29 85 00 00 00 00"},
    {"movaps xmm 1, xmm0;", "error"},
    {"div eax;", "error"},
    {"neg eax;", "error"},
    {"lea eax, x;", "error"},
    {"nop;", "error"},
    {"mov eax, [eax + 4];", "error"},
    {"mov eax, [eax+0x10];", "error"},
    {"mov eax, [esp*2];", "error"},
    {"mov eax, [eax+esp];", "error"},
    {"mov eax, [rsp];", "error"},
    {"mov eax, x[eax+ebx];", "error"},
    {"shl eax, 256;", "error"},
    {"cmpps xmm0, xmm1, 8;", "error"},
    {"ret", "error"},
    {"mov eax, sine;", "error"},
    {"jmp sine;", "error"},
    {"mov eax, [sine+eax*4];", "error"},
};

class GoldenBytes : public ::testing::TestWithParam<Golden>
{
};

TEST_P(GoldenBytes, Assemble)
{
    const Golden& g = GetParam();
    EXPECT_EQ(AsmHex(g.text, g.kind), g.hex) << g.text << " (kind " << g.kind << ")";
}

INSTANTIATE_TEST_SUITE_P(Encodings, GoldenBytes, ::testing::ValuesIn(kGolden),
                         PARAM_NAME_FROM(text));

TEST(Encoding, DoubleVariableIndexCountsElements)
{
    auto code =
        AssembleCode("double y; float x; mov eax, y[2]; movss xmm1, x[2]; mov eax, x[2 byte];", 2);
    ASSERT_FALSE(code->HasError());
    const CVar* y = code->FindVariable("y");
    const CVar* x = code->FindVariable("x");
    ASSERT_EQ(y->GetReferenceCount(), 1);
    EXPECT_EQ(y->GetReference(0)->addend, 16);
    ASSERT_EQ(x->GetReferenceCount(), 2);
    EXPECT_EQ(x->GetReference(0)->addend, 8);
    EXPECT_EQ(x->GetReference(1)->addend, 2);
    code->SetVariableOffset("y", 4256);
    EXPECT_EQ(asmtest::Hex(*code).substr(0, 17), "8B 85 B0 10 00 00"); // 4256 + 16
}

TEST(Encoding, ExternalImmediatesInThirtyTwoBitCode)
{
    auto code = AssembleCode("mov eax, sine+8; mov ecx, [sine+eax*4];", 1);
    ASSERT_FALSE(code->HasError());
    ASSERT_EQ(code->ExternalRefs().size(), 2u);
    EXPECT_EQ(code->ExternalRefs()[0].position, 2);
    EXPECT_EQ(code->ExternalRefs()[0].addend, 8);
    EXPECT_FALSE(code->ExternalRefs()[0].is64);
    code->ResolveExternal("sine", 0x11223344);
    EXPECT_EQ(asmtest::Hex(*code), "C7 C0 4C 33 22 11 8B 0C 85 44 33 22 11");
}

TEST(Encoding, SixtyFourBitExternalImmediate)
{
    auto code = AssembleCode("mov rax, sine+16;", 2);
    ASSERT_FALSE(code->HasError());
    ASSERT_EQ(code->ExternalRefs().size(), 1u);
    EXPECT_TRUE(code->ExternalRefs()[0].is64);
    code->ResolveExternal("sine", 0x1122334455667788ull);
    EXPECT_EQ(asmtest::Hex(*code), "48 B8 98 77 66 55 44 33 22 11");
}

// A refused instruction leaves the code exactly as it was.
TEST(Encoding, RefusedInstructionLeavesCodeUnchanged)
{
    CompiledCode code;
    code.EmitByte(0x90);
    const auto rows = GetAsmFormRows();
    const AsmFormRow* addRow = nullptr;
    for (const AsmFormRow& r : rows)
        if (std::string_view(r.mnemonic) == "add" && r.form == AsmForm::R32_RM32)
            addRow = &r;
    ASSERT_NE(addRow, nullptr);
    InstructionOperands ops;
    ops.reg1 = 9; // no such register
    ops.reg2 = 255;
    ops.mem.symbol = "v";
    EXPECT_EQ(EmitInstruction(*addRow, ops, code, nullptr), AsmEncodeStatus::BadRegister);
    ops.reg1 = 0;
    ops.mem.index = 4; // esp cannot be an index
    EXPECT_EQ(EmitInstruction(*addRow, ops, code, nullptr), AsmEncodeStatus::BadRegister);
    EXPECT_EQ(code.GetSectionSize(1), 1);
    EXPECT_TRUE(code.Variables().empty());
    ops.mem.index = 255;
    EXPECT_EQ(EmitInstruction(*addRow, ops, code, nullptr), AsmEncodeStatus::Ok);
    EXPECT_EQ(asmtest::Hex(code), "90 03 85 00 00 00 00");
    EXPECT_EQ(code.Variables().size(), 1u);
}

TEST(Encoding, TableHasTheLanguagesMnemonicsAndForms)
{
    EXPECT_EQ(GetAsmMnemonics().size(), 244u);
    std::set<AsmForm> forms;
    for (const AsmFormRow& r : GetAsmFormRows())
        forms.insert(r.form);
    EXPECT_EQ(forms.size(), static_cast<size_t>(AsmForm::Count));
}
} // namespace
