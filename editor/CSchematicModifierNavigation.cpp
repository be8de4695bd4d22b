// The view model's module navigation (entering and leaving modules, the module path shared
// with the navigator, the F-key hotkeys), the link navigation through wireless partners, and
// the collection of distinct component kinds for the toolbox.
#include "editor/CSchematicModifier.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <cmath>
#include <cstdio>

namespace
{
// Whether c lies directly in module.
bool LiesIn(const CInst* c, const CInstCustom* module)
{
    return c && module && c->GetParent() == module;
}

// A 419 sender's module, when that module lies directly in module.
CInst* PanelSenderModuleIn(CInst* c, const CInstCustom* module)
{
    if (!c || CSchematicItem(c).GetTypeId() != 419 || !c->GetParent())
        return nullptr;
    return LiesIn(c->GetParent(), module) ? c->GetParent() : nullptr;
}
} // namespace

// ---- entering and leaving modules ----

bool CSchematicModifier::EnterModule(const CSchematicItem& module)
{
    CInstCustom* m = module.AsModule();
    if (!m || !m_pSynth)
        return false;
    m_pSynth->SetViewedModule(m);
    m_selection.clear();
    if (m_pWnd)
        m_pWnd->ResetPanelEditArea();
    // Entering starts from a whole scroll position: 12.6 becomes 13.
    m->m_scrollX = std::round(m->m_scrollX);
    m->m_scrollY = std::round(m->m_scrollY);
    if (m_pInfoPane)
        m_pInfoPane->ShowZoom(GetZoom());

    int index = 0;
    if (!m_modulePath.empty())
    {
        // The entry after the current one is where a child belongs. With the path Root, A, B and
        // the index at Root, entering A keeps all three and moves the index to 1; entering C
        // instead cuts A and B and leaves Root, C.
        index = m_pathIndex + 1;
        const auto append = [&]
        {
            if (!m_modulePath.empty())
                m_modulePath.back()->thumbnail.reset();
            auto entry = std::make_unique<ModulePathEntry>();
            entry->module = m;
            m_modulePath.push_back(std::move(entry));
        };
        if (index >= static_cast<int>(m_modulePath.size()))
            append();
        else if (m_modulePath[static_cast<size_t>(index)]->module != m)
        {
            m_modulePath.erase(m_modulePath.begin() + index, m_modulePath.end());
            append();
        }
    }
    else
    {
        auto entry = std::make_unique<ModulePathEntry>();
        entry->module = m;
        m_modulePath.push_back(std::move(entry));
    }
    m_pathIndex = index;
    if (m_pNavigator)
        m_pNavigator->EnsureVisible(index, true);
    // When the path goes on below this module, its next step is selected, which shows the way back
    // down.
    if (index + 1 < static_cast<int>(m_modulePath.size()))
        SetSelected(CSchematicItem(m_modulePath[static_cast<size_t>(index + 1)]->module), true);
    return true;
}

bool CSchematicModifier::GoToParentModule()
{
    CInstCustom* viewed = GetViewedModule();
    // The root module has no parent, so leaving it fails and changes nothing.
    if (!viewed || !viewed->GetParent())
        return false;
    m_pSynth->SetViewedModule(viewed->GetParent());
    m_selection.clear();
    if (m_pWnd)
        m_pWnd->ResetPanelEditArea();
    SetSelected(CSchematicItem(viewed), true);
    // Only the index steps back; the entries below stay, which lets EnterModule find the module
    // again and keep the deeper path.
    if (m_pathIndex > 0)
    {
        --m_pathIndex;
        if (m_pNavigator)
            m_pNavigator->EnsureVisible(m_pathIndex, true);
    }
    return true;
}

void CSchematicModifier::GoToModule(const CSchematicItem& module)
{
    CInstCustom* m = module.AsModule();
    if (!m || !m_pSynth || m == GetViewedModule())
        return;
    m_pSynth->SetViewedModule(m);
    int found = -1;
    for (size_t i = 0; i < m_modulePath.size(); ++i)
        if (m_modulePath[i]->module == m)
            found = static_cast<int>(i);
    // A module already on the path just moves the index and keeps the entries below it. One that
    // is not on it makes the path be built anew from the viewed module, which is why
    // SetViewedModule comes first.
    if (m_modulePath.empty() || found < 0)
        RebuildModulePath();
    else
    {
        m_pathIndex = found;
        if (m_pNavigator)
            m_pNavigator->EnsureVisible(found, true);
    }
    m_selection.clear();
    if (m_pWnd)
        m_pWnd->Redraw();
}

bool CSchematicModifier::GoToPathIndex(int index)
{
    if (!m_pSynth || m_modulePath.empty() || index < 0 ||
        index >= static_cast<int>(m_modulePath.size()))
        return false;
    CInstCustom* m = m_modulePath[static_cast<size_t>(index)]->module;
    m_pSynth->SetViewedModule(m);
    ClearSelection(true);
    if (index + 1 < static_cast<int>(m_modulePath.size()))
        SetSelected(CSchematicItem(m_modulePath[static_cast<size_t>(index + 1)]->module), true);
    // During link navigation the component it stands at takes precedence over the path's next
    // step, so the selection made just above is dropped again.
    if (HasLinkNavigation())
    {
        const CEngineState* state = m_pSynth->GetEngineState();
        CInst* anchor = state->m_pEditorNavigationA;
        CInst* cursor = state->m_pEditorNavigationB;
        // The order is the anchor lying directly in the module, then the cursor, then the module
        // that holds the cursor's 419 sender, then the one that holds the anchor's. If none
        // applies, shown is null.
        CInst* shown = LiesIn(anchor, m)                ? anchor
                       : LiesIn(cursor, m)              ? cursor
                       : PanelSenderModuleIn(cursor, m) ? PanelSenderModuleIn(cursor, m)
                                                        : PanelSenderModuleIn(anchor, m);
        ClearSelection(true);
        SetSelected(CSchematicItem(shown), true);
    }
    if (m_pWnd)
    {
        m_pWnd->Redraw();
        m_pWnd->RefreshToolboxList();
    }
    m_pathIndex = index;
    if (m_pNavigator)
        m_pNavigator->EnsureVisible(index, true);
    if (m_pInfoPane)
        m_pInfoPane->ShowZoom(GetZoom());
    return true;
}

void CSchematicModifier::TruncateModulePath(const CSchematicItem& module)
{
    for (size_t i = 0; i < m_modulePath.size(); ++i)
        if (m_modulePath[i]->module == module.GetInst())
        {
            // Everything below the module goes with it: cutting Root, A, B, C at B leaves Root, A.
            // The return follows at once, so the loop does not go on over the shortened path, and
            // a module that is not on the path causes no refresh.
            m_modulePath.erase(m_modulePath.begin() + static_cast<long>(i), m_modulePath.end());
            RefreshNavigator(0);
            return;
        }
}

// ---- hotkeys ----

void CSchematicModifier::BindHotkey(int key)
{
    const CSchematicItem viewed = GetCurrentModule();
    // Keeps keys and modules one to one. The key loses its old module here, and the loop below
    // frees any other key of the viewed module: with F3 bound to A, binding F5 in A leaves only
    // F5.
    m_hotkeys.erase(key);
    for (auto it = m_hotkeys.begin(); it != m_hotkeys.end();)
        it = it->second == viewed ? m_hotkeys.erase(it) : std::next(it);
    if (!viewed.IsNone())
        m_hotkeys[key] = viewed;
    RefreshNavigator(0);
}

void CSchematicModifier::JumpToHotkey(int key)
{
    const auto found = m_hotkeys.find(key);
    if (found == m_hotkeys.end())
        return;
    CSchematicItem target = found->second;
    const CSchematicItem viewed = GetCurrentModule();
    // The key of the module already on view leads back. From A, a key bound to B goes to B and
    // remembers A; pressed again, it goes to A and remembers B, so repeated presses alternate.
    if (target == viewed && !m_returnModule.IsNone())
        target = m_returnModule;
    // Set after target has been chosen, since the choice above may still need the old value.
    m_returnModule = viewed;
    GoToModule(target);
}

CString CSchematicModifier::GetHotkeyName(const CSchematicItem& module) const
{
    for (const auto& [key, bound] : m_hotkeys)
        if (!module.IsNone() && bound == module)
        {
            char text[16];
            // Windows numbers the function keys from 112, so 112 gives F1 and 123 gives F12.
            std::snprintf(text, sizeof text, "F%d", key - 111);
            return CString(text);
        }
    return CString();
}

CString CSchematicModifier::GetPathEntryKeyName(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_modulePath.size()))
        return CString();
    CInstCustom* m = m_modulePath[static_cast<size_t>(index)]->module;
    // A module without components shows no key name, even if a hotkey is bound to it.
    if (!m || m->m_pContents->GetComponentCount() == 0)
        return CString();
    return GetHotkeyName(CSchematicItem(m));
}

void CSchematicModifier::RemoveHotkeysInside(const CSchematicItem& module)
{
    if (module.IsNone())
        return;
    for (auto it = m_hotkeys.begin(); it != m_hotkeys.end();)
    {
        bool inside = false;
        // Climbs from the bound module through its parents and starts with the module itself, so a
        // hotkey on the given module goes as well as one on a module nested deep inside it.
        for (CSchematicItem up = it->second; !up.IsNone(); up = up.GetParentModule())
            if (up == module)
                inside = true;
        it = inside ? m_hotkeys.erase(it) : std::next(it);
    }
}

// ---- link navigation ----

namespace
{
enum class Direction
{
    Forward,
    Back,
};
} // namespace

static void StepLinkNavigation(CSchematicModifier* model, const CSchematicItem& item,
                               Direction direction)
{
    CSynth* engine = model->GetSynth();
    CEngineState* state = engine ? engine->GetEngineState() : nullptr;
    if (!state)
        return;
    // A wireless item starts the navigation afresh with itself as both anchor and cursor. With any
    // other item the navigation under way goes on, and if there is none the next test returns.
    if (item.GetWirelessType())
        state->m_pEditorNavigationA = state->m_pEditorNavigationB = item.GetInst();
    if (!state->m_pEditorNavigationA || !state->m_pEditorNavigationB)
        return;
    const CSchematicItem anchor(state->m_pEditorNavigationA);
    const CSchematicItem cursor(state->m_pEditorNavigationB);
    // The anchor stays fixed while the cursor moves through its partners, so repeated steps walk
    // the partners of one component instead of wandering along a chain.
    const CSchematicItem next = direction == Direction::Forward
                                    ? anchor.GetNextWirelessPartner(cursor)
                                    : anchor.GetPreviousWirelessPartner(cursor);
    // A cursor that is no partner any more (its link went) has no next one: nothing moves.
    if (next.IsNone())
        return;
    state->m_pEditorNavigationB = next.GetInst();
    model->ClearSelection(true);
    CSchematicItem shown = next;
    CInstCustom* module = next.GetInst()->GetParent();
    // A panel sender is shown by selecting the module it lies in, one level up. If that module has
    // no parent there is no such level, and the sender itself is selected.
    if (next.IsPanelWirelessSender() && module && module->GetParent())
    {
        shown = CSchematicItem(module);
        module = module->GetParent();
    }
    if (module && module != model->GetViewedModule())
        model->GoToModule(CSchematicItem(module));
    // Must follow GoToModule, which empties the selection when it changes the module.
    model->SetSelected(shown, true);
}

void CSchematicModifier::StepLinkNavigationForward(const CSchematicItem& item)
{
    StepLinkNavigation(this, item, Direction::Forward);
}

void CSchematicModifier::StepLinkNavigationBack(const CSchematicItem& item)
{
    StepLinkNavigation(this, item, Direction::Back);
}

int CSchematicModifier::GetLinkNavigationPosition(int* count, bool* fromReceiver) const
{
    *count = 0;
    *fromReceiver = false;
    // Without a navigation under way the position is -1, and the count and flag stay at the values
    // set above.
    if (!HasLinkNavigation())
        return -1;
    const CEngineState* state = m_pSynth->GetEngineState();
    return CSchematicItem(state->m_pEditorNavigationA)
        .GetWirelessPartnerIndex(CSchematicItem(state->m_pEditorNavigationB), count, fromReceiver);
}

// ---- distinct kinds ----

std::vector<CSchematicItem>
CSchematicModifier::CollectDistinctKinds(const std::vector<CSchematicItem>& items)
{
    std::vector<CSchematicItem> candidates = items;
    // A single module stands for its contents: the kinds are gathered from the components inside
    // it, and the module itself is not a candidate.
    if (items.size() == 1 && items.front().AsModule())
    {
        std::vector<CInst*> inside;
        items.front().AsModule()->CollectComponents(&inside);
        candidates.clear();
        for (CInst* c : inside)
            candidates.emplace_back(c);
    }
    // Each call replaces the engine state's list with the same items in the same order as the
    // result. Without a state the result is still returned.
    CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr;
    if (state)
        state->m_editorSelection.clear();
    std::vector<CSchematicItem> taken;
    for (const CSchematicItem& item : candidates)
    {
        if (item.IsNone())
            continue;
        bool repeat = false;
        // The first of a kind is kept. Type 1, the module, is exempt from the comparison by type
        // id, so two modules both stay unless they are the same item or have the same structure;
        // two components of any other type count as one kind.
        for (const CSchematicItem& t : taken)
            if (t == item || (item.GetTypeId() != 1 && t.GetTypeId() == item.GetTypeId()) ||
                (item.HasRules() && t.HasSameStructure(item)))
                repeat = true;
        if (repeat)
            continue;
        taken.push_back(item);
        if (state)
            state->m_editorSelection.push_back(item.GetInst());
    }
    return taken;
}
