// The panel of tests/panels/PanelLayout.h as a musician meets it: the plugin in a host window
// of the test's own (opened through the plugin's entry, as a host does), the application as
// its own process; both on an X server of the test's own, measured pixel by pixel against the
// numbers the fixture writes. A click in the edit field, a typed number and Return set the
// plugin's parameter and its gain, and the application's field takes the number too.
#include "platform/process/ChildProcess.h"
#include "platform/vst/VstHost.h"
#include "tests/panels/PanelScreen.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <cmath>
#include <vector>

using namespace panels;

namespace
{
struct PanelLookTest : testing::Test
{
    void SetUp() override
    {
        if (!xvfb.IsRunning())
            GTEST_SKIP() << "no Xvfb";
    }
    // Every control shows its colour where the module puts it.
    static void ExpectControls(PanelScreen& screen, unsigned long window)
    {
        for (const PanelPoint& p : kControls)
            EXPECT_EQ(screen.PanelPixel(window, p.x, p.y), p.colour) << p.what;
    }
    // The panel's empty strips: its bottom rows (below the edit field and the mute area) and
    // its right columns (right of the LED), in window pixels.
    static std::vector<uint32_t> EmptyStrips(PanelScreen& screen, unsigned long window)
    {
        const int w = int(kPanelWidth * kZoom), h = int(kPanelHeight * kZoom);
        std::vector<uint32_t> out;
        const std::vector<uint32_t> pixels = screen.Pixels(window, w, h);
        if (pixels.size() != size_t(w) * size_t(h))
            return out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y >= int(20.5f * kZoom) || x >= int(34.5f * kZoom))
                    out.push_back(pixels[size_t(y) * size_t(w) + size_t(x)]);
        return out;
    }

    testx::XvfbServer xvfb{"640x480x24"};
    PanelScreen screen;
};

float Gain(kestrune::VstPlugin& plugin)
{
    AEffect* e = plugin.GetEffect();
    return e->getParameter(e, 0);
}

// One block of ones through the started plugin: its left output's last sample.
float LeftOutputOfOnes(kestrune::VstPlugin& plugin)
{
    constexpr int kFrames = 64;
    std::vector<float> in(kFrames, 1.0f), left(kFrames), right(kFrames);
    const float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {left.data(), right.data()};
    plugin.ProcessBlock(inputs, outputs, kFrames, {});
    return left.back();
}
} // namespace

TEST_F(PanelLookTest, ThePluginShowsItsControlsOnTheGreyAndTakesATypedValue)
{
    ASSERT_FALSE(PanelExports().empty());
    kestrune::VstPlugin plugin(PanelExports() / "panel.so");
    ERect* rect = nullptr;
    ASSERT_EQ(plugin.Dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, kPanelWidth * kZoom);
    EXPECT_EQ(rect->bottom, kPanelHeight * kZoom);

    const unsigned long editor = screen.OpenPluginPanel(plugin);
    ASSERT_NE(editor, 0u);
    ExpectControls(screen, editor);
    // Where the panel draws nothing the host sees the schematic's extent: its grey and the grid
    // lines over it, never white and never a colour.
    const std::vector<uint32_t> empty = EmptyStrips(screen, editor);
    ASSERT_FALSE(empty.empty());
    int extent = 0;
    for (uint32_t p : empty)
    {
        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        ASSERT_TRUE(r == g && g == b && r >= 0xC0 && r <= 0xD7) << std::hex << p;
        extent += p == 0xFFD7D7D7u;
    }
    EXPECT_GT(extent, 0);

    // The host runs the plugin; the field takes "0.5" and sends it when the edit ends.
    plugin.Start();
    EXPECT_NEAR(Gain(plugin), 0.25f, 1e-6);
    EXPECT_NEAR(LeftOutputOfOnes(plugin), 0.25f, 1e-6);
    screen.Click(editor, kEditPoint);
    ASSERT_TRUE(screen.WaitForChild(editor)) << "no edit window opened over the field";
    screen.Type("0.5");
    EXPECT_NEAR(Gain(plugin), 0.25f, 1e-6) << "sent before the edit ended";
    screen.Key("Return");
    ASSERT_TRUE(screen.WaitFor([&] { return std::fabs(Gain(plugin) - 0.5f) < 1e-6; }))
        << Gain(plugin);
    float out = 0;
    ASSERT_TRUE(
        screen.WaitFor([&] { return std::fabs((out = LeftOutputOfOnes(plugin)) - 0.5f) < 1e-6; }))
        << out;
    plugin.Stop();
    plugin.Dispatch(effEditClose);
}

TEST_F(PanelLookTest, TheApplicationShowsItsControlsOnItsBackgroundColour)
{
    // Full screen: the window is larger than the panel, and around the panel only the
    // background shows (no module connectors, no other part of the schematic).
    ASSERT_FALSE(PanelExports().empty());
    SpawnedProcess process({PanelExports() / "full" / "PanelLook"});
    ASSERT_TRUE(process.Started());
    unsigned long window = 0;
    const unsigned long panel = screen.WaitForApplicationPanel(&window);
    ASSERT_NE(panel, 0u);
    ExpectControls(screen, panel);
    for (uint32_t p : EmptyStrips(screen, panel))
        ASSERT_EQ(p, kBackground) << std::hex << p;
    const std::vector<uint32_t> all = screen.Pixels(panel, 640, 480);
    ASSERT_EQ(all.size(), 640u * 480u);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
        {
            if (x >= kPanelWidth * kZoom || y >= kPanelHeight * kZoom)
            {
                ASSERT_EQ(all[size_t(y) * 640 + size_t(x)], kBackground) << x << "," << y;
            }
        }

    // The field opens over its area and, once the edit ends, shows the typed number: dark
    // text on its white.
    screen.Click(panel, kEditPoint);
    ASSERT_TRUE(screen.WaitForChild(panel)) << "no edit window opened over the field";
    screen.Type("0.5");
    screen.Key("Return");
    ASSERT_TRUE(screen.WaitFor([&] { return !screen.HasChild(panel); }));
    EXPECT_TRUE(screen.WaitFor(
        [&]
        {
            for (float x = 2.5f; x < 6; x += 0.5f)
                for (float y = 14.5f; y < 18; y += 0.5f)
                    if ((screen.PanelPixel(panel, x, y) & 0xFF) < 0x80)
                        return true;
            return false;
        }))
        << "the field shows no text";
    EXPECT_TRUE(screen.CloseApplication(process, window));
}
