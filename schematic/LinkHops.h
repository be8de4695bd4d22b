// The crossings of a link, inline, for the link itself and for the two connectors that pass
// triggers and value pulls on to it (CInstOutput.cpp, CInstInput.cpp, CLink.cpp), and for the
// few components whose every trigger and pull passes straight on through one connector (the
// float operators: PullInput0Float, TriggerOutput0). A trigger or a scalar pull then costs one
// function body per hop (the connector's loop over its links, the link's depth guard and the
// step to the component at the far end) and one virtual call, the component's; without them a
// hop was three calls. Other code calls the connectors' own operations.
//
// What crossing a link does is written here once:
//   Cross        the step to the far end: the empty answer without that end;
//   Hop          Cross with the depth bound of every operation that has no guard of its own;
//   TriggerHop   the trigger guard (flag 0x04, L and M);
//   GuardedPull  the guard of the scalar pulls (flag 0x10, L and M);
//   ScalarPull   GuardedPull and the far end of a scalar pull: an output of the pull's own
//                type answers its owner's value unconverted, so the owner is asked directly;
//   FarOwner     the far component of a connector's first link through the connector's hint;
//   EachPull, EachTrigger  the connectors' loops over their links;
//   TryQuickPullFloat, TryQuickTrigger  the usual single hop, tested as a whole first;
//   PullInput0Float, TriggerOutput0  a component's float pull and trigger through its
//                connector 0, inline.
#pragma once

#include "engine/CEngineState.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CLink.h"

#include <atomic>
#include <cstdint>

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

// Below the limit with the flag clear, the usual case, the guard changes no flag and the
// margin cannot cut the call off: only the depth count and the step remain. Everything else
// (the flag to raise or clear, the cut-off at L + M) takes the full steps.
inline void CLink::TriggerHop(uint32_t stamp, CInst* owner)
{
    CInstInput* const input = m_pInput;
    if (!input)
        return;
    CheckEndCopies();
    const int depth = ++m_triggerDepth;
    const int32_t limit = GetLinkRecursionLimit();
    if (depth >= limit || (m_flags & kFlagTriggerLimit)) [[unlikely]]
    {
        UpdateRecursionFlag(kFlagTriggerLimit, depth >= limit);
        if (depth >= limit + GetLinkRecursionMargin())
        {
            --m_triggerDepth;
            return;
        }
    }
    // The input passes a trigger to its owner with its index (CInstInput::L2R_TriggerId).
    if (owner)
        owner->L2R_TriggerId(stamp, input->m_index);
    --m_triggerDepth;
}

inline bool CLink::EndCopiesCurrent() const
{
    return m_endCopiesAt == CInstConnector::EditCount();
}

inline void CLink::CheckEndCopies()
{
    if (!EndCopiesCurrent()) [[unlikely]]
        RenewEndCopies();
}

template <class T, class Pull> inline T CLink::GuardedPull(Pull pull)
{
    CInstOutput* const output = m_pOutput;
    if (!output)
        return T();
    CheckEndCopies();
    const int depth = ++m_pullDepth;
    const int32_t limit = GetLinkRecursionLimit();
    if (depth >= limit || (m_flags & kFlagPullLimit)) [[unlikely]]
    {
        UpdateRecursionFlag(kFlagPullLimit, depth >= limit);
        if (depth >= limit + GetLinkRecursionMargin())
        {
            --m_pullDepth;
            return T();
        }
    }
    T answer = pull(output);
    --m_pullDepth;
    return answer;
}

namespace link_hops
{
// Stores the far owner of the connector's first link as its hint and answers it (CLink.cpp,
// out of line: the compiler must not see that it answers its argument).
CInst* RenewFarOwnerHint(CInstConnector* near, CInst* owner);

// The far owner of `near`'s first link, given the link's own answer `owner`: the same value,
// but taken from the near connector's hint, which the processor reads before the link. The
// comparison is almost always equal, so it is predicted and the hop runs on with the hint
// while the link is still being read; a pass through a chain of components costs one load
// fewer per hop. A wrong hint (a new link, a changed end) is put right out of line.
inline CInst* FarOwner(CInstConnector* near, CInst* owner)
{
    CInst* const hint = near->m_pFarOwnerHint;
    if (kestrune::Opaque(hint) != owner) [[unlikely]]
        return RenewFarOwnerHint(near, owner);
    return hint;
}

// A scalar pull across a link: the link's guard, then the output's answer. An output of the
// pull's own type (OwnType) answers its owner's value unconverted (every conversion of the
// output's table is the identity there), so its owner is asked directly (OwnerPull, a virtual
// call); any other output converts (OutputPull).
// `owner` is the output's owner (the link's m_pOutputOwner, or FarOwner of it).
template <class T, int OwnType, T (CInst::*OwnerPull)(uint32_t, int),
          T (CInstOutput::*OutputPull)(uint32_t)>
inline T ScalarPull(CLink* link, uint32_t stamp, CInst* owner)
{
    return link->GuardedPull<T>(
        [stamp, owner](CInstOutput* output) -> T
        {
            if (output->GetType() != OwnType)
                return (output->*OutputPull)(stamp);
            return owner ? (owner->*OwnerPull)(stamp, static_cast<int>(output->m_index)) : T();
        });
}

inline float PullFloat(CLink* link, uint32_t stamp, CInst* owner)
{
    return ScalarPull<float, kConnectorTypeFloat, &CInst::R2L_GetFloat, &CInstOutput::R2L_GetFloat>(
        link, stamp, owner);
}
inline int PullInt(CLink* link, uint32_t stamp, CInst* owner)
{
    return ScalarPull<int, kConnectorTypeInt, &CInst::R2L_GetInt, &CInstOutput::R2L_GetInt>(
        link, stamp, owner);
}
inline bool PullBoolean(CLink* link, uint32_t stamp, CInst* owner)
{
    return ScalarPull<bool, kConnectorTypeBoolean, &CInst::R2L_GetBoolean,
                      &CInstOutput::R2L_GetBoolean>(link, stamp, owner);
}
inline CString PullString(CLink* link, uint32_t stamp, CInst* owner)
{
    return ScalarPull<CString, kConnectorTypeString, &CInst::R2L_GetString,
                      &CInstOutput::R2L_GetString>(link, stamp, owner);
}

// The links after the first of a connector, `each` for every one, in order; false from it
// stops. Out of line, so that the common case of one link keeps a short body.
template <class Connector, class Each>
[[gnu::noinline]] void EachLaterLink(Connector* connector, Each each)
{
    for (size_t i = 1; i < connector->m_links.size(); ++i)
        if (!each(connector->m_links[i]))
            return;
}

// A scalar pull over each of the input's links in order, the first through the input's hint
// (FarOwner). The list is read again after every pull, as fan_out does, so a link that a pull
// adds on the way is asked too. Each answer goes to `take`; it answers false to stop.
template <class Pull, class Take> inline void EachPull(CInstInput* input, Pull pull, Take take)
{
    if (input->m_links.empty())
        return;
    CLink* const first = input->m_links.front();
    if (!take(pull(first, FarOwner(input, first->m_pOutputOwner))))
        return;
    if (input->m_links.size() > 1) [[unlikely]]
        EachLaterLink(input, [&](CLink* link) { return take(pull(link, link->m_pOutputOwner)); });
}

// A trigger over each of the output's links in order, the first through the output's hint.
inline void EachTrigger(CInstOutput* output, uint32_t stamp)
{
    if (output->m_links.empty())
        return;
    CLink* const first = output->m_links.front();
    first->TriggerHop(stamp, FarOwner(output, first->m_pInputOwner));
    if (output->m_links.size() > 1) [[unlikely]]
        EachLaterLink(output,
                      [stamp](CLink* link)
                      {
                          link->TriggerHop(stamp, link->m_pInputOwner);
                          return true;
                      });
}

// ---- the usual hop, checked first ----
// A connector with exactly one link (and for a trigger no value slot), the link's copies
// current (which also says that both ends and their owners are there and that neither
// recursion flag is raised: CLink::RenewEndCopies), the far owner's hint right and the link's
// depth below L - 1: then all that is left of the hop is the guard's depth count and the one
// virtual call, and the quick paths below do only that. Each checks every condition before it
// changes anything, and calls nothing before the component's call (so the body keeps few
// registers); on false the caller runs the full operation from the start, which does the same
// in the same order and renews what was old (the copies, the hints).
//
// `hint` is the far owner as some earlier hop saw it (the near connector's m_pFarOwnerHint, or
// the near component's hint of its connector 0): only compared with the link's own answer, so
// the processor runs on to the far component before the link has been read.

// Counts every link a connector gains and every value slot an output gains (AddLink,
// InsertLink, EnsureValueSlot). A usual hop takes it before its call and compares after it:
// unchanged, the connector cannot have gained a link or a slot on the way, so the hop returns
// without reading the connector again (at the end of a long chain it has left the cache by the
// time the call returns). Changed, the out-of-line step below looks at the connector itself.
extern std::atomic<uint64_t> g_connectorGains;
inline uint64_t ConnectorGains()
{
    return g_connectorGains.load(std::memory_order_relaxed);
}
inline void CountConnectorGain()
{
    g_connectorGains.fetch_add(1, std::memory_order_relaxed);
}

// What a usual hop keeps across its call: the gains count as it was before and the stamp,
// in one register, so that a hop's stack frame is as small as a plain virtual call's (a chain
// of 1000 hops is 1000 frames deep, and each extra 16 bytes of frame cost more than the rest
// of the hop's checks). The count is compared in its low 32 bits: a call would have to add
// 2^32 links for a change to go unseen.
class GainsAndStamp
{
  public:
    explicit GainsAndStamp(uint32_t stamp)
        : m_word(static_cast<uint64_t>(stamp) << 32 | static_cast<uint32_t>(ConnectorGains()))
    {
    }
    bool Gained() const
    {
        return static_cast<uint32_t>(ConnectorGains()) != static_cast<uint32_t>(m_word);
    }
    uint32_t Stamp() const { return static_cast<uint32_t>(m_word >> 32); }

  private:
    uint64_t m_word;
};

// The links after the first of an input, asked after it (a pull added them on the way), and
// what an output does after its first link's trigger (links added on the way, then its value
// slot): out of line, in CInstInput.cpp and CInstOutput.cpp.
float PullFloatFromLaterLinks(CInstInput* input, uint32_t stamp, float sum);
void TriggerAfterFirstLink(CInstOutput* output, uint32_t stamp);

// The far end's index and type come from the link's copies, so the far connector is not read.
inline bool TryQuickPullFloat(CInstInput* input, CInst* hint, uint32_t stamp, float* answer)
{
    if (input->m_links.size() != 1)
        return false;
    CLink* const link = input->m_links.front();
    if (!link->EndCopiesCurrent() || kestrune::Opaque(hint) != link->m_pOutputOwner ||
        link->m_outputTypeCopy != kConnectorTypeFloat ||
        link->m_pullDepth >= GetLinkQuietDepthBound()) [[unlikely]]
        return false;
    const GainsAndStamp kept(stamp);
    ++link->m_pullDepth;
    const float v = hint->R2L_GetFloat(stamp, link->m_outputIndexCopy);
    --link->m_pullDepth;
    float sum{};
    fan_out::Add(sum, v);
    if (kept.Gained()) [[unlikely]]
        sum = PullFloatFromLaterLinks(input, kept.Stamp(), sum);
    *answer = sum;
    return true;
}

inline bool TryQuickTrigger(CInstOutput* output, CInst* hint, uint32_t stamp)
{
    if (output->m_links.size() != 1 || output->m_pValueSlot)
        return false;
    CLink* const link = output->m_links.front();
    if (!link->EndCopiesCurrent() || kestrune::Opaque(hint) != link->m_pInputOwner ||
        link->m_triggerDepth >= GetLinkQuietDepthBound()) [[unlikely]]
        return false;
    const GainsAndStamp kept(stamp);
    ++link->m_triggerDepth;
    hint->L2R_TriggerId(stamp, link->m_inputIndexCopy);
    --link->m_triggerDepth;
    if (kept.Gained()) [[unlikely]]
        TriggerAfterFirstLink(output, kept.Stamp());
    return true;
}

// A component's float pull of its input 0 and trigger of its output 0, for the components
// whose every pull and trigger passes straight through one connector (the float operators):
// the quick path inline, through the component's own hint of the far owner (one load fewer
// than through the connector's), else out of line (CInstInput.cpp, CInstOutput.cpp): the hint
// renewed and the connector's own operation, 0 without the connector.
float PullInput0FloatFully(CInst& component, uint32_t stamp);
void TriggerOutput0Fully(CInst& component, uint32_t stamp);

inline float PullInput0Float(CInst& component, uint32_t stamp)
{
    float answer;
    if (!component.m_inputs.empty()) [[likely]]
        if (CInstInput* const input = component.m_inputs.front())
            if (TryQuickPullFloat(input, component.m_pInput0FarOwnerHint, stamp, &answer))
                [[likely]]
                return answer;
    return PullInput0FloatFully(component, stamp);
}

inline void TriggerOutput0(CInst& component, uint32_t stamp)
{
    if (!component.m_outputs.empty()) [[likely]]
        if (CInstOutput* const output = component.m_outputs.front())
            if (TryQuickTrigger(output, component.m_pOutput0FarOwnerHint, stamp)) [[likely]]
                return;
    TriggerOutput0Fully(component, stamp);
}
} // namespace link_hops
