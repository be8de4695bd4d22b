// The machine-code listing: exact line texts, the error block, start offsets and line limits,
// and a walk over every listed row of the form table (its own bytes decode back to its name).
#include "AsmTestUtil.h"
#include "code/asm/AsmEncoder.h"
#include "code/asm/MachineCodeListing.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::string List(std::vector<uint8_t> bytes, int start = 0, int maxLines = 400)
{
    return ListMachineCode(bytes.data(), static_cast<int>(bytes.size()), start, maxLines).Str();
}

std::string Decode(const std::string& text)
{
    auto code = AssembleCode(CString(text), 2);
    int64_t pos = 0;
    std::string out =
        DecodeInstruction(code->GetSectionData(1), pos, code->GetSectionSize(1) - 1).Str();
    EXPECT_EQ(pos, code->GetSectionSize(1)) << text;
    return out;
}

TEST(Listing, LineFormat)
{
    EXPECT_EQ(List({0x03, 0xC1}), "add eax,ecx;                  \t// 03 c1\r\n");
}

TEST(Listing, InstructionTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"call 0;", "call 0;"},
        {"l: call l;", "call -5;"},
        {"l: je l;", "je -6;"},
        {"l: jc l;", "jc -6;"},
        {"mov eax, [ebp+4112];", "mov eax,[ebp+4112];"},
        {"mov eax, [4112];", "mov eax,[4112];"},
        {"mov eax, [ecx*4];", "mov eax,[ecx*4];"},
        {"mov eax, [eax+ecx*4+8];", "mov eax,[eax+ecx*4+8];"},
        {"mov eax, [esp];", "mov eax,[esp];"},
        {"mov eax, [ebp-8];", "mov eax,[ebp+-8];"},
        {"shl eax, cl;", "shl eax,cl;"},
        {"sal eax, 3;", "shl eax,3;"},
        {"fadd st(2), st(0);", "fadd st(2),st(0);"},
        {"fadd;", "faddp;"},
        {"fxch;", "fxch;"},
        {"fxch st(2);", "fxch st(2);"},
        {"fld1;", "fld1;"},
        {"dfld [eax];", "dfld [eax];"},
        {"fld [eax];", "fld [eax];"},
        {"cmovbe eax, ecx;", "cmovna eax,ecx;"},
        {"cmovnp eax, ecx;", "cmovpo eax,ecx;"},
        {"comis xmm0, xmm1;", "comiss xmm0,xmm1;"},
        {"ucomid xmm0, xmm1;", "ucomisd xmm0,xmm1;"},
        {"cmpgtps xmm0, xmm1;", "cmpps xmm0,xmm1,6;"},
        {"movlps xmm0, [eax];", "movlps xmm0,[eax];"},
        {"movhlps xmm0, xmm1;", "movhlps xmm0,xmm1;"},
        {"pslld xmm3, 4;", "pslld xmm3,4;"},
        {"movd eax, xmm0;", "movd eax,xmm0;"},
        {"cvtsi2ss xmm2, edx;", "cvtsi2ss xmm2,edx;"},
        {"imul eax, 10;", "imul eax,eax,10;"},
        {"push 7;", "push 7;"},
        {"push [eax];", "push [eax];"},
        {"pop ecx;", "pop ecx;"},
        {"ret;", "ret;"},
        // the 64-bit forms, so that listings go past the prologue
        {"mov rbp, rdx;", "mov rbp,rdx;"},
        {"mov rax, 5000000000;", "mov rax,5000000000;"},
        {"movsxd rax, ecx;", "movsxd rax,ecx;"},
        {"movzx rax, -1;", "movzx rax,-1;"},
        {"xchg rax, rcx;", "xchg rax,rcx;"},
    };
    for (auto& [text, listed] : cases)
        EXPECT_EQ(Decode(text), listed) << text;
}

TEST(Listing, PrologueListsOn)
{
    auto code =
        AssembleCode("push rbp;mov rbp,rdx;movaps [rbp+4208],xmm6;movaps [rbp+4224],xmm7;", 2);
    EXPECT_EQ(ListMachineCode(code->GetSectionData(1), code->GetSectionSize(1), 0, 400).Str(),
              "push ebp;                     \t// 55\r\n"
              "mov rbp,rdx;                  \t// 48 8b ea\r\n"
              "movaps [ebp+4208],xmm6;       \t// 0f 29 b5 70 10 00 00\r\n"
              "movaps [ebp+4224],xmm7;       \t// 0f 29 bd 80 10 00 00\r\n");
}

TEST(Listing, UnknownOpcodeGivesTheErrorBlock)
{
    // 48 89 C8 decodes (mov rax,rcx); 0F 0B does not
    EXPECT_EQ(List({0x48, 0x89, 0xC8, 0x0F, 0x0B, 0x90}),
              "mov rax,rcx;                  \t// 48 89 c8\r\n"
              "\r\n<-ERROR->\r\n0f 0b 90 \r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST(Listing, OperandPastTheEnd)
{
    EXPECT_EQ(List({0x8B, 0x85, 0x10}), "mov eax,<-ERROR->\r\n");
    EXPECT_EQ(List({0xE8, 0x01}), "call <-ERROR->\r\n");
}

TEST(Listing, LimitsAndStartOffset)
{
    EXPECT_EQ(List({0x03, 0xC1}, 0, 0), "// there are 2 more machine codes\r\n");
    EXPECT_EQ(List({}), "");
    // two 2-byte instructions of a 10-byte block, two lines
    const std::vector<uint8_t> block = {0x03, 0xC1, 0x2B, 0xD3, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99};
    std::string two = List(block, 0, 2);
    EXPECT_NE(two.find("sub edx,ebx;"), std::string::npos);
    EXPECT_EQ(two.substr(two.size() - 35), "// there are 6 more machine codes\r\n");
    // a start offset skips the instructions before it without counting them; inside an
    // instruction the listing begins at the next boundary
    EXPECT_EQ(List(block, 2, 1),
              "sub edx,ebx;                  \t// 2b d3\r\n// there are 6 more machine codes\r\n");
    EXPECT_EQ(List(block, 1, 1),
              "sub edx,ebx;                  \t// 2b d3\r\n// there are 6 more machine codes\r\n");
}

// Every row with a listing name decodes its own bytes back to that name, consuming exactly
// the instruction: no two rows claim the same bytes under different names.
TEST(Listing, EveryListedRowDecodesItself)
{
    int listed = 0;
    for (const AsmFormRow& row : GetAsmFormRows())
    {
        if (!row.listName)
            continue;
        ++listed;
        const AsmFormInfo& info = GetAsmFormInfo(row.form);
        InstructionOperands ops;
        ops.reg1 = 1;
        ops.reg2 = 6;
        ops.stIndex = 3;
        ops.immediate = 5;
        for (int i = 0; i < 2; ++i)
            if (info.operands[i] == AsmOperandKind::Mem)
            {
                (i == 0 ? ops.reg1 : ops.reg2) = 255;
                ops.mem.base = 3;
                ops.mem.displacement = 16;
            }
        CompiledCode code;
        ASSERT_EQ(EmitInstruction(row, ops, code, nullptr), AsmEncodeStatus::Ok) << row.mnemonic;
        int64_t pos = 0;
        const std::string text =
            DecodeInstruction(code.GetSectionData(1), pos, code.GetSectionSize(1) - 1).Str();
        std::string name = row.listName;
        if (name.back() != ';')
            name += ' ';
        EXPECT_EQ(text.substr(0, name.size()), name)
            << row.mnemonic << " " << info.name << " -> " << text;
        EXPECT_EQ(pos, code.GetSectionSize(1)) << row.mnemonic << " " << info.name;
    }
    EXPECT_GT(listed, 200);
}
} // namespace
