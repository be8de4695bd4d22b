// The toolbox frame's layout: the search bar across the top (39 pixels), the tag bar on the
// left, the filter pane above the item list, and the short animation that moves the tag bar's
// width and the filter pane's height toward their targets, with the waiting window messages
// dispatched between the passes. The frame's windows give the client size, the targets and the
// dispatch; this class computes the rectangles.
#pragma once

#include "platform/gdiplus/GdiPlusTypes.h"

#include <functional>

// The tag bar's button height for `buttons` buttons in a client `height` high: n = buttons + 2,
// c = ceil(16 n / height) columns, r = ceil(n / c) rows, trunc(height / r) clamped to 16..30.
float ToolboxTagBarItemHeight(int buttons, float height);
// The filter pane's margin for a width: floor((((width - 20) mod 22) + 20) / 2); the right
// limit is width - margin.
int ToolboxFilterPaneMargin(int width);

class ToolboxFrameLayout
{
  public:
    static constexpr float kSearchBarHeight = 39.0f;
    static constexpr int kMaxPasses = 16;

    struct Placement
    {
        Gdiplus::RectF searchBar, tagBar, filterPane, list;
    };

    // Called after each pass with the rectangles (empty ones are hidden), then asked to
    // dispatch up to 50 waiting messages.
    std::function<void(const Placement&)> place;
    std::function<void()> dispatch;

    // Moves the sizes toward the targets in passes (0.75 of the difference each, the whole
    // difference on the last; within 1 pixel they snap) until both are reached. A call made
    // while one runs (from a message dispatched between its passes) only records that the
    // layout is to run again: the running one then starts over with the newest targets, so
    // the two never interleave. The client's bottom 6 pixels are left out.
    void Relayout(float clientWidth, float clientHeight, float tagBarTarget,
                  float filterPaneTarget);

    float m_tagBarWidth = 0.0f;
    float m_filterPaneHeight = 0.0f;
    int m_passes = 0; // passes of the last Relayout (for tests)

  private:
    bool m_running = false;
    bool m_again = false;
    float m_next[4] = {};
};
