// CSchematicModifier: the view model of one schematic editor window. It knows which engine the
// window shows and, through the engine, which module is in view; the selection (in selection
// order, each component once); the path of modules from the root down to the deepest one
// visited (shared with the navigator); the F-key hotkeys; the insertion point for new
// components; and the panel background of an exported application. Scroll origin and zoom
// belong to each module (CInstCustom::m_scrollX/m_scrollY/m_zoom), so switching modules
// restores each one's own view.
//
// Coordinates: grid units (what components keep); schematic pixels (grid units times the zoom
// of the module in view; a module's extent is 1024 units each way); client pixels (schematic
// pixels less the view origin). The zoom is stored as a whole number of at least 1 and reads 8
// without a module in view; the origin is stored rounded to whole pixels, half away from zero.
// Without an engine every operation does nothing or answers its neutral value.
//
// The view model reaches its window, the navigator and the info pane only through the small
// interfaces of editor/ISchematicViewWindow.h (pointers, not owned), reads Shift, Ctrl and Alt
// through the editor's one key seam (schematic/ModifierKeys.h), and runs on the window's
// thread without a lock of its own.
//
// Its operations are spread over several files: the view state here (CSchematicModifier.cpp),
// hit tests and selection (CSchematicModifierSelection.cpp), painting
// (CSchematicModifierPaint.cpp), editing (CSchematicModifierEdit.cpp), module navigation and
// link navigation (CSchematicModifierNavigation.cpp), link rules
// (CSchematicModifierLinkRules.cpp) and the module action bar
// (CSchematicModifierActionBar.cpp).
#pragma once

#include "editor/ISchematicViewWindow.h"
#include "editor/ToolboxEntry.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CObject.h"
#include "schematic/CSchematicItem.h"
#include "schematic/CSchematicLink.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CSynth;
class CInstCustom;
class CAction;
class SchematicHitIndex;

namespace Gdiplus
{
class Pen;
}

struct ModulePathEntry
{
    CInstCustom* module = nullptr; // not owned
    std::unique_ptr<NavigatorThumbnail> thumbnail;
};

class CSchematicModifier : public CObject
{
  public:
    // A module's drawable extent in grid units, each way.
    static constexpr int kExtentUnits = 1024;
    // The zoom that reads without a module in view.
    static constexpr float kNoModuleZoom = 8.0f;

    explicit CSchematicModifier(ISchematicViewWindow* window);
    ~CSchematicModifier() override;
    CSchematicModifier(const CSchematicModifier&) = delete;
    CSchematicModifier& operator=(const CSchematicModifier&) = delete;
    const char* GetRuntimeClassName() const override { return "CSchematicModifier"; }

    // ---- lifecycle ----
    // Stores the engine and rebuilds the module path; in run mode 1 the panel background
    // becomes white, or the colour of the first application-background component.
    void AttachSynth(CSynth* engine);
    CSynth* GetSynth() const { return m_pSynth; }
    void SetNavigator(ISchematicNavigator* navigator);
    void SetInfoPane(ISchematicInfoPane* pane);
    // The module path from the root to the module in view, each entry without a thumbnail.
    void RebuildModulePath();

    // ---- queries ----
    CSchematicItem GetCurrentModule() const;
    CSchematicItem GetRootModule() const;
    CInstCustom* GetViewedModule() const;
    float GetZoom() const;
    Gdiplus::PointF GetViewOrigin() const;
    // An engine is attached and the run mode is 1 (application) or 2 (plugin).
    bool IsPanelOnlyMode() const;
    bool IsKeyboardMidiInput() const;
    bool HasLinkNavigation() const;
    void ClearLinkNavigation();

    // ---- coordinates (the origin of the module in view) ----
    Gdiplus::PointF SchematicToClient(Gdiplus::PointF p) const;
    Gdiplus::RectF SchematicRectToClient(Gdiplus::RectF r) const;
    Gdiplus::PointF ClientToSchematic(Gdiplus::PointF p) const;
    Gdiplus::PointF ClientPointToSchematic(Gdiplus::Point p) const;
    Gdiplus::RectF ClientRectToSchematic(Gdiplus::RectF r) const;
    // (left, top, right, bottom) to (x, y, width, height), plus the origin.
    Gdiplus::RectF ClientIntRectToSchematic(int left, int top, int right, int bottom) const;

    // ---- scrolling and zoom ----
    void SetViewOrigin(Gdiplus::PointF origin);
    // Schematic pixels; each coordinate kept in 0 .. (1024 - 5) x zoom.
    void ScrollBy(float dx, float dy);
    // Sets the origin, then scrolls by the deltas in grid units.
    void ScrollView(Gdiplus::PointF origin, float dx, float dy);
    void SetZoom(float zoom, bool updatePane);
    void ZoomAt(Gdiplus::PointF origin, float zoom);
    void ResetView();
    // The zoom a request stores: max(1, zoom) rounded half away from zero.
    static float StoredZoom(float requested);

    // ---- insertion point ----
    void SetInsertionPoint(Gdiplus::PointF client);
    Gdiplus::PointF GetInsertionPoint() const { return m_insertPos; }

    // ---- engine pass-throughs ----
    void ForwardKeyDown(int key, int repeat, int flags);
    void ForwardKeyUp(int key, int repeat, int flags);
    void SetModified(bool modified);

    // ---- notifications ----
    void RefreshNavigator(int mode);
    // sender: the window or the navigator that caused the change (null: neither).
    void NotifyViews(const void* sender);
    void SuspendNavigator();
    void ResumeNavigator();

    // ---- hit tests (schematic pixels) ----
    // The components and links of the module in view are looked up in a spatial index
    // (editor/SchematicHitIndex.h) that checks itself against the module on every call; the
    // ...ByWalk forms test every item in turn and give the same answers.
    bool HitTest(Gdiplus::PointF point, CSchematicItem* out) const;
    bool HitTestByWalk(Gdiplus::PointF point, CSchematicItem* out) const;
    // The first link of the module's list whose route passes within `tolerance` of the point.
    bool FindLinkAt(Gdiplus::PointF point, float tolerance, CSchematicLink* out) const;
    bool FindLinkByWalk(Gdiplus::PointF point, float tolerance, CSchematicLink* out) const;
    // The index itself (what its tests watch).
    SchematicHitIndex& GetHitIndex() const;

    // ---- selection ----
    bool IsSelected(const CSchematicItem& item) const;
    void SetSelected(const CSchematicItem& item, bool on);
    void SelectAt(int x, int y, bool toggle);
    void ClearSelection(bool switchBack);
    void SelectItemsInsideRect(Gdiplus::RectF r, bool add);
    void SelectItemsTouchingRect(Gdiplus::RectF r, bool add);
    bool IsModuleSelected() const;
    bool AreAllSelectedModules() const;
    const std::vector<CSchematicItem>& GetSelection() const { return m_selection; }
    void GetSelectedComponents(std::vector<CInst*>* out) const;

    // ---- bounds ----
    Gdiplus::RectF GetItemsBounds(const std::vector<CSchematicItem>& items, bool withInnerLinks,
                                  bool withLabels, bool withSelectionLinks) const;
    Gdiplus::RectF GetSelectionRect(bool withInnerLinks, bool withLabels,
                                    bool withSelectionLinks) const;
    std::vector<CSchematicLink> GetSelectionLinks() const;
    std::vector<CSchematicLink> GetModuleLinks() const;
    // The components of the module in view, in its order, whose rectangle lies inside (edges
    // may touch) or strictly overlaps the normalised rectangle.
    std::vector<CSchematicItem> GetItemsInRect(Gdiplus::RectF r, bool inside) const;

    // ---- stepping ----
    CSchematicItem GetNextComponent(const CSchematicItem& item) const;
    CSchematicItem GetPreviousComponent(const CSchematicItem& item) const;
    // Tab and Shift+Tab: with one selected module that has synchronised copies, the next (or
    // previous) copy in tree order, else the next (previous) component that edits in place.
    void SelectNextLinked(const CSchematicItem& from);
    void SelectPreviousLinked(const CSchematicItem& from);
    // The modules below root (depth first) that share module's positive module id.
    void CollectSyncedModules(const CSchematicItem& root, const CSchematicItem& module,
                              std::vector<CSchematicItem>* out, bool includeSelf) const;
    // The synchronised-copy cycle's position and length (0, 0 before the first step).
    int GetCycleIndex() const;
    int GetCycleCount() const { return m_cycleCount; }
    bool IsSingleOwnGuiActive() const;
    void ResetSelectedModulePanels();
    void SetPropertiesPinnedOnSelected(bool pinned);

    // ---- painting (client pixels) ----
    void PaintModule(Gdiplus::Graphics* g, Gdiplus::RectF client);
    void PaintSchematicRect(Gdiplus::Graphics* g, Gdiplus::RectF clip, bool showConnectorLabels);
    void PaintWholeExtent(Gdiplus::Graphics* g);
    void PaintGuiItems(Gdiplus::Graphics* g, const std::vector<CSchematicItem>& items);
    void Paint(Gdiplus::Graphics* g, Gdiplus::RectF clip, bool decorate, bool modulesOnly,
               bool showConnectorLabels, bool bandSelecting);
    void PaintGrid(Gdiplus::Graphics* g, Gdiplus::RectF area, Gdiplus::PointF origin);
    void PaintConnectorLabels(Gdiplus::Graphics* g);
    // The label box of connector i (combined) of the item, schematic pixels.
    Gdiplus::RectF GetConnectorLabelRect(const CSchematicItem& item, int connector) const;
    Gdiplus::RectF GetInputLabelsRect(const CSchematicItem& item) const;
    Gdiplus::RectF GetOutputLabelsRect(const CSchematicItem& item) const;
    // What the selection overlay can touch, schematic pixels; empty without a selection.
    Gdiplus::RectF GetSelectionPaintRect(bool withLinks) const;
    // Flashes the selection once: the first item's highlight byte for 150 ms.
    void BlinkSelection();
    // The caption drawn on a selected module ("x%d " and "(%d/%d)").
    CString GetSelectionCaption(const CSchematicItem& item) const;
    // The client area clipped to the module's extent.
    Gdiplus::RectF GetVisibleExtent(Gdiplus::RectF client, Gdiplus::PointF origin) const;

    // ==== editing, navigation, link rules, action bar ====
    // ---- editing operations (CSchematicModifierEdit.cpp); deltas and points in schematic
    // pixels, divided by the zoom of the module in view ----
    // Moves by the deltas truncated to whole units, with the bend points of the links among
    // the items; the insertion point goes 4 units right of the items' bounds.
    void MoveItems(const std::vector<CSchematicItem>& items, float dx, float dy);
    void OffsetSelection(float dx, float dy, bool refreshNavigator);
    void DuplicateSelection(float dx, float dy);
    // Only the first item: max(2, size + round(delta / zoom)) each way.
    void ResizeItems(const std::vector<CSchematicItem>& items, float dw, float dh);
    void ResizeSelection(float dw, float dh);
    // Takes the items out of their modules (delete, cut); the path, hotkeys and return module
    // forget removed modules; the selection is cleared.
    void DetachItems(const std::vector<CSchematicItem>& items);
    // Puts detached items back, last first, under the engine lock.
    void ReattachItems(const std::vector<CSchematicItem>& items);
    // visible: the window's visible client rectangle.
    CSchematicItem CreateFromToolboxItem(const ToolboxEntry& entry, Gdiplus::Rect visible);
    CSchematicItem CreateAtPoint(Gdiplus::PointF point, const ToolboxEntry& entry);
    CSchematicItem CreateToolboxItemAt(const CSchematicItem& module, Gdiplus::PointF point,
                                       const ToolboxEntry& entry);
    CSchematicItem CreateComponentAt(const CSchematicItem& module, Gdiplus::PointF point,
                                     int typeId);
    // -1 no rule applies, 0 refused, 1 allowed; 0 without an engine.
    int CanPlaceType(int typeId) const;
    bool IsTypePlaceable(int typeId) const { return CanPlaceType(typeId) != 0; }
    int CanPlaceToolboxItem(const ToolboxEntry& entry) const;
    // A new module in the first item's module holding copies of the items and their links,
    // with a module input (output) per outside source output (target input).
    CSchematicItem MakeModule(const std::vector<CSchematicItem>& items);
    // The copies of an action for every other module of the tree with the module's id and
    // structure, each joined to the action before it (CSchematicModifierSync.cpp); none for a
    // module without an id.
    std::vector<std::unique_ptr<CAction>> CreateSyncActions(const CAction& action,
                                                            const CSchematicItem& module) const;

    // ---- module navigation and hotkeys (CSchematicModifierNavigation.cpp) ----
    bool EnterModule(const CSchematicItem& module);
    bool GoToParentModule();
    void GoToModule(const CSchematicItem& module);
    bool GoToPathIndex(int index);
    bool GoForward() { return GoToPathIndex(m_pathIndex + 1); }
    void TruncateModulePath(const CSchematicItem& module);
    // F1 = 112 .. F24 = 135.
    void BindHotkey(int key);
    void JumpToHotkey(int key);
    CString GetHotkeyName(const CSchematicItem& module) const;
    CString GetPathEntryKeyName(int index) const;
    void RemoveHotkeysInside(const CSchematicItem& module);
    // Link navigation through wireless partners: item (when wireless) becomes anchor and
    // cursor; the cursor steps to the next (previous) partner and is shown selected.
    void StepLinkNavigationForward(const CSchematicItem& item);
    void StepLinkNavigationBack(const CSchematicItem& item);
    // The cursor's place among the anchor's partners (0 the anchor itself); -1 without both.
    int GetLinkNavigationPosition(int* count, bool* fromReceiver) const;
    // One item per kind: the items, or with one module all components inside it; refills
    // the engine's kinds list.
    std::vector<CSchematicItem> CollectDistinctKinds(const std::vector<CSchematicItem>& items);

    // ---- link rules and automatic linking (CSchematicModifierLinkRules.cpp) ----
    bool CanLinkConnectors(const CSchematicItem& source, int sourceConnector,
                           const CSchematicItem& target, int targetInput) const;
    bool CanLinkAtPoints(Gdiplus::PointF from, Gdiplus::PointF to, bool allowExisting) const;
    std::vector<LinkEnds> ProposeInputLinks(const CSchematicItem& item) const;
    std::vector<LinkEnds> ProposeOutputLinks(const CSchematicItem& item) const;
    std::vector<LinkEnds> ProposeAutoLinks(const std::vector<CSchematicItem>& items) const;
    std::vector<LinkEnds> PlanLinkSelected() const;
    bool FindFreeConnectorPair(const CSchematicItem& a, const CSchematicItem& b,
                               const std::vector<LinkEnds>& planned, LinkEnds* out) const;

    // ---- module action bar (CSchematicModifierActionBar.cpp, editor/ActionBar.h) ----
    std::vector<int16_t> GetModuleActionIds() const;
    int GetModuleActionId(int index) const;
    Gdiplus::RectF GetActionBarRect(float x, float y) const;
    Gdiplus::RectF GetActionButtonRect(int index) const;
    int HitTestActionBar(int x, int y) const;
    void PaintActionBar(Gdiplus::Graphics* g, Gdiplus::RectF r);
    void PaintActionIcon(Gdiplus::Graphics* g, int id, Gdiplus::RectF square, Gdiplus::Pen* pen);
    void ToggleEditPanel();
    void ToggleShowInParent();
    bool IsAnyPanelNotInEditMode() const;
    bool IsAnyShownInParent() const;
    void CreateVstFromSelection();
    void CreateStandaloneFromSelection();

    ISchematicInfoPane* m_pInfoPane = nullptr;
    ISchematicNavigator* m_pNavigator = nullptr;
    std::vector<std::unique_ptr<ModulePathEntry>> m_modulePath;
    int32_t m_pathIndex = 0;
    ISchematicViewWindow* m_pWnd = nullptr;
    Gdiplus::PointF m_insertPos{6.0f, 6.0f};
    std::vector<CSchematicItem> m_selection;
    CSynth* m_pSynth = nullptr;
    uint8_t m_bBusy = 0;
    Gdiplus::ARGB m_panelBackColour = 0xFF000000u;
    std::map<int32_t, CSchematicItem> m_hotkeys;
    CSchematicItem m_returnModule;

  private:
    void StepLinked(const CSchematicItem& from, int step);
    // Shows the module (when it is not the one in view) with its path.
    void ShowModule(CInstCustom* module);
    int32_t m_cycleCount = 0;
    // Whether the item's label or (when selected) connector labels take the point.
    bool HitsItem(const CSchematicItem& item, Gdiplus::PointF p, bool selected, bool control,
                  float zoom, bool panelOnly) const;
    // HitTest over the components at the given list positions (ascending; null: all of them).
    bool HitTestAmong(Gdiplus::PointF point, const std::vector<int32_t>* positions,
                      CSchematicItem* out) const;
    bool FindLinkAmong(Gdiplus::PointF point, float tolerance,
                       const std::vector<int32_t>* positions, CSchematicLink* out) const;
    mutable std::unique_ptr<SchematicHitIndex> m_hitIndex;
    void StoreOrigin(Gdiplus::PointF origin);
    void ToggleInSelection(const std::vector<CSchematicItem>& found, bool add);
    Gdiplus::Graphics* MeasuringGraphics() const;
    // ---- painting pieces ----
    void FillExtentBackground(Gdiplus::Graphics* g, Gdiplus::RectF client, Gdiplus::PointF origin);
    void PaintExtentFrame(Gdiplus::Graphics* g, Gdiplus::PointF origin);
    void PaintSelection(Gdiplus::Graphics* g, Gdiplus::RectF clip, bool decorate, bool modulesOnly,
                        bool bandSelecting);
    void PaintSelectionCaption(Gdiplus::Graphics* g, const CSchematicItem& item, Gdiplus::RectF r);
    void PaintNavigationRings(Gdiplus::Graphics* g);
    void PaintRing(Gdiplus::Graphics* g, const CSchematicItem& item, const CString& caption);
    void PaintResizeGrip(Gdiplus::Graphics* g, Gdiplus::RectF r);
};
