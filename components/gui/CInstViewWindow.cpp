// The view window component and its window (see CInstViewWindow.h and CViewWindow.h).
#include "components/gui/CInstViewWindow.h"

#include "components/gui/CInstIsKeyPressed.h"
#include "components/gui/CViewWindow.h"
#include "components/gui/DrawingQualityScope.h"
#include "components/system/CInstShowCursor.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CSynth.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Win1252.h"
#include "platform/x11/X11Window.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr uint32_t kTickMs = 10;
constexpr Gdiplus::ARGB kBackground = 0xFFFFFFFF;
// The smallest rectangle side a redraw request counts (2^-23).
constexpr float kEmptySide = FLT_EPSILON;

enum Inputs
{
    kShowInput = 0,
    kWidthInput = 1,
    kHeightInput = 2,
    kResizableInput = 3,
    kTitleInput = 4,
};
constexpr int kViewOutput = 0;
constexpr int kVisibleOutput = 1;
} // namespace

// ---- the component ----

CInstViewWindow::CInstViewWindow(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(static_cast<int16_t>(typeId), engine, parent, x, y), m_controlArea(this),
      m_window(std::make_shared<CViewWindow>(this))
{
    m_window->m_self = m_window;
    m_controlArea.SetParent(m_window.get());
}

CInstViewWindow::~CInstViewWindow()
{
    m_window->DetachOwner();
    if (m_window->GetTimerId())
        kestrune::UiLoop().KillTimer(m_window->GetTimerId());
    // A delivery running now holds the window and ends it on the loop; otherwise it ends here.
    m_window.reset();
}

CString CInstViewWindow::GetName()
{
    return LoadResourceString(20406);
}

CString CInstViewWindow::GetHelp()
{
    return LoadResourceString(20407);
}

bool CInstViewWindow::TriggersOnInput(int)
{
    return false;
}

void CInstViewWindow::L2R_TriggerId(uint32_t, int inIndex)
{
    if (inIndex < kShowInput || inIndex > kTitleInput)
        return;
    kestrune::RunLoop& loop = kestrune::UiLoop();
    if (loop.IsLoopThread())
    {
        m_window->ApplySettings();
        return;
    }
    // The window belongs to the loop: the settings are applied there, with the inputs' values
    // of that moment.
    loop.Post(
        [weak = m_window->m_self]
        {
            if (auto window = weak.lock())
                window->ApplySettings();
        });
}

bool CInstViewWindow::R2L_GetBoolean(uint32_t, int outIndex)
{
    return outIndex == kVisibleOutput && m_bWindowVisible;
}

WndArea* CInstViewWindow::R2L_GetWndArea(uint32_t, Gdiplus::RectF* rect, float zoom, int)
{
    if (!rect)
        return nullptr;
    m_controlArea.SetRect(Gdiplus::RectF(rect->X * kZoom, rect->Y * kZoom, rect->Width * kZoom,
                                         rect->Height * kZoom));
    m_controlArea.SetZoom(zoom);
    return &m_controlArea;
}

Area CInstViewWindow::ClientArea() const
{
    return Area{0, 0, static_cast<float>(m_window->GetClientWidth()) * kPixelToGrid,
                static_cast<float>(m_window->GetClientHeight()) * kPixelToGrid};
}

void CInstViewWindow::R2L_Invalidate(uint32_t stamp, int outIndex)
{
    const Area client = ClientArea();
    Gdiplus::RectF rect(client.x, client.y, client.width, client.height);
    R2L_InvalidateRect(stamp, &rect, outIndex);
}

void CInstViewWindow::R2L_InvalidateRect(uint32_t, Gdiplus::RectF* rect, int)
{
    if (!rect || !(rect->Width > kEmptySide) || !(rect->Height > kEmptySide))
        return;
    if (m_bWindowVisible && GetSynth())
        m_window->Invalidate();
}

ViewArea* CInstViewWindow::R2L_GetViewArea(uint32_t, int)
{
    m_viewArea = ClientArea();
    return &m_viewArea;
}

// ---- the window ----

CInstViewWindow::CViewWindow::CViewWindow(CInstViewWindow* owner)
    : m_pViewOwner(owner), m_x11(std::make_unique<kestrune::X11Window>()),
      m_mouse(*this, *m_x11, MouseEventSender::Style::kViewWindow)
{
    InstallKeyTableReadersOnce(); // keys typed into this window reach scripts and drags too
}

CInstViewWindow::CViewWindow::~CViewWindow()
{
    m_mouse.Forget();
    m_x11->Destroy();
}

void CInstViewWindow::CViewWindow::DetachOwner()
{
    std::lock_guard lock(m_ownerMutex);
    m_pViewOwner = nullptr;
}

bool CInstViewWindow::CViewWindow::TrackPopupMenu(ITrackPopupMenu* target,
                                                  const Gdiplus::PointF& clientPoint,
                                                  CPopupMenu* menu)
{
    m_pMenuTarget = target;
    m_mouse.CancelCapture();
    return m_x11->IsShown() && m_menu.Request(target, menu, m_x11.get(), clientPoint);
}

bool CInstViewWindow::CViewWindow::EnsureWindow(const std::string& titleUtf8)
{
    if (m_x11->HasWindow())
        return true;
    if (!m_x11->CreateTopLevel(std::max(m_clientWidth.load(), 1),
                               std::max(m_clientHeight.load(), 1), titleUtf8.c_str()))
        return false;
    if (!m_timer)
        m_timer = kestrune::UiLoop().SetTimer(0, kTickMs,
                                              [weak = m_self](uint32_t, uint32_t)
                                              {
                                                  if (auto window = weak.lock())
                                                      window->OnTick();
                                              });
    return true;
}

void CInstViewWindow::CViewWindow::SetVisible(bool shown)
{
    // Called with the engine lock and the owner mutex held, the owner present.
    const bool was = m_pViewOwner->m_bWindowVisible.exchange(shown);
    if (was == shown)
        return;
    if (CInstOutput* out = m_pViewOwner->GetOutput(kVisibleOutput))
        out->L2R_TriggerId(m_pViewOwner->NewStamp());
}

void CInstViewWindow::CViewWindow::HideWindow()
{
    EngineLock engine;
    std::lock_guard lock(m_ownerMutex);
    m_mouse.CancelCapture();
    // A drag in the window that never saw its release must not leave the cursor hidden.
    if (m_x11->IsShown())
        cursordisplay::RestoreCursorDisplay();
    m_x11->Hide();
    if (m_pViewOwner)
        SetVisible(false);
}

void CInstViewWindow::CViewWindow::ApplySettings()
{
    EngineLock engine;
    std::lock_guard lock(m_ownerMutex);
    CInstViewWindow* owner = m_pViewOwner;
    if (!owner)
        return;
    const uint32_t stamp = owner->NewStamp();
    CInstInput* show = owner->GetInput(kShowInput);
    if (!show || !show->R2L_GetBoolean(stamp))
    {
        HideWindow();
        return;
    }
    auto intInput = [&](int index)
    {
        CInstInput* in = owner->GetInput(index);
        return in ? std::max(in->R2L_GetInt(stamp), 0) : 0;
    };
    m_clientWidth = intInput(kWidthInput);
    m_clientHeight = intInput(kHeightInput);
    CInstInput* resizable = owner->GetInput(kResizableInput);
    const bool frame = resizable && resizable->R2L_GetBoolean(stamp);
    CInstInput* titleInput = owner->GetInput(kTitleInput);
    const std::string title =
        kestrune::Win1252ToUtf8(titleInput ? titleInput->R2L_GetString(stamp).Str() : "");
    if (CInstOutput* view = owner->GetOutput(kViewOutput))
        view->L2R_ViewAreaChanged(owner->NewStamp());
    if (!EnsureWindow(title))
        return; // no X server: the window stays hidden
    m_x11->SetTitle(title.c_str());
    m_x11->Resize(std::max(m_clientWidth.load(), 1), std::max(m_clientHeight.load(), 1));
    m_x11->SetFixedSize(!frame);
    m_x11->Centre();
    m_x11->Show();
    SetVisible(m_x11->IsShown());
    m_dirty = true;
}

void CInstViewWindow::CViewWindow::RenderBackBuffer()
{
    EngineLock engine;
    std::lock_guard lock(m_ownerMutex);
    const int w = m_clientWidth, h = m_clientHeight;
    m_backBuffer.reset();
    if (!m_pViewOwner || w <= 0 || h <= 0)
        return;
    m_backBuffer = std::make_unique<Gdiplus::Bitmap>(w + 1, h + 1, Gdiplus::PixelFormat32bppPARGB);
    Gdiplus::Graphics g(m_backBuffer.get());
    const Gdiplus::RectF client(0, 0, static_cast<float>(w), static_cast<float>(h));
    Gdiplus::SolidBrush white{Gdiplus::Color(kBackground)};
    g.FillRectangle(&white, client);
    DrawingQualityScope quality;
    quality.BeginSmooth(&g, false);
    g.SetClip(client);
    if (CInstOutput* view = m_pViewOwner->GetOutput(kViewOutput))
        view->L2R_Draw(m_pViewOwner->NewStamp(), &g, 0, 0, kZoom, &client);
    quality.End();
    g.ResetClip();
}

void CInstViewWindow::CViewWindow::Present()
{
    if (!m_backBuffer || !m_x11->IsShown())
        return;
    const int stride = static_cast<int>(m_backBuffer->GetWidth());
    m_x11->PutPixels(m_backBuffer->Words().data(), stride - 1,
                     static_cast<int>(m_backBuffer->GetHeight()) - 1, stride);
    ++m_paintCount;
}

void CInstViewWindow::CViewWindow::Repaint()
{
    m_dirty = false;
    RenderBackBuffer();
    Present();
}

void CInstViewWindow::CViewWindow::OnTick()
{
    m_x11->PollEvents([this](const kestrune::X11Event& e) { HandleEvent(e); });
    if (m_dirty && m_x11->IsShown())
        Repaint();
    // A menu a control asked for opens here, where no lock of the event handling is held.
    if (m_menu.HasPending())
    {
        m_menu.RunPending(kestrune::UiLoop());
        m_pMenuTarget = nullptr;
    }
}

void CInstViewWindow::CViewWindow::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    {
        EngineLock engine;
        std::lock_guard lock(m_ownerMutex);
        m_mouse.Handle(e);
        // While a drag holds the pointer its component owns the cursor (it may hide it).
        if (e.kind == X11Event::kMotion && !m_mouse.GetCaptureItem())
            UpdateCursor(e.x, e.y);
    }
    switch (e.kind)
    {
    case X11Event::kExpose:
        m_dirty = true;
        break;
    case X11Event::kCloseRequest:
        HideWindow();
        break;
    case X11Event::kKey:
        if (e.down && e.keysym == kestrune::X11Window::kKeysymEscape)
            HideWindow();
        break;
    case X11Event::kResized:
    {
        // The user resized a resizable frame.
        EngineLock engine;
        std::lock_guard lock(m_ownerMutex);
        m_clientWidth = e.x;
        m_clientHeight = e.y;
        m_dirty = true;
        if (m_pViewOwner)
            if (CInstOutput* view = m_pViewOwner->GetOutput(kViewOutput))
                view->L2R_ViewAreaChanged(m_pViewOwner->NewStamp());
        break;
    }
    default:
        break;
    }
}

// After each move between presses the view under the pointer names the cursor: the one its
// position answer gives, else the arrow.
void CInstViewWindow::CViewWindow::UpdateCursor(int x, int y)
{
    CInstOutput* view = m_pViewOwner ? m_pViewOwner->GetOutput(kViewOutput) : nullptr;
    if (!view || !m_pViewOwner->GetSynth() || !m_x11->IsShown())
        return;
    Gdiplus::PointF point(static_cast<float>(x) * kPixelToGrid,
                          static_cast<float>(y) * kPixelToGrid);
    const MousePositionInfo* info =
        view->L2R_GetMousePositionInfo(m_pViewOwner->NewStamp(), &point);
    m_x11->SetResourceCursor(info ? GetCursorResourceId(info->cursor) : 0);
}

// ---- what the mouse sender asks (the owner mutex is held by HandleEvent) ----

bool CInstViewWindow::CViewWindow::AcceptsInput()
{
    return m_pViewOwner && m_pViewOwner->GetSynth() && m_pViewOwner->m_bWindowVisible;
}

CInst* CInstViewWindow::CViewWindow::ItemAt(int, int)
{
    return m_pViewOwner;
}

bool CInstViewWindow::CViewWindow::IsLiveItem(CInst* item)
{
    return item && item == m_pViewOwner;
}

void CInstViewWindow::CViewWindow::SendToItem(CInst*, int kind, int x, int y, float wheel)
{
    CSynth* engine = m_pViewOwner ? m_pViewOwner->GetSynth() : nullptr;
    CInstOutput* view = m_pViewOwner ? m_pViewOwner->GetOutput(kViewOutput) : nullptr;
    if (!engine || !view)
        return;
    CMouseEventInfo event(kind, static_cast<float>(x) * kPixelToGrid,
                          static_cast<float>(y) * kPixelToGrid, kZoom);
    event.m_value = wheel;
    engine->SetActiveModuleGui(m_pViewOwner);
    view->L2R_MouseEvent(m_pViewOwner->NewStamp(), &event);
}
