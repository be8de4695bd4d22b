// The process-wide record of a crash inside compiled stream code: which code buffer was running
// and the address of the faulting instruction. The engine's fault handler fills it (after it has
// left the signal context: recording writes a debugger-output line, which is not safe inside a
// signal handler) and its timer reports the crash with a machine-code listing.
#pragma once

#include <cstdint>

struct StreamCodeCrashInfo
{
    const void* codeStart = nullptr;
    int codeSize = 0;
    const void* faultAddress = nullptr;
};

// Stores the record and writes "Assembler Exception at 0x<16 upper-case hex digits>\r\n" to the
// debugger output.
void RecordStreamCodeCrash(const void* codeStart, int codeSize, const void* faultAddress);
StreamCodeCrashInfo GetStreamCodeCrashInfo();
void ClearStreamCodeCrashInfo();
