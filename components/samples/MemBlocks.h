// Owned memory blocks: how a producing component allocates, publishes and releases the
// blocks it hands out on Mem and Mem-array connectors, and the base of the sample components.
//
// A buffer is 16-byte aligned, its length rounded up to a multiple of 16 bytes and zero-filled
// (the audio file readers' allocator, so a buffer read from a file becomes a block as it is).
// A record made here carries a list of users (components holding views into the block) that
// are told before the record goes. The producer builds the new block, triggers its output and
// then releases the old one with ReleaseBlock: by then every consumer the trigger reached has
// re-read its input, and the release holds the engine lock, so compiled stream code, which
// runs under that lock, never reads a freed buffer.
#pragma once

#include "code/asm/MemoryBlock.h"
#include "engine/CInst.h"

#include <cstdint>
#include <vector>

class CArchive;

namespace samples
{
// Null for a size of 0 or less, or when the memory is not there.
float* AllocateBlockBuffer(int64_t bytes);
void FreeBlockBuffer(float* buffer);

MemoryBlock* NewBlockRecord(float* data, int64_t bytes, int32_t channels);
// Tells every user that the block goes, then frees the list and the record.
void DestroyBlockRecord(MemoryBlock* record);
void AddBlockUser(const MemoryBlock* block, MemoryBlockUser* user);
void RemoveBlockUser(const MemoryBlock* block, MemoryBlockUser* user);

// A producer's block: its record and the buffer it owns (either may be null).
struct OwnedBlock
{
    MemoryBlock* record = nullptr;
    float* buffer = nullptr;
};

// A block of `bytes` zeroed bytes (none for a size of 0 or less, or without memory).
OwnedBlock MakeBlock(int64_t bytes, int32_t channels);
// Destroys old's record and frees old's buffer, except what `current` still uses; holds the
// engine lock while it does.
void ReleaseBlock(const OwnedBlock& old, const OwnedBlock& current = {});

// Reads `bytes` raw bytes from the archive into a new block; throws the archive's exception
// when the stream holds fewer bytes than that.
OwnedBlock LoadBlock(CArchive& ar, int64_t bytes, int32_t channels);

// The base of the sample components: the name and help of the type's description, and the
// pulls they make of their inputs (none or 0 when an input is missing).
class CInstSampleBase : public CInst
{
  public:
    using CInst::CInst;
    CString GetName() override;
    CString GetHelp() override;

  protected:
    int PullInt(int input, uint32_t stamp);
    float PullFloat(int input, uint32_t stamp);
    bool PullBool(int input, uint32_t stamp);
    CString PullString(int input, uint32_t stamp);
    MemoryBlock* PullMem(int input, uint32_t stamp);
    MemoryBlockArray* PullMemArray(int input, uint32_t stamp);
    std::vector<float>* PullFloats(int input, uint32_t stamp);
    std::vector<int32_t>* PullInts(int input, uint32_t stamp);
    void Fire(int output, uint32_t stamp);
    bool InputLinked(int input);
};

// A usable block: data, and a size of at least one byte.
inline bool HasBytes(const MemoryBlock* block)
{
    return block && block->data && block->bytes > 0;
}
} // namespace samples
