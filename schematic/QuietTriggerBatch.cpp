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

bool IsQuiet(const Marks& marks, const CInst* c)
{
    return c && marks.quiet.count(const_cast<CInst*>(c)) != 0;
}

// `c` turns loud, and with it everything quiet whose links lead to it.
void MakeLoud(Marks& marks, CInst* c)
{
    std::vector<CInst*> pending{c};
    while (!pending.empty())
    {
        CInst* next = pending.back();
        pending.pop_back();
        if (!marks.quiet.erase(next))
            continue;
        next->m_triggerQuiet = false;
        const auto up = marks.upstream.find(next);
        if (up == marks.upstream.end())
            continue;
        for (CInst* u : up->second)
            if (IsQuiet(marks, u))
                pending.push_back(u);
    }
}

// The link from `from` to `to` (either may be missing): `to` remembers `from` upstream, and a
// quiet `from` turns loud when `to` is not quiet or the link carries the trigger limit flag.
void Join(Marks& marks, CInst* from, CInst* to, const CLink* link)
{
    if (!from || !IsQuiet(marks, from))
        return;
    if (!to)
        return;
    marks.upstream[to].push_back(from);
    if (!IsQuiet(marks, to) || (link->m_flags & CLink::kFlagTriggerLimit))
        MakeLoud(marks, from);
}
} // namespace

QuietTriggerBatch::QuietTriggerBatch(const std::vector<CInstCustom*>& modules,
                                     const std::vector<CInst*>& extra)
    : m_outermost(quiet_triggers::t_active == nullptr)
{
    if (!m_outermost)
        return;
    std::vector<CInst*> all = extra;
    for (CInstCustom* module : modules)
        if (module && module->m_pContents)
            for (int i = 0; i < module->m_pContents->GetComponentCount(); ++i)
                all.push_back(module->m_pContents->GetComponent(i));
    for (CInst* c : all)
        if (c && c->OnlyPassesTriggers())
            m_marks.quiet.insert(c);
    // Every link a component lists, on either side: a link that one side dropped may be hooked
    // back into the other during the edit without its ends changing.
    for (CInst* c : all)
    {
        if (!c)
            continue;
        for (const CInstInput* in : c->m_inputs)
            for (const CLink* link : in->m_links)
                Join(m_marks, link->m_pOutputOwner, c, link);
        for (const CInstOutput* out : c->m_outputs)
            for (const CLink* link : out->m_links)
                Join(m_marks, c, link->m_pInputOwner, link);
    }
    for (CInst* c : m_marks.quiet)
        c->m_triggerQuiet = true;
    quiet_triggers::t_active = &m_marks;
}

QuietTriggerBatch::~QuietTriggerBatch()
{
    if (!m_outermost)
        return;
    quiet_triggers::t_active = nullptr;
    for (CInst* c : m_marks.quiet)
        c->m_triggerQuiet = false;
}

void QuietTriggerBatch::NoteLinked(const CLink* link)
{
    if (Marks* marks = quiet_triggers::t_active)
        Join(*marks, link->m_pOutputOwner, link->m_pInputOwner, link);
}
