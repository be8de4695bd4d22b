// Room for one VstEvents block, kept from block to block: the header, then as many event
// pointers as the block carries (never fewer than the two the SDK's declaration shows, which
// some hosts and plugins assume). It grows only, so a steady event rate allocates nothing.
#pragma once

#include "platform/vst/VstAbi.h"

#include <algorithm>
#include <cstddef>
#include <vector>

class VstEventsBuffer
{
  public:
    // The block for `count` events: numEvents set, reserved 0, every pointer null.
    VstEvents* Prepare(size_t count)
    {
        const size_t words =
            offsetof(VstEvents, events) / sizeof(VstEvent*) + std::max<size_t>(count, 2);
        if (m_words.size() < words)
            m_words.resize(words);
        std::fill(m_words.begin(), m_words.begin() + static_cast<std::ptrdiff_t>(words), nullptr);
        auto* block = reinterpret_cast<VstEvents*>(m_words.data());
        block->numEvents = static_cast<int32_t>(count);
        block->reserved = 0;
        return block;
    }

  private:
    std::vector<VstEvent*> m_words; // pointer-aligned storage for the header and the pointers
};
