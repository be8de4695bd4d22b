// Translation plus assembly of a 300-line DSP program, against AssembleCode alone on the
// translated text (the reference; the two alternated in one run): the counter "ratio" is
// (translate + assemble) / assemble, and "total_us" the time of both per program.
#include "bench/NsPerCall.h"
#include "code/asm/CAsmCompiler.h"
#include "code/dsp/DspTranslator.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// 300 statement lines over the usual mix: arithmetic, comparisons and selects, built-ins,
// array reads and writes, a hop and a loop every 50 lines.
std::string Program()
{
    std::string t = "streamin a, b; streamout y; float s, t2, u[16]; int k;\r\n";
    const char* lines[] = {
        "s = a * 0.5 + b * 0.25;",
        "t2 = s > 0 ? s : -s;",
        "u[k] = t2 + u[3];",
        "y = max(s, t2) + min(a, b);",
        "s = sqrt(abs(s)) + floor(a) * 0.1;",
        "k = int(a * 4) & 15;",
        "y{0,1} = sin1(s) + u[2]{0,1};",
        "t2 += a % 0.3;",
    };
    for (int i = 0; i < 300; ++i)
    {
        if (i % 50 == 10)
            t += "hop(4) { s = s + 1; }\r\n";
        else if (i % 50 == 30)
            t += "loop(2) { t2 = t2 * 0.5; }\r\n";
        else
            t += std::string(lines[i % 8]) + "\r\n";
    }
    return t;
}

void BM_TranslateAndAssemble300(benchmark::State& state)
{
    const CString program(Program());
    const CString text = Translate(program);
    auto both = [&]
    {
        const CString translated = Translate(program);
        benchmark::DoNotOptimize(AssembleCode(translated, 2).get());
    };
    auto assembleOnly = [&] { benchmark::DoNotOptimize(AssembleCode(text, 2).get()); };
    for (auto _ : state)
        both();
    const RoundRobinResult r = RoundRobinNs(RoundRobinOptions{}, both, assembleOnly);
    state.counters["total_us"] = r.Ns(0) / 1e3;
    state.counters["assemble_us"] = r.Ns(1) / 1e3;
    state.counters["ratio"] = r.Ratio(0, 1);
}
BENCHMARK(BM_TranslateAndAssemble300)->Unit(benchmark::kMicrosecond);

// The translation alone, and the size of its output.
void BM_Translate300(benchmark::State& state)
{
    const CString program(Program());
    size_t bytes = 0;
    for (auto _ : state)
    {
        const CString text = Translate(program);
        bytes = static_cast<size_t>(text.GetLength());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Translate300)->Unit(benchmark::kMicrosecond);
} // namespace
