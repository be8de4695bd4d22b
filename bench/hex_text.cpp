// Device traffic as hexadecimal text: 256 KiB of bytes turned into "0AFF..." by AppendHexBytes
// (what a socket in hex mode does with every read), against the plain way of writing it, one
// snprintf("%02X") per byte appended to a string that was reserved beforehand, in the same run,
// round robin (thread CPU time). Both texts are checked to be the same. Counter "ratio" is ours
// over the per-byte snprintf (goal: at most 0.1, ten times faster).
#include "platform/text/StringUtils.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr size_t kBytes = 256 * 1024;

void BM_HexOfBytes(benchmark::State& state)
{
    std::vector<uint8_t> bytes(kBytes);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes)
    {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    std::string ours, theirs;
    const auto path = [&]
    {
        ours.clear();
        AppendHexBytes(ours, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(ours.data());
    };
    const auto reference = [&]
    {
        theirs.clear();
        theirs.reserve(kBytes * 2);
        char pair[3];
        for (uint8_t b : bytes)
        {
            std::snprintf(pair, sizeof pair, "%02X", b);
            theirs.append(pair, 2);
        }
        benchmark::DoNotOptimize(theirs.data());
    };
    ReportRoundRobin(state, "ns_per_byte", static_cast<double>(kBytes), path, reference);
    if (ours != theirs)
        state.SkipWithError("the texts differ");
}
BENCHMARK(BM_HexOfBytes)->Unit(benchmark::kMillisecond);
} // namespace
