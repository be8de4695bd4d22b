// Wireless resolution across modules: the receiver search under a sender's level, the sender
// collections up the tree that decide who re-resolves after an edit, the module-wide passes
// and the engine's passes over its sender list.
//
// The receiver search from module M for sender S (H is S's level: its module, for 419 the
// parent of its module): a module other than H is "shadowed" when it directly holds a sender
// (not 419) that matches S, and "free" when it is not shadowed and no child module directly
// holds a matching 419 sender. Receivers are taken in every module but H; the search goes on
// into every child of a free module, and into the children holding a matching 419 sender of a
// module that is neither free nor shadowed (those serve their own siblings). So a deeper
// sender takes over the levels below it, and a 419 sender confines the outer one to its own
// module and its parent's own receivers.
//
// Collections put each element at the front while walking a module from its last component
// to its first, so each level lists its components in contents order.
//
// The enabled automatic panels of a module (AutoPanelPair.h) take part as wireless connectors
// of that module: the front-panel pair's receiver and sender and the properties pair's sender.
// A component's open properties panel (PropertiesPanel.h) is searched like a child module.
#include "schematic/CInstCustom.h"

#include "engine/CSynth.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CModuleContents.h"
#include "schematic/PropertiesPanel.h"

#include <algorithm>

namespace
{
CInstWirelessOut* AsSender(CInst* c)
{
    return c && c->IsWirelessOut() ? static_cast<CInstWirelessOut*>(c) : nullptr;
}
CInstWirelessIn* AsReceiver(CInst* c)
{
    return c && c->IsWirelessIn() ? static_cast<CInstWirelessIn*>(c) : nullptr;
}
CInstCustom* AsModule(CInst* c)
{
    return c && c->IsModule() ? static_cast<CInstCustom*>(c) : nullptr;
}

void PutFront(std::vector<CInstWirelessOut*>* out, CInstWirelessOut* sender)
{
    out->insert(out->begin(), sender);
}

// The name test of the collections; a negative type means none.
bool MatchesName(const CInstWirelessOut* sender, int type, const CString& name)
{
    return type >= 0 && sender->Matches(type, name);
}

// The module's direct 419 children that pass the test, each put at the front.
template <class Test>
void PutParentLevelSendersFront(CInstCustom* module, std::vector<CInstWirelessOut*>* out, Test test)
{
    const auto& components = module->m_pContents->m_components;
    for (size_t i = components.size(); i-- > 0;)
        if (CInstWirelessOut* s = AsSender(components[i]); s && s->IsParentLevel() && test(s))
            PutFront(out, s);
}

// One level of a sender collection: the direct senders (not 419) and the 419 senders of the
// child modules, from last to first, then the senders of the level's enabled panels.
// directTest decides for a sender of this level, pairTest puts a panel's sender.
template <class Target, class DirectTest, class PairTest>
void CollectLevel(CInstCustom* level, Target* target, std::vector<CInstWirelessOut*>* out, int type,
                  const CString& name, DirectTest directTest, PairTest pairTest)
{
    const auto& components = level->m_pContents->m_components;
    for (size_t i = components.size(); i-- > 0;)
    {
        CInst* c = components[i];
        if (CInstCustom* child = AsModule(c))
            child->CollectMatchingParentLevelSenders(target, out, type, name);
        else if (CInstWirelessOut* s = AsSender(c); s && !s->IsParentLevel() && directTest(s))
            PutFront(out, s);
    }
    for (CInstWirelessOut* s : level->GetEnabledPairSenders())
        pairTest(s, out);
}
} // namespace

// ---- the receiver search ----

void CollectWirelessReceivers(CInstCustom* module, CInstWirelessOut* sender)
{
    if (!module || !sender || (sender->IsParentLevel() && module == sender->GetParent()))
        return;
    const bool atHome = module == sender->GetSearchRoot();
    bool shadowed = false;
    bool free = true;
    if (!atHome)
    {
        shadowed = module->HasMatchingLocalSender(sender);
        // A child's automatic front panel takes its parent's panel and serves the levels below.
        if (CInstWirelessIn* panel = module->GetEnabledPairReceiver();
            panel && sender->AddReceiverIfMatching(panel))
            shadowed = true;
        free = !shadowed && !module->ChildHasMatchingParentLevelSender(sender);
    }
    for (CInst* c : module->m_pContents->m_components)
    {
        if (CInstWirelessIn* receiver = AsReceiver(c); receiver && !atHome)
        {
            sender->AddReceiverIfMatching(receiver);
            continue;
        }
        CInstCustom* child = AsModule(c);
        // An open properties panel is searched as if its module sat here.
        if (!child && c && c->IsPropertiesOpen())
            if (const PropertiesPanel* panel = c->GetPropertiesPanel())
                child = panel->GetModule();
        if (!child || shadowed)
            continue;
        if (free || child->HasMatchingParentLevelSender(sender))
            CollectWirelessReceivers(child, sender);
    }
}

void CollectMatchingWirelessSenders(CInstCustom* start, CInstWirelessOut* sender,
                                    std::vector<CInstWirelessOut*>* out, int type,
                                    const CString& name)
{
    for (CInstCustom* level = start; level && out->empty(); level = level->GetParent())
        CollectLevel(
            level, sender, out, type, name,
            [&](CInstWirelessOut* s)
            { return s->MatchesSender(sender) || MatchesName(s, type, name); },
            [&](CInstWirelessOut* s, std::vector<CInstWirelessOut*>* o)
            {
                // each test that holds puts the sender once (left open whether twice is meant)
                if (s->MatchesSender(sender))
                    PutFront(o, s);
                if (MatchesName(s, type, name))
                    PutFront(o, s);
            });
}

void CollectSendersForReceiver(CInstCustom* start, CInstWirelessIn* receiver,
                               std::vector<CInstWirelessOut*>* out, int type, const CString& name)
{
    for (CInstCustom* level = start; level; level = level->GetParent())
        CollectLevel(
            level, receiver, out, type, name,
            [&](CInstWirelessOut* s)
            { return (receiver && receiver->MatchesSender(s)) || MatchesName(s, type, name); },
            [&](CInstWirelessOut* s, std::vector<CInstWirelessOut*>* o)
            {
                if (s->MatchesReceiver(receiver))
                    PutFront(o, s);
                if (MatchesName(s, type, name))
                    PutFront(o, s);
            });
}

// ---- module tests and collections ----

bool CInstCustom::HasMatchingLocalSender(CInstWirelessOut* sender)
{
    const std::vector<CInstWirelessOut*> panels = GetEnabledPairSenders();
    return std::any_of(m_pContents->m_components.begin(), m_pContents->m_components.end(),
                       [&](CInst* c)
                       {
                           CInstWirelessOut* s = AsSender(c);
                           return s && !s->IsParentLevel() && s->MatchesSender(sender);
                       }) ||
           std::any_of(panels.begin(), panels.end(),
                       [&](CInstWirelessOut* s) { return s->MatchesSender(sender); });
}

bool CInstCustom::HasMatchingParentLevelSender(CInstWirelessOut* sender)
{
    return std::any_of(m_pContents->m_components.begin(), m_pContents->m_components.end(),
                       [&](CInst* c)
                       {
                           CInstWirelessOut* s = AsSender(c);
                           return s && s->IsParentLevel() && s->MatchesSender(sender);
                       });
}

bool CInstCustom::ChildHasMatchingParentLevelSender(CInstWirelessOut* sender)
{
    return std::any_of(m_pContents->m_components.begin(), m_pContents->m_components.end(),
                       [&](CInst* c)
                       {
                           CInstCustom* child = AsModule(c);
                           return child && child->HasMatchingParentLevelSender(sender);
                       });
}

bool CInstCustom::HasParentLevelSender()
{
    return std::any_of(m_pContents->m_components.begin(), m_pContents->m_components.end(),
                       [](CInst* c)
                       {
                           CInstWirelessOut* s = AsSender(c);
                           return s && s->IsParentLevel();
                       });
}

void CInstCustom::CollectParentLevelSenders(std::vector<CInstWirelessOut*>* out)
{
    for (CInst* c : m_pContents->m_components)
        if (CInstWirelessOut* s = AsSender(c); s && s->IsParentLevel())
            out->push_back(s);
}

void CInstCustom::CollectMatchingParentLevelSenders(CInstWirelessOut* sender,
                                                    std::vector<CInstWirelessOut*>* out, int type,
                                                    const CString& name)
{
    PutParentLevelSendersFront(this, out,
                               [&](CInstWirelessOut* s)
                               { return s->MatchesSender(sender) || MatchesName(s, type, name); });
}

void CInstCustom::CollectMatchingParentLevelSenders(CInstWirelessIn* receiver,
                                                    std::vector<CInstWirelessOut*>* out, int type,
                                                    const CString& name)
{
    PutParentLevelSendersFront(this, out,
                               [&](CInstWirelessOut* s) {
                                   return s->MatchesReceiver(receiver) ||
                                          MatchesName(s, type, name);
                               });
}

void CInstCustom::CollectUnconnectedReceivers(std::vector<CInstWirelessIn*>* out)
{
    if (CInstWirelessIn* panel = GetEnabledPairReceiver(); panel && panel->m_senders.empty())
        out->push_back(panel);
    for (CInst* c : m_pContents->m_components)
    {
        if (CInstWirelessIn* r = AsReceiver(c); r && r->m_senders.empty())
            out->push_back(r);
        else if (CInstCustom* child = AsModule(c))
            child->CollectUnconnectedReceivers(out);
    }
}

// ---- re-resolution ----

void CInstCustom::RelinkWireless(CInst* changed, int oldType, CString oldName)
{
    std::vector<CInstWirelessOut*> senders;
    if (CInstWirelessOut* x = AsSender(changed))
    {
        CInstCustom* start = m_pParent;
        if (start && x->IsParentLevel())
            start = start->GetParent();
        if (start)
            CollectMatchingWirelessSenders(start, x, &senders, oldType, oldName);
        for (CInstWirelessOut* s : senders)
            s->ResolveReceivers();
        x->ResolveReceivers();
    }
    else if (CInstWirelessIn* r = AsReceiver(changed))
    {
        if (!m_pParent)
            return;
        CollectSendersForReceiver(m_pParent, r, &senders, oldType, oldName);
        std::vector<CInstWirelessOut*> current;
        r->CopySenders(&current);
        for (CInstWirelessOut* s : current)
            if (std::find(senders.begin(), senders.end(), s) == senders.end())
                r->RemoveSender(s);
        for (CInstWirelessOut* s : senders)
            s->ResolveReceivers();
    }
    else if (CInstCustom* module = AsModule(changed))
    {
        std::vector<CInstWirelessIn*> unconnected;
        module->CollectUnconnectedReceivers(&unconnected);
        for (CInstWirelessIn* receiver : unconnected)
        {
            senders.clear();
            CollectSendersForReceiver(this, receiver, &senders, 0, CString());
            for (CInstWirelessOut* s : senders)
                s->ResolveReceivers();
        }
        std::vector<CInstWirelessOut*> parentLevel;
        module->CollectParentLevelSenders(&parentLevel);
        for (CInstWirelessOut* s : parentLevel)
            module->RelinkWireless(s, 0, CString());
    }
}

void CInstCustom::ResolveAllWireless()
{
    for (CInst* c : m_pContents->m_components)
    {
        if (CInstWirelessOut* s = AsSender(c))
            s->ResolveReceivers();
        else if (CInstCustom* child = AsModule(c))
            child->ResolveAllWireless();
    }
    for (CInstWirelessOut* s : GetEnabledPairSenders())
        s->ResolveReceivers();
}

void CInstCustom::ResolvePropertiesWireless()
{
    for (CInst* c : m_pContents->m_components)
        if (CInstWirelessOut* s = AsSender(c); s && s->m_caption == "Properties")
            s->ResolveReceivers();
    if (IsPropertiesPairEnabled())
        GetAutoPanelGuiWirelessOut()->ResolveReceivers();
}

// ---- the engine's passes ----

void CSynth::ResolveWirelessPaths()
{
    // A resolution may show a message and let edits in; walk a copy.
    const std::vector<CInstWirelessOut*> senders = m_listeners.m_wirelessOuts;
    for (CInstWirelessOut* s : senders)
        s->ResolveSavedPaths();
}

void CSynth::RefreshWireless()
{
    EngineLock lock;
    const std::vector<CInstWirelessOut*> senders = m_listeners.m_wirelessOuts;
    for (CInstWirelessOut* s : senders)
        s->ResolveReceivers();
}

void CSynth::DisconnectAllWireless()
{
    for (CInstWirelessOut* s : m_listeners.m_wirelessOuts)
        s->DisconnectAll();
}
