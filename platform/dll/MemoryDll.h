// DLL images mapped from memory: the handle type, its shared ownership and the map of the
// embedded DLLs of a plugin file. Every plugin instance reads its file's archive afresh and
// replaces the process-wide map, while an engine made earlier keeps a copy of the old map:
// the handles are shared, so a DLL stays mapped until the last map (or component) that holds
// it lets go, and no later reading unmaps what an earlier instance still calls.
//
// The mapping itself is not done yet: LoadDllFromMemory answers null (the image cannot be
// mapped), which callers already treat as a DLL that failed to load.
#pragma once

#include "platform/mfc/CString.h"

#include <cstddef>
#include <map>
#include <memory>

struct MemoryDll;

// Maps the image; null when it cannot be mapped. The loader keeps its own copy of what it
// needs, so the caller may release the bytes afterwards.
MemoryDll* LoadDllFromMemory(const void* data, size_t size);
// The address of an exported function; null when absent or for a null handle.
void* GetMemoryDllProc(MemoryDll* dll, const char* name);
// Unmaps the image; nothing for null.
void FreeMemoryDll(MemoryDll* dll);

using MemoryDllPtr = std::shared_ptr<MemoryDll>;
// Shares a freshly mapped handle (FreeMemoryDll when the last owner lets go); empty for null.
MemoryDllPtr ShareMemoryDll(MemoryDll* dll);

// Entry name (the full name under which the DLL was embedded) -> mapped DLL, or an empty
// pointer for an image that could not be mapped.
using EmbeddedDllMap = std::map<CString, MemoryDllPtr>;
