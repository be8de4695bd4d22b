// What a host block costs per sample in the stream-code runner: an empty schematic (the code
// is the glue entry and exit only), and the same with 2 and 32 plugin outputs whose cells are
// copied into the host buffers after every sample. Each benchmark reports ns per sample and
// its ratio to the reference, a plain C++ loop that calls a no-op function pointer once per
// sample and copies the same number of output cells into host buffers after each call, the two
// alternated block batch by block batch in one run (RoundRobinNs). The trampoline runs the
// per-sample loop itself: entering it once per sample (with its register saves and control-word
// loads) cost 6 to 20 times as much per sample as this design when both were measured here.
//
// BM_MidiOnlyPluginBlock: a MIDI-only exported plugin (the thru of the plugin tests: MIDI in
// linked to MIDI out, no stream code, no audio pins) through the offline host, block by block
// of 256 frames, beside a thru written by hand against the VST interface
// (bench/thru_plugin/HandThru.cpp), the four kinds of block alternated in one run: each plugin's
// empty block and its block with a note on at frame 64 and its note off at frame 192 (both
// sent back, at their frames). Counters: the four times in ns per block, "empty_ratio" (the
// plugin's empty block over the hand thru's, goal: at most 50 ns for the plugin's), and
// "note_ratio", what the note adds to the plugin's block over what it adds to the hand
// thru's (goal: at most 2), each the median of the per-round ratios. "hand_timed_empty_ns" is
// the hand thru's empty block when it also asks the host for its time information and process
// level once per block, as the plugin must: the host's part of an empty block.
#include "bench/NsPerCall.h"
#include "code/asm/CompiledCode.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/CSynthStreams.h"
#include "platform/process/ChildProcess.h"
#include "platform/vst/VstHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kFrames = 256;

// An output bridge with a cell of its own and no code.
class BenchOutput : public CInst, public IPluginAudioOutput
{
  public:
    BenchOutput() : CInst(0, nullptr, nullptr, 0, 0) {}
    int GetDataOffset() override { return offset; }
    void AllocateOffsets(uint32_t, int* next) override
    {
        offset = *next;
        *next += 16;
    }
    void CompileInput(uint32_t, uint8_t*, int, StreamCodeBuffer*, int*) override {}
    void InitInputData(uint32_t, CSoundProcess*, int) override {}
    int offset = -1;
};

__attribute__((noinline)) void NoOp(int32_t counter, void* data)
{
    benchmark::DoNotOptimize(counter);
    benchmark::DoNotOptimize(data);
}
void (*volatile g_noOp)(int32_t, void*) = &NoOp;

// One block of the reference loop for `outputs` outputs: per sample the no-op call, then every
// output's cell (in data memory, 16 bytes apart as the bridges allocate them) copied into its
// host buffer. The data, cell and buffer pointers escape, so the opaque call forces every
// pointer and cell to be read again each sample, as the runner reads them.
class ReferenceBlock
{
  public:
    explicit ReferenceBlock(int outputs)
        : m_data(64 + 16 * static_cast<size_t>(outputs)),
          m_buffers(static_cast<size_t>(outputs), std::vector<float>(kFrames))
    {
        for (int k = 0; k < outputs; ++k)
        {
            m_cells.push_back(reinterpret_cast<const float*>(m_data.data() + 64 + 16 * k));
            m_out.push_back(m_buffers[static_cast<size_t>(k)].data());
        }
        benchmark::DoNotOptimize(m_cells.data());
        benchmark::DoNotOptimize(m_out.data());
    }
    void operator()()
    {
        void (*call)(int32_t, void*) = g_noOp;
        const size_t outputs = m_out.size();
        for (int32_t j = 0; j < kFrames; ++j)
        {
            call(j, m_data.data());
            for (size_t k = 0; k < outputs; ++k)
                m_out[k][j] = *m_cells[k];
        }
        benchmark::ClobberMemory();
    }

  private:
    std::vector<uint8_t> m_data;
    std::vector<std::vector<float>> m_buffers;
    std::vector<const float*> m_cells;
    std::vector<float*> m_out;
};

void BM_EmptySchematicBlock(benchmark::State& state)
{
    const int outputs = static_cast<int>(state.range(0));
    SetLastMaxCodeSize(500000);
    CSynth engine;
    std::vector<std::unique_ptr<BenchOutput>> bridges;
    for (int k = 0; k < outputs; ++k)
    {
        bridges.push_back(std::make_unique<BenchOutput>());
        engine.AddVstOutput(bridges.back().get());
    }
    engine.CompilePluginStreams(false);
    // The glue alone does nothing per sample, so the runner would skip the loop: it runs here
    // all the same, to measure the loop.
    CSynthRooms::Runner(engine).m_streamCodeIdle = false;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(outputs),
                                            std::vector<float>(kFrames));
    std::vector<float*> out;
    for (auto& b : buffers)
        out.push_back(b.data());
    auto block = [&]
    {
        engine.ProcessBlock(nullptr, out.data(), kFrames, 0, false, true);
        benchmark::ClobberMemory();
    };
    ReferenceBlock reference(outputs);
    RoundRobinOptions options;
    options.budget = std::chrono::milliseconds(1500);
    ReportRoundRobin(state, "ns_per_sample", kFrames, block, reference, options);
    for (auto& bridge : bridges)
        engine.RemoveVstOutput(bridge.get());
}

// A temporary folder for the exported plugin, removed with its contents.
struct BenchFolder
{
    BenchFolder()
    {
        char pattern[] = "/tmp/kestrune-bench-thru-XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

void BM_MidiOnlyPluginBlock(benchmark::State& state)
{
    BenchFolder folder;
    const std::string exported = folder.path + "/thru.so";
    const auto made = kestrune::RunChildProcess(
        KESTRUNE_BENCH_TOOL, {"export", KESTRUNE_BENCH_THRU_MODULE, "-o", exported, "--template",
                              KESTRUNE_BENCH_PLUGIN_TEMPLATE, "--vendor", "Ostrevane", "--synth"});
    if (folder.path.empty() || made.exitCode != 0)
    {
        state.SkipWithError(("the thru did not export: " + made.output).c_str());
        return;
    }
    kestrune::VstHostOptions options;
    options.blockSize = kFrames;
    kestrune::VstPlugin plugin(exported, options);
    kestrune::VstPlugin hand(KESTRUNE_BENCH_HAND_THRU, options);
    std::vector<kestrune::TimedMidiEvent> note(2);
    for (size_t i = 0; i < note.size(); ++i)
    {
        note[i].frame = i == 0 ? 64 : 192;
        note[i].data[0] = i == 0 ? 0x90 : 0x80;
        note[i].data[1] = 60;
        note[i].data[2] = i == 0 ? 100 : 0;
        note[i].size = 3;
    }
    const std::vector<kestrune::TimedMidiEvent> none;
    // Both plugins pass the note on, at its frames, before anything is timed.
    for (kestrune::VstPlugin* p : {&plugin, &hand})
    {
        p->Start();
        p->ProcessBlock(nullptr, nullptr, kFrames, none); // the plugin's first block
        p->ClearMidiOut();
        p->ProcessBlock(nullptr, nullptr, kFrames, note);
        const auto& out = p->GetMidiOut();
        if (out.size() != 2 || out[0].frame != kFrames + 64 || out[1].frame != kFrames + 192)
        {
            state.SkipWithError("a thru did not send the note at its frames");
            return;
        }
        p->ClearMidiOut();
    }
    auto block = [](kestrune::VstPlugin& p, const std::vector<kestrune::TimedMidiEvent>& events)
    {
        return [&p, &events]
        {
            p.ProcessBlock(nullptr, nullptr, kFrames, events);
            p.ClearMidiOut();
        };
    };
    auto pluginEmpty = block(plugin, none), pluginNote = block(plugin, note),
         handEmpty = block(hand, none), handNote = block(hand, note);
    kestrune::VstPlugin timed(KESTRUNE_BENCH_HAND_THRU_TIMED, options);
    timed.Start();
    auto timedEmpty = block(timed, none);
    RoundRobinOptions o;
    o.budget = std::chrono::milliseconds(2000);
    o.rounds = 21;
    RoundRobinResult r;
    for (auto _ : state)
        r = RoundRobinNs(o, pluginEmpty, pluginNote, handEmpty, handNote, timedEmpty);
    std::vector<double> own(r.rounds[0].size());
    for (size_t k = 0; k < own.size(); ++k)
        own[k] = (r.rounds[1][k] - r.rounds[0][k]) / (r.rounds[3][k] - r.rounds[2][k]);
    state.counters["plugin_empty_ns"] = r.Ns(0);
    state.counters["plugin_note_ns"] = r.Ns(1);
    state.counters["hand_empty_ns"] = r.Ns(2);
    state.counters["hand_note_ns"] = r.Ns(3);
    state.counters["hand_timed_empty_ns"] = r.Ns(4);
    state.counters["empty_ratio"] = r.Ratio(0, 2);
    state.counters["note_ratio"] = RoundRobinResult::Median(own);
    state.counters["note_ratio_lo"] = *std::min_element(own.begin(), own.end());
    state.counters["note_ratio_hi"] = *std::max_element(own.begin(), own.end());
}

} // namespace

// The argument is the number of plugin outputs.
BENCHMARK(BM_EmptySchematicBlock)->Arg(0)->Arg(2)->Arg(32)->Iterations(1);
BENCHMARK(BM_MidiOnlyPluginBlock)->Iterations(1)->Unit(benchmark::kMicrosecond);
