// Every translated text of the corpus assembles without error (kind 2), whatever it exercises.
#include "code/asm/CAsmCompiler.h"
#include "code/dsp/DspTranslator.h"
#include "tests/dsp/DspCorpus.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace
{
// Feeds DSP source through CDspTranslator and hands the resulting text to AssembleCode, so that a
// translation reported ok is also one the assembler takes. The corpus goes through unchanged and
// then in randomly damaged copies, where the translator may refuse a text but may not accept one
// that fails to assemble. The other tests cover a register name the assembler must refuse and
// nesting too deep to parse.
TEST(DspAssemble, EveryCorpusProgramAssembles)
{
    for (const char* program : dsptest::kCorpus)
    {
        const DspTranslation t = CDspTranslator().TranslateDetailed(program);
        ASSERT_TRUE(t.ok) << program << "\nstopped at " << t.errorOffset << " " << t.error.Str();
        const std::unique_ptr<CompiledCode> code = AssembleCode(t.text, 2);
        EXPECT_FALSE(code->HasError()) << program << "\n---\n" << t.text.Str();
        // Code without an error flag could still be empty, so the sizes of sections 0 to 3 must
        // add up to something.
        int bytes = 0;
        for (int section = 0; section < 4; ++section)
            bytes += code->GetSectionSize(section);
        EXPECT_GT(bytes, 0) << program;
    }
}
TEST(DspAssemble, ARegisterThatWasNotFreeIsRefused)
{
    // xmm999 is the name GetName gives an operand that got no register, so running out of
    // registers ends as an assembler error.
    EXPECT_TRUE(AssembleCode("float a;movaps xmm999,a;", 2)->HasError());
}
// A modest random walk over the corpus: bytes cut, repeated, replaced. Whatever the translator
// accepts must assemble; nothing may crash or hang (long runs: scripts/fuzz dsp_translate).
TEST(DspAssemble, MutatedProgramsAssembleOrFail)
{
    // The seed is fixed and the draws use plain modulo, so a failing round comes back on the next
    // run.
    std::mt19937 rng(7);
    const std::string alphabet = "abxy()[]{};,=+-*/%^&|~!<>?:.0123456789 \r\n";
    int accepted = 0;
    for (int round = 0; round < 1500; ++round)
    {
        std::string text = dsptest::kCorpus[rng() % std::size(dsptest::kCorpus)];
        // An erase can empty the text, and the loop must then stop because rng() % text.size()
        // would divide by zero.
        for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0 && !text.empty(); --edits)
        {
            const size_t at = rng() % text.size();
            switch (rng() % 3)
            {
            case 0:
                text.erase(at, 1 + rng() % 3);
                break;
            case 1:
                text.insert(at, text.substr(at, rng() % 8));
                break;
            default:
                text[at] = alphabet[rng() % alphabet.size()];
            }
        }
        const DspTranslation t = CDspTranslator().TranslateDetailed(CString(text));
        if (!t.ok)
            continue;
        ++accepted;
        EXPECT_FALSE(AssembleCode(t.text, 2)->HasError()) << text << "\n---\n" << t.text.Str();
    }
    // Without this floor the test would pass even if the translator refused every mutated text.
    EXPECT_GT(accepted, 40);
}

TEST(DspAssemble, DeepNestingIsASyntaxErrorNotACrash)
{
    const std::string deep =
        "float x; x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
    const DspTranslation t = CDspTranslator().TranslateDetailed(CString(deep));
    EXPECT_FALSE(t.ok);
    const std::string unary = "float x; x = " + std::string(100000, '-') + "x;";
    EXPECT_FALSE(CDspTranslator().TranslateDetailed(CString(unary)).ok);
}
} // namespace
