// CSchematicItem: the value that names one component of a schematic (the component and a
// highlight byte). The whole editor passes items by value and asks the item, not the
// component, for geometry, connectors, links and names: every operation is a rule over the
// component that answers a neutral value (0, -1, false, empty text, the all-zero rectangle, no
// item) for "no item" (a null component) and does nothing for a command. Two items are the
// same item when they name the same component; the highlight byte is ignored by every
// comparison.
//
// Connectors are numbered by one combined index where an operation covers both kinds: the
// inputs first (0 .. inputs - 1), the outputs after them. Positions and connector offsets are
// grid units; a zoom is pixels per grid unit, and view points are pixels of the module's own
// plane (grid units times the zoom, before any scrolling).
//
// Index paths: a path is {n, element 1 .. element n}: element 1 is the component's index in
// its own module, each further element the index of the module that holds the previous level,
// element n an index inside the root (leaf first). Saved wireless senders name their receivers by
// such paths. An element at or above a module's component count n addresses the components of its
// automatic panels (CInstCustom::GetPairComponent): n the front-panel GUI, n + 1 the
// properties GUI, n + 2 and n + 3 the front panel's receiver and sender, n + 4 the properties
// sender. The open properties panels of components are not modules of their own yet, so paths
// do not pass through them.
//
// The operations that reach component classes of the families above this layer (the Ruby
// component's deferred deletion, the teaching goal's rename) are defined with the editor, in
// editor/CSchematicItemFamilies.cpp.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

namespace Gdiplus
{
class Graphics;
}

class CInst;
class CInstCustom;
class CInstInput;
class CInstOutput;
class CLink;
class CSchematicLink;
struct HitRecord;

// A component size in grid units.
struct GridSize
{
    int width = 0;
    int height = 0;
};

class CSchematicItem
{
  public:
    // The type id of the Ruby component, whose connector rows start one unit higher.
    static constexpr int kRubyEditTypeId = 1110;
    // Connector type 41, an output the editor never links from.
    static constexpr int kInvisibleConnectorType = 41;

    CSchematicItem() = default;
    explicit CSchematicItem(CInst* component) : m_pInst(component) {}

    // ---- identity ----
    CInst* GetInst() const { return m_pInst; }
    bool IsNone() const { return m_pInst == nullptr; }
    friend bool operator==(const CSchematicItem& a, const CSchematicItem& b)
    {
        return a.m_pInst == b.m_pInst;
    }
    // Index of the first entry naming the same component; -1 when absent.
    int IndexIn(const std::vector<CSchematicItem>& items) const;
    // Orders by the rounded zoom-1 rectangle's position, x first; no item counts as (0, 0).
    static bool LessByPosition(const CSchematicItem& a, const CSchematicItem& b);
    // The component's type id, 0 for no item or no type description.
    int16_t GetTypeId() const;
    // The item of the component's parent module (no item when unparented).
    CSchematicItem GetParentModule() const;
    // The editor's module test: only modules answer true.
    bool HasRules() const;
    bool GetModuleViewFlag() const { return HasRules(); }
    // The component as a module, null for anything else.
    CInstCustom* AsModule() const;

    // ---- names ----
    // The component's caption (empty for no item).
    CString GetName() const;
    CString GetHelp() const;
    // The tooltip: title (the type name; a module's caption or help component's text; " (R&D)"
    // for beta primitives), then a line break and the help text when there is one
    // (schematic/CSchematicItemTooltip.cpp).
    CString GetTooltip() const;
    // The rename box's text: for module inputs and outputs the caption, then backslash-n and
    // the connector label ("<0>" stands for an empty label part); else the caption.
    CString GetEditName() const;
    void SetEditName(const CString& text);
    // The name label above the box in view pixels, measured (Arial, 1.1 x zoom) on the
    // Graphics (null: without a surface); LabelContains: left and top edges inside.
    Gdiplus::RectF GetLabelRect(const Gdiplus::Graphics* measure, float zoom) const;
    // The same with the label's line height given (LabelLineHeight: the same for every item
    // at a zoom, so a caller that places many labels measures it once).
    Gdiplus::RectF GetLabelRect(const Gdiplus::Graphics* measure, float zoom,
                                float lineHeight) const;
    static float LabelLineHeight(const Gdiplus::Graphics* measure, float zoom);
    bool LabelContains(const Gdiplus::Graphics* measure, Gdiplus::PointF p, float zoom) const;

    // ---- geometry ----
    // The component's rectangle at zoom 1, each field rounded (add 0.5, truncate).
    Gdiplus::Rect GetIntRect() const;
    // That rectangle, every field times the zoom.
    Gdiplus::RectF GetRect(float zoom) const;
    // GetRect, less 3 x 1 units for a module that shows no module GUI body.
    Gdiplus::RectF GetBodyRect(float zoom) const;
    HitRecord* HitTestComponent(Gdiplus::PointF viewPoint, float zoom) const;
    // What the component's hit record names for the point: its cursor kind and, for a
    // module, the tip its panel gives there (else empty). False when the component does not
    // answer the hit test.
    bool HitTestCursor(Gdiplus::PointF viewPoint, float zoom, int* cursorKind, CString* tip) const;
    bool ContainsPanelPoint(Gdiplus::PointF viewPoint, float zoom) const;
    // The bottom-right resize square (one zoom unit, plus the pixel beyond the edges).
    bool HitTestSizeHandle(Gdiplus::PointF viewPoint, float zoom) const;
    // The properties grip of a module with a properties GUI.
    bool HitTestPanelGrip(Gdiplus::PointF viewPoint, float zoom) const;
    bool IsResizable() const;
    void MoveBy(int dx, int dy) const;
    // Values below 3 become 2 (written back into size), then the component takes the size.
    void SetSize(GridSize& size) const;
    // The rounded zoom-1 size plus the rounded deltas, each at least 2.
    void ResizeBy(float dx, float dy) const;
    // Draws the component at the zoom with the world transform moved by -offset.
    void DrawTranslated(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) const;

    // ---- connectors ----
    int GetInputCount() const;
    int GetOutputCount() const;
    int GetConnectorCount() const { return GetInputCount() + GetOutputCount(); }
    bool IsValidInputIndex(int i) const { return i >= 0 && i < GetInputCount(); }
    bool IsOutputIndex(int i) const { return i >= GetInputCount() && i < GetConnectorCount(); }
    // Input i (input index) and output i (combined index); null out of range.
    CInstInput* InputAt(int i) const;
    CInstOutput* OutputAt(int combined) const;
    // A module's boundary component for connector combined; null otherwise.
    CInst* BoundaryOf(int combined) const;
    int GetInputType(int i) const;
    int GetOutputType(int combined) const;
    int GetConnectorType(int combined) const;
    bool IsInputLinked(int i) const;
    bool IsConnectorLinked(int combined) const;
    // A module's connectors are labelled by its boundary components (label, else caption).
    CString GetConnectorLabel(int combined) const;
    void SetConnectorLabel(int combined, const CString& text) const;
    // The square of side 2 x zoom around the connector's grid position times the zoom.
    Gdiplus::RectF GetConnectorRect(int combined, float zoom) const;
    Gdiplus::PointF GetConnectorCentre(int combined, float zoom) const;
    // The first connector whose centre lies strictly within one zoom of the point on both
    // axes (inputs first); an Invisible output ends the search with -1. -1 for none.
    int HitTestConnector(Gdiplus::PointF viewPoint, float zoom) const;
    bool CanChangeConnectorType(int combined) const;
    std::vector<int> GetConnectorTypeChoices(int combined) const;
    void SetConnectorType(int combined, int type) const;
    bool HasUserConnectors() const;
    // User connectors. AddInput (i = -1 or an input index) inserts at i + 1 with the type of
    // input i (the type of the input it precedes for the front, 1 for an empty list);
    // AddOutput (a combined output index, or -2 for the front) likewise.
    CInstInput* AddInput(int i) const;
    CInstOutput* AddOutput(int combined) const;
    // Taken out of the list (not deleted) with their links kept for RestoreInput/RestoreOutput;
    // RemoveOutput takes -1 for the first output.
    CInstInput* RemoveInput(int i) const;
    CInstOutput* RemoveOutput(int combined) const;
    void RestoreInput(CInstInput* input) const;
    void RestoreOutput(CInstOutput* output) const;
    bool CanMoveConnector(int combined, bool up) const;
    void MoveConnector(int combined, bool up) const;
    void UpdateParentConnectors() const;
    void RemoveFromParent() const;
    void RestoreIntoParent() const;
    // Puts items taken out back as RestoreIntoParent on each, the last first, would: every
    // module takes its items back into its list at once (CModuleContents::PutBack), then each
    // item, the last first, is reattached to its links and its module updates its connectors,
    // under the quiet marks of the modules (QuietTriggerBatch). A link put back reaches only
    // what is listed already.
    static void RestoreIntoParents(const std::vector<CSchematicItem>& items);

    // ---- links ----
    // A new link from output `combined` to input j of target; with positions >= 0 the link
    // takes that place in the connector's list. Null when an end is missing.
    CLink* CreateLink(int combined, const CSchematicItem& target, int j, bool notify,
                      int outputPosition = -1, int inputPosition = -1) const;
    // The links of the inputs and/or outputs in list order; a link to itself is listed once.
    std::vector<CSchematicLink> GetLinks(bool inputs, bool outputs) const;
    CSchematicLink GetTopInputLink(int i) const;
    CLink* FindInputLinkFrom(int i, const CSchematicItem& source, int combined) const;
    int GetInputLinkPositionFrom(int i, const CSchematicItem& source, int combined) const;
    CLink* DisconnectInputLinkFrom(int i, const CSchematicItem& source, int combined) const;
    CLink* DisconnectTopInputLink(int i) const;
    bool MoveInputLink(int i, int from, int to) const;
    bool MoveTopLinkTo(int i, const CSchematicItem& target, int j) const;
    // Whether a link between connector i and target's input j would join poly stream end
    // points that do and do not take part in voices.
    bool WouldMixPolyEndPoints(int combined, const CSchematicItem& target, int j) const;
    void ReLinkStreamInputs() const;

    // ---- module and wireless operations (schematic/CSchematicItemModule.cpp) ----
    // Rules over modules, or over wireless components (401 sender, 402 receiver, 419 the
    // sender of a module's panel pairs); every other item answers false, 0 or none and
    // ignores commands, unless a comment says otherwise.
    int GetModuleId() const; // the id when positive, else 0
    void SetModuleId(int id) const;
    bool HasModuleId() const;
    bool HasSameModuleId(const CSchematicItem& other) const;
    bool HasDuplicateModuleId() const;
    // A module without a positive id takes the engine's next free one.
    void EnsureModuleId() const;
    // 0 without an id; else 1 plus the other modules of the engine's tree with the same id
    // (none counted while the module is dragged).
    int CountSyncedCopies() const;
    // The item, or its nearest ancestor module, that is a module with a duplicate id.
    CSchematicItem GetSyncedModule() const;
    float GetModuleZoom() const;          // 8 for anything but a module
    void SetModuleZoom(float zoom) const; // at least 1
    Gdiplus::PointF GetModuleViewOrigin() const;
    void SetModuleViewOrigin(float x, float y) const;
    bool EnterModule() const;
    bool HasModuleGui() const;
    bool HasEditablePanel() const { return HasModuleGui(); }
    // True unless a module that shows a GUI has its panel-edit lock set.
    bool AllowsGuiEdit() const;
    void ToggleEditPanel() const;
    bool IsPropertiesPinned() const;
    void SetPropertiesPinned(bool pinned) const;
    bool HasFrontPanelGuis() const;
    bool HasPropertiesGui() const;
    bool IsOwnGuiActive() const;
    bool IsPanelMinimized() const;
    bool HasCollapsibleGui() const;
    // A GUI is the module's body and its attached-edge flags meet the bits.
    bool HasGuiFlag(int bits) const;
    bool CanToggleFrontPanel() const;
    bool CanShowProperties() const;
    bool HasAutoFrontPanel() const;
    bool HasAutoPropertiesPanel() const;
    void ToggleAutoFrontPanel() const;
    void ToggleAutoPropertiesPanel() const;
    void ToggleProperties() const;
    void ToggleMinimize() const;
    // The show-in-parent flag of the module's first front-panel GUI.
    bool IsShownInParent() const;
    void SetShownInParent(bool shown) const;
    CSchematicItem GetAutoModuleGui() const;
    CSchematicItem GetAutoModuleGuiWirelessIn() const;
    CSchematicItem GetAutoModuleGuiWirelessOut() const;
    CSchematicItem GetAutoPanelGui() const;
    CSchematicItem GetAutoPanelGuiWirelessOut() const;
    Gdiplus::RectF GetPanelRect(float zoom) const;
    void SetPanelRect(const Gdiplus::RectF& view, float zoom) const;
    Gdiplus::PointF GetPanelOffset(float zoom) const;
    bool HasPanelWirelessSender() const;
    void ResolveWireless() const;
    // The open properties panels of the module tree made anew (the engine's panel-building
    // flag raised), their "Properties" senders re-resolved, then the panels triggered.
    void RebuildPropertiesPanels() const;
    // The View senders named "Properties" of the module tree let go of their receivers, or
    // collect them again.
    void DisconnectPropertiesWireless() const;
    void RelinkPropertiesWireless() const;
    bool HasOnlyStreamOrMidiConnectors() const;
    // Modules plus primitives, and links, of the module tree outside properties panels.
    void CountModuleContents(int* components, int* links) const;
    // Same component and link counts, pairwise the same types, positions and connector link
    // counts, modules compared level by level; link ends are not compared.
    bool HasSameStructure(const CSchematicItem& other) const;
    void SetModuleDragging() const;
    void ClearModuleDragging() const;
    void ExportExecutable() const;
    void ExportVstPlugin() const;
    bool GetWirelessType() const;
    bool IsWirelessSender() const;
    bool IsPanelWirelessSender() const;
    // Steps through the cycle self, partner 1 .. partner n, self (a receiver's senders, a
    // sender's receivers); self without partners; no item when current is none of them.
    CSchematicItem GetNextWirelessPartner(const CSchematicItem& current) const;
    CSchematicItem GetPreviousWirelessPartner(const CSchematicItem& current) const;
    // 0 for the item itself, k for partner k (from 1), -1 otherwise; count and isReceiver
    // are set for every wireless item (0 and false for others).
    int GetWirelessPartnerIndex(const CSchematicItem& other, int* count, bool* isReceiver) const;
    std::vector<CSchematicItem> GetWirelessPartners() const;
    void TriggerWirelessReceiver() const;
    void TriggerWirelessSender() const;
    void RelinkWirelessAs(int type, const CString& name) const;
    // In a module's contents only: the parent re-resolves what this component's first
    // connector (the first input, else the first output) reaches, with that connector's type
    // before its last change (0 when unchanged) and the component's name.
    void UpdateWirelessLinks() const;

    // ---- mouse forwarding: the point / zoom in the module plane; the result byte ----
    int SendMouse(int kind, Gdiplus::PointF viewPoint, float zoom, float wheelNotches = 0) const;
    int SendLButtonDown(Gdiplus::PointF p, float zoom) const { return SendMouse(0, p, zoom); }
    int SendLButtonUp(Gdiplus::PointF p, float zoom) const { return SendMouse(1, p, zoom); }
    int SendCaptureRelease(Gdiplus::PointF p, float zoom) const { return SendMouse(2, p, zoom); }
    int SendMouseLeave(Gdiplus::PointF p, float zoom) const { return SendMouse(3, p, zoom); }
    int SendMouseMove(Gdiplus::PointF p, float zoom) const { return SendMouse(4, p, zoom); }
    int SendRButtonDown(Gdiplus::PointF p, float zoom) const { return SendMouse(5, p, zoom); }
    int SendRButtonUp(Gdiplus::PointF p, float zoom) const { return SendMouse(6, p, zoom); }
    int SendLButtonDblClk(Gdiplus::PointF p, float zoom) const { return SendMouse(7, p, zoom); }
    int SendRButtonDblClk(Gdiplus::PointF p, float zoom) const { return SendMouse(8, p, zoom); }
    int SendMouseWheel(Gdiplus::PointF p, float zoom, float notches) const
    {
        return SendMouse(9, p, zoom, notches);
    }
    int SendCapturedMouseWheel(Gdiplus::PointF p, float zoom, float notches) const
    {
        return SendMouse(10, p, zoom, notches);
    }

    // ---- editing and lifetime ----
    bool CanEditInPlace() const;
    void BeginEditInPlace() const;
    CSchematicItem CloneInto(const CSchematicItem& target) const;
    CSchematicItem CloneInPlace() const;
    // Deletes the component with the engine's deleting flag raised (a Ruby component is
    // released for its deferred deletion instead).
    void DeleteComponent() const;

    // ---- index paths ----
    // The path elements (without the count) from the root module to this item, leaf first;
    // empty (and true) for the root itself; false when the item does not lie below the root.
    // While the root's engine writes an export, modules excluded from export are not counted
    // and a path through one (or to one) fails. A properties panel's module is left through the
    // component that owns the panel, whose path goes on from its place.
    bool BuildPathTo(const CSchematicItem& root, std::vector<int32_t>& path) const;
    // The item at this item's place below `enclosing`, found inside `copy` (a synchronised
    // copy of it): the copy itself for the enclosing module; no item when this item does not
    // lie below `enclosing` or the copy lacks the place.
    CSchematicItem MapToModuleCopy(const CSchematicItem& enclosing,
                                   const CSchematicItem& copy) const;
    // The item's top module is the module of a properties panel bound to its owner.
    bool FlagOwningPanelOpen() const;

    CInst* m_pInst = nullptr;
    uint8_t m_highlight = 0;

  private:
    void RenumberInputs() const;
    void RenumberOutputs() const;
    int16_t ConnectorRowOffset(int index) const;
};

// Follows path = {n, element 1 .. element n} from the root, element n first; false for a null
// path, a count below 1, a missing component or an index out of range. An element taken at a
// component that is no module goes into its open properties panel (the panel's module is made
// when the record has none); a closed panel ends the path.
bool ResolveItemPath(CSchematicItem* out, const CSchematicItem& root, const int32_t* path);
// Puts a disconnected link back into both connectors' lists and its module's; false for null.
bool ReconnectLink(CLink* link);
