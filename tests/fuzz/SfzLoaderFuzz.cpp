// libFuzzer target for the SFZ loader: any bytes parse as an instrument text (regions or a
// clean failure) and, read as a sample file, give a loop or none; never a crash, a hang, an
// out-of-bounds read or a large allocation. Sample paths resolve but open nothing: the loop
// reader is the same bytes as a memory file.
// Build and run: scripts/fuzz (clang only; see the script).
#include "components/samples/SfzLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const std::uint8_t* g_data = nullptr;
size_t g_size = 0;

bool LoopFromInput(const CString&, uint32_t& start, uint32_t& end)
{
    if (g_size == 0)
        return false;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(g_data), g_size, "rb");
    if (!file)
        return false;
    const bool found = sfz::FindSampleLoop(file, start, end);
    std::fclose(file);
    return found;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    g_data = data;
    g_size = size;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<sfz::Region> regions;
    sfz::Parse(text, "\\fuzz\\", regions, &LoopFromInput);
    uint32_t start = 0, end = 0;
    LoopFromInput("", start, end);
    return 0;
}
