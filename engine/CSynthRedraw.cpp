// The engine's link to its editor window: redraw requests queued from any thread under the
// engine state's redraw-request mutex and drained on the UI side under the engine lock,
// immediate redraws under the redraw mutex, the conversion of queued grid rectangles to window
// pixels, the module GUI's size request to the host, and the mouse captures the editor releases
// on a left-button-up.
#include "engine/CSynth.h"
#include "engine/IEditorFrame.h"

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "schematic/CInstCustom.h"

#include <algorithm>

namespace
{
// Not above 2^-23 in width or height: the whole view.
bool IsEmptyRedrawRect(const Gdiplus::RectF& r)
{
    constexpr float kEpsilon = 1.1920929e-7f;
    return !(r.Width > kEpsilon) || !(r.Height > kEpsilon);
}

// Each starts strictly before the other ends, on both axes.
bool Overlaps(const Gdiplus::RectF& a, const Gdiplus::RectF& b)
{
    return a.X < b.GetRight() && b.X < a.GetRight() && a.Y < b.GetBottom() && b.Y < a.GetBottom();
}

Gdiplus::RectF Union(const Gdiplus::RectF& a, const Gdiplus::RectF& b)
{
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    return {left, top, std::max(a.GetRight(), b.GetRight()) - left,
            std::max(a.GetBottom(), b.GetBottom()) - top};
}

// A node for `key` from the spares of a node-based container: the key's own (it kept the
// capacity that key needed), else any; empty when there are none.
template <class Container>
typename Container::node_type TakeSpareNode(Container& spares, CInst* key)
{
    typename Container::node_type node = spares.extract(key);
    if (node.empty() && !spares.empty())
        node = spares.extract(spares.begin());
    return node;
}

// Moves every node of `drained` into `spares` (no allocation, no free).
template <class Container> void KeepNodes(Container& drained, Container& spares)
{
    while (!drained.empty())
        spares.insert(drained.extract(drained.begin()));
}

// "Navigator Updates": 0 and 1 refresh the navigator after a redraw (with modes 0 and 1), 2 not.
void RefreshNavigatorAfterRedraw(ISchematicWnd* window)
{
    const int setting = GetAppSettings()->m_navigatorUpdates;
    if (setting < 2)
        window->RefreshNavigator(setting != 0);
}
} // namespace

void CSynth::QueueRedraw(CInst* view, const Gdiplus::RectF& rect, bool merge)
{
    if (m_core.m_pEngineState->m_loading)
        return;
    std::lock_guard lock(m_core.m_pEngineState->m_redrawRequestMutex);
    // New entries reuse drained nodes (see TakeSpareNode): the audio thread asks for redraws.
    if (IsEmptyRedrawRect(rect))
    {
        std::set<CInst*>& whole = m_editor.m_wholeViewRedraws;
        if (whole.contains(view))
            return;
        if (auto node = TakeSpareNode(m_editor.m_spareWholeViewRedraws, view))
        {
            node.value() = view;
            whole.insert(std::move(node));
        }
        else
            whole.insert(view);
        return;
    }
    auto& requests = m_core.m_pEngineState->m_redrawRequests;
    auto found = requests.find(view);
    if (found == requests.end())
    {
        if (auto node = TakeSpareNode(m_core.m_pEngineState->m_spareRedrawRequests, view))
        {
            node.key() = view;
            node.mapped().clear();
            node.mapped().push_back(rect);
            requests.insert(std::move(node));
        }
        else
            requests.emplace(view, std::vector<Gdiplus::RectF>{rect});
        return;
    }
    std::vector<Gdiplus::RectF>& queued = found->second;
    bool united = false;
    if (merge)
        for (Gdiplus::RectF& q : queued)
            if (Overlaps(q, rect))
            {
                q = Union(q, rect);
                united = true;
            }
    if (!united)
        queued.push_back(rect);
}

void CSynth::DrainRedrawQueue()
{
    // The drain reads the views and their modules: it runs under the engine lock, also when the
    // scheduler's trigger pass calls it after releasing that lock.
    EngineLock engine;
    std::set<CInst*> whole;
    std::map<CInst*, std::vector<Gdiplus::RectF>> rects;
    {
        std::lock_guard lock(m_core.m_pEngineState->m_redrawRequestMutex);
        whole.swap(m_editor.m_wholeViewRedraws);
        rects.swap(m_core.m_pEngineState->m_redrawRequests);
    }
    for (CInst* view : whole)
        RedrawQueuedItem(view, Gdiplus::RectF{});
    for (const auto& [view, list] : rects)
        for (const Gdiplus::RectF& rect : list)
            RedrawQueuedItem(view, rect);
    // The nodes go back for the next requests, lists emptied here rather than on the audio
    // thread.
    for (auto& [view, list] : rects)
        list.clear();
    std::lock_guard lock(m_core.m_pEngineState->m_redrawRequestMutex);
    KeepNodes(whole, m_editor.m_spareWholeViewRedraws);
    KeepNodes(rects, m_core.m_pEngineState->m_spareRedrawRequests);
}

void CSynth::DropRedrawRequests(CInst* view)
{
    {
        std::lock_guard lock(m_core.m_pEngineState->m_redrawRequestMutex);
        m_editor.m_wholeViewRedraws.erase(view);
        m_core.m_pEngineState->m_redrawRequests.erase(view);
    }
    std::erase(m_editor.m_mouseCaptureList, view);
    if (m_editor.m_pMouseCaptureComponent == view)
        m_editor.m_pMouseCaptureComponent = nullptr;
}

void CSynth::RedrawQueuedItem(CInst* view, const Gdiplus::RectF& rect)
{
    ISchematicWnd* window = m_editor.m_pEditorWindow;
    if (!window || !window->IsVisible() || m_editor.m_holdRedrawCount > 0)
        return;
    if (!view)
        window->Redraw();
    else if (!view->IsInViewedModule())
        return;
    else if (IsEmptyRedrawRect(rect))
        window->RedrawItem(view);
    else
    {
        // Grid units of the view to pixels of its module's view; right and bottom round up.
        const CInstCustom* module = view->GetParent();
        const float z = module->m_zoom;
        const float gx = view->GetX();
        const float gy = view->GetY();
        PixelRect pixels;
        pixels.left = static_cast<int32_t>((rect.X + gx) * z - module->m_scrollX);
        pixels.top = static_cast<int32_t>((rect.Y + gy) * z - module->m_scrollY);
        pixels.right =
            static_cast<int32_t>((rect.X + rect.Width + gx) * z - module->m_scrollX + 0.9999f);
        pixels.bottom =
            static_cast<int32_t>((rect.Y + rect.Height + gy) * z - module->m_scrollY + 0.9999f);
        window->RedrawItemRect(view, pixels);
    }
    RefreshNavigatorAfterRedraw(window);
}

void CSynth::RedrawItem(CInst* component, bool inArea, const PixelRect* rect, bool refreshNavigator,
                        bool forceNavigator)
{
    ISchematicWnd* window = m_editor.m_pEditorWindow;
    if (m_editor.m_drawingSuspended || !window || m_editor.m_holdRedrawCount > 0)
        return;
    std::lock_guard lock(m_editor.m_redrawMutex);
    if (!window->IsVisible())
        return;
    if (inArea && rect)
    {
        // The rectangle is in the viewed module's schematic: shift it by the view offset.
        const float ox = m_editor.m_pViewedModule ? m_editor.m_pViewedModule->m_scrollX : 0.0f;
        const float oy = m_editor.m_pViewedModule ? m_editor.m_pViewedModule->m_scrollY : 0.0f;
        PixelRect shifted;
        shifted.left = static_cast<int32_t>(static_cast<float>(rect->left) - ox + 0.5f);
        shifted.top = static_cast<int32_t>(static_cast<float>(rect->top) - oy + 0.5f);
        shifted.right = static_cast<int32_t>(static_cast<float>(rect->right) - ox + 0.5f);
        shifted.bottom = static_cast<int32_t>(static_cast<float>(rect->bottom) - oy + 0.5f);
        window->RedrawItemRect(component, shifted);
    }
    else if (component)
        window->RedrawItem(component);
    else
        window->Redraw();
    if (forceNavigator)
        window->RefreshNavigator(0);
    else if (refreshNavigator)
        RefreshNavigatorAfterRedraw(window);
}

void CSynth::RedrawItemConnectors(CInst* component, bool arg, bool refreshNavigator)
{
    ISchematicWnd* window = m_editor.m_pEditorWindow;
    if (!window || !component)
        return;
    window->RedrawItemConnectors(component, arg);
    if (refreshNavigator)
        RefreshNavigatorAfterRedraw(window);
}

int CSynth::SetViewedModule(CInstCustom* module)
{
    CInstCustom* old = m_editor.m_pViewedModule;
    if (old)
        old->UpdateInOuts();
    m_editor.m_pViewedModule = module;
    if (module && module != old && m_editor.m_pEditorWindow &&
        m_editor.m_pEditorWindow->IsVisible())
    {
        m_editor.m_pEditorWindow->Invalidate();
        return 1;
    }
    return 0;
}

void CSynth::ResizeWindowToModuleGui(CInst* moduleGui)
{
    CInstCustom* module = moduleGui ? moduleGui->GetParent() : nullptr;
    if (!module || module->GetParent() != m_core.m_pRootModule)
        return;
    // The plugin asks its host to size the editor; the standalone application's main window
    // takes the command 40513.
    if (m_runner.m_pHostUserData && GetRunMode() == kRunModePlugin)
        SendHostRequest(10);
    else if (!m_runner.m_pHostUserData && GetRunMode() == kRunModeApplication &&
             m_editor.m_pEditorWindow)
        if (IEditorFrame* frame = m_editor.m_pEditorWindow->GetFrame())
            frame->OnFrameRequest(IEditorFrame::kResizeToModuleGuiRequest);
}

void CSynth::CaptureMouseToEditor()
{
    if (m_editor.m_pEditorWindow)
        m_editor.m_pEditorWindow->SetCapture();
}

void CSynth::ReleaseMouseCapture()
{
    if (m_editor.m_pEditorWindow)
        m_editor.m_pEditorWindow->ReleaseCapture();
}

// Every capture is listed, also a repeated one: a release takes all entries of its component
// out, and the release-all clears each entry's path once.
void CSynth::AddMouseCapture(CInst* component)
{
    m_editor.m_mouseCaptureList.push_back(component);
}

void CSynth::ReleaseMouseCaptures()
{
    if (m_editor.m_mouseCaptureList.empty())
        return;
    // A release may delete a listed component (which takes itself off): call only those
    // still listed.
    const std::vector<CInst*> listed = m_editor.m_mouseCaptureList;
    for (CInst* component : listed)
        if (std::ranges::find(m_editor.m_mouseCaptureList, component) !=
            m_editor.m_mouseCaptureList.end())
            if (CInstInput* input = component->GetInput(0))
                input->R2L_ClearMouseCapture(NewStamp());
    m_editor.m_pMouseCaptureComponent = nullptr;
    m_editor.m_mouseCaptureList.clear();
}
