// Owned memory blocks and the sample components' base (see MemBlocks.h).
#include "components/samples/MemBlocks.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "platform/audio/AudioFileReaders.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>
#include <limits>

namespace samples
{
float* AllocateBlockBuffer(int64_t bytes)
{
    if (bytes <= 0 || bytes > std::numeric_limits<int32_t>::max())
        return nullptr;
    return AudioFile::AllocateSamples(static_cast<size_t>((bytes + 3) / 4));
}

void FreeBlockBuffer(float* buffer)
{
    AudioFile::FreeSamples(buffer);
}

MemoryBlock* NewBlockRecord(float* data, int64_t bytes, int32_t channels)
{
    auto* record = new MemoryBlock{data, static_cast<int32_t>(bytes), channels};
    record->users = new std::vector<MemoryBlockUser*>;
    return record;
}

void DestroyBlockRecord(MemoryBlock* record)
{
    if (!record)
        return;
    if (record->users)
    {
        // A user leaves the list while it is told; tell each one once, from a copy.
        const std::vector<MemoryBlockUser*> users = *record->users;
        for (MemoryBlockUser* user : users)
            user->OnMemoryBlockGone(record);
        delete record->users;
    }
    delete record;
}

void AddBlockUser(const MemoryBlock* block, MemoryBlockUser* user)
{
    if (block && block->users &&
        std::find(block->users->begin(), block->users->end(), user) == block->users->end())
        block->users->push_back(user);
}

void RemoveBlockUser(const MemoryBlock* block, MemoryBlockUser* user)
{
    if (block && block->users)
        std::erase(*block->users, user);
}

OwnedBlock MakeBlock(int64_t bytes, int32_t channels)
{
    float* buffer = AllocateBlockBuffer(bytes);
    if (!buffer)
        return {};
    return {NewBlockRecord(buffer, bytes, channels), buffer};
}

void ReleaseBlock(const OwnedBlock& old, const OwnedBlock& current)
{
    if ((!old.record || old.record == current.record) &&
        (!old.buffer || old.buffer == current.buffer))
        return;
    EngineLock lock;
    if (old.record != current.record)
        DestroyBlockRecord(old.record);
    if (old.buffer != current.buffer)
        FreeBlockBuffer(old.buffer);
}

OwnedBlock LoadBlock(CArchive& ar, int64_t bytes, int32_t channels)
{
    ar.RequireBytes(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
    OwnedBlock block = MakeBlock(bytes, channels);
    if (!block.buffer)
        throw CArchiveException(CArchiveException::endOfFile);
    try
    {
        ar.ReadExact(block.buffer, static_cast<size_t>(bytes));
    }
    catch (...)
    {
        ReleaseBlock(block);
        throw;
    }
    return block;
}

// ---- the components' base ----

CString CInstSampleBase::GetName()
{
    return m_pSymbol ? m_pSymbol->GetName() : CString();
}

CString CInstSampleBase::GetHelp()
{
    return CString();
}

int CInstSampleBase::PullInt(int input, uint32_t stamp)
{
    return input < GetInputCount() ? m_inputs[size_t(input)]->R2L_GetInt(stamp) : 0;
}

float CInstSampleBase::PullFloat(int input, uint32_t stamp)
{
    return input < GetInputCount() ? m_inputs[size_t(input)]->R2L_GetFloat(stamp) : 0.0f;
}

bool CInstSampleBase::PullBool(int input, uint32_t stamp)
{
    return input < GetInputCount() && m_inputs[size_t(input)]->R2L_GetBoolean(stamp);
}

CString CInstSampleBase::PullString(int input, uint32_t stamp)
{
    return input < GetInputCount() ? m_inputs[size_t(input)]->R2L_GetString(stamp) : CString();
}

MemoryBlock* CInstSampleBase::PullMem(int input, uint32_t stamp)
{
    return input < GetInputCount() ? m_inputs[size_t(input)]->R2L_GetMem(stamp) : nullptr;
}

MemoryBlockArray* CInstSampleBase::PullMemArray(int input, uint32_t stamp)
{
    return input < GetInputCount() ? m_inputs[size_t(input)]->R2L_GetMemArray(stamp) : nullptr;
}

std::vector<float>* CInstSampleBase::PullFloats(int input, uint32_t stamp)
{
    return input < GetInputCount() ? m_inputs[size_t(input)]->R2L_GetFloatArray(stamp) : nullptr;
}

std::vector<int32_t>* CInstSampleBase::PullInts(int input, uint32_t stamp)
{
    return input < GetInputCount() ? m_inputs[size_t(input)]->R2L_GetIntArray(stamp) : nullptr;
}

void CInstSampleBase::Fire(int output, uint32_t stamp)
{
    if (output < GetOutputCount())
        m_outputs[size_t(output)]->L2R_TriggerId(stamp);
}

bool CInstSampleBase::InputLinked(int input)
{
    return input < GetInputCount() && m_inputs[size_t(input)]->GetLinkCount() > 0;
}
} // namespace samples
