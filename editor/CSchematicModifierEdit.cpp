// The view model's editing operations: move, duplicate, resize, take out and put back,
// create from toolbox rows, the placement rules, and turning components into a module. They
// record no undo information: the edit actions that call them do.
#include "editor/CSchematicModifier.h"
#include "editor/ItemCopies.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "engine/StreamTypeBatch.h"
#include "platform/app/RunMode.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/QuietTriggerBatch.h"

#include <algorithm>
#include <cmath>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// The type ids MakeModule hands to CreateComponentAt: the new module itself, then the components
// that stand inside it for its incoming and outgoing connectors.
constexpr int kModuleTypeId = 1;
constexpr int kModuleInputTypeId = 138;
constexpr int kModuleOutputTypeId = 139;

bool IsOneOf(int id, std::initializer_list<int> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The modules that hold the items, each once.
std::vector<CInstCustom*> ModulesOf(const std::vector<CSchematicItem>& items)
{
    // An item with no instance, no parent or a parent without contents adds nothing, so
    // RemovalHold can use m_pContents of every module in the result without a check of its own.
    // The order is that of first appearance in the items.
    std::vector<CInstCustom*> modules;
    for (const CSchematicItem& item : items)
    {
        CInstCustom* parent = item.m_pInst ? item.m_pInst->GetParent() : nullptr;
        if (parent && parent->m_pContents &&
            std::find(modules.begin(), modules.end(), parent) == modules.end())
            modules.push_back(parent);
    }
    return modules;
}

// Holds the removals from the modules while their items are taken out one by one (see
// CModuleContents::HoldRemovals).
class RemovalHold
{
  public:
    // Keeps the contents pointers, not the modules, so the destructor releases exactly what was
    // held here, one ReleaseRemovals for each HoldRemovals. The contents must outlive this object.
    explicit RemovalHold(const std::vector<CInstCustom*>& modules)
    {
        for (CInstCustom* module : modules)
        {
            module->m_pContents->HoldRemovals();
            m_held.push_back(module->m_pContents);
        }
    }
    ~RemovalHold()
    {
        for (CModuleContents* contents : m_held)
            contents->ReleaseRemovals();
    }
    // A copy would release the same contents a second time.
    RemovalHold(const RemovalHold&) = delete;
    RemovalHold& operator=(const RemovalHold&) = delete;

  private:
    std::vector<CModuleContents*> m_held;
};
} // namespace

// ---- moving, duplicating, resizing ----

void CSchematicModifier::MoveItems(const std::vector<CSchematicItem>& items, float dx, float dy)
{
    if (items.empty())
        return;
    // dx and dy are zoomed distances. They are divided by the zoom and cut toward zero to whole
    // units: at zoom 8 a dx of 20 moves by 2 and a dx of -20 by -2, while anything under 8 leaves
    // the items where they are.
    const float z = GetZoom();
    const int gx = static_cast<int>(std::trunc(dx / z));
    const int gy = static_cast<int>(std::trunc(dy / z));
    for (const CSchematicItem& item : items)
        item.MoveBy(gx, gy);
    // Bend points have positions of their own, so they get the same whole offset as the items;
    // otherwise a bent link would change its shape when both its ends move.
    for (const CSchematicLink& link : CollectInternalLinks(items))
        link.OffsetBendPoints(gx, gy);
    // Measured after the move. The insert position is kept unzoomed, 4 units right of the moved
    // set and level with its top: at zoom 8, bounds with X 80 and Width 40 give 120 / 8 + 4 = 19.
    // CreateFromToolboxItem multiplies by the zoom again.
    const RectF b = GetItemsBounds(items, false, false, false);
    m_insertPos = PointF((b.X + b.Width) / z + 4.0f, b.Y / z);
    // Asked of the first item alone and after the whole list has moved, so the items are taken to
    // share one parent module.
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
    // The copies take the place of the originals in the selection, so the move below shifts the
    // copies alone. If nothing could be cloned the selection ends up empty and nothing moves.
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
    // Resizes the first item alone, whatever the length of the list. Unlike a move, the size
    // change keeps its fraction: at zoom 8 a dw of 20 becomes 2.5.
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
    // Each link taken out would otherwise send a stream-type update down all behind it, and
    // a trigger down the whole rest of a chain (schematic/QuietTriggerBatch.h); the items are
    // in their modules' lists until they go.
    const std::vector<CInstCustom*> modules = ModulesOf(items);
    // The order of these locals matters, as they end in reverse: the removals with the inner
    // block, then, after ClearSelection, the trigger batch, and the stream-type hold last of all.
    StreamTypeHold streamTypes(m_pSynth);
    QuietTriggerBatch quiet(modules);
    {
        // Taken out of the lists before the stream-type updates go, which ask whether a
        // component is still in its module by its index.
        RemovalHold removals(modules);
        for (const CSchematicItem& item : items)
        {
            // An item with rules may be a module that navigation still refers to. The path is cut
            // from it on, hotkeys bound to it or to modules below it go, and the return target is
            // emptied if it is this very item.
            if (item.HasRules())
            {
                TruncateModulePath(item);
                RemoveHotkeysInside(item);
                if (m_returnModule == item)
                    m_returnModule = CSchematicItem();
            }
            item.RemoveFromParent();
        }
    }
    // Comes after the loop because a caller may pass m_selection itself as items; clearing it
    // earlier would then empty the list being walked.
    ClearSelection(true);
}

void CSchematicModifier::ReattachItems(const std::vector<CSchematicItem>& items)
{
    if (!m_pSynth || items.empty())
        return;
    m_pSynth->HoldRedraws();
    LockEngine();
    {
        // The inner block makes this hold end while the engine is still locked. The unlock and the
        // release of redraws then undo the two calls above in reverse order.
        StreamTypeHold streamTypes(m_pSynth);
        CSchematicItem::RestoreIntoParents(items);
        items.front().UpdateParentConnectors();
    }
    UnlockEngine();
    m_pSynth->ReleaseRedraws();
}

// ---- creating ----

CSchematicItem CSchematicModifier::CreateFromToolboxItem(const ToolboxEntry& entry,
                                                         Gdiplus::Rect visible)
{
    // Adding the view origin turns the visible rectangle into schematic coordinates at the current
    // zoom, the space in which the insert position is compared below.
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
        // Off to the side, the position wraps like a line of text: back to 6 units from the left
        // edge and 10 units down. At zoom 8 with the view spanning 0 to 800, a point at (880, 40)
        // becomes (48, 120).
        if (p.X < left || p.X > right)
        {
            p.X = left + 6.0f * z;
            p.Y += 10.0f * z;
        }
        // Tested after the step down, since that step can itself leave the view: with a bottom of
        // 600, a wrapped Y of 560 + 80 = 640 goes back to 6 units below the top.
        if (p.Y < top || p.Y > bottom)
            p.Y = top + 6.0f * z;
    }
    const CSchematicItem created = CreateAtPoint(p, entry);
    // The next component goes 4 units to the right of this one at the same height. At zoom 8, a
    // component 64 wide placed at (48, 120) gives (48 + 64 + 32) / 8 = 18 and 120 / 8 = 15. A
    // failed creation leaves the position as it was.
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
    // The target module's own zoom is used, not the view's, because the module passed in need not
    // be the one on view.
    const float z = m->m_zoom;
    // A saved module is built by the entry's own callback, which gets the point with its fraction;
    // a plain type goes through AddNewComponent with the point cut to whole numbers, so 80.9
    // becomes 80.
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
    // Rounds where CreateToolboxItemAt cuts, as MakeModule passes computed centres: at zoom 1, a
    // set at X 10 with Width 25 gives 10 + 12.5 - 4 = 18.5, which is placed at 19.
    CInst* created = m->AddNewComponent(static_cast<int>(std::round(point.X)),
                                        static_cast<int>(std::round(point.Y)), typeId, m->m_zoom);
    if (created)
        m->UpdateInOuts();
    return CSchematicItem(created);
}

// ---- placement rules ----

int CSchematicModifier::CanPlaceType(int typeId) const
{
    // The result has three values: 0 refuses the type, 1 means that a check of what is already
    // placed has passed, and -1 that no such check applies to the type here.
    if (!m_pSynth)
        return 0;
    CInstCustom* m = GetViewedModule();
    CInstCustom* root = m_pSynth->GetRootModule();
    // True only in a viewed module below the root. The cases below test it before they touch m,
    // which may be null otherwise.
    const bool inside = m && m != root;
    // One per schematic: any component of the kind anywhere in the tree refuses another.
    const auto nonePlaced = [&](std::initializer_list<int> kinds)
    {
        for (int kind : kinds)
            if (root && root->FindComponentByType(kind))
                return 0;
        return 1;
    };
    // These types are refused in the root module and free of any count below it. Among them are
    // 138 and 139, which MakeModule places as module inputs and outputs.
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
    // The two exclude each other as well as themselves: a single 1019 anywhere in the tree refuses
    // both another 1019 and a 486.
    case 1019:
        return nonePlaced({486, 1019});
    // The reverse of the rules above: this type needs something to be there already, so a count of
    // zero refuses it.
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
        // Looks at the direct components of the viewed module alone, so one of the same type in a
        // nested module does not stand in the way.
        for (CInst* c : m->m_pContents->m_components)
            if (c && c->GetTypeId() == typeId)
                return 0;
        return 1;
    }
    case 1191:
        // The first one is accepted freely; once the module has a front panel, a 1191 is accepted
        // only while its panel pair is enabled. 1192 follows the same pattern with the properties
        // panel.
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
    // The module's name counts only in run modes 3 and 4 and only for a saved module; any other
    // combination is decided by the type id.
    if (!hosted || !entry.HasSavedModule())
        return CanPlaceType(entry.typeId);
    const CString& name = entry.savedModuleName;
    // These three share the exclusion CanPlaceType applies to 486 and 1019: either type anywhere
    // in the tree refuses them. Other saved modules get -1.
    if (name == "Voices" || name == "Multi Sample" || name == "Multi Sample Advanced")
        return m_pSynth && m_pSynth->GetRootModule() &&
                       !m_pSynth->GetRootModule()->FindComponentByType(486) &&
                       !m_pSynth->GetRootModule()->FindComponentByType(1019)
                   ? 1
                   : 0;
    return -1;
}

// ---- making a module ----

CSchematicItem CSchematicModifier::MakeModule(const std::vector<CSchematicItem>& items)
{
    if (items.empty())
        return CSchematicItem();
    // The first item decides where the module goes, so the items are expected to be siblings. They
    // are not taken out here: the module receives copies.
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

    // copies in the list's order, with the links among the items between them
    std::vector<CSchematicItem> cloned, copies;
    // cloned and copies stay parallel, which copyOf relies on: an item that cannot be cloned goes
    // into neither list, and copyOf then returns an empty item for it.
    for (const CSchematicItem& item : items)
        if (const CSchematicItem copy = item.CloneInto(made); !copy.IsNone())
        {
            cloned.push_back(item);
            copies.push_back(copy);
        }
    RecreateLinksAmongClones(cloned, copies);
    const auto copyOf = [&](const CSchematicItem& item)
    {
        const int i = item.IndexIn(cloned);
        return i < 0 ? CSchematicItem() : copies[static_cast<size_t>(i)];
    };
    RectF cb;
    if (!copies.empty())
    {
        cb = GetItemsBounds(copies, false, false, false);
        // Brings the top left corner of the copies to 20 units across and 3 down, which leaves
        // room for the input column. At zoom 8, copies starting at X 400 move by 160 - 400 = -240,
        // or 30 units left.
        MoveItems(copies, 20.0f * z - cb.X, 3.0f * z - cb.Y);
        // Measured again because MoveItems cuts to whole units, so the copies may not stand
        // exactly where they were sent.
        cb = GetItemsBounds(copies, false, false, false);
    }

    // The links crossing the set's edge become module connectors: one module input per
    // outside source output, one module output per outside target input.
    const float inX = std::max(z, cb.X - 16.0f * z);
    const float outX = std::min(1000.0f * z, cb.X + cb.Width + 10.0f * z);
    CInstCustom* m = made.AsModule();
    int k = 0;
    CSchematicItem boundary;
    LinkEnds previous;
    // Relies on links of one source output being neighbours, since each is compared with the
    // previous one only. Two links from one output followed by one from another make two module
    // inputs, the first of which feeds two copies.
    for (const CSchematicLink& link : GroupLinksBySource(CollectIncomingLinks(items)))
    {
        const LinkEnds e = link.GetEnds();
        if (k == 0 || !(previous.m_source == e.m_source) ||
            previous.m_nSourceIndex != e.m_nSourceIndex)
        {
            boundary =
                CreateComponentAt(made, PointF(inX, (4.0f * k + 4.0f) * z), kModuleInputTypeId);
            // Neither k nor previous changes on a failure, so the next link tries again and the
            // connector numbers stay without gaps.
            if (boundary.IsNone())
                continue;
            m->UpdateInOuts();
            // Input k has to exist on the module before this outer link can reach it, hence the
            // UpdateInOuts first.
            e.m_source.CreateLink(e.m_nSourceIndex, made, k, true);
            ++k;
        }
        previous = e;
        // Connectors are numbered with the inputs first, so the input count is the index of the
        // first output.
        boundary.CreateLink(boundary.GetInputCount(), copyOf(e.m_target), e.m_nTargetIndex, true);
    }
    k = 0;
    for (const CSchematicLink& link : GroupLinksByTarget(CollectOutgoingLinks(items)))
    {
        const LinkEnds e = link.GetEnds();
        // With k back at 0 the first link opens a new output whatever previous still holds from
        // the loop above.
        if (k == 0 || !(previous.m_target == e.m_target) ||
            previous.m_nTargetIndex != e.m_nTargetIndex)
        {
            boundary =
                CreateComponentAt(made, PointF(outX, (4.0f * k + 4.0f) * z), kModuleOutputTypeId);
            if (boundary.IsNone())
                continue;
            m->UpdateInOuts();
            // The module's outputs are numbered after its inputs: with 2 inputs, the first output
            // made here is connector 2 and the next is 3.
            made.CreateLink(made.GetInputCount() + k, e.m_target, e.m_nTargetIndex, true);
            ++k;
        }
        previous = e;
        copyOf(e.m_source).CreateLink(e.m_nSourceIndex, boundary, 0, true);
    }
    m->SetSize(static_cast<float>(m->GetGridWidth() + 2), static_cast<float>(m->GetGridHeight()));
    return made;
}
