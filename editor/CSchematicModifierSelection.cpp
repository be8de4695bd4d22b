// The view model's hit tests, selection, bounds and component stepping. Points are schematic
// pixels; rectangles hold [x, x + width) and [y, y + height).
#include "editor/CSchematicModifier.h"

#include "editor/SchematicHitIndex.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/CAppSettings.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// Half-open on both axes, so a point on the edge two touching rectangles share belongs to just one
// of them: with X 10 and Width 20, x = 10 hits and x = 30 misses. A rectangle of zero width or
// height holds no point.
bool Contains(const RectF& r, PointF p)
{
    return r.X <= p.X && p.X < r.X + r.Width && r.Y <= p.Y && p.Y < r.Y + r.Height;
}

// Spans from the smaller left and top to the larger right and bottom: X 10, Width 5 with X 20,
// Width 10 gives X 10, Width 20. An empty rectangle still counts with its corner, which is why
// Grow needs a flag for the first one.
RectF Union(const RectF& a, const RectF& b)
{
    const float left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
    const float right = std::max(a.X + a.Width, b.X + b.Width);
    const float bottom = std::max(a.Y + a.Height, b.Y + b.Height);
    return RectF(left, top, right - left, bottom - top);
}

// Adds r to *bounds (the first one starts it).
void Grow(RectF* bounds, bool* started, const RectF& r)
{
    *bounds = *started ? Union(*bounds, r) : r;
    *started = true;
}

// A link with just one end in the list does not count; an item that is not found has a negative
// index.
bool EndsAmong(const CSchematicLink& link, const std::vector<CSchematicItem>& items)
{
    return link.GetSourceItem().IndexIn(items) >= 0 && link.GetTargetItem().IndexIn(items) >= 0;
}
} // namespace

// ---- hit tests ----

bool CSchematicModifier::HitsItem(const CSchematicItem& item, PointF p, bool selected, bool control,
                                  float z, bool panelOnly) const
{
    // In panel-only mode the rectangle counts just for items with rules, and the name and
    // connector labels tested below are left out.
    if (Contains(item.GetRect(z), p) && (!panelOnly || item.HasRules()))
        return true;
    if (panelOnly)
        return false;
    // An item without a caption can be hit by its label just while Ctrl is held.
    if ((control || !item.GetInst()->m_caption.IsEmpty()) &&
        item.LabelContains(MeasuringGraphics(), p, z))
        return true;
    if (!selected || !item.HasUserConnectors())
        return false;
    // Reached for selected items with user connectors only. An empty connector label is a target
    // just while Ctrl is held.
    for (int i = 0; i < item.GetConnectorCount(); ++i)
        if (Contains(GetConnectorLabelRect(item, i), p) &&
            (!item.GetConnectorLabel(i).IsEmpty() || control))
            return true;
    return false;
}

// The index is made at the first request, even from const hit tests, and then kept by the model,
// so what it has gathered can serve later lookups.
SchematicHitIndex& CSchematicModifier::GetHitIndex() const
{
    if (!m_hitIndex)
        m_hitIndex = std::make_unique<SchematicHitIndex>();
    return *m_hitIndex;
}

// Tests the selected items first, then the candidates from the end of the list. Null positions
// means every component of the viewed module. *out is written on a hit only, so a caller must
// check the result before using it.
bool CSchematicModifier::HitTestAmong(PointF point, const std::vector<int32_t>* positions,
                                      CSchematicItem* out) const
{
    CInstCustom* module = GetViewedModule();
    if (!module)
        return false;
    // What is the same for every item is read once (Ctrl counts empty names and labels).
    const bool control = ReadModifierKeys().control;
    const float z = GetZoom();
    const bool panelOnly = IsPanelOnlyMode();
    // The latest selected item is asked first, and a selected item wins over an unselected one
    // that lies above it.
    for (auto it = m_selection.rbegin(); it != m_selection.rend(); ++it)
        if (HitsItem(*it, point, true, control, z, panelOnly))
        {
            *out = *it;
            return true;
        }
    // Spares the search through the selection for each candidate when nothing is selected.
    const bool anySelected = !m_selection.empty();
    const std::vector<CInst*>& components = module->m_pContents->m_components;
    // Entries of the component list can be null and count as a miss. The first true ends the
    // search, so *out keeps the topmost hit.
    const auto hits = [&](CInst* c)
    {
        if (!c)
            return false;
        const CSchematicItem item(c);
        if (!HitsItem(item, point, anySelected && IsSelected(item), control, z, panelOnly))
            return false;
        *out = item;
        return true;
    };
    // Topmost (last in the list) first.
    if (!positions)
        return std::any_of(components.rbegin(), components.rend(), hits);
    // Positions index m_components without a range check, so they must belong to the list as it is
    // now. They must also ascend, or the reverse walk would not meet the topmost component first.
    return std::any_of(positions->rbegin(), positions->rend(),
                       [&](int32_t i) { return hits(components[static_cast<size_t>(i)]); });
}

bool CSchematicModifier::HitTest(PointF point, CSchematicItem* out) const
{
    CInstCustom* module = GetViewedModule();
    if (!module)
        return false;
    // The selected items come first and are tested one by one (their connector labels lie
    // outside what the index knows); only the rest is looked up.
    return HitTestAmong(
        point, &GetHitIndex().ComponentsNear(module, GetZoom(), MeasuringGraphics(), point), out);
}

// Gives the answer without the index by testing every component.
bool CSchematicModifier::HitTestByWalk(PointF point, CSchematicItem* out) const
{
    return HitTestAmong(point, nullptr, out);
}

// Unlike the items, links are tried from the front of the list, so where two lie under the point
// the earlier one is returned. *out stays untouched when none is near enough.
bool CSchematicModifier::FindLinkAmong(PointF point, float tolerance,
                                       const std::vector<int32_t>* positions,
                                       CSchematicLink* out) const
{
    CInstCustom* module = GetViewedModule();
    if (!module)
        return false;
    const std::vector<CLink*>& links = module->m_pContents->m_links;
    const float z = GetZoom();
    const auto on = [&](CLink* each)
    {
        const CSchematicLink link(each);
        if (!link.IsOnLink(point, tolerance, z, nullptr))
            return false;
        *out = link;
        return true;
    };
    if (!positions)
        return std::any_of(links.begin(), links.end(), on);
    return std::any_of(positions->begin(), positions->end(),
                       [&](int32_t i) { return on(links[static_cast<size_t>(i)]); });
}

// The lookup gets the same zoom and tolerance as the exact test in FindLinkAmong. A smaller
// tolerance here could leave out links which that test would accept.
bool CSchematicModifier::FindLinkAt(PointF point, float tolerance, CSchematicLink* out) const
{
    CInstCustom* module = GetViewedModule();
    if (!module)
        return false;
    return FindLinkAmong(point, tolerance,
                         &GetHitIndex().LinksNear(module, GetZoom(), tolerance, point), out);
}

bool CSchematicModifier::FindLinkByWalk(PointF point, float tolerance, CSchematicLink* out) const
{
    return FindLinkAmong(point, tolerance, nullptr, out);
}

// ---- selection ----

bool CSchematicModifier::IsSelected(const CSchematicItem& item) const
{
    return item.IndexIn(m_selection) >= 0;
}

// Keeps each item in the selection at most once and in the order of selecting, which HitTestAmong
// relies on when it asks the latest first. Selecting twice or deselecting an unselected item
// changes nothing.
void CSchematicModifier::SetSelected(const CSchematicItem& item, bool on)
{
    if (item.IsNone())
        return;
    const int at = item.IndexIn(m_selection);
    if (on && at < 0)
        m_selection.push_back(item);
    else if (!on && at >= 0)
        m_selection.erase(m_selection.begin() + at);
}

// A miss leaves the selection as it is. Without toggle, a hit on one of several selected items
// leaves that one alone selected.
void CSchematicModifier::SelectAt(int x, int y, bool toggle)
{
    CSchematicItem hit;
    if (!HitTest(PointF(static_cast<float>(x), static_cast<float>(y)), &hit))
        return;
    if (toggle)
    {
        SetSelected(hit, !IsSelected(hit));
        return;
    }
    ClearSelection(true);
    SetSelected(hit, true);
}

// With switchBack and the setting on, selected modules that show their properties panel are
// toggled back unless pinned. This must come before the clear, since the loop reads the selection.
// m_bBusy is set just around these toggles.
void CSchematicModifier::ClearSelection(bool switchBack)
{
    m_bBusy = 1;
    if (switchBack && GetAppSettings()->m_autoCloseProperties)
        for (const CSchematicItem& item : m_selection)
            if (CInstCustom* module = item.AsModule();
                module && module->IsGuiPropertiesPanel() && !module->m_propertiesPinned)
                module->TogglePropertiesView();
    m_bBusy = 0;
    m_selection.clear();
    if (m_pWnd)
        m_pWnd->ResetPanelEditArea();
}

// With add, items found that were already selected drop out: A and B selected, B and C found,
// leaves A and C. Without add the selection is empty by then, so everything found gets selected.
// found must not be m_selection itself, which the clear empties.
void CSchematicModifier::ToggleInSelection(const std::vector<CSchematicItem>& found, bool add)
{
    if (!add)
        ClearSelection(true);
    for (const CSchematicItem& item : found)
        SetSelected(item, !IsSelected(item));
}

void CSchematicModifier::SelectItemsInsideRect(RectF r, bool add)
{
    ToggleInSelection(GetItemsInRect(r, true), add);
}

void CSchematicModifier::SelectItemsTouchingRect(RectF r, bool add)
{
    ToggleInSelection(GetItemsInRect(r, false), add);
}

bool CSchematicModifier::IsModuleSelected() const
{
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [](const CSchematicItem& item) { return item.HasRules(); });
}

// True for an empty selection too, so a caller that needs at least one module must check that
// itself.
bool CSchematicModifier::AreAllSelectedModules() const
{
    return std::all_of(m_selection.begin(), m_selection.end(),
                       [](const CSchematicItem& item) { return item.HasRules(); });
}

// Appends in selection order; what *out already holds stays.
void CSchematicModifier::GetSelectedComponents(std::vector<CInst*>* out) const
{
    for (const CSchematicItem& item : m_selection)
        out->push_back(item.GetInst());
}

// ---- bounds ----

RectF CSchematicModifier::GetItemsBounds(const std::vector<CSchematicItem>& items,
                                         bool withInnerLinks, bool withLabels,
                                         bool withSelectionLinks) const
{
    // No items means an empty rectangle at the origin, whatever the flags ask for.
    if (items.empty())
        return RectF();
    const float z = GetZoom();
    RectF bounds;
    bool started = false;
    for (const CSchematicItem& item : items)
    {
        Grow(&bounds, &started, item.GetRect(z));
        if (withLabels && !item.GetName().IsEmpty())
            Grow(&bounds, &started, item.GetLabelRect(MeasuringGraphics(), z));
    }
    // This flag takes precedence over withInnerLinks. It adds the links of the current selection,
    // including those that lead to unselected items, and does not look at the items passed in.
    if (withSelectionLinks)
    {
        for (const CSchematicLink& link : GetSelectionLinks())
            Grow(&bounds, &started, link.GetBounds(z));
    }
    else if (withInnerLinks)
    {
        // An inner link is met from both of its items; seen keeps it from being measured twice.
        std::vector<CSchematicLink> seen;
        for (const CSchematicItem& item : items)
            for (const CSchematicLink& link : item.GetLinks(true, true))
                if (EndsAmong(link, items) &&
                    std::find(seen.begin(), seen.end(), link) == seen.end())
                {
                    seen.push_back(link);
                    Grow(&bounds, &started, link.GetBounds(z));
                }
    }
    return bounds;
}

RectF CSchematicModifier::GetSelectionRect(bool withInnerLinks, bool withLabels,
                                           bool withSelectionLinks) const
{
    return GetItemsBounds(m_selection, withInnerLinks, withLabels, withSelectionLinks);
}

// Links with at least one end at a selected item, each listed once although a link between two
// selected items is met twice.
std::vector<CSchematicLink> CSchematicModifier::GetSelectionLinks() const
{
    std::vector<CSchematicLink> links;
    for (const CSchematicItem& item : m_selection)
        for (const CSchematicLink& link : item.GetLinks(true, true))
            if (std::find(links.begin(), links.end(), link) == links.end())
                links.push_back(link);
    return links;
}

std::vector<CSchematicLink> CSchematicModifier::GetModuleLinks() const
{
    std::vector<CSchematicLink> links;
    if (CInstCustom* module = GetViewedModule())
        for (CLink* link : module->m_pContents->m_links)
            links.emplace_back(link);
    return links;
}

// Returns the items in component list order, so the topmost comes last.
std::vector<CSchematicItem> CSchematicModifier::GetItemsInRect(RectF r, bool inside) const
{
    std::vector<CSchematicItem> found;
    CInstCustom* module = GetViewedModule();
    if (!module)
        return found;
    // A band dragged up or to the left can have a negative size, which the comparisons below could
    // not handle.
    r = NormalizeRect(r);
    const float z = GetZoom();
    for (CInst* c : module->m_pContents->m_components)
    {
        if (!c)
            continue;
        const CSchematicItem item(c);
        const RectF b = item.GetRect(z);
        // Inside allows shared edges, touching does not: for a band from 0 to 100, an item from 80
        // to 100 is inside, while one from 100 to 120 does not touch.
        const bool take = inside ? b.X >= r.X && b.X + b.Width <= r.X + r.Width && b.Y >= r.Y &&
                                       b.Y + b.Height <= r.Y + r.Height
                                 : b.X < r.X + r.Width && r.X < b.X + b.Width &&
                                       b.Y < r.Y + r.Height && r.Y < b.Y + b.Height;
        if (take)
            found.push_back(item);
    }
    return found;
}

// ---- stepping ----

CSchematicItem CSchematicModifier::GetNextComponent(const CSchematicItem& item) const
{
    CInstCustom* module = GetViewedModule();
    if (!module || item.IsNone())
        return CSchematicItem();
    CInst* next = module->m_pContents->GetNextInOrder(item.GetInst(), false);
    // An order that leads back to the same item has no other component to offer, so the caller
    // gets none instead of the item it came from.
    return CSchematicItem(next == item.GetInst() ? nullptr : next);
}

CSchematicItem CSchematicModifier::GetPreviousComponent(const CSchematicItem& item) const
{
    CInstCustom* module = GetViewedModule();
    if (!module || item.IsNone())
        return CSchematicItem();
    CInst* previous = module->m_pContents->GetPreviousInOrder(item.GetInst(), false);
    return CSchematicItem(previous == item.GetInst() ? nullptr : previous);
}

// ---- Tab stepping ----

void CSchematicModifier::CollectSyncedModules(const CSchematicItem& root,
                                              const CSchematicItem& module,
                                              std::vector<CSchematicItem>* out,
                                              bool includeSelf) const
{
    CInstCustom* top = root.AsModule();
    CInstCustom* own = module.AsModule();
    if (!top || !own)
        return;
    // Walks the tree depth first. A module with the same positive id is taken but not entered,
    // others are searched further down. With an id of 0 or less nothing matches. The root itself
    // is not compared, just what lies below it.
    for (CInst* c : top->m_pContents->m_components)
    {
        const CSchematicItem child(c);
        CInstCustom* m = child.AsModule();
        if (!m)
            continue;
        if (own->m_moduleId > 0 && m->m_moduleId == own->m_moduleId)
        {
            if (m != own || includeSelf)
                out->push_back(child);
        }
        else
            CollectSyncedModules(child, module, out, includeSelf);
    }
}

int CSchematicModifier::GetCycleIndex() const
{
    const CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr;
    return state ? state->m_editorNavigationCounter : 0;
}

// Does nothing when the module is already in view. The switch comes first, so the path is rebuilt
// with the new module in view.
void CSchematicModifier::ShowModule(CInstCustom* module)
{
    if (!m_pSynth || !module || module == GetViewedModule())
        return;
    m_pSynth->SetViewedModule(module);
    RebuildModulePath();
}

// Works in two ways. With no from and a single selected module whose id occurs more than once, it
// moves the selection through the copies in the whole tree. Otherwise it opens the next or
// previous item of the viewed module for editing in place. The callers pass a step of +1 or -1.
void CSchematicModifier::StepLinked(const CSchematicItem& from, int step)
{
    CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr;
    CInstCustom* module = GetViewedModule();
    if (!state || !module)
        return;
    if (from.IsNone() && m_selection.size() == 1 && m_selection.front().AsModule() &&
        m_selection.front().AsModule()->HasDuplicateModuleId())
    {
        const CSchematicItem selected = m_selection.front();
        std::vector<CSchematicItem> copies;
        CollectSyncedModules(GetRootModule(), selected, &copies, true);
        const int n = static_cast<int>(copies.size());
        const int at = selected.IndexIn(copies);
        // The selected module can be absent from the list, for instance when it lies inside
        // another match, which the collection does not enter. The check also keeps the modulo
        // below from dividing by zero.
        if (n == 0 || at < 0)
            return;
        // Adding n keeps the sum from going negative: with 3 copies, -1 from position 0 gives 2,
        // and +1 from position 2 gives 0.
        const CSchematicItem taken = copies[static_cast<size_t>((at + step + n) % n)];
        int& index = state->m_editorNavigationCounter;
        // The counter is kept apart from the position in copies. It starts at 1 when no navigation
        // object is set, then follows the step and wraps: with 3 copies, forward steps give 1, 2,
        // 0.
        if (state->m_pEditorNavigationObject)
            index = (index + step + n) % n;
        else
            index = 1;
        state->m_pEditorNavigationObject = taken.GetInst();
        m_cycleCount = n;
        // The copy may sit in another module than the one in view, so its parent is shown before
        // the copy becomes the selection.
        ShowModule(taken.GetInst()->GetParent());
        ClearSelection(true);
        SetSelected(taken, true);
        if (m_pWnd)
            m_pWnd->Redraw();
        RefreshNavigator(0);
        return;
    }
    // Without from, the first selected item that can be edited in place is opened itself; the
    // order is asked only when there is none.
    CSchematicItem start = from, target;
    if (from.IsNone())
        for (const CSchematicItem& item : m_selection)
            if (item.CanEditInPlace())
            {
                start = target = item;
                break;
            }
    if (target.IsNone())
        target = CSchematicItem(
            step > 0 ? module->m_pContents->GetNextInOrder(start.GetInst(), true)
                     : module->m_pContents->GetPreviousInOrder(start.GetInst(), true));
    // A forward step that comes back to from has no other item to open. Dropping the target makes
    // the return below end the stepping after a last refresh.
    if (step > 0 && !from.IsNone() && target == from)
    {
        target = CSchematicItem();
        if (m_pWnd)
            m_pWnd->Redraw();
        RefreshNavigator(0);
    }
    if (target.IsNone())
        return;
    // A target that is already selected keeps the whole selection, so stepping within several
    // selected items does not reduce it to one.
    if (!IsSelected(target))
    {
        ClearSelection(true);
        SetSelected(target, true);
    }
    if (from.IsNone())
    {
        if (m_pWnd)
            m_pWnd->Redraw();
        RefreshNavigator(0);
    }
    target.BeginEditInPlace();
}

void CSchematicModifier::SelectNextLinked(const CSchematicItem& from)
{
    StepLinked(from, +1);
}

void CSchematicModifier::SelectPreviousLinked(const CSchematicItem& from)
{
    StepLinked(from, -1);
}

// ---- panels of the selected modules ----

bool CSchematicModifier::IsSingleOwnGuiActive() const
{
    // The size test must come first, since front() on an empty vector is undefined.
    return m_selection.size() == 1 && m_selection.front().AsModule() &&
           m_selection.front().AsModule()->IsGuiPropertiesPanel();
}

void CSchematicModifier::ResetSelectedModulePanels()
{
    for (const CSchematicItem& item : m_selection)
        if (CInstCustom* module = item.AsModule(); module && module->HasPropertiesGui())
            module->TogglePropertiesView();
}

// A pinned module keeps its panel when ClearSelection switches the others back.
void CSchematicModifier::SetPropertiesPinnedOnSelected(bool pinned)
{
    for (const CSchematicItem& item : m_selection)
        if (CInstCustom* module = item.AsModule(); module && module->HasPropertiesGui())
            module->m_propertiesPinned = pinned;
}
