// Recolouring a 300-line assembler text as the editor does on every change (the colouring
// parse, then the cut into one colour list per line), against AssembleCode on the same text
// (the reference; the two alternated in one run). Counter "ratio": recolour / assemble; the
// target is at most 1.5. A DSP text of 300 lines is recoloured too, against its translation.
#include "bench/NsPerCall.h"
#include "code/asm/CAsmCompiler.h"
#include "code/dsp/DspTranslator.h"
#include "code/editor/CodeParser.h"
#include "platform/debuglog/DebugOutput.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// 300 lines as a user writes them: declarations, then instructions over variables, arrays,
// registers and addresses, most lines differing from the others.
std::string AsmText()
{
    std::string t = "streamin a, b; streamout y; float s = 0.5, u[64]; int k[16];\r\n";
    const char* lines[] = {
        "movaps xmm0, a;",
        "mulps xmm0, s;",
        "addps xmm0, u[%];",
        "mov eax, k[%];",
        "add eax, %;",
        "movaps u[%], xmm0;",
        "cmp eax, [ebx+ecx*4+%];",
        "jne skip%;",
        "fld u[%];",
        "fadd st(0), st(1);",
        "skip%: movss xmm1, b;",
        "shufps xmm1, xmm1, 0x1B;",
    };
    for (int i = 0; i < 300; ++i)
    {
        std::string line = lines[i % 12];
        const size_t at = line.find('%');
        if (at != std::string::npos) // a label per block of lines, else an index or offset
            line.replace(at, 1,
                         std::to_string(line.find("skip") != std::string::npos ? i / 12 : i % 16));
        t += line + "\r\n";
    }
    return t + "movaps y, xmm0;\r\n";
}

std::string DspText()
{
    std::string t = "streamin a, b; streamout y; float s, t2, u[16]; int k;\r\n";
    const char* lines[] = {"s = a * 0.5 + b * 0.25;", "t2 = s > 0 ? s : -s;",
                           "u[k] = t2 + u[3];",       "y = max(s, t2) + min(a, b);",
                           "k = int(a * 4) & 15;",    "y{0,1} = sin1(s) + u[2]{0,1};"};
    for (int i = 0; i < 300; ++i)
        t += std::string(lines[i % 6]) + "\r\n";
    return t;
}

class Editor final : public IColouredEditor
{
  public:
    explicit Editor(CString text) : m_text(std::move(text)) {}
    CString GetText() const override { return m_text; }
    int LineOfOffset(int) const override { return 0; }
    void SetLineFlagExclusive(int, int) override {}
    void ClearLineFlags(uint32_t) override {}

  private:
    CString m_text;
};

class Owner final : public ICodeParserOwner
{
  public:
    explicit Owner(int mode) : m_mode(mode) {}
    int GetCodeMode() const override { return m_mode; }
    void ClearCodeError() override {}
    void SetCodeError() override {}

  private:
    int m_mode;
};

void Recolour(benchmark::State& state, const std::string& source, int mode, bool translate)
{
    const CString text(source);
    Owner owner(mode);
    CCodeParser parser(owner);
    Editor editor(text);
    ColourRangeLines lines;
    auto recolour = [&]
    {
        parser.ParseText(editor, lines);
        benchmark::DoNotOptimize(lines.data());
    };
    auto reference = [&]
    {
        if (translate)
            benchmark::DoNotOptimize(Translate(text).GetLength());
        else
            benchmark::DoNotOptimize(AssembleCode(text, 2).get());
    };
    recolour();
    kestrune::DebugOutputCapture quiet;
    const bool valid =
        translate ? Translate(text).GetLength() > 0 : !AssembleCode(text, 2)->HasError();
    if (lines.size() < 300 || !valid)
        state.SkipWithError("the text does not parse");
    for (auto _ : state)
        recolour();
    const RoundRobinResult r = RoundRobinNs(RoundRobinOptions{}, recolour, reference);
    state.counters["recolour_us"] = r.Ns(0) / 1e3;
    state.counters["reference_us"] = r.Ns(1) / 1e3;
    state.counters["ratio"] = r.Ratio(0, 1);
}

void BM_RecolourAsm300(benchmark::State& state)
{
    Recolour(state, AsmText(), CCodeParser::kAssemblerMode, false);
}
BENCHMARK(BM_RecolourAsm300)->Unit(benchmark::kMicrosecond);

void BM_RecolourDsp300(benchmark::State& state)
{
    Recolour(state, DspText(), CCodeParser::kDspMode, true);
}
BENCHMARK(BM_RecolourDsp300)->Unit(benchmark::kMicrosecond);
} // namespace
