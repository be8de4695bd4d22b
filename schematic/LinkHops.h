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
//   ScalarPull   GuardedPull and the far end of a scalar pull: an output of the pull's own
//                type answers its owner's value unconverted, so the owner is asked directly.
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
// A scalar pull across a link: the link's guard, then the output's answer. An output of the
// pull's own type (OwnType) answers its owner's value unconverted (every conversion of the
// output's table is the identity there), so its owner is asked directly (OwnerPull, a virtual
// call); any other output converts (OutputPull).
template <class T, int OwnType, T (CInst::*OwnerPull)(uint32_t, int),
          T (CInstOutput::*OutputPull)(uint32_t)>
inline T ScalarPull(CLink* link, uint32_t stamp)
{
    return link->GuardedPull<T>(
        [stamp](CInstOutput* output) -> T
        {
            if (output->GetType() != OwnType)
                return (output->*OutputPull)(stamp);
            CInst* const owner = output->m_pOwner;
            return owner ? (owner->*OwnerPull)(stamp, static_cast<int>(output->m_index)) : T();
        });
}

inline float PullFloat(CLink* link, uint32_t stamp)
{
    return ScalarPull<float, kConnectorTypeFloat, &CInst::R2L_GetFloat, &CInstOutput::R2L_GetFloat>(
        link, stamp);
}
inline int PullInt(CLink* link, uint32_t stamp)
{
    return ScalarPull<int, kConnectorTypeInt, &CInst::R2L_GetInt, &CInstOutput::R2L_GetInt>(link,
                                                                                            stamp);
}
inline bool PullBoolean(CLink* link, uint32_t stamp)
{
    return ScalarPull<bool, kConnectorTypeBoolean, &CInst::R2L_GetBoolean,
                      &CInstOutput::R2L_GetBoolean>(link, stamp);
}
inline CString PullString(CLink* link, uint32_t stamp)
{
    return ScalarPull<CString, kConnectorTypeString, &CInst::R2L_GetString,
                      &CInstOutput::R2L_GetString>(link, stamp);
}
} // namespace link_hops
