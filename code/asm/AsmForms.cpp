// The form table built from AsmForms.def, and the operand kinds of the 36 forms.
#include "code/asm/AsmForms.h"

#include <array>
#include <string_view>
#include <vector>

namespace
{
template <class... B>
constexpr AsmFormRow MakeRow(const char* mnemonic, AsmForm form, AsmRowCondition condition,
                             AsmShape shape, int digit, AsmImmediate immediate,
                             const char* listName, B... bytes)
{
    static_assert(sizeof...(B) >= 1 && sizeof...(B) <= 4);
    return AsmFormRow{mnemonic,
                      form,
                      condition,
                      shape,
                      static_cast<uint8_t>(digit),
                      immediate,
                      listName,
                      {static_cast<uint8_t>(bytes)...},
                      static_cast<uint8_t>(sizeof...(B))};
}

using enum AsmForm;
using enum AsmRowCondition;
using enum AsmShape;
using enum AsmImmediate;

constexpr AsmFormRow kRows[] = {
#define ASM_ROW(...) MakeRow(__VA_ARGS__),
#include "code/asm/AsmForms.def"
#undef ASM_ROW
};

using K = AsmOperandKind;
constexpr AsmFormInfo kForms[] = {
    {"r32|m, imm32", {K::R32OrMem, K::Imm32}},
    {"r32, r32|m", {K::R32, K::R32OrMem}},
    {"r32|m, r32", {K::R32OrMem, K::R32}},
    {"r32|m", {K::R32OrMem}},
    {"r32, imm32", {K::R32, K::Imm32}},
    {"r32, r32|m, imm32", {K::R32, K::R32OrMem, K::Imm32}},
    {"cl, r32|m", {K::Cl, K::R32OrMem}},
    {"r32|m, cl", {K::R32OrMem, K::Cl}},
    {"r64, imm64", {K::R64, K::Imm64}},
    {"r64, r64|m", {K::R64, K::R64OrMem}},
    {"r64|m, r64", {K::R64OrMem, K::R64}},
    {"r32|r64|m, imm32", {K::R3264OrMem, K::Imm32}},
    {"r32|r64, r32|r64|m", {K::R3264, K::R3264OrMem}},
    {"r32|r64|m, r32|r64", {K::R3264OrMem, K::R3264}},
    {"r64, r32|m", {K::R64, K::R32OrMem}},
    {"r64|m, imm32", {K::R64OrMem, K::Imm32}},
    {"imm32", {K::Imm32}},
    {"r32|r64|m", {K::R3264OrMem}},
    {"r32|m, imm8", {K::R32OrMem, K::Imm8}},
    {"label", {K::Label}},
    {"(none)", {}},
    {"st(i)", {K::StI}},
    {"st(0), st(i)", {K::St0, K::StI}},
    {"st(i), st(0)", {K::StI, K::St0}},
    {"m", {K::Mem}},
    {"xmm, xmm|m", {K::Xmm, K::XmmOrMem}},
    {"xmm, xmm|m, imm3", {K::Xmm, K::XmmOrMem, K::Imm3}},
    {"r32, xmm|m", {K::R32, K::XmmOrMem}},
    {"xmm, r32|m", {K::Xmm, K::R32OrMem}},
    {"xmm|m, xmm", {K::XmmOrMem, K::Xmm}},
    {"m, xmm", {K::Mem, K::Xmm}},
    {"r32|m, xmm", {K::R32OrMem, K::Xmm}},
    {"xmm, m", {K::Xmm, K::Mem}},
    {"xmm, xmm", {K::Xmm, K::Xmm}},
    {"xmm, imm8", {K::Xmm, K::Imm8}},
    {"xmm, xmm|m, imm8", {K::Xmm, K::XmmOrMem, K::Imm8}},
};
static_assert(std::size(kForms) == static_cast<size_t>(AsmForm::Count));

std::vector<AsmMnemonic> BuildMnemonics()
{
    std::vector<AsmMnemonic> list;
    for (size_t i = 0; i < std::size(kRows); ++i)
    {
        if (list.empty() || std::string_view(list.back().name) != kRows[i].mnemonic)
            list.push_back({kRows[i].mnemonic, static_cast<uint16_t>(i), 0});
        ++list.back().rowCount;
    }
    return list;
}
} // namespace

const AsmFormInfo& GetAsmFormInfo(AsmForm form)
{
    return kForms[static_cast<size_t>(form)];
}

std::span<const AsmFormRow> GetAsmFormRows()
{
    return kRows;
}

std::span<const AsmMnemonic> GetAsmMnemonics()
{
    static const std::vector<AsmMnemonic> list = BuildMnemonics();
    return list;
}
