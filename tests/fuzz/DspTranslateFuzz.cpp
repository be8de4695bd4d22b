// Fuzz target: bytes as a DSP text through Translate and AssembleCode. No crash, hang or
// sanitizer report; every text the translator accepts must assemble without error.
#include "code/asm/CAsmCompiler.h"
#include "code/dsp/DspTranslator.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDspTranslator translator;
    const DspTranslation t = translator.TranslateDetailed(CString(text));
    if (t.ok && !t.text.IsEmpty())
    {
        const std::unique_ptr<CompiledCode> code = AssembleCode(t.text, 2);
        if (code->HasError())
            std::abort();
    }
    return 0;
}
