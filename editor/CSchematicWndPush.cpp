// Edits of the schematic window (see CSchematicWnd.h): the push every edit goes through, the
// module actions of the action bar and the commands that create, delete and step into modules.
#include "editor/CGOToolboxItem.h"
#include "editor/CSchematicWnd.h"
#include "editor/CToolboxItemsWnd.h"
#include "editor/ItemCopies.h"

#include "catalogue/ComponentFactory.h"
#include "editor/ActionBar.h"
#include "editor/GuiItemActions.h"
#include "editor/ModuleActions.h"
#include "editor/SelectionActions.h"
#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kRubyEditType = 1110;
constexpr int kModuleOutputType = 139;
constexpr int kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27;

// Edit boxes sit where they are dropped; other components are placed two units higher.
bool IsEditBoxType(int t)
{
    return t == 11 || t == 29 || t == 88 || t == 236 || t == 406;
}
} // namespace

// Takes ownership of the action. Accepted edits follow a fixed order: notify the owner, build the
// synced copies, push original and copies, update wireless names, relink streams, rebuild the
// engine, redraw, notify again.
void CSchematicWnd::PushAction(std::unique_ptr<CAction> action)
{
    // Both items are reset before the test below, so even a null or ignored action ends the
    // current label and hover target.
    m_labelItem = CSchematicItem();
    m_hoverItem = CSchematicItem();
    if (m_bIgnoreActions || !action)
        return; // deleted unapplied
    NotifyOwner(kNotifyBeforePush);
    // An action that does not declare otherwise ends the sync painter and forgets the item it was
    // painting from.
    if (!action->KeepsSyncPainter())
    {
        m_bSyncPainter = false;
        m_syncPainterItem = CSchematicItem();
    }
    // The copies must be built while the action is still owned here: pushing moves it away and
    // leaves the pointer null.
    std::vector<std::unique_ptr<CAction>> copies;
    if (action->IsSyncable())
    {
        // The source of the sync is the panel's module, the sole selected item or the current
        // module, in that order of choice. An action on the selected item falls back to the
        // current module when two or more items are selected.
        const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
        CSchematicItem synced;
        if (action->TargetsPanelModule())
            synced = m_panelEditArea.GetModule().GetSyncedModule();
        else if (action->TargetsSelectedItem() && selection.size() == 1)
            synced = selection.front();
        else
            synced = m_modifier.GetCurrentModule().GetSyncedModule();
        if (!synced.IsNone())
            copies = m_modifier.CreateSyncActions(*action, synced);
    }
    // Plain pointers are kept for the follow-up calls, because ownership passes to the stack in
    // the next step.
    CAction* pushed = action.get();
    std::vector<CAction*> pushedCopies;
    m_undo.Push(std::move(action));
    // The original goes first and its copies follow, so an action with two copies makes three
    // pushes.
    for (std::unique_ptr<CAction>& copy : copies)
    {
        pushedCopies.push_back(copy.get());
        m_undo.Push(std::move(copy));
    }
    m_modifier.SetModified(m_undo.IsModified());
    // The stack keeps every action it was handed: the pointers stay good until it is cleared.
    pushed->UpdateWirelessNames(true, false, false);
    for (CAction* copy : pushedCopies)
        copy->UpdateWirelessNames(true, false, false);
    // Relinking is a second pass: the names of the original and of all copies are updated before
    // the first stream is relinked.
    pushed->ReLinkStreams(true, false, false);
    for (CAction* copy : pushedCopies)
        copy->ReLinkStreams(true, false, false);
    // The engine is optional. It is rebuilt once for the whole group, after relinking, and only
    // the original is asked whether streams are affected.
    if (m_engine)
        m_engine->RebuildAfterEdit(pushed->AffectsStreams(), false, true);
    if (m_bGuiKeyMove)
        Redraw();
    Redraw();
    NotifyOwner(kNotifyAfterPush);
}

// Returns false with nothing redrawn when there is no step to take. For an undo the action is
// fetched before the step, since afterwards it is no longer the last one done; for a redo it only
// becomes the last one done after the step.
bool CSchematicWnd::StepUndo(bool redo)
{
    CAction* action = redo ? nullptr : m_undo.GetLastDone();
    if (!(redo ? m_undo.Redo() : m_undo.Undo()))
        return false;
    if (redo)
        action = m_undo.GetLastDone();
    m_modifier.SetModified(m_undo.IsModified());
    // Taken back, the action sits on the undone list: its pointer stays good.
    action->UpdateWirelessNames(false, redo, !redo);
    // Exactly one of the three flags is set: the first by PushAction, the second for a redo, the
    // third for an undo.
    action->ReLinkStreams(false, redo, !redo);
    if (m_engine)
        m_engine->RebuildAfterEdit(action->AffectsStreams(), false, true);
    Redraw();
    return true;
}

// Returns false for an unknown index, for an action the edit mode forbids and for naming, which
// only opens the label editor. Otherwise it returns true, even if the action's own conditions,
// such as a single selected item, were not met and nothing happened.
bool CSchematicWnd::RunModuleAction(int index)
{
    const int id = m_modifier.GetModuleActionId(index);
    if (id < 0)
        return false;
    // The button highlight is dropped before the permission test. It stays while links are
    // proposed and for the three toggles listed here.
    if (m_proposedLinks.empty() && id != kActionToggleEditPanel &&
        id != kActionToggleShowInParent && id != kActionToggleAutoSync)
    {
        m_hoverAction = -1;
        m_actionButtonRect = Gdiplus::RectF();
    }
    // Panel editing alone may enter a module and show a panel, nothing else.
    if (!m_bEditSchematic &&
        !(m_bEditPanel && (id == kActionMoveIntoModule || id == kActionFocusMode)))
        return false;
    const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
    switch (id)
    {
    case kActionDelete:
        DeleteSelection();
        break;
    case kActionSetName:
        Redraw();
        if (CanEditSchematic() && !selection.empty())
        {
            // The label target has to be set here, right before editing begins, because each call
            // of PushAction clears it.
            m_labelItem = selection.front();
            m_labelConnector = -1;
            BeginLabelEdit();
        }
        return false;
    case kActionMoveIntoModule:
        if (selection.size() == 1)
            EnterModule(selection.front());
        break;
    case kActionMakeModule:
        if (CanEditSchematic() && !selection.empty())
            PushAction(std::make_unique<CActionMakeModule>(&m_modifier));
        break;
    case kActionAddToToolbox:
        if (m_toolbox)
            m_toolbox->AddModulesFromSelection(selection);
        break;
    case kActionLinkSelected:
        // Timer 3 follows after three more blinks and links them.
        m_acceptedLinks = m_proposedLinks;
        m_bDeferLinkActions = false;
        StartLinkTimer(kLinkTimerBlink, 50);
        m_linkTimerTicks = 2;
        break;
    case kActionToggleEditPanel:
        m_modifier.ToggleEditPanel();
        Redraw();
        break;
    case kActionToggleShowInParent:
        m_modifier.ToggleShowInParent();
        Redraw();
        break;
    case kActionProperties:
    case kActionToggleFrontPanel:
        if (selection.size() == 1)
        {
            // Despite its name, the properties action opens nothing here: it pushes a toggle just
            // as the front panel action does, only with another action class.
            if (id == kActionProperties)
                PushAction(std::make_unique<CActionToggleAutoPGUI>(&m_modifier, selection.front()));
            else
                PushAction(std::make_unique<CActionToggleAutoMGUI>(&m_modifier, selection.front()));
            m_modifier.RefreshNavigator(0);
        }
        break;
    case kActionCreateVst:
    case kActionCreateVstPlugin:
        m_modifier.CreateVstFromSelection();
        break;
    case kActionToggleMinimize:
        // Only the first selected item is toggled, directly and not through PushAction. A single
        // selected item whose own GUI is active is left alone; with several selected, that state
        // does not matter.
        if (!selection.empty() && selection.front().HasFrontPanelGuis() &&
            !(selection.size() == 1 && selection.front().IsOwnGuiActive()))
        {
            Redraw();
            selection.front().ToggleMinimize();
        }
        break;
    case kActionCreateStandalone:
        m_modifier.CreateStandaloneFromSelection();
        break;
    case kActionFocusMode:
        NotifyHost(kNotifyShowThisPanel);
        break;
    default:
        break;
    }
    return true;
}

void CSchematicWnd::DeleteSelection()
{
    if (!CanEditSchematic() || m_modifier.GetSelection().empty())
        return;
    // The sync painter is ended here whatever the action says, while PushAction would leave it
    // running for an action that keeps it.
    m_bSyncPainter = false;
    m_syncPainterItem = CSchematicItem();
    PushAction(std::make_unique<CActionDeleteSelected>(&m_modifier));
    Redraw();
    m_modifier.RefreshNavigator(0);
    RefreshToolboxList();
}

void CSchematicWnd::ClearSelectionAndLinks()
{
    // This must be read before the clearing below, otherwise the navigator would not be refreshed
    // after link navigation ends.
    const bool navigation = m_modifier.HasLinkNavigation();
    m_modifier.ClearSelection(true);
    m_modifier.ClearLinkNavigation();
    if (navigation)
        m_modifier.RefreshNavigator(false);
}

// Entering is allowed in either edit mode, but only for an item that has rules and its module view
// flag set. The modifier may still refuse, and then nothing is redrawn.
bool CSchematicWnd::EnterModule(const CSchematicItem& module)
{
    if ((!m_bEditSchematic && !m_bEditPanel) || module.IsNone() || !module.HasRules() ||
        !module.GetModuleViewFlag())
        return false;
    if (!m_modifier.EnterModule(module))
        return false;
    Redraw();
    RefreshToolboxList();
    return true;
}

// A single selected item with rules decides the matter, even if EnterModule refuses it. Any other
// selection, including an empty one, steps forward in the modifier's navigation instead.
void CSchematicWnd::EnterSelectedModule()
{
    const std::vector<CSchematicItem>& selection = m_modifier.GetSelection();
    if (selection.size() == 1 && selection.front().HasRules())
    {
        EnterModule(selection.front());
        return;
    }
    if (m_modifier.GoForward())
    {
        Redraw();
        RefreshToolboxList();
    }
}

bool CSchematicWnd::LeaveModule()
{
    if (!m_modifier.GoToParentModule())
        return false;
    Redraw();
    RefreshToolboxList();
    return true;
}

// Creates the item without pushing an action; CreateItemAt does that. A positive t is a component
// type, anything else a creation code. The result is a none item if there is no current module or
// the code yields no type.
CSchematicItem CSchematicWnd::CreateItemOfType(Gdiplus::PointF p, int t)
{
    const CSchematicItem module = m_modifier.GetCurrentModule();
    if (module.IsNone())
        return CSchematicItem();
    const float z = Zoom();
    if (t > 0)
    {
        // The lift is cut off at the top edge: at zoom 7 it is 14, so a drop at Y 30 lands at 16
        // and one at Y 10 lands at 0.
        const float offset = IsEditBoxType(t) ? 0.0f : 2 * z;
        return m_modifier.CreateComponentAt(module,
                                            Gdiplus::PointF(p.X, std::max(0.0f, p.Y - offset)), t);
    }
    int connectorType = 0;
    const int typeId = TypeIdOfCreationCode(t, &connectorType);
    // Codes that carry a connector type are refused in the root module.
    if (typeId == 0 || (connectorType != 0 && module == m_modifier.GetRootModule()))
        return CSchematicItem(); // the toolbox modules come with the toolbox
    const CSchematicItem item = m_modifier.CreateComponentAt(module, p, typeId);
    if (!item.IsNone() && connectorType != 0)
        item.SetConnectorType(0, connectorType);
    return item;
}

int CSchematicWnd::TypeIdOfCreationCode(int code, int* connectorType)
{
    *connectorType = 0;
    if (code > 0)
        return code;
    if (code == -7 || code == -51)
        return kRubyEditType;
    // The connector type is packed into the code: -2005 gives a module output with connector type
    // 5. Exactly -2000 does not qualify and ends as 0, meaning no type.
    if (code < -2000)
    {
        *connectorType = -code - 2000;
        return kModuleOutputType;
    }
    return 0;
}

// Returns null when the code has no type, when the component may not be created or when its
// picture would have no area. The caller owns the image.
std::unique_ptr<Gdiplus::Bitmap> CSchematicWnd::MakeDropPreviewImage(int code)
{
    int connectorType = 0;
    // The range test below comes before the narrowing cast, so that a type above INT16_MAX is
    // refused and does not wrap to another type.
    const int typeId = TypeIdOfCreationCode(code, &connectorType);
    // A free-standing sample: nothing joins the schematic or the undo stack.
    std::unique_ptr<CInst> sample(typeId > 0 && typeId <= INT16_MAX
                                      ? CreatePrimitiveIfAllowed(static_cast<int16_t>(typeId))
                                      : nullptr);
    if (!sample)
        return nullptr;
    // The item is built on a plain pointer to the sample. It is declared after the owner, so it is
    // destroyed before the sample is.
    const CSchematicItem item(sample.get());
    if (connectorType != 0)
        item.SetConnectorType(0, connectorType);
    const float z = Zoom();
    const Gdiplus::RectF r = item.GetRect(z);
    // The size is rounded first and four units are then added: a width of 100.4 at zoom 2.5 gives
    // 100 + 10 = 110 pixels.
    const int w = static_cast<int>(std::round(r.Width) + 4 * z);
    const int h = static_cast<int>(std::round(r.Height) + 4 * z);
    if (w <= 0 || h <= 0)
        return nullptr;
    // Shifted right by four units and down by what the drop's placement leaves above it, so
    // that the picture drawn four units up and left of the link's end shows the component where
    // the drop would make it.
    const float down = item.HasRules()                                              ? 2.0f
                       : (IsEditBoxType(code) || code == kRubyEditType || code < 1) ? 3.0f
                                                                                    : 1.0f;
    auto image = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics g(image.get());
    // At zoom 10, for items without rules, an ordinary type passes (r.X - 40, r.Y - 10) and an
    // edit box passes (r.X - 40, r.Y - 30).
    item.DrawTranslated(&g, z, Gdiplus::PointF(r.X - 4 * z, r.Y - down * z));
    return image;
}

int CSchematicWnd::CanPlaceToolboxItem(const ToolboxEntry& entry)
{
    return m_modifier.CanPlaceToolboxItem(entry);
}

// All rows end up in one action, and the new items replace the selection. Rows that yield no item
// are skipped; if none yields one, nothing is pushed and the selection stays.
void CSchematicWnd::DropToolboxItems(const std::vector<CGOToolboxItem*>& rows)
{
    if (!CanEditSchematic() || rows.empty())
        return;
    NotifyOwner(kNotifyBeforePush);
    const PixelRect c = GetClientRect();
    // The rectangle class wants a width and a height, while the client rectangle holds edges.
    const Gdiplus::Rect visible(c.left, c.top, c.right - c.left, c.bottom - c.top);
    std::vector<CSchematicItem> items;
    {
        // The lock spans creation, relinking and the new module ids. The block ends before the
        // push, so the lock is released by then.
        EngineLock lock;
        for (CGOToolboxItem* row : rows)
        {
            CSchematicItem item =
                m_modifier.CreateFromToolboxItem(row->MakeToolboxEntry(), visible);
            if (item.IsNone())
                continue;
            item.ReLinkStreamInputs();
            if (item.HasRules() && !item.HasCollapsibleGui())
                item.SetEditName(CString());
            items.push_back(item);
        }
        if (items.empty())
            return;
        RenewModuleIds(items);
    }
    PushAction(std::make_unique<CActionDropItems>(&m_modifier, 0.0f, 0.0f, items));
    // The selection is changed only after the push, so the action and its sync copies are made
    // with the old selection still in place.
    m_modifier.ClearSelection(false);
    for (const CSchematicItem& item : items)
        m_modifier.SetSelected(item, true);
    Redraw();
    if (m_toolbox)
        m_toolbox->GetList()->Redraw();
}

namespace
{
// Every component of the module and of the modules inside it.
void CollectTree(CInstCustom* module, std::vector<CInst*>* out)
{
    // The module passed in must have contents; the recursion checks this for inner modules. The
    // module itself is not listed, and an inner module comes before its own components.
    for (CInst* c : module->m_pContents->m_components)
    {
        out->push_back(c);
        if (auto* inner = dynamic_cast<CInstCustom*>(c); inner && inner->m_pContents)
            CollectTree(inner, out);
    }
}

// The engine's kinds list without the components deleted since it was made: the list keeps
// plain pointers, and a deleted component's must not be read.
std::vector<CInst*> LiveListedKinds(CSynth* engine)
{
    std::vector<CInst*> live;
    {
        EngineLock lock;
        if (CInstCustom* root = engine->GetRootModule(); root && root->m_pContents)
            CollectTree(root, &live);
    }
    // Sorting by address allows a binary search that compares pointers without following them. The
    // result keeps the order of the engine's list, not the address order.
    std::sort(live.begin(), live.end());
    std::vector<CInst*> listed;
    for (CInst* c : engine->GetEngineState()->m_editorSelection)
        if (std::binary_search(live.begin(), live.end(), c))
            listed.push_back(c);
    return listed;
}
} // namespace

// Hiding clears the toolbox rows and the flag but leaves the engine's list as it is, so the same
// kinds can be shown again later.
void CSchematicWnd::GiveKindsToToolbox(bool show)
{
    if (!m_toolbox || !m_engine)
        return;
    CEngineState* state = m_engine->GetEngineState();
    if (!show)
    {
        m_toolbox->ClearTransientRows();
        state->m_editorSelectionInToolbox = false;
        return;
    }
    std::vector<CSchematicItem> kinds;
    for (CInst* c : LiveListedKinds(m_engine))
        kinds.emplace_back(c);
    m_toolbox->SetTransientRows(kinds);
    // The flag follows the rows that really arrived, so it is false if no listed kind is still
    // alive.
    state->m_editorSelectionInToolbox = !m_toolbox->GetTransientRows().empty();
}

// Works as a toggle. A selection whose kinds differ from the listed ones shows new rows; the same
// kinds, or no selection, hide the rows if there are some and otherwise bring the listed kinds
// back.
void CSchematicWnd::ShowModulesInToolbox()
{
    if (!m_toolbox || !m_engine)
        return;
    CEngineState* state = m_engine->GetEngineState();
    // This is a copy, so the calls below cannot change it while it is in use.
    const std::vector<CSchematicItem> selection = m_modifier.GetSelection();
    bool shown = false;
    if (!selection.empty())
    {
        // Only the listed kinds still in the schematic are compared (and read).
        const std::vector<CInst*> before = LiveListedKinds(m_engine);
        const std::vector<CSchematicItem> kinds = m_modifier.CollectDistinctKinds(selection);
        auto counterpart = [&](CInst* old)
        {
            const CSchematicItem o(old);
            return std::any_of(kinds.begin(), kinds.end(),
                               [&](const CSchematicItem& k)
                               {
                                   // The same component matches at once. Otherwise the type
                                   // decides, except for type 1, where equal type says too little
                                   // and the structure is compared.
                                   if (k.GetInst() == old)
                                       return true;
                                   if (k.GetTypeId() != 1)
                                       return k.GetTypeId() == o.GetTypeId();
                                   return k.HasSameStructure(o);
                               });
        };
        // The counts must agree as well: with two listed kinds and three selected ones, both old
        // kinds may have a counterpart, yet the rows are renewed.
        shown =
            kinds.size() == before.size() && std::all_of(before.begin(), before.end(), counterpart);
        if (!shown)
            GiveKindsToToolbox(true);
    }
    if (selection.empty() || shown)
    {
        if (!m_toolbox->GetTransientRows().empty())
            GiveKindsToToolbox(false);
        else if (!state->m_editorSelection.empty())
            GiveKindsToToolbox(true);
    }
    m_toolbox->SyncTagBar();
}

// Places an item and pushes it as one action. If no item can be created, a none item is returned
// and nothing is pushed.
CSchematicItem CSchematicWnd::CreateItemAt(Gdiplus::PointF p, int t, float zoom)
{
    // Only the far sides are limited here: at zoom 7 the largest coordinate is 7161.
    const float limit = 1023 * zoom;
    p.X = std::min(p.X, limit);
    p.Y = std::min(p.Y, limit);
    const CSchematicItem item = CreateItemOfType(p, t);
    if (item.IsNone())
        return item;
    const Gdiplus::Rect r = item.GetIntRect();
    const int extent = CSchematicModifier::kExtentUnits;
    // An item reaching 3 units past the extent gets -3, one that fits gets 0. The shift can only
    // go left or up.
    const int dx = std::min(0, extent - (r.X + r.Width));
    const int dy = std::min(0, extent - (r.Y + r.Height));
    if (dx != 0 || dy != 0)
        item.MoveBy(dx, dy);
    // The push comes after the shift, so the action receives the item in its final place.
    PushAction(std::make_unique<CActionDropItems>(&m_modifier, 0.0f, 0.0f,
                                                  std::vector<CSchematicItem>{item}));
    return item;
}

// Left and right take the left edge, up and down the top edge of the selected GUI items' box
// to the next whole unit with Shift; else one zoom step (an eighth with Ctrl).
void CSchematicWnd::MoveGuiSelectionByKey(int key)
{
    // Must be set before the push, since PushAction reads it.
    m_bGuiKeyMove = true;
    const float z = Zoom();
    const ModifierKeys keys = ReadModifierKeys();
    // Any key other than the three named constants acts as down: neither horizontal nor back.
    const bool horizontal = key == kVkLeft || key == kVkRight;
    const bool back = key == kVkLeft || key == kVkUp;
    // At zoom 8 a plain step is 8 pixels and a step with Ctrl is 1. With both keys held, Ctrl wins
    // over Shift.
    float step = keys.control ? z / 8 : z;
    if (keys.shift && !keys.control)
    {
        const Gdiplus::RectF r = m_panelEditArea.GetScreenAreaRect(1.0f);
        const float x = horizontal ? r.X : r.Y;
        // From 5.3 this gives 5 going back and 6 going forward; from exactly 5 it gives 4 and 6,
        // so an aligned edge still moves.
        const float t = back ? std::ceil(x - 1) : std::trunc(x + 1);
        // The box was measured at zoom 1, so the distance is scaled here: from 5.3 back to 5 at
        // zoom 10 is -3 pixels. The sign is already right, which is why only the other branch
        // negates.
        step = (t - x) * z;
    }
    else if (back)
        step = -step;
    // A zero step would push an action that moves nothing.
    if (step == 0)
        return;
    const float dx = horizontal ? step : 0.0f, dy = horizontal ? 0.0f : step;
    PushAction(std::make_unique<CActionOffsetGuiSelection>(&m_modifier,
                                                           m_panelEditArea.GetSelection(), dx, dy));
    (void)kVkUp;
    Redraw();
    m_modifier.RefreshNavigator(1);
}
