#include "code/asm/RecycledBlocks.h"

#include <bit>
#include <mutex>

namespace
{
class LargeBlockStore
{
  public:
    static constexpr int kFirstClass = std::countr_zero(kLargeBlockBytes);
    static constexpr int kLastClass = 26; // 64 MB; larger blocks are not kept

    // The class of a block of `bytes`: the power of two it is rounded up to; -1 for none.
    static int ClassOf(size_t bytes)
    {
        const int c = std::bit_width(bytes - 1);
        return c <= kLastClass ? c : -1;
    }

    void* Take(size_t bytes)
    {
        const int c = ClassOf(bytes);
        if (c < 0)
            return ::operator new(bytes);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (Block* b = m_free[c - kFirstClass])
            {
                m_free[c - kFirstClass] = b->next;
                m_keptBytes -= size_t{1} << c;
                return b;
            }
        }
        const size_t classBytes = size_t{1} << c;
        return ::operator new(classBytes);
    }

    void Give(void* p, size_t bytes) noexcept
    {
        const int c = ClassOf(bytes);
        if (c >= 0)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_keptBytes + (size_t{1} << c) <= kMaxKeptLargeBytes)
            {
                m_free[c - kFirstClass] = new (p) Block{m_free[c - kFirstClass]};
                m_keptBytes += size_t{1} << c;
                return;
            }
        }
        ::operator delete(p);
    }

  private:
    struct Block
    {
        Block* next;
    };
    std::mutex m_mutex;
    Block* m_free[kLastClass - kFirstClass + 1] = {};
    size_t m_keptBytes = 0;
};

// Never destroyed: arrays of static objects may be freed after main returns.
LargeBlockStore& Store()
{
    static LargeBlockStore* store = new LargeBlockStore;
    return *store;
}
} // namespace

void* TakeLargeBlock(size_t bytes)
{
    return Store().Take(bytes);
}

void GiveLargeBlock(void* block, size_t bytes) noexcept
{
    if (block)
        Store().Give(block, bytes);
}
