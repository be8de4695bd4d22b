// The view model's editing operations: move, duplicate, resize, take out and put back,
// create from toolbox rows, the placement rules, and turning components into a module. They
// record no undo information: the edit actions that call them do.
#include "editor/CSchematicModifier.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <cmath>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// Every link with both ends among the items, once each, in the order the items list them.
std::vector<CSchematicLink> LinksAmong(const std::vector<CSchematicItem>& items)
{
    std::vector<CSchematicLink> links;
    for (const CSchematicItem& item : items)
        for (const CSchematicLink& link : item.GetLinks(false, true))
            if (link.GetTargetItem().IndexIn(items) >= 0 &&
                std::find(links.begin(), links.end(), link) == links.end())
                links.push_back(link);
    return links;
}

constexpr int kModuleTypeId = 1;
constexpr int kModuleInputTypeId = 138;
constexpr int kModuleOutputTypeId = 139;

bool IsOneOf(int id, std::initializer_list<int> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

// ---- moving, duplicating, resizing ----

void CSchematicModifier::MoveItems(const std::vector<CSchematicItem>& items, float dx, float dy)
{
    if (items.empty())
        return;
    const float z = GetZoom();
    const int gx = static_cast<int>(std::trunc(dx / z));
    const int gy = static_cast<int>(std::trunc(dy / z));
    for (const CSchematicItem& item : items)
        item.MoveBy(gx, gy);
    for (const CSchematicLink& link : LinksAmong(items))
        link.OffsetBendPoints(gx, gy);
    const RectF b = GetItemsBounds(items, false, false, false);
    m_insertPos = PointF((b.X + b.Width) / z + 4.0f, b.Y / z);
    items.front().UpdateParentConnectors();
}

void CSchematicModifier::OffsetSelection(float dx, float dy, bool refreshNavigator)
{
    if (m_selection.empty())
        return;
    MoveItems(m_selection, dx, dy);
    if (refreshNavigator)
        RefreshNavigator(1);
}

void CSchematicModifier::DuplicateSelection(float dx, float dy)
{
    std::vector<CSchematicItem> copies;
    for (const CSchematicItem& item : m_selection)
    {
        const CSchematicItem copy = item.CloneInPlace();
        if (!copy.IsNone())
            copies.push_back(copy);
    }
    m_selection = copies;
    if (m_selection.empty())
        return;
    MoveItems(m_selection, dx, dy);
    RefreshNavigator(1);
}

void CSchematicModifier::ResizeItems(const std::vector<CSchematicItem>& items, float dw, float dh)
{
    if (items.empty())
        return;
    const float z = GetZoom();
    items.front().ResizeBy(dw / z, dh / z);
}

void CSchematicModifier::ResizeSelection(float dw, float dh)
{
    if (!m_selection.empty())
        ResizeItems(m_selection, dw, dh);
}

// ---- taking out and putting back ----

void CSchematicModifier::DetachItems(const std::vector<CSchematicItem>& items)
{
    for (const CSchematicItem& item : items)
    {
        if (item.HasRules())
        {
            TruncateModulePath(item);
            RemoveHotkeysInside(item);
            if (m_returnModule == item)
                m_returnModule = CSchematicItem();
        }
        item.RemoveFromParent();
    }
    ClearSelection(true);
}

void CSchematicModifier::ReattachItems(const std::vector<CSchematicItem>& items)
{
    if (!m_pSynth || items.empty())
        return;
    m_pSynth->HoldRedraws();
    LockEngine();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        it->RestoreIntoParent();
    items.front().UpdateParentConnectors();
    UnlockEngine();
    m_pSynth->ReleaseRedraws();
}

// ---- creating ----

CSchematicItem CSchematicModifier::CreateFromToolboxItem(const ToolboxEntry& entry,
                                                         Gdiplus::Rect visible)
{
    const PointF o = GetViewOrigin();
    const float left = static_cast<float>(visible.X) + o.X;
    const float top = static_cast<float>(visible.Y) + o.Y;
    const float right = left + static_cast<float>(visible.Width);
    const float bottom = top + static_cast<float>(visible.Height);
    const float z = GetZoom();
    PointF p(m_insertPos.X * z, m_insertPos.Y * z);
    const bool outside = p.X < left || p.X >= right || p.Y < top || p.Y >= bottom;
    if (outside)
    {
        if (p.X < left || p.X > right)
        {
            p.X = left + 6.0f * z;
            p.Y += 10.0f * z;
        }
        if (p.Y < top || p.Y > bottom)
            p.Y = top + 6.0f * z;
    }
    const CSchematicItem created = CreateAtPoint(p, entry);
    if (!created.IsNone())
        m_insertPos = PointF((p.X + created.GetRect(z).Width + 4.0f * z) / z, p.Y / z);
    return created;
}

CSchematicItem CSchematicModifier::CreateAtPoint(PointF point, const ToolboxEntry& entry)
{
    if (!m_pSynth)
        return CSchematicItem();
    return CreateToolboxItemAt(GetCurrentModule(), point, entry);
}

CSchematicItem CSchematicModifier::CreateToolboxItemAt(const CSchematicItem& module, PointF point,
                                                       const ToolboxEntry& entry)
{
    CInstCustom* m = module.AsModule();
    if (!m)
        return CSchematicItem();
    const float z = m->m_zoom;
    CInst* created = entry.HasSavedModule()
                         ? entry.createSavedModule(m, point, z)
                         : m->AddNewComponent(static_cast<int>(point.X), static_cast<int>(point.Y),
                                              entry.typeId, z);
    if (created)
        m->UpdateInOuts();
    return CSchematicItem(created);
}

CSchematicItem CSchematicModifier::CreateComponentAt(const CSchematicItem& module, PointF point,
                                                     int typeId)
{
    CInstCustom* m = module.AsModule();
    if (!m)
        return CSchematicItem();
    CInst* created = m->AddNewComponent(static_cast<int>(std::round(point.X)),
                                        static_cast<int>(std::round(point.Y)), typeId, m->m_zoom);
    if (created)
        m->UpdateInOuts();
    return CSchematicItem(created);
}

// ---- placement rules ----

int CSchematicModifier::CanPlaceType(int typeId) const
{
    if (!m_pSynth)
        return 0;
    CInstCustom* m = GetViewedModule();
    CInstCustom* root = m_pSynth->GetRootModule();
    const bool inside = m && m != root;
    // One per schematic: any component of the kind anywhere in the tree refuses another.
    const auto nonePlaced = [&](std::initializer_list<int> kinds)
    {
        for (int kind : kinds)
            if (root && root->FindComponentByType(kind))
                return 0;
        return 1;
    };
    if (IsOneOf(typeId, {2, 3,  23, 60, 73, 75, 80, 82, 91,  112, 114, 122, 135, 138, 4,
                         5, 24, 61, 74, 76, 81, 83, 92, 113, 115, 123, 136, 139, 419}))
        return inside ? -1 : 0;
    switch (typeId)
    {
    case 6:
        return m_pSynth->HasMidiVstInput() ? 0 : 1;
    case 158:
    case 160:
    case 169:
    case 552:
    case 500:
    case 487:
        return nonePlaced({typeId});
    case 486:
    case 1019:
        return nonePlaced({486, 1019});
    case 1072:
        return m_pSynth->CountGoals() > 0 ? 1 : 0;
    case 170: // the help the module shows is its first direct help component
        return inside && !m->FindHelpComponent() ? 1 : 0;
    case 190:
        return inside && !m->FindComponentByType(typeId) ? 1 : 0;
    case 427:
    case 453:
    {
        if (!inside)
            return 0;
        for (CInst* c : m->m_pContents->m_components)
            if (c && c->GetTypeId() == typeId)
                return 0;
        return 1;
    }
    case 1191:
        return inside && (m->CountFrontPanelGuis() == 0 || m->IsFrontPanelPairEnabled()) ? 1 : 0;
    case 1192:
        return inside && (!m->HasPropertiesGui() || m->IsPropertiesPairEnabled()) ? 1 : 0;
    default:
        return -1;
    }
}

int CSchematicModifier::CanPlaceToolboxItem(const ToolboxEntry& entry) const
{
    const int mode = GetRunMode();
    const bool hosted = mode == 3 || mode == 4;
    if (!hosted || !entry.HasSavedModule())
        return CanPlaceType(entry.typeId);
    const CString& name = entry.savedModuleName;
    if (name == "Voices" || name == "Multi Sample" || name == "Multi Sample Advanced")
        return m_pSynth && m_pSynth->GetRootModule() &&
                       !m_pSynth->GetRootModule()->FindComponentByType(486) &&
                       !m_pSynth->GetRootModule()->FindComponentByType(1019)
                   ? 1
                   : 0;
    return -1;
}

// ---- making a module ----

namespace
{
struct BoundaryLink
{
    CSchematicLink link;
    CSchematicItem outside; // the source (incoming) or target (outgoing) outside the set
    int outsideConnector;   // its combined output index or input index
};

// Stable grouping: links sharing an outside connector follow the first of them.
std::vector<BoundaryLink> GroupByOutsideEnd(const std::vector<BoundaryLink>& links)
{
    std::vector<BoundaryLink> grouped;
    std::vector<bool> taken(links.size(), false);
    for (size_t i = 0; i < links.size(); ++i)
    {
        if (taken[i])
            continue;
        for (size_t j = i; j < links.size(); ++j)
            if (!taken[j] && links[j].outside == links[i].outside &&
                links[j].outsideConnector == links[i].outsideConnector)
            {
                taken[j] = true;
                grouped.push_back(links[j]);
            }
    }
    return grouped;
}

void CopyBendPoints(const CLink* from, CLink* to)
{
    if (from->m_pPoints && from->m_pPoints->GetPointCount() > 0)
    {
        auto points = std::make_unique<CLinkPoints>();
        for (int i = 0; i < from->m_pPoints->GetPointCount(); ++i)
            points->AddPoint(from->m_pPoints->GetX(i), from->m_pPoints->GetY(i));
        delete to->m_pPoints;
        to->m_pPoints = points.release();
    }
    to->m_flags = static_cast<uint8_t>((to->m_flags & ~CLink::kFlagEndSentinel) |
                                       (from->m_flags & CLink::kFlagEndSentinel));
}
} // namespace

CSchematicItem CSchematicModifier::MakeModule(const std::vector<CSchematicItem>& items)
{
    if (items.empty())
        return CSchematicItem();
    const CSchematicItem parent = items.front().GetParentModule();
    CInstCustom* p = parent.AsModule();
    if (!p)
        return CSchematicItem();
    const float z = p->m_zoom;
    const RectF b = GetItemsBounds(items, false, false, false);
    const CSchematicItem made =
        CreateComponentAt(parent, PointF(b.X + b.Width / 2 - 4.0f * z, b.Y), kModuleTypeId);
    if (made.IsNone())
        return CSchematicItem();

    // copies, in the list's order, and the links among the items between the copies
    std::vector<CSchematicItem> copies;
    for (const CSchematicItem& item : items)
        copies.push_back(item.CloneInto(made));
    const auto copyOf = [&](const CSchematicItem& item) { return copies[item.IndexIn(items)]; };
    for (const CSchematicLink& link : LinksAmong(items))
    {
        const LinkEnds e = link.GetEnds();
        if (CLink* made =
                copyOf(e.m_source)
                    .CreateLink(e.m_nSourceIndex, copyOf(e.m_target), e.m_nTargetIndex, true))
            CopyBendPoints(link.m_pLink, made);
    }
    std::vector<CSchematicItem> present;
    for (const CSchematicItem& c : copies)
        if (!c.IsNone())
            present.push_back(c);
    if (!present.empty())
    {
        const RectF cb = GetItemsBounds(present, false, false, false);
        MoveItems(present, 20.0f * z - cb.X, 3.0f * z - cb.Y);
    }

    // the links crossing the set's edge: incoming grouped by source output, then outgoing
    // grouped by target input
    std::vector<BoundaryLink> incoming, outgoing;
    for (const CSchematicItem& item : items)
        for (const CSchematicLink& link : item.GetLinks(true, false))
        {
            const LinkEnds e = link.GetEnds();
            if (e.m_target == item && e.m_source.IndexIn(items) < 0)
                incoming.push_back({link, e.m_source, e.m_nSourceIndex});
        }
    for (const CSchematicItem& item : items)
        for (const CSchematicLink& link : item.GetLinks(false, true))
        {
            const LinkEnds e = link.GetEnds();
            if (e.m_source == item && e.m_target.IndexIn(items) < 0)
                outgoing.push_back({link, e.m_target, e.m_nTargetIndex});
        }
    incoming = GroupByOutsideEnd(incoming);
    outgoing = GroupByOutsideEnd(outgoing);

    const RectF cb = present.empty() ? RectF() : GetItemsBounds(present, false, false, false);
    const float inX = std::max(z, cb.X - 16.0f * z);
    const float outX = std::min(1000.0f * z, cb.X + cb.Width + 10.0f * z);
    int k = 0;
    CSchematicItem boundary;
    const BoundaryLink* previous = nullptr;
    for (const BoundaryLink& l : incoming)
    {
        const LinkEnds e = l.link.GetEnds();
        if (!previous || !(previous->outside == l.outside) ||
            previous->outsideConnector != l.outsideConnector)
        {
            boundary =
                CreateComponentAt(made, PointF(inX, (4.0f * k + 4.0f) * z), kModuleInputTypeId);
            if (boundary.IsNone())
                continue;
            made.AsModule()->UpdateInOuts();
            l.outside.CreateLink(l.outsideConnector, made, k, true);
            ++k;
        }
        previous = &l;
        boundary.CreateLink(boundary.GetInputCount(), copyOf(e.m_target), e.m_nTargetIndex, true);
    }
    k = 0;
    previous = nullptr;
    for (const BoundaryLink& l : outgoing)
    {
        const LinkEnds e = l.link.GetEnds();
        if (!previous || !(previous->outside == l.outside) ||
            previous->outsideConnector != l.outsideConnector)
        {
            boundary =
                CreateComponentAt(made, PointF(outX, (4.0f * k + 4.0f) * z), kModuleOutputTypeId);
            if (boundary.IsNone())
                continue;
            made.AsModule()->UpdateInOuts();
            made.CreateLink(made.GetInputCount() + k, l.outside, l.outsideConnector, true);
            ++k;
        }
        previous = &l;
        copyOf(e.m_source).CreateLink(e.m_nSourceIndex, boundary, 0, true);
    }
    CInstCustom* m = made.AsModule();
    m->SetSize(static_cast<float>(m->GetGridWidth() + 2), static_cast<float>(m->GetGridHeight()));
    return made;
}
