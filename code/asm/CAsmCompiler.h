// The assembler: assembler-language text to a CompiledCode in one pass. The grammar's actions
// fill the operand and declaration state; each instruction statement fires its encoder, which
// appends to the current section; jumps to labels are resolved after the parse.
//
// A syntax error empties the code, sets its error flag (which nothing clears afterwards) and
// writes "ASM Code Error near: <rest of text>\r\n" to the debugger output. A jump to a label
// that its section does not define empties the code. The assembler keeps one process-wide
// state; calls are serialised by a lock, so two threads assembling at once wait in turn.
#pragma once

#include "code/asm/CompiledCode.h"

#include <memory>
#include <string>
#include <string_view>

// kind: 2 for 64-bit code, 1 for 32-bit code. Never null; the caller owns the result.
std::unique_ptr<CompiledCode> AssembleCode(const CString& text, int kind);

// Where a text fails to assemble: the line of its first error (from 1; 0 when the text
// assembles) and the assembler's words for it ("ASM Code Error near: <the rest of that line>",
// or the label a jump names and its section lacks).
struct AsmTextError
{
    int line = 0;
    CString message;
};
AsmTextError FindAsmTextError(const CString& text, int kind);

// The line (from 1) of the first character at or after offset `at` of a text that is not
// white space or a comment, and the rest of that line from there.
struct TextPlace
{
    int line;
    std::string rest;
};
TextPlace PlaceInText(std::string_view text, size_t at);
