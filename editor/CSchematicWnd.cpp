// The schematic window of the editor host (see CSchematicWnd.h).
#include "editor/CSchematicWnd.h"

#include "components/gui/CInstIsKeyPressed.h"
#include "components/gui/CMultiLineStateData.h"
#include "editor/CActionChangeCode.h"
#include "editor/CActionChangeEdit.h"
#include "engine/CEngineState.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CStateData.h"
#include "engine/CSynth.h"
#include "engine/TimedEventScheduler.h"
#include "gui/CFlickerFreeDC.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/ModifierKeys.h"

namespace
{
constexpr Gdiplus::ARGB kBackground = 0xFFFFFFFF;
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
    InstallKeyTableReadersOnce(); // scripts and value drags read the keys our windows saw
    SetModifierKeyReader(&KeyTableModifierKeys); // and so does the schematic editor
}

CSchematicWnd::~CSchematicWnd()
{
    *m_alive = false;
    KillEngineTimer();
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
        m_undo.Clear();
        if (m_engine && m_engine->GetSchematicControlParent() == this)
            m_engine->SetSchematicControlParent(nullptr);
    }
    m_engine = engine;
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
    m_undo.Push(std::make_unique<CActionStateChange>(nullptr, CSchematicItem(item),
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
        m_undo.Push(std::make_unique<CActionChangeCode>(nullptr, CSchematicItem(notice->component),
                                                        std::move(notice->oldState),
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
        m_undo.Push(std::make_unique<CActionChangeEdit>(nullptr, CSchematicItem(notice.component),
                                                        CString(notice.oldText),
                                                        CString(notice.newText)));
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
    m_back.Release();
    m_back.Resize(w, h);
    return m_window->Create(parent, x, y, w, h);
}

void CSchematicWnd::DestroySystemWindow()
{
    m_mouse.Forget();
    m_window->Destroy();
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

void CSchematicWnd::OnEngineTick()
{
    m_window->PollEvents([this](const kestrune::X11Event& e) { HandleEvent(e); });
    if (m_engine)
    {
        if (TimedEventScheduler* scheduler = m_engine->GetScheduler())
            scheduler->DeliverDueTriggers();
        m_engine->ReportStreamCodeCrash();
    }
    if (m_repaintPending)
        Paint();
    // A menu a control asked for opens here, where no lock of the event handling is held.
    if (m_menu.HasPending())
        m_menu.RunPending(kestrune::UiLoop());
}

// ---- painting ----

void CSchematicWnd::RenderBackBuffer()
{
    const int w = m_back.GetWidth(), h = m_back.GetHeight();
    m_back.Release();
    m_back.Resize(0, 0);
    m_back.Resize(w, h);
    m_backValid = false;
    if (w <= 0 || h <= 0)
        return;
    m_back.Create(w, h);
    Gdiplus::Graphics* g = m_back.GetGraphics();
    g->Clear(Gdiplus::Color(kBackground));
    if (m_engine)
    {
        EngineLock lock;
        if (CInstCustom* viewed = m_engine->GetViewedModule())
            viewed->DrawContentsLocked(g);
    }
    m_backValid = true;
}

void CSchematicWnd::Paint()
{
    m_repaintPending = false;
    RenderBackBuffer();
    ++m_paintCount;
    m_lastPaintThread = std::this_thread::get_id();
    const int w = m_back.GetWidth(), h = m_back.GetHeight();
    if (!m_backValid || w <= 0 || h <= 0)
        return;
    // The frame the window shows is made whole in a paint buffer, then handed over at once.
    std::vector<uint32_t> frame(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    {
        Gdiplus::Graphics target(frame.data(), w, h, w * 4);
        CFlickerFreeDC dc(&target, nullptr, kBackground);
        m_back.DrawTo(dc.GetGraphics(), nullptr);
    }
    m_window->PutPixels(frame.data(), w, h);
}

void CSchematicWnd::MarkDirty()
{
    m_repaintPending = true;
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

void CSchematicWnd::RedrawItem(CInst*)
{
    MarkDirty();
}

void CSchematicWnd::RedrawItemRect(CInst*, const PixelRect&)
{
    MarkDirty();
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

void CSchematicWnd::RefreshNavigator(int) {}

Gdiplus::RectF CSchematicWnd::GetSelectionClientRect()
{
    return Gdiplus::RectF();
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
    return PixelRect{0, 0, m_window->GetWidth(), m_window->GetHeight()};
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

void CSchematicWnd::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    m_mouse.Handle(e);
    switch (e.kind)
    {
    case X11Event::kExpose:
        m_repaintPending = true;
        break;
    case X11Event::kFocusIn:
        // The audio devices follow the editor window the user works in.
        HandAudioDevicesToFocusedEngine(m_engine);
        break;
    default:
        break;
    }
}
