// The value of a Mem connector: a block of samples that its producing component owns (16-byte
// aligned floats, their size in bytes and the channel count; a frame is 8 bytes when the
// channel count is 2, else 4), and the value of a Mem-array connector, a list of such blocks.
// Pulls hand them out by pointer; the pointer and what it points to stay valid until the
// producer changes its data, which happens under the engine lock.
#pragma once

#include <cstdint>
#include <vector>

struct MemoryBlock;

// A component that keeps views into, or data derived from, a block it did not make; the
// block's producer tells it before the block goes.
class MemoryBlockUser
{
  public:
    virtual ~MemoryBlockUser() = default;
    virtual void OnMemoryBlockGone(const MemoryBlock* block) = 0;
};

struct MemoryBlock
{
    float* data = nullptr;
    int32_t bytes = 0;
    int32_t channels = 1;
    // The users to tell when the block goes; null for views and for blocks nobody made
    // through components/samples/MemBlocks.h. Copies of a record share the list.
    std::vector<MemoryBlockUser*>* users = nullptr;
};

struct MemoryBlockArray
{
    std::vector<MemoryBlock> blocks;
};
