// Counts every allocation the process makes, so a test can show that a path allocates nothing
// (the paths the audio thread takes must not reach the allocator). Replacement functions are
// defined once per program: include this in exactly one source file of a test executable, and
// only in an executable of its own, so that the replacement affects nothing else.
//
// What is counted: every call of malloc, calloc, realloc (to a size above 0), aligned_alloc,
// posix_memalign, memalign, valloc and pvalloc, and every form of operator new (they take
// their memory from malloc and aligned_alloc and are counted there, once). Each allocation
// counts for the whole process and for the thread that makes it: a check of a path that runs
// on the test thread asks ThreadAllocationsSoFar(), so that the timer and loop threads, which
// may allocate at the same moment, do not disturb it. The bytes asked for are summed the same
// way (a bound on what a path may cost). Frees are not counted.
//
// A plain build replaces glibc's allocation functions with ones that count and forward to
// glibc's own (__libc_malloc and the rest), which glibc's internal calls reach as well. A
// sanitizer build leaves them to the sanitizer, which intercepts them itself, and counts
// through its allocation hook instead: it sees the same calls, except those the sanitizer
// serves while it ignores the calling thread (its own bookkeeping). ThreadSanitizer's hook is
// not exact (it reports some of its own allocations and not every call as it is made), so
// counts are checked exactly only in the plain and ASan builds.
//
// A test can also make an allocation fail for real: while a FailNothrowOfSize lives, every
// nothrow operator new of its thread for exactly that many bytes answers null (in every build:
// the operator new forms are replaced under the sanitizers too), and the failures are counted,
// so that the test can tell that the one allocation it aimed at failed and no other did.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRUNE_COUNTING_BY_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRUNE_COUNTING_BY_SANITIZER_HOOK 1
#endif
#endif

namespace countingnew
{
inline std::atomic<long> g_allocations{0};
// Trivially initialised, so that the allocator may touch it on any thread at any time.
inline constinit thread_local long t_allocations = 0;
inline constinit thread_local unsigned long long t_bytes = 0;

inline void Count(std::size_t bytes)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    t_bytes += bytes;
}

// Every allocation of the process so far; a path allocates nothing when the count stays the
// same across it.
inline long AllocationsSoFar()
{
    return g_allocations.load();
}

// Every allocation the calling thread made so far.
inline long ThreadAllocationsSoFar()
{
    return t_allocations;
}

// Every byte the calling thread asked the allocator for so far.
inline unsigned long long ThreadBytesSoFar()
{
    return t_bytes;
}

// True where the sanitizer's hook counts (see above).
inline constexpr bool kCountsThroughSanitizer =
#ifdef KESTRUNE_COUNTING_BY_SANITIZER_HOOK
    true;
#else
    false;
#endif

inline constinit thread_local std::size_t t_failNothrowBytes = 0; // 0: none fails
inline constinit thread_local long t_passNothrow = 0; // of that size, before the first fails
inline constinit thread_local long t_failedNothrow = 0;

// Whether a nothrow allocation of `size` bytes fails here (and counts it).
inline bool FailsNothrow(std::size_t size)
{
    if (t_failNothrowBytes == 0 || size != t_failNothrowBytes)
        return false;
    if (t_passNothrow > 0)
    {
        --t_passNothrow;
        return false;
    }
    ++t_failedNothrow;
    return true;
}

// `pass` allocations of the size are served before they start to fail.
class FailNothrowOfSize
{
  public:
    explicit FailNothrowOfSize(std::size_t bytes, long pass = 0) : m_before(t_failedNothrow)
    {
        t_failNothrowBytes = bytes;
        t_passNothrow = pass;
    }
    ~FailNothrowOfSize()
    {
        t_failNothrowBytes = 0;
        t_passNothrow = 0;
    }
    FailNothrowOfSize(const FailNothrowOfSize&) = delete;
    FailNothrowOfSize& operator=(const FailNothrowOfSize&) = delete;
    // The nothrow allocations that answered null since this was made.
    long Failures() const { return t_failedNothrow - m_before; }

  private:
    long m_before;
};

inline void* Allocate(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

inline void* AllocateAligned(std::size_t size, std::align_val_t align)
{
    const auto alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace countingnew

#ifndef KESTRUNE_COUNTING_NEW_COUNTERS_ONLY
#ifdef KESTRUNE_COUNTING_BY_SANITIZER_HOOK
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));
namespace countingnew
{
inline void OnSanitizerAllocation(const volatile void*, std::size_t size)
{
    Count(size);
}
inline void OnSanitizerFree(const volatile void*) {}
// Installed before main, at the start-up of the test executable.
[[maybe_unused]] static const bool g_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&OnSanitizerAllocation, &OnSanitizerFree) != 0;
} // namespace countingnew
#else
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* p, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* p);

    void* malloc(std::size_t size) noexcept
    {
        countingnew::Count(size);
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        countingnew::Count(count * size);
        return __libc_calloc(count, size);
    }
    // realloc(p, 0) frees p.
    void* realloc(void* p, std::size_t size) noexcept
    {
        if (size > 0)
            countingnew::Count(size);
        return __libc_realloc(p, size);
    }
    void free(void* p) noexcept
    {
        __libc_free(p);
    }
    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        countingnew::Count(size);
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        return memalign(alignment, size);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        void* p = memalign(alignment, size);
        if (!p)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }
    void* valloc(std::size_t size) noexcept
    {
        return memalign(4096, size);
    }
    void* pvalloc(std::size_t size) noexcept
    {
        return memalign(4096, (size + 4095) / 4096 * 4096);
    }
}
#endif

void* operator new(std::size_t size)
{
    return countingnew::Allocate(size);
}
void* operator new[](std::size_t size)
{
    return countingnew::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return countingnew::AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return countingnew::AllocateAligned(size, align);
}
// The nothrow forms too: a sanitizer runtime serves any form left out with its own allocator,
// which the replaced delete would then free with the wrong function.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (countingnew::FailsNothrow(size))
        return nullptr;
    try
    {
        return countingnew::Allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    if (countingnew::FailsNothrow(size))
        return nullptr;
    try
    {
        return countingnew::AllocateAligned(size, align);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept
{
    return operator new(size, align, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
#endif // KESTRUNE_COUNTING_NEW_COUNTERS_ONLY
