/*
 * Lays out, scrolls and paints a list of rows, and turns X events into selection, insertion,
 * tagging and drags out of the window. Rows keep content coordinates that start at y 0; m_offset,
 * zero at the top and negative further down, is added to reach client pixels. Relayout gives the
 * rows their rectangles, and scrolling, hit tests, preview loading and painting all read those, so
 * it has to run after a change of rows or size. Scrolling goes through SetOffset, which also
 * updates the scroll bar, the previews and the screen. The row pointers are borrowed: nothing here
 * deletes a row, and SetRows forgets pressed or current rows that left the list.
 */
#include "editor/CToolboxItemsWnd.h"

#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/ToolboxModel.h"
#include "gui/DrawingFunctions.h"
#include "gui/TextStyles.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

using Gdiplus::RectF;

// Both callbacks capture this, so the object must stay at its address while the window can call
// them.
CToolboxItemsWnd::CToolboxItemsWnd(ToolboxModel* model)
    : m_pModel(model), m_header("All"),
      m_window([this](Gdiplus::Graphics* g) { Paint(g); },
               [this](const kestrune::X11Event& e) { HandleEvent(e); })
{
}

namespace
{
// The item lists' X windows of this process.
std::mutex g_listWindowsMutex;
// Guarded by g_listWindowsMutex. An id enters once its window exists and leaves before that window
// is destroyed, so a lookup does not match a dead window.
std::set<unsigned long> g_listWindows;

constexpr unsigned long kKeyUp = 0xFF52;         // XK_Up
constexpr unsigned long kKeyDown = 0xFF54;       // XK_Down
constexpr unsigned long kKeyPlus = 0x002B;       // XK_plus
constexpr unsigned long kKeyEqual = 0x003D;      // XK_equal (the plus key unshifted)
constexpr unsigned long kKeyMinus = 0x002D;      // XK_minus
constexpr unsigned long kKeyKpAdd = 0xFFAB;      // XK_KP_Add
constexpr unsigned long kKeyKpSubtract = 0xFFAD; // XK_KP_Subtract
constexpr int kMaxInsertCount = 99;
// How far a pressed row moves before it counts as dragged.
constexpr int kDragDistance = 4;
} // namespace

CToolboxItemsWnd::~CToolboxItemsWnd()
{
    DestroySystemWindow();
}

bool CToolboxItemsWnd::CreateSystemWindow(unsigned long parent, int x, int y, int w, int h)
{
    // A repeated call replaces the old window and takes its id out of the shared set first.
    DestroySystemWindow();
    // The rows are laid out for the new size before the window exists, so its first paint already
    // finds valid rectangles. The size stays changed even if creation then fails.
    SetClientSize(static_cast<float>(w), static_cast<float>(h));
    if (!m_window.Create(parent, x, y, w, h))
        return false;
    std::lock_guard lock(g_listWindowsMutex);
    g_listWindows.insert(m_window.GetId());
    return true;
}

void CToolboxItemsWnd::ProcessPendingEvents()
{
    m_window.ProcessPendingEvents();
    // Tested after the list's own events, because one of those can open or close the entry.
    if (m_tagEntry && m_tagEntry->HasWindow())
    {
        m_tagEntry->Sync();
        m_tagEntry->Pump();
    }
}

// The offset is truncated as in Paint, so a press lands on the row drawn there. With an offset of
// -40.6, a row at y 100 and 50 high covers client y 60 up to but not including 110; y 110 belongs
// to the row below.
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
    switch (e.kind)
    {
    case X11Event::kButtonPress:
        // X reports the wheel as buttons 4 (up) and 5 (down). A positive distance moves the
        // content down, towards the top of the list.
        if (e.button == 4 || e.button == 5)
            ScrollBy(e.button == 4 ? 40.0f : -40.0f);
        else if (e.button == 1)
            HandlePress(e);
        break;
    case X11Event::kButtonRelease:
        if (e.button == 1)
        {
            // Selecting and inserting already happened on the press, so a release only ends a
            // possible row or thumb drag.
            m_buttonDown = false;
            m_pressRow = nullptr;
            m_thumbDrag = false;
        }
        break;
    case X11Event::kMotion:
        HandleDragMotion(e);
        break;
    case X11Event::kCaptureLost:
        // Without the capture the release may not arrive here, so the press is ended in the same
        // way.
        m_buttonDown = false;
        m_pressRow = nullptr;
        m_thumbDrag = false;
        break;
    case X11Event::kKey:
        if (!e.down)
            break;
        // Control combinations go to the model first, so Control with Up does not move the current
        // row.
        if (e.modifiers & X11Event::kControl)
            m_pModel->PassWindowKey(e.keysym);
        else if (e.keysym == kKeyUp || e.keysym == kKeyDown)
            MoveCurrent(e.keysym == kKeyUp ? -1 : 1);
        else if (e.keysym == kestrune::EditWidget::kKeyReturn ||
                 e.keysym == kestrune::EditWidget::kKeyKpEnter)
            InsertCurrent();
        else if (m_pCurrent &&
                 (e.keysym == kKeyPlus || e.keysym == kKeyEqual || e.keysym == kKeyKpAdd ||
                  e.keysym == kKeyMinus || e.keysym == kKeyKpSubtract))
        {
            const bool up = e.keysym != kKeyMinus && e.keysym != kKeyKpSubtract;
            // At 99 a plus changes nothing, and at 1 a minus changes nothing.
            m_insertCount = std::clamp(m_insertCount + (up ? 1 : -1), 1, kMaxInsertCount);
            Redraw();
        }
        break;
    default:
        break;
    }
}

// The targets are tried in order: header and scroll bar, then the row's star, its add-tag button,
// and last the row itself. A press that hits no row still reaches the end and clears the current
// row through SelectRow.
void CToolboxItemsWnd::HandlePress(const kestrune::X11Event& e)
{
    // The double-click time of Windows' default setting.
    constexpr uint32_t kDoubleClickMs = 500;
    // A press in the list drops the text of an open tag entry before anything else happens.
    if (m_tagEntry)
        EndAddTag(false);
    if (PressOnHeaderOrScrollBar(e.x, e.y))
        return;
    CGOToolboxItem* row = RowAt(static_cast<float>(e.x), static_cast<float>(e.y));
    // Row parts are hit-tested in content coordinates, so the offset is taken off again: client y
    // 30 at offset -100.5 becomes 130.
    const Gdiplus::PointF content(static_cast<float>(e.x),
                                  static_cast<float>(e.y) - std::trunc(m_offset));
    CGraphicsObj* part = row ? row->HitTest(content) : nullptr;
    // The star turns the row's favourite mark on and off (held in memory).
    if (row && part == &row->m_favouriteBtn)
    {
        row->m_favouriteBtn.SetSelected(!row->m_favouriteBtn.IsSelected());
        // A press on the star must not count as the first half of a double click.
        m_lastPressRow = nullptr;
        // In mode 1, Favourites, the changed mark can alter which rows belong in the list. The row
        // is not touched after Refilter, since it may no longer be listed.
        if (m_pModel && m_pModel->m_filter.m_mode == 1)
            m_pModel->Refilter();
        Redraw();
        return;
    }
    if (row && part == &row->m_addTagBtn)
    {
        m_lastPressRow = nullptr;
        BeginAddTag(row);
        return;
    }
    if (m_window.GetWindow())
        m_window.GetWindow()->TakeFocus();
    // The row must also still be current, so moving away with the keys between two presses
    // prevents an insertion. Presses 500 ms apart count as a double click, 501 ms do not.
    const bool second = row && row == m_pCurrent && row == m_lastPressRow &&
                        e.time - m_lastPressTime <= kDoubleClickMs;
    // Forgetting the row after a double click makes a third quick press start a new pair instead
    // of inserting again.
    m_lastPressRow = second ? nullptr : row;
    m_lastPressTime = e.time;
    m_buttonDown = true;
    // The second press of a double click cannot start a drag.
    m_pressRow = second ? nullptr : row;
    m_pressX = e.x;
    m_pressY = e.y;
    if (second && m_pModel)
        m_pModel->InsertRow(row, m_insertCount);
    else
        SelectRow(row, true);
    Redraw();
}

void CToolboxItemsWnd::UpdateHeaderText()
{
    static const char* const kModes[] = {"All", "Favourites", "Recent"};
    const int mode = m_pModel ? std::clamp(m_pModel->m_filter.m_mode, 0, 2) : 0;
    // The text is measured again only when the mode changed or the header has no width yet.
    // Relayout needs this width to place the header from the right.
    if (m_header.m_text != kModes[mode] || m_header.GetRect().Width <= 0.0f)
    {
        m_header.m_text = kModes[mode];
        const RectF r = m_header.GetRect();
        m_header.SetRect(
            RectF(r.X, r.Y, CGOToolboxTextBtn::NeededWidth(m_header.m_text), r.Height));
    }
}

bool CToolboxItemsWnd::PressOnHeaderOrScrollBar(int x, int y)
{
    const Gdiplus::PointF p(static_cast<float>(x), static_cast<float>(y));
    if (m_header.HitTest(p) && m_pModel)
    {
        // Steps 0, 1, 2 and back to 0. The Relayout below is what brings the new mode's text and
        // width into the header.
        m_pModel->m_filter.m_mode = (m_pModel->m_filter.m_mode + 1) % 3;
        m_pModel->Refilter();
        Relayout();
        Redraw();
        return true;
    }
    // When all rows fit there is nothing to scroll, and the press goes on to the row under it.
    if (m_visibleFraction >= 1.0f || !m_scrollBar.HitTest(p))
        return false;
    const RectF thumb = m_scrollBar.ThumbRect();
    if (p.Y < thumb.Y)
        ScrollBy(m_height);
    else if (p.Y >= thumb.GetBottom())
        ScrollBy(-m_height);
    else
    {
        m_thumbDrag = true;
        m_thumbPressY = y;
        // The drag is computed from this starting offset, not from the previous motion, so
        // rounding and clamping do not add up.
        m_thumbPressOffset = m_offset;
    }
    return true;
}

void CToolboxItemsWnd::HandleDragMotion(const kestrune::X11Event& e)
{
    if (m_thumbDrag)
    {
        // The thumb's travel spans the content's scroll range.
        const float travel = m_height - m_scrollBar.ThumbRect().Height;
        // ScrollBy takes a difference and clamps it, hence the subtraction of m_offset. With a
        // height of 300, a thumb of 60 and a lowest offset of -600, the travel is 240, and pulling
        // the thumb down 120 pixels from the top gives an offset of -300.
        if (travel > 0.0f)
            ScrollBy(m_thumbPressOffset +
                     LowestOffset() * static_cast<float>(e.y - m_thumbPressY) / travel - m_offset);
        return;
    }
    if (!m_buttonDown || !m_pressRow || !m_pModel || !m_pModel->GetEditor())
        return;
    const bool inside =
        e.x >= 0 && e.y >= 0 && e.x < static_cast<int>(m_width) && e.y < static_cast<int>(m_height);
    // A drag starts only outside the window and at least 4 pixels from the press on one axis.
    // Pressed at x 2, the pointer at x -1 is still too near, while x -2 starts it.
    if (inside ||
        (std::abs(e.x - m_pressX) < kDragDistance && std::abs(e.y - m_pressY) < kDragDistance))
        return;
    kestrune::X11Window* window = m_window.GetWindow();
    int sx = 0, sy = 0;
    if (!window || !window->ClientToScreen(e.x, e.y, &sx, &sy))
        return;
    // The editor takes the pointer over from the press this window holds it for.
    if (m_pModel->GetEditor()->BeginToolboxDrag(m_pressRow, sx, sy,
                                                [window] { window->HandOverPointerGrab(); }))
    {
        // Once the editor has accepted the row, the press is over here, so later motion cannot
        // start a second drag. If it refuses, the press stays and the next motion tries again.
        m_buttonDown = false;
        m_pressRow = nullptr;
        m_lastPressRow = nullptr;
    }
}

void CToolboxItemsWnd::MoveCurrent(int delta)
{
    if (m_rows.empty())
        return;
    auto at = std::find(m_rows.begin(), m_rows.end(), m_pCurrent);
    // Without a current row the start lies just outside the list: of 5 rows, Down goes from -1 to
    // 0 and Up from 5 to 4. The clamp below stops at the ends without wrapping.
    long index = at == m_rows.end() ? (delta > 0 ? -1 : static_cast<long>(m_rows.size()))
                                    : static_cast<long>(at - m_rows.begin());
    index = std::clamp(index + delta, 0L, static_cast<long>(m_rows.size()) - 1);
    SelectRow(m_rows[static_cast<size_t>(index)], true);
    Redraw();
}

void CToolboxItemsWnd::InsertCurrent()
{
    if (m_pCurrent && m_pModel)
        m_pModel->InsertRow(m_pCurrent, m_insertCount);
}

void CToolboxItemsWnd::BeginAddTag(CGOToolboxItem* row)
{
    EndAddTag(false);
    if (!row || !m_window.HasWindow())
        return;
    // Over the row's tags area, at least 80 pixels wide and within the list.
    const RectF r = row->m_tagsRect;
    const float top = std::trunc(m_offset);
    // In a list 200 wide, a tags area of 50 is widened to 80. If its right edge is at 195, x is
    // the smaller of 115 and 110, which keeps the entry clear of the 10 pixel scroll bar.
    const int w = static_cast<int>(std::clamp(r.Width, 80.0f, std::max(80.0f, m_width - 12.0f)));
    const int x = std::max(
        0, std::min(static_cast<int>(r.GetRight()) - w, static_cast<int>(m_width) - w - 10));
    const int y = static_cast<int>(r.Y + top + (r.Height - 18.0f) / 2.0f);
    auto entry =
        std::make_unique<kestrune::EditWidget>(static_cast<kestrune::IEditWidgetHandler*>(this));
    // The entry is still a local here, so a failed creation leaves no half-open entry behind.
    if (!entry->Create(m_window.GetId(), x, y, w, 18, kestrune::EditModel::Kind::kSingleLine))
        return;
    entry->SetFont("Arial", 14, 400, false);
    m_tagEntry = std::move(entry);
    m_tagEntryRow = row;
    m_tagEntry->TakeFocus();
}

void CToolboxItemsWnd::EndAddTag(bool commit)
{
    if (!m_tagEntry)
        return;
    // The text and the row are taken out first, because the entry and m_tagEntryRow are gone by
    // the time the tag is added.
    const CString text(m_tagEntry->Model().GetText());
    CGOToolboxItem* row = m_tagEntryRow;
    m_tagEntry->Destroy();
    m_tagEntry.reset();
    m_tagEntryRow = nullptr;
    // The row may have left the list while the entry was open.
    if (commit && m_pModel && std::find(m_rows.begin(), m_rows.end(), row) != m_rows.end())
        m_pModel->AddTagToRow(row, text);
    Redraw();
}

bool CToolboxItemsWnd::OnWidgetKeyDown(unsigned long keysym, unsigned)
{
    if (keysym == kestrune::EditWidget::kKeyReturn || keysym == kestrune::EditWidget::kKeyKpEnter)
        EndAddTag(true);
    else if (keysym == kestrune::EditWidget::kKeyEscape)
        EndAddTag(false);
    else
        return false;
    return true;
}

void CToolboxItemsWnd::OnWidgetFocusOut()
{
    EndAddTag(false);
}

void CToolboxItemsWnd::DestroySystemWindow()
{
    // The entry's window is a child of the list's window, so it goes first.
    if (m_tagEntry)
    {
        m_tagEntry->Destroy();
        m_tagEntry.reset();
        m_tagEntryRow = nullptr;
    }
    if (!m_window.HasWindow())
        return;
    {
        // The id is removed while m_window can still report it.
        std::lock_guard lock(g_listWindowsMutex);
        g_listWindows.erase(m_window.GetId());
    }
    m_window.Destroy();
}

unsigned long CToolboxItemsWnd::GetSystemWindowId() const
{
    return m_window.GetId();
}

bool CToolboxItemsWnd::IsItemListWindow(unsigned long window)
{
    std::lock_guard lock(g_listWindowsMutex);
    return window != 0 && g_listWindows.count(window) != 0;
}

void CToolboxItemsWnd::SetClientSize(float width, float height)
{
    m_width = width;
    m_height = height;
    Relayout();
}

// Resetting the count keeps a number raised for one row from being applied to the next.
void CToolboxItemsWnd::ClearCurrent()
{
    m_pCurrent = nullptr;
    m_insertCount = 1;
}

// Rows of the old list must still exist during this call, since their module entries are read and
// unloaded below. Delete them only afterwards.
void CToolboxItemsWnd::SetRows(const std::vector<CGOToolboxItem*>& rows, bool redraw)
{
    const std::vector<CGOToolboxItem*> previous = m_rows;
    m_rows = rows;
    // A pressed row no longer listed may be deleted next: it is not dragged out or taken for
    // the first press of a double click.
    const auto listed = [&](const CGOToolboxItem* row)
    { return std::find(m_rows.begin(), m_rows.end(), row) != m_rows.end(); };
    if (m_pressRow && !listed(m_pressRow))
        m_pressRow = nullptr;
    if (m_lastPressRow && !listed(m_lastPressRow))
        m_lastPressRow = nullptr;
    Relayout();
    m_offset = 0.0f;
    m_scrollFraction = 0.0f;
    // Needs both the new rectangles and the zero offset, as visibility is worked out from them.
    UpdatePreviews();
    // A copy sorted by address allows a binary search for each old row, while m_rows keeps its
    // display order.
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
    // Selecting the row that is already current keeps its insertion count, so a double click
    // inserts the number set with the plus and minus keys.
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
    UpdateHeaderText();
    // The header's left edge: 115 for a list 200 wide and a header 60 wide. At a list width of 90
    // it would be 5, and the header is hidden.
    const float a = m_width - m_header.GetRect().Width - 25.0f;
    m_header.SetRect(RectF(a, 0.0f, m_header.GetRect().Width, CGOToolboxTextBtn::kHeight + 2.0f));
    m_header.SetVisible(a > 10.0f);
    const bool noTransient = !m_pModel || m_pModel->GetTransientRows().empty();
    // Text measuring needs a Graphics but no window, so one pixel is enough. The bitmap is
    // declared before the Graphics in the class and therefore outlives it.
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
    m_scrollBar.SetRect(RectF(m_width - 10.0f, 0.0f, 10.0f, m_height));
    // Ten rows 1200 high in a window of 300 give a fraction of 0.25 and 2.5 rows per page. An
    // empty list gives 1, meaning nothing to scroll.
    m_visibleFraction = y > 0.0f ? std::clamp(m_height / y, 0.0f, 1.0f) : 1.0f;
    m_scrollBar.m_visibleFraction = m_visibleFraction;
    m_scrollBar.m_scrollFraction = m_scrollFraction;
    m_rowsPerPage =
        m_rows.empty() || y <= 0.0f ? 0.0f : m_height / (y / static_cast<float>(m_rows.size()));
}

void CToolboxItemsWnd::Redraw()
{
    if (m_onRedraw)
        m_onRedraw();
    m_window.Redraw();
}

// The offset at which the last row's bottom meets the window's bottom: -900 for content 1200 high
// in a window of 300, and 0 when everything fits. It relies on Relayout stacking the rows in list
// order.
float CToolboxItemsWnd::LowestOffset() const
{
    if (m_rows.empty())
        return 0.0f;
    const RectF last = m_rows.back()->GetRect();
    return std::min(m_height - (last.Y + last.Height), 0.0f);
}

// Does not clamp the offset; callers pass one in range. At -450 of a lowest -900 the fraction is
// 0.5, and a lowest offset of 0 is kept out of the division.
void CToolboxItemsWnd::SetOffset(float offset)
{
    m_offset = offset;
    const float lowest = LowestOffset();
    m_scrollFraction = lowest == 0.0f ? 0.0f : std::clamp(m_offset / lowest, 0.0f, 1.0f);
    m_scrollBar.m_scrollFraction = m_scrollFraction;
    UpdatePreviews();
    ++m_scrollSteps;
    Redraw();
}

// Returns the distance really moved, which is less than dy at the ends: from -880 with a lowest
// offset of -900, a dy of -40 returns -20.
float CToolboxItemsWnd::ScrollBy(float dy)
{
    if (m_rows.empty())
        return 0.0f;
    const float before = m_offset;
    SetOffset(std::max(std::min(m_offset + dy, 0.0f), LowestOffset()));
    return m_offset - before;
}

// All steps run inside this call, each with its own redraw. Only the size of step counts, the
// direction comes from distance: 25 by steps of 10 moves 10, 10 and 5. A step of 0 moves nothing.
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
        // No movement means the end of the list is reached, so the remaining steps are skipped.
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
    // A row cut off above is aligned to the top, one cut off below to the bottom. At offset 0 and
    // height 300, a row from 350 to 400 gives a target of -100. A row already in view keeps the
    // offset, yet SetOffset still redraws.
    if (m_offset + r.Y < 0.0f)
        target = -r.Y;
    else if (m_height < r.Y + r.Height + m_offset)
        target = m_height - (r.Y + r.Height);
    const float move = target - m_offset;
    // Moves of up to 10 pixels are made at once, longer ones in steps of a tenth.
    if (animate && std::fabs(move) > 10.0f)
        SmoothScrollBy(move, move / 10.0f);
    else
        SetOffset(target);
}

// The margin counts window heights above and below: with a height of 300, margin 0 tests 0 to 300
// and margin 1 tests -300 to 600. A row that merely touches a limit is not visible.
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
        // Previews are kept for one window height beyond each edge, so rows about to scroll in are
        // already loaded; those further away are unloaded.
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
                // The rows are stacked top-down, so the first hidden row after a visible one ends
                // the drawing.
                if (seen)
                    break;
                continue;
            }
            seen = true;
            row->DrawBackground(g, 1.0f, offset);
            row->DrawContent(g, 1.0f, offset);
        }
    }
    {
        DrawingQualityScope quality;
        quality.BeginSmooth(g, true);
        // Drawn after the rows and with no offset, so the header and scroll bar stay in place on
        // top of the scrolled content.
        m_header.DrawIfVisible(g, 1.0f, Gdiplus::PointF(0.0f, 0.0f));
        m_scrollBar.DrawIfVisible(g, 1.0f, Gdiplus::PointF(0.0f, 0.0f));
        quality.End();
    }
    // Shown only while progress is under way: at 0.25 in a list 200 wide the bar is 50 pixels
    // long.
    if (m_progress > 0.0f && m_progress < 1.0f)
    {
        Gdiplus::SolidBrush bar(Gdiplus::Color(0xFF6E96E6u));
        g->FillRectangle(&bar, RectF(0.0f, 0.0f, m_width * m_progress, 3.0f));
    }
}
