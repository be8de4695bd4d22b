// Assembly throughput: instructions per second on a 100 000-line text of typical template and
// translator output (SSE arithmetic on variables, x87 sequences, compares and masks, labels
// and jumps), against asmjit's Assembler emitting the same instructions and against GNU as on
// the same text, plus the time to assemble a typical 300-line code component, and the growth
// in variables, labels and lines. A label-dense text (two labels and two rel32 jumps per 15
// instructions, every jump naming its own label) is measured against asmjit and for its
// growth too. The ratios are printed at the end of the run, each measured
// by alternating the two sides within the run on one clock: thread CPU time against asmjit
// and for the growth; against GNU as (a process of its own) wall time, and the CPU time of
// the same calls (as's process, our thread), with as on an empty text in the same rounds for
// what its process start and exit cost.
#include "bench/NsPerCall.h"
#include "code/asm/CAsmCompiler.h"

#include <benchmark/benchmark.h>

#ifdef KESTRUNE_HAVE_ASMJIT
#include <asmjit/x86.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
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

// What line i of a generated text is: an instruction of kShapes, a label's definition or a
// jump (rel32, as our assembler always encodes it) to a label. Labels are numbered in the order
// they are defined.
struct Line
{
    enum Kind
    {
        Shape,
        Label,
        Jump
    } kind;
    int index;                  // the shape, or the label defined or jumped to (from 0)
    const char* jump = nullptr; // the jump's mnemonic
    int name = index;           // the number in the label's name
};
using Layout = Line (*)(int line);

// The bench's text: every 50th line is a label (named by its line) with a jump back to it 49
// lines later.
Line SparseLabels(int i)
{
    if (i % 50 == 0)
        return {Line::Label, i / 50, nullptr, i};
    if (i % 50 == 49)
        return {Line::Jump, i / 50, "jne", i - 49};
    return {Line::Shape, i % kShapeCount};
}

// Label-dense text, as templates with branches make it: per 17 lines two labels and two
// jumps among 15 instructions, one jump forward past 6 instructions to the block's second
// label and one back to its first; every label and jump names its own label.
Line DenseLabels(int i)
{
    const int block = i / 17, at = i % 17;
    switch (at)
    {
    case 0:
        return {Line::Label, 2 * block};
    case 7:
        return {Line::Jump, 2 * block + 1, "je"};
    case 14:
        return {Line::Label, 2 * block + 1};
    case 16:
        return {Line::Jump, 2 * block, "jne"};
    default:
        return {Line::Shape, i % kShapeCount};
    }
}

// The labels jumped to within the first `lines` lines that those lines do not define: the
// text ends with their definitions, so that every jump lands.
std::vector<int> LabelsToEndWith(int lines, Layout layout)
{
    std::set<int> defined, used;
    for (int i = 0; i < lines; ++i)
    {
        const Line l = layout(i);
        if (l.kind == Line::Label)
            defined.insert(l.name);
        else if (l.kind == Line::Jump)
            used.insert(l.name);
    }
    std::vector<int> missing;
    std::set_difference(used.begin(), used.end(), defined.begin(), defined.end(),
                        std::back_inserter(missing));
    return missing;
}

// `lines` lines of `layout`, in our syntax or GNU's.
std::string Text(int lines, bool gnu, Layout layout = SparseLabels)
{
    std::string t = gnu ? ".intel_syntax noprefix\n.code64\n" : kHeader;
    for (int i = 0; i < lines; ++i)
    {
        const Line l = layout(i);
        if (l.kind == Line::Label)
            t += "L" + std::to_string(l.name) + ":\n";
        else if (l.kind == Line::Jump)
            t += (gnu ? "{disp32} " : "") + std::string(l.jump) + " L" + std::to_string(l.name) +
                 (gnu ? "\n" : ";\n");
        else
            (t += gnu ? kShapes[l.index].gnu : kShapes[l.index].ours) += '\n';
    }
    for (int k : LabelsToEndWith(lines, layout))
        t += "L" + std::to_string(k) + ":\n";
    return t;
}

int Instructions(int lines, Layout layout = SparseLabels)
{
    int n = 0;
    for (int i = 0; i < lines; ++i)
        n += layout(i).kind != Line::Label;
    return n;
}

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
std::string DenseText(int lines)
{
    return Text(lines, false, DenseLabels);
}
BENCHMARK(BM_Scale<DenseText>)
    ->Name("BM_DenseLabels")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

#ifdef KESTRUNE_HAVE_ASMJIT
// asmjit's Assembler emitting the instructions of Text(lines, layout) into a fresh code holder;
// its jumps in their 32-bit form, as ours.
void EmitWithAsmjit(int lines, Layout layout = SparseLabels)
{
    using namespace asmjit;
    using namespace asmjit::x86;
    auto m = [](int disp) { return dword_ptr(rbp, disp); };
    JitRuntime rt;
    CodeHolder code;
    code.init(rt.environment());
    Assembler a(&code);
    std::vector<Label> labels; // by their number in the layout, made as they are first named
    auto label = [&](int k) -> Label&
    {
        while (static_cast<int>(labels.size()) <= k)
            labels.push_back(a.newLabel());
        return labels[static_cast<size_t>(k)];
    };
    for (int i = 0; i < lines; ++i)
    {
        const Line l = layout(i);
        if (l.kind == Line::Label)
        {
            a.bind(label(l.index));
            continue;
        }
        if (l.kind == Line::Jump)
        {
            if (std::string_view(l.jump) == "je")
                a.long_().je(label(l.index));
            else
                a.long_().jne(label(l.index));
            continue;
        }
        switch (l.index)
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
    for (Label& l : labels)
        if (!code.isLabelBound(l))
            a.bind(l);
    benchmark::DoNotOptimize(code.textSection()->bufferSize());
}

void BM_Asmjit(benchmark::State& state)
{
    for (auto _ : state)
        EmitWithAsmjit(static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * Instructions(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Asmjit)->Arg(kBigText)->Unit(benchmark::kMillisecond);
#endif

// GNU as on the same text, as a process started directly (no shell): `as --64` reading the
// text file and writing its object file.
class GnuAs
{
  public:
    explicit GnuAs(int lines)
    {
        char dir[] = "/tmp/kestrune_bench_XXXXXX";
        if (!mkdtemp(dir))
            return;
        m_dir = dir;
        std::ofstream(m_dir + "/t.s") << Text(lines, true);
        m_source = m_dir + "/t.s";
        m_object = m_dir + "/t.o";
    }
    ~GnuAs()
    {
        if (!m_dir.empty())
        {
            std::remove(m_source.c_str());
            std::remove(m_object.c_str());
            rmdir(m_dir.c_str());
        }
    }
    // False when as could not be run or failed. `cpuNs`, when given, gains the CPU time (user
    // and system) the process used.
    bool Run(double* cpuNs = nullptr) const
    {
        if (m_dir.empty())
            return false;
        std::string a0 = "as", a1 = "--64", a2 = "-o";
        char* argv[] = {a0.data(),
                        a1.data(),
                        a2.data(),
                        const_cast<char*>(m_object.c_str()),
                        const_cast<char*>(m_source.c_str()),
                        nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "as", nullptr, nullptr, argv, environ) != 0)
            return false;
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid)
            return false;
        if (cpuNs)
            *cpuNs += 1e9 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      1e3 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    std::string m_dir, m_source, m_object;
};

void BM_GnuAs(benchmark::State& state)
{
    const GnuAs as(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!as.Run())
            state.SkipWithError("as failed");
    state.SetItemsProcessed(state.iterations() * Instructions(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_GnuAs)->Arg(kBigText)->Unit(benchmark::kMillisecond)->UseRealTime();

// This thread's minor page faults so far.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void Assemble(const CString& text)
{
    auto code = AssembleCode(text, 2);
    if (code->HasError())
        std::abort();
    benchmark::DoNotOptimize(code->GetSectionData(1));
}
} // namespace

// The ratios, each from its path and reference alternated within this run (RoundRobinNs).
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const CString big(Text(kBigText, false).c_str());
    auto ours = [&] { Assemble(big); };
    std::printf("\nAssembly of a %d-line text (%d instructions), alternated with its references"
                " in one run, and of %d lines of label-dense text (two labels and two jumps per"
                " 15 instructions) against asmjit; medians of the rounds, the ratios' range in"
                " brackets:\n",
                kBigText, Instructions(kBigText), kBigText);
    RoundRobinOptions cpu;
    cpu.rounds = 11;
    cpu.budget = std::chrono::milliseconds(4000);
#ifdef KESTRUNE_HAVE_ASMJIT
    struct AgainstAsmjit
    {
        const char* name;
        Layout layout;
    };
    for (const AgainstAsmjit& t :
         {AgainstAsmjit{"this text", SparseLabels}, AgainstAsmjit{"label-dense text", DenseLabels}})
    {
        const CString text(Text(kBigText, false, t.layout).c_str());
        const double count = Instructions(kBigText, t.layout);
        auto oursOnText = [&] { Assemble(text); };
        auto asmjit = [&] { EmitWithAsmjit(kBigText, t.layout); };
        const RoundRobinResult r = RoundRobinNs(cpu, oursOnText, asmjit);
        std::printf("  %s (%d instructions), thread CPU time: ours %.2f ms (%.1f M"
                    " instructions/s), asmjit %.2f ms (%.1f M/s): ours / asmjit = %.2f"
                    " [%.2f-%.2f]\n",
                    t.name, static_cast<int>(count), r.Ns(0) / 1e6, count / r.Ns(0) * 1e3,
                    r.Ns(1) / 1e6, count / r.Ns(1) * 1e3, r.Ratio(0, 1), r.RatioLow(0, 1),
                    r.RatioHigh(0, 1));
    }
#else
    std::printf("  asmjit: not measured (no libasmjit-dev)\n");
#endif
    {
        // as on an empty text in the same rounds: what starting and ending its process costs,
        // which our in-process calls do not pay, so that the ratio can be read without it.
        const GnuAs as(kBigText), empty(0);
        if (as.Run() && empty.Run())
        {
            // the same rounds also sum the CPU time of both sides: as's process, our thread
            double gnuCpu = 0, oursCpu = 0, emptyCpu = 0;
            long gnuCalls = 0, oursCalls = 0, emptyCalls = 0;
            auto gnu = [&]
            {
                benchmark::DoNotOptimize(as.Run(&gnuCpu));
                ++gnuCalls;
            };
            auto oursCounted = [&]
            {
                const double start = ThreadCpuNs();
                ours();
                oursCpu += ThreadCpuNs() - start;
                ++oursCalls;
            };
            auto gnuEmpty = [&]
            {
                benchmark::DoNotOptimize(empty.Run(&emptyCpu));
                ++emptyCalls;
            };
            RoundRobinOptions wall = cpu;
            wall.clock = BenchClock::Wall;
            const RoundRobinResult r = RoundRobinNs(wall, gnu, oursCounted, gnuEmpty);
            std::printf("  GNU as (a process reading the text and writing the object file), both"
                        " sides on one clock in the same alternated rounds:\n"
                        "    wall time: as %.2f ms, ours %.2f ms: as / ours = %.2f [%.2f-%.2f];"
                        " as on an empty text (its process start and exit) %.2f ms, without"
                        " it as / ours = %.2f\n",
                        r.Ns(0) / 1e6, r.Ns(1) / 1e6, r.Ratio(0, 1), r.RatioLow(0, 1),
                        r.RatioHigh(0, 1), r.Ns(2) / 1e6, (r.Ns(0) - r.Ns(2)) / r.Ns(1));
            auto mean = [](double sum, long calls)
            { return sum / static_cast<double>(std::max(1L, calls)); };
            const double gnuMean = mean(gnuCpu, gnuCalls), oursMean = mean(oursCpu, oursCalls),
                         emptyMean = mean(emptyCpu, emptyCalls);
            std::printf(
                "    CPU time (means of the same calls; as's process user and system time, our"
                " thread's): as %.2f ms, ours %.2f ms: as / ours = %.2f; as on an empty text"
                " %.2f ms, without it as / ours = %.2f\n",
                gnuMean / 1e6, oursMean / 1e6, gnuMean / oursMean, emptyMean / 1e6,
                (gnuMean - emptyMean) / oursMean);
        }
        else
        {
            std::printf("  GNU as: not measured (as not installed)\n");
        }
    }

    std::printf("\nGrowth, time(n) / (10 * time(n / 10)), thread CPU time alternated; 1 is "
                "linear, the goal at most 1.3 (1.2 for the lines and the label-dense text); with "
                "the minor page faults per assembly (getrusage)"
                " at each size:\n");
    struct Scale
    {
        const char* name;
        std::string (*text)(int);
        int n;
    };
    for (const Scale& s :
         {Scale{"variables", VariablesText, 100000}, Scale{"labels", LabelsText, 100000},
          Scale{"lines", BigText, 1000000}, Scale{"dense", DenseText, 100000}})
    {
        const CString large(s.text(s.n).c_str()), small(s.text(s.n / 10).c_str());
        // Faults an assembly takes, counted apart from the clock: faulting in what the C library
        // handed back to the kernel is where the variables' growth went before.
        long faults[2] = {}, calls[2] = {};
        auto counted = [&](const CString& text, int k)
        {
            const long before = MinorFaults();
            Assemble(text);
            faults[k] += MinorFaults() - before;
            ++calls[k];
        };
        auto l = [&] { counted(large, 0); };
        auto m = [&] { counted(small, 1); };
        RoundRobinOptions o = cpu;
        o.budget = std::chrono::milliseconds(s.n >= 1000000 ? 12000 : 3000);
        const RoundRobinResult r = RoundRobinNs(o, l, m);
        std::printf("  %-9s n = %-8d %.3f [%.3f-%.3f]   (%.2f ms at n, %.3f ms at n / 10; faults"
                    " %.1f / %.1f)\n",
                    s.name, s.n, r.Ratio(0, 1) / 10, r.RatioLow(0, 1) / 10, r.RatioHigh(0, 1) / 10,
                    r.Ns(0) / 1e6, r.Ns(1) / 1e6,
                    static_cast<double>(faults[0]) / static_cast<double>(std::max(1L, calls[0])),
                    static_cast<double>(faults[1]) / static_cast<double>(std::max(1L, calls[1])));
    }

    // What of the variables' growth is the C library's heap: the same rounds with freed memory
    // kept in the heap, which should change nothing now that the assembler keeps its freed
    // variables itself (a result of 10^5 variables used to free 2 x 10^5 small blocks, which
    // glibc handed back to the kernel at every round). Last, as it changes this process's heap
    // for good.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    {
        const CString large(VariablesText(100000).c_str()), small(VariablesText(10000).c_str());
        auto l = [&] { Assemble(large); };
        auto m = [&] { Assemble(small); };
        RoundRobinOptions o = cpu;
        o.budget = std::chrono::milliseconds(3000);
        const RoundRobinResult r = RoundRobinNs(o, l, m);
        std::printf("  variables again, freed memory kept in the heap (mallopt, for diagnosis):"
                    " %.3f [%.3f-%.3f]   (%.2f ms at n, %.3f ms at n / 10)\n",
                    r.Ratio(0, 1) / 10, r.RatioLow(0, 1) / 10, r.RatioHigh(0, 1) / 10,
                    r.Ns(0) / 1e6, r.Ns(1) / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
