// DLL images mapped from memory: the handle type, its shared ownership and the map of the
// embedded DLLs of a plugin file. Every plugin instance reads its file's archive afresh and
// replaces the process-wide map, while an engine made earlier keeps a copy of the old map:
// the handles are shared, so a DLL stays mapped until the last map (or component) that holds
// it lets go, and no later reading unmaps what an earlier instance still calls.
//
// Two kinds of image load:
// - A 64-bit Windows DLL (PE32+ for x86-64) is mapped the way the Windows loader maps a file:
//   headers and sections copied into fresh memory, base relocations applied when it could not
//   sit at its preferred base, imports bound only through the caller's callbacks, section
//   protections set, the entry point called. Its code follows the Windows x64 calling
//   convention (call it through `__attribute__((ms_abi))` function types) and runs here as far
//   as it imports only what the callbacks resolve. The image is never trusted: every header
//   field, section, relocation, import and export is checked against the buffer and the image
//   before it is used, and an image that fails a check is refused as a bad format.
// - An ELF shared object is written to an anonymous memory file (memfd_create) and opened with
//   the dynamic loader through /proc/self/fd; its functions use the native convention.
#pragma once

#include "platform/mfc/CString.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

struct MemoryDll;

// The loader's result codes (the values of the Windows error codes of the same names). After
// a refused load, MemoryDllLastError() tells why; it is kept per thread.
namespace memory_dll_error
{
constexpr uint32_t kNone = 0;
constexpr uint32_t kOutOfMemory = 14;     // ERROR_OUTOFMEMORY
constexpr uint32_t kModNotFound = 126;    // ERROR_MOD_NOT_FOUND
constexpr uint32_t kProcNotFound = 127;   // ERROR_PROC_NOT_FOUND
constexpr uint32_t kBadExeFormat = 193;   // ERROR_BAD_EXE_FORMAT
constexpr uint32_t kDllInitFailed = 1114; // ERROR_DLL_INIT_FAILED
} // namespace memory_dll_error
uint32_t MemoryDllLastError();

// The callbacks that bind a PE image's imports. A name is handed to the get-proc callback as
// a pointer to its text, an ordinal as its value (below 65536) in place of the pointer.
using MemoryDllLoadLibrary = void* (*)(const char* name, void* userData);
using MemoryDllGetProc = void* (*)(void* library, const char* nameOrOrdinal, void* userData);
using MemoryDllFreeLibrary = void (*)(void* library, void* userData);

// Maps the image; null when it cannot be mapped (MemoryDllLastError() says why). The loader
// keeps its own copy of what it needs, so the caller may release the bytes afterwards. The
// default callbacks resolve no library: there are no Windows system libraries here, so a PE
// image with imports loads only through LoadDllFromMemoryEx.
MemoryDll* LoadDllFromMemory(const void* data, size_t size);
MemoryDll* LoadDllFromMemoryEx(const void* data, size_t size, MemoryDllLoadLibrary loadLibrary,
                               MemoryDllGetProc getProc, MemoryDllFreeLibrary freeLibrary,
                               void* userData);
// The address of an exported function; null when absent or for a null handle. For a PE image
// the names are compared without regard to letter case, and a value below 65536 in place of
// the pointer asks for that ordinal; forwarded exports are not followed (null).
void* GetMemoryDllProc(MemoryDll* dll, const char* name);
// Unmaps the image (a PE image's entry point is told first when it accepted the attach);
// nothing for null.
void FreeMemoryDll(MemoryDll* dll);
// True for a PE image, whose functions follow the Windows x64 calling convention.
bool MemoryDllUsesWindowsCalls(const MemoryDll* dll);
// Where a PE image was mapped (null for ELF images and null handles).
const void* GetMemoryDllBase(const MemoryDll* dll);

using MemoryDllPtr = std::shared_ptr<MemoryDll>;
// Shares a freshly mapped handle (FreeMemoryDll when the last owner lets go); empty for null.
MemoryDllPtr ShareMemoryDll(MemoryDll* dll);

// Entry name (the full name under which the DLL was embedded) -> mapped DLL, or an empty
// pointer for an image that could not be mapped.
using EmbeddedDllMap = std::map<CString, MemoryDllPtr>;
