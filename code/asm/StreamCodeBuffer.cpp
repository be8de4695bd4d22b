#include "code/asm/StreamCodeBuffer.h"

#include "code/asm/CodeCache.h"
#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeOptimiser.h"

#include <cstring>
#include <span>

void StreamCodeBuffer::Append(const CompiledCode* piece, int32_t* pos)
{
    AppendSection(piece, kMainCodeSection, pos);
}

void StreamCodeBuffer::AppendSection(const CompiledCode* piece, int section, int32_t* pos)
{
    if (!piece || section < 0 || section >= 4 || piece->GetSectionSize(section) == 0)
        return;
    if (!bytes || *pos < 0 || *pos > capacity)
    {
        overflow = true;
        return;
    }
    std::span<uint8_t> room(bytes + *pos, static_cast<size_t>(capacity - *pos));
    int n = piece->CopySection(section, room);
    if (n < 0)
    {
        overflow = true;
        return;
    }
    *pos += n;
}

void StreamCodeBuffer::AppendGlue(int kind, int32_t* pos)
{
    AppendSection(GetGlueCode(kind), kMainCodeSection, pos);
}

void StreamCodeBuffer::AppendText(const char* text, int32_t* pos)
{
    if (overflow)
        return;
    if (!bytes || *pos < 0 || *pos > capacity)
    {
        overflow = true;
        return;
    }
    const int n = CopyCachedCodeSection(
        text, std::span<uint8_t>(bytes + *pos, static_cast<size_t>(capacity - *pos)),
        kMainCodeSection);
    if (n < 0)
        overflow = true;
    else
        *pos += n;
}

void StreamCodeBuffer::AppendBytes(const uint8_t* code, int32_t size, int32_t* pos)
{
    if (overflow || size <= 0)
        return;
    if (!bytes || !code || *pos < 0 || *pos > capacity || size > capacity - *pos)
    {
        overflow = true;
        return;
    }
    std::memcpy(bytes + *pos, code, static_cast<size_t>(size));
    *pos += size;
}

void StreamCodeBuffer::Optimise(int32_t* pos)
{
    if (overflow || refused || !bytes || *pos <= 0 || *pos > capacity ||
        !StreamCodeOptimiserEnabled())
        return;
    StreamCodeStats stats;
    *pos = OptimiseStreamCode(bytes, *pos, capacity, &stats, codeOnlySlots, blockRoutines);
}
