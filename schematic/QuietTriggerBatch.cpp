#include "schematic/QuietTriggerBatch.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

namespace
{
using quiet_triggers::Marks;

// The component at `slot` turns loud, and with it everything quiet whose links lead to it.
void MakeLoud(Marks& marks, int32_t slot)
{
    std::vector<int32_t> pending{slot};
    while (!pending.empty())
    {
        const auto next = static_cast<size_t>(pending.back());
        pending.pop_back();
        CInst* c = marks.quiet[next];
        if (!c)
            continue;
        marks.quiet[next] = nullptr;
        c->m_quietSlot = -1;
        for (int32_t u = marks.firstUpstream[next]; u >= 0;
             u = marks.upstream[static_cast<size_t>(u)].next)
        {
            const int32_t from = marks.upstream[static_cast<size_t>(u)].from;
            if (marks.quiet[static_cast<size_t>(from)])
                pending.push_back(from);
        }
    }
}

// The link from `from` to `to` (either may be missing): a quiet `from` turns loud when `to`
// is not quiet or the link carries the trigger limit flag, else `to` remembers it upstream.
void Join(Marks& marks, const CInst* from, const CInst* to, const CLink* link)
{
    if (!from || !from->IsTriggerQuiet() || !to)
        return;
    if (!to->IsTriggerQuiet() || (link->m_flags & CLink::kFlagTriggerLimit))
    {
        MakeLoud(marks, from->m_quietSlot);
        return;
    }
    const auto slot = static_cast<size_t>(to->m_quietSlot);
    marks.upstream.push_back({from->m_quietSlot, marks.firstUpstream[slot]});
    marks.firstUpstream[slot] = static_cast<int32_t>(marks.upstream.size() - 1);
}

// The links the component's outputs list: a trigger it passes on runs along those. A link
// that comes into an output's list later, or changes its ends or its flag, joins then
// (NoteLinked).
void JoinLinksOut(Marks& marks, const CInst* c)
{
    for (const CInstOutput* out : c->m_outputs)
        for (const CLink* link : out->m_links)
            Join(marks, c, link->m_pInputOwner, link);
}

// The marks over the modules' lists and the links their pass-on components' outputs list.
void MakeMarks(Marks& marks)
{
    for (CInstCustom* module : marks.modules)
        if (module && module->m_pContents)
            for (CInst* c : module->m_pContents->m_components)
                if (c && c->OnlyPassesTriggers() && !c->IsTriggerQuiet())
                {
                    c->m_quietSlot = static_cast<int32_t>(marks.quiet.size());
                    marks.quiet.push_back(c);
                }
    marks.firstUpstream.assign(marks.quiet.size(), -1);
    // Each pass-on component once, even one that turns loud on the way.
    const std::vector<CInst*> passOn = marks.quiet;
    for (const CInst* c : passOn)
        JoinLinksOut(marks, c);
}
} // namespace

QuietTriggerBatch::QuietTriggerBatch(const std::vector<CInstCustom*>& modules)
    : m_outermost(quiet_triggers::t_active == nullptr)
{
    if (!m_outermost)
        return;
    m_marks.modules = modules;
    m_marks.make = MakeMarks;
    quiet_triggers::t_active = &m_marks;
}

QuietTriggerBatch::~QuietTriggerBatch()
{
    if (!m_outermost)
        return;
    quiet_triggers::t_active = nullptr;
    for (CInst* c : m_marks.quiet)
        if (c)
            c->m_quietSlot = -1;
}

void QuietTriggerBatch::NoteLinked(const CLink* link)
{
    if (Marks* marks = quiet_triggers::t_active; marks && !marks->make)
        Join(*marks, link->m_pOutputOwner, link->m_pInputOwner, link);
}
