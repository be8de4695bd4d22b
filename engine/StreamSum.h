// The glue that sums the stream slots linked to one input into the input's own slot: the
// first source is loaded, every further one accumulated, and the sum stored. A source of
// another value kind is converted through the scratch slot (a negative scratch offset when
// every source has the target's kind). Inputs, wireless receivers and their bus forms share
// it; each names its sources through `source(i)`. A source without an offset (-1) refuses the
// buffer's code instead of being patched in.
#pragma once

#include "code/asm/CodeCache.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/CInOutSymbol.h"

#include <cstddef>

struct StreamSumSource
{
    int type;
    int offset;
};

template <class SourceAt>
void AppendStreamSum(StreamCodeBuffer* code, int32_t* pos, size_t count, SourceAt source,
                     int targetType, int targetOffset, int scratchOffset)
{
    const StreamValueKind target = GetStreamValueKind(targetType);
    if (targetOffset < 0)
    {
        code->refused = true;
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const StreamSumSource from = source(i);
        if (from.offset < 0)
        {
            // No slot to read: glue patched with it would address outside the data memory.
            code->refused = true;
            continue;
        }
        const StreamValueKind kind = GetStreamValueKind(from.type);
        code->Append(i == 0
                         ? GetStreamLoadCode(kind, target, from.offset, scratchOffset).get()
                         : GetStreamAccumulateCode(kind, target, from.offset, scratchOffset).get(),
                     pos);
    }
    code->Append(GetStreamStoreCode(target, targetOffset).get(), pos);
}
