// Large working arrays of the assembler and of compiled code (the name tables' slots and
// entries, the variable list) take their storage from a store of freed large blocks.
// A text of 10^5 variables makes some 20 MB of such arrays and frees them with its result;
// returned to the C library, that memory went back to the kernel (the heap's top passes
// glibc's trim threshold) and the next assembly faulted every page in anew. Kept here, the
// next arrays of that size reuse the same pages. Blocks of 64 KB and more are kept by
// power-of-two size up to a total (kMaxKeptLargeBytes); smaller ones and the rest go to the
// C library as usual. Safe from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

// Freed blocks kept by size class (0-31) for the next ones, up to a total; the caller decides
// the classes and their sizes. A block given beyond the total goes to the C library.
class KeptBlocks
{
  public:
    explicit KeptBlocks(size_t maxKeptBytes) : m_maxKeptBytes(maxKeptBytes) {}
    // A block of `classBytes` (the size of class `c`), kept or new.
    void* Take(int c, size_t classBytes);
    // Takes back a block of class `c` (null is ignored).
    void Give(void* block, int c, size_t classBytes) noexcept;

  private:
    struct Block
    {
        Block* next;
    };
    const size_t m_maxKeptBytes;
    std::mutex m_mutex;
    Block* m_free[32] = {};
    size_t m_keptBytes = 0;
};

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
