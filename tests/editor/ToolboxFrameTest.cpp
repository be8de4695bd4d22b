// The toolbox frame's panes without a display: the tag bar's button height and columns, the
// filter pane's margin and lines, the frame's layout with the tag bar shown and hidden (the
// setting saved), the buttons' effects on the model's filter, the model's resets reaching the
// panes, the add-tag entry's tagging, the list's keys, and the list's empty texts, progress
// bar and animated scroll steps.
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/TypedTestComponents.h"

#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/ToolboxFrame.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/x11/X11Window.h"
#include "schematic/CInstCustom.h"
#include "schematic/CSchematicItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
// Stands in for the editor behind the toolbox model. Each drop is kept as its own list, so a test
// can tell how many drops were made from how many rows one drop carried.
class CountingEditor : public IToolboxEditor
{
  public:
    int CanPlaceToolboxItem(const ToolboxEntry&) override { return -1; }
    void DropToolboxItems(const std::vector<CGOToolboxItem*>& rows) override
    {
        dropped.push_back(rows);
    }
    void SetToolbox(ToolboxModel*) override {}
    std::vector<std::vector<CGOToolboxItem*>> dropped;
};

// Each test gets a new frame, but the settings behind GetAppSettings() are shared by the whole
// process. SetUp therefore switches both panes on, and TearDown puts the two flags back. The frame
// is a member, so it is already constructed when SetUp runs.
struct ToolboxFrameTest : testing::Test
{
    void SetUp() override
    {
        modeltest::EnsureTypedTestComponents();
        // A copy by value of the whole object, of which TearDown restores just the two pane flags.
        // A test that changes another setting has to put it back itself.
        saved = *GetAppSettings();
        GetAppSettings()->m_showTagBar = true;
        GetAppSettings()->m_showFilterPane = true;
    }
    void TearDown() override
    {
        GetAppSettings()->m_showTagBar = saved.m_showTagBar;
        GetAppSettings()->m_showFilterPane = saved.m_showFilterPane;
    }
    // Hands the row to the model as a raw pointer; the fixture never deletes the entry or the row.
    // Adding does not stand in for filtering: the tests follow it with Refilter, ClearFilters or a
    // button press before they read the shown rows.
    CGOToolboxItem* AddRow(const char* name, const char* tag = nullptr)
    {
        auto* entry = new CModule(name, "Other", nullptr);
        entry->m_bInfoValid = 1;
        // Without a tag the row gives the tag bar no button, which the add-tag test needs for its
        // empty start.
        if (tag)
            entry->AddTag(tag);
        auto* row = new CGOToolboxItem(&model(), entry);
        model().AddPrimitiveRow(row);
        return row;
    }
    ToolboxModel& model() { return frame.GetModel(); }
    // Names in the order of the shown rows, so comparing the result checks the sorting as well as
    // the filter.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> names;
        for (CGOToolboxItem* row : model().GetShownRows())
            names.push_back(row->GetName().Str());
        return names;
    }
    // A left press at the middle of a pane object, as its window reports it.
    static kestrune::X11Event PressOn(const CGraphicsObj& button)
    {
        // Takes the rectangle from the last layout, so the pane must be laid out before the press
        // is built. A button at y 270 with height 30 is pressed at y 285.
        const Gdiplus::RectF r = button.GetRect();
        kestrune::X11Event e{kestrune::X11Event::kButtonPress};
        e.button = 1;
        e.x = static_cast<int>(r.X + r.Width / 2);
        e.y = static_cast<int>(r.Y + r.Height / 2);
        return e;
    }
    static kestrune::X11Event Key(unsigned long keysym)
    {
        kestrune::X11Event e{kestrune::X11Event::kKey};
        e.keysym = keysym;
        e.down = true;
        return e;
    }

    // Members are constructed in this order and destroyed in reverse, so the settings environment
    // exists before the frame and is still there while the frame is torn down.
    testenv::ScopedSettingsEnv env;
    CAppSettings saved;
    CountingEditor editor; // outlives the frame's model, which detaches from it
    ToolboxFrame frame;
};
} // namespace

TEST_F(ToolboxFrameTest, TheTagBarsButtonHeightAndColumns)
{
    // Eighteen different tags, tag10 to tag27. With two digits throughout, the order by name is
    // also the order of adding, so a button's index is known.
    for (int i = 0; i < 18; ++i)
        AddRow(("Row " + std::to_string(i)).c_str(), ("tag" + std::to_string(10 + i)).c_str());
    ToolboxTagBar& bar = frame.GetTagBar();
    bar.RebuildButtons();
    ASSERT_EQ(bar.m_buttons.size(), 18u);
    bar.SetClientSize(100.0f, 300.0f);
    // n = 20, 2 columns of 10 rows: 30 pixels.
    EXPECT_FLOAT_EQ(bar.GetItemHeight(), 30.0f);
    bar.Layout(false, false);
    const float w = bar.m_columnWidth;
    // Nine buttons of 30 pixels lie above this one, so it starts at 270 and ends exactly on the
    // bar's height of 300.
    EXPECT_EQ(bar.m_buttons[9]->GetRect(), Gdiplus::RectF(2.0f, 270.0f, w, 30.0f));
    // The tenth button fills the first column past 270 pixels: the second starts after it.
    EXPECT_EQ(bar.m_buttons[10]->GetRect(), Gdiplus::RectF(w + 6.0f, 0.0f, w, 30.0f));
    // The second column starts at w + 6 and is w wide, which gives 2w + 6.
    EXPECT_FLOAT_EQ(bar.GetBounds().GetRight(), 2 * w + 6.0f);
    // The bounds follow the setting at once: no layout is run between the change and the check.
    GetAppSettings()->m_showTagBar = false;
    EXPECT_TRUE(bar.GetBounds().IsEmptyArea());
}

TEST_F(ToolboxFrameTest, ASeparatorIsTenPixelsHigh)
{
    ToolboxTagBar& bar = frame.GetTagBar();
    // Put straight into the bar, since no row here has a tag from which RebuildButtons could make
    // them.
    bar.m_buttons.push_back(std::make_unique<CGOToolboxTextBtn>("mine"));
    bar.m_buttons.push_back(std::make_unique<CGOToolboxTextBtn>("---"));
    bar.m_buttons.push_back(std::make_unique<CGOToolboxTextBtn>("other"));
    bar.SetClientSize(100.0f, 300.0f);
    bar.Layout(false, false);
    EXPECT_FLOAT_EQ(bar.m_buttons[1]->GetRect().Height, 10.0f);
    // One ordinary button of 30 pixels and the separator's 10 lie above it.
    EXPECT_FLOAT_EQ(bar.m_buttons[2]->GetRect().Y, 30.0f + 10.0f);
    // The current button is exempt.
    bar.m_pCurrent = bar.m_buttons[1].get();
    bar.Layout(false, false);
    EXPECT_FLOAT_EQ(bar.m_buttons[1]->GetRect().Height, 30.0f);
}

TEST_F(ToolboxFrameTest, TheFilterPanesMarginLinesAndHeight)
{
    ToolboxFilterPane& pane = frame.GetFilterPane();
    // 80 mod 22 is 14, and half of 14 + 20 is 17. The 66 pixels between 17 and 83 take three steps
    // of 22, so buttons can start at 17, 39 and 61.
    pane.Layout(100);
    // Margin floor((80 mod 22 + 20) / 2) = 17, right limit 83.
    EXPECT_FLOAT_EQ(pane.m_firstRow[0]->GetRect().X, 17.0f);
    EXPECT_FLOAT_EQ(pane.m_firstRow[0]->GetRect().Y, 5.0f);
    float lastLine = 0.0f;
    for (const auto& b : pane.m_filterButtons)
    {
        // Buttons of the less common types stay hidden until the add button is pressed, so their
        // rectangles say nothing about the lines.
        if (!b->IsVisible())
            continue;
        const Gdiplus::RectF r = b->GetRect();
        EXPECT_GE(r.X, 17.0f);
        EXPECT_LE(r.GetRight(), 83.0f);
        EXPECT_EQ(std::fmod(r.X - 17.0f, 22.0f), 0.0f) << r.X;
        // Lines are measured from the first one at y 5; the largest value is the line on which the
        // add button must also sit.
        lastLine = std::max(lastLine, r.Y - 5.0f);
    }
    EXPECT_FLOAT_EQ(pane.m_addButton.GetRect().Y - 5.0f, lastLine);
    EXPECT_EQ(pane.m_neededHeight, static_cast<int>(lastLine) + 17);
    // Width 0 or less lays nothing out.
    const int height = pane.m_neededHeight;
    pane.Layout(0);
    EXPECT_EQ(pane.m_neededHeight, height);
}

TEST_F(ToolboxFrameTest, ShowingTheTagBarLaysTheFrameOutAndSavesTheSetting)
{
    // The tag matters: without a button the bar would have no width to compare.
    AddRow("Amp", "gain");
    frame.SetClientSize(320.0f, 406.0f);
    frame.GetTagBar().RebuildButtons();
    frame.Relayout();
    const float width = frame.GetTagBar().GetBounds().GetRight();
    // With a width of 0 the shown and hidden layouts would look the same and the checks below
    // would prove nothing.
    ASSERT_GT(width, 0.0f);
    EXPECT_FLOAT_EQ(frame.GetPlacement().tagBar.Width, width);
    EXPECT_FLOAT_EQ(frame.GetPlacement().list.X, width);
    EXPECT_FLOAT_EQ(frame.GetPlacement().list.GetBottom(), 400.0f);
    // Does the layout and the saving itself, so neither Relayout nor a save follows here.
    frame.SetShowTagBar(false);
    EXPECT_FLOAT_EQ(frame.GetPlacement().tagBar.Width, 0.0f);
    EXPECT_FLOAT_EQ(frame.GetPlacement().list.X, 0.0f);
    EXPECT_FLOAT_EQ(frame.GetPlacement().list.Width, 320.0f);
    // A separate object filled from the store, so the check sees what was written and not the live
    // settings.
    CAppSettings stored;
    stored.LoadFromRegistry();
    EXPECT_FALSE(stored.m_showTagBar);
    frame.SetShowTagBar(true);
    EXPECT_FLOAT_EQ(frame.GetPlacement().list.X, width);
    stored.LoadFromRegistry();
    EXPECT_TRUE(stored.m_showTagBar);
    // The filter pane's height follows its setting.
    GetAppSettings()->m_showFilterPane = false;
    // Writing the flag directly lays nothing out, unlike SetShowTagBar, so the frame has to be
    // told.
    frame.Relayout();
    EXPECT_FLOAT_EQ(frame.GetPlacement().list.Y, 39.0f);
}

TEST_F(ToolboxFrameTest, TagAndFilterButtonsChangeTheFilter)
{
    AddRow("Amp", "gain");
    AddRow("Clamp", "limits");
    // Brings in the primitive rows beside the two modules. They give the connector type filter
    // below something to find and the tag and kind filters something to leave out.
    model().LoadPrimitiveRows();
    frame.SetClientSize(320.0f, 406.0f);
    frame.GetTagBar().RebuildButtons();
    frame.Relayout();
    ToolboxTagBar& bar = frame.GetTagBar();
    ASSERT_EQ(bar.m_buttons.size(), 2u);
    EXPECT_EQ(bar.m_buttons[0]->m_text, "gain"); // by name
    bar.HandleEvent(PressOn(*bar.m_buttons[1]));
    EXPECT_EQ(model().m_filter.m_tags, (std::vector<CString>{"limits"}));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Clamp"}));
    // Tags widen the list: a row with either of the selected tags is shown.
    bar.HandleEvent(PressOn(*bar.m_buttons[0]));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Amp", "Clamp"}));
    bar.HandleEvent(PressOn(*bar.m_buttons[1])); // off again
    EXPECT_EQ(model().m_filter.m_tags, (std::vector<CString>{"gain"}));
    // The tail clears the whole tag filter in one press and also takes the selection off the tag
    // buttons.
    bar.HandleEvent(PressOn(*bar.GetTail()));
    EXPECT_TRUE(model().m_filter.m_tags.empty());
    EXPECT_FALSE(bar.m_buttons[0]->IsSelected());

    ToolboxFilterPane& pane = frame.GetFilterPane();
    // The button at index 1 sets bit 1 of the mask, hence the value 2; a second press clears it
    // again.
    pane.HandleEvent(PressOn(*pane.m_firstRow[1])); // Modules
    EXPECT_EQ(model().m_filter.m_kindMask, 2);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Amp", "Clamp"}));
    pane.HandleEvent(PressOn(*pane.m_firstRow[1]));
    EXPECT_EQ(model().m_filter.m_kindMask, 0);
    // The Float and Int type buttons: rows with both types (the modules have none).
    pane.HandleEvent(PressOn(*pane.m_filterButtons[0]));
    // Types narrow the list, unlike tags: a row must have both 2 and 3 to stay.
    pane.HandleEvent(PressOn(*pane.m_filterButtons[1]));
    EXPECT_EQ(model().m_filter.m_types, (std::vector<int>{2, 3}));
    for (CGOToolboxItem* row : model().GetShownRows())
        EXPECT_TRUE(row->HasConnectorTypes({2, 3})) << row->GetName().GetString();
    // Keeps the loop above from passing merely because there were no rows to check.
    EXPECT_FALSE(model().GetShownRows().empty());
    // The add button shows the other types, and hiding them drops their filters.
    const size_t common = 10;
    EXPECT_FALSE(pane.m_filterButtons[common]->IsVisible());
    pane.HandleEvent(PressOn(pane.m_addButton));
    EXPECT_TRUE(pane.m_filterButtons[common]->IsVisible());
    pane.Layout(-1);
    pane.HandleEvent(PressOn(*pane.m_filterButtons[common]));
    EXPECT_EQ(model().m_filter.m_types.size(), 3u);
    // Three types are selected at this point. Hiding the extra buttons removes the third, so no
    // filter stays active without a visible button, and 2 and 3 remain.
    pane.HandleEvent(PressOn(pane.m_addButton));
    EXPECT_EQ(model().m_filter.m_types, (std::vector<int>{2, 3}));
}

TEST_F(ToolboxFrameTest, TheModelsResetsReachThePanes)
{
    AddRow("Amp", "gain");
    frame.GetTagBar().RebuildButtons();
    // Buttons and filter are set by hand and separately, without presses, so ClearFilters has to
    // reset the panes as well as the model's own fields.
    frame.GetTagBar().m_buttons[0]->SetSelected(true);
    frame.GetFilterPane().m_firstRow[0]->SetSelected(true);
    frame.GetFilterPane().m_firstRow[0]->m_byte = 1;
    model().m_filter.m_tags = {"gain"};
    model().m_filter.m_kindMask = 1;
    model().ClearFilters();
    EXPECT_FALSE(frame.GetTagBar().m_buttons[0]->IsSelected());
    EXPECT_FALSE(frame.GetFilterPane().m_firstRow[0]->IsSelected());
    EXPECT_EQ(frame.GetFilterPane().m_firstRow[0]->m_byte, 0);
    EXPECT_TRUE(frame.GetSearchBar().GetText().IsEmpty());
    EXPECT_FALSE(frame.GetSearchBar().m_clearButton.IsVisible());
    // No Refilter was called in this test, so the row's appearance shows that clearing also
    // rebuilds the list.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Amp"}));

    // A transient list hides the tag bar through the frame; its end shows it again.
    modeltest::TestEngine t;
    auto* module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 4, 4));
    frame.SetClientSize(320.0f, 406.0f);
    frame.Relayout();
    ASSERT_GT(frame.GetPlacement().tagBar.Width, 0.0f);
    model().SetTransientRows({CSchematicItem(module)});
    model().SyncTagBar();
    // The hiding goes through the live setting itself, so the model must bring the flag back when
    // the transient list ends.
    EXPECT_FALSE(GetAppSettings()->m_showTagBar);
    EXPECT_FLOAT_EQ(frame.GetPlacement().tagBar.Width, 0.0f);
    // The engine t is local to the test and is destroyed before the fixture's frame, so the rows
    // that refer to its module are dropped while the module still exists.
    model().ClearTransientRows();
    model().SyncTagBar();
    EXPECT_TRUE(GetAppSettings()->m_showTagBar);
    EXPECT_GT(frame.GetPlacement().tagBar.Width, 0.0f);
}

TEST_F(ToolboxFrameTest, TheAddTagEntryTagsARow)
{
    CGOToolboxItem* row = AddRow("Amp");
    model().Refilter();
    EXPECT_TRUE(frame.GetTagBar().m_buttons.empty());
    // Spaces around the tag are cut off before it is stored, and the tag bar gets its button
    // without a call to RebuildButtons.
    EXPECT_TRUE(model().AddTagToRow(row, "  warm "));
    EXPECT_EQ(row->GetTags(), (std::vector<CString>{"warm"}));
    ASSERT_EQ(frame.GetTagBar().m_buttons.size(), 1u);
    EXPECT_EQ(frame.GetTagBar().m_buttons[0]->m_text, "warm");
    // The three refusals are a tag the row already has, one that is empty once trimmed, and a
    // missing row. None of them changes the row's tags.
    EXPECT_FALSE(model().AddTagToRow(row, "warm"));
    EXPECT_FALSE(model().AddTagToRow(row, "   "));
    EXPECT_FALSE(model().AddTagToRow(nullptr, "x"));
    EXPECT_EQ(row->GetTags().size(), 1u);
}

TEST_F(ToolboxFrameTest, KeysMoveTheCurrentRowAndInsertIt)
{
    AddRow("Alpha");
    AddRow("Beta row");
    AddRow("Gamma");
    model().AttachEditor(&editor);
    model().Refilter();
    CToolboxItemsWnd* list = frame.GetList();
    // Filtering makes the first shown row current. The keys below then move it through the indices
    // 1, 2, 2 and 1.
    ASSERT_EQ(list->m_pCurrent, model().GetShownRows()[0]);
    list->HandleEvent(Key(0xFF54)); // Down
    EXPECT_EQ(list->m_pCurrent, model().GetShownRows()[1]);
    list->HandleEvent(Key(0xFF54));
    list->HandleEvent(Key(0xFF54)); // stays on the last
    EXPECT_EQ(list->m_pCurrent, model().GetShownRows()[2]);
    list->HandleEvent(Key(0xFF52)); // Up
    EXPECT_EQ(list->m_pCurrent, model().GetShownRows()[1]);
    // The count starts at 1; two different plus keys raise it to 3 and the minus takes it to 2.
    list->HandleEvent(Key(0x2B)); // +
    list->HandleEvent(Key(0xFFAB));
    list->HandleEvent(Key(0x2D)); // -
    EXPECT_EQ(list->m_insertCount, 2);
    list->HandleEvent(Key(0xFF0D)); // Return
    ASSERT_EQ(editor.dropped.size(), 1u);
    // One drop carries the current row twice: the count repeats the row within a single call and
    // does not make several calls.
    EXPECT_EQ(editor.dropped[0], (std::vector<CGOToolboxItem*>(2, model().GetShownRows()[1])));
    // A change of the current row takes the count back to 1.
    list->HandleEvent(Key(0xFF52));
    EXPECT_EQ(list->m_insertCount, 1);
    // One is the lower limit, so further minus keys leave the count there.
    for (int i = 0; i < 3; ++i)
        list->HandleEvent(Key(0x2D));
    EXPECT_EQ(list->m_insertCount, 1);
    model().AttachEditor(nullptr);
}

TEST_F(ToolboxFrameTest, TheEmptyListsTextsAndTheProgressBar)
{
    CToolboxItemsWnd* list = frame.GetList();
    list->SetClientSize(200.0f, 100.0f);
    // Paints the list at the given progress into a bitmap of its own, of the window's size, so the
    // pictures can be compared afterwards.
    auto paint = [&](float progress)
    {
        list->m_progress = progress;
        auto picture = std::make_unique<Gdiplus::Bitmap>(200, 100);
        Gdiplus::Graphics g(picture.get());
        list->Paint(&g);
        return picture;
    };
    auto pixel = [](const Gdiplus::Bitmap& b, int x, int y)
    {
        Gdiplus::Color c;
        b.GetPixel(x, y, &c);
        // Drops the alpha byte, so colours compare as plain RGB values.
        return c.GetValue() & 0xFFFFFFu;
    };
    auto textPixels = [&](const Gdiplus::Bitmap& b)
    {
        int n = 0;
        for (int y = 20; y < 100; ++y) // below the header
            for (int x = 0; x < 200; ++x)
                n += pixel(b, x, y) != 0xF5F5F5u;
        return n;
    };
    // Half of 200 pixels is 100, so the bar covers x 10 and leaves x 120 in the background colour.
    const auto loading = paint(0.5f);
    EXPECT_EQ(pixel(*loading, 10, 1), 0x6E96E6u);
    EXPECT_EQ(pixel(*loading, 120, 1), 0xF5F5F5u); // the bar ends at half the width
    const auto done = paint(1.0f);
    EXPECT_EQ(pixel(*done, 10, 1), 0xF5F5F5u);
    const auto none = paint(0.0f);
    EXPECT_EQ(pixel(*none, 10, 1), 0xF5F5F5u);
    // "Loading..." below 1, "<no items>" at 1: both drawn, and not the same text.
    EXPECT_GT(textPixels(*loading), 0);
    EXPECT_GT(textPixels(*done), 0);
    // The pictures at 0 and 1 are compared because neither shows a bar; the search stops at the
    // first pixel that differs.
    bool differ = false;
    for (int y = 20; y < 100 && !differ; ++y)
        for (int x = 0; x < 200 && !differ; ++x)
            differ = pixel(*none, x, y) != pixel(*done, x, y);
    EXPECT_TRUE(differ);
}

TEST_F(ToolboxFrameTest, ARowTwoHundredPixelsBelowScrollsInTenStepsOfTwenty)
{
    // Names from Row 10 to Row 29 sort in the order of adding. Each row is 21 pixels high, so the
    // row at index 13 ends at 14 * 21 = 294.
    for (int i = 0; i < 20; ++i)
        AddRow(("Row " + std::to_string(i + 10)).c_str());
    model().Refilter();
    CToolboxItemsWnd* list = frame.GetList();
    // Row 13 ends at 294: 200 pixels below a window 94 high.
    list->SetClientSize(200.0f, 94.0f);
    CGOToolboxItem* row = model().GetShownRows()[13];
    ASSERT_FLOAT_EQ(row->GetRect().GetBottom(), 294.0f);
    // Cleared so that the count covers this one selection and not any earlier scrolling.
    list->m_scrollSteps = 0;
    list->SelectRow(row, true);
    EXPECT_EQ(list->m_scrollSteps, 10);
    // The offset is negative because the rows move up. It is final when SelectRow returns, so the
    // steps run inside the call.
    EXPECT_FLOAT_EQ(list->m_offset, -200.0f);
    // Scrolling down past the end stops with the last row's bottom on the window's bottom.
    list->ScrollBy(-10000.0f);
    // Twenty rows of 21 pixels are 420 high, so the lowest offset is 94 - 420 = -326; at the other
    // end the offset stops at 0.
    EXPECT_FLOAT_EQ(list->m_offset, 94.0f - 420.0f);
    EXPECT_FLOAT_EQ(list->m_scrollFraction, 1.0f);
    list->ScrollBy(10000.0f);
    EXPECT_FLOAT_EQ(list->m_offset, 0.0f);
}

TEST_F(ToolboxFrameTest, TheHeaderSwitchesTheModeAndTheScrollBarPages)
{
    CGOToolboxItem* first = AddRow("Alpha");
    for (int i = 0; i < 19; ++i)
        AddRow(("Row " + std::to_string(i + 10)).c_str());
    model().Refilter();
    CToolboxItemsWnd* list = frame.GetList();
    list->SetClientSize(200.0f, 100.0f);
    // The header sits 25 pixels from the right edge, the bar along it.
    EXPECT_TRUE(list->m_header.IsVisible());
    EXPECT_FLOAT_EQ(list->m_header.GetRect().GetRight(), 175.0f);
    EXPECT_EQ(list->m_scrollBar.GetRect(), Gdiplus::RectF(190.0f, 0.0f, 10.0f, 100.0f));
    EXPECT_EQ(list->m_header.m_text, "All");
    // A press on the header: favourites only (the starred row), then recent, then all.
    first->m_favouriteBtn.SetSelected(true);
    // Each press moves the mode on by one, from 0 to 1 to 2 and back to 0. The recent list is
    // empty because no row has been inserted.
    list->HandleEvent(PressOn(list->m_header));
    EXPECT_EQ(model().m_filter.m_mode, 1);
    EXPECT_EQ(list->m_header.m_text, "Favourites");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Alpha"}));
    list->HandleEvent(PressOn(list->m_header));
    EXPECT_EQ(model().m_filter.m_mode, 2);
    EXPECT_TRUE(Shown().empty());
    list->HandleEvent(PressOn(list->m_header));
    EXPECT_EQ(model().m_filter.m_mode, 0);
    ASSERT_EQ(Shown().size(), 20u);
    // 420 pixels of rows in 100: the thumb is a quarter of the bar; a press below it pages.
    list->SetClientSize(200.0f, 105.0f);
    // The window shows 105 of 420 pixels, a quarter, and a quarter of the bar's 105 is 26.25.
    EXPECT_FLOAT_EQ(list->m_scrollBar.ThumbRect().Height, 26.25f);
    kestrune::X11Event below{kestrune::X11Event::kButtonPress};
    below.button = 1;
    below.x = 195;
    // The thumb is at the top and ends at 26.25, so 90 is on the bar below it and the list moves
    // by one window height.
    below.y = 90;
    list->HandleEvent(below);
    EXPECT_FLOAT_EQ(list->m_offset, -105.0f);
    // The list can scroll 420 - 105 = 315 pixels, of which one page is 105.
    EXPECT_FLOAT_EQ(list->m_scrollBar.m_scrollFraction, 105.0f / 315.0f);
    // The thumb dragged to the bottom scrolls to the end.
    const Gdiplus::RectF thumb = list->m_scrollBar.ThumbRect();
    // The paging has moved the thumb, so the press takes its height from the current thumb
    // rectangle; a press beside the thumb would page and not drag.
    kestrune::X11Event press = PressOn(list->m_scrollBar);
    press.y = static_cast<int>(thumb.Y + thumb.Height / 2);
    list->HandleEvent(press);
    kestrune::X11Event move{kestrune::X11Event::kMotion};
    move.x = 195;
    // Far below the end of the bar, so the drag also shows that the offset stops at -315.
    move.y = press.y + 200;
    list->HandleEvent(move);
    EXPECT_FLOAT_EQ(list->m_offset, -315.0f);
    EXPECT_EQ(Shown().size(), 20u); // the presses hit no row
}
