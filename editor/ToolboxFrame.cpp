/*
 * Joins the toolbox model, its panes and the animated layout in one window. Resizes, tag changes
 * and filter height changes all end in Relayout, which works out the target sizes and hands them
 * to the layout object; that calls back to Place and then to the dispatch function once per pass.
 * Dispatch runs due timers, whose ticks read X events, so Relayout can be entered again while a
 * layout is in progress; the layout object then takes up the new targets instead of nesting.
 */
#include "editor/ToolboxFrame.h"

#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Window.h"

namespace
{
// A limit for each pass, so that timers which keep falling due cannot hold up the layout.
constexpr int kMaxDispatched = 50;

bool SameSize(const Gdiplus::RectF& a, const Gdiplus::RectF& b)
{
    return a.Width == b.Width && a.Height == b.Height;
}
} // namespace

ToolboxFrame::ToolboxFrame()
    : m_searchBar(&m_model), m_tagBar(&m_model), m_filterPane(&m_model),
      m_window(
          [this](Gdiplus::Graphics* g)
          {
              Gdiplus::SolidBrush fill(Gdiplus::Color(0xFFD8D8D8u));
              g->FillRectangle(&fill, Gdiplus::RectF(0.0f, 0.0f, m_width, m_height));
          },
          [this](const kestrune::X11Event& e) { HandleEvent(e); })
{
    m_model.SetFrame(this);
    m_tagBar.m_onWidthChanged = [this] { Relayout(); };
    m_filterPane.m_onHeightChanged = [this] { Relayout(); };
    m_layout.place = [this](const ToolboxFrameLayout::Placement& p) { Place(p); };
    m_layout.dispatch = [this]
    {
        m_tagBar.Redraw();
        m_filterPane.Redraw();
        GetList()->Redraw();
        kestrune::RunLoop& loop = kestrune::UiLoop();
        // Off the loop thread the passes still run to their end, but no timers do, and the redraws
        // above leave the filter pane marked for a later paint.
        if (!loop.IsLoopThread())
            return;
        // Window messages only (their ticks), never posted work: a posted message may end
        // the frame, which a pass in the middle of its layout would not survive.
        for (int i = 0; i < kMaxDispatched && loop.RunOneDueTimer(); ++i)
        {
        }
    };
}

ToolboxFrame::~ToolboxFrame()
{
    Destroy();
    m_model.SetFrame(nullptr);
}

bool ToolboxFrame::Create(unsigned long parent, int x, int y, int w, int h)
{
    Destroy();
    // Set before the window exists, because creating it paints at once and the background fill
    // uses these sizes.
    SetClientSize(static_cast<float>(w), static_cast<float>(h));
    if (!m_window.Create(parent, x, y, w, h))
        return false;
    const unsigned long frame = m_window.GetId();
    // Each pane starts 1 x 1 and takes its place from the layout.
    if (!m_searchBar.Window().Create(frame, 0, 0, 1, 1) ||
        !m_tagBar.Window().Create(frame, 0, 0, 1, 1) ||
        !m_filterPane.Window().Create(frame, 0, 0, 1, 1) ||
        !GetList()->CreateSystemWindow(frame, 0, 0, 1, 1))
    {
        // Takes back whichever windows were made before the failure, so a failed Create leaves
        // none behind.
        Destroy();
        return false;
    }
    m_tagBar.RebuildButtons();
    m_filterPane.Layout(static_cast<int>(m_width));
    Relayout();
    // The dispatch function redraws the other three panes but not the search bar.
    m_searchBar.Redraw();
    return true;
}

// Child windows go before the frame window that is their parent. This also runs with no windows or
// only some of them made: from the destructor, at the start of Create and after a failed Create.
void ToolboxFrame::Destroy()
{
    GetList()->DestroySystemWindow();
    m_filterPane.Window().Destroy();
    m_tagBar.Window().Destroy();
    m_searchBar.Reset(false);
    m_searchBar.Window().Destroy();
    m_window.Destroy();
}

void ToolboxFrame::SetClientSize(float width, float height)
{
    m_width = width;
    m_height = height;
}

void ToolboxFrame::HandleEvent(const kestrune::X11Event& e)
{
    // An event that repeats the known size, such as the one Create stored, starts no layout.
    if (e.kind == kestrune::X11Event::kResized &&
        (static_cast<float>(e.x) != m_width || static_cast<float>(e.y) != m_height))
    {
        SetClientSize(static_cast<float>(e.x), static_cast<float>(e.y));
        Relayout();
    }
}

void ToolboxFrame::Relayout()
{
    const CAppSettings* settings = GetAppSettings();
    // The same height the layout gives the tag bar: the client height less 6 and the search bar.
    const float paneHeight = m_height - 6.0f - ToolboxFrameLayout::kSearchBarHeight;
    m_tagBar.SetClientSize(m_layout.m_tagBarWidth, paneHeight);
    m_tagBar.Layout(false, false);
    const float tagTarget = settings->m_showTagBar ? m_tagBar.GetBounds().GetRight() : 0.0f;
    // Laid out for the width the pane will have once the tag bar reaches its target, so the height
    // aimed at is the final one. Place lays the pane out again for the widths in between, which
    // changes m_neededHeight but not the target already passed on.
    m_filterPane.Layout(static_cast<int>(m_width - tagTarget));
    const float filterTarget =
        settings->m_showFilterPane ? static_cast<float>(m_filterPane.m_neededHeight) : 0.0f;
    m_layout.Relayout(m_width, m_height, tagTarget, filterTarget);
}

void ToolboxFrame::Place(const ToolboxFrameLayout::Placement& p)
{
    const ToolboxFrameLayout::Placement before = m_placement;
    m_placement = p;
    // The search bar and the list are given a client size only when it changes; a mere move shifts
    // the window.
    if (!SameSize(before.searchBar, p.searchBar))
        m_searchBar.SetClientSize(p.searchBar.Width, p.searchBar.Height);
    m_searchBar.Window().Place(p.searchBar);
    m_tagBar.SetClientSize(p.tagBar.Width, p.tagBar.Height);
    m_tagBar.Window().Place(p.tagBar);
    m_filterPane.SetClientSize(p.filterPane.Width, p.filterPane.Height);
    m_filterPane.Layout(static_cast<int>(p.filterPane.Width));
    m_filterPane.Window().Place(p.filterPane);
    CToolboxItemsWnd* list = GetList();
    if (!SameSize(before.list, p.list))
        list->SetClientSize(p.list.Width, p.list.Height);
    list->Window().Place(p.list);
}

void ToolboxFrame::SetShowTagBar(bool show)
{
    CAppSettings* settings = GetAppSettings();
    // Must be set before Relayout, which reads it to choose between the tag bar's full width and
    // 0.
    settings->m_showTagBar = show;
    settings->SaveToRegistry();
    m_tagBar.Layout(false, false);
    Relayout();
}

void ToolboxFrame::ResetSearch()
{
    m_searchBar.Reset(false);
}

void ToolboxFrame::ReleaseFilterButtons()
{
    m_filterPane.ReleaseButtons(true);
}

void ToolboxFrame::ReleaseTagButtons()
{
    m_tagBar.ReleaseButtons();
}

void ToolboxFrame::TagsChanged()
{
    // Rebuilt first, because Relayout takes the target width from the tag bar's bounds.
    m_tagBar.RebuildButtons();
    Relayout();
}

void ToolboxFrame::ProcessPendingEvents()
{
    // The frame goes first, so that a waiting resize is laid out before the panes' events are
    // handled.
    m_window.ProcessPendingEvents();
    m_searchBar.ProcessPendingEvents();
    m_tagBar.Window().ProcessPendingEvents();
    m_filterPane.Window().ProcessPendingEvents();
    GetList()->ProcessPendingEvents();
}
