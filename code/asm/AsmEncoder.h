// The encoder: one form-table row plus the statement's operands give the instruction's bytes.
// Encoding happens into an EncodedInstruction first and is checked whole; only a complete,
// valid instruction is appended to the code, so a refused one leaves the code as it was.
//
// ModRM, SIB and displacement (EmitModRM): displacements are always 32 bits (mod 01 is never
// produced); a named memory operand is a variable in data memory, addressed from rbp:
//
//   register r                  11 reg r
//   variable [+index]           10 reg 101  | 10 reg 100 + SIB(scale, index, 101)  + var ref
//   [base]                      00 reg base
//   [esp]                       00 reg 100  + SIB 00 100 100
//   [ebp]                       10 reg 101  + disp32 0
//   [base+disp|name]            10 reg base + disp32   (esp: 10 reg 100 + SIB 24)
//   [base+index*s(+disp)]       00|10 reg 100 + SIB(s, index, base) (+ disp32)
//   [index*s(+disp)]            00 reg 100 + SIB(s, index, 101) + disp32
//   [disp] or [name] alone      00 reg 101 + disp32 (RIP-relative in 64-bit code)
//
// 32-bit register names in addresses encode as their 64-bit forms: no 0x67 prefix is emitted.
#pragma once

#include "code/asm/AsmForms.h"
#include "code/asm/MemoryOperand.h"

#include <cstdint>

class CompiledCode;

// A field of an encoded instruction whose value is only known later.
struct EncodedField
{
    enum class Kind : uint8_t
    {
        VarRef,
        External32,
        External64,
        Jump
    };
    Kind kind;
    uint8_t offset;      // byte offset of the field in the instruction
    const CString* name; // variable, external symbol or label: a name of the operands
    int64_t addend;
};

// Refers to the names of the operands it was encoded from, which must outlive it.
struct EncodedInstruction
{
    uint8_t bytes[24]{}; // symbolic fields hold zeros here
    uint8_t size = 0;
    EncodedField fields[2];
    uint8_t fieldCount = 0;
};

enum class AsmEncodeStatus : uint8_t
{
    Ok,
    BadRegister,
    BadStIndex,
    MissingLabel
};

// Receives the jump fields of committed instructions (position of the 32-bit field).
class IJumpFixupSink
{
  public:
    virtual ~IJumpFixupSink() = default;
    virtual void AddJumpFixup(const CString& label, int section, int position) = 0;
    // A variable's field of the current section, asked only while `defersVariableRefs` is
    // set (no call per field otherwise); true when the sink binds it later itself (in the
    // order they came), false to have it bound now.
    virtual bool DeferVariableRef(const CString& name, int32_t addend, int section, int position)
    {
        (void)name, (void)addend, (void)section, (void)position;
        return false;
    }
    bool defersVariableRefs = false;
};

[[nodiscard]] AsmEncodeStatus
EncodeInstruction(const AsmFormRow& row, const InstructionOperands& ops, EncodedInstruction& out);
// Appends an encoded instruction to the current section; jump fields go to `jumps`.
void CommitInstruction(const EncodedInstruction& enc, CompiledCode& code, IJumpFixupSink* jumps);
// Both in one: nothing is appended unless the status is Ok.
[[nodiscard]] AsmEncodeStatus EmitInstruction(const AsmFormRow& row, const InstructionOperands& ops,
                                              CompiledCode& code, IJumpFixupSink* jumps);
