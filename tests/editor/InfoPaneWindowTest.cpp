// The info pane's window painted headless: its controls where the pane lays them out, the zoom
// slider's thumb, the meter's bar and text, the empty state after a detach, and the status
// texts that come back through the frame. Also the meter's edge cases.
#include "tests/support/SchematicViewSupport.h"

#include "editor/InfoPaneWindow.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/CInstCustom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

using Gdiplus::RectF;

namespace
{
constexpr int kWidth = 800, kHeight = 80;

// Paints the pane into a plain pixel buffer and reads the result back by colour. The view model is
// ready but not attached, so each test chooses when to attach it, and Paint has to run before At,
// Run, Inked or DarkPixels, which read that buffer.
struct InfoPaneWindowTest : testing::Test
{
    InfoPaneWindowTest()
    {
        t.engine.SetViewedModule(t.root);
        view.AttachSynth(&t.engine);
        pane.LayOut(kWidth, kHeight);
        // The host's frame: its status area is the pane.
        pane.SetFrame([this](const CString& caption, const CString& message)
                      { pane.ShowStatus(caption, message); });
    }
    // Detaches while view is still alive: members are destroyed in reverse order, pane before
    // view, and a view model that goes away empties the pane it serves.
    ~InfoPaneWindowTest() override { pane.Attach(nullptr); }
    void Paint()
    {
        pixels.assign(size_t(kWidth) * kHeight, 0);
        Gdiplus::Graphics g(pixels.data(), kWidth, kHeight, kWidth * 4);
        pane.Paint(g);
    }
    // Forces the alpha to opaque, so comparisons depend on red, green and blue only.
    uint32_t At(float x, float y) const
    {
        return pixels[size_t(y) * kWidth + size_t(x)] | 0xFF000000u;
    }
    // The columns of row y within [x0, x1) whose pixel is `colour`: first and count.
    std::pair<int, int> Run(float y, float x0, float x1, uint32_t colour) const
    {
        // The first column stays -1 when nothing matches. The count takes in matching columns on
        // both sides of a gap, so a gap shows only as a smaller count.
        int first = -1, count = 0;
        for (int x = int(x0); x < int(x1); ++x)
            if (At(float(x), y) == colour)
            {
                first = first < 0 ? x : first;
                ++count;
            }
        return {first, count};
    }
    // Pixels inside the rectangle's border that are neither white nor the pane's ground.
    int Inked(const RectF& r) const
    {
        int n = 0;
        for (int y = int(r.Y) + 2; y < int(r.Y + r.Height) - 2; ++y)
            for (int x = int(r.X) + 2; x < int(r.X + r.Width) - 2; ++x)
                n += At(float(x), float(y)) != 0xFFFFFFFF && At(float(x), float(y)) != 0xFFF0F0F0;
        return n;
    }
    // Tests the low byte, blue, alone: black text counts, while white and the pane's 0xF0 ground
    // don't. A pixel never painted is 0 and counts as dark.
    int DarkPixels(const RectF& r) const
    {
        int n = 0;
        for (int y = int(r.Y); y < int(r.Y + r.Height); ++y)
            for (int x = int(r.X); x < int(r.X + r.Width); ++x)
                n += (At(float(x), float(y)) & 0xFF) < 0x80;
        return n;
    }
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier view{&window};
    InfoPaneWindow pane;
    std::vector<uint32_t> pixels;
};

TEST_F(InfoPaneWindowTest, TheSliderThumbFollowsTheZoom)
{
    const RectF slider = pane.GetPane()->m_fixed[2].placed;
    // The thumb's left edge moves over the slider's width less its own, so at zoom 200 its right
    // edge meets the slider's end.
    const float travel = slider.Width - InfoPaneWindow::kThumbWidth;
    const float middle = slider.Y + slider.Height / 2;
    // Zoom 1 is the left end, 200 the right one; 8 and 2 lie where the slider's curve puts them.
    const struct
    {
        float zoom, position;
    } rows[] = {{1, 0}, {8, 0.326f}, {2, 0.088f}, {200, 1}};
    pane.Attach(&view);
    for (const auto& row : rows)
    {
        view.SetZoom(row.zoom, true);
        Paint();
        const auto [first, count] =
            Run(middle, slider.X, slider.X + slider.Width, InfoPaneWindow::kThumbColour);
        EXPECT_EQ(first, int(slider.X + std::round(row.position * travel))) << row.zoom;
        EXPECT_EQ(count, int(InfoPaneWindow::kThumbWidth)) << row.zoom;
    }
}

TEST_F(InfoPaneWindowTest, TheMeterFillsToItsFractionAndShowsItsText)
{
    const RectF meter = pane.GetPane()->m_fixed[1].placed;
    const float middle = meter.Y + meter.Height / 2;
    pane.Attach(&view);
    Paint();
    EXPECT_EQ(Run(middle, meter.X, meter.X + meter.Width, InfoPaneWindow::kMeterBarColour).second,
              0);
    EXPECT_GT(Inked(meter), 0) << "the \"---\" text";
    EXPECT_TRUE(pane.SetMeterValue(0.5f));
    Paint();
    // Scans near the top because text drawn across the middle could take pixels out of the bar's
    // count.
    const auto [first, count] =
        Run(meter.Y + 3, meter.X, meter.X + meter.Width, InfoPaneWindow::kMeterBarColour);
    EXPECT_EQ(first, int(meter.X + 1));
    // The bar lies inside a one pixel border, so half full is half of the width less 2, give or
    // take a pixel.
    EXPECT_NEAR(count, (meter.Width - 2) / 2, 1);
    EXPECT_FALSE(pane.SetMeterValue(0.5f));
    if (const char* dump = std::getenv("KESTRUNE_PANE_DUMP"))
    {
        FILE* f = std::fopen(dump, "wb");
        std::fwrite(pixels.data(), 4, pixels.size(), f);
        std::fclose(f);
    }
}

TEST_F(InfoPaneWindowTest, DetachingShowsTheEmptyStateAndAttachingShowsTheSliderAgain)
{
    CInfoPane& p = *pane.GetPane();
    // Copies taken before the detach, so the later checks look where the controls were, even if
    // the pane hides or moves them.
    const RectF slider = p.m_fixed[2].placed;
    const RectF cap = p.m_followers[1].placed;
    pane.Attach(&view);
    view.SetZoom(8, true);
    pane.SetMeterValue(0.25f);
    // The message goes first here and the caption second; the fixture's frame callback takes them
    // the other way round and hands them back to the window.
    p.PostInfo("Click to show the module properties", "Selected Component: gain");
    EXPECT_EQ(pane.GetCaption(), CString("Selected Component: gain"));
    EXPECT_EQ(pane.GetMessage(), CString("Click to show the module properties"));
    Paint();
    EXPECT_GT(DarkPixels(RectF(10, 0, 200, 30)), 0) << "the caption";
    EXPECT_GT(DarkPixels(p.m_content.placed), 0) << "the message";
    EXPECT_EQ(At(cap.X, cap.Y + cap.Height / 2), InfoPaneWindow::kCapAttachedColour);

    pane.Attach(nullptr);
    EXPECT_TRUE(pane.GetCaption().IsEmpty());
    EXPECT_TRUE(pane.GetMessage().IsEmpty());
    Paint();
    EXPECT_EQ(DarkPixels(RectF(10, 0, 200, 30)), 0);
    EXPECT_EQ(DarkPixels(p.m_content.placed), 0);
    EXPECT_EQ(DarkPixels(p.m_fixed[0].placed), 0) << "no zoom readout";
    // Searches the whole row and not just the slider, so a thumb drawn elsewhere would be found
    // too.
    EXPECT_EQ(Run(slider.Y + slider.Height / 2, 0, kWidth, InfoPaneWindow::kThumbColour).second, 0);
    EXPECT_EQ(At(cap.X, cap.Y + cap.Height / 2), InfoPaneWindow::kCapDetachedColour);
    EXPECT_EQ(p.GetMeterText(), CString("---"));

    pane.Attach(&view);
    EXPECT_TRUE(p.m_fixed[2].visible);
    EXPECT_EQ(p.m_fixed[2].placed, slider);
    Paint();
    EXPECT_EQ(Run(slider.Y + slider.Height / 2, slider.X, slider.X + slider.Width,
                  InfoPaneWindow::kThumbColour)
                  .second,
              int(InfoPaneWindow::kThumbWidth));
}

TEST_F(InfoPaneWindowTest, AViewModelThatGoesAwayLeavesThePaneEmpty)
{
    CInfoPane& p = *pane.GetPane();
    // Held by pointer so that it can be destroyed in mid-test while the pane lives on.
    auto other = std::make_unique<CSchematicModifier>(&window);
    other->AttachSynth(&t.engine);
    other->SetInfoPane(&p); // the view model attaches the pane itself
    EXPECT_EQ(p.GetModifier(), other.get());
    EXPECT_FALSE(p.IsEmptyState());
    EXPECT_TRUE(p.m_followers[0].attached && p.m_followers[1].attached);
    pane.SetMeterValue(0.3f);
    p.PostInfo("message", "caption");

    // No detach is asked for: destroying the view model has to clear the pane, which would
    // otherwise keep a pointer to a dead object.
    other.reset();
    EXPECT_EQ(p.GetModifier(), nullptr);
    EXPECT_TRUE(p.IsEmptyState());
    EXPECT_FALSE(p.m_followers[0].attached || p.m_followers[1].attached);
    EXPECT_FALSE(p.m_fixed[2].visible);
    EXPECT_FALSE(p.IsMeterOn());
    EXPECT_EQ(pane.GetCaption() + "|" + pane.GetMessage(), CString("|"));

    // Attached by another view model, the slider is back where it was, at that view's zoom.
    const RectF slider = p.m_fixed[2].placed;
    // The zoom is set before the pane is attached, so the slider has to pick it up on attaching
    // and not from a later change.
    view.SetZoom(8, true);
    view.SetInfoPane(&p);
    EXPECT_EQ(p.GetModifier(), &view);
    EXPECT_TRUE(p.m_fixed[2].visible);
    EXPECT_EQ(p.m_fixed[2].placed, slider);
    EXPECT_NEAR(p.GetSliderPosition(), 0.326f, 0.0005f);
}

TEST(InfoPaneMeter, ClampsSwitchesOffAndAnswersWhetherItChanged)
{
    InfoPaneWindow window; // the meter starts with no value
    CInfoPane& pane = *window.GetPane();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows run in order on one pane, so each changed flag depends on the row before. The
    // comparison uses the value as given: 1 after 1.5 is a change although both show 100.0%, and
    // 0.0004 after 0 is one although both show 0.0%. Zero is a reading and keeps the meter on;
    // negative values and NaN switch it off, and NaN reports a change even when the meter is
    // already off.
    const struct
    {
        float value;
        bool changed;
        const char* text;
        float fill;
        bool on;
    } rows[] = {
        {-1, false, "---", 0, false},           {0, true, "0.0%", 0, true},
        {0.0004f, true, "0.0%", 0.0004f, true}, {0.4567f, true, "45.7%", 0.4567f, true},
        {1.5f, true, "100.0%", 1, true},        {1.5f, false, "100.0%", 1, true},
        {1, true, "100.0%", 1, true},           {-0.25f, true, "---", 0, false},
        {-0.25f, false, "---", 0, false},       {nan, true, "---", 0, false},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(pane.SetMeterValue(row.value), row.changed) << row.value;
        EXPECT_EQ(pane.GetMeterText(), CString(row.text)) << row.value;
        EXPECT_FLOAT_EQ(pane.GetMeterFill(), row.fill) << row.value;
        EXPECT_EQ(pane.IsMeterOn(), row.on) << row.value;
    }
}
} // namespace
