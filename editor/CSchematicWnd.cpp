// The schematic window of the editor host (see CSchematicWnd.h).
#include "editor/CSchematicWnd.h"

#include "components/gui/CInstIsKeyPressed.h"
#include "components/gui/CMultiLineStateData.h"
#include "editor/CActionChangeCode.h"
#include "editor/CActionChangeEdit.h"
#include "editor/CToolboxItemsWnd.h"
#include "editor/DragImage.h"
#include "editor/ToolboxModel.h"
#include "engine/CEngineState.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CStateData.h"
#include "engine/CSynth.h"
#include "engine/IEditorFrame.h"
#include "engine/TimedEventScheduler.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModifierKeys.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr Gdiplus::ARGB kBackground = 0xFFFFFFFF;
// The window that last took the focus (the current window), null at start.
CSchematicWnd* g_currentWindow = nullptr;

// Timer 5 runs in the environment's editor (run mode 0) and above the hosted modes only.
bool RunsCrashCheck()
{
    return GetRunMode() == kRunModeEditor || GetRunMode() > kRunModeFLStudioAlt;
}
constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;

// The editor's modifier keys, as the keys our windows saw.
ModifierKeys KeyTableModifierKeys()
{
    const kestrune::KeyStateTable& keys = kestrune::ProcessKeyStateTable();
    return ModifierKeys{keys.IsVirtualKeyDown(kVkShift), keys.IsVirtualKeyDown(kVkControl),
                        keys.IsVirtualKeyDown(kVkMenu)};
}
} // namespace

CSchematicWnd::CSchematicWnd()
    : m_window(std::make_unique<kestrune::X11Window>()),
      m_mouse(*this, *m_window, MouseEventSender::Style::kEditor)
{
    m_toolTip = std::make_unique<CToolTip>(m_window.get());
    InstallKeyTableReadersOnce(); // scripts and value drags read the keys our windows saw
    SetModifierKeyReader(&KeyTableModifierKeys); // and so does the schematic editor
}

CSchematicWnd* CSchematicWnd::GetCurrentWindow()
{
    return g_currentWindow;
}

CSchematicWnd::~CSchematicWnd()
{
    // The UI loop delivers this window's timers and events under the UI lock: holding it here
    // lets a tick already running finish before the window goes, and none starts after. The
    // host's own calls hold it already; a window closed from any other thread would not.
    kestrune::UiLock ui;
    *m_alive = false;
    KillLinkTimer();
    KillEngineTimer();
    KillCrashCheckTimer();
    // In every run mode (the plugin and the application too) the recorded actions go with the
    // window, and the current-window pointer never outlives it.
    {
        EngineLock lock;
        m_pendingLinkActions.clear();
        m_undo.Clear();
    }
    if (g_currentWindow == this)
        g_currentWindow = nullptr;
    if (m_toolbox && m_toolbox->GetEditor() == this)
        m_toolbox->AttachEditor(nullptr);
    CloseLabelEdit();
    if (m_engine && m_engine->GetEditorWindow() == this)
        m_engine->SetEditorWindow(nullptr);
    if (m_engine && m_engine->GetSchematicControlParent() == this)
        m_engine->SetSchematicControlParent(nullptr);
    DestroySystemWindow();
}

void CSchematicWnd::SetEngine(CSynth* engine)
{
    if (engine != m_engine)
    {
        m_mouse.Forget();
        CloseLabelEdit();
        m_undo.Clear();
        m_mouseItem = m_hoverItem = m_labelItem = CSchematicItem();
        m_draggedItems.clear();
        m_dragMode = kDragNone;
        if (m_engine && m_engine->GetSchematicControlParent() == this)
            m_engine->SetSchematicControlParent(nullptr);
    }
    m_engine = engine;
    m_modifier.AttachSynth(engine);
    if (m_engine)
        m_engine->SetSchematicControlParent(this);
}

bool CSchematicWnd::TrackPopupMenu(ITrackPopupMenu* target, const Gdiplus::PointF& clientPoint,
                                   CPopupMenu* menu)
{
    m_mouse.CancelCapture();
    return HasSystemWindow() && m_menu.Request(target, menu, m_window.get(), clientPoint);
}

void CSchematicWnd::PushStateChange(CInst* item, std::unique_ptr<CStateData> oldState,
                                    std::unique_ptr<CStateData> newState)
{
    PushAction(std::make_unique<CActionStateChange>(&m_modifier, CSchematicItem(item),
                                                    std::move(oldState), std::move(newState)));
    Redraw();
}

void CSchematicWnd::OnCodeEditorClosed(std::unique_ptr<CodeEditorCloseNotification> notice)
{
    if (!notice)
        return;
    const auto* before = dynamic_cast<const CMultiLineStateData*>(notice->oldState.get());
    const auto* after = dynamic_cast<const CMultiLineStateData*>(notice->newState.get());
    if (notice->component && before && after && !before->SameAs(*after))
    {
        EngineLock lock;
        PushAction(std::make_unique<CActionChangeCode>(
            &m_modifier, CSchematicItem(notice->component), std::move(notice->oldState),
            std::move(notice->newState)));
    }
    if (notice->replayClick)
        ReplayClickLater();
    else
        Redraw();
}

void CSchematicWnd::OnEditChangeNotification(const EditChangeNotification& notice)
{
    if (notice.component && notice.oldText != notice.newText)
    {
        PushAction(
            std::make_unique<CActionChangeEdit>(&m_modifier, CSchematicItem(notice.component),
                                                CString(notice.oldText), CString(notice.newText)));
        Redraw();
    }
    if (notice.byClick)
        ReplayClickLater();
}

// The notices come while the editor still holds the pointer: the click goes to the window
// after it has gone.
void CSchematicWnd::ReplayClickLater()
{
    std::shared_ptr<bool> alive = m_alive;
    kestrune::UiLoop().Post(
        [this, alive]
        {
            if (*alive)
                ReplayClickAtPointer();
        });
}
// A left press where the pointer is; when the button is up again by now, its release too.
void CSchematicWnd::ReplayClickAtPointer()
{
    int x = 0, y = 0;
    unsigned buttons = 0;
    if (!m_window->HasWindow() || !m_window->QueryPointer(&x, &y, &buttons))
        return;
    kestrune::X11Event press{kestrune::X11Event::kButtonPress};
    press.x = x;
    press.y = y;
    press.button = 1;
    HandleEvent(press);
    if (!(buttons & kestrune::X11Window::kButton1Held) && *m_alive)
    {
        kestrune::X11Event release = press;
        release.kind = kestrune::X11Event::kButtonRelease;
        HandleEvent(release);
    }
}

bool CSchematicWnd::CreateEx(unsigned long parent, int x, int y, int w, int h)
{
    m_backValid = false;
    m_shownValid = false;
    m_back.Release();
    m_back.Resize(w, h);
    if (!m_window->Create(parent, x, y, w, h))
        return false;
    if (RunsCrashCheck() && !m_crashCheckTimer)
        StartCrashCheckTimer();
    StartEngineTimer();
    return true;
}

void CSchematicWnd::DestroySystemWindow()
{
    m_mouse.Forget();
    m_toolTip->Hide();
    m_toolTip->Destroy();
    m_window->Destroy();
    m_shownValid = false;
}

bool CSchematicWnd::HasSystemWindow() const
{
    return m_window->HasWindow();
}

unsigned long CSchematicWnd::GetSystemWindowId() const
{
    return m_window->GetId();
}

void CSchematicWnd::HideAndDetach()
{
    m_mouse.CancelCapture();
    m_window->Hide();
}

// ---- timers ----

void CSchematicWnd::StartEngineTimer()
{
    kestrune::RunLoop& loop = kestrune::UiLoop();
    m_engineTimer =
        loop.SetTimer(m_engineTimer, 10, [this](uint32_t, uint32_t) { OnEngineTick(); });
    m_callbackTimer = loop.SetTimer(m_callbackTimer, 20,
                                    [this](uint32_t, uint32_t)
                                    {
                                        if (m_engine && m_engine->GetEngineState())
                                            m_engine->GetEngineState()->PollTimerCallbacks();
                                    });
}

void CSchematicWnd::StartCrashCheckTimer()
{
    m_crashCheckTimer = kestrune::UiLoop().SetTimer(
        m_crashCheckTimer, 100, [this](uint32_t, uint32_t) { OnCrashCheckTick(); });
}

void CSchematicWnd::KillCrashCheckTimer()
{
    if (m_crashCheckTimer)
        kestrune::UiLoop().KillTimer(m_crashCheckTimer);
    m_crashCheckTimer = 0;
}

void CSchematicWnd::OnCrashCheckTick()
{
    if (m_engine)
        m_engine->ReportStreamCodeCrash();
}

void CSchematicWnd::OnSetFocus()
{
    // The panel of a hosted plugin gives the focus back to the host's window: the window it
    // was made in (X does not say which window had the focus before).
    const int mode = GetRunMode();
    if (!m_prevFocusWindow && (mode == kRunModePlugin || IsFLStudioMode()))
        m_prevFocusWindow = m_window->GetParentId();
    // X reports the focus after the fact: by the time this window reads that it got the
    // focus, a control that its press opened (an edit field over the panel) may hold it, and
    // that one keeps it.
    if (m_prevFocusWindow && m_modifier.IsPanelOnlyMode() && mode != kRunModeApplication &&
        m_window->GetInputFocus() == m_window->GetId())
    {
        m_bRenderPending = true;
        m_window->GiveFocusTo(m_prevFocusWindow);
    }
    if (g_currentWindow != this)
    {
        if (RunsCrashCheck())
        {
            if (g_currentWindow)
                g_currentWindow->KillCrashCheckTimer();
            if (!m_crashCheckTimer)
                StartCrashCheckTimer();
        }
        if (!m_engineTimer)
            StartEngineTimer();
        if (m_toolbox && m_engine)
        {
            GiveKindsToToolbox(m_engine->GetEngineState()->m_editorSelectionInToolbox);
            m_toolbox->SyncTagBar();
        }
        g_currentWindow = this;
    }
    // The audio devices follow the editor window the user works in.
    if (!IsFLStudioMode())
        HandAudioDevicesToFocusedEngine(m_engine);
    if (m_toolbox)
        m_toolbox->GetList()->Redraw();
}

void CSchematicWnd::NotifyOwner(int code)
{
    if (m_owner)
        m_owner->OnSchematicNotify(code);
}

void CSchematicWnd::NotifyHost(int message)
{
    const int mode = GetRunMode();
    if (m_owner && (mode == kRunModeFLStudio || mode == kRunModeFLStudioAlt))
        m_owner->OnSchematicHostNotify(message, 1);
}

void CSchematicWnd::KillEngineTimer()
{
    kestrune::RunLoop& loop = kestrune::UiLoop();
    if (m_engineTimer)
        loop.KillTimer(m_engineTimer);
    if (m_callbackTimer)
        loop.KillTimer(m_callbackTimer);
    m_engineTimer = 0;
    m_callbackTimer = 0;
}

void CSchematicWnd::OnKillFocus()
{
    const float z = Zoom();
    if (!m_mouseItem.IsNone())
    {
        EngineLock lock;
        m_mouseItem.SendCaptureRelease(m_modifier.ClientPointToSchematic(m_mousePoint), z);
        m_mouseItem = CSchematicItem();
    }
    EndPan();
    if (m_hoverAction < 0)
        ClearLinkProposals();
    // New items still being placed stay in the list: the release that ends the placing drops
    // or deletes them, so none is left in the schematic without its action.
    if (!m_bPlacingItems)
        m_draggedItems.clear();
    m_bLinkHover = false;
    m_bButtonDown = false;
    m_bRenderPending = true;
    if (GetRunMode() == kRunModeApplication)
        NotifyOwner(kNotifyFocusLost);
}

void CSchematicWnd::OnCaptureChanged()
{
    if (m_mouseItem.IsNone() || m_hasFocus)
        return;
    const float z = Zoom();
    const Gdiplus::PointF p = m_modifier.ClientPointToSchematic(m_mousePoint);
    EngineLock lock;
    m_mouseItem.SendCaptureRelease(p, z);
    if (!m_mouseItem.IsNone())
        m_mouseItem.SendLButtonUp(p, z);
    m_mouseItem = CSchematicItem();
}

void CSchematicWnd::ProcessPendingEvents()
{
    m_window->Sync();
    m_window->PollEvents([this](const kestrune::X11Event& e) { HandleEvent(e); });
    PollConnectorPopup(true);
    if (m_bRenderPending)
        Paint();
    // Puts do not wait for the server: what was painted is shown before this returns.
    m_window->Sync();
}

void CSchematicWnd::OnEngineTick()
{
    m_window->PollEvents([this](const kestrune::X11Event& e) { HandleEvent(e); });
    if (m_engine)
    {
        if (TimedEventScheduler* scheduler = m_engine->GetScheduler())
            scheduler->DeliverDueTriggers();
    }
    PollConnectorPopup(false);
    if (m_bRenderPending)
        Paint();
    // A menu a control asked for opens here, where no lock of the event handling is held.
    if (m_menu.HasPending())
        m_menu.RunPending(kestrune::UiLoop());
}

// ---- painting ----

// The view of the window's client rectangle `client`: the panel alone in the plugin and the
// application, else the module in view with its selection and the band of a band drag.
bool CSchematicWnd::UsesDragBackBuffer() const
{
    return (m_dragMode == kDragMove && !m_bDraggedOut) || m_dragMode == kDragResize;
}

bool CSchematicWnd::PrepareDragBack(const Gdiplus::RectF& client)
{
    const int w = static_cast<int>(client.Width), h = static_cast<int>(client.Height);
    if (!UsesDragBackBuffer() || w <= 0 || h <= 0 || client.X != 0 || client.Y != 0)
    {
        // Outside those drags (and for a part of the window) the static part is painted where
        // it shows.
        m_dragBackValid = false;
        return false;
    }
    CInstCustom* viewed = m_engine ? m_engine->GetViewedModule() : nullptr;
    const Gdiplus::PointF origin = m_modifier.GetViewOrigin();
    if (m_dragBackValid && m_dragBack.GetBitmap() && m_dragBack.GetWidth() == w &&
        m_dragBack.GetHeight() == h && m_dragBackModule == viewed && m_dragBackZoom == Zoom() &&
        m_dragBackOrigin.Equals(origin))
        return true;
    m_dragBack.Release();
    m_dragBack.Resize(0, 0);
    m_dragBack.Resize(w, h);
    m_dragBack.Create(w, h);
    Gdiplus::Graphics* dg = m_dragBack.GetGraphics();
    if (!dg)
        return false;
    dg->Clear(Gdiplus::Color(kBackground));
    m_modifier.PaintModule(dg, client);
    dg->Flush();
    m_dragBackValid = true;
    m_dragBackModule = viewed;
    m_dragBackZoom = Zoom();
    m_dragBackOrigin = origin;
    ++m_dragBackRenders;
    return true;
}

void CSchematicWnd::PaintStaticPart(Gdiplus::Graphics* g, const Gdiplus::RectF& client)
{
    if (PrepareDragBack(client))
        m_dragBack.DrawTo(g, nullptr);
    else
        m_modifier.PaintModule(g, client);
}

void CSchematicWnd::PaintView(Gdiplus::Graphics* g, const Gdiplus::RectF& client)
{
    if (m_modifier.IsPanelOnlyMode())
    {
        // The panel as the module draws it, on what the view shows behind it: the
        // application's background colour, or the extent's grey and grid in the plugin.
        m_modifier.PaintModule(g, client);
        return;
    }
    if (m_panSnapshot)
    {
        DrawPanSnapshot(g, client);
        return;
    }
    PaintStaticPart(g, client);
    PaintMovingPart(g, client);
}

void CSchematicWnd::PaintMovingPart(Gdiplus::Graphics* g, const Gdiplus::RectF& client)
{
    const bool modulesOnly = m_actionButtonRect.Width > 0 && m_actionButtonRect.Height > 0 &&
                             m_modifier.GetModuleActionId(m_hoverAction) == 3 &&
                             !m_modifier.AreAllSelectedModules();
    m_modifier.Paint(g, client, m_dragMode != kDragBand, modulesOnly, m_dragMode != kDragMove,
                     m_dragMode == kDragBand);
    if (m_dragMode == kDragBand)
    {
        Gdiplus::Pen pen(Gdiplus::Color(0x64000000), 1.0f);
        g->DrawRectangle(&pen, NormalizeRect(m_modifier.SchematicRectToClient(m_bandRect)));
    }
    PaintOverlays(g);
}

void CSchematicWnd::RenderBackBuffer()
{
    const int w = m_back.GetWidth(), h = m_back.GetHeight();
    m_backValid = false;
    const Gdiplus::RectF client(0, 0, static_cast<float>(w), static_cast<float>(h));
    if (m_engine && m_back.GetBitmap() && w > 0 && h > 0 && UsesDragBackBuffer() &&
        !m_modifier.IsPanelOnlyMode() && !m_panSnapshot)
    {
        // A frame of a move or a resize: the static part's pixels, then what moves over them.
        // Both buffers are opaque (cleared, then drawn over), so the copy is what drawing the
        // static part over the cleared buffer gives.
        EngineLock lock;
        if (PrepareDragBack(client) &&
            m_dragBack.GetBitmap()->Words().size() == m_back.GetBitmap()->Words().size())
        {
            std::vector<uint32_t>& words = m_back.GetBitmap()->MutableWords();
            const std::vector<uint32_t>& still = m_dragBack.GetBitmap()->Words();
            std::copy(still.begin(), still.end(), words.begin());
            Gdiplus::Graphics g(m_back.GetBitmap());
            PaintMovingPart(&g, client);
            g.Flush();
            m_backValid = true;
            return;
        }
    }
    m_back.Release();
    m_back.Resize(0, 0);
    m_back.Resize(w, h);
    if (w <= 0 || h <= 0)
        return;
    m_back.Create(w, h);
    Gdiplus::Graphics* g = m_back.GetGraphics();
    g->Clear(Gdiplus::Color(kBackground));
    if (m_engine)
    {
        EngineLock lock;
        PaintView(g, client);
    }
    g->Flush();
    m_backValid = true;
}

void CSchematicWnd::Paint()
{
    m_bRenderPending = false;
    RenderBackBuffer();
    ++m_paintCount;
    m_lastPaintThread = std::this_thread::get_id();
    if (m_backValid && m_back.GetWidth() > 0 && m_back.GetHeight() > 0)
        ShowBackBuffer();
}

namespace
{
// The rows top .. bottom - 1 and columns left .. right - 1 that hold every word where the two
// pictures of w x h differ; empty when none does.
PixelRect ChangedArea(const uint32_t* a, const uint32_t* b, int w, int h)
{
    const size_t row = static_cast<size_t>(w);
    auto rowDiffers = [&](int y)
    { return !std::equal(a + y * row, a + (y + 1) * row, b + y * row); };
    int top = 0;
    while (top < h && !rowDiffers(top))
        ++top;
    if (top == h)
        return PixelRect{};
    int bottom = h;
    while (!rowDiffers(bottom - 1))
        --bottom;
    int left = w, right = 0;
    for (int y = top; y < bottom; ++y)
    {
        const uint32_t* p = a + y * row;
        const uint32_t* q = b + y * row;
        int x = 0;
        while (x < left && p[x] == q[x])
            ++x;
        left = std::min(left, x);
        int r = w;
        while (r > right && p[r - 1] == q[r - 1])
            --r;
        right = std::max(right, r);
    }
    return PixelRect{left, top, right, bottom};
}
} // namespace

void CSchematicWnd::ShowBackBuffer()
{
    // The back buffer is opaque: its words are the frame the window shows.
    const int w = m_back.GetWidth(), h = m_back.GetHeight();
    const std::vector<uint32_t>& words = m_back.GetBitmap()->Words();
    const size_t row = static_cast<size_t>(w);
    if (!m_shownValid || m_shown.size() != words.size())
    {
        m_window->PutPixels(words.data(), w, h);
        m_shown = words;
        m_shownValid = true;
        return;
    }
    // Only what changed goes to the server: during a drag, the selection's old and new places.
    const PixelRect c = ChangedArea(words.data(), m_shown.data(), w, h);
    if (c.right <= c.left || c.bottom <= c.top)
        return;
    const size_t first = static_cast<size_t>(c.top) * row + static_cast<size_t>(c.left);
    m_window->PutPixelsAt(words.data() + first, c.left, c.top, c.right - c.left, c.bottom - c.top,
                          w);
    for (int y = c.top; y < c.bottom; ++y)
    {
        const size_t at = static_cast<size_t>(y) * row;
        std::copy(words.begin() + static_cast<std::ptrdiff_t>(at + c.left),
                  words.begin() + static_cast<std::ptrdiff_t>(at + c.right),
                  m_shown.begin() + static_cast<std::ptrdiff_t>(at + c.left));
    }
}

void CSchematicWnd::MarkDirty()
{
    m_bRenderPending = true;
    m_lastRequestThread = std::this_thread::get_id();
}

bool CSchematicWnd::IsVisible()
{
    return m_window->HasWindow();
}

void CSchematicWnd::Redraw()
{
    MarkDirty();
}

namespace
{
bool IsEmptyRect(const PixelRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

PixelRect RoundedPixelRect(const Gdiplus::RectF& r)
{
    return PixelRect{static_cast<int32_t>(std::lround(r.X)), static_cast<int32_t>(std::lround(r.Y)),
                     static_cast<int32_t>(std::lround(r.X + r.Width)),
                     static_cast<int32_t>(std::lround(r.Y + r.Height))};
}
} // namespace

// Single repaints do nothing while a pan, move, link, bend point, band or resize gesture runs:
// the gesture repaints what it changes itself, and the next full paint shows the change.
PixelRect CSchematicWnd::GetItemRedrawArea(CInst* item)
{
    if (!item || (m_dragMode >= kDragPan && m_dragMode <= kDragResize))
        return PixelRect{};
    const CSchematicItem handle(item);
    const float z = Zoom();
    Gdiplus::RectF r = handle.GetRect(z);
    const float e = z / 4;
    r.X -= e;
    r.Y -= e;
    r.Width += e + e + z / 2;
    r.Height += e + e + (handle.HasUserConnectors() ? 4.25f * z : 0.0f);
    return RoundedPixelRect(m_modifier.SchematicRectToClient(r));
}

PixelRect CSchematicWnd::GetItemRepaintRect(CInst* item, const PixelRect& rect)
{
    if (!item || (m_dragMode >= kDragPan && m_dragMode <= kDragResize))
        return PixelRect{};
    const float z = Zoom();
    int grow = static_cast<int>(z / 8);
    if (grow < 2)
        grow = 1;
    const PixelRect body =
        RoundedPixelRect(m_modifier.SchematicRectToClient(CSchematicItem(item).GetBodyRect(z)));
    PixelRect r{std::max(rect.left - grow, body.left), std::max(rect.top - grow, body.top),
                std::min(rect.right + grow, body.right), std::min(rect.bottom + grow, body.bottom)};
    return IsEmptyRect(r) ? PixelRect{} : r;
}

// Paints one area of the window from the view model into a bitmap of its size and shows it,
// without touching the back buffer (every full paint renders it again).
void CSchematicWnd::PaintItemArea(const PixelRect& area)
{
    if (IsEmptyRect(area))
        return;
    if (!m_window->HasWindow() || !m_engine)
    {
        m_bRenderPending = true;
        return;
    }
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), kBackground);
    {
        Gdiplus::Graphics g(pixels.data(), w, h, w * 4);
        g.TranslateTransform(static_cast<float>(-area.left), static_cast<float>(-area.top));
        const Gdiplus::RectF clip(static_cast<float>(area.left), static_cast<float>(area.top),
                                  static_cast<float>(w), static_cast<float>(h));
        g.SetClip(clip);
        EngineLock lock;
        PaintView(&g, clip);
    }
    m_window->PutPixelsAt(pixels.data(), area.left, area.top, w, h);
    // What the window shows there now (the area cut to the window).
    const int bw = m_back.GetWidth(), bh = m_back.GetHeight();
    if (m_shownValid && m_shown.size() == static_cast<size_t>(bw) * static_cast<size_t>(bh))
        for (int y = std::max(area.top, 0); y < std::min(area.bottom, bh); ++y)
            for (int x = std::max(area.left, 0); x < std::min(area.right, bw); ++x)
                m_shown[static_cast<size_t>(y) * static_cast<size_t>(bw) + static_cast<size_t>(x)] =
                    pixels[static_cast<size_t>(y - area.top) * static_cast<size_t>(w) +
                           static_cast<size_t>(x - area.left)];
    ++m_paintCount;
    m_lastPaintThread = std::this_thread::get_id();
    m_backValid = false; // the back buffer no longer matches the screen: the next paint renders
}

void CSchematicWnd::RedrawItem(CInst* item)
{
    m_lastRequestThread = std::this_thread::get_id();
    // Requests from other threads (the audio thread) only mark the window: it paints on its
    // own loop.
    if (!kestrune::UiLoop().IsLoopThread())
    {
        MarkDirty();
        return;
    }
    PaintItemArea(GetItemRedrawArea(item));
}

void CSchematicWnd::RedrawItemRect(CInst* item, const PixelRect& rect)
{
    m_lastRequestThread = std::this_thread::get_id();
    if (!kestrune::UiLoop().IsLoopThread())
    {
        MarkDirty();
        return;
    }
    PaintItemArea(GetItemRepaintRect(item, rect));
}

void CSchematicWnd::RedrawItemConnectors(CInst*, bool)
{
    MarkDirty();
}

void CSchematicWnd::Invalidate()
{
    MarkDirty();
}

void CSchematicWnd::SetCapture()
{
    m_window->GrabPointer();
}

void CSchematicWnd::ReleaseCapture()
{
    m_window->UngrabPointer();
}

bool CSchematicWnd::HasMouseCapture() const
{
    return m_window->HasPointerGrab();
}

void CSchematicWnd::RefreshNavigator(int mode)
{
    m_modifier.RefreshNavigator(mode);
}

Gdiplus::RectF CSchematicWnd::GetSelectionClientRect()
{
    if (m_modifier.GetSelection().empty())
        return Gdiplus::RectF();
    return m_modifier.SchematicRectToClient(m_modifier.GetSelectionPaintRect(true));
}

void CSchematicWnd::RedrawSelection(const Gdiplus::RectF&)
{
    MarkDirty();
}

void CSchematicWnd::ResetPanelEditArea()
{
    m_panelEditArea.LoadModule(CSchematicItem());
    m_panelEditArea.SetModule(CSchematicItem());
}

Gdiplus::Graphics* CSchematicWnd::GetMeasuringGraphics()
{
    if (!m_measureGraphics)
    {
        m_measureBitmap = std::make_unique<Gdiplus::Bitmap>(4, 4, Gdiplus::PixelFormat32bppPARGB);
        m_measureGraphics = std::make_unique<Gdiplus::Graphics>(m_measureBitmap.get());
    }
    return m_measureGraphics.get();
}

void CSchematicWnd::RedrawRect(const Gdiplus::RectF&)
{
    MarkDirty();
    Paint();
}

bool CSchematicWnd::ReadClipboardImage(std::vector<uint8_t>* bytes)
{
    return m_window->ReadClipboard("image/png", bytes) ||
           m_window->ReadClipboard("image/bmp", bytes);
}

PixelRect CSchematicWnd::GetClientRect()
{
    if (m_window->HasWindow())
        return PixelRect{0, 0, m_window->GetWidth(), m_window->GetHeight()};
    return PixelRect{0, 0, m_back.GetWidth(), m_back.GetHeight()};
}

void CSchematicWnd::OnSize(int w, int h)
{
    m_shownValid = false;
    m_back.Release();
    m_back.Resize(w, h);
    m_backValid = false;
    m_bRenderPending = true;
    m_modifier.RefreshNavigator(1);
}

// ---- the mouse ----

CInstCustom* CSchematicWnd::ModuleAt(float gx, float gy)
{
    CInstCustom* viewed = m_engine ? m_engine->GetViewedModule() : nullptr;
    if (!viewed)
        return nullptr;
    const std::vector<CInst*>& list = viewed->m_pContents->m_components;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto* module = (*it && (*it)->IsModule()) ? dynamic_cast<CInstCustom*>(*it) : nullptr)
            if (module->ContainsPoint(gx - module->m_x, gy - module->m_y))
                return module;
    return nullptr;
}

CInst* CSchematicWnd::ItemAt(int x, int y)
{
    CInstCustom* viewed = m_engine ? m_engine->GetViewedModule() : nullptr;
    if (!viewed || !(viewed->m_zoom > 0))
        return nullptr;
    EngineLock lock;
    return ModuleAt((static_cast<float>(x) + viewed->m_scrollX) / viewed->m_zoom,
                    (static_cast<float>(y) + viewed->m_scrollY) / viewed->m_zoom);
}

bool CSchematicWnd::IsLiveItem(CInst* item)
{
    CInstCustom* viewed = m_engine ? m_engine->GetViewedModule() : nullptr;
    if (!viewed || !item)
        return false;
    EngineLock lock;
    const std::vector<CInst*>& list = viewed->m_pContents->m_components;
    return std::find(list.begin(), list.end(), item) != list.end();
}

void CSchematicWnd::SendToItem(CInst* item, int kind, int x, int y, float wheel)
{
    CInstCustom* viewed = m_engine ? m_engine->GetViewedModule() : nullptr;
    if (!viewed || !(viewed->m_zoom > 0))
        return;
    EngineLock lock;
    const float zoom = viewed->m_zoom;
    CMouseEventInfo event(kind, (static_cast<float>(x) + viewed->m_scrollX) / zoom,
                          (static_cast<float>(y) + viewed->m_scrollY) / zoom, zoom);
    event.m_value = wheel;
    item->OnSchematicMouse(event);
}

void CSchematicWnd::AfterLeftRelease()
{
    if (m_engine)
    {
        EngineLock lock;
        m_engine->ReleaseMouseCaptures();
    }
}

bool CSchematicWnd::KeepsCaptureAfterRightUp()
{
    return m_engine && m_engine->GetMouseCaptureComponent() != nullptr;
}

bool CSchematicWnd::EditsWithMouse() const
{
    return (m_bEditSchematic || m_bEditPanel) && !m_modifier.IsPanelOnlyMode();
}

void CSchematicWnd::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    // The set-cursor moment: every pointer event the window gets while it holds no pointer
    // grab (no drag, no component holding the mouse), before the event itself is handled.
    if ((e.kind == X11Event::kMotion || e.kind == X11Event::kButtonPress ||
         e.kind == X11Event::kButtonRelease) &&
        !HasMouseCapture())
        OnSetCursor();
    if (!EditsWithMouse())
    {
        m_mouse.Handle(e);
        // Between presses the panel under the pointer names the cursor and the tip; a drag
        // keeps the cursor it started with.
        if ((e.kind == X11Event::kMotion || e.kind == X11Event::kButtonRelease) &&
            !m_mouse.GetCaptureItem() && m_engine)
        {
            EngineLock lock;
            UpdateCursor(Gdiplus::Point(e.x, e.y));
        }
    }
    else
        switch (e.kind)
        {
        case X11Event::kButtonPress:
            if (e.button == 1)
                OnLButtonDown(e.x, e.y);
            break;
        case X11Event::kButtonRelease:
            if (e.button == 1)
                OnLButtonUp(e.x, e.y);
            break;
        case X11Event::kMotion:
            TrackMouse(e.x, e.y, true);
            break;
        default:
            break;
        }
    // The tooltip hears the moves and presses first.
    if (e.kind == X11Event::kMotion)
        m_toolTip->RelayMouseMove();
    else if (e.kind == X11Event::kButtonPress)
        m_toolTip->RelayButtonDown();
    if (EditsWithMouse() && e.kind == X11Event::kButtonPress)
    {
        if (e.button == 4 || e.button == 5)
            OnMouseWheel((e.modifiers & X11Event::kShift) != 0, e.button == 4 ? 120 : -120,
                         Gdiplus::Point(e.x, e.y));
        else if (e.button == 3)
            OnRButtonDown(e.x, e.y);
    }
    if (e.kind == X11Event::kButtonRelease && e.button == 3 && m_dragMode == kDragPan)
    {
        m_window->UngrabPointer();
        EndPan();
    }
    if (EditsWithMouse() && e.kind == X11Event::kButtonRelease && e.button == 3 &&
        !m_mouseItem.IsNone() && !m_bButtonDown)
    {
        const float z = Zoom();
        EngineLock lock;
        m_mouseItem.SendRButtonUp(m_modifier.ClientPointToSchematic(Gdiplus::Point(e.x, e.y)), z);
        if (!m_engine || !m_engine->GetMouseCaptureComponent())
            m_mouseItem = CSchematicItem();
    }
    switch (e.kind)
    {
    case X11Event::kExpose:
        m_shownValid = false; // what was shown may be lost: the next paint puts everything
        m_bRenderPending = true;
        break;
    case X11Event::kResized:
        if (e.x != m_back.GetWidth() || e.y != m_back.GetHeight())
            OnSize(e.x, e.y);
        break;
    case X11Event::kFocusIn:
        m_hasFocus = true;
        OnSetFocus();
        break;
    case X11Event::kFocusOut:
        m_hasFocus = false;
        OnKillFocus();
        break;
    case X11Event::kCaptureLost:
    case X11Event::kUnmapped:
        OnCaptureChanged();
        break;
    case X11Event::kKey:
        OnKeyX11(e);
        // The standalone application's window hears the keys too (Escape may end it).
        if (m_frame)
            m_frame->OnEditorKey(e.keysym, e.down);
        break;
    default:
        break;
    }
}
