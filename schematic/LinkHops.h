// The crossings of a link, inline, for the link itself and for the two connectors that pass
// triggers and value pulls on to it (CInstOutput.cpp, CInstInput.cpp, CLink.cpp include it;
// nothing else should). A trigger or a scalar pull then costs one function body per hop (the
// connector's loop over its links, the link's depth guard and the step to the component at the
// far end) and one virtual call, the component's; without them a hop was three calls.
//
// What crossing a link does is written here once:
//   Cross        the step to the far end: the empty answer without that end;
//   Hop          Cross with the depth bound of every operation that has no guard of its own;
//   TriggerHop   the trigger guard (flag 0x04, L and M);
//   GuardedPull  the guard of the scalar pulls (flag 0x10, L and M);
//   OwnTypePull  the far end of a scalar pull: an output of the pull's own type answers its
//                owner's value unconverted, so it is asked directly.
#pragma once

#include "engine/CEngineState.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CLink.h"

template <class Ret, class End, class Call> inline Ret CLink::Cross(End* end, Call call)
{
    if (!end)
        return Empty<Ret>();
    return call(end);
}

// The operations without a guard of their own share one depth count per link: a cycle of
// links through any of them (view areas, drawing, GUI items, buses, mouse, stream typing...)
// stops at the same depth as a trigger would, without flags or warnings, which belong to
// triggers and value pulls. A call at the bound is dropped (a pull answers its empty value).
template <class Ret, class End, class Call> inline Ret CLink::Hop(End* end, Call call)
{
    if (!end)
        return Empty<Ret>();
    if (m_hopDepth + 1 >= GetLinkRecursionLimit() + GetLinkRecursionMargin())
        return Empty<Ret>();
    ++m_hopDepth;
    if constexpr (std::is_void_v<Ret>)
    {
        call(end);
        --m_hopDepth;
    }
    else
    {
        Ret answer = call(end);
        --m_hopDepth;
        return answer;
    }
}

inline void CLink::TriggerHop(uint32_t stamp)
{
    CInstInput* const input = m_pInput;
    if (!input)
        return;
    const int depth = ++m_triggerDepth;
    const int32_t limit = GetLinkRecursionLimit();
    UpdateRecursionFlag(kFlagTriggerLimit, depth >= limit);
    // The input passes a trigger to its owner with its index (CInstInput::L2R_TriggerId).
    if (depth < limit + GetLinkRecursionMargin())
        if (CInst* const owner = input->m_pOwner)
            owner->L2R_TriggerId(stamp, input->m_index);
    --m_triggerDepth;
}

template <class T, class Pull> inline T CLink::GuardedPull(Pull pull)
{
    if (!m_pOutput)
        return T();
    const int depth = ++m_pullDepth;
    const int32_t limit = GetLinkRecursionLimit();
    UpdateRecursionFlag(kFlagPullLimit, depth >= limit);
    T answer{};
    if (depth < limit + GetLinkRecursionMargin())
        answer = Cross<T>(m_pOutput, pull);
    --m_pullDepth;
    return answer;
}

namespace link_hops
{
// The output's answer to a scalar pull: ownPull(owner, index) when the output carries the
// pull's own type (every conversion of the output's table is the identity there), else the
// output's converting pull.
template <class T, class OwnPull, class Converting>
inline T OwnTypePull(CInstOutput* output, int ownType, OwnPull ownPull, Converting converting)
{
    if (output->GetType() != ownType)
        return converting(output);
    CInst* const owner = output->m_pOwner;
    return owner ? ownPull(owner, static_cast<int>(output->m_index)) : T();
}

inline float PullFloat(CLink* link, uint32_t stamp)
{
    return link->GuardedPull<float>(
        [stamp](CInstOutput* o)
        {
            return OwnTypePull<float>(
                o, kConnectorTypeFloat,
                [stamp](CInst* owner, int index) { return owner->R2L_GetFloat(stamp, index); },
                [stamp](CInstOutput* out) { return out->R2L_GetFloat(stamp); });
        });
}

inline int PullInt(CLink* link, uint32_t stamp)
{
    return link->GuardedPull<int>(
        [stamp](CInstOutput* o)
        {
            return OwnTypePull<int>(
                o, kConnectorTypeInt,
                [stamp](CInst* owner, int index) { return owner->R2L_GetInt(stamp, index); },
                [stamp](CInstOutput* out) { return out->R2L_GetInt(stamp); });
        });
}

inline bool PullBoolean(CLink* link, uint32_t stamp)
{
    return link->GuardedPull<bool>(
        [stamp](CInstOutput* o)
        {
            return OwnTypePull<bool>(
                o, kConnectorTypeBoolean,
                [stamp](CInst* owner, int index) { return owner->R2L_GetBoolean(stamp, index); },
                [stamp](CInstOutput* out) { return out->R2L_GetBoolean(stamp); });
        });
}

inline CString PullString(CLink* link, uint32_t stamp)
{
    return link->GuardedPull<CString>(
        [stamp](CInstOutput* o)
        {
            return OwnTypePull<CString>(
                o, kConnectorTypeString,
                [stamp](CInst* owner, int index) { return owner->R2L_GetString(stamp, index); },
                [stamp](CInstOutput* out) { return out->R2L_GetString(stamp); });
        });
}
} // namespace link_hops
