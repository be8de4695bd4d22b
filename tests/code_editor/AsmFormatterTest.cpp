// The assembler colouring: the ranges in the order the grammar records them (failed operand
// forms included), the colours once sliced, the stop and the debugger line; acceptance and stop
// equal to the assembler's on a corpus, whole, cut short and mutated; and GNU as accepting the
// standard instructions of the rows.
#include "code/editor/AsmFormatter.h"
#include "code/asm/CAsmCompiler.h"
#include "code/dsp/DspTranslator.h"
#include "platform/debuglog/DebugOutput.h"
#include "platform/process/ChildProcess.h"
#include "tests/code_editor/AssemblerStop.h"
#include "tests/code_editor/ColourMask.h"
#include "tests/dsp/DspCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using F = CAsmFormatter;

// D directive, L literal, I inactive, K keyword, R register, V variable, U unknown, F x87
std::string Letters(const std::string& text, const ColourRangeList& ranges)
{
    // The text's size sets the mask's length, so text and mask stand character under character; an
    // empty text gives an empty mask. A colour that is not in this table shows as "?" and fails
    // the row.
    return colourmask::Of(ranges, static_cast<int32_t>(text.size()),
                          {{F::kDirective, 'D'},
                           {F::kLiteral, 'L'},
                           {F::kInactive, 'I'},
                           {F::kKeyword, 'K'},
                           {F::kRegister, 'R'},
                           {F::kVariable, 'V'},
                           {F::kUnknown, 'U'},
                           {F::kFpuRegister, 'F'}});
}

// The stop is handed out through the pointer, so a caller interested only in the colours can leave
// it null.
std::string Mask(const std::string& text, int32_t* stop = nullptr)
{
    ColourRangeList ranges;
    const int32_t result = F::FormatCode(CString(text), ranges);
    if (stop)
        *stop = result;
    return Letters(text, ranges);
}

// Keeps the ranges unsliced, with their order and duplicates. Mask cannot show these, because
// slicing leaves just the last colour at each position.
std::vector<ColourRange> Raw(const std::string& text)
{
    ColourRangeList ranges;
    F::FormatCode(CString(text), ranges);
    return ranges.Ranges();
}

// Counts exact matches of start, end and colour; a range that merely overlaps r does not count.
int Count(const std::vector<ColourRange>& ranges, ColourRange r)
{
    return static_cast<int>(std::count(ranges.begin(), ranges.end(), r));
}

// The order is part of the result, because the later of two overlapping ranges wins. In "add:" the
// directive range 0 to 3 comes after the keyword range 0 to 2, so the whole label shows as a
// directive.
TEST(AsmFormatter, RangesInTheOrderTheyMatch)
{
    struct Row
    {
        const char* text;
        // Offsets count from the start of the text and ends are inclusive: in "mov eax, 5;" the
        // register is 4 to 6 and the literal 9 to 9.
        std::vector<ColourRange> ranges;
    } rows[] = {
        // the form with "cl" second colours eax before it fails
        {"mov eax, 5;",
         {{0, 2, F::kKeyword}, {4, 6, F::kRegister}, {4, 6, F::kRegister}, {9, 9, F::kLiteral}}},
        {"x86_32;\r\nadd eax, 1;", {{0, 6, F::kDirective}, {9, 19, F::kInactive}}},
        {"ret;", {{0, 2, F::kKeyword}}},
        // the "4" is read as a scale first
        {"cmovz eax, [ebx+4];",
         {{0, 4, F::kKeyword},
          {6, 8, F::kRegister},
          {12, 14, F::kRegister},
          {16, 16, F::kLiteral},
          {15, 16, F::kLiteral}}},
        {"fadd st(0), st(3);",
         {{0, 3, F::kKeyword},
          {5, 9, F::kFpuRegister},
          {5, 9, F::kFpuRegister},
          {12, 16, F::kFpuRegister}}},
        // a word that begins like a mnemonic and is a label keeps its keyword range beneath
        {"add:", {{0, 2, F::kKeyword}, {0, 3, F::kDirective}}},
        // "byte" is recorded before the displacement around it
        {"float v; mov eax, v[2 byte];",
         {{0, 4, F::kKeyword},
          {6, 6, F::kVariable},
          {9, 11, F::kKeyword},
          {13, 15, F::kRegister},
          {13, 15, F::kRegister},
          {13, 15, F::kRegister},
          {18, 18, F::kVariable},
          {20, 20, F::kLiteral},
          {22, 25, F::kUnknown},
          {20, 25, F::kLiteral}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Raw(row.text), row.ranges) << row.text;
}

// Each operand form that is tried colours the operands it matches, and a failed form leaves its
// ranges behind. Here eax is recorded four times, ebx twice and the 3 once, so trying the forms in
// another number or order can change these counts while the visible colours stay the same.
TEST(AsmFormatter, RepeatedColours)
{
    const std::vector<ColourRange> imul = Raw("imul eax, ebx, 3;");
    EXPECT_EQ(Count(imul, {5, 7, F::kRegister}), 4);
    EXPECT_EQ(Count(imul, {10, 12, F::kRegister}), 2);
    EXPECT_EQ(Count(imul, {15, 15, F::kLiteral}), 1);
}

// Colours recorded before a failure stay, so a rejected text can still have a coloured tail:
// "ret;\r\nret" stops at 6 for want of the last semicolon, yet its second "ret" is a keyword.
TEST(AsmFormatter, ColoursAndStops)
{
    struct Row
    {
        const char* text;
        // One letter per character, a dot for black; "\r\n" takes two dots.
        const char* mask;
        // -1 when the whole text is accepted, else the offset where the statement that failed
        // begins, not the character that broke it: "push rax, 1;" gives 0 although the comma is at
        // 8.
        int32_t stop;
    } rows[] = {
        {"", "", -1},
        {"  // only\r\n/* comments */", ".........................", -1},
        {"x86_32; add eax, 1; x86_64; add eax, 1;", "DDDDDDD.IIIIIIIIIII.DDDDDDD.KKK.RRR..L.", -1},
        {"float a = 1.5; movss xmm0, a;", "KKKKK.V...LLL..KKKKK.RRRR..V.", -1},
        {"movss xmm0, b;", "KKKKK.RRRR..U.", -1},
        {"movss xmm0, PI;", "KKKKK.RRRR..VV.", -1},
        {"# COMPATIBILITY_3_0_8\r\nmovss xmm0, PI;", "DDDDDDDDDDDDDDDDDDDDD..KKKKK.RRRR..UU.", -1},
        {"# COMPATIBILITY_3_0_8\r\nfloat sine;", "DDDDDDDDDDDDDDDDDDDDD..KKKKK.VVVV.", -1},
        {"float sine;", "KKKKK......", 0},
        {"float sinewave;", "KKKKK.VVVVVVVV.", -1},
        {"loop1: jmp loop1;", "DDDDDD.KKK.DDDDD.", -1},
        {"jmp done; done:", "KKK.DDDD..DDDDD", -1},
        {"__const K; mov rax, K+4;", "KKKKKKK.L..KKK.RRR..LLL.", -1},
        {"add eax, ebx\r\nret;", "KKK.RRR..RRR......", 0},
        {"ret;\r\nret", "KKK...KKK", 6},
        {"ret; # COMPATIBILITY_3_0_8", "KKK.......................", 5},
        {"ret", "KKK", 0},
        {"cmpps xmm0, xmm1, 8;", "KKKKK.RRRR..RRRR....", 0},
        {"shufps xmm1, xmm2, 0x1B;", "KKKKKK.RRRR..RRRR..LLLL.", -1},
        {"pop rax; push 5;", "KKK.RRR..KKKK.L.", -1},
        {"push rax, 1;", "KKKK.RRR....", 0},
        {"mov rax, 1;", "KKK.RRR..L.", -1},
        {"x86_32; mov rax, 1;", "DDDDDDD.IIIIIIIIIII", -1},
        {"stage 2; x86_32; stage 3;", "DDDDDDDD.DDDDDDD.IIIIIIII", -1},
        {"float t[4] = rand(0, 2);", "KKKKK.V.L....KKKK.L..L..", -1},
    };
    for (const Row& row : rows)
    {
        int32_t stop = 0;
        EXPECT_EQ(Mask(row.text, &stop), row.mask) << row.text;
        EXPECT_EQ(stop, row.stop) << row.text;
    }
}

TEST(AsmFormatter, TheErrorLineGoesToTheDebuggerOutputOnly)
{
    // Must be alive before FormatCode runs, since it collects what is written to the debugger
    // output.
    kestrune::DebugOutputCapture output;
    ColourRangeList ranges;
    const std::string text = "ret;\r\nadd eax, ebx\r\nret;";
    // "ret;\r\n" is six characters long, and the "add" after it lacks its semicolon. The debugger
    // line holds the text from that offset to the end, followed by "\r\n".
    EXPECT_EQ(F::FormatCode(CString(text), ranges), 6);
    ASSERT_EQ(output.Texts().size(), 1u);
    EXPECT_EQ(output.Texts()[0].Str(), "ASM Code Error near: add eax, ebx\r\nret;\r\n");
    // An accepted text writes nothing, so the count of captured lines stays at one.
    EXPECT_EQ(F::FormatCode("ret;", ranges), -1);
    EXPECT_EQ(output.Texts().size(), 1u);
}

// Hand-written texts for declarations, stages, sections, labels and operand forms, followed by the
// assembler the DSP translator produces. Each text must be non-empty, because the caller takes a
// random number modulo its size.
std::vector<std::string> Corpus()
{
    std::vector<std::string> texts = {
        "streamin in1; streamout out1; float x = 0.5; add eax, x; ret;",
        "streamin a, b; floatarrayin t[256]; polyintin p; streamdoubleout o; intarrayin ia[4];"
        " movaps xmm0, a; addps xmm0, b; movaps o, xmm0;",
        "streamin a; polyboolout b; floatarrayin t[8]; memrefin m; memarrayrefin ma;"
        " mov eax, t[2];",
        "float v; int i = 3; double d = 1e-7; fld v; mov eax, [sine+eax*4]; mov rax, sine;"
        " mov eax, KT_CHANNEL_MASK_OFFSET;",
        "stage 0; ret; stage 1; l: cdq; jmp l; stage 2; mov eax, [ebp+4]; jne l2; l2: ret;"
        " stage 3; ret;",
        "# COMPATIBILITY_3_0_8\nfloat sine; float PI; mov eax, sine;",
        "x86_32; mov eax, [ebx+ecx*4+8]; x86_64; mov rax, [rbx+rcx*2]; x86;"
        " fadd st(0), st(3); fxch; faddp st(1), st(0);",
        "__const K; int k[4] = {1, 2, 3, 4}; mov rax, K+4; cmppd xmm1, xmm2, 3;"
        " shufps xmm0, xmm1, 0x1B; pslld xmm3, 4; cvtsi2ss xmm0, eax;",
        "bool b[2]; double d = {1, 2, 3, 4}; float f[3] = rand(0, 1); push 5; pop rax;"
        " imul eax, ebx, 3; sal eax, cl; shr eax, 2; call l; l: ret;",
    };
    for (const char* program : dsptest::kCorpus)
        texts.push_back(Translate(CString(program)).Str());
    return texts;
}

TEST(AsmFormatter, AcceptsWhatTheAssemblerAccepts)
{
    // The fixed seed makes the same cuts and mutations on each run, so a failure can be repeated.
    // A text added to the corpus shifts the random choices for those after it.
    std::mt19937 rng(5);
    // Separators, openings without their closing half and incomplete tokens such as "0x", "st("
    // and "xmm", which push the parse into its failure paths.
    const std::string pieces[] = {";", ",", "[",  "]",  "+",    "*",  " ",   "eax",   "xmm",
                                  "1", ":", "/*", "//", "\r\n", "0x", "st(", "float", "byte"};
    int compared = 0;
    auto compare = [&](const std::string& text)
    {
        ColourRangeList ranges;
        // Swallows the error line that FormatCode writes for a rejected text; AssemblerStop opens
        // a capture of its own to read the assembler's line.
        kestrune::DebugOutputCapture quiet;
        EXPECT_EQ(F::FormatCode(CString(text), ranges), codecolour::AssemblerStop(text)) << text;
        ++compared;
    };
    for (const std::string& text : Corpus())
    {
        compare(text);
        // The length runs from 0 to size - 1, so the cut may be empty but is not the whole text,
        // which was compared above.
        for (int k = 0; k < 60; ++k)
            compare(text.substr(0, rng() % text.size()));
        for (int k = 0; k < 60; ++k)
        {
            // Each mutation starts from a fresh copy, so damage does not pile up and a failure
            // shows one edit.
            std::string mutated = text;
            // The position lies inside the text, as erase and insert require; an erase reaching
            // past the end is clipped by std::string.
            const size_t at = rng() % mutated.size();
            if (rng() % 2)
                mutated.erase(at, 1 + rng() % 4);
            else
                mutated.insert(at, pieces[rng() % std::size(pieces)]);
            compare(mutated);
        }
    }
    // Guards against a shrunken corpus passing unnoticed. Each text gives 1 + 60 + 60 = 121
    // comparisons, so at least 42 texts are needed, nine of them the hand-written ones.
    EXPECT_GT(compared, 5000);
}

// The standard instructions of the rows are real x86-64 instructions: GNU as takes them.
TEST(AsmFormatter, GnuAsAcceptsTheStandardInstructions)
{
    // One instruction per line, without the semicolon of the rows. Named variables are replaced by
    // plain memory operands, since the assembler here has no declarations for them.
    const char* lines[] = {
        "mov eax, 5",
        "imul eax, ebx, 3",
        "add eax, 1",
        "add eax, ebx",
        "movss xmm0, [rax]",
        "cmovz eax, [ebx+4]",
        "fadd st(0), st(3)",
        "shufps xmm1, xmm2, 0x1B",
        "pop rax",
        "push 5",
        "mov rax, 1",
        "ret",
        "movss xmm0, dword ptr [rip+4]",
        "mov eax, dword ptr [rbp+2]",
        "jmp done",
        "done:",
    };
    // A writable array, because mkdtemp replaces the X characters in place. The unique directory
    // keeps parallel runs apart.
    char dir[] = "/tmp/kestrune-as-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string source = std::string(dir) + "/rows.s";
    {
        // The inner scope closes the stream, so the file is completely written before the
        // assembler reads it.
        std::ofstream out(source);
        // GNU as expects AT&T syntax by default; this selects destination-first operands and
        // register names without "%".
        out << ".intel_syntax noprefix\n";
        for (const char* line : lines)
            out << line << "\n";
    }
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        "/usr/bin/as", {"--64", "-o", std::string(dir) + "/rows.o", source});
    // EXPECT rather than ASSERT, so that a failure still reaches the clean-up below.
    EXPECT_EQ(r.outcome, kestrune::ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::remove(source.c_str());
    // The object file may be missing if assembling failed, so the result is ignored. Both files
    // must go before rmdir, which removes only an empty directory.
    std::remove((std::string(dir) + "/rows.o").c_str());
    rmdir(dir);
}
} // namespace
