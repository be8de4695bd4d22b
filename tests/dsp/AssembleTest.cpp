// Every translated text of the corpus assembles without error (kind 2), whatever it exercises.
#include "code/asm/CAsmCompiler.h"
#include "code/dsp/DspTranslator.h"
#include "tests/dsp/DspCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(DspAssemble, EveryCorpusProgramAssembles)
{
    for (const char* program : dsptest::kCorpus)
    {
        const DspTranslation t = CDspTranslator().TranslateDetailed(program);
        ASSERT_TRUE(t.ok) << program << "\nstopped at " << t.errorOffset << " " << t.error.Str();
        const std::unique_ptr<CompiledCode> code = AssembleCode(t.text, 2);
        EXPECT_FALSE(code->HasError()) << program << "\n---\n" << t.text.Str();
        int bytes = 0;
        for (int section = 0; section < 4; ++section)
            bytes += code->GetSectionSize(section);
        EXPECT_GT(bytes, 0) << program;
    }
}
TEST(DspAssemble, ARegisterThatWasNotFreeIsRefused)
{
    EXPECT_TRUE(AssembleCode("float a;movaps xmm999,a;", 2)->HasError());
}
} // namespace
