// libFuzzer target for the preset manager's host chunk: any bytes given to SetChunk, as a bank
// or as a program chunk, are applied whole or refused, never crash, leak or read out of
// bounds, and a refused chunk leaves every program and every name as it was. Whatever the input
// did, the manager's own program chunk reads back (a chunk never leaves a current program the
// items do not have).
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/app/RunMode.h"
#include "tests/fuzz/PresetChunkRig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool runMode = (SetRunMode(kRunModePlugin), true);
    (void)runMode;
    if (size < 1)
        return 0;
    PresetChunkRig rig;
    const std::string before = rig.State();
    const bool currentOnly = (data[0] & 1) != 0;
    if (!rig.manager->SetChunk(data + 1, static_cast<int32_t>(size - 1), currentOnly) &&
        rig.State() != before)
        std::abort();
    void* chunk = nullptr;
    rig.manager->GetChunk(!currentOnly, &chunk);
    void* own = nullptr;
    const int32_t length = rig.manager->GetChunk(true, &own);
    const std::vector<uint8_t> program(static_cast<uint8_t*>(own),
                                       static_cast<uint8_t*>(own) + length);
    if (!rig.manager->SetChunk(program.data(), length, true))
        std::abort();
    return 0;
}
