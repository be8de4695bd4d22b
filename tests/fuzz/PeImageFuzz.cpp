// libFuzzer target for the in-memory loader's PE reader: any bytes are mapped (never run: the
// entry point is not called) with callbacks that resolve every import, then a few exports are
// looked up by name and by ordinal and the image is released. A refused image must carry a
// result code; nothing may crash, read outside the input or the mapping, or leak.
// Build and run: scripts/fuzz (clang only; see the script).
#include "platform/dll/MemoryDll.h"
#include "platform/dll/MemoryDllMapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
int g_library = 0;
int g_loaded = 0;

void* Load(const char*, void*)
{
    ++g_loaded;
    return &g_library;
}
void* Proc(void*, const char*, void*)
{
    return &g_library;
}
void Free(void*, void*)
{
    --g_loaded;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    MemoryDll* dll = MapDllImageWithoutEntry(data, size, Load, Proc, Free, nullptr);
    if (!dll)
    {
        if (MemoryDllLastError() == memory_dll_error::kNone || g_loaded != 0)
            std::abort(); // a refusal says why and keeps no library
        return 0;
    }
    for (const char* name : {"DllMain", "ext_call", "add", "a", ""})
        (void)GetMemoryDllProc(dll, name);
    for (uintptr_t ordinal : {0u, 1u, 2u, 7u, 65535u})
        (void)GetMemoryDllProc(dll, reinterpret_cast<const char*>(ordinal));
    FreeMemoryDll(dll);
    if (g_loaded != 0)
        std::abort(); // every library loaded is released once
    return 0;
}
