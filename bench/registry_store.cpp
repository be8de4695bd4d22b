// What one settings query costs: RegistryStore::QueryValue on a store of a typical size (a few
// kilobytes), of 1 MiB and of 16 MiB (the largest file the store reads), asking for a value of
// the last key in the file, with a fresh store object per query as CRegistryAccess makes one.
// Counters: us_per_query (query_ns); reference_ns, a lookup of the same key and value in a
// std::unordered_map holding every value of the file, and ratio = query / reference (the two
// alternated batch by batch in one run, RoundRobinNs, with the ratio's range);
// read_once_ms, the first query of the run (it reads and indexes the whole file), and
// query_over_read_once = query / read_once (what is left of reading the file per query).
//
// The store keeps what it read for as long as the file stays the same; a file that changed
// within the last few seconds is read again at every query (a change in the same clock tick
// could not be told apart), so the benchmark lets its new file age before it measures.
#include "platform/registry/RegistryStore.h"

#include "bench/NsPerCall.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>

namespace
{
using kestrune::RegistryStore;
using kestrune::RegistryValue;
using Clock = std::chrono::steady_clock;

constexpr int kValuesPerKey = 6;

struct BenchStore
{
    std::string path;
    std::string lastKey;
    std::string name;
    std::unordered_map<std::string, std::string> reference; // "key\nname" -> data
    size_t bytes = 0;
};

std::string KeyPath(int k)
{
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "Software\\Ostrevane\\Kestrune\\Bench\\Section %07d", k);
    return buffer;
}

// A store of about `target` bytes (at most 16 MiB) in a folder of its own, written directly in
// the file's text form.
BenchStore MakeStore(size_t target)
{
    static int serial = 0;
    BenchStore s;
    std::string folder = std::filesystem::temp_directory_path().string() + "/kestrune-bench-" +
                         std::to_string(getpid()) + "-" + std::to_string(serial++);
    std::filesystem::create_directories(folder);
    s.path = folder + "/user.registry";
    std::string text = "KESTRUNE-REGISTRY 1\n";
    const size_t limit = target - 512;
    for (int k = 0; text.size() < limit; ++k)
    {
        s.lastKey = KeyPath(k);
        text += '[' + s.lastKey + "]\n";
        for (int v = 0; v < kValuesPerKey; ++v)
        {
            char line[80];
            std::string name = "Value " + std::to_string(v);
            std::snprintf(line, sizeof line, "%s=binary:%08x\n", name.c_str(), k * 16 + v);
            text += line;
            std::string data(4, '\0');
            for (int b = 0; b < 4; ++b)
                data[static_cast<size_t>(b)] = static_cast<char>((k * 16 + v) >> (24 - 8 * b));
            s.reference[s.lastKey + '\n' + name] = data;
        }
    }
    text += "END\n";
    std::ofstream(s.path, std::ios::binary) << text;
    s.bytes = text.size();
    s.name = "Value 3";
    return s;
}

// Waits until the file's last change lies far enough back for the store to keep what it reads.
void LetAge(const std::string& path)
{
    struct stat st
    {
    };
    stat(path.c_str(), &st);
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec));
    std::this_thread::sleep_until(changed + std::chrono::milliseconds(2100));
}

void BM_QueryValue(benchmark::State& state)
{
    const size_t target = state.range(0) ? static_cast<size_t>(state.range(0)) << 20 : 4096;
    BenchStore s = MakeStore(target);
    RegistryValue value;
    const auto first = Clock::now();
    if (RegistryStore::AtFile(s.path).QueryValue(s.lastKey, s.name, value) != 0 ||
        value.data != s.reference[s.lastKey + '\n' + s.name])
    {
        state.SkipWithError("the store does not answer the value it holds");
        return;
    }
    const double readOnceNs =
        std::chrono::duration<double, std::nano>(Clock::now() - first).count();
    LetAge(s.path);
    const std::string probe = s.lastKey + '\n' + s.name;
    auto query = [&]
    {
        RegistryStore store = RegistryStore::AtFile(s.path);
        benchmark::DoNotOptimize(store.QueryValue(s.lastKey, s.name, value));
    };
    auto lookup = [&]
    {
        std::string key = probe; // the query copies its key as well
        auto it = s.reference.find(key);
        benchmark::DoNotOptimize(it);
    };
    RoundRobinOptions options;
    options.clock = BenchClock::Wall; // the query reads the file's status from the system
    const RoundRobinResult result = ReportRoundRobin(state, "query_ns", 1, query, lookup, options);
    const double ns = result.Ns(0);
    state.counters["file_MiB"] = static_cast<double>(s.bytes) / (1 << 20);
    state.counters["us_per_query"] = ns / 1000.0;
    state.counters["read_once_ms"] = readOnceNs / 1e6;
    state.counters["query_over_read_once"] = ns / readOnceNs;
    std::filesystem::remove_all(std::filesystem::path(s.path).parent_path());
}
} // namespace

// The argument is the file's size in MiB (0: a typical settings file of 4 KiB).
BENCHMARK(BM_QueryValue)->Arg(0)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMicrosecond);
