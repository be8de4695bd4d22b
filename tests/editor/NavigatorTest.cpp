// The module navigator's and the info pane's models: thumbnail scale and empty-module texts,
// bringing entries into view, the slide step, the child and link-navigation rectangles, the
// zoom slider and the percentage meter, the pane's layout and attachment.
#include "tests/support/SchematicViewSupport.h"

#include "editor/CNavigator.h"
#include "engine/CEngineState.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/CInstCustom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using Gdiplus::RectF;
using viewtest::PlaceBox;

namespace
{
// Plays the host window of both the navigator and the info pane and only records what they send
// it. A test can then check a slide or a status message as plain data, with no real window.
struct NavigatorWindow : INavigatorWindow, IInfoPaneWindow
{
    void RepaintNow() override { ++repaints; }
    // Keeps just the x offset of each strip copy, in call order, so the size, front and back of
    // the list describe a whole slide.
    void CopyStrip(const Gdiplus::Bitmap&, int x) override { copies.push_back(x); }
    // Joins caption and message with a bar, so a status with both parts empty is still recorded,
    // as "|".
    void PostStatus(const CString& caption, const CString& message) override
    {
        statuses.push_back(std::string(caption.GetString()) + "|" + message.GetString());
    }
    int repaints = 0;
    std::vector<int> copies;
    std::vector<std::string> statuses;
};

// Holds one engine and one view model for the tests. Navigators and panes are locals of the test
// bodies, so they are destroyed before the model and the window they point at.
struct NavigatorTest : testing::Test
{
    NavigatorTest()
    {
        t.engine.SetViewedModule(t.root);
        view.AttachSynth(&t.engine);
    }
    // A chain of `depth` modules below the root, the deepest in view.
    std::vector<CInstCustom*> Chain(int depth)
    {
        // The root is the first element, so depth 7 gives eight modules, and an index into the
        // chain matches the navigator's entry index.
        std::vector<CInstCustom*> chain{t.root};
        for (int i = 0; i < depth; ++i)
        {
            CInstCustom* parent = chain.back();
            chain.push_back(modeltest::Place(parent, new CInstCustom(&t.engine, parent, 10, 6)));
        }
        // The viewed module is switched before the path is rebuilt, so the path the navigators
        // read runs down to the new deepest module.
        t.engine.SetViewedModule(chain.back());
        view.RebuildModulePath();
        return chain;
    }
    // Renders one entry into a recording instead of a bitmap and returns its text calls, each cut
    // after the closing quote so that fonts and positions do not matter.
    std::vector<std::string> RecordedTexts(ModulePathEntry& entry, RectF rect)
    {
        // Declared before the graphics object, which keeps a pointer to it and so must be
        // destroyed first.
        Gdiplus::GraphicsRecording recording;
        std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&recording));
        RenderThumbnail(entry, g.get(), rect);
        std::vector<std::string> texts;
        // In a call starting with DrawString and a space, the opening quote is at index 11. The
        // search from 12 therefore finds the closing one, and the + 1 keeps it in the result.
        for (const std::string& call : recording.calls)
            if (call.rfind("DrawString", 0) == 0)
                texts.push_back(call.substr(0, call.find('"', 12) + 1));
        return texts;
    }
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    // Takes the address of window, so it must stay declared after it; it is also destroyed before
    // the window and the engine.
    CSchematicModifier view{&window};
    NavigatorWindow navWindow;
};
} // namespace

TEST_F(NavigatorTest, ThumbnailScaleFollowsTheContentsExtent)
{
    PlaceBox(t.root, 280, 90, 20, 10); // extends to (300, 100)
    ModulePathEntry entry;
    entry.module = t.root;
    // Both extents get 5 units of margin and the tighter axis wins: 110 / 305 is about 0.36 and 70
    // / 105 about 0.67, so the width decides.
    EXPECT_FLOAT_EQ(GetThumbnailScale(entry, 110, 70), std::min(110.0f / 305, 70.0f / 105));
    ModulePathEntry none;
    EXPECT_FLOAT_EQ(GetThumbnailScale(none, 110, 78), 2.0f); // min(110 / 55, 78 / 39)
    // A thumbnail without area gets a tiny positive scale, not zero.
    EXPECT_FLOAT_EQ(GetThumbnailScale(none, 0, 0), 0.00001f);
    EXPECT_TRUE(IsEmptyModuleEntry(none));
    EXPECT_FALSE(IsEmptyModuleEntry(entry));
}

TEST_F(NavigatorTest, EmptyModulesShowTheShortOrLongTextWhenThereIsRoom)
{
    ModulePathEntry entry;
    entry.module = t.root; // no components yet
    const std::string shortText = std::string("DrawString \"") + kNavigatorEmptyShort + "\"";
    const std::string longText = std::string("DrawString \"") + kNavigatorEmptyLong + "\"";
    // The width picks the text: 120 has room for the long one, 100 for the short one only, and 50
    // for neither. A height of 11 drops the text even at width 100.
    EXPECT_EQ(RecordedTexts(entry, RectF(0, 0, 100, 60)), std::vector<std::string>{shortText});
    EXPECT_EQ(RecordedTexts(entry, RectF(0, 0, 120, 60)), std::vector<std::string>{longText});
    EXPECT_TRUE(RecordedTexts(entry, RectF(0, 0, 50, 60)).empty());
    EXPECT_TRUE(RecordedTexts(entry, RectF(0, 0, 100, 11)).empty());
}

TEST_F(NavigatorTest, EnsureVisibleJumpsSoTheEntryIsSecondToLast)
{
    Chain(7);
    CModuleNavigator navigator(100, 60, 4, 60, &navWindow);
    navigator.SetModifier(&view);
    EXPECT_EQ(view.m_pNavigator, &navigator);
    // The root and seven modules below it. With four slots, the second-to-last is slot 2, so entry
    // 7 in view means first shown 7 - 2 = 5.
    ASSERT_EQ(navigator.GetEntryCount(), 8);
    // Attaching brought the viewed (deepest) entry into view; start from the first.
    EXPECT_EQ(navigator.GetFirstShown(), 5);
    navigator.EnsureVisible(0, false);
    EXPECT_EQ(navigator.GetFirstShown(), 0);
    // Going forward puts the entry in slot 2: 5 - 2 = 3. Going back, as to entries 0 and 1, makes
    // the entry itself the first shown.
    navigator.EnsureVisible(5, false);
    EXPECT_EQ(navigator.GetFirstShown(), 3);
    navigator.EnsureVisible(1, false);
    EXPECT_EQ(navigator.GetFirstShown(), 1);
    EXPECT_EQ(navigator.GetVisibleCount(), 4);
    navigator.EnsureVisible(9, false); // outside the path: nothing
    EXPECT_EQ(navigator.GetFirstShown(), 1);
    // Animated: one step forward slides the strip from 0 to -100, one pixel a copy.
    navWindow.copies.clear();
    // With 1 shown first, entry 4 sits in the last of the four slots, and the strip still moves,
    // to 4 - 2 = 2. The last slot does not count as being in view.
    navigator.EnsureVisible(4, true);
    EXPECT_EQ(navigator.GetFirstShown(), 2);
    // One thumbnail width at step 1 gives 101 copies, since both ends, 0 and -100, are drawn.
    ASSERT_EQ(navWindow.copies.size(), 101u);
    EXPECT_EQ(navWindow.copies.front(), 0);
    EXPECT_EQ(navWindow.copies.back(), -100);
    navigator.SetModifier(nullptr);
    EXPECT_EQ(view.m_pNavigator, nullptr);
    EXPECT_EQ(navigator.GetEntryCount(), 0);
}

TEST_F(NavigatorTest, TheSlideStepGrowsWithTheThumbnailArea)
{
    // The areas are 6000, 24000 and 100: four times the area gives four times the step, and a
    // small thumbnail still moves by 1, without which a slide would never end.
    EXPECT_EQ(CModuleNavigator::SlideStep(100, 60), 1);
    EXPECT_EQ(CModuleNavigator::SlideStep(200, 120), 4);
    EXPECT_EQ(CModuleNavigator::SlideStep(10, 10), 1);
}

TEST_F(NavigatorTest, ChildCircleSitsOnTheNextLevelsModule)
{
    std::vector<CInstCustom*> chain = Chain(2);
    CModuleNavigator navigator(110, 70, 4, 70, &navWindow);
    navigator.SetModifier(&view);
    const float s = navigator.GetScale(0);
    const RectF r = chain[1]->GetRect(1.0f);
    const RectF child = navigator.GetChildModuleRect(0);
    // The circle's rectangle is the child module's own, scaled, with 5 units added on each side;
    // hence 5 off the left and 10 on the width.
    EXPECT_FLOAT_EQ(child.X, r.X * s - 5 * s);
    EXPECT_FLOAT_EQ(child.Width, r.Width * s + 10 * s);
    EXPECT_EQ(navigator.GetChildModuleRect(2), RectF()); // the deepest level has no child
    // Only entries 0 to 2 exist here; an index outside the path answers a fixed 0.1.
    EXPECT_FLOAT_EQ(navigator.GetScale(7), 0.1f);
}

TEST_F(NavigatorTest, AnEndInTheSameEntryAsTheOtherDrawsOneCircleAndNoLine)
{
    std::vector<CInstCustom*> chain = Chain(1);
    // Both ends lie in the module of entry 1, so a line between two entries has nothing to join.
    CInst* anchor = PlaceBox(chain[1], 2, 2, 4, 4);
    CInst* cursor = PlaceBox(chain[1], 20, 2, 4, 4);
    t.engine.GetEngineState()->m_pEditorNavigationA = anchor;
    t.engine.GetEngineState()->m_pEditorNavigationB = cursor;
    CModuleNavigator navigator(110, 70, 4, 70, &navWindow);
    navigator.SetModifier(&view);
    // The root sees the ends through their module, but the deeper entry holds them.
    EXPECT_EQ(navigator.GetLinkNavigationRect(0, true), RectF());
    EXPECT_NE(navigator.GetLinkNavigationRect(1, true), RectF());
    EXPECT_NE(navigator.GetLinkNavigationRect(1, false), RectF());
    Gdiplus::GraphicsRecording recording;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&recording));
    navigator.DrawLinkNavigationLine(g.get(), 0);
    EXPECT_TRUE(recording.calls.empty());
    // The rectangle starts at 110, one thumbnail width along, which is the second slot. Both ends
    // are in this entry, yet one filled ellipse is expected, not two.
    navigator.DrawLinkNavigationCircle(g.get(), 1, RectF(110, 0, 110, 70));
    int ellipses = 0;
    for (const std::string& call : recording.calls)
        ellipses += call.rfind("FillEllipse", 0) == 0 ? 1 : 0;
    EXPECT_EQ(ellipses, 1);
    // The ends are cleared while the boxes still exist, so teardown does not run with the engine
    // state pointing at them.
    t.engine.GetEngineState()->m_pEditorNavigationA = nullptr;
    t.engine.GetEngineState()->m_pEditorNavigationB = nullptr;
}

TEST_F(NavigatorTest, EntriesPaintTheirBackgroundByCurrentness)
{
    Chain(1);
    CModuleNavigator navigator(100, 60, 4, 60, &navWindow);
    navigator.SetModifier(&view);
    Gdiplus::Bitmap bitmap(100, 60, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    Gdiplus::Color pixel;
    navigator.DrawEntry(&g, 1, RectF(0, 0, 100, 60), false);
    // Sampled near the top and well left of the separator, which fills the last column, x 99. The
    // same pixel is read again after the entry is drawn as current.
    bitmap.GetPixel(50, 5, &pixel);
    EXPECT_EQ(pixel.GetValue(), 0xFFE6E6E6u);
    bitmap.GetPixel(99, 30, &pixel); // the separator column
    EXPECT_EQ(pixel.GetValue(), 0xFFC8C8C8u);
    navigator.DrawEntry(&g, 1, RectF(0, 0, 100, 60), true);
    bitmap.GetPixel(50, 5, &pixel);
    EXPECT_EQ(pixel.GetValue(), 0xFFF0F0F0u);
    // Drawing leaves a thumbnail cached in the entry, and refreshing the entries drops it.
    ASSERT_NE(GetThumbnail(navigator.GetEntry(1)), nullptr);
    navigator.RefreshEntries(false);
    EXPECT_EQ(GetThumbnail(navigator.GetEntry(1)), nullptr);
}

TEST(InfoPane, ZoomSliderAndMeter)
{
    NavigatorWindow window;
    CInfoPane pane(&window);
    // The slider is not linear in the zoom: on a straight line from 1 to 200, zoom 8 would sit at
    // 7 / 199, about 0.035, not 0.326. Zooms outside that range stop at the ends.
    const struct
    {
        float zoom, position;
    } rows[] = {{8, 0.326f}, {2, 0.088f}, {0.5f, 0}, {1, 0}, {200, 1}, {1000, 1}};
    for (const auto& row : rows)
    {
        pane.SetZoom(row.zoom);
        EXPECT_NEAR(pane.GetSliderPosition(), row.position, 0.0005f) << row.zoom;
    }
    // The result tells whether the call changed the meter, so the same value given twice answers
    // false the second time.
    EXPECT_TRUE(pane.SetMeterValue(0.4567f));
    EXPECT_EQ(pane.GetMeterText(), CString("45.7%"));
    EXPECT_FALSE(pane.SetMeterValue(0.4567f));
    // Values above 1 count as 1, while a negative one switches the meter off and shows dashes
    // instead of 0%.
    EXPECT_TRUE(pane.SetMeterValue(3));
    EXPECT_EQ(pane.GetMeterText(), CString("100.0%"));
    EXPECT_FLOAT_EQ(pane.GetMeterFill(), 1);
    EXPECT_TRUE(pane.SetMeterValue(-1));
    EXPECT_EQ(pane.GetMeterText(), CString("---"));
    EXPECT_FALSE(pane.IsMeterOn());
    EXPECT_FLOAT_EQ(pane.GetMeterFill(), 0);
}

TEST_F(NavigatorTest, ThePaneLaysOutFromTheRightAndEmptiesWhenDetached)
{
    CInfoPane pane(&navWindow);
    // Fixed controls are placed from the right edge, 390, with gaps of 10: 390 - 40 = 350, then
    // 350 - 10 - 60 = 280, then 280 - 10 - 30 = 240.
    pane.m_fixed[0] = PaneControl{true, 40, 20};
    pane.m_fixed[1] = PaneControl{true, 60, 0};
    pane.m_fixed[2] = PaneControl{true, 30, 10};
    pane.LayoutChildren(RectF(0, 0, 400, 80));
    EXPECT_EQ(pane.m_header.placed, RectF(0, 0, 400, 30));
    // Content: x 10, y 30, 380 wide, 49 high.
    EXPECT_EQ(pane.m_fixed[0].placed, RectF(350, 30 + (49 - 20) / 2.0f, 40, 20));
    // A height of 0 means fill: the control starts at the content's top and takes 49 - 2 = 47,
    // where the others are centred at their own height.
    EXPECT_EQ(pane.m_fixed[1].placed, RectF(280, 30, 60, 47));
    EXPECT_EQ(pane.m_fixed[2].placed, RectF(240, 30 + (49 - 10) / 2.0f, 30, 10));
    // The content gets what is left: from 10 to 240 - 10 = 230, so 220 wide.
    EXPECT_EQ(pane.m_content.placed, RectF(10, 30, 220, 49));

    pane.SetModifier(&view);
    EXPECT_EQ(view.m_pInfoPane, &pane);
    EXPECT_FALSE(pane.IsEmptyState());
    EXPECT_TRUE(pane.m_followers[0].attached);
    // Turns the meter on first, so that the check after detaching shows it was switched off.
    pane.SetMeterValue(0.5f);
    pane.SetModifier(nullptr);
    EXPECT_EQ(view.m_pInfoPane, nullptr);
    EXPECT_TRUE(pane.IsEmptyState());
    EXPECT_FALSE(pane.m_fixed[2].visible);
    EXPECT_FALSE(pane.IsMeterOn());
    // Attaching and detaching together post one status, the empty one that clears the text.
    EXPECT_EQ(navWindow.statuses, std::vector<std::string>{"|"});
}

// A second pane or navigator attached to one view model takes the first one's place: the first
// is detached, so it neither shows the model nor reaches it once the model is gone.
TEST_F(NavigatorTest, ASecondPaneOrNavigatorDetachesTheFirst)
{
    // These two are declared outside the block so that they outlive the model, which is destroyed
    // inside it.
    CInfoPane first(&navWindow);
    CModuleNavigator firstNavigator(64, 48, 4, 60, &navWindow);
    {
        // Held by pointer so the test can destroy the model while the second pane and navigator
        // are still alive.
        auto model = std::make_unique<CSchematicModifier>(&window);
        model->AttachSynth(&t.engine);
        CInfoPane second(&navWindow);
        CModuleNavigator secondNavigator(64, 48, 4, 60, &navWindow);
        first.SetModifier(model.get());
        firstNavigator.SetModifier(model.get());
        second.SetModifier(model.get());
        secondNavigator.SetModifier(model.get());
        EXPECT_EQ(model->m_pInfoPane, &second);
        EXPECT_EQ(model->m_pNavigator, &secondNavigator);
        EXPECT_EQ(first.GetModifier(), nullptr);
        EXPECT_TRUE(first.IsEmptyState());
        EXPECT_FALSE(first.m_followers[0].attached);
        EXPECT_EQ(firstNavigator.GetModifier(), nullptr);
        EXPECT_EQ(second.GetModifier(), model.get());
        EXPECT_EQ(secondNavigator.GetModifier(), model.get());
        // The first pane back on the model it shows as attached, the second goes empty.
        first.SetModifier(model.get());
        EXPECT_EQ(model->m_pInfoPane, &first);
        EXPECT_FALSE(first.IsEmptyState());
        EXPECT_EQ(second.GetModifier(), nullptr);
        EXPECT_TRUE(second.IsEmptyState());
        // Puts the second pane back, so the model is destroyed with a pane and a navigator
        // attached and has to clear the pointers of both.
        second.SetModifier(model.get());
        model.reset();
        EXPECT_EQ(second.GetModifier(), nullptr);
        EXPECT_EQ(secondNavigator.GetModifier(), nullptr);
    }
    // Neither first one points at the model that went (their destructors would reach it).
    EXPECT_EQ(first.GetModifier(), nullptr);
    EXPECT_EQ(firstNavigator.GetModifier(), nullptr);
}
