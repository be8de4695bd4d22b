/*
 * Computes the toolbox panes' rectangles and moves two sizes, the tag bar's width and the filter
 * pane's height, toward their targets in passes. Each pass places the panes and then dispatches; a
 * Relayout call arriving meanwhile only stores new targets and makes the running loop start over
 * with them.
 */
#include "editor/ToolboxFrameLayout.h"

#include <algorithm>
#include <cmath>

float ToolboxTagBarItemHeight(int buttons, float height)
{
    const int n = buttons + 2;
    if (height <= 0.0f)
        return 16.0f;
    // Ten buttons in a height of 100 make n 12: two columns, six rows, and 16.67 cut to 16.
    const int columns = std::max(1, static_cast<int>(std::ceil(16.0f * n / height)));
    const int rows = std::max(1, (n + columns - 1) / columns);
    return std::clamp(std::trunc(height / static_cast<float>(rows)), 16.0f, 30.0f);
}

int ToolboxFilterPaneMargin(int width)
{
    // The second remainder keeps the result from 0 to 21 even for widths below 20, so the margin
    // lies between 10 and 20. A width of 300 leaves 16 and gives 18.
    const int rest = ((width - 20) % 22 + 22) % 22;
    return (rest + 20) / 2;
}

namespace
{
// One pass of a size toward its target.
float Step(float current, float target, bool last)
{
    // From 0 toward 100 the sizes are 75, 93.75, 98.44, 99.61 and then 100, unless the last pass
    // comes sooner and jumps there.
    const float difference = target - current;
    if (last || std::fabs(difference) <= 1.0f)
        return target;
    return current + 0.75f * difference;
}
} // namespace

void ToolboxFrameLayout::Relayout(float clientWidth, float clientHeight, float tagBarTarget,
                                  float filterPaneTarget)
{
    m_next[0] = clientWidth;
    m_next[1] = clientHeight;
    m_next[2] = tagBarTarget;
    m_next[3] = filterPaneTarget;
    if (m_running)
    {
        m_again = true;
        return;
    }
    m_running = true;
    m_passes = 0;
    do
    {
        m_again = false;
        const float w = m_next[0], h = m_next[1] - 6.0f, tagTarget = m_next[2],
                    filterTarget = m_next[3];
        // Leaves the outer loop, so m_running is still cleared below and later calls are not
        // ignored.
        if (w <= 0.0f || h <= 0.0f)
            break;
        for (int pass = 0; pass < kMaxPasses && !m_again; ++pass)
        {
            const bool last = pass == kMaxPasses - 1;
            m_tagBarWidth = Step(m_tagBarWidth, tagTarget, last);
            m_filterPaneHeight = Step(m_filterPaneHeight, filterTarget, last);
            ++m_passes;
            Placement p;
            p.searchBar = Gdiplus::RectF(0.0f, 0.0f, w, kSearchBarHeight);
            p.tagBar = Gdiplus::RectF(0.0f, kSearchBarHeight, m_tagBarWidth,
                                      std::max(0.0f, h - kSearchBarHeight));
            p.filterPane = Gdiplus::RectF(m_tagBarWidth, kSearchBarHeight,
                                          std::max(0.0f, w - m_tagBarWidth), m_filterPaneHeight);
            const float listTop = kSearchBarHeight + m_filterPaneHeight;
            p.list = Gdiplus::RectF(m_tagBarWidth, listTop, std::max(0.0f, w - m_tagBarWidth),
                                    std::max(0.0f, h - listTop));
            if (place)
                place(p);
            if (dispatch)
                dispatch();
            // Exact comparison works because Step returns the target itself at the end.
            if (m_tagBarWidth == tagTarget && m_filterPaneHeight == filterTarget)
                break;
        }
    } while (m_again);
    m_running = false;
}
