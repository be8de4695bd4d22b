/*
 * Holds the state of editing a module's panel: which module was requested, which nested one is
 * shown, its GUI items and components, and the selection. SetModule and LoadModule fill the lists;
 * hit tests, selection and geometry then work from them. Three coordinate spaces meet here: view
 * pixels, pixels relative to the panel origin (selection bounds, handles, readout), and unscaled
 * panel units (item areas). GetPanelOrigin links the first two, and ViewToPanel goes from the
 * first to the last. Both lists run from bottom to top, so point searches walk them backwards.
 */
#include "editor/PanelEditArea.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/LinkList.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/AutoPanelPair.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CLink.h"
#include "schematic/GuiItemSelection.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>
#include <cmath>

using namespace Gdiplus;

namespace
{
// This reach is in view pixels and stays the same at any zoom; the readout sizes below are in
// panel units and are multiplied by the zoom.
constexpr float kEdgeReach = 3.0f;
constexpr float kReadoutWidthUnits = 20.0f;
constexpr float kReadoutHeightUnits = 1.4f;
constexpr float kReadoutGapUnits = 0.5f;
constexpr float kReadoutFontUnits = 1.2f;

RectF AreaRect(const Area& a, float z)
{
    return RectF(a.x * z, a.y * z, a.width * z, a.height * z);
}

// An empty rectangle still counts as a point: joining with one at (0, 0) stretches the result to
// the origin. GetSelectionBounds therefore starts from its first item instead.
RectF Union(const RectF& a, const RectF& b)
{
    const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
    const float r = std::max(a.X + a.Width, b.X + b.Width);
    const float bo = std::max(a.Y + a.Height, b.Y + b.Height);
    return RectF(l, t, r - l, bo - t);
}

// A negative d shrinks the rectangle: d = -2 turns a width of 10 into 6 and moves the left edge in
// by 2.
RectF Grow(const RectF& r, float d)
{
    return RectF(r.X - d, r.Y - d, r.Width + 2 * d, r.Height + 2 * d);
}

// Left and top edges inside, right and bottom outside.
bool Holds(const RectF& r, PointF p)
{
    return r.X <= p.X && p.X < r.X + r.Width && r.Y <= p.Y && p.Y < r.Y + r.Height;
}

bool HoldsArea(const Area& a, PointF p)
{
    return a.x <= p.X && p.X < a.x + a.width && a.y <= p.Y && p.Y < a.y + a.height;
}

// Rectangles that merely share an edge do not overlap, as the comparisons are strict.
bool Overlaps(const RectF& a, const RectF& b)
{
    return a.X < b.X + b.Width && b.X < a.X + a.Width && a.Y < b.Y + b.Height &&
           b.Y < a.Y + a.Height;
}

double TwoDecimals(double v)
{
    return std::round(v * 100.0) / 100.0;
}

CInstCustom* ModuleOf(const CSchematicItem& item)
{
    return item.AsModule();
}

// The module GUI whose view the module's panel components take: the front panel, the
// properties panel, or the body.
CInstModuleGui* ActiveGui(CInstCustom* module, bool fromFrontPanel, bool fromPanel)
{
    // The front panel wins if both flags are set.
    if (fromFrontPanel)
        return module->FindModuleGui();
    return fromPanel ? module->FindPanelGui() : module->m_guiComponent;
}

int CountReachedGuis(CInst* component)
{
    std::vector<RectF> rects;
    GetConnectedGuiRects(component, rects);
    return static_cast<int>(rects.size());
}
} // namespace

// ---- GuiItemRef ----

int GuiItemRef::GetOrderIndex() const
{
    if (IsEmpty())
        return -1;
    // The place in the container's link list is the stacking order. If several links lead to the
    // component, the first one counts; -1 means that none does.
    const LinkVector& links = container->m_links;
    for (size_t i = 0; i < links.size(); ++i)
        if (links[i]->m_pInput && links[i]->m_pInput->m_pOwner == component)
            return static_cast<int>(i);
    return -1;
}

int GuiItemRef::GetTopIndex() const
{
    return IsEmpty() ? 0 : container->GetLinkCount() - 1;
}

bool GuiItemRef::CanMoveForward() const
{
    const int index = GetOrderIndex();
    // The lower bound matters: an index of -1 (not linked) would otherwise pass as below the top.
    return index >= 0 && index < GetTopIndex();
}

bool GuiItemRef::CanMoveBack() const
{
    return GetOrderIndex() > 0;
}

void GuiItemRef::SetOrderIndex(int index) const
{
    // A request that is out of range, or that changes nothing, is ignored rather than clamped.
    const int current = GetOrderIndex();
    if (current < 0 || container->GetLinkCount() < 2 || index == current || index < 0 ||
        index > GetTopIndex())
        return;
    // The container is an output, so it is the output-side order number of the links that goes
    // with this list.
    link_list::Move(container->m_links, current, index, &CLink::m_outputOrder);
}

// ---- set-up ----

CPanelEditArea CPanelEditArea::InitFromItem(const CSchematicItem& module)
{
    CPanelEditArea area;
    if (!module.IsNone())
    {
        // Set before the load, because LoadModule compares against the requested module.
        area.m_requestedModule = module;
        area.LoadModule(module);
    }
    return area;
}

// Asking again for the module already requested leaves the entered nested module and the selection
// alone. Only another module, or having nothing shown, causes a load and clears m_bHidden.
void CPanelEditArea::SetModule(const CSchematicItem& module)
{
    if (module.IsNone())
        LoadModule(module);
    else if (!(module == m_requestedModule) || m_shownModule.IsNone())
    {
        m_requestedModule = module;
        LoadModule(module);
        m_bHidden = 0;
    }
    m_requestedModule = module;
}

void CPanelEditArea::LoadModule(const CSchematicItem& module)
{
    if (module.IsNone())
    {
        m_shownModule = CSchematicItem();
        m_guiItems.clear();
        m_guiComponents.clear();
        m_moduleStack.clear();
        return;
    }
    CInstCustom* m = ModuleOf(module);
    // An item that is no module or has no rules leaves the lists, the selection and the shown
    // module as they were.
    if (!module.HasRules() || !m)
        return;
    // What was shown before this load decides which GUI is read, so this must be worked out before
    // m_shownModule changes. If the requested module itself was on show, both flags are false and
    // the body is used. Otherwise, on a first load too, the properties panel is used when the
    // requested module's own GUI is active, and the front panel when it is not.
    const bool otherShownBefore = !(m_shownModule == m_requestedModule);
    const bool ownGui = m_requestedModule.IsOwnGuiActive();
    const bool fromFrontPanel = otherShownBefore && !ownGui;
    const bool fromPanel = otherShownBefore && ownGui;
    m_guiItems.clear();
    m_guiComponents.clear();
    m->GetGuiItems(&m_guiItems, fromFrontPanel, fromPanel);
    // Gathers the components linked to the GUI's first output, in link order. One with several
    // links is listed once, and each entry keeps the output so that its place can be looked up and
    // changed later.
    if (CInstModuleGui* gui = ActiveGui(m, fromFrontPanel, fromPanel))
        if (CInstOutput* output = gui->GetOutput(0))
            for (CLink* link : output->m_links)
            {
                CInst* component = link->m_pInput ? link->m_pInput->m_pOwner : nullptr;
                const bool listed =
                    std::any_of(m_guiComponents.begin(), m_guiComponents.end(),
                                [&](const GuiItemRef& r) { return r.component == component; });
                if (component && !listed)
                    m_guiComponents.push_back(GuiItemRef{component, output});
            }
    // On a reload the selection is rebuilt from the new items, which drops those that are gone.
    // IsSelected still reads the old selection during the loop, hence the separate vector.
    if (module == m_shownModule)
    {
        std::vector<GuiItemSelection> kept;
        for (const GuiItemSelection& item : m_guiItems)
            if (IsSelected(item))
                kept.push_back(item);
        m_selection = std::move(kept);
    }
    else
    {
        m_selection.clear();
        m_moduleStack.push_back(module);
    }
    // The stack holds just the nested modules entered below the requested one, the shown one last.
    // Arriving at the requested module empties it, including the entry pushed a moment ago.
    if (module == m_requestedModule)
        m_moduleStack.clear();
    m_shownModule = module;
}

void CPanelEditArea::GoBack()
{
    if (m_moduleStack.size() < 2)
    {
        LoadModule(m_requestedModule);
        return;
    }
    // Two entries come off because LoadModule pushes the module it loads. With B and C on the
    // stack, C is dropped, B is taken off and loaded, and the stack is B alone again. With fewer
    // than two entries the way back leads to the requested module.
    m_moduleStack.pop_back();
    const CSchematicItem below = m_moduleStack.back();
    m_moduleStack.pop_back();
    LoadModule(below);
}

// ---- coordinates ----

CInst* CPanelEditArea::NestedGui(const CSchematicItem& module) const
{
    CInstCustom* m = ModuleOf(module);
    if (!m)
        return nullptr;
    // The requested module, not the nested one, decides which kind of GUI is followed at each
    // level.
    return m_requestedModule.IsOwnGuiActive() ? static_cast<CInst*>(m->FindPanelGui())
                                              : static_cast<CInst*>(m->FindModuleGui());
}

PointF CPanelEditArea::GetPanelOrigin(float zoom) const
{
    if (m_shownModule.IsNone())
        return PointF();
    // The origin is the item's corner plus its panel's offset, plus 2 units to the right for an
    // item with rules, plus the view offset of each entered module. At zoom 10, a box at 100 and a
    // panel at 20 give 100 + 20 + 20 = 140; an entered GUI whose view starts at 3 makes it 170.
    const RectF box = m_shownModule.GetRect(zoom);
    const RectF panel = m_shownModule.GetPanelRect(zoom);
    PointF origin(box.X + panel.X, box.Y + panel.Y);
    if (m_shownModule.HasRules())
        origin.X += 2 * zoom;
    for (const CSchematicItem& entered : m_moduleStack)
        if (auto* gui = static_cast<CInstModuleGui*>(NestedGui(entered)))
        {
            const RectF view = gui->GetViewRect();
            origin.X += zoom * view.X;
            origin.Y += zoom * view.Y;
        }
    return origin;
}

PointF CPanelEditArea::ViewToPanel(PointF view, float zoom) const
{
    const PointF origin = GetPanelOrigin(zoom);
    // Written as a negation so that a NaN zoom is turned away along with zero and negative ones.
    // With the origin at 140 and zoom 10, view x = 190 becomes 5 units.
    if (!(zoom > 0))
        return PointF();
    return PointF((view.X - origin.X) / zoom, (view.Y - origin.Y) / zoom);
}

RectF CPanelEditArea::GetPanelRect(float zoom) const
{
    // Only the size is taken over; the panel's own offset is already part of GetPanelOrigin.
    const RectF r = m_shownModule.GetPanelRect(zoom);
    return RectF(0, 0, r.Width, r.Height);
}

// ---- selection ----

bool CPanelEditArea::IsSelected(const GuiItemSelection& item) const
{
    // Items are matched by their GUI pointer, so a newly fetched copy of an item still counts as
    // selected.
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [&](const GuiItemSelection& s) { return s.gui == item.gui; });
}

void CPanelEditArea::SetSelectionTo(const GuiItemSelection& item)
{
    m_selection.assign(1, item);
}

bool CPanelEditArea::HitTestGuiItem(PointF view, float zoom, GuiItemSelection* out) const
{
    return FindNextItemAt(view, zoom, nullptr, out);
}

bool CPanelEditArea::FindNextItemAt(PointF view, float zoom, const GuiItemSelection* after,
                                    GuiItemSelection* out) const
{
    // The first pass skips down to and including `after` and searches below it; the second starts
    // from the top and so wraps round. With A, B and C stacked and C on top, B leads to A, and A
    // leads to C. An item alone under the point leads back to itself. Without `after` a single
    // pass is enough.
    const PointF p = ViewToPanel(view, zoom);
    for (int pass = 0; pass < 2; ++pass)
    {
        bool skipping = after != nullptr && pass == 0;
        for (auto it = m_guiItems.rbegin(); it != m_guiItems.rend(); ++it)
        {
            if (skipping)
            {
                skipping = it->gui != after->gui;
                continue;
            }
            if (HoldsArea(GetGuiItemArea(*it), p))
            {
                if (out)
                    *out = *it;
                return true;
            }
        }
        if (!after)
            break;
    }
    return false;
}

void CPanelEditArea::ToggleItemSelection(const GuiItemSelection& item)
{
    auto found = std::find_if(m_selection.begin(), m_selection.end(),
                              [&](const GuiItemSelection& s) { return s.gui == item.gui; });
    if (found != m_selection.end())
        m_selection.erase(found);
    else
        m_selection.push_back(item);
}

bool CPanelEditArea::SelectItemAt(PointF view, float zoom)
{
    m_bHidden = 0;
    GuiItemSelection hit;
    if (!HitTestGuiItem(view, zoom, &hit))
    {
        m_selection.clear();
        return false;
    }
    // A press on an item that is already selected keeps the whole selection, so several items can
    // be acted on together; a press on empty ground clears it.
    if (!IsSelected(hit))
        SetSelectionTo(hit);
    return true;
}

bool CPanelEditArea::ClickSelect(PointF view, float zoom)
{
    GuiItemSelection hit;
    // Unlike SelectItemAt, a miss here leaves the selection as it is.
    if (!HitTestGuiItem(view, zoom, &hit))
        return false;
    const ModifierKeys keys = ReadModifierKeys();
    if (keys.shift)
    {
        ToggleItemSelection(hit);
        return true;
    }
    // Alt steps down the stack of items under the point, from the topmost selected one there
    // (the one the last Alt-click chose), and round to the top again.
    const PointF p = ViewToPanel(view, zoom);
    // Points into m_guiItems, which the selection calls below do not change, so it stays valid.
    const GuiItemSelection* current = nullptr;
    for (auto it = m_guiItems.rbegin(); it != m_guiItems.rend() && !current; ++it)
        if (HoldsArea(GetGuiItemArea(*it), p) && IsSelected(*it))
            current = &*it;
    // With Alt held but nothing selected under the point, the click acts like a plain one and
    // takes the topmost item.
    if (keys.alt && current)
    {
        GuiItemSelection next;
        if (FindNextItemAt(view, zoom, current, &next))
            SetSelectionTo(next);
    }
    else if (!IsSelected(hit))
        SetSelectionTo(hit);
    return true;
}

std::vector<GuiItemSelection> CPanelEditArea::CollectItems(RectF view, float zoom,
                                                           bool inside) const
{
    std::vector<GuiItemSelection> found;
    if (!(zoom > 0))
        return found;
    // The steps below take X and Y as the top-left corner and need positive sizes. The corner is
    // converted with the origin, the size by the zoom alone: with the origin at 140 and zoom 10, x
    // = 160 and a width of 50 become 2 and 5.
    const RectF n = NormalizeRect(view);
    const PointF a = ViewToPanel(PointF(n.X, n.Y), zoom);
    const RectF r(a.X, a.Y, n.Width / zoom, n.Height / zoom);
    for (const GuiItemSelection& item : m_guiItems)
    {
        const Area g = GetGuiItemArea(item);
        const RectF box(g.x, g.y, g.width, g.height);
        // An item whose edges coincide with the rectangle counts as inside; for the touching test
        // a shared edge alone is not enough.
        const bool hit =
            inside ? (box.X >= r.X && box.Y >= r.Y && box.X + box.Width <= r.X + r.Width &&
                      box.Y + box.Height <= r.Y + r.Height)
                   : Overlaps(box, r);
        if (hit)
            found.push_back(item);
    }
    return found;
}

void CPanelEditArea::SelectItemsInsideRect(RectF view, float zoom, bool add)
{
    const std::vector<GuiItemSelection> found = CollectItems(view, zoom, true);
    // After clearing, toggling can only add. With add set, items in the rectangle that were
    // already selected drop out instead.
    if (!add)
        m_selection.clear();
    for (const GuiItemSelection& item : found)
        ToggleItemSelection(item);
}

void CPanelEditArea::SelectItemsTouchingRect(RectF view, float zoom, bool add)
{
    const std::vector<GuiItemSelection> found = CollectItems(view, zoom, false);
    if (!add)
        m_selection.clear();
    for (const GuiItemSelection& item : found)
        ToggleItemSelection(item);
}

bool CPanelEditArea::SelectGuiComponentAt(PointF view, float zoom)
{
    const PointF p = ViewToPanel(view, zoom);
    // Takes the topmost component with a connected GUI under the point, makes it the target for
    // reordering and selects the items it reaches. A miss resets the target but leaves the
    // selection.
    for (auto it = m_guiComponents.rbegin(); it != m_guiComponents.rend(); ++it)
    {
        std::vector<RectF> rects;
        GetConnectedGuiRects(it->component, rects);
        if (!std::any_of(rects.begin(), rects.end(), [&](const RectF& r) { return Holds(r, p); }))
            continue;
        m_orderTarget = *it;
        m_selection.clear();
        for (const GuiItemSelection& item : m_guiItems)
            if (ReachesModuleGui(it->component, item.gui) && !IsSelected(item))
                m_selection.push_back(item);
        return true;
    }
    m_orderTarget = GuiItemRef();
    return false;
}

void CPanelEditArea::OffsetSelectedItems(PointF viewOffset, float zoom)
{
    // A distance does not depend on the origin, so only the zoom is divided out: 30 pixels at zoom
    // 10 move the items by 3 units.
    if (zoom > 0)
        OffsetGuiItems(m_selection, viewOffset.X / zoom, viewOffset.Y / zoom);
}

CSchematicItem CPanelEditArea::GetSelectedGuiModule() const
{
    if (m_selection.size() != 1 || !m_selection[0].gui)
        return CSchematicItem();
    CInstModuleGui* gui = m_selection[0].gui;
    CSynth* engine = gui->GetSynth();
    CInst* top = gui;
    // Climbs to the outermost parent. The item is returned only if that is the engine's root
    // module, so a GUI without a parent, or one in a tree apart from the root, gives an empty
    // item.
    while (top->GetParent())
        top = top->GetParent();
    if (!engine || top == gui || top != engine->GetRootModule())
        return CSchematicItem();
    return CSchematicItem(gui);
}

// ---- geometry ----

RectF CPanelEditArea::GetSelectionBounds(float zoom) const
{
    bool first = true;
    RectF bounds;
    for (const GuiItemSelection& item : m_selection)
    {
        const RectF r = AreaRect(GetGuiItemArea(item), zoom);
        bounds = first ? r : Union(bounds, r);
        first = false;
    }
    return first ? RectF(0, 0, 0, 0) : bounds;
}

RectF CPanelEditArea::GetReadoutRect(float zoom) const
{
    if (m_selection.empty())
        return RectF(0, 0, 0, 0);
    const RectF b = GetSelectionBounds(zoom);
    const float h = kReadoutHeightUnits * zoom;
    // The readout goes above the selection if there is room for its height, otherwise below. At
    // zoom 10 it is 14 high with a gap of 5: a selection at y = 30 puts it at 11, while one at y =
    // 10 with height 40 puts it at 55.
    const float y =
        b.Y >= h ? b.Y - h - kReadoutGapUnits * zoom : b.Y + b.Height + kReadoutGapUnits * zoom;
    return RectF(b.X, y, kReadoutWidthUnits * zoom, h);
}

RectF CPanelEditArea::GetScreenAreaRect(float zoom) const
{
    const RectF b = GetSelectionBounds(zoom);
    const PointF o = GetPanelOrigin(zoom);
    return RectF(b.X + o.X, b.Y + o.Y, b.Width, b.Height);
}

RectF CPanelEditArea::GetRedrawRect(PointF offset, float zoom) const
{
    RectF r = Union(GetSelectionBounds(zoom), GetReadoutRect(zoom));
    // A component that feeds two or more GUIs is taken in with its full bounds as soon as one
    // selected item belongs to it, as the area then reaches beyond the selection.
    for (const GuiItemSelection& item : m_selection)
        for (const GuiItemRef& ref : m_guiComponents)
            if (CountReachedGuis(ref.component) >= 2 && ReachesModuleGui(ref.component, item.gui))
                r = Union(r, ScaleRect(GetConnectedGuiBounds(ref.component), zoom, true));
    const RectF inset = Grow(GetPanelRect(zoom), -zoom);
    // A selection clear of the panel has its area stretched to the panel's inset edge. With the
    // inset from 10 to 90 and the area from 100 to 120, the result runs from 90 to 120; a
    // direction that already overlaps stays unchanged.
    if (!Overlaps(r, inset))
    {
        float l = std::min(r.X, inset.X + inset.Width);
        float t = std::min(r.Y, inset.Y + inset.Height);
        const float right = std::max(r.X + r.Width, inset.X);
        const float bottom = std::max(r.Y + r.Height, inset.Y);
        r = RectF(l, t, right - l, bottom - t);
    }
    const PointF o = GetPanelOrigin(zoom);
    // Moves the area into view coordinates, shifts it back by offset and adds a margin of one
    // unit, but at least 2 pixels.
    return Grow(RectF(r.X + o.X - offset.X, r.Y + o.Y - offset.Y, r.Width, r.Height),
                std::max(zoom, 2.0f));
}

CString CPanelEditArea::GetReadoutText() const
{
    CString text;
    for (size_t i = 0; i < m_selection.size(); ++i)
    {
        const CString name = GetGuiItemModuleName(m_selection[i]);
        // An item without a name is left out together with its separator. Names are parted by
        // commas and the last is followed by a space, as in "A, B (3,4.5) sqr".
        if (name.IsEmpty())
            continue;
        text += name;
        text += i + 1 < m_selection.size() ? ", " : " ";
    }
    // At zoom 1 the bounds are in panel units. The position shown is the top-left corner of the
    // whole selection, scaled to pixels if the setting asks for them.
    const RectF b = GetSelectionBounds(1.0f);
    const bool pixels = GetAppSettings()->m_showMeasurementsInPixels;
    const double scale = pixels ? kPixelsPerUnit : 1.0;
    CString position;
    position.Format(pixels ? "(%.6g,%.6g) pxl" : "(%.6g,%.6g) sqr", TwoDecimals(b.X * scale),
                    TwoDecimals(b.Y * scale));
    return text + position;
}

// ---- hit tests ----

bool CPanelEditArea::HitTestArea(PointF view, float zoom) const
{
    if (m_shownModule.IsNone())
        return false;
    const PointF o = GetPanelOrigin(zoom);
    const RectF p = GetPanelRect(zoom);
    // The reach is added all round, so a press just outside the border still counts and can take
    // hold of an edge.
    return Holds(Grow(RectF(p.X + o.X, p.Y + o.Y, p.Width, p.Height), kEdgeReach), view);
}

int CPanelEditArea::HitTestAreaEdge(PointF view, float zoom) const
{
    // Edges answer only while the requested module itself is shown, not a nested one. HitTestArea
    // also rules out points that lie in line with an edge but far beyond its end.
    if (m_shownModule.IsNone() || !(m_shownModule == m_requestedModule) || !HitTestArea(view, zoom))
        return -1;
    const PointF o = GetPanelOrigin(zoom);
    const RectF p = GetPanelRect(zoom);
    // The index is the result: 0 left, 1 top, 2 right, 3 bottom. The nearest edge within reach
    // wins and a tie goes to the lower number; distances 2, 1, 80 and 60 give 1.
    const float distances[4] = {std::fabs(view.X - (o.X + p.X)), std::fabs(view.Y - (o.Y + p.Y)),
                                std::fabs(view.X - (o.X + p.X + p.Width)),
                                std::fabs(view.Y - (o.Y + p.Y + p.Height))};
    int best = -1;
    for (int edge = 0; edge < 4; ++edge)
        if (distances[edge] <= kEdgeReach && (best < 0 || distances[edge] < distances[best]))
            best = edge;
    return best;
}

std::vector<CPanelEditArea::Handle> CPanelEditArea::GetHandles(float zoom) const
{
    std::vector<Handle> handles;
    if (m_selection.size() != 1)
        return handles;
    const RectF b = GetSelectionBounds(zoom);
    // Handles are squares one unit wide, centred on the middle of a side. At zoom 10 a left edge
    // at x = 50 gets a square from 45 to 55. A pair appears only if its sides are longer than 2
    // units, which leaves the corners free.
    const float h = zoom / 2;
    const float cx = b.X + b.Width / 2, cy = b.Y + b.Height / 2;
    if (b.Height > 2 * zoom)
    {
        handles.push_back({kHandleLeft, RectF(b.X - h, cy - h, zoom, zoom)});
        handles.push_back({kHandleRight, RectF(b.X + b.Width - h, cy - h, zoom, zoom)});
    }
    if (b.Width > 2 * zoom)
    {
        handles.push_back({kHandleTop, RectF(cx - h, b.Y - h, zoom, zoom)});
        handles.push_back({kHandleBottom, RectF(cx - h, b.Y + b.Height - h, zoom, zoom)});
    }
    return handles;
}

int CPanelEditArea::HitTestItemHandle(PointF view, float zoom) const
{
    const PointF o = GetPanelOrigin(zoom);
    // Only the origin is removed here; the point stays in pixels because the handles are already
    // scaled by the zoom.
    const PointF p(view.X - o.X, view.Y - o.Y);
    for (const Handle& handle : GetHandles(zoom))
        if (Holds(handle.square, p))
            return handle.code;
    return 0;
}

int CPanelEditArea::HitTestItemEdge(PointF view, float zoom) const
{
    if (m_selection.size() != 1)
        return 0;
    const PointF o = GetPanelOrigin(zoom);
    const PointF p(view.X - o.X, view.Y - o.Y);
    const RectF b = GetSelectionBounds(zoom);
    const float reach = zoom / 4;
    auto near = [&](float x, float y)
    { return std::fabs(p.X - x) <= reach && std::fabs(p.Y - y) <= reach; };
    const float r = b.X + b.Width, bo = b.Y + b.Height;
    // The order settles cases where a tiny item has several corners within reach: the right-hand
    // corners come before the left, and the top right first of all. The reach is a quarter unit
    // each way, 2.5 pixels at zoom 10.
    if (near(r, b.Y))
        return kCornerTopRight;
    if (near(r, bo))
        return kCornerBottomRight;
    if (near(b.X, b.Y))
        return kCornerTopLeft;
    if (near(b.X, bo))
        return kCornerBottomLeft;
    return 0;
}

bool CPanelEditArea::HitTestReadout(const Graphics* measure, PointF view, float zoom) const
{
    if (m_selection.empty())
        return false;
    const RectF readout = GetReadoutRect(zoom);
    // The hit width follows the measured text, not the fixed width of the readout rectangle, which
    // supplies just the position and height.
    const RectF text = MeasureStringWithFontName(measure, GetReadoutText(), "Arial",
                                                 kReadoutFontUnits * zoom, FontStyleBold, 1000);
    const PointF o = GetPanelOrigin(zoom);
    return Holds(RectF(readout.X + o.X, readout.Y + o.Y, text.Width, readout.Height), view);
}
