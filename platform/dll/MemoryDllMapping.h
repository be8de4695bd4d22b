// Maps a PE image as LoadDllFromMemoryEx does but never calls its entry point: for tools and
// the fuzzer, which read hostile images without running them. Free the result with
// FreeMemoryDll (which calls no detach for such a handle either).
#pragma once

#include "platform/dll/MemoryDll.h"

MemoryDll* MapDllImageWithoutEntry(const void* data, size_t size, MemoryDllLoadLibrary loadLibrary,
                                   MemoryDllGetProc getProc, MemoryDllFreeLibrary freeLibrary,
                                   void* userData);

// Off for readers of hostile input (the fuzzers): every load then maps PE images without
// calling their entry point and refuses ELF objects (whose constructors the dynamic loader
// would run). On by default; process-wide.
void SetMemoryDllCodeRuns(bool runs);
