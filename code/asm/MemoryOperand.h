// The operands of one assembler statement as the grammar's actions fill them and every encoder
// reads them, and the small texts around them: register names, memory operands printed back as
// assembler text, constants written into generated assembler text and the parsers of declared
// initial values. Register numbers are the hardware numbers 0-7 (ax cx dx bx sp bp si di); 255
// means "none" or, in reg1/reg2, "the memory operand".
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <string_view>

struct MemoryOperand
{
    CString symbol;           // variable or named data-memory offset before the brackets
    uint8_t base = 255;       // base register, 255 for none
    uint8_t index = 255;      // index register, 255 for none
    char scale = '1';         // '1', '2', '4' or '8'
    int32_t displacement = 0; // bytes
    CString constantName;     // external symbol whose address is the displacement
};

struct InstructionOperands
{
    MemoryOperand mem;
    uint8_t reg1 = 255;    // first operand in source order; 255 = memory operand or absent
    uint8_t reg2 = 255;    // second operand in source order
    uint8_t stIndex = 255; // i of st(i)
    int64_t immediate = 0;
    CString immediateName; // external symbol whose address is the immediate
    CString labelName;     // jump or call target
};

void ResetMemoryOperand(MemoryOperand& mem);
void ClearMemoryOperandAddress(MemoryOperand& mem); // all but the symbol
bool MemoryOperandHasAddress(const MemoryOperand& mem);
void SetMemoryOperandScale(MemoryOperand& mem, int code); // SIB scale bits 0-3
void ResetInstructionOperands(InstructionOperands& ops);

// Register number of a base or index register name (eax, rsi, xmm5, cl ...). Looks only at the
// characters that tell the registers apart; throws std::invalid_argument for an empty text or
// an "x..." text shorter than 3 characters.
int ParseRegisterNumber(std::string_view text);

// Width classes: 0 8-bit, 1 32-bit, 2 64-bit, 3 xmm, 4 x87 stack. Empty for anything else.
CString FormatRegisterName(int reg, int widthClass);
CString FormatMemoryOperand(const MemoryOperand& mem);

// Constants in generated assembler text: "%d", "%g", or the bit pattern in hexadecimal for
// negative zero, the infinities and NaNs (which "%g" cannot carry back).
CString FormatIntConstant(int32_t value);
CString FormatFloatConstant(float value);
CString FormatDoubleConstant(double value);

// Initial values of declared variables: "true" all bits set, "false" 0, "?x<hex>" a bit
// pattern, anything else the decimal value.
int32_t ParseIntInitializer(const char* text);
float ParseFloatInitializer(const char* text);
double ParseDoubleInitializer(const char* text);
