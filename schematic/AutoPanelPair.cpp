// The automatic panel pairs: building their parts, switching them on and off, their records
// and the queries of which module GUIs a component's output reaches.
#include "schematic/AutoPanelPair.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/mfc/CArchive.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CInstWirelessIn.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <algorithm>

AutoPanelPair::AutoPanelPair(CInstCustom* module, int guiTypeId, const char* senderCaption)
    : m_gui(new CInstModuleGui(static_cast<int16_t>(guiTypeId), module->GetSynth(), module, 0, 0)),
      m_sender(new CInstWirelessOut(CInstWirelessOut::kTypeId, module->GetSynth(), module, 0, 0)),
      m_senderLink(nullptr), m_module(module)
{
    // The module GUI flags itself as an automatic panel.
    m_gui->m_movesDefault = true;
    // Both ends carry views, so the sender's input gets the view type before the link to the GUI's
    // output is made.
    m_sender->SetInputType(0, kConnectorTypeView);
    m_sender->m_caption = senderCaption;
    m_senderLink = MakeLink(m_gui->GetOutput(0), m_sender->GetInput(0));
    // The order matters to FrontPanelPair, which inserts its receiver between these two.
    m_parts = {m_gui, m_sender};
}

// Links are disconnected while the parts at both ends still exist. The link objects are deleted
// last, so a part's destructor cannot meet a link that is already gone.
AutoPanelPair::~AutoPanelPair()
{
    for (CLink* link : m_links)
        link->Disconnect(false);
    for (CInst* part : m_parts)
        delete part;
    for (CLink* link : m_links)
        delete link;
}

// Connects both ends, then enters the link in the module's contents and in m_links. The pair owns
// the link: the destructor deletes it through m_links.
CLink* AutoPanelPair::MakeLink(CInstOutput* from, CInstInput* to)
{
    auto* link = new CLink(m_module);
    link->SetOutput(from);
    link->SetInput(to);
    m_module->m_pContents->AddLink(link);
    m_links.push_back(link);
    return link;
}

void AutoPanelPair::SetEnabled(bool on)
{
    // Nothing to switch, but an explicit request still cancels a restore left pending by
    // SwitchOff.
    if (on == m_enabled)
    {
        m_restore = false;
        return;
    }
    if (on)
    {
        // Parts come back into the module before their links are reconnected to them. Switching
        // off keeps the same order, parts first and then links. Neither direction deletes
        // anything, so the parts keep their settings while off.
        for (CInst* part : GetParts())
            part->Reattach();
        for (CLink* link : GetLinks())
            link->Reconnect();
    }
    else
    {
        for (CInst* part : GetParts())
            part->Detach();
        for (CLink* link : GetLinks())
            link->Disconnect(false);
    }
    m_enabled = on;
    m_restore = false;
}

void AutoPanelPair::SwitchOff()
{
    // A pair that is already off keeps its m_restore, so a second call does not lose the mark set
    // by the first.
    if (!m_enabled)
        return;
    SetEnabled(false);
    // Has to follow SetEnabled, which clears the flag.
    m_restore = true;
}

// ---- FrontPanelPair ----

FrontPanelPair::FrontPanelPair(CInstCustom* module)
    : AutoPanelPair(module, CInstModuleGui::kFrontPanelTypeId, ""),
      m_receiver(new CInstWirelessIn(CInstWirelessIn::kTypeId, module->GetSynth(), module, 0, 0)),
      m_receiverLink(nullptr)
{
    // The receiver feeds the GUI's input, so views arriving by wireless pass through the GUI and
    // on to the sender.
    m_receiver->SetOutputType(0, kConnectorTypeView);
    m_receiverLink = MakeLink(m_receiver->GetOutput(0), m_gui->GetInput(0));
    // Gives the order GUI, receiver, sender.
    m_parts.insert(m_parts.begin() + 1, m_receiver);
}

// The record grew with the file version: the receiver's order came at 61 and the sender's data at
// 101. A version 80 record holds the GUI and the order, and the sender stays as the constructor
// left it.
void FrontPanelPair::Load(CArchive& ar, int16_t version)
{
    m_gui->LoadBinData(ar, version);
    if (version >= 61)
        ar >> m_receiver->m_order;
    if (version >= 101)
        m_sender->LoadBinData(ar, version);
}

// Writes the newest layout without version tests, so the fields must stay in the order Load reads
// them.
void FrontPanelPair::Save(CArchive& ar)
{
    m_gui->SaveBinData(ar);
    ar << m_receiver->m_order;
    m_sender->SaveBinData(ar);
}

// ---- PropertiesPair ----

PropertiesPair::PropertiesPair(CInstCustom* module)
    : AutoPanelPair(module, CInstModuleGui::kPropertiesTypeId, "Properties")
{
}

// As for the front panel, but without a receiver there is no order field; the sender is read from
// version 101 on.
void PropertiesPair::Load(CArchive& ar, int16_t version)
{
    m_gui->LoadBinData(ar, version);
    if (version >= 101)
        m_sender->LoadBinData(ar, version);
}

void PropertiesPair::Save(CArchive& ar)
{
    m_gui->SaveBinData(ar);
    m_sender->SaveBinData(ar);
}

// ---- the module GUIs a component reaches ----

void GetConnectedGuiRects(CInst* component, std::vector<Gdiplus::RectF>& out)
{
    // A null component or one without an output leaves out untouched. Results are appended, so a
    // caller's earlier entries stay.
    CInstOutput* output = component ? component->GetOutput(0) : nullptr;
    if (!output)
        return;
    GuiItemList items;
    output->L2R_GetGuiItems(component->NewStamp(), &items);
    // Each rectangle in the frame of the component's own view: through the transforms of the
    // scales and sections on the way.
    for (const GuiItemSelection& item : items)
        if (item.gui)
        {
            const Gdiplus::RectF r = item.gui->GetViewRect();
            const Area a = item.ToOuter(Area{r.X, r.Y, r.Width, r.Height});
            out.push_back(Gdiplus::RectF(a.x, a.y, a.width, a.height));
        }
}

// The smallest rectangle around the GUIs reached, or an empty one at the origin when there are
// none. For (10, 10, 20, 20) and (50, 0, 10, 40) the edges are 10, 0, 60 and 40, giving (10, 0,
// 50, 40).
Gdiplus::RectF GetConnectedGuiBounds(CInst* component)
{
    std::vector<Gdiplus::RectF> rects;
    GetConnectedGuiRects(component, rects);
    if (rects.empty())
        return Gdiplus::RectF(0, 0, 0, 0);
    // Starts from the first rectangle rather than from zero, which would pull the origin into the
    // bounds.
    float left = rects[0].X, top = rects[0].Y, right = rects[0].X + rects[0].Width,
          bottom = rects[0].Y + rects[0].Height;
    for (const Gdiplus::RectF& r : rects)
    {
        left = std::min(left, r.X);
        top = std::min(top, r.Y);
        right = std::max(right, r.X + r.Width);
        bottom = std::max(bottom, r.Y + r.Height);
    }
    return Gdiplus::RectF(left, top, right - left, bottom - top);
}

bool ReachesModuleGui(CInst* component, CInstModuleGui* gui)
{
    CInstOutput* output = component ? component->GetOutput(0) : nullptr;
    // A null gui must stop here, because items can have a null gui and would match it.
    if (!output || !gui)
        return false;
    GuiItemList items;
    output->L2R_GetGuiItems(component->NewStamp(), &items);
    return std::any_of(items.begin(), items.end(),
                       [gui](const GuiItemSelection& item) { return item.gui == gui; });
}

// ---- the module's pairs ----

void CInstCustom::AddAutoModuleGui()
{
    // A module GUI found while the pair is off is the module's own and takes precedence. With the
    // pair on, the one found may be the pair's, so the search alone does not decide.
    if (FindModuleGui() && !IsFrontPanelPairEnabled())
        return;
    // A pair that was switched off is reused with its settings; a new one is built the first time.
    if (m_frontPanelPair)
        m_frontPanelPair->SetEnabled(true);
    else
        m_frontPanelPair = new FrontPanelPair(this);
}

void CInstCustom::AddAutoPanelGui()
{
    if (FindPanelGui() && !IsPropertiesPairEnabled())
        return;
    if (m_propertiesPair)
        m_propertiesPair->SetEnabled(true);
    else
        m_propertiesPair = new PropertiesPair(this);
}

// Switches the pair off but keeps it, so that AddAutoModuleGui can bring the same parts back. The
// refresh runs after the parts are detached.
void CInstCustom::RemoveAutoModuleGui()
{
    if (!IsFrontPanelPairEnabled())
        return;
    m_frontPanelPair->SetEnabled(false);
    RefreshModuleGui();
}

void CInstCustom::RemoveAutoPanelGui()
{
    if (!IsPropertiesPairEnabled())
        return;
    m_propertiesPair->SetEnabled(false);
    RefreshModuleGui();
}

bool CInstCustom::IsFrontPanelPairEnabled() const
{
    return m_frontPanelPair && m_frontPanelPair->m_enabled;
}
bool CInstCustom::IsPropertiesPairEnabled() const
{
    return m_propertiesPair && m_propertiesPair->m_enabled;
}
// Also true when the module has no front panel at all, even if no pair was ever made.
bool CInstCustom::UsesAutoFrontPanel() const
{
    return IsFrontPanelPairEnabled() || !FindModuleGui();
}
bool CInstCustom::UsesAutoPropertiesPanel() const
{
    return IsPropertiesPairEnabled() || !FindPanelGui();
}

// This and the next four getters return the part even while its pair is off; null means the pair
// was never created. Use the enabled tests to learn whether it is in use.
CInstModuleGui* CInstCustom::GetAutoModuleGui() const
{
    return m_frontPanelPair ? m_frontPanelPair->m_gui : nullptr;
}
CInstWirelessIn* CInstCustom::GetAutoModuleGuiWirelessIn() const
{
    return m_frontPanelPair ? m_frontPanelPair->m_receiver : nullptr;
}
CInstWirelessOut* CInstCustom::GetAutoModuleGuiWirelessOut() const
{
    return m_frontPanelPair ? m_frontPanelPair->m_sender : nullptr;
}
CInstModuleGui* CInstCustom::GetAutoPanelGui() const
{
    return m_propertiesPair ? m_propertiesPair->m_gui : nullptr;
}
CInstWirelessOut* CInstCustom::GetAutoPanelGuiWirelessOut() const
{
    return m_propertiesPair ? m_propertiesPair->m_sender : nullptr;
}

// Front panel first, then properties; a pair that is missing or off adds nothing, so the list may
// be empty.
std::vector<CInstWirelessOut*> CInstCustom::GetEnabledPairSenders() const
{
    std::vector<CInstWirelessOut*> senders;
    if (IsFrontPanelPairEnabled())
        senders.push_back(m_frontPanelPair->m_sender);
    if (IsPropertiesPairEnabled())
        senders.push_back(m_propertiesPair->m_sender);
    return senders;
}

CInstWirelessIn* CInstCustom::GetEnabledPairReceiver() const
{
    return IsFrontPanelPairEnabled() ? m_frontPanelPair->m_receiver : nullptr;
}

CInst* CInstCustom::GetPairComponent(int k, bool onlyEnabled) const
{
    switch (k)
    {
// Each entry of the slot table becomes one case, tying a slot number to its getter and to the
// enabled test of its pair. The table is the one place to add a slot for this switch.
#define PAIR_SLOT(name, getter, enabled)                                                           \
    case kPairSlot##name:                                                                          \
        return onlyEnabled && !enabled() ? nullptr : getter();
#include "schematic/AutoPanelSlots.def"
#undef PAIR_SLOT
    default:
        return nullptr;
    }
}

int CInstCustom::GetPairComponentIndex(const CInst* c) const
{
    // The test of c ends the loop at once for null, which would otherwise match the first slot
    // whose pair does not exist.
    for (int k = 0; c && k < kPairComponentCount; ++k)
        if (GetPairComponent(k) == c)
            return k;
    return -1;
}
