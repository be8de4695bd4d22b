// Replays inputs through one fuzz target, as libFuzzer would run them, in an ordinary build:
// `fuzz_replay <target> <file or folder>...` runs every file given or found (not recursively)
// and fails when the target crashes, aborts or the sanitizer reports (that ends the process).
// A folder that does not exist holds no inputs. The targets' entries are listed by
// tests/CMakeLists.txt (FuzzEntries.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct FuzzEntry
{
    const char* name;
    int (*run)(const std::uint8_t*, size_t);
};
extern const FuzzEntry kFuzzEntries[];

namespace
{
int RunFile(const FuzzEntry& entry, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "fuzz_replay: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    std::printf("%s: %s (%zu bytes)\n", entry.name, path.c_str(), bytes.size());
    std::fflush(stdout);
    entry.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...\n");
        return 2;
    }
    const FuzzEntry* entry = kFuzzEntries;
    while (entry->name && std::strcmp(entry->name, argv[1]) != 0)
        ++entry;
    if (!entry->name)
    {
        std::fprintf(stderr, "fuzz_replay: no target %s\n", argv[1]);
        return 2;
    }
    int failed = 0, inputs = 0;
    for (int i = 2; i < argc; ++i)
    {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
        {
            std::vector<std::filesystem::path> files;
            for (const auto& file : std::filesystem::directory_iterator(path))
                if (file.is_regular_file())
                    files.push_back(file.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
            {
                failed += RunFile(*entry, file);
                ++inputs;
            }
        }
        else if (std::filesystem::exists(path, error))
        {
            failed += RunFile(*entry, path);
            ++inputs;
        }
    }
    std::printf("%s: %d inputs replayed\n", entry->name, inputs);
    return failed ? 1 : 0;
}
