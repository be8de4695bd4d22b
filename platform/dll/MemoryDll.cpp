#include "platform/dll/MemoryDll.h"

// A mapped image. Nothing can be mapped yet, so no handle is ever made.
struct MemoryDll
{
};

MemoryDll* LoadDllFromMemory(const void*, size_t)
{
    return nullptr;
}

void* GetMemoryDllProc(MemoryDll*, const char*)
{
    return nullptr;
}

void FreeMemoryDll(MemoryDll* dll)
{
    delete dll;
}

MemoryDllPtr ShareMemoryDll(MemoryDll* dll)
{
    if (!dll)
        return MemoryDllPtr();
    return MemoryDllPtr(dll, FreeMemoryDll);
}
