// libFuzzer target for the in-memory loader's own ELF reader, the one that tells whether an
// ELF shared object would load and which functions it exports without opening it (the dynamic
// loader would run its constructors, so a component's library is opened only when it is
// called). PE images take the same inspection, which reads them into memory that never becomes
// executable. Any bytes must answer, never crash, read outside the input or leak.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/dll/MemoryDllMapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* const names[] = {"ext_call", "marked", "add", "", nullptr};
    for (const char* name : names)
    {
        const DllImageCheck check = InspectDllImage(data, size, name);
        if (check.exports && !check.maps)
            std::abort(); // only an image that maps exports anything
        if (!check.maps && MemoryDllLastError() == memory_dll_error::kNone)
            std::abort(); // a refusal says why
    }
    return 0;
}
