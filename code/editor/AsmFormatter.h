// The code editor's colouring of assembler code: the assembler's grammar run with colouring
// actions, one colour range per token or coloured construct, in the order the grammar matched
// them (failed alternatives included, so ranges repeat and overlap; the later one is shown).
// Statements for x86_32 code alone are coloured as a whole in the inactive colour.
#pragma once

#include "gui/ColourRangeList.h"
#include "platform/mfc/CString.h"

#include <cstdint>

class CAsmFormatter
{
  public:
    // Colour values (0x00BBGGRR).
    static constexpr uint32_t kDirective = 0x808080;   // directives, labels
    static constexpr uint32_t kLiteral = 0x008080;     // numbers, constants, sizes, scales
    static constexpr uint32_t kInactive = 0x8CB4B4;    // a statement for x86_32 code only
    static constexpr uint32_t kKeyword = 0xFF00FF;     // mnemonics, declaration words, "rand"
    static constexpr uint32_t kRegister = 0xFF0000;    // general and xmm registers, "cl"
    static constexpr uint32_t kVariable = 0x008000;    // declared names
    static constexpr uint32_t kUnknown = 0x000080;     // undeclared memory names, "byte"
    static constexpr uint32_t kFpuRegister = 0x969600; // st(0) to st(7)

    // Appends the ranges of `text` (up to its first NUL) to `ranges`, offsets from the start of
    // the text, and answers -1 when the whole text is valid, else the offset of the first
    // character of the first statement that is not. A failure also writes "ASM Code Error
    // near: <the rest of the text>\r\n" to the debugger output. Each call has its own state.
    static int32_t FormatCode(CString text, ColourRangeList& ranges);
};
