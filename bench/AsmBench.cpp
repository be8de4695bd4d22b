// Assembly throughput: instructions per second on a 100 000-line text of typical template and
// translator output (SSE arithmetic on variables, x87 sequences, compares and masks, labels
// and jumps), against asmjit's Assembler emitting the same instructions and against GNU as on
// the same text, plus the time to assemble a typical 300-line code component. The ratios are
// printed at the end of the run.
#include "code/asm/CAsmCompiler.h"

#include <benchmark/benchmark.h>

#ifdef KESTRUNE_HAVE_ASMJIT
#include <asmjit/x86.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// One instruction shape of the generated text, in our syntax and GNU's, and its id for asmjit.
struct Shape
{
    const char* ours;
    const char* gnu;
};

// %V: a variable (our name / GNU address), %L: a label
const Shape kShapes[] = {
    {"movaps xmm0, in0;", "movaps xmm0, [rbp+4256]"},
    {"mulps xmm0, gain;", "mulps xmm0, [rbp+4272]"},
    {"addps xmm0, acc[4];", "addps xmm0, [rbp+4304]"},
    {"movaps xmm1, xmm0;", "movaps xmm1, xmm0"},
    {"cmpps xmm1, mask, 1;", "cmpps xmm1, [rbp+4416], 1"},
    {"andps xmm1, mask;", "andps xmm1, [rbp+4416]"},
    {"cvttps2dq xmm2, xmm0;", "cvttps2dq xmm2, xmm0"},
    {"movaps out0, xmm0;", "movaps [rbp+4432], xmm0"},
    {"fld x;", "fld dword ptr [rbp+4448]"},
    {"fmul y;", "fmul dword ptr [rbp+4464]"},
    {"fstp z;", "fstp dword ptr [rbp+4480]"},
    {"mov eax, [ebp+4112];", "mov eax, [rbp+4112]"},
    {"add eax, 1;", "add eax, 1"},
};
constexpr int kShapeCount = sizeof(kShapes) / sizeof(kShapes[0]);
const char* const kHeader = "streamin in0; streamout out0; float gain, acc[8], mask, x, y, z;\n";

// `lines` instruction lines, in our syntax or GNU's; every 50th line is a label with a jump
// back to it.
std::string Text(int lines, bool gnu)
{
    std::string t = gnu ? ".intel_syntax noprefix\n.code64\n" : kHeader;
    for (int i = 0; i < lines; ++i)
    {
        if (i % 50 == 0)
            t += "L" + std::to_string(i) + ":\n";
        else if (i % 50 == 49)
            t += (gnu ? "{disp32} jne L" : "jne L") + std::to_string(i - 49) + (gnu ? "\n" : ";\n");
        else
            (t += gnu ? kShapes[i % kShapeCount].gnu : kShapes[i % kShapeCount].ours) += '\n';
    }
    return t;
}

int Instructions(int lines)
{
    return lines - (lines + 49) / 50;
} // labels are not instructions

constexpr int kBigText = 100000;

void BM_AssembleCode(benchmark::State& state)
{
    const CString text(Text(static_cast<int>(state.range(0)), false));
    for (auto _ : state)
    {
        auto code = AssembleCode(text, 2);
        if (code->HasError())
            state.SkipWithError("text does not assemble");
        benchmark::DoNotOptimize(code->GetSectionData(1));
    }
    state.SetItemsProcessed(state.iterations() * Instructions(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_AssembleCode)->Arg(kBigText)->Unit(benchmark::kMillisecond);
// A typical code component: what one edit costs.
BENCHMARK(BM_AssembleCode)->Arg(300)->Unit(benchmark::kMicrosecond);

// Scale: n distinct variables each used once, n labels each jumped to once, and the big text
// at 10x its lines. Each must grow linearly: the run prints time(n) / (10 * time(n / 10)).
std::string VariablesText(int n)
{
    std::string t;
    for (int i = 0; i < n; ++i)
        t += "float v" + std::to_string(i) + ";\n";
    for (int i = 0; i < n; ++i)
        t += "fld v" + std::to_string(i) + ";\n";
    return t;
}

std::string LabelsText(int n)
{
    std::string t;
    for (int i = 0; i < n; ++i)
        t += "L" + std::to_string(i) + ":\njne L" + std::to_string(i) + ";\n";
    return t;
}

template <std::string (*MakeText)(int)> void BM_Scale(benchmark::State& state)
{
    const CString text(MakeText(static_cast<int>(state.range(0))));
    for (auto _ : state)
    {
        auto code = AssembleCode(text, 2);
        if (code->HasError())
            state.SkipWithError("text does not assemble");
        benchmark::DoNotOptimize(code->GetSectionData(1));
    }
}
std::string BigText(int lines)
{
    return Text(lines, false);
}
BENCHMARK(BM_Scale<VariablesText>)
    ->Name("BM_Variables")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale<LabelsText>)
    ->Name("BM_Labels")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale<BigText>)
    ->Name("BM_Lines")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

#ifdef KESTRUNE_HAVE_ASMJIT
void BM_Asmjit(benchmark::State& state)
{
    using namespace asmjit;
    using namespace asmjit::x86;
    const int lines = static_cast<int>(state.range(0));
    auto m = [](int disp) { return dword_ptr(rbp, disp); };
    for (auto _ : state)
    {
        JitRuntime rt;
        CodeHolder code;
        code.init(rt.environment());
        Assembler a(&code);
        Label label;
        for (int i = 0; i < lines; ++i)
        {
            if (i % 50 == 0)
            {
                label = a.newLabel();
                a.bind(label);
                continue;
            }
            if (i % 50 == 49)
            {
                a.jne(label);
                continue;
            }
            switch (i % kShapeCount)
            {
            case 0:
                a.movaps(xmm0, m(4256));
                break;
            case 1:
                a.mulps(xmm0, m(4272));
                break;
            case 2:
                a.addps(xmm0, m(4304));
                break;
            case 3:
                a.movaps(xmm1, xmm0);
                break;
            case 4:
                a.cmpps(xmm1, m(4416), 1);
                break;
            case 5:
                a.andps(xmm1, m(4416));
                break;
            case 6:
                a.cvttps2dq(xmm2, xmm0);
                break;
            case 7:
                a.movaps(m(4432), xmm0);
                break;
            case 8:
                a.fld(m(4448));
                break;
            case 9:
                a.fmul(m(4464));
                break;
            case 10:
                a.fstp(m(4480));
                break;
            case 11:
                a.mov(eax, m(4112));
                break;
            case 12:
                a.add(eax, 1);
                break;
            }
        }
        benchmark::DoNotOptimize(code.textSection()->bufferSize());
    }
    state.SetItemsProcessed(state.iterations() * Instructions(lines));
}
BENCHMARK(BM_Asmjit)->Arg(kBigText)->Unit(benchmark::kMillisecond);
#endif

// GNU as on the same text, as a process (wall time of as + the file it writes).
void BM_GnuAs(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    char dir[] = "/tmp/kestrune_bench_XXXXXX";
    if (!mkdtemp(dir))
    {
        state.SkipWithError("no temp dir");
        return;
    }
    const std::string d = dir;
    std::ofstream(d + "/t.s") << Text(lines, true);
    const std::string cmd = "as --64 -o '" + d + "/t.o' '" + d + "/t.s'";
    for (auto _ : state)
    {
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("as failed");
    }
    std::system(("rm -rf '" + d + "'").c_str());
    state.SetItemsProcessed(state.iterations() * Instructions(lines));
}
BENCHMARK(BM_GnuAs)->Arg(kBigText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Collects items per second to print the ratios after the run (medians when repeated).
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
        {
            // with --benchmark_repetitions the median stands for the benchmark
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median)
                continue;
            const std::string name = median ? r.run_name.str() : r.benchmark_name();
            times[name] = r.GetAdjustedRealTime();
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end())
                rates[name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    std::map<std::string, double> times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string big = "/" + std::to_string(kBigText);
    const double ours = reporter.rates["BM_AssembleCode" + big];
    std::printf("\nAssembly of a %d-line text, instructions per second:\n", kBigText);
    std::printf("  ours     %12.0f\n", ours);
    for (const char* ref : {"BM_Asmjit", "BM_GnuAs"})
    {
        auto it =
            reporter.rates.find(std::string(ref) + big +
                                (std::string(ref) == "BM_GnuAs" ? "/iterations:3/real_time" : ""));
        if (it != reporter.rates.end() && it->second > 0)
            std::printf("  %-8s %12.0f   ours / %s = %.3f\n", ref + 3, it->second, ref + 3,
                        ours / it->second);
        else
            std::printf("  %-8s (not measured)\n", ref + 3);
    }
    std::printf("\nGrowth, time(n) / (10 * time(n / 10)); linear is 1, the goal at most 2:\n");
    for (const char* scale : {"BM_Variables/100000", "BM_Labels/100000", "BM_Lines/1000000"})
    {
        std::string name = scale;
        const std::string n = name.substr(name.find('/') + 1);
        const std::string small =
            name.substr(0, name.find('/') + 1) + std::to_string(std::stoi(n) / 10);
        const double big = reporter.times[name], little = reporter.times[small];
        if (big > 0 && little > 0)
            std::printf("  %-22s %.3f\n", scale, big / (10 * little));
        else
            std::printf("  %-22s (not measured)\n", scale);
    }
    benchmark::Shutdown();
    return 0;
}
