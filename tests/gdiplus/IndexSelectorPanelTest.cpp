// The index selector's properties panel as the holding module's properties view shows it: a
// row two grid units high per option, its text in it, the selection on a highlight. The golden
// picture of the panel; the rows follow the options and the selection as they change.
#include "components/stream/buses/CInstIndexSelector.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/PropertiesViewHolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using modeltest::Place;
using modeltest::TestSource;
using modeltest::Wire;

constexpr int kRowPixels = 16;   // two grid units at zoom 8
constexpr int kPanelPixels = 80; // the panel is 10 units wide, 6 rows high
constexpr int kRows = 6;
constexpr Gdiplus::ARGB kHighlight = 0xFF80C080;

// The pixels of row k's text: those left of the row's free right end that differ from the
// row's ground (the white face, or the highlight under the selected row). -1 when there are
// none, else the right-most one's x; `count` gets how many.
int TextRightEdge(const rig::Canvas& c, int row, int* count = nullptr)
{
    const int top = row * kRowPixels;
    const Gdiplus::ARGB ground = c.At(kPanelPixels - 2, top + kRowPixels / 2);
    int right = -1, n = 0;
    for (int y = top; y < top + kRowPixels; ++y)
        for (int x = 0; x < kPanelPixels - 4; ++x)
            if (c.At(x, y) != ground)
            {
                right = std::max(right, x);
                ++n;
            }
    if (count)
        *count = n;
    return right;
}

// The rows whose right end (where no text reaches) shows the highlight.
std::vector<int> HighlightedRows(const rig::Canvas& c)
{
    std::vector<int> rows;
    for (int row = 0; row < kRows; ++row)
        if (c.At(kPanelPixels - 2, row * kRowPixels + kRowPixels / 2) == kHighlight)
            rows.push_back(row);
    return rows;
}

struct SelectorPanel
{
    SelectorPanel()
    {
        selector = h.Add<CInstIndexSelector>(CInstIndexSelector::kTypeId);
        options = Place(h.module, new TestSource(h.module, modeltest::kString));
        Wire(h.module, options, 0, selector, 0);
    }
    // New options reach the selector as a trigger on its input, and its open panel with them.
    void SetOptions(const char* text)
    {
        options->s = text;
        options->Fire();
    }
    paneltest::Holder h;
    CInstIndexSelector* selector;
    TestSource* options;
};
} // namespace

TEST(IndexSelectorPanel, RowsShowTheOptionsTextsAndTheSelection)
{
    SelectorPanel p;
    p.SetOptions("one,two,three");
    p.selector->ToggleProperties();
    ASSERT_TRUE(p.selector->IsPropertiesOpen());
    std::unique_ptr<rig::Canvas> view = p.h.Draw(96, 104);
    rig::ExpectGolden(*view, "index_selector_panel");

    // Text in the first three rows, none below; "three" reaches further right than "one".
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(TextRightEdge(*view, row) >= 0, row < 3) << row;
    EXPECT_GT(TextRightEdge(*view, 2), TextRightEdge(*view, 0) + 4);
    EXPECT_EQ(HighlightedRows(*view), std::vector<int>{0});
    EXPECT_EQ(view->At(kPanelPixels - 2, 24), 0xFFFFFFFFu); // row 1: the white face
    EXPECT_EQ(view->At(kPanelPixels + 4, 4), 0xFFFFFFFFu);  // beyond the panel

    // A press on row 2 selects "three", and the highlight follows.
    p.h.Press(3, 5.5f);
    EXPECT_EQ(p.selector->m_selectedIndex, 2);
    EXPECT_EQ(HighlightedRows(*p.h.Draw(96, 104)), std::vector<int>{2});

    // Five options: five rows of text; the selection stays.
    p.SetOptions("a,b,c,d,e");
    view = p.h.Draw(96, 104);
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(TextRightEdge(*view, row) >= 0, row < 5) << row;
    EXPECT_EQ(HighlightedRows(*view), std::vector<int>{2});

    EXPECT_EQ(view->At(4, 6 * kRowPixels + 2), 0xFFFFFFFFu); // below the panel

    // Closed, the view shows nothing of it.
    p.selector->ToggleProperties();
    EXPECT_EQ(p.h.Draw(96, 104)->Ink(), Gdiplus::Rect());
}
