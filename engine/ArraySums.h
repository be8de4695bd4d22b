// The element-wise combination of array answers that an input with several links (and a
// wireless receiver with several senders) gives: every non-null answer is added into one
// result vector, reused from pull to pull, that grows to the longest answer. A header only.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace array_sums
{
template <class T, class Sources, class Pull, class Add>
std::vector<T>* Sum(const Sources& sources, std::unique_ptr<std::vector<T>>& result, Pull pull,
                    Add add)
{
    if (!result)
        result = std::make_unique<std::vector<T>>();
    result->clear();
    for (const auto& source : sources)
    {
        const std::vector<T>* part = pull(source);
        if (!part)
            continue;
        if (part->size() > result->size())
            result->resize(part->size());
        for (size_t j = 0; j < part->size(); ++j)
            add((*result)[j], (*part)[j]);
    }
    return result.get();
}

inline void AddFloat(float& sum, float v)
{
    sum += v;
}
// Ints wrap around as the processor's addition does.
inline void AddInt(int32_t& sum, int32_t v)
{
    sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(v));
}
inline void AppendText(CString& sum, const CString& v)
{
    sum += v;
}
} // namespace array_sums
