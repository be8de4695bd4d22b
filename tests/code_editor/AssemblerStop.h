// Where the assembler stops parsing a text, as the colouring must: -1 when the text parses,
// else the offset read from the assembler's debugger line, whose tail is the rest of the text.
#pragma once

#include "code/asm/CAsmCompiler.h"
#include "platform/debuglog/DebugOutput.h"

#include <cstdint>
#include <string>

namespace codecolour
{
inline int32_t AssemblerStop(const std::string& text)
{
    kestrune::DebugOutputCapture output;
    (void)AssembleCode(CString(text), 2);
    static const std::string prefix = "ASM Code Error near: ";
    for (const CString& line : output.Texts())
    {
        const std::string& s = line.Str();
        if (s.rfind(prefix, 0) != 0)
            continue;
        const size_t rest = s.size() - prefix.size() - 2;
        // an empty rest: the text parsed and an instruction had no encoding
        return rest == 0 ? -1 : static_cast<int32_t>(text.size() - rest);
    }
    return -1;
}
} // namespace codecolour
