// The crash guard: a fault inside a code buffer is caught with the address of the faulting
// instruction, the floating-point control words are the caller's again, the crash record is
// written afterwards and the process goes on; signals outside a guard reach the handler that
// was installed before ours, also when ours is installed again on top of a newer one.
#include "platform/crash/CrashGuard.h"
#include "code/asm/StreamCodeCrash.h"
#include "platform/exec/ExecutableBuffer.h"
#include "tests/support/SanitizerSkips.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <vector>

using kestrune::ExecutableBuffer;
using kestrune::GuardedFault;

namespace
{
// `nops` one-byte nops (0x90), then the given bytes, then ret (0xC3).
std::vector<uint8_t> Code(size_t nops, std::vector<uint8_t> tail)
{
    std::vector<uint8_t> code(nops, 0x90);
    code.insert(code.end(), tail.begin(), tail.end());
    code.push_back(0xC3);
    return code;
}

bool RunBuffer(const std::vector<uint8_t>& bytes, void* data, GuardedFault* fault,
               const uint8_t** start)
{
    ExecutableBuffer buffer(bytes.size());
    EXPECT_TRUE(buffer.Write(0, bytes.data(), bytes.size()));
    EXPECT_TRUE(buffer.MakeExecutable());
    *start = buffer.Data();
    auto call = [&] { (void)kestrune::CallWindowsX64(buffer, 0, 0, data); };
    return kestrune::RunGuarded(call, fault);
}

uint32_t Mxcsr()
{
    uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v));
    return v;
}
uint16_t X87()
{
    uint16_t v;
    __asm__ volatile("fnstcw %0" : "=m"(v));
    return v;
}
void SetControlWords(uint32_t mxcsr, uint16_t x87)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(x87));
}

struct FaultCase
{
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    int signal;
};
} // namespace

TEST(CrashGuard, AFaultInACodeBufferGivesTheInstructionOffsetAndTheProcessGoesOn)
{
    SKIP_UNDER_TSAN();
    const FaultCase cases[] = {
        {"ud2", 0, {0x0F, 0x0B}, SIGILL},
        {"ud2 at 37", 37, {0x0F, 0x0B}, SIGILL},
        {"mov eax,[0]", 5, {0x8B, 0x04, 0x25, 0x00, 0x00, 0x00, 0x00}, SIGSEGV},
        // mov dword [rdx],0x9FC0; ldmxcsr [rdx]; ud2: the fault leaves a changed MXCSR behind
        {"after ldmxcsr",
         3,
         {0xC7, 0x02, 0xC0, 0x9F, 0x00, 0x00, 0x0F, 0xAE, 0x12, 0x0F, 0x0B},
         SIGILL},
    };
    for (const FaultCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        alignas(16) uint32_t data[4] = {};
        // not the defaults, so that neither the trampoline's nor the handler's words pass
        const uint32_t mxcsr0 = Mxcsr();
        const uint16_t x870 = X87();
        const uint32_t mxcsr = 0x9F80;
        const uint16_t x87 = 0x007F;
        SetControlWords(mxcsr, x87);
        GuardedFault fault;
        const uint8_t* start = nullptr;
        const auto code = Code(c.offset, c.bytes);
        ASSERT_FALSE(RunBuffer(code, data, &fault, &start));
        EXPECT_EQ(fault.signal, c.signal);
        const size_t faultOffset = c.bytes.size() == 11 ? c.offset + 9 : c.offset;
        EXPECT_EQ(fault.instruction, start + faultOffset);
        EXPECT_EQ(Mxcsr(), mxcsr);
        EXPECT_EQ(X87(), x87);
        SetControlWords(mxcsr0, x870);

        // the record is written outside the handler, by the caller
        RecordStreamCodeCrash(start, static_cast<int>(code.size()), fault.instruction);
        EXPECT_EQ(GetStreamCodeCrashInfo().faultAddress, start + faultOffset);
        ClearStreamCodeCrashInfo();

        // the next call runs normally
        EXPECT_TRUE(RunBuffer(Code(4, {}), data, &fault, &start));
    }
}

TEST(CrashGuard, NestedGuardsCatchAtTheInnermost)
{
    SKIP_UNDER_TSAN();
    GuardedFault inner, outer;
    bool innerCaught = false;
    auto body = [&]
    {
        alignas(16) uint32_t data[4] = {};
        const uint8_t* start;
        innerCaught = !RunBuffer(Code(0, {0x0F, 0x0B}), data, &inner, &start);
    };
    EXPECT_TRUE(kestrune::RunGuarded(body, &outer));
    EXPECT_TRUE(innerCaught);
}

namespace
{
volatile sig_atomic_t g_earlierHandlerRuns = 0;
void EarlierHandler(int, siginfo_t*, void*)
{
    g_earlierHandlerRuns = g_earlierHandlerRuns + 1;
}
} // namespace

TEST(CrashGuard, SignalsOutsideAGuardChainToTheHandlerInstalledBefore)
{
    SKIP_UNDER_TSAN();
    struct sigaction original
    {
    };
    sigaction(SIGFPE, nullptr, &original);
    kestrune::InstallCrashGuard();

    // someone (an interpreter starting up) installs a handler over ours
    struct sigaction theirs
    {
    };
    theirs.sa_sigaction = EarlierHandler;
    theirs.sa_flags = SA_SIGINFO;
    sigemptyset(&theirs.sa_mask);
    sigaction(SIGFPE, &theirs, nullptr);

    kestrune::InstallCrashGuard(); // ours on top again, chained to theirs
    struct sigaction now
    {
    };
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_NE(now.sa_sigaction, &EarlierHandler);
    EXPECT_TRUE(now.sa_flags & SA_ONSTACK);

    g_earlierHandlerRuns = 0;
    raise(SIGFPE);
    EXPECT_EQ(g_earlierHandlerRuns, 1);

    // inside a guard the fault is ours
    GuardedFault fault;
    auto body = [] { raise(SIGFPE); };
    EXPECT_FALSE(kestrune::RunGuarded(body, &fault));
    EXPECT_EQ(fault.signal, SIGFPE);
    EXPECT_EQ(g_earlierHandlerRuns, 1);

    sigaction(SIGFPE, &original, nullptr);
    kestrune::InstallCrashGuard();
}
