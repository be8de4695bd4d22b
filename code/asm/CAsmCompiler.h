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

// kind: 2 for 64-bit code, 1 for 32-bit code. Never null; the caller owns the result.
std::unique_ptr<CompiledCode> AssembleCode(const CString& text, int kind);
