// CPanelEditArea: the state, hit tests and painting of the front-panel layout overlay that the
// schematic window draws over a module's panel while the user lays the panel out. It knows
// which module's panel is edited (the requested module), which module inside it the user
// entered (the shown module, with the stack of modules entered on the way), the GUI items of
// the shown panel (the module GUIs it shows, GuiItemSelection) and which of them are selected,
// and the GUI components the shown module's active module GUI hands its view to, with the one
// the z-order commands act on. It changes only its own state: the edits of the panel itself
// (moves, resizes, alignment, order) are the window's actions.
//
// Coordinates: GUI item areas are panel units (grid squares); the view shows them times the
// zoom. View points are the schematic pixels of the module in view; the panel origin in them is
// GetPanelOrigin. Every operation that needs a shown module, a selection or one selected item
// does nothing (or answers 0, -1, false or the empty rectangle) without one.
//
// The GUI components of a panel are the components linked from its module GUI's output 0, in
// that output's link order, which is the order they draw in; GuiItemRef names one with that
// output as its container, and the z-order moves its link in the output's list.
#pragma once

#include "gui/GuiValues.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"
#include "schematic/CSchematicItem.h"

#include <vector>

namespace Gdiplus
{
class Graphics;
}

class CInstOutput;

// One GUI component of a panel in its container's drawing order.
struct GuiItemRef
{
    CInst* component = nullptr;
    CInstOutput* container = nullptr;

    bool IsEmpty() const { return !component || !container; }
    // The component's place in the container's drawing list; -1 when empty or not found.
    int GetOrderIndex() const;
    // The container's item count less one; 0 when empty.
    int GetTopIndex() const;
    bool CanMoveForward() const;
    bool CanMoveBack() const;
    // Moves the component to the index, shifting those between; nothing when empty, with
    // fewer than two items, for the current index or an index outside the list.
    void SetOrderIndex(int index) const;
};

class CPanelEditArea
{
  public:
    // Handle codes (HitTestItemHandle) and corner codes (HitTestItemEdge).
    enum : int
    {
        kHandleLeft = 1,
        kHandleTop = 2,
        kHandleRight = 4,
        kHandleBottom = 8,
        kCornerTopLeft = 1,
        kCornerTopRight = 2,
        kCornerBottomLeft = 4,
        kCornerBottomRight = 8,
    };
    // Panel units to pixels in the readout with "Show Measurements in Pixels".
    static constexpr float kPixelsPerUnit = 8.0f;

    CPanelEditArea() = default;

    // ---- set-up ----
    // A new area for the module item (none: an empty area).
    static CPanelEditArea InitFromItem(const CSchematicItem& module);
    void SetModule(const CSchematicItem& module);
    CSchematicItem GetModule() const { return m_requestedModule; }
    CSchematicItem GetShownModule() const { return m_shownModule; }
    void LoadModule(const CSchematicItem& module);
    void GoBack();
    bool IsHidden() const { return m_bHidden != 0; }
    void SetHidden(bool hidden) { m_bHidden = hidden ? 1 : 0; }

    // ---- coordinates ----
    Gdiplus::PointF GetPanelOrigin(float zoom) const;
    Gdiplus::PointF ViewToPanel(Gdiplus::PointF view, float zoom) const;
    // The shown module's panel rectangle at the zoom, at (0, 0).
    Gdiplus::RectF GetPanelRect(float zoom) const;

    // ---- selection (view points) ----
    bool HitTestGuiItem(Gdiplus::PointF view, float zoom, GuiItemSelection* out) const;
    bool SelectItemAt(Gdiplus::PointF view, float zoom);
    // Shift toggles; Alt on a selected item selects the next one below it under the point.
    bool ClickSelect(Gdiplus::PointF view, float zoom);
    bool FindNextItemAt(Gdiplus::PointF view, float zoom, const GuiItemSelection* after,
                        GuiItemSelection* out) const;
    void ToggleItemSelection(const GuiItemSelection& item);
    void SelectItemsInsideRect(Gdiplus::RectF view, float zoom, bool add);
    void SelectItemsTouchingRect(Gdiplus::RectF view, float zoom, bool add);
    bool SelectGuiComponentAt(Gdiplus::PointF view, float zoom);
    void OffsetSelectedItems(Gdiplus::PointF viewOffset, float zoom);
    // With one selected item whose module lies in the schematic: that module GUI.
    CSchematicItem GetSelectedGuiModule() const;
    bool IsSelected(const GuiItemSelection& item) const;
    const std::vector<GuiItemSelection>& GetSelection() const { return m_selection; }
    const std::vector<GuiItemSelection>& GetGuiItems() const { return m_guiItems; }
    const std::vector<GuiItemRef>& GetGuiComponents() const { return m_guiComponents; }
    const GuiItemRef& GetOrderTarget() const { return m_orderTarget; }

    // ---- geometry for the window (pixels at the zoom) ----
    // Relative to the panel origin.
    Gdiplus::RectF GetSelectionBounds(float zoom) const;
    Gdiplus::RectF GetReadoutRect(float zoom) const;
    // In view pixels.
    Gdiplus::RectF GetScreenAreaRect(float zoom) const;
    // What the overlay of the selection covers, in view pixels less the offset.
    Gdiplus::RectF GetRedrawRect(Gdiplus::PointF offset, float zoom) const;
    CString GetReadoutText() const;

    // ---- hit tests (view points) ----
    bool HitTestArea(Gdiplus::PointF view, float zoom) const;
    // 0 left, 1 top, 2 right, 3 bottom; -1 for none or while a nested panel is shown.
    int HitTestAreaEdge(Gdiplus::PointF view, float zoom) const;
    int HitTestItemHandle(Gdiplus::PointF view, float zoom) const;
    int HitTestItemEdge(Gdiplus::PointF view, float zoom) const;
    // The readout text's box, measured on `measure` (null: without a surface).
    bool HitTestReadout(const Gdiplus::Graphics* measure, Gdiplus::PointF view, float zoom) const;

    // ---- painting: view pixels less the offset ----
    void Paint(Gdiplus::Graphics* g, float zoom, Gdiplus::PointF offset) const;

  private:
    struct Handle
    {
        int code;
        Gdiplus::RectF square;
    };
    // The handle squares of the single selected item (relative to the panel origin).
    std::vector<Handle> GetHandles(float zoom) const;
    std::vector<GuiItemSelection> CollectItems(Gdiplus::RectF view, float zoom, bool inside) const;
    void SetSelectionTo(const GuiItemSelection& item);
    CInst* NestedGui(const CSchematicItem& module) const;
    void PaintItems(Gdiplus::Graphics* g, float z) const;
    void PaintSingleSelection(Gdiplus::Graphics* g, Gdiplus::RectF r, const GuiItemSelection& item,
                              float z) const;
    void PaintBorder(Gdiplus::Graphics* g, Gdiplus::RectF panel, float z) const;

    CSchematicItem m_requestedModule;
    CSchematicItem m_shownModule;
    std::vector<CSchematicItem> m_moduleStack;
    uint8_t m_bHidden = 0;
    std::vector<GuiItemSelection> m_guiItems;
    std::vector<GuiItemSelection> m_selection;
    std::vector<GuiItemRef> m_guiComponents;
    GuiItemRef m_orderTarget;
};
