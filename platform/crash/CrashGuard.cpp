// Signal handling for the crash guard. A thread-specific value names the innermost active guard
// (its sigjmp_buf and the fault slot); the handler fills the slot from the signal context's
// instruction pointer and siglongjmps there. The jump skips sigreturn, so the blocked signal is
// unblocked and the floating-point control words restored on the way out, outside the handler.
#include "platform/crash/CrashGuard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace kestrune
{
namespace
{
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = 4;

struct Guard
{
    sigjmp_buf jump;
    GuardedFault fault;
    Guard* outer;
};

// The calling thread's innermost guard, under a key of its own rather than in a thread_local:
// the handler reads it without allocating (a thread_local of a loaded library is allocated on
// its first read in a thread, and reading it in the handler must not allocate), and the library
// then needs no static TLS, which a host has room for in only a few loaded libraries (every
// exported plugin is a library of its own). The key exists before the handler is installed.
pthread_key_t g_guardKey;

Guard* CurrentGuard()
{
    return static_cast<Guard*>(pthread_getspecific(g_guardKey));
}

std::mutex g_installMutex;
struct sigaction g_previous[kSignalCount];
volatile sig_atomic_t g_installed = 0;
bool g_keyCreated = false; // under g_installMutex

int IndexOf(int sig)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

void Handler(int sig, siginfo_t* info, void* context)
{
    if (Guard* guard = CurrentGuard())
    {
        const auto* uc = static_cast<const ucontext_t*>(context);
        guard->fault.signal = sig;
        guard->fault.instruction = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
        pthread_setspecific(g_guardKey, guard->outer);
        siglongjmp(guard->jump, 1);
    }
    const int index = IndexOf(sig);
    const struct sigaction previous = g_previous[index];
    if (previous.sa_flags & SA_SIGINFO)
    {
        if (previous.sa_sigaction)
        {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    }
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
    {
        previous.sa_handler(sig);
        return;
    }
    // Default action: a returning fault re-runs the instruction and now meets the default;
    // a raised signal is raised again.
    signal(sig, SIG_DFL);
    if (info && info->si_code <= 0)
        raise(sig);
}

// This thread's alternate stack, unless the thread has one already (kept as found).
struct AltStack
{
    void* memory = nullptr;
    size_t size = 0;
    AltStack()
    {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return;
        size = 64 * 1024;
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
        {
            memory = nullptr;
            return;
        }
        stack_t ours{};
        ours.ss_sp = memory;
        ours.ss_size = size;
        if (sigaltstack(&ours, nullptr) != 0)
        {
            munmap(memory, size);
            memory = nullptr;
        }
    }
    ~AltStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, size);
    }
};
} // namespace

void InstallCrashGuard()
{
    std::lock_guard lock(g_installMutex);
    if (!g_keyCreated)
        g_keyCreated = pthread_key_create(&g_guardKey, nullptr) == 0;
    if (!g_keyCreated)
        return; // no guard can be told apart: faults take their usual course
    for (int i = 0; i < kSignalCount; ++i)
    {
        struct sigaction current
        {
        };
        sigaction(kSignals[i], nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == Handler)
            continue; // ours already on top
        struct sigaction ours
        {
        };
        ours.sa_sigaction = Handler;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        // The previous handler is stored before ours can run.
        g_previous[i] = current;
        sigaction(kSignals[i], &ours, nullptr);
    }
    g_installed = 1;
}

bool RunGuarded(void (*body)(void*), void* context, GuardedFault* fault)
{
    if (!g_installed)
        InstallCrashGuard();
    if (!g_installed)
    {
        body(context);
        return true;
    }
    thread_local AltStack altStack;
    (void)altStack;

    uint32_t mxcsr;
    uint16_t x87;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(x87));

    Guard guard{};
    guard.outer = CurrentGuard();
    if (sigsetjmp(guard.jump, 0) == 0)
    {
        pthread_setspecific(g_guardKey, &guard);
        body(context);
        pthread_setspecific(g_guardKey, guard.outer);
        return true;
    }
    // Back from the handler: the handler's signal is still blocked and the control words are
    // the handler's.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, guard.fault.signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(x87));
    if (fault)
        *fault = guard.fault;
    return false;
}
} // namespace kestrune
