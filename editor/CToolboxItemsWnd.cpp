#include "editor/CToolboxItemsWnd.h"

#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/ToolboxModel.h"
#include "gui/DrawingFunctions.h"
#include "gui/TextStyles.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

using Gdiplus::RectF;

CToolboxItemsWnd::CToolboxItemsWnd(ToolboxModel* model) : m_pModel(model) {}

namespace
{
// The item lists' X windows of this process.
std::mutex g_listWindowsMutex;
std::set<unsigned long> g_listWindows;
} // namespace

CToolboxItemsWnd::~CToolboxItemsWnd()
{
    DestroySystemWindow();
}

bool CToolboxItemsWnd::CreateSystemWindow(unsigned long parent, int x, int y, int w, int h)
{
    DestroySystemWindow();
    m_window = std::make_unique<kestrune::X11Window>();
    if (!m_window->Create(parent, x, y, w, h))
    {
        m_window.reset();
        return false;
    }
    {
        std::lock_guard lock(g_listWindowsMutex);
        g_listWindows.insert(m_window->GetId());
    }
    SetClientSize(static_cast<float>(w), static_cast<float>(h));
    PaintSystemWindow();
    m_timer =
        kestrune::UiLoop().SetTimer(0, 10, [this](uint32_t, uint32_t) { PollSystemWindow(); });
    return true;
}

void CToolboxItemsWnd::PollSystemWindow()
{
    if (m_window)
        m_window->PollEvents([this](const kestrune::X11Event& e) { HandleEvent(e); });
}

void CToolboxItemsWnd::ProcessPendingEvents()
{
    if (!m_window)
        return;
    m_window->Sync();
    PollSystemWindow();
}

CGOToolboxItem* CToolboxItemsWnd::RowAt(float x, float y) const
{
    const float top = std::trunc(m_offset);
    for (CGOToolboxItem* row : m_rows)
    {
        const RectF r = row->GetRect();
        if (x >= r.X && x < r.X + r.Width && y >= r.Y + top && y < r.Y + r.Height + top)
            return row;
    }
    return nullptr;
}

void CToolboxItemsWnd::HandleEvent(const kestrune::X11Event& e)
{
    using kestrune::X11Event;
    // The double-click time of Windows' default setting.
    constexpr uint32_t kDoubleClickMs = 500;
    switch (e.kind)
    {
    case X11Event::kExpose:
        PaintSystemWindow();
        break;
    case X11Event::kButtonPress:
        if (e.button == 4 || e.button == 5)
            ScrollBy(e.button == 4 ? 40.0f : -40.0f);
        else if (e.button == 1)
        {
            CGOToolboxItem* row = RowAt(static_cast<float>(e.x), static_cast<float>(e.y));
            // The star turns the row's favourite mark on and off (held in memory).
            const Gdiplus::PointF content(static_cast<float>(e.x),
                                          static_cast<float>(e.y) - std::trunc(m_offset));
            if (row && row->HitTest(content) == &row->m_favouriteBtn)
            {
                row->m_favouriteBtn.SetSelected(!row->m_favouriteBtn.IsSelected());
                m_lastPressRow = nullptr;
                if (m_pModel && m_pModel->m_filter.m_mode == 1)
                    m_pModel->Refilter();
                Redraw();
                break;
            }
            const bool second = row && row == m_pCurrent && row == m_lastPressRow &&
                                e.time - m_lastPressTime <= kDoubleClickMs;
            m_lastPressRow = second ? nullptr : row;
            m_lastPressTime = e.time;
            if (second && m_pModel)
                m_pModel->InsertRow(row, m_insertCount);
            else
                SelectRow(row, true);
            Redraw();
        }
        break;
    default:
        break;
    }
}

void CToolboxItemsWnd::DestroySystemWindow()
{
    if (!m_window)
        return;
    if (m_timer)
        kestrune::UiLoop().KillTimer(m_timer);
    m_timer = 0;
    {
        std::lock_guard lock(g_listWindowsMutex);
        g_listWindows.erase(m_window->GetId());
    }
    m_window.reset();
}

unsigned long CToolboxItemsWnd::GetSystemWindowId() const
{
    return m_window ? m_window->GetId() : 0;
}

bool CToolboxItemsWnd::IsItemListWindow(unsigned long window)
{
    std::lock_guard lock(g_listWindowsMutex);
    return window != 0 && g_listWindows.count(window) != 0;
}

void CToolboxItemsWnd::PaintSystemWindow()
{
    if (!m_window || !m_window->HasWindow())
        return;
    const int w = m_window->GetWidth(), h = m_window->GetHeight();
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFFFFFFFFu);
    {
        Gdiplus::Graphics g(pixels.data(), w, h, w * 4);
        Paint(&g);
    }
    m_window->PutPixels(pixels.data(), w, h);
}

void CToolboxItemsWnd::SetClientSize(float width, float height)
{
    m_width = width;
    m_height = height;
    Relayout();
}

void CToolboxItemsWnd::ClearCurrent()
{
    m_pCurrent = nullptr;
    m_insertCount = 1;
}

void CToolboxItemsWnd::SetRows(const std::vector<CGOToolboxItem*>& rows, bool redraw)
{
    const std::vector<CGOToolboxItem*> previous = m_rows;
    m_rows = rows;
    Relayout();
    m_offset = 0.0f;
    m_scrollFraction = 0.0f;
    UpdatePreviews();
    std::vector<CGOToolboxItem*> shown = m_rows;
    std::sort(shown.begin(), shown.end());
    for (CGOToolboxItem* row : previous)
        if (row->m_pModuleEntry && !std::binary_search(shown.begin(), shown.end(), row))
            row->m_pModuleEntry->Unload();
    if (redraw)
        Redraw();
}

void CToolboxItemsWnd::SelectRow(CGOToolboxItem* row, bool animate)
{
    const bool shown = row && std::find(m_rows.begin(), m_rows.end(), row) != m_rows.end();
    if (shown || (row && row == m_pCurrent))
    {
        if (row != m_pCurrent)
        {
            m_pCurrent = row;
            m_insertCount = 1;
        }
        ScrollIntoView(row, animate);
        return;
    }
    ClearCurrent();
    Redraw();
}

void CToolboxItemsWnd::Relayout()
{
    if (m_pCurrent && std::find(m_rows.begin(), m_rows.end(), m_pCurrent) == m_rows.end())
        ClearCurrent();
    const bool noTransient = !m_pModel || m_pModel->GetTransientRows().empty();
    if (!m_measureSurface)
    {
        m_measureSurface = std::make_unique<Gdiplus::Bitmap>(1, 1);
        m_measure = std::make_unique<Gdiplus::Graphics>(m_measureSurface.get());
    }
    Gdiplus::Graphics& g = *m_measure;
    float y = 0.0f;
    for (CGOToolboxItem* row : m_rows)
    {
        row->m_favouriteBtn.SetVisible(noTransient);
        row->m_tagsVisible = noTransient;
        row->LayoutRow(&g, Gdiplus::PointF(0.0f, y), m_width, m_previewScale);
        y += row->GetRect().Height;
    }
    m_visibleFraction = y > 0.0f ? std::clamp(m_height / y, 0.0f, 1.0f) : 1.0f;
    m_rowsPerPage =
        m_rows.empty() || y <= 0.0f ? 0.0f : m_height / (y / static_cast<float>(m_rows.size()));
}

void CToolboxItemsWnd::Redraw()
{
    if (m_onRedraw)
        m_onRedraw();
    if (m_window && kestrune::UiLoop().IsLoopThread())
        PaintSystemWindow();
}

float CToolboxItemsWnd::LowestOffset() const
{
    if (m_rows.empty())
        return 0.0f;
    const RectF last = m_rows.back()->GetRect();
    return std::min(m_height - (last.Y + last.Height), 0.0f);
}

void CToolboxItemsWnd::SetOffset(float offset)
{
    m_offset = offset;
    const float lowest = LowestOffset();
    m_scrollFraction = lowest == 0.0f ? 0.0f : std::clamp(m_offset / lowest, 0.0f, 1.0f);
    UpdatePreviews();
    ++m_scrollSteps;
    Redraw();
}

float CToolboxItemsWnd::ScrollBy(float dy)
{
    if (m_rows.empty())
        return 0.0f;
    const float before = m_offset;
    SetOffset(std::max(std::min(m_offset + dy, 0.0f), LowestOffset()));
    return m_offset - before;
}

float CToolboxItemsWnd::SmoothScrollBy(float distance, float step)
{
    float moved = 0.0f;
    const float direction = distance < 0.0f ? -1.0f : 1.0f;
    float remaining = std::fabs(distance);
    const float size = std::fabs(step);
    while (remaining > 0.0f && size > 0.0f)
    {
        const float piece = std::min(remaining, size);
        const float got = ScrollBy(direction * piece);
        moved += got;
        remaining -= piece;
        if (std::fabs(got) < 0.00001f)
            break;
    }
    return moved;
}

void CToolboxItemsWnd::ScrollIntoView(CGOToolboxItem* row, bool animate)
{
    if (!row)
        return;
    const RectF r = row->GetRect();
    float target = m_offset;
    if (m_offset + r.Y < 0.0f)
        target = -r.Y;
    else if (m_height < r.Y + r.Height + m_offset)
        target = m_height - (r.Y + r.Height);
    const float move = target - m_offset;
    if (animate && std::fabs(move) > 10.0f)
        SmoothScrollBy(move, move / 10.0f);
    else
        SetOffset(target);
}

bool CToolboxItemsWnd::IsRowVisible(CGOToolboxItem* row, int margin) const
{
    const RectF r = row->GetRect();
    const float y = r.Y + std::trunc(m_offset);
    const float top = -static_cast<float>(margin) * m_height;
    const float bottom = static_cast<float>(margin + 1) * m_height;
    const bool across = std::min(r.X + r.Width, m_width) - std::max(r.X, 0.0f) > 1.19e-7f;
    return across && y + r.Height > top && y < bottom;
}

void CToolboxItemsWnd::UpdatePreviews()
{
    for (CGOToolboxItem* row : m_rows)
    {
        if (!row->m_pModuleEntry)
            continue;
        if (IsRowVisible(row, 1))
        {
            if (row->m_imageVisible)
                row->m_pModuleEntry->EnsurePreview(
                    Gdiplus::SizeF(row->m_imageRect.Width, row->m_imageRect.Height));
        }
        else
            row->m_pModuleEntry->Unload();
    }
}

void CToolboxItemsWnd::Paint(Gdiplus::Graphics* g)
{
    Gdiplus::SolidBrush background(Gdiplus::Color(0xFFF5F5F5u));
    g->FillRectangle(&background, RectF(0.0f, 0.0f, m_width, m_height));
    if (m_rows.empty())
    {
        std::unique_ptr<Gdiplus::Font> font(CreateStyledFont(18, 11.0f));
        DrawingQualityScope quality;
        quality.BeginSmooth(g, true);
        DrawStringInRect(g, RectF(0.0f, 0.0f, m_width, m_height),
                         m_progress < 1.0f ? "Loading..." : "<no items>", font.get(), 0x32000000u,
                         Gdiplus::StringAlignmentCenter, Gdiplus::StringAlignmentCenter, true);
        quality.End();
    }
    else
    {
        const Gdiplus::PointF offset(0.0f, std::trunc(m_offset));
        bool seen = false;
        for (CGOToolboxItem* row : m_rows)
        {
            if (!IsRowVisible(row, 0))
            {
                if (seen)
                    break;
                continue;
            }
            seen = true;
            row->DrawBackground(g, 1.0f, offset);
            row->DrawContent(g, 1.0f, offset);
        }
    }
    if (m_progress > 0.0f && m_progress < 1.0f)
    {
        Gdiplus::SolidBrush bar(Gdiplus::Color(0xFF6E96E6u));
        g->FillRectangle(&bar, RectF(0.0f, 0.0f, m_width * m_progress, 3.0f));
    }
}
