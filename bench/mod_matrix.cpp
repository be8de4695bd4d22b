// The modulation matrix's compiled sums for 64 sources and 64 destinations: every source
// routed to every destination (4096 pairs), and one source per destination (64 pairs).
// The matrix's own per-sample code (as R2L_Compile emits it into the stream code) runs in a
// loop of its own, one pass per sample, over a data memory whose source slots the sources'
// links name. Against it, in the same run and on the same slots, a C++ loop of SSE
// intrinsics over the routing tables: per destination one load, one add per further source
// and one store, as the same job is written by hand. Both must
// leave the same bytes in every destination slot before timing. Counters: ns per sample of
// each (the best of five rounds of this thread's CPU time) and their ratio (matrix over
// reference); the goal is a ratio of at most 1.
#include "bench/NsPerCall.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/buses/CInstModMatrix.h"
#include "engine/CInstInput.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/support/StreamTestComponents.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kSize = 64;

template <class Run> double BestNsPerSample(double samplesPerRound, Run run)
{
    return BestNs(run) / samplesPerRound;
}

std::string RoutingText(bool dense)
{
    std::string text;
    for (int s = 0; s < kSize; ++s)
        for (int d = 0; d < kSize; ++d)
            if (dense || s == d)
                text += (text.empty() ? "" : ",") + std::to_string(s) + "," + std::to_string(d);
    return text;
}

// The routing tables the reference walks: per destination its slot and its sources' slots.
struct Route
{
    int32_t slot;
    std::vector<int32_t> sources;
};

// A 64 x 64 matrix whose sources are linked to constant sources, its slots allocated and its
// per-sample code compiled.
struct Matrix
{
    explicit Matrix(bool dense)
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
            sources.push_back(modeltest::Place(t.root, streamtest::NewConstant(t.root)));
            modeltest::Wire(t.root, sources.back(), 0, matrix, s + 1);
        }
        int next = KT_FIRST_VARIABLE_OFFSET;
        matrix->R2L_AllocateOffsets(1, &next, 0);
        dataSize = next + 16;
        // The sources' code under the same stamp first, so the buffer holds the matrix's.
        std::vector<uint8_t> scratch(1 << 16);
        StreamCodeBuffer other{scratch.data(), static_cast<int32_t>(scratch.size())};
        int otherPos = 0;
        for (auto* source : sources)
            source->R2L_Compile(2, &other, 1, nullptr, &otherPos, 0);
        code.resize(1 << 17);
        StreamCodeBuffer buffer{code.data(), static_cast<int32_t>(code.size())};
        int pos = 0;
        matrix->R2L_Compile(2, &buffer, 1, nullptr, &pos, 0);
        if (buffer.overflow || buffer.refused)
            std::abort();
        code.resize(static_cast<size_t>(pos));
        for (int d = 0; d < kSize; ++d)
        {
            Route route{matrix->R2L_GetOffset(d), {}};
            for (int s : matrix->GetSourcesOfDestination()[static_cast<size_t>(d)])
                route.sources.push_back(matrix->GetInput(s + 1)->GetStreamOffset());
            routes.push_back(route);
        }
    }
    modeltest::TestEngine t;
    CInstModMatrix* matrix = nullptr;
    std::vector<streamtest::TestStreamComponent*> sources;
    std::vector<uint8_t> code;
    std::vector<Route> routes;
    int dataSize = 0;
};

// The matrix's code in a loop: push rbp; mov rbp,rdx; again: <code>; dec rcx; jnz again;
// pop rbp; ret (called with rcx = samples, rdx = data memory).
std::unique_ptr<kestrune::ExecutableBuffer> LoopAround(const std::vector<uint8_t>& body)
{
    constexpr uint8_t kEntry[] = {0x55, 0x48, 0x89, 0xD5};
    std::vector<uint8_t> bytes(body.size() + 16);
    bytes.assign(kEntry, kEntry + sizeof kEntry);
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.insert(bytes.end(), {0x48, 0xFF, 0xC9, 0x0F, 0x85});
    const int32_t back = 4 - static_cast<int32_t>(bytes.size() + 4);
    uint8_t rel[4];
    std::memcpy(rel, &back, 4);
    bytes.insert(bytes.end(), rel, rel + 4);
    bytes.insert(bytes.end(), {0x5D, 0xC3});
    auto buffer = std::make_unique<kestrune::ExecutableBuffer>(bytes.size());
    if (!buffer->Write(0, bytes.data(), bytes.size()) || !buffer->MakeExecutable())
        std::abort();
    return buffer;
}

__attribute__((noinline)) void ReferenceSums(const std::vector<Route>& routes, uint8_t* data,
                                             int samples)
{
    for (int n = 0; n < samples; ++n)
    {
        for (const Route& route : routes)
        {
            const int32_t* from = route.sources.data();
            const size_t count = route.sources.size();
            __m128 sum = _mm_load_ps(reinterpret_cast<const float*>(data + from[0]));
            for (size_t k = 1; k < count; ++k)
                sum = _mm_add_ps(sum, _mm_load_ps(reinterpret_cast<const float*>(data + from[k])));
            _mm_store_ps(reinterpret_cast<float*>(data + route.slot), sum);
        }
        benchmark::ClobberMemory();
    }
}

struct AlignedFree
{
    void operator()(uint8_t* p) const { std::free(p); }
};

std::unique_ptr<uint8_t, AlignedFree> NewData(const Matrix& m)
{
    const size_t size = (static_cast<size_t>(m.dataSize) + 63) & ~size_t(63);
    std::unique_ptr<uint8_t, AlignedFree> data(static_cast<uint8_t*>(std::aligned_alloc(64, size)));
    std::memset(data.get(), 0, size);
    // Every source slot its own small values.
    for (size_t s = 0; s < m.sources.size(); ++s)
    {
        const int32_t at = m.matrix->GetInput(static_cast<int>(s) + 1)->GetStreamOffset();
        auto* lanes = reinterpret_cast<float*>(data.get() + at);
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = 0.001f * static_cast<float>(s * 4 + static_cast<size_t>(lane) + 1);
    }
    return data;
}

void BM_MatrixSums(benchmark::State& state)
{
    const bool dense = state.range(0) != 0;
    Matrix m(dense);
    auto loop = LoopAround(m.code);
    auto compiled = NewData(m);
    auto reference = NewData(m);
    const size_t size = static_cast<size_t>(m.dataSize);
    // Both leave the same bytes.
    kestrune::kestrune_call_windows_x64(loop->Data(), 3, compiled.get());
    ReferenceSums(m.routes, reference.get(), 3);
    if (std::memcmp(compiled.get(), reference.get(), size) != 0)
    {
        state.SkipWithError("the compiled sums differ from the reference's");
        return;
    }
    const int samples = dense ? 20000 : 2000000;
    double matrixNs = 0;
    double referenceNs = 0;
    for (auto _ : state)
    {
        matrixNs = BestNsPerSample(
            samples,
            [&] { kestrune::kestrune_call_windows_x64(loop->Data(), samples, compiled.get()); });
        referenceNs =
            BestNsPerSample(samples, [&] { ReferenceSums(m.routes, reference.get(), samples); });
    }
    state.counters["pairs"] = dense ? kSize * kSize : kSize;
    state.counters["code_bytes"] = static_cast<double>(m.code.size());
    state.counters["matrix_ns"] = matrixNs;
    state.counters["reference_ns"] = referenceNs;
    state.counters["ratio"] = matrixNs / referenceNs;
}
BENCHMARK(BM_MatrixSums)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
