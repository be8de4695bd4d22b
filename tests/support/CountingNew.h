// Replaces the global operator new and delete with ones that count every allocation the
// process makes, so a test can show that a path allocates nothing (the paths the audio thread
// takes must not reach the allocator). Replacement functions are defined once per program:
// include this in exactly one source file of a test executable, and only in an executable of
// its own, so that the replacement affects nothing else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace countingnew
{
inline std::atomic<long> g_allocations{0};

// Every allocation so far; a path allocates nothing when the count stays the same across it.
inline long AllocationsSoFar()
{
    return g_allocations.load();
}

inline void* Allocate(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

inline void* AllocateAligned(std::size_t size, std::align_val_t align)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const auto alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace countingnew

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
