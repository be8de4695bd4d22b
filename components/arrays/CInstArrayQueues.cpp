// Queues and stacks (see CInstArrayQueues.h).
#include "components/arrays/CInstArrayQueues.h"

#include "components/arrays/ArrayValues.h"
#include "components/values/ComponentTexts.h"
#include "platform/mfc/CArchive.h"

#include <algorithm>

namespace
{
enum : int
{
    kInValue = 0,
    kInPush = 1,
    kInPop = 2,
    kInClear = 3,
    kInSet = 4,
};
enum : int
{
    kOutFront = 0,
    kOutCount = 1,
    kOutContents = 2,
};
constexpr int16_t kFloatStackPayloadVersion = 110;
} // namespace

// Index 0 is the next element out for both kinds, so this is where they differ: after pushes of 1,
// 2, 3 a queue holds 1, 2, 3 and a stack 3, 2, 1. A pop then removes the first element in either
// case.
template <class T, bool Stack> void CInstQueueOf<T, Stack>::Push(T value)
{
    if (Stack)
        m_contents.insert(m_contents.begin(), value);
    else
        m_contents.push_back(value);
}

template <class T, bool Stack>
void CInstQueueOf<T, Stack>::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    switch (inIndex)
    {
    case kInPush:
        // The concrete class decides which stamp the pull uses; only CInstFloatQueue passes the
        // incoming one on.
        Push(arrays::InValue<T>(*this, kInValue, PushesWithIncomingStamp() ? stamp : NewStamp()));
        break;
    case kInPop:
        // A pop on empty contents changes nothing and fires nothing.
        if (m_contents.empty())
            return;
        m_contents.erase(m_contents.begin());
        break;
    case kInClear:
        m_contents.clear();
        break;
    case kInSet:
    {
        const std::vector<T>* source = arrays::InArray<T>(*this, kInSet, NewStamp());
        // Without a linked array the contents stay as they are and nothing fires.
        if (!source)
            return;
        // The component's own contents linked back need no copy, but the outputs below still fire.
        if (source != &m_contents)
            m_contents = *source;
        break;
    }
    default:
        return;
    }
    // Only the cases that break out of the switch get here; those that return fire nothing. The
    // contents are final by now, so whoever pulls during a fire reads the new state.
    RenewStamp(&stamp);
    arrays::Fire(*this, kOutFront, stamp);
    arrays::Fire(*this, kOutCount, stamp);
    arrays::Fire(*this, kOutContents, stamp);
}

// Oldest first: a queue in its own order, a stack from the bottom up.
template <class T, bool Stack> void CInstQueueOf<T, Stack>::SaveBinData(CArchive& ar)
{
    // A copy is reversed, so saving leaves the live contents alone. A stack holding 3, 2, 1 is
    // written as 1, 2, 3.
    std::vector<T> pushOrder(m_contents);
    if (Stack)
        std::reverse(pushOrder.begin(), pushOrder.end());
    arrays::WriteRecord(ar, pushOrder);
}

template <class T, bool Stack>
void CInstQueueOf<T, Stack>::LoadBinData(CArchive& ar, int16_t version)
{
    // A stream too old for the payload is not read from, and the contents stay as they were.
    if (version < FirstPayloadVersion())
        return;
    arrays::ReadRecord(ar, m_contents);
    // Undoes the reversal made by SaveBinData and puts the top back at index 0. The two must
    // change together.
    if (Stack)
        std::reverse(m_contents.begin(), m_contents.end());
}

template <bool Stack> float CInstFloatQueueOf<Stack>::R2L_GetFloat(uint32_t, int outIndex)
{
    // The base class depends on a template parameter, so its members are found only through
    // this->. Empty contents give 0 here, by way of Front.
    return outIndex == kOutFront ? this->Front() : 0.0f;
}

template <bool Stack> int CInstFloatQueueOf<Stack>::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == kOutCount ? static_cast<int>(this->m_contents.size()) : 0;
}

template <bool Stack>
std::vector<float>* CInstFloatQueueOf<Stack>::R2L_GetFloatArray(uint32_t, int outIndex)
{
    // Hands out the live contents, not a copy; the other outputs have no array and give null.
    return outIndex == kOutContents ? &this->m_contents : nullptr;
}

template <bool Stack> int CInstIntQueueOf<Stack>::R2L_GetInt(uint32_t, int outIndex)
{
    // Front and count are both integers here, so the output index alone tells them apart, and a 0
    // from the front can also mean empty contents.
    if (outIndex == kOutFront)
        return this->Front();
    return outIndex == kOutCount ? static_cast<int>(this->m_contents.size()) : 0;
}

template <bool Stack>
std::vector<int32_t>* CInstIntQueueOf<Stack>::R2L_GetIntArray(uint32_t, int outIndex)
{
    return outIndex == kOutContents ? &this->m_contents : nullptr;
}

// The member bodies are defined in this source file, so each combination the concrete classes
// derive from is instantiated here.
template class CInstQueueOf<float, false>;
template class CInstQueueOf<float, true>;
template class CInstQueueOf<int32_t, false>;
template class CInstQueueOf<int32_t, true>;
template class CInstFloatQueueOf<false>;
template class CInstFloatQueueOf<true>;
template class CInstIntQueueOf<false>;
template class CInstIntQueueOf<true>;

KESTRUNE_COMPONENT_TEXTS(CInstFloatQueue, 24838, 24839)
KESTRUNE_COMPONENT_TEXTS(CInstFloatStack, 25434, 25435)
KESTRUNE_COMPONENT_TEXTS(CInstIntQueue, 24857, 24858)
KESTRUNE_COMPONENT_TEXTS(CInstIntStack, 25453, 25454)

int16_t CInstFloatQueue::FirstPayloadVersion() const
{
    return 0;
}
int16_t CInstFloatStack::FirstPayloadVersion() const
{
    // LoadBinData reads nothing for a float stack from a stream below this version; the other
    // three classes return 0.
    return kFloatStackPayloadVersion;
}
int16_t CInstIntQueue::FirstPayloadVersion() const
{
    return 0;
}
int16_t CInstIntStack::FirstPayloadVersion() const
{
    return 0;
}
bool CInstFloatQueue::PushesWithIncomingStamp() const
{
    return true;
}
bool CInstFloatStack::PushesWithIncomingStamp() const
{
    return false;
}
bool CInstIntQueue::PushesWithIncomingStamp() const
{
    return false;
}
bool CInstIntStack::PushesWithIncomingStamp() const
{
    return false;
}
