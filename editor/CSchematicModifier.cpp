// The view model's state: engine, module path, coordinates, scrolling, zoom, insertion point
// and the notifications of the navigator and the info pane.
#include "editor/CSchematicModifier.h"

#include "editor/SchematicHitIndex.h"

#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "schematic/AppBackground.h"
#include "schematic/CInstCustom.h"

#include <algorithm>
#include <cmath>
#include <utility>

using Gdiplus::PointF;
using Gdiplus::RectF;

CSchematicModifier::CSchematicModifier(ISchematicViewWindow* window) : m_pWnd(window) {}

CSchematicModifier::~CSchematicModifier()
{
    // Both must forget this model before it goes. CInfoPane answers by calling
    // SetInfoPane(nullptr) on it, which is fine here because the members still exist while the
    // destructor's body runs.
    if (m_pNavigator)
        m_pNavigator->AttachViewModel(nullptr);
    if (m_pInfoPane)
        m_pInfoPane->AttachViewModel(nullptr);
}

// ---- lifecycle ----

void CSchematicModifier::AttachSynth(CSynth* engine)
{
    m_pSynth = engine;
    RebuildModulePath();
    if (engine && GetRunMode() == kRunModeApplication)
    {
        m_panelBackColour = 0xFFFFFFFFu;
        if (CInstCustom* root = engine->GetRootModule())
            m_panelBackColour = FindAppBackgroundColour(root);
    }
}

void CSchematicModifier::RebuildModulePath()
{
    m_modulePath.clear();
    m_pathIndex = 0;
    // Parents are followed from the viewed module up to the root, then the chain is read backward
    // so that the root comes first. Viewing C inside B gives root, B, C and index 2. The entries
    // are new ones, so thumbnails cached in the old path are gone.
    std::vector<CInstCustom*> chain;
    for (CInstCustom* m = GetViewedModule(); m; m = m->GetParent())
        chain.push_back(m);
    for (auto m = chain.rbegin(); m != chain.rend(); ++m)
    {
        auto entry = std::make_unique<ModulePathEntry>();
        entry->module = *m;
        m_modulePath.push_back(std::move(entry));
    }
    if (!m_modulePath.empty())
        m_pathIndex = static_cast<int32_t>(m_modulePath.size()) - 1;
    if (m_pNavigator)
    {
        // CModuleNavigator ignores this call when the path is empty; the Refresh after it then
        // brings its scroll position back into range.
        m_pNavigator->EnsureVisible(m_pathIndex, false);
        m_pNavigator->Refresh(0);
    }
}

// Called with null by a navigator that is detaching itself, so the old one is told only when
// another replaces it. The equality test makes a repeated call harmless. The path index is set
// again to the viewed module's entry, or to 0 when the path doesn't hold it.
void CSchematicModifier::SetNavigator(ISchematicNavigator* navigator)
{
    if (navigator == m_pNavigator)
        return;
    // A navigator taking another's place: the one before is told, or it keeps this model and
    // reaches it after the model is gone.
    if (ISchematicNavigator* before = std::exchange(m_pNavigator, nullptr); before && navigator)
        before->AttachViewModel(nullptr);
    m_pNavigator = navigator;
    if (!navigator)
        return;
    navigator->AttachViewModel(this);
    int index = 0;
    CInstCustom* viewed = GetViewedModule();
    for (size_t i = 0; i < m_modulePath.size(); ++i)
        if (m_modulePath[i]->module == viewed)
            index = static_cast<int>(i);
    if (index < 1)
        index = 0;
    navigator->EnsureVisible(index, false);
    m_pathIndex = index;
}

// The member is nulled before the old pane is told, because CInfoPane answers with
// SetInfoPane(nullptr), which then returns at once. The new pane is stored before AttachViewModel
// for the same reason: its call back finds itself already in place.
void CSchematicModifier::SetInfoPane(ISchematicInfoPane* pane)
{
    if (pane == m_pInfoPane)
        return;
    // The same for a pane taking another's place (a pane detaching itself has done the rest).
    if (ISchematicInfoPane* before = std::exchange(m_pInfoPane, nullptr); before && pane)
        before->AttachViewModel(nullptr);
    m_pInfoPane = pane;
    if (!pane)
        return;
    pane->AttachViewModel(this);
    pane->ShowZoom(GetZoom());
}

// ---- queries ----

CInstCustom* CSchematicModifier::GetViewedModule() const
{
    return m_pSynth ? m_pSynth->GetViewedModule() : nullptr;
}

CSchematicItem CSchematicModifier::GetCurrentModule() const
{
    return CSchematicItem(GetViewedModule());
}

CSchematicItem CSchematicModifier::GetRootModule() const
{
    return CSchematicItem(m_pSynth ? m_pSynth->GetRootModule() : nullptr);
}

// Zoom and scroll position are stored in the module, so each module comes back with its own when
// it is viewed again.
float CSchematicModifier::GetZoom() const
{
    const CInstCustom* module = GetViewedModule();
    return module ? module->m_zoom : kNoModuleZoom;
}

// The origin is in zoomed pixels. The conversions below therefore only add or subtract it, and
// their schematic side is still multiplied by the zoom; SetInsertionPoint does the division.
PointF CSchematicModifier::GetViewOrigin() const
{
    const CInstCustom* module = GetViewedModule();
    return module ? PointF(module->m_scrollX, module->m_scrollY) : PointF(0, 0);
}

bool CSchematicModifier::IsPanelOnlyMode() const
{
    return m_pSynth && IsExportedRunMode();
}

bool CSchematicModifier::IsKeyboardMidiInput() const
{
    return m_pSynth && m_pSynth->IsKeyboardMidiInput();
}

bool CSchematicModifier::HasLinkNavigation() const
{
    const CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr;
    return state && state->m_pEditorNavigationA && state->m_pEditorNavigationB;
}

void CSchematicModifier::ClearLinkNavigation()
{
    if (CEngineState* state = m_pSynth ? m_pSynth->GetEngineState() : nullptr)
    {
        state->m_pEditorNavigationA = nullptr;
        state->m_pEditorNavigationB = nullptr;
        state->m_pEditorNavigationObject = nullptr;
    }
}

// ---- coordinates ----

PointF CSchematicModifier::SchematicToClient(PointF p) const
{
    const PointF o = GetViewOrigin();
    return PointF(p.X - o.X, p.Y - o.Y);
}

RectF CSchematicModifier::SchematicRectToClient(RectF r) const
{
    const PointF o = GetViewOrigin();
    return RectF(r.X - o.X, r.Y - o.Y, r.Width, r.Height);
}

PointF CSchematicModifier::ClientToSchematic(PointF p) const
{
    const PointF o = GetViewOrigin();
    return PointF(p.X + o.X, p.Y + o.Y);
}

PointF CSchematicModifier::ClientPointToSchematic(Gdiplus::Point p) const
{
    return ClientToSchematic(PointF(static_cast<float>(p.X), static_cast<float>(p.Y)));
}

RectF CSchematicModifier::ClientRectToSchematic(RectF r) const
{
    const PointF o = GetViewOrigin();
    return RectF(r.X + o.X, r.Y + o.Y, r.Width, r.Height);
}

RectF CSchematicModifier::ClientIntRectToSchematic(int left, int top, int right, int bottom) const
{
    return ClientRectToSchematic(RectF(static_cast<float>(left), static_cast<float>(top),
                                       static_cast<float>(right - left),
                                       static_cast<float>(bottom - top)));
}

// ---- scrolling and zoom ----

void CSchematicModifier::StoreOrigin(PointF origin)
{
    if (CInstCustom* module = GetViewedModule())
    {
        // Rounding keeps the origin on whole pixels. Limits are not applied here, only in
        // ScrollBy.
        module->m_scrollX = std::round(origin.X);
        module->m_scrollY = std::round(origin.Y);
    }
}

void CSchematicModifier::SetViewOrigin(PointF origin)
{
    StoreOrigin(origin);
}

void CSchematicModifier::ScrollBy(float dx, float dy)
{
    if (!GetViewedModule())
        return;
    // The limit is in zoomed pixels, so it grows with the zoom. An origin already outside 0 to
    // limit is pulled back in, even by a scroll of 0.
    const float limit = static_cast<float>(kExtentUnits - 5) * GetZoom();
    const PointF o = GetViewOrigin();
    StoreOrigin(PointF(std::clamp(o.X + dx, 0.0f, limit), std::clamp(o.Y + dy, 0.0f, limit)));
}

void CSchematicModifier::ScrollView(PointF origin, float dx, float dy)
{
    StoreOrigin(origin);
    const float z = GetZoom();
    // The distances come in unzoomed units: at zoom 8, a dx of 5 scrolls by 40 pixels.
    ScrollBy(dx * z, dy * z);
}

float CSchematicModifier::StoredZoom(float requested)
{
    // The negated test also catches NaN. Zooms are whole numbers from 1 up: 0.3 gives 1, 7.4 gives
    // 7 and 7.5 gives 8.
    if (!(requested >= 1.0f))
        return 1.0f;
    return std::max(1.0f, std::round(requested));
}

void CSchematicModifier::SetZoom(float zoom, bool updatePane)
{
    CInstCustom* module = GetViewedModule();
    if (!module)
        return;
    // Read before the new zoom is stored, since RecentreAfterZoom needs both. It receives the zoom
    // as requested, while the pane is shown the stored, rounded one.
    const float old = GetZoom();
    module->m_zoom = StoredZoom(zoom);
    if (m_pWnd)
    {
        if (old >= GetAppSettings()->m_defaultZoom)
            m_pWnd->RecentreAfterZoom(old, zoom);
        else
            m_pWnd->Redraw();
    }
    RefreshNavigator(1);
    if (updatePane && m_pInfoPane)
        m_pInfoPane->ShowZoom(GetZoom());
}

void CSchematicModifier::ZoomAt(PointF origin, float zoom)
{
    CInstCustom* module = GetViewedModule();
    if (!module)
        return;
    module->m_zoom = StoredZoom(zoom);
    // The origin is stored as given, so it has to be expressed at the new zoom already. The editor
    // window is not redrawn from here; only the pane and the navigator are told.
    StoreOrigin(origin);
    if (m_pInfoPane)
        m_pInfoPane->ShowZoom(GetZoom());
    RefreshNavigator(1);
}

void CSchematicModifier::ResetView()
{
    CInstCustom* module = GetViewedModule();
    if (!module)
        return;
    module->m_zoom = StoredZoom(GetAppSettings()->m_defaultZoom);
    StoreOrigin(PointF(0, 0));
    if (m_pInfoPane)
        m_pInfoPane->ShowZoom(GetZoom());
    RefreshNavigator(1);
}

// ---- insertion point ----

void CSchematicModifier::SetInsertionPoint(PointF client)
{
    // With the origin at (200, 100) and a zoom of 10, the client point (50, 30) becomes (250, 130)
    // and is stored as (25, 13), which stays valid when the zoom changes.
    const PointF p = ClientToSchematic(client);
    const float z = GetZoom();
    m_insertPos = PointF(p.X / z, p.Y / z);
}

// ---- engine pass-throughs ----

void CSchematicModifier::ForwardKeyDown(int key, int repeat, int flags)
{
    if (m_pSynth)
        m_pSynth->OnKeyDown(key, repeat, flags);
}

void CSchematicModifier::ForwardKeyUp(int key, int repeat, int flags)
{
    if (m_pSynth)
        m_pSynth->OnKeyUp(key, repeat, flags);
}

void CSchematicModifier::SetModified(bool modified)
{
    if (m_pSynth)
        m_pSynth->SetModified(modified);
}

// ---- notifications ----

void CSchematicModifier::RefreshNavigator(int mode)
{
    if (m_pNavigator)
        m_pNavigator->Refresh(mode);
}

// The sender is left out, having shown its own change; null reaches both views. Mode 0 makes
// CModuleNavigator drop every thumbnail, where mode 1 drops only the current entry's.
void CSchematicModifier::NotifyViews(const void* sender)
{
    if (m_pWnd && sender != m_pWnd)
        m_pWnd->Redraw();
    if (m_pNavigator && sender != m_pNavigator)
        m_pNavigator->Refresh(0);
}

void CSchematicModifier::SuspendNavigator()
{
    if (m_pNavigator)
        m_pNavigator->SetSuspended(true);
}

void CSchematicModifier::ResumeNavigator()
{
    if (m_pNavigator)
        m_pNavigator->SetSuspended(false);
}

// Null without a window, so callers have to test the result.
Gdiplus::Graphics* CSchematicModifier::MeasuringGraphics() const
{
    return m_pWnd ? m_pWnd->GetMeasuringGraphics() : nullptr;
}
