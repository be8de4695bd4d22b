// The crash guard around calls into generated code. Handlers for SIGSEGV, SIGBUS, SIGILL and
// SIGFPE run on an alternate signal stack; while a thread is inside RunGuarded, a fault on that
// thread jumps back out of the guarded call with the faulting instruction's address, and the
// process goes on. Every other signal of those four goes on to the handler that was installed
// before ours (a host's, or the Ruby interpreter's), or to the default action.
//
// InstallCrashGuard may be called again after someone else installed handlers (Ruby does when
// it starts): ours go back on top and chain to theirs. The crash record is written by the
// caller after RunGuarded returns, never inside the handler.
#pragma once

namespace kestrune
{
struct GuardedFault
{
    int signal = 0;
    const void* instruction = nullptr; // the faulting instruction (not the data address)
};

// Installs (or re-installs on top) the four handlers. Thread-safe.
void InstallCrashGuard();

// Runs body(context) guarded. True when it returned normally; false when it faulted, with
// *fault filled. Installs the handlers and this thread's alternate stack on first use. MXCSR
// and the x87 control word are the caller's again after a fault. Nests: a fault goes to the
// innermost guard.
bool RunGuarded(void (*body)(void*), void* context, GuardedFault* fault);

// The same for a callable (a template shell over the function above).
template <class F> bool RunGuarded(F& body, GuardedFault* fault)
{
    return RunGuarded([](void* c) { (*static_cast<F*>(c))(); }, &body, fault);
}
} // namespace kestrune
