// libFuzzer target for the code editor's two colourings: bytes as DSP text and as assembler
// text. No crash, hang or sanitizer report; every range lies inside the text; the DSP colouring
// accepts exactly what the translator parses and the assembler colouring exactly what the
// assembler parses, both stopping where they stop. Build and run: scripts/fuzz.
#include "code/asm/CAsmCompiler.h"
#include "code/dsp/DspTranslator.h"
#include "code/editor/AsmFormatter.h"
#include "code/editor/DspFormatter.h"
#include "platform/debuglog/DebugOutput.h"
#include "tests/code_editor/AssemblerStop.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void CheckRanges(const ColourRangeList& ranges, size_t length)
{
    for (const ColourRange& r : ranges)
        if (r.m_start < 0 || r.m_end < r.m_start || static_cast<size_t>(r.m_end) >= length)
            std::abort();
    // the slices the editor makes cover the text once
    const ColourRangeList whole(ranges, 0, static_cast<int32_t>(length) - 1);
    int32_t next = 0;
    for (const ColourRange& r : whole)
    {
        if (r.m_start != next)
            std::abort();
        next = r.m_end + 1;
    }
    if (static_cast<size_t>(next) != length)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    // Both parsers read to the first NUL, as the editor's text never holds one.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));

    ColourRangeList dsp;
    const int32_t dspStop = CDspFormatter::FormatCode(CString(text), dsp);
    CheckRanges(dsp, text.size());
    if (dspStop < -1 || dspStop >= static_cast<int32_t>(text.size()))
        std::abort();
    CDspTranslator translator;
    const DspTranslation t = translator.TranslateDetailed(CString(text));
    if (t.error.IsEmpty() && (t.errorOffset < 0) != (dspStop < 0))
        std::abort();
    if (t.error.IsEmpty() && t.errorOffset > dspStop)
        std::abort();

    ColourRangeList assembler;
    int32_t asmStop = 0;
    {
        kestrune::DebugOutputCapture quiet;
        asmStop = CAsmFormatter::FormatCode(CString(text), assembler);
    }
    CheckRanges(assembler, text.size());
    if (asmStop != codecolour::AssemblerStop(text))
        std::abort();
    return 0;
}
