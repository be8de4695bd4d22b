// The automatic front panel and properties panel of a module: small records the module owns
// (CInstCustom::m_frontPanelPair, m_propertiesPair) that bundle a module GUI component with
// wireless connectors and links, all kept outside the module's contents, so that a module's
// panel is wired by name to its parent's and its children's panels.
//
//   FrontPanelPair:  receiver (402, View, "") -> module GUI 1191 -> sender (401, View, "")
//   PropertiesPair:                              module GUI 1192 -> sender (401, View,
//   "Properties")
//
// The front-panel sender reaches the front-panel receivers of the child modules, the receiver
// takes the parent's sender, so nested automatic panels chain level by level. A pair switched
// off keeps its parts, detached (the sender leaves the engine's list and its receivers), and
// its links disconnected.
//
// Records, inside the module record (the writer always writes every field):
//
//   FrontPanelPair:  [module GUI payload] [receiver order i16, from version 61]
//                    [sender payload, from version 101]
//   PropertiesPair:  [module GUI payload] [sender payload, from version 101]
#pragma once

#include "engine/CInstTypes.h"

#include <cstdint>
#include <vector>

class CArchive;
class CInstWirelessIn;
class CInstWirelessOut;

class AutoPanelPair
{
  public:
    AutoPanelPair(CInstCustom* module, int guiTypeId, const char* senderCaption);
    virtual ~AutoPanelPair();
    AutoPanelPair(const AutoPanelPair&) = delete;
    AutoPanelPair& operator=(const AutoPanelPair&) = delete;

    // Switches the pair on or off; with the current state only the restore flag is cleared.
    void SetEnabled(bool on);
    // Switched off because the user placed a GUI of the pair's kind: on again when it goes.
    void SwitchOff();
    virtual void Load(CArchive& ar, int16_t version) = 0;
    virtual void Save(CArchive& ar) = 0;
    // The pair's components in path order (module GUI, [receiver,] sender), and its links.
    const std::vector<CInst*>& GetParts() const { return m_parts; }
    const std::vector<CLink*>& GetLinks() const { return m_links; }

    bool m_enabled = true;
    bool m_restore = false;
    CInstModuleGui* m_gui;
    CInstWirelessOut* m_sender;
    CLink* m_senderLink; // module GUI output 0 -> sender input 0

  protected:
    // Builds a link between the two connectors in the module's link list.
    CLink* MakeLink(CInstOutput* from, CInstInput* to);

    CInstCustom* m_module;
    // Owned; deleted by the base destructor (links disconnected first).
    std::vector<CInst*> m_parts;
    std::vector<CLink*> m_links;
};

class FrontPanelPair : public AutoPanelPair
{
  public:
    explicit FrontPanelPair(CInstCustom* module);
    void Load(CArchive& ar, int16_t version) override;
    void Save(CArchive& ar) override;

    CInstWirelessIn* m_receiver;
    CLink* m_receiverLink; // receiver output 0 -> module GUI input 0
};

class PropertiesPair : public AutoPanelPair
{
  public:
    explicit PropertiesPair(CInstCustom* module);
    void Load(CArchive& ar, int16_t version) override;
    void Save(CArchive& ar) override;
};

// ---- which module GUIs a component's first output reaches (through L2R_GetGuiItems) ----

// The view rectangle of every module GUI found, in the order found.
void GetConnectedGuiRects(CInst* component, std::vector<Gdiplus::RectF>& out);
// Their union; all zero when none is found.
Gdiplus::RectF GetConnectedGuiBounds(CInst* component);
bool ReachesModuleGui(CInst* component, CInstModuleGui* gui);
