// The machine-code listing: compiled code back to text, one instruction a line with its bytes,
// for the code view of stream components and for crash reports. The decoder reads the form
// table: every row with a listing name decodes its own bytes, so it knows exactly the subset
// the assembler emits (the 64-bit REX.W forms included, so that a listing goes on past the
// "mov rbp,rdx" of every program's prologue). Anything else ends the listing with an error
// block. Operands print in the assembler's notation: "mov eax,[ebp+4112];".
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>

// Decodes the instruction at `position` (an index into `code`; `last` is the index of the last
// byte) and advances `position` past it. On failure the text is the error text and
// `position` becomes last + 10.
CString DecodeInstruction(const uint8_t* code, int64_t& position, int64_t last);

// At most `maxLines` lines from `startOffset` (instructions before it are skipped uncounted),
// then "// there are %d more machine codes\r\n" when bytes are left.
CString ListMachineCode(const uint8_t* code, int length, int startOffset, int maxLines);
