// The schematic window's tooltip (see CToolTip.h).
#include "editor/CToolTip.h"

#include "gui/CFlickerFreeDC.h"
#include "gui/DrawingFunctions.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Win1252.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <cmath>

namespace
{
// 11.5 points in pixels.
constexpr float kFontSize = 11.5f * 96.0f / 72.0f;
constexpr Gdiplus::ARGB kBack = 0xFFF0F0F0, kBorder = 0xFF767676, kText = 0xFF202020;

bool IsEmpty(const PixelRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
} // namespace

CToolTip::CToolTip(kestrune::X11Window* owner) : m_owner(owner)
{
    m_readPointer = [this](Gdiplus::Point* client, Gdiplus::Point* screen)
    {
        int x = 0, y = 0;
        if (!m_owner || !m_owner->HasWindow() || !m_owner->QueryPointer(&x, &y))
            return false;
        if (x < 0 || y < 0 || x >= m_owner->GetWidth() || y >= m_owner->GetHeight())
            return false;
        *client = Gdiplus::Point(x, y);
        int sx = x, sy = y;
        m_owner->ClientToScreen(x, y, &sx, &sy);
        *screen = Gdiplus::Point(sx, sy);
        return true;
    };
}

CToolTip::~CToolTip()
{
    *m_alive = false;
    KillTimer();
    KillResetTimer();
    Destroy();
}

bool CToolTip::Create()
{
    if (!m_popup)
        m_popup = std::make_unique<kestrune::X11Window>();
    if (m_popup->HasWindow())
        return true;
    // The pointer passes through the tip to what lies under it: a move or a press there is
    // meant for the window below.
    if (!m_popup->CreatePopup(0, 0, 1, 1, "kestrune-tooltip"))
        return false;
    m_popup->SetInputTransparent();
    return true;
}

void CToolTip::Destroy()
{
    if (m_popup)
        m_popup->Destroy();
}

unsigned long CToolTip::GetPopupWindow() const
{
    return m_popup ? m_popup->GetId() : 0;
}

void CToolTip::Show(const CString& text, const PixelRect& toolRect)
{
    if (m_owner && m_owner->HasWindow())
        Create();
    // The popup is named by its text, as tools that read the screen (and its tests) find it.
    if (m_popup && m_popup->HasWindow())
        m_popup->SetTitle(kestrune::Win1252ToUtf8(text.Str()).c_str());
    SetLines(text);
    m_toolRect = toolRect;
    Activate();
}

void CToolTip::SetLines(const CString& text)
{
    m_lines.clear();
    const std::string all = text.GetString();
    size_t start = 0;
    while (start <= all.size())
    {
        const size_t end = std::min(all.find('\n', start), all.size());
        if (end > start)
            m_lines.emplace_back(all.substr(start, end - start).c_str());
        start = end + 1;
    }
    if (m_bActive && IsOnScreen())
        Paint();
}

void CToolTip::Activate()
{
    if (m_bActive)
        return;
    m_bActive = true;
    RelayMouseMove();
}

void CToolTip::RelayMouseMove()
{
    Gdiplus::Point client, screen;
    if (!m_readPointer(&client, &screen))
        return;
    if (m_bActive && !IsEmpty(m_toolRect) && !IsOnScreen() && client.X >= m_toolRect.left &&
        client.X < m_toolRect.right && client.Y >= m_toolRect.top && client.Y < m_toolRect.bottom)
    {
        m_restPoint = screen;
        StartTimer(kTimerShow, m_bQuick ? 100 : m_initialDelay);
    }
    if (!(screen == m_restPoint) && IsOnScreen())
        Pop();
}

void CToolTip::Hide()
{
    if (!m_bActive)
        return;
    KillTimer();
    if (m_popup)
        m_popup->Hide();
    m_bActive = false;
}

void CToolTip::Pop()
{
    KillTimer();
    if (m_popup)
        m_popup->Hide();
    m_bActive = false;
    StartTimer(kTimerReset, m_initialDelay + 1000);
}

void CToolTip::OnTimer(int id)
{
    if (id == kTimerShow)
    {
        KillTimer();
        Gdiplus::Point client, screen;
        if (!m_bActive || !m_readPointer(&client, &screen))
            return;
        const Gdiplus::SizeF size = Measure();
        int32_t sw = 0, sh = 0;
        kestrune::GetScreenSize(&sw, &sh);
        const int w = static_cast<int>(size.Width), h = static_cast<int>(size.Height);
        const int x = sw > 0 ? std::min(sw - w, m_restPoint.X + 8) : m_restPoint.X + 8;
        m_popupRect = Gdiplus::Rect(x, m_restPoint.Y + 24, w, h);
        if (m_popup && m_popup->HasWindow() && w > 0 && h > 0)
        {
            m_popup->MoveResize(x, m_restPoint.Y + 24, w, h);
            m_popup->Show();
        }
        if (m_bQuick)
            KillResetTimer();
        else
            ++m_showCount;
        m_bQuick = m_showCount >= 3;
        StartTimer(kTimerHide, m_autoPopTime);
        Paint();
    }
    else if (id == kTimerHide)
    {
        Pop();
        m_toolRect = PixelRect{};
    }
    else if (id == kTimerReset)
    {
        KillResetTimer();
        m_bQuick = false;
        m_showCount = 0;
    }
}

Gdiplus::SizeF CToolTip::Measure() const
{
    float widest = 0, height = 0;
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        const bool title = i == 0 && m_lines.size() >= 2;
        const float layout = (i == 0) ? 1000.0f : std::max(widest, 200.0f);
        const Gdiplus::RectF r = MeasureStringWithFontName(nullptr, m_lines[i], "Tahoma", kFontSize,
                                                           title ? 1 : 0, layout);
        widest = std::max(widest, r.Width);
        height += r.Height + 6;
    }
    if (m_lines.empty())
        return Gdiplus::SizeF();
    return Gdiplus::SizeF(std::trunc(widest + 6) + 12, std::trunc(height) + 8);
}

void CToolTip::Paint()
{
    if (!m_popup || !m_popup->HasWindow() || m_lines.empty())
        return;
    const int w = m_popup->GetWidth(), h = m_popup->GetHeight();
    if (w <= 0 || h <= 0)
        return;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    {
        Gdiplus::Graphics target(pixels.data(), w, h, w * 4);
        CFlickerFreeDC dc(&target, nullptr, kBack);
        Gdiplus::Graphics* g = dc.GetGraphics();
        DrawingQualityScope quality;
        quality.BeginSmooth(g, true);
        Gdiplus::SolidBrush back{Gdiplus::Color(kBack)};
        g->FillRectangle(&back, Gdiplus::RectF(0, 0, static_cast<float>(w), static_cast<float>(h)));
        Gdiplus::Pen border(Gdiplus::Color(kBorder), 1);
        g->DrawRectangle(&border, Gdiplus::RectF(0.5f, 0.5f, static_cast<float>(w) - 1,
                                                 static_cast<float>(h) - 1));
        float top = 4;
        for (size_t i = 0; i < m_lines.size(); ++i)
        {
            const bool title = i == 0 && m_lines.size() >= 2;
            Gdiplus::Font font("Tahoma", kFontSize,
                               title ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                               Gdiplus::UnitPixel);
            const Gdiplus::RectF r(7, top + 2, static_cast<float>(w) - 12 - 7,
                                   static_cast<float>(h) - 2 - top - 2);
            DrawStringInRect(g, r, m_lines[i], &font, kText, Gdiplus::StringAlignmentNear,
                             Gdiplus::StringAlignmentNear, true);
            const Gdiplus::RectF m = MeasureStringWithFontName(nullptr, m_lines[i], "Tahoma",
                                                               kFontSize, title ? 1 : 0, r.Width);
            top += m.Height + 6;
        }
        quality.End();
    }
    m_popup->PutPixels(pixels.data(), w, h);
}

void CToolTip::StartTimer(int id, int ms)
{
    kestrune::RunLoop& loop = kestrune::UiLoop();
    std::shared_ptr<bool> alive = m_alive;
    const auto fire = [this, alive, id](uint32_t, uint32_t)
    {
        if (*alive)
            OnTimer(id);
    };
    if (id == kTimerReset)
    {
        KillResetTimer();
        m_resetTimerId = loop.SetTimer(0, static_cast<uint32_t>(std::max(0, ms)), fire);
        return;
    }
    KillTimer();
    m_timer = id;
    m_timerId = loop.SetTimer(0, static_cast<uint32_t>(std::max(0, ms)), fire);
}

void CToolTip::KillTimer()
{
    if (m_timerId)
        kestrune::UiLoop().KillTimer(m_timerId);
    m_timerId = 0;
    m_timer = 0;
}

void CToolTip::KillResetTimer()
{
    if (m_resetTimerId)
        kestrune::UiLoop().KillTimer(m_resetTimerId);
    m_resetTimerId = 0;
}
