// The item handle's module and wireless operations: thin rules over CInstCustom, and over the
// wireless senders and receivers, that the editor's module actions, the synchronised-copy
// machinery and the link navigation go through. Anything that is not a module (or not a
// wireless component) answers the neutral value and ignores commands.
#include "schematic/CSchematicItem.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModuleExport.h"

#include <algorithm>

using Gdiplus::PointF;
using Gdiplus::RectF;

// ---- module id and synchronised copies ----

int CSchematicItem::GetModuleId() const
{
    const CInstCustom* m = AsModule();
    return m && m->m_moduleId > 0 ? m->m_moduleId : 0;
}

void CSchematicItem::SetModuleId(int id) const
{
    // The id is stored in 16 bits, so only 1 .. 32767 can be kept as an id. Storing zero or a
    // negative value makes the module read as having none, because GetModuleId reports both as 0.
    if (CInstCustom* m = AsModule())
        m->m_moduleId = static_cast<int16_t>(id);
}

bool CSchematicItem::HasModuleId() const
{
    return GetModuleId() > 0;
}

bool CSchematicItem::HasSameModuleId(const CSchematicItem& other) const
{
    // The item's own id is tested first because two modules without an id both read as 0 and would
    // otherwise count as the same.
    return HasModuleId() && other.GetModuleId() == GetModuleId();
}

bool CSchematicItem::HasDuplicateModuleId() const
{
    CInstCustom* m = AsModule();
    return m && m->HasDuplicateModuleId();
}

void CSchematicItem::EnsureModuleId() const
{
    CInstCustom* m = AsModule();
    // A positive id is kept, so repeated calls change nothing. A module that no engine holds yet
    // stays without an id, since the engine hands the numbers out.
    if (m && m->m_moduleId <= 0 && m->GetSynth())
        m->m_moduleId = m->GetSynth()->AllocateModuleId();
}

int CSchematicItem::CountSyncedCopies() const
{
    CInstCustom* m = AsModule();
    return m ? m->CountModulesWithId() : 0;
}

CSchematicItem CSchematicItem::GetSyncedModule() const
{
    // The walk starts at the item itself and climbs through the parents, so the innermost match
    // wins. Components that are not modules fail the test and are passed over, and the climb ends
    // above the top module, where the parent is no item.
    for (CSchematicItem item = *this; !item.IsNone(); item = item.GetParentModule())
        if (item.HasDuplicateModuleId())
            return item;
    return CSchematicItem();
}

// ---- view state ----

float CSchematicItem::GetModuleZoom() const
{
    const CInstCustom* m = AsModule();
    return m ? m->m_zoom : 8.0f;
}

void CSchematicItem::SetModuleZoom(float zoom) const
{
    // The comparison is written so that NaN also falls to the lower bound: 0.5 and NaN both store
    // 1, while 8 is stored as it is.
    if (CInstCustom* m = AsModule())
        m->m_zoom = zoom > 1.0f ? zoom : 1.0f;
}

PointF CSchematicItem::GetModuleViewOrigin() const
{
    const CInstCustom* m = AsModule();
    return m ? PointF(m->m_scrollX, m->m_scrollY) : PointF(0, 0);
}

void CSchematicItem::SetModuleViewOrigin(float x, float y) const
{
    if (CInstCustom* m = AsModule())
    {
        m->m_scrollX = x;
        m->m_scrollY = y;
    }
}

bool CSchematicItem::EnterModule() const
{
    CInstCustom* m = AsModule();
    // The result tells only whether the item is a module. A module without an engine still answers
    // true although no view changes.
    if (!m)
        return false;
    if (CSynth* engine = m->GetSynth())
        engine->SetViewedModule(m);
    return true;
}

// ---- panels ----

bool CSchematicItem::HasModuleGui() const
{
    const CInstCustom* m = AsModule();
    return m && m->m_guiComponent;
}

// The panel-edit lock lives on the GUI that is the module's body.
bool CSchematicItem::AllowsGuiEdit() const
{
    const CInstCustom* m = AsModule();
    return !m || !m->m_guiComponent || !m->m_guiComponent->m_panelEditLock;
}

void CSchematicItem::ToggleEditPanel() const
{
    if (CInstCustom* m = AsModule(); m && m->m_guiComponent)
        m->m_guiComponent->m_panelEditLock = !m->m_guiComponent->m_panelEditLock;
}

bool CSchematicItem::IsPropertiesPinned() const
{
    const CInstCustom* m = AsModule();
    return m && m->m_propertiesPinned;
}

void CSchematicItem::SetPropertiesPinned(bool pinned) const
{
    if (CInstCustom* m = AsModule())
        m->m_propertiesPinned = pinned;
}

bool CSchematicItem::HasFrontPanelGuis() const
{
    const CInstCustom* m = AsModule();
    return m && m->CountFrontPanelGuis() > 0;
}

bool CSchematicItem::HasPropertiesGui() const
{
    const CInstCustom* m = AsModule();
    return m && m->HasPropertiesGui();
}

bool CSchematicItem::IsOwnGuiActive() const
{
    const CInstCustom* m = AsModule();
    return m && m->IsGuiPropertiesPanel();
}

bool CSchematicItem::IsPanelMinimized() const
{
    const CInstCustom* m = AsModule();
    if (!m)
        return false;
    // Which pointer counts depends on what the module's GUI is: with a properties panel the module
    // GUI pointer decides, otherwise the body component does. A module that has no GUI body and no
    // properties panel of its own therefore also reads as minimised.
    return m->IsGuiPropertiesPanel() ? m->m_moduleGui == nullptr : m->m_guiComponent == nullptr;
}

// The module GUIs of this run-time have no collapsible form of their own, so only a module
// without a GUI body counts.
bool CSchematicItem::HasCollapsibleGui() const
{
    const CInstCustom* m = AsModule();
    return m && !m->m_guiComponent;
}

bool CSchematicItem::HasGuiFlag(int bits) const
{
    const CInstCustom* m = AsModule();
    return m && m->HasGuiEdge(bits);
}

bool CSchematicItem::CanToggleFrontPanel() const
{
    const CInstCustom* m = AsModule();
    return m && m->UsesAutoFrontPanel();
}

bool CSchematicItem::CanShowProperties() const
{
    const CInstCustom* m = AsModule();
    return m && m->UsesAutoPropertiesPanel();
}

bool CSchematicItem::HasAutoFrontPanel() const
{
    // The left side is true only for a module, so the short circuit is what allows AsModule() to
    // be dereferenced unchecked on the right. HasAutoPropertiesPanel and the two automatic panel
    // toggles rely on the same guard.
    return CanToggleFrontPanel() && AsModule()->IsFrontPanelPairEnabled();
}

bool CSchematicItem::HasAutoPropertiesPanel() const
{
    return CanShowProperties() && AsModule()->IsPropertiesPairEnabled();
}

void CSchematicItem::ToggleAutoFrontPanel() const
{
    if (!CanToggleFrontPanel())
        return;
    CInstCustom* m = AsModule();
    if (m->IsFrontPanelPairEnabled())
        m->RemoveAutoModuleGui();
    else
        m->AddAutoModuleGui();
}

void CSchematicItem::ToggleAutoPropertiesPanel() const
{
    if (!CanShowProperties())
        return;
    CInstCustom* m = AsModule();
    if (m->IsPropertiesPairEnabled())
        m->RemoveAutoPanelGui();
    else
        m->AddAutoPanelGui();
}

void CSchematicItem::ToggleProperties() const
{
    if (CInstCustom* m = AsModule(); m && m->HasPropertiesGui())
    {
        // The pin is dropped before the view is switched, whichever way the switch goes, so a
        // pinned state never carries over a toggle. A module without a properties GUI keeps its
        // pin, as the condition above fails.
        m->m_propertiesPinned = false;
        m->TogglePropertiesView();
    }
}

void CSchematicItem::ToggleMinimize() const
{
    if (CInstCustom* m = AsModule())
        m->ToggleModuleGuiView();
}

bool CSchematicItem::IsShownInParent() const
{
    const CInstCustom* m = AsModule();
    return m && m->IsModuleGuiShown();
}

void CSchematicItem::SetShownInParent(bool shown) const
{
    if (CInstCustom* m = AsModule())
        m->SetModuleGuiShown(shown);
}

namespace
{
// The item of one member of a module's automatic panel pairs; no item for other items.
template <class Get> CSchematicItem PairMember(const CInstCustom* module, Get get)
{
    // The getters below share this null test. An item is only a wrapped pointer, so a null module
    // and a getter that finds no member both end as no item, and callers need just one IsNone
    // check.
    return CSchematicItem(module ? (module->*get)() : nullptr);
}
} // namespace

CSchematicItem CSchematicItem::GetAutoModuleGui() const
{
    return PairMember(AsModule(), &CInstCustom::GetAutoModuleGui);
}

CSchematicItem CSchematicItem::GetAutoModuleGuiWirelessIn() const
{
    return PairMember(AsModule(), &CInstCustom::GetAutoModuleGuiWirelessIn);
}

CSchematicItem CSchematicItem::GetAutoModuleGuiWirelessOut() const
{
    return PairMember(AsModule(), &CInstCustom::GetAutoModuleGuiWirelessOut);
}

CSchematicItem CSchematicItem::GetAutoPanelGui() const
{
    return PairMember(AsModule(), &CInstCustom::GetAutoPanelGui);
}

CSchematicItem CSchematicItem::GetAutoPanelGuiWirelessOut() const
{
    return PairMember(AsModule(), &CInstCustom::GetAutoPanelGuiWirelessOut);
}

RectF CSchematicItem::GetPanelRect(float zoom) const
{
    const CInstCustom* m = AsModule();
    if (!m)
        return RectF();
    // The module keeps the rectangle in grid units. At zoom 8 a rectangle of (2, 3, 10, 5) is
    // returned as (16, 24, 80, 40); SetPanelRect divides by the same zoom to go back.
    const RectF r = m->GetGuiRect();
    if (zoom == 1.0f)
        return r;
    return RectF(r.X * zoom, r.Y * zoom, r.Width * zoom, r.Height * zoom);
}

void CSchematicItem::SetPanelRect(const RectF& view, float zoom) const
{
    CInstCustom* m = AsModule();
    // Written as a negated comparison so that zero, negative and NaN zooms are all refused before
    // the divisions below. A module without a GUI body has nothing to resize and is left alone.
    if (!m || !m->m_guiComponent || !(zoom > 0.0f))
        return;
    RectF r = view;
    if (zoom != 1.0f)
        r = RectF(r.X / zoom, r.Y / zoom, r.Width / zoom, r.Height / zoom);
    m->SetGuiBodyRect(r);
}

PointF CSchematicItem::GetPanelOffset(float zoom) const
{
    // The panel's plane starts two grid units to the right of the module's left edge, which is 16
    // pixels at zoom 8. The answer depends only on the item being a module, not on whether a panel
    // is showing.
    return AsModule() ? PointF(2.0f * zoom, 0.0f) : PointF(0, 0);
}

bool CSchematicItem::HasPanelWirelessSender() const
{
    CInstCustom* m = AsModule();
    return m && m->FindComponentByType(CInstWirelessOut::kParentLevelTypeId) != nullptr;
}

// ---- module tree ----

void CSchematicItem::ResolveWireless() const
{
    if (CInstCustom* m = AsModule())
        m->ResolveAllWireless();
}

namespace
{
// The View senders named "Properties" of the module tree, depth first in contents order.
void CollectPropertiesSenders(CInstCustom* module, std::vector<CInstWirelessOut*>* out)
{
    // Senders and nested modules are told apart per component: a sender is tested and never
    // descended into, a module is searched at the place where it stands in the list. The order of
    // the result therefore follows the contents lists.
    for (CInst* c : module->m_pContents->m_components)
    {
        if (c->IsWirelessOut())
        {
            auto* sender = static_cast<CInstWirelessOut*>(c);
            // Both the connector type and the name have to match, so a sender called "Properties"
            // that carries another type is left out.
            if (sender->Matches(kConnectorTypeView, "Properties"))
                out->push_back(sender);
        }
        else if (c->IsModule())
            CollectPropertiesSenders(static_cast<CInstCustom*>(c), out);
    }
}

// The whole tree is gathered before the caller touches a sender, so disconnecting or resolving
// happens after the walk over the component lists has ended. A null module gives an empty list,
// which turns the callers' loops into no-ops.
std::vector<CInstWirelessOut*> PropertiesSenders(CInstCustom* module)
{
    std::vector<CInstWirelessOut*> senders;
    if (module)
        CollectPropertiesSenders(module, &senders);
    return senders;
}
} // namespace

void CSchematicItem::RebuildPropertiesPanels() const
{
    CInstCustom* m = AsModule();
    if (!m)
        return;
    // The order matters: the senders can only reach receivers in the new panels once those panels
    // exist, and the trigger comes last so that it runs over the renewed connections.
    m->CreateOpenPropertiesPanels();
    RelinkPropertiesWireless();
    m->TriggerOpenPropertiesPanels();
}

void CSchematicItem::DisconnectPropertiesWireless() const
{
    // Uses the same search as RelinkPropertiesWireless, so the senders released here are the ones
    // found again there, as long as the tree, the names and the types stay unchanged in between.
    for (CInstWirelessOut* sender : PropertiesSenders(AsModule()))
        sender->DisconnectAll();
}

void CSchematicItem::RelinkPropertiesWireless() const
{
    for (CInstWirelessOut* sender : PropertiesSenders(AsModule()))
        sender->ResolveReceivers();
}

bool CSchematicItem::HasOnlyStreamOrMidiConnectors() const
{
    CInstCustom* m = AsModule();
    return m && m->HasOnlyStreamOrMidiConnectors();
}

void CSchematicItem::CountModuleContents(int* components, int* links) const
{
    SchematicCounts counts;
    if (CInstCustom* m = AsModule())
        m->m_pContents->CountStatistics(&counts, true, true, true, true);
    *components = counts.modules + counts.primitives;
    *links = counts.links;
}

namespace
{
// Compares how many links each connector has, not where they lead. The list sizes are checked
// first because the loops index b's connectors with a's range.
bool SameConnectorLinks(const CInst* a, const CInst* b)
{
    if (a->m_inputs.size() != b->m_inputs.size() || a->m_outputs.size() != b->m_outputs.size())
        return false;
    for (size_t i = 0; i < a->m_inputs.size(); ++i)
        if (a->m_inputs[i]->GetLinkCount() != b->m_inputs[i]->GetLinkCount())
            return false;
    for (size_t i = 0; i < a->m_outputs.size(); ++i)
        if (a->m_outputs[i]->GetLinkCount() != b->m_outputs[i]->GetLinkCount())
            return false;
    return true;
}
} // namespace

bool CSchematicItem::HasSameStructure(const CSchematicItem& other) const
{
    const CInstCustom* a = AsModule();
    const CInstCustom* b = other.AsModule();
    if (!a || !b)
        return false;
    const std::vector<CInst*>& mine = a->m_pContents->m_components;
    const std::vector<CInst*>& theirs = b->m_pContents->m_components;
    // Equal sizes are required before the loop, which uses one index for both lists. Components
    // are paired by list position, so the same components in another order count as a different
    // structure.
    if (a->m_pContents->m_links.size() != b->m_pContents->m_links.size() ||
        mine.size() != theirs.size())
        return false;
    for (size_t i = 0; i < mine.size(); ++i)
    {
        const CSchematicItem x(mine[i]), y(theirs[i]);
        // The recursive call answers false when x is not a module, so a module never matches a
        // primitive here. A pair of modules is judged by contents alone: the continue skips the
        // position and connector checks below.
        if (y.HasRules())
        {
            if (!x.HasSameStructure(y))
                return false;
            continue;
        }
        // The pointer and symbol tests stand first because the comparisons after them dereference
        // both; a component without a symbol matches nothing.
        if (!mine[i] || !theirs[i] || !mine[i]->GetSymbol() || !theirs[i]->GetSymbol() ||
            mine[i]->GetSymbol()->GetTypeId() != theirs[i]->GetSymbol()->GetTypeId() ||
            mine[i]->m_x != theirs[i]->m_x || mine[i]->m_y != theirs[i]->m_y ||
            !SameConnectorLinks(mine[i], theirs[i]))
            return false;
    }
    return true;
}

void CSchematicItem::SetModuleDragging() const
{
    // The mark stays until ClearModuleDragging removes it, so the two calls have to be paired;
    // while it stands, CountSyncedCopies leaves the other modules out.
    if (CInstCustom* m = AsModule())
        m->m_dragging = true;
}

void CSchematicItem::ClearModuleDragging() const
{
    if (CInstCustom* m = AsModule())
        m->m_dragging = false;
}

void CSchematicItem::ExportExecutable() const
{
    if (CInstCustom* m = AsModule())
        ::ExportExecutable(m);
}

void CSchematicItem::ExportVstPlugin() const
{
    if (CInstCustom* m = AsModule())
        ::ExportVstPlugin(m);
}

// ---- wireless components ----

bool CSchematicItem::GetWirelessType() const
{
    // No item has type id 0, which is none of the wireless ids. A true answer therefore also
    // proves that the component pointer is set, and the wireless methods below depend on that.
    const int type = GetTypeId();
    return type == CInstWirelessOut::kTypeId || type == CInstWirelessIn::kTypeId ||
           type == CInstWirelessOut::kParentLevelTypeId;
}

bool CSchematicItem::IsWirelessSender() const
{
    const int type = GetTypeId();
    return type == CInstWirelessOut::kTypeId || type == CInstWirelessOut::kParentLevelTypeId;
}

bool CSchematicItem::IsPanelWirelessSender() const
{
    return GetTypeId() == CInstWirelessOut::kParentLevelTypeId;
}

std::vector<CSchematicItem> CSchematicItem::GetWirelessPartners() const
{
    std::vector<CSchematicItem> partners;
    if (!GetWirelessType())
        return partners;
    // The type id has already admitted the item; the casts only decide which end of the link it
    // is. The list is built anew on each call, so an index into it holds only until the wireless
    // links change.
    if (auto* receiver = dynamic_cast<CInstWirelessIn*>(m_pInst))
    {
        std::vector<CInstWirelessOut*> senders;
        receiver->CopySenders(&senders);
        for (CInstWirelessOut* s : senders)
            partners.emplace_back(s);
    }
    else if (auto* sender = dynamic_cast<CInstWirelessOut*>(m_pInst))
    {
        std::vector<CInstWirelessIn*> receivers;
        sender->AppendReceivers(receivers);
        for (CInstWirelessIn* r : receivers)
            partners.emplace_back(r);
    }
    return partners;
}

CSchematicItem CSchematicItem::GetNextWirelessPartner(const CSchematicItem& current) const
{
    if (!GetWirelessType())
        return CSchematicItem();
    const std::vector<CSchematicItem> partners = GetWirelessPartners();
    if (partners.empty())
        return *this;
    // The item is not expected in its own partner list, so it is tested before the search. With
    // partners A and B the steps run self, A, B, self.
    if (current == *this)
        return partners.front();
    const int k = current.IndexIn(partners);
    if (k < 0)
        return CSchematicItem();
    return k + 1 < static_cast<int>(partners.size()) ? partners[static_cast<size_t>(k + 1)] : *this;
}

CSchematicItem CSchematicItem::GetPreviousWirelessPartner(const CSchematicItem& current) const
{
    if (!GetWirelessType())
        return CSchematicItem();
    const std::vector<CSchematicItem> partners = GetWirelessPartners();
    if (partners.empty())
        return *this;
    // The reverse cycle enters at the last partner: with partners A and B the steps run self, B,
    // A, self.
    if (current == *this)
        return partners.back();
    const int k = current.IndexIn(partners);
    if (k < 0)
        return CSchematicItem();
    return k > 0 ? partners[static_cast<size_t>(k - 1)] : *this;
}

int CSchematicItem::GetWirelessPartnerIndex(const CSchematicItem& other, int* count,
                                            bool* isReceiver) const
{
    *count = 0;
    *isReceiver = false;
    if (!GetWirelessType())
        return -1;
    const std::vector<CSchematicItem> partners = GetWirelessPartners();
    *count = static_cast<int>(partners.size());
    *isReceiver = GetTypeId() == CInstWirelessIn::kTypeId;
    // The count and the receiver flag are already set at this point, so a caller gets them even
    // when the other item turns out to be no partner and the result is -1.
    if (other == *this)
        return 0;
    const int k = other.IndexIn(partners);
    // Index 0 is taken by the item itself, so list positions shift by one: the first partner is 1,
    // and with three partners the last is 3.
    return k < 0 ? -1 : k + 1;
}

void CSchematicItem::TriggerWirelessReceiver() const
{
    // The type test also rules out a null component before its outputs are read. Only the first
    // output is used, and one without links is not triggered.
    if (GetTypeId() != CInstWirelessIn::kTypeId || m_pInst->m_outputs.empty())
        return;
    CInstOutput* out = m_pInst->m_outputs.front();
    if (out->GetLinkCount() > 0)
        out->L2R_TriggerId(m_pInst->NewStamp());
}

void CSchematicItem::TriggerWirelessSender() const
{
    // Only the ordinary sender is accepted; the panel sender, which IsWirelessSender also counts,
    // is ignored here.
    if (GetTypeId() != CInstWirelessOut::kTypeId || m_pInst->m_inputs.empty())
        return;
    if (m_pInst->m_inputs.front()->GetLinkCount() > 0)
        m_pInst->L2R_TriggerId(m_pInst->NewStamp(), 0);
}

void CSchematicItem::RelinkWirelessAs(int type, const CString& name) const
{
    if (!GetWirelessType())
        return;
    // Type and name are passed on as given, unlike in UpdateWirelessLinks, which derives them from
    // the component. An unparented component has no module to search and is skipped.
    if (CInstCustom* parent = m_pInst->GetParent())
        parent->RelinkWireless(m_pInst, type, name);
}

void CSchematicItem::UpdateWirelessLinks() const
{
    // Being in a module's contents is also what lets the parent be used further down without a
    // null test.
    if (!m_pInst || !m_pInst->IsInModuleContents())
        return;
    const CInstConnector* first = nullptr;
    if (!m_pInst->m_inputs.empty())
        first = m_pInst->m_inputs.front();
    else if (!m_pInst->m_outputs.empty())
        first = m_pInst->m_outputs.front();
    if (!first)
        return;
    // A connector changed from type 3 to type 5 passes 3, so links made under the old type can be
    // found; one whose previous and current types are both 5 passes 0. The name is the rename
    // box's text, so for a module input or output it includes the connector label.
    const int previous = first->GetPrevType();
    m_pInst->GetParent()->RelinkWireless(m_pInst, previous == first->GetType() ? 0 : previous,
                                         GetEditName());
}
