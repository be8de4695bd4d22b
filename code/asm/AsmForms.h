// The instruction set of the assembler as data: the 36 operand forms and one row per mnemonic
// and form (AsmForms.def) with its opcode bytes and how the operands are encoded. The grammar
// tries a mnemonic's rows in table order, the encoder turns a row into bytes, the listing
// decodes bytes back through the rows that carry a listing name, and the tests walk the rows.
#pragma once

#include <cstdint>
#include <span>

enum class AsmForm : uint8_t
{
    RM32_IMM32,
    R32_RM32,
    RM32_R32,
    RM32,
    R32_IMM32,
    R32_RM32_IMM32,
    CL_RM32,
    RM32_CL,
    R64_IMM64,
    R64_RM64,
    RM64_R64,
    RM3264_IMM32,
    R3264_RM3264,
    RM3264_R3264,
    R64_RM32,
    RM64_IMM32,
    IMM32,
    RM3264,
    RM32_IMM8,
    LABEL,
    NONE,
    STI,
    ST0_STI,
    STI_ST0,
    M,
    XMM_XMMM,
    XMM_XMMM_IMM3,
    R32_XMMM,
    XMM_RM32,
    XMMM_XMM,
    M_XMM,
    RM32_XMM,
    XMM_M,
    XMM_XMM,
    XMM_IMM8,
    XMM_XMMM_IMM8,
    Count
};

// One operand position of a form.
enum class AsmOperandKind : uint8_t
{
    Absent,
    R32,
    R64,
    R3264,
    Xmm,
    Cl,
    St0,
    StI,
    Mem,
    R32OrMem,
    R64OrMem,
    R3264OrMem,
    XmmOrMem,
    Imm8,
    Imm3,
    Imm32,
    Imm64,
    Label
};

struct AsmFormInfo
{
    const char* name; // as the forms are written: "r32|m, imm32"
    AsmOperandKind operands[3];
};

const AsmFormInfo& GetAsmFormInfo(AsmForm form);

enum class AsmRowCondition : uint8_t
{
    Any,
    Only64,
    Not64
};
enum class AsmShape : uint8_t
{
    Fixed,
    RegRm,
    RmReg,
    Ext,
    RegSelf,
    PlusReg,
    PlusSt,
    PlusRegOrExt,
    Rel
};
enum class AsmImmediate : uint8_t
{
    NoImm,
    Ib,
    Id,
    Iq,
    Pred
};

struct AsmFormRow
{
    const char* mnemonic;
    AsmForm form;
    AsmRowCondition condition;
    AsmShape shape;
    uint8_t digit;
    AsmImmediate immediate;
    const char* listName;
    uint8_t opcode[4];
    uint8_t opcodeSize;
};

struct AsmMnemonic
{
    const char* name;
    uint16_t firstRow;
    uint16_t rowCount;
};

std::span<const AsmFormRow> GetAsmFormRows();
std::span<const AsmMnemonic> GetAsmMnemonics(); // in table order
