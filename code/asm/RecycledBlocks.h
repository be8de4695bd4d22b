// Large working arrays of the assembler and of compiled code (the name tables' slots and
// entries, the machine code sections) take their storage from a store of freed large blocks.
// A text of 10^5 variables makes some 20 MB of such arrays and frees them with its result;
// returned to the C library, that memory went back to the kernel (the heap's top passes
// glibc's trim threshold) and the next assembly faulted every page in anew. Kept here, the
// next arrays of that size reuse the same pages. Blocks of 64 KB and more are kept by
// power-of-two size up to a total (kMaxKeptLargeBytes); smaller ones and the rest go to the
// C library as usual. Safe from any thread.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

inline constexpr size_t kLargeBlockBytes = 64 * 1024;
inline constexpr size_t kMaxKeptLargeBytes = 48u << 20;

// A block of at least `bytes` (at least kLargeBlockBytes); GiveLargeBlock takes it back with
// the same `bytes`.
void* TakeLargeBlock(size_t bytes);
void GiveLargeBlock(void* block, size_t bytes) noexcept;

template <class T> struct RecycledAllocator
{
    using value_type = T;
    RecycledAllocator() = default;
    template <class U> RecycledAllocator(const RecycledAllocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        return static_cast<T*>(bytes < kLargeBlockBytes ? ::operator new(bytes)
                                                        : TakeLargeBlock(bytes));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargeBlockBytes)
            ::operator delete(p);
        else
            GiveLargeBlock(p, bytes);
    }
    friend bool operator==(const RecycledAllocator&, const RecycledAllocator&) { return true; }
};

template <class T> using RecycledVector = std::vector<T, RecycledAllocator<T>>;
