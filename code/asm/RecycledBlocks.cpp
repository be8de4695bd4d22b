#include "code/asm/RecycledBlocks.h"

#include <bit>

void* KeptBlocks::Take(int c, size_t classBytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Block* b = m_free[c])
        {
            m_free[c] = b->next;
            m_keptBytes -= classBytes;
            return b;
        }
    }
    return ::operator new(classBytes);
}

void KeptBlocks::Give(void* block, int c, size_t classBytes) noexcept
{
    if (!block)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keptBytes + classBytes <= m_maxKeptBytes)
        {
            m_free[c] = new (block) Block{m_free[c]};
            m_keptBytes += classBytes;
            return;
        }
    }
    ::operator delete(block);
}

namespace
{
constexpr int kLastLargeClass = 26; // 64 MB; larger blocks are not kept

// The class of a large block: the power of two its size is rounded up to; -1 for none.
int LargeClassOf(size_t bytes)
{
    const int c = std::bit_width(bytes - 1);
    return c <= kLastLargeClass ? c : -1;
}

KeptBlocks& LargeBlocks()
{
    // never destroyed: arrays of static objects may be freed after main returns
    static KeptBlocks* store = new KeptBlocks(kMaxKeptLargeBytes);
    return *store;
}
} // namespace

void* TakeLargeBlock(size_t bytes)
{
    const int c = LargeClassOf(bytes);
    return c < 0 ? ::operator new(bytes) : LargeBlocks().Take(c, size_t{1} << c);
}

void GiveLargeBlock(void* block, size_t bytes) noexcept
{
    const int c = LargeClassOf(bytes);
    if (c < 0)
        ::operator delete(block);
    else
        LargeBlocks().Give(block, c, size_t{1} << c);
}
