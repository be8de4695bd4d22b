// Maps a PE image as LoadDllFromMemoryEx does but never calls its entry point, whatever
// SetMemoryDllCodeRuns says: for the PE fuzzer, which maps hostile images without running them.
// ELF objects are refused (the dynamic loader would run their constructors). Free the result
// with FreeMemoryDll (which calls no detach for such a handle either).
#pragma once

#include "platform/dll/MemoryDll.h"

#include <cstdint>
#include <vector>

MemoryDll* MapDllImageWithoutEntry(const void* data, size_t size, MemoryDllLoadLibrary loadLibrary,
                                   MemoryDllGetProc getProc, MemoryDllFreeLibrary freeLibrary,
                                   void* userData);

// Mapping an image runs it (a PE entry point, an ELF object's constructors). Whether this
// process runs the code of the libraries it loads: on by default (the editor, the plugin and
// the exported application run their schematics). A process that only reads schematics (the
// tool's info and export commands, the fuzz targets) turns it off first; every
// LoadDllFromMemory(Ex) is then refused (kAccessDenied), deferred images stay unmapped and the
// engine's loaded-DLL map opens no library by name either. Process-wide.
namespace memory_dll_error
{
constexpr uint32_t kAccessDenied = 5; // ERROR_ACCESS_DENIED: no code may run here
} // namespace memory_dll_error
void SetMemoryDllCodeRuns(bool runs);
bool MemoryDllCodeRuns();

// What can be told of an image without running any of it: whether LoadDllFromMemory would map
// it (a PE image is read into memory that never becomes executable, its imports bound through
// the default callbacks, and released; an ELF object is read from its headers) and, for a
// non-null name, whether it exports that function (for ELF, from its dynamic symbol table).
// Whether a PE entry point would accept the attach cannot be told without calling it.
struct DllImageCheck
{
    bool maps = false;
    bool exports = false;
};
DllImageCheck InspectDllImage(const void* data, size_t size, const char* name);

// A handle for an image that is mapped only when it is first used: GetMemoryDllProc maps it
// (once, while code may run; a refused mapping answers null from then on), FreeMemoryDll
// unmaps what was mapped. Null for an image InspectDllImage says would not map. The DLLs of a
// plugin's archive are kept this way, so reading the archive runs nothing.
MemoryDll* DeferDllImage(std::vector<uint8_t> image);
// False for a deferred handle not mapped yet (and for null); true for every other handle.
bool IsMemoryDllMapped(MemoryDll* dll);
