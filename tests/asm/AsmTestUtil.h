// Helpers for the assembler tests: assemble a text and show a section as hex.
#pragma once

#include "code/asm/CAsmCompiler.h"

#include <string>

namespace asmtest
{
// "03 C1": the bytes of one section, upper-case, separated by blanks.
inline std::string Hex(const CompiledCode& code, int section = 1)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < code.GetSectionSize(section); ++i)
    {
        std::snprintf(buf, sizeof buf, "%02X", code.GetSectionData(section)[i]);
        if (!s.empty())
            s += ' ';
        s += buf;
    }
    return s;
}

// Assembles `text` as 64-bit (or `kind`) code; the hex of section 1, or "error".
inline std::string AsmHex(const std::string& text, int kind = 2)
{
    auto code = AssembleCode(CString(text), kind);
    if (code->HasError())
        return "error";
    return Hex(*code);
}
} // namespace asmtest
