// The modulation matrix's compiled sums for 64 sources and 64 destinations: every source
// routed to every destination (4096 pairs), and one source per destination (64 pairs).
// The matrix runs as a schematic runs it: 64 constant stream sources (four lanes of their
// own each) feed it, a capture end point reads each of its destinations, and the engine
// compiles the network and runs it block by block through ProcessBlock (256 frames). Against
// it, in the same run, a C++ loop of SSE intrinsics over the same routing: per destination
// one load, one add per further source and one store, as the same job is written by hand.
// Before timing, every destination the captures saw must equal the reference's bit for bit.
// Counters: ns per sample of each (the two alternated in one run, thread CPU time) and their
// ratio (matrix over reference); the goal is a ratio of at most 1. The matrix's side also
// pays for the sources, the captures and the block, which the reference does not.
#include "bench/NsPerCall.h"
#include "bench/ReferenceVoiceLoop.h"
#include "components/stream/buses/CInstModMatrix.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/StreamTestComponents.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kSize = 64;
constexpr int kFrames = 256;

// The plugin run mode, in which the engine compiles the plugin's streams; set before the
// catalogue's tables are first built.
const bool g_runMode = (SetRunMode(kRunModePlugin), true);

std::string RoutingText(bool dense)
{
    std::string text;
    for (int s = 0; s < kSize; ++s)
        for (int d = 0; d < kSize; ++d)
            if (dense || s == d)
                text += (text.empty() ? "" : ",") + std::to_string(s) + "," + std::to_string(d);
    return text;
}

std::array<float, 4> SourceLanes(int s)
{
    std::array<float, 4> lanes{};
    for (int lane = 0; lane < 4; ++lane)
        lanes[static_cast<size_t>(lane)] = 0.001f * static_cast<float>(s * 4 + lane + 1);
    return lanes;
}

// sources -> 64 x 64 matrix -> one capture per destination, compiled by the engine.
struct MatrixNetwork
{
    explicit MatrixNetwork(bool dense)
    {
        matrix = static_cast<CInstModMatrix*>(
            CreateComponentById(CInstModMatrix::kTypeId, &t.engine, t.root, 0, 0));
        modeltest::Place(t.root, matrix);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << int32_t(kConnectorTypeStream) << int32_t(kSize) << int32_t(kSize)
               << CString(RoutingText(dense).c_str());
            ar.Flush();
        }
        CMemFile in(file.Data());
        CArchive load(&in, CArchive::load);
        matrix->LoadBinData(load, kSchematicFileVersion);
        for (int s = 0; s < kSize; ++s)
        {
            CInst* source =
                modeltest::Place(t.root, new refvoice::BenchConstant(t.root, SourceLanes(s)));
            modeltest::Wire(t.root, source, 0, matrix, s + 1);
        }
        for (int d = 0; d < kSize; ++d)
        {
            captures.push_back(modeltest::Place(t.root, new streamtest::TestStreamCapture(t.root)));
            modeltest::Wire(t.root, matrix, d, captures.back(), 0);
        }
        t.engine.CompilePluginStreams(false);
    }
    void Block(int frames)
    {
        float sink[kFrames] = {};
        float* outs[] = {sink};
        t.engine.ProcessBlock(nullptr, outs, frames, 0, false, true);
    }
    std::array<float, 4> Destination(int d) const
    {
        return captures[static_cast<size_t>(d)]->Lanes(t.engine.GetMainSoundProcess(), "last");
    }

    modeltest::TestEngine t;
    CInstModMatrix* matrix = nullptr;
    std::vector<streamtest::TestStreamCapture*> captures;
};

// The hand-written sums over 16-byte slots: the sources' lanes, then the destinations.
struct Reference
{
    explicit Reference(const CInstModMatrix& matrix)
    {
        data = static_cast<float*>(std::aligned_alloc(64, sizeof(float) * 4 * 2 * kSize));
        for (int s = 0; s < kSize; ++s)
        {
            const auto lanes = SourceLanes(s);
            std::memcpy(data + 4 * s, lanes.data(), sizeof lanes);
        }
        std::memset(data + 4 * kSize, 0, sizeof(float) * 4 * kSize);
        for (int d = 0; d < kSize; ++d)
        {
            std::vector<int32_t> from;
            for (int s : matrix.GetSourcesOfDestination()[static_cast<size_t>(d)])
                from.push_back(4 * s);
            routes.push_back({4 * (kSize + d), from});
        }
    }
    ~Reference() { std::free(data); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    struct Route
    {
        int32_t slot;
        std::vector<int32_t> sources;
    };

    [[gnu::noinline]] void Sums(int samples)
    {
        for (int n = 0; n < samples; ++n)
        {
            for (const Route& route : routes)
            {
                const int32_t* from = route.sources.data();
                const size_t count = route.sources.size();
                __m128 sum = count ? _mm_load_ps(data + from[0]) : _mm_setzero_ps();
                for (size_t k = 1; k < count; ++k)
                    sum = _mm_add_ps(sum, _mm_load_ps(data + from[k]));
                _mm_store_ps(data + route.slot, sum);
            }
            benchmark::ClobberMemory();
        }
    }
    std::array<float, 4> Destination(int d) const
    {
        std::array<float, 4> lanes{};
        std::memcpy(lanes.data(), data + 4 * (kSize + d), sizeof lanes);
        return lanes;
    }

    float* data = nullptr;
    std::vector<Route> routes;
};

void BM_MatrixSums(benchmark::State& state)
{
    (void)g_runMode;
    const bool dense = state.range(0) != 0;
    MatrixNetwork network(dense);
    Reference reference(*network.matrix);
    network.Block(kFrames);
    reference.Sums(1);
    for (int d = 0; d < kSize; ++d)
    {
        const auto got = network.Destination(d), expected = reference.Destination(d);
        if (std::memcmp(got.data(), expected.data(), sizeof got) != 0)
        {
            state.SkipWithError("the matrix's sums differ from the reference's");
            return;
        }
    }
    auto block = [&] { network.Block(kFrames); };
    auto sums = [&] { reference.Sums(kFrames); };
    RoundRobinResult r;
    for (auto _ : state)
        r = RoundRobinNs(RoundRobinOptions{}, block, sums);
    state.counters["pairs"] = dense ? kSize * kSize : kSize;
    state.counters["matrix_ns"] = r.Ns(0) / kFrames;
    state.counters["reference_ns"] = r.Ns(1) / kFrames;
    state.counters["ratio"] = r.Ratio(0, 1);
}
BENCHMARK(BM_MatrixSums)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
