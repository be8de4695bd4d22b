// The value of a Mem connector: a block of samples that its producing component owns (16-byte
// aligned floats, their size in bytes and the channel count; a frame is 8 bytes when the
// channel count is 2, else 4), and the value of a Mem-array connector, a list of such blocks.
// Pulls hand them out by pointer; the pointer and what it points to stay valid until the
// producer changes its data, which happens under the engine lock.
#pragma once

#include <cstdint>
#include <vector>

struct MemoryBlock
{
    float* data = nullptr;
    int32_t bytes = 0;
    int32_t channels = 1;
};

struct MemoryBlockArray
{
    std::vector<MemoryBlock> blocks;
};
