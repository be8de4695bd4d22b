// CInstCustom, the module component: a component that holds a schematic of its own. It owns
// its contents (components and links, CModuleContents) and has no declared connectors: input
// i is made by the module-input component m_innerInputs[i] (CInstAllIn) placed inside, output
// i by the module-output component m_innerOutputs[i] (CInstAllOut). Pushes arriving at an
// input and pulls arriving at an output are handed across the module edge to that boundary
// component's connector (CInstCustomForwarding.cpp); the boundary components carry the other
// directions. UpdateInOuts keeps the connector lists ordered by the boundary components'
// places, SyncInputTypes / SyncOutputTypes give the module's connectors their types.
//
// The module record (LoadBin / SaveBin) replaces the common component record entirely:
//
//   [type id i16 = 1] [zoom f32] [scroll x f32] [scroll y f32] [caption]
//   [x, y: u8 each before version 121, else i16 each] [contents record]
//   [width i32] [height i32] [flags u8: 1 id follows, 2 recursion warning] ([module id i16])
//   [GUI mode u8: 0 none, 1 properties body, 3 properties body + front panel, else front panel]
//   [front-panel pair u8] (pair record) [properties pair u8] (pair record)
//   [view flags u8: 1 pinned, 2 excluded from export] ([panel shift x u8] [panel shift y u8]
//   with a properties body) [relink after load u8, from version 101]
//
// A module's body is a plain box, or the panel of one of the module GUI components registered
// with it (m_guiComponent, see CInstCustomGui.cpp). The automatic front-panel and properties
// panels are records the module owns (AutoPanelPair.h); drawing and the editor's animations
// come with their own work.
#pragma once

#include "engine/CInst.h"

#include <vector>

class CModuleContents;
class CInstAllIn;
class CInstAllOut;
class CLink;
class CInstPresetManager;
struct VstExportSettings;
class CInstWirelessIn;
class CInstWirelessOut;

// Set by the module load around its type synchronisation: a Template module connector whose
// two sides are unlinked keeps its boundary component's fixed type while it is set.
extern bool g_moduleLoadSync;

class CInstCustom : public CInst
{
  public:
    static constexpr int kTypeId = 1;

    CInstCustom(CSynth* engine, CInstCustom* parent, int x, int y);
    // Type ids 542 and 543 (retired module kinds) are built as 1.
    CInstCustom(int typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    ~CInstCustom() override;
    const char* GetRuntimeClassName() const override { return "CInstCustom"; }

    // ---- record ----
    void LoadBin(CArchive& ar, int16_t version) override;
    void SaveBin(CArchive& ar) override;

    // ---- life ----
    void Detach() override;
    void Reattach() override;
    void UnregisterFromSynth() override;
    void RegisterWithSynth() override;
    void ReLinkStreamInputs() override;
    void ReLinkStreamInputsGuarded() override;

    // ---- geometry ----
    Gdiplus::RectF GetRect(float zoom) override;
    void SetSize(float w, float h) override;
    bool IsResizable() override { return true; }
    // The module GUI's size while one is the body, else m_width and m_height.
    int GetGridWidth() const;
    int GetGridHeight() const;

    bool IsModule() override { return true; }
    bool IsHighLevel() override;
    // The module's own engine (the root module has no parent to ask).
    CSynth* GetSynth() override { return m_pSynth; }
    // A module that carries the recursion warning shows the textured border.
    bool DrawsTexturedBorder() override { return m_recursionWarning; }

    // ---- drawing (CInstCustomDraw.cpp) ----
    void DrawAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom) override;
    // The module as one component of its parent's schematic at pos (grid units); clip, in
    // pixels, limits what the GUI draws (null: no limit).
    void DrawModuleAt(Gdiplus::Graphics* g, Gdiplus::PointF pos, float zoom,
                      const Gdiplus::RectF* clip);
    // The inner schematic at the module's own scroll offset and zoom, under the engine's
    // redraw mutex, with "Links on top" from the settings.
    void DrawContentsLocked(Gdiplus::Graphics* g);
    // The same at a given zoom and offset (pixels), with the contents drawing's choices.
    void DrawSchematicAt(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset,
                         const std::vector<CInst*>* only, const std::vector<CInst*>* except,
                         bool filterLinks, const Gdiplus::RectF* clip,
                         bool connectorsOnlyForBackgroundModules, bool linksOnTop, bool noLinks);

  private:
    void DrawModuleBody(Gdiplus::Graphics* g, Gdiplus::PointF pos, float z, Gdiplus::RectF body);
    void DrawConnectorLabels(Gdiplus::Graphics* g, float z, Gdiplus::RectF body);
    void DrawBroadcastIfAny(Gdiplus::Graphics* g, Gdiplus::PointF pos, float z, float W, float H);
    void DrawPropertiesButton(Gdiplus::Graphics* g, Gdiplus::PointF pos, float z, float W, float H);
    void DrawErrorTab(Gdiplus::Graphics* g, float z, Gdiplus::RectF body);
    void DrawSyncBadge(Gdiplus::Graphics* g, float z, Gdiplus::RectF body);

  public:
    // ---- connectors (CInstCustomForwarding.cpp) ----
    virtual void UpdateInOuts();
    void SyncInputTypes();
    void SyncOutputTypes();
    void InputUnlinked(int inIndex) override;
    void OutputUnlinked(int outIndex) override;
    bool IsInputTemplate(int inIndex) override;
    bool IsOutputTemplate(int outIndex) override;
    bool IsInputStream(int inIndex) override;
    bool IsOutputStream(int outIndex) override;
    CInstInput* FindModuleInputFor(CInstAllIn* allIn);
    CInstOutput* FindModuleOutputFor(CInstAllOut* allOut);
    // The boundary component serving input (output) i; null outside the list.
    CInstAllIn* GetInnerInput(int index) const;
    CInstAllOut* GetInnerOutput(int index) const;
    // Where a push arriving at input i goes on (the module-input component's output 0) and a
    // pull arriving at output i (the module-output component's input 0); null without one.
    CInstOutput* GetInnerPushTarget(int index) const;
    CInstInput* GetInnerPullTarget(int index) const;

    // ---- searches ----
    void CollectComponentsOfType(std::vector<CInst*>* out, int typeId);
    CInst* FindComponentByType(int typeId);
    // A positive id that another module of the engine's tree carries too.
    bool HasDuplicateModuleId();

    // Clears the warning unless a link of the contents still carries a recursion flag or a
    // child still shows a textured border; then the parent is asked to clear too.
    void ClearRecursionWarning();

    // ---- forwarded pushes and pulls (ConnectorOps.def, the module column) ----
#define KESTRUNE_CONNECTOR_OP(...) KESTRUNE_OP_OVERRIDES(ANY, Module, __VA_ARGS__)
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

    CSynth* m_pSynth;
    CModuleContents* m_pContents;
    // Children that asked to hear UnregisterFromSynth / RegisterWithSynth through the module.
    std::vector<CInst*> m_notifyList;
    std::vector<CInstAllOut*> m_innerOutputs;
    std::vector<CInstAllIn*> m_innerInputs;
    int32_t m_width = 6;
    int32_t m_height = 3;
    int32_t m_streamTypeStamp = -1;
    float m_scrollX = 0.0f;
    float m_scrollY = 0.0f;
    float m_zoom;
    int16_t m_moduleId = 0;
    uint8_t m_panelShiftX = 0;
    uint8_t m_panelShiftY = 0;
    bool m_autoGuiAllowed = true;
    bool m_propertiesPinned = false;
    bool m_dragging = false;
    bool m_recursionWarning = false;
    bool m_excludedFromExport = false;
    int16_t m_version = kSchematicFileVersion;

    // ---- module GUI (CInstCustomGui.cpp) ----
    // Called by the module GUI components as they come and go (in registration order).
    void AddModuleGui(CInstModuleGui* gui);
    void RemoveModuleGui(CInstModuleGui* gui);
    // The first front-panel kind (properties kind) GUI of the list, or null.
    CInstModuleGui* FindModuleGui() const;
    CInstModuleGui* FindPanelGui() const;
    bool HasModuleGui() const
    {
        return FindModuleGui() != nullptr;
    }
    bool HasPropertiesGui() const
    {
        return FindPanelGui() != nullptr;
    }
    int CountFrontPanelGuis() const;
    // Whether the body is a properties-kind GUI.
    bool IsGuiPropertiesPanel() const;
    void RefreshModuleGui();
    Gdiplus::RectF GetGuiRect() const;
    void SetGuiBodyRect(Gdiplus::RectF rect);
    bool GuiShowsBackground();
    bool HasGuiEdge(int bits) const;
    bool IsModuleGuiShown() const;
    void SetModuleGuiShown(bool shown);
    // The GUI items of the first front-panel GUI, of the body, or of the first properties GUI.
    bool GetGuiItems(GuiItemList* out, bool fromFrontPanel, bool fromPanel);
    bool GetGuiWirelessOuts(CInstList* out, class CInstWirelessOut** sender, bool fromFrontPanel,
                            bool fromPanel);
    // Switch the body between none, the front panel and the properties panel.
    void ToggleModuleGuiView();
    void TogglePropertiesView();
    // Passes over the children whose properties panel is open, and into the child modules.
    void CreateOpenPropertiesPanels();
    void DestroyOpenPropertiesPanels();
    void TriggerOpenPropertiesPanels();
    void OnSchematicMouse(CMouseEventInfo& event) override;
    bool ContainsPoint(float x, float y) override;
    HitRecord* HitTest(Gdiplus::PointF point) override;

    std::vector<CInstModuleGui*> m_guiList;   // not owned
    CInstModuleGui* m_guiComponent = nullptr; // the body
    CInstModuleGui* m_moduleGui = nullptr;    // the front panel the body returns to

    // ---- built-in modules, building and searches ----
    // A copy through the module record: placed at this module's position in the parent's
    // contents, or free-standing (no engine, type id 0, at 0, 0) without a parent. The copy's
    // front panel and body are its first GUIs of the kinds this module's are.
    CInst* Clone(CInstCustom* parent) override;
    // Fills this (empty) module from the built-in MODULE resource `resourceId`; a missing
    // resource reads as an empty one (CArchiveException endOfFile). The module id ends as 0.
    void LoadFromResource(int resourceId);
    // A component of typeId at the grid point nearest to the view pixel (px, py) / zoom,
    // appended to the contents; null for a negative pixel or a type without a class.
    CInst* AddNewComponent(int px, int py, int typeId, float zoom);
    // Links source output n to target input m when both exist; otherwise nothing.
    void LinkOutputToInput(CInst* source, CInst* target, int n, int m);
    // A new link of this module from output to input, listed in the contents; null (and no
    // link) when either end is missing or refuses it.
    CLink* CreateLink(CInstOutput* output, CInstInput* input);
    // The first direct child of the module-help type (170), or null.
    CInst* FindHelpComponent();
    // That component's text (line breaks made from "\n"), or an empty string.
    CString GetHelpText();
    // Every child in contents order; a child module whose caption holds "(T)" gives its own
    // collection in its place.
    void CollectComponents(std::vector<CInst*>* out);
    // The editor's link-navigation cursor (or anchor) when it is a child of this module, else
    // its parent module when that is a child; null without an engine.
    CInst* FindLinkNavigationEnd(bool cursor);
    // Module ids: another module from root down (never below this one) carries this one's
    // positive id; how many modules of the engine's tree carry it; set 0 here and below.
    bool HasDuplicateId(CInstCustom* root);
    int CountModulesWithId();
    void ClearModuleIds();
    // Every input and output carries Mono, Stream or Midi (false without either side).
    bool HasOnlyStreamOrMidiConnectors();
    // One Midi input and two outputs, each Mono or Stream.
    bool IsSynthShaped();
    // The preset manager placed in this module, else the first one found below, depth first.
    CInstPresetManager* FindPresetStorage();

    // ---- export (schematic/PluginHeader.cpp) ----
    // The exported-plugin header of this module and everything behind it: the header fields
    // from the export record and the settings, the engine's bitmap store, this module's own
    // record and the two index paths.
    void WritePluginHeader(CArchive& ar, const VstExportSettings& record, bool is64);
    // Set by a preset manager component placed in the module; not owned.
    CInstPresetManager* m_pPresetManager = nullptr;

    // ---- wireless (CInstWirelessSearch.cpp) ----
    // Re-resolves the senders and receivers a changed wireless connector or module touches;
    // this module is its parent. oldType and oldName name the identity it had before.
    void RelinkWireless(CInst* changed, int oldType, CString oldName);
    // Every sender of the tree re-resolves, in contents order.
    void ResolveAllWireless();
    // The direct child senders captioned "Properties" re-resolve.
    void ResolvePropertiesWireless();
    // Receivers of the tree without a sender.
    void CollectUnconnectedReceivers(std::vector<CInstWirelessIn*>* out);
    // The direct children of type 419.
    void CollectParentLevelSenders(std::vector<CInstWirelessOut*>* out);
    bool HasParentLevelSender();
    bool HasMatchingParentLevelSender(CInstWirelessOut* sender);
    // A direct child sender (not 419) matching the sender.
    bool HasMatchingLocalSender(CInstWirelessOut* sender);
    bool ChildHasMatchingParentLevelSender(CInstWirelessOut* sender);
    // The direct 419 children matching the sender or receiver (or, with type >= 0, the type
    // and name), each put at the front of out.
    void CollectMatchingParentLevelSenders(CInstWirelessOut* sender,
                                           std::vector<CInstWirelessOut*>* out, int type,
                                           const CString& name);
    void CollectMatchingParentLevelSenders(CInstWirelessIn* receiver,
                                           std::vector<CInstWirelessOut*>* out, int type,
                                           const CString& name);

    // ---- automatic panels (AutoPanelPair.cpp) ----
    // Switch the pair on, or create it, unless a user GUI of its kind is registered.
    void AddAutoModuleGui();
    void AddAutoPanelGui();
    // Switch an enabled pair off, then refresh the body GUI and the connectors.
    void RemoveAutoModuleGui();
    void RemoveAutoPanelGui();
    bool IsFrontPanelPairEnabled() const;
    bool IsPropertiesPairEnabled() const;
    bool UsesAutoFrontPanel() const;
    bool UsesAutoPropertiesPanel() const;
    CInstModuleGui* GetAutoModuleGui() const;
    CInstWirelessIn* GetAutoModuleGuiWirelessIn() const;
    CInstWirelessOut* GetAutoModuleGuiWirelessOut() const;
    CInstModuleGui* GetAutoPanelGui() const;
    CInstWirelessOut* GetAutoPanelGuiWirelessOut() const;
    bool IsFrontPanelPairGui(const CInst* c) const
    {
        return c && c == GetPairComponent(kPairSlotFrontPanelGui);
    }
    bool IsFrontPanelPairWirelessIn(const CInst* c) const
    {
        return c && c == GetPairComponent(kPairSlotFrontPanelReceiver);
    }
    bool IsFrontPanelPairWirelessOut(const CInst* c) const
    {
        return c && c == GetPairComponent(kPairSlotFrontPanelSender);
    }
    bool IsPropertiesPairGui(const CInst* c) const
    {
        return c && c == GetPairComponent(kPairSlotPropertiesGui);
    }
    bool IsPropertiesPairWirelessOut(const CInst* c) const
    {
        return c && c == GetPairComponent(kPairSlotPropertiesSender);
    }
    // The senders of the enabled pairs (front panel first), as the wireless searches see them.
    std::vector<CInstWirelessOut*> GetEnabledPairSenders() const;
    // The enabled front-panel pair's receiver, or null.
    CInstWirelessIn* GetEnabledPairReceiver() const;
    // Item paths address the pair components after the contents: slot k takes the index
    // (component count + k), in the order of AutoPanelSlots.def.
    enum PairSlot : int
    {
#define PAIR_SLOT(name, getter, enabled) kPairSlot##name,
#include "schematic/AutoPanelSlots.def"
#undef PAIR_SLOT
        kPairComponentCount
    };
    // The component of slot k; with onlyEnabled (what an item path reaches), null while its pair is
    // switched off.
    CInst* GetPairComponent(int k, bool onlyEnabled = false) const;
    int GetPairComponentIndex(const CInst* c) const; // -1 for none

    class FrontPanelPair* m_frontPanelPair = nullptr; // owned
    class PropertiesPair* m_propertiesPair = nullptr; // owned

  private:
    // Writes the module's size through the body rule (to the GUI while one is the body).
    void SetGridSize(int width, int height);
    // From the current body to `target`: the open properties panels below go when the body
    // was a properties panel, then the switch, then the body's Refresh and UpdateInOuts.
    void SwitchBody(CInstModuleGui* target, bool followsPanel);
    // m_guiComponent := target. Shown in an editor window with "Animate modules" on, the size
    // steps from the old body's to the target's ("Module animation speed" units a frame,
    // more for large modules), width first, and the window repaints the module at once after
    // each step. With followsPanel (the properties toggle) an opening properties panel moves
    // the module left and up to fit the window (m_panelShiftX, m_panelShiftY) and any other
    // target moves it back.
    void AnimateBodySwitch(CInstModuleGui* target, bool followsPanel);
    void ApplyGuiMode(uint8_t mode);
    uint8_t GetGuiMode() const;

    // Whether some module-input component holds a stream type not yet announced outside.
    bool HasPendingInput() const;
    void AnnouncePendingInputs();
};

// Whether root or a module below it carries the id (never below `except`; false for ids < 1).
bool FindModuleWithId(int16_t id, CInst* root, CInstCustom* except);
// Raises the warning on the module and every module above it (nothing for null).
void SetRecursionWarning(CInstCustom* module);
// "Outer\Inner\" for the modules from `from` up to and including `root` (all the way up when
// `root` is not above it), outermost first; an empty caption stands as `empty`.
CString ModulePathText(CInstCustom* from, const CInstCustom* root, const char* empty);

// ---- built-in modules, building and searches ----
// As FindModuleWithId, adding 1 to *count for every module other than except with the id.
void CountModulesWithIdFrom(int16_t id, CInst* root, CInstCustom* except, int* count);
// Left and top edges inside, right and bottom edges outside.
bool RectContainsPoint(const Gdiplus::RectF& rect, const Gdiplus::PointF& point);
// *out := the intersection of a and b; true when its width and height both exceed FLT_EPSILON.
bool IntersectRectF(Gdiplus::RectF* out, const Gdiplus::RectF& a, const Gdiplus::RectF& b);
