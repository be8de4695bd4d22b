// The stream-code crash record. Written by the audio thread, read by the engine's timer: the
// fields are atomics so that neither side ever reads a torn value.
#include "code/asm/StreamCodeCrash.h"

#include "platform/debuglog/DebugOutput.h"

#include <atomic>

namespace
{
std::atomic<const void*> g_codeStart{nullptr};
std::atomic<int> g_codeSize{0};
std::atomic<const void*> g_faultAddress{nullptr};
} // namespace

void RecordStreamCodeCrash(const void* codeStart, int codeSize, const void* faultAddress)
{
    g_codeStart = codeStart;
    g_codeSize = codeSize;
    g_faultAddress = faultAddress;
    CString text;
    // the Windows "%p": sixteen upper-case hexadecimal digits
    text.Format("Assembler Exception at 0x%016llX\r\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(faultAddress)));
    kestrune::OutputDebugString(text);
}

StreamCodeCrashInfo GetStreamCodeCrashInfo()
{
    return {g_codeStart.load(), g_codeSize.load(), g_faultAddress.load()};
}

void ClearStreamCodeCrashInfo()
{
    g_codeStart = nullptr;
    g_codeSize = 0;
    g_faultAddress = nullptr;
}
