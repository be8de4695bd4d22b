// libFuzzer target for the settings store's file: any bytes as the file's contents must read
// as that file or as an empty store, never crash or read out of bounds. Each input is queried
// for the keys and value names its own lines name, then one value (named and filled from the
// input, as binary data and as text) is written; the write must read back exactly, and every
// query must answer as before, so a write never loses what the file held.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/registry/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace
{
using kestrune::RegistryStore;
using kestrune::RegistryValue;

// One folder per fuzzing process, in memory where the system has it, removed at exit.
struct Folder
{
    Folder()
    {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/kestrune-fuzz-registry-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

struct Answer
{
    int32_t result;
    RegistryValue value;
    bool operator==(const Answer& o) const
    {
        return result == o.result && (result != kestrune::kRegOk ||
                                      (value.type == o.value.type && value.data == o.value.data));
    }
};

struct Query
{
    std::string key, name;
    bool isKey;
};

Answer Ask(const RegistryStore& store, const Query& q)
{
    Answer a{};
    a.result = q.isKey ? store.CheckKey(q.key) : store.QueryValue(q.key, q.name, a.value);
    return a;
}

// The keys ("[path]") and value names ("name=...") as the lines spell them, escapes undone
// only as far as no escape is needed: enough to reach the entries of most inputs.
std::vector<Query> QueriesOf(std::string_view text)
{
    std::vector<Query> queries{{"Software\\Ostrevane\\Kestrune", "", true}, {"", "", false}};
    std::string key;
    while (!text.empty() && queries.size() < 16)
    {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        {
            key = line.substr(1, line.size() - 2);
            queries.push_back({key, "", true});
        }
        else if (size_t eq = line.find('='); eq != std::string_view::npos)
            queries.push_back({key, std::string(line.substr(0, eq)), false});
    }
    return queries;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static Folder folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        std::filesystem::remove_all(entry.path());
    const std::string path = folder.path + "/user.registry";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    RegistryStore store = RegistryStore::AtFile(path);
    const std::vector<Query> queries = QueriesOf(text);
    std::vector<Answer> before;
    for (const Query& q : queries)
        before.push_back(Ask(store, q));

    // A new value under the root key, named by the input's first bytes and filled with its last.
    const std::string name(text.substr(0, std::min<size_t>(text.size(), 8)));
    const std::string bytes(text.substr(text.size() - std::min<size_t>(text.size(), 16)));
    const std::string key = "Fuzz";
    if (store.CreateKey(key, false) != kestrune::kRegOk)
        std::abort();
    for (RegistryValue value :
         {RegistryValue{REG_BINARY, bytes}, RegistryValue{REG_SZ, bytes + '\0'}})
    {
        const int32_t set = store.SetValue(key, name, value, false);
        if (!kestrune::IsValidRegistryValueName(name))
        {
            if (set != kestrune::kRegInvalidParameter)
                std::abort();
            continue;
        }
        RegistryValue back;
        if (set != kestrune::kRegOk || store.QueryValue(key, name, back) != kestrune::kRegOk ||
            back.type != value.type || back.data != value.data)
            std::abort();
    }
    for (size_t i = 0; i < queries.size(); ++i)
    {
        const Query& q = queries[i];
        // Only answers about the new key may change (key paths compare without ASCII case).
        if (q.key.size() >= 4 && strncasecmp(q.key.c_str(), "fuzz", 4) == 0 &&
            (q.key.size() == 4 || q.key[4] == '\\'))
            continue;
        if (!(Ask(store, q) == before[i]))
            std::abort();
    }
    return 0;
}
