// The animated switch of a module's body in an editor window: the size steps from the old
// body's to the new one's, width first, by the animation speed (scaled up for large modules),
// with a redraw of the selection's place before and after each step, grown by half the zoom;
// at once without a window or with the animation off; a bounded number of frames for any
// size and speed; and the move of a module whose opening properties panel would leave the
// window, and its way back as the panel closes. The window is a recording double; frames are
// counted, not timed.
#include "platform/app/CAppSettings.h"
#include "tests/modgui/ModuleGuiTestSupport.h"
#include "tests/support/NullSchematicWnd.h"

#include <gtest/gtest.h>

using namespace modguitest;
using Gdiplus::RectF;

namespace
{
struct Frame
{
    int width;
    int height;
    int x;
    int y;
    friend bool operator==(const Frame&, const Frame&) = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f)
{
    return out << f.width << "x" << f.height << "@" << f.x << "," << f.y;
}

// An editor window whose selection is one module: its rectangle at the parent's zoom, moved
// by the parent's scroll. Each redraw records the rectangle and the module's size and place.
struct AnimationWindow : NullSchematicWnd
{
    RectF GetSelectionClientRect() override
    {
        if (!selected)
            return RectF();
        CInstCustom* parent = selected->GetParent();
        RectF r = selected->GetRect(parent->m_zoom);
        r.X -= parent->m_scrollX;
        r.Y -= parent->m_scrollY;
        return r;
    }
    void RedrawRect(const RectF& rect) override
    {
        rects.push_back(rect);
        frames.push_back(
            {selected->GetGridWidth(), selected->GetGridHeight(), selected->m_x, selected->m_y});
    }
    PixelRect GetClientRect() override { return client; }

    CInstCustom* selected = nullptr;
    PixelRect client{0, 0, 1000, 1000};
    std::vector<RectF> rects;
    std::vector<Frame> frames;
};

// Keeps the two animation settings as the test found them.
struct AnimationSettings
{
    AnimationSettings()
        : animate(GetAppSettings()->m_animateModules),
          speed(GetAppSettings()->m_moduleAnimationSpeed)
    {
    }
    ~AnimationSettings()
    {
        GetAppSettings()->m_animateModules = animate;
        GetAppSettings()->m_moduleAnimationSpeed = speed;
    }
    bool animate;
    int speed;
};

// A module at (10, 4) in a root at zoom 2, shown in the recording window.
struct AnimatedModule : ModuleInEngine
{
    AnimatedModule()
    {
        t.root->m_zoom = 2;
        window.selected = module;
        t.engine.SetEditorWindow(&window);
        GetAppSettings()->m_animateModules = true;
        GetAppSettings()->m_moduleAnimationSpeed = 3;
    }
    ~AnimatedModule() { t.engine.SetEditorWindow(nullptr); }
    std::vector<Frame> Take()
    {
        std::vector<Frame> out;
        out.swap(window.frames);
        window.rects.clear();
        return out;
    }
    AnimationSettings settings;
    AnimationWindow window;
};
} // namespace

TEST(ModuleBodyAnimation, TheFrontPanelShrinksToThePlainBoxWidthFirst)
{
    AnimatedModule m;
    CInstModuleGui* gui = m.AddGui(1191);
    m.module->SetSize(22, 12); // a front panel body of 20 x 12
    m.Take();
    m.module->ToggleModuleGuiView();
    EXPECT_EQ(m.module->m_guiComponent, nullptr);
    // Area 240 (below 400): steps of 3, the last one shorter.
    const std::vector<Frame> expected = {{17, 12, 10, 4}, {14, 12, 10, 4}, {11, 12, 10, 4},
                                         {8, 12, 10, 4},  {6, 12, 10, 4},  {6, 9, 10, 4},
                                         {6, 6, 10, 4},   {6, 3, 10, 4}};
    EXPECT_EQ(m.window.frames, expected);
    // The first redraw: the module at 20 x 12 (x 16, y 8, 44 x 24 pixels at zoom 2) joined
    // with 17 x 12, grown by 1 pixel; the last: 6 x 6 joined with 6 x 3.
    ASSERT_EQ(m.window.rects.size(), expected.size());
    EXPECT_EQ(m.window.rects.front(), RectF(15, 7, 46, 26));
    EXPECT_EQ(m.window.rects.back(), RectF(15, 7, 18, 14));

    // Back to the front panel: it grows from the plain box to 20 x 12, and its body
    // rectangle is whole again at the end.
    const RectF body = gui->GetBodyRect();
    m.Take();
    m.module->ToggleModuleGuiView();
    EXPECT_EQ(m.module->m_guiComponent, gui);
    const std::vector<Frame> grown = {{9, 3, 10, 4},  {12, 3, 10, 4}, {15, 3, 10, 4},
                                      {18, 3, 10, 4}, {20, 3, 10, 4}, {20, 6, 10, 4},
                                      {20, 9, 10, 4}, {20, 12, 10, 4}};
    EXPECT_EQ(m.window.frames, grown);
    EXPECT_EQ(gui->GetBodyRect(), body);
    EXPECT_EQ(m.module->GetGridWidth(), 20);
    EXPECT_EQ(m.module->GetGridHeight(), 12);
}

TEST(ModuleBodyAnimation, StepsGrowWithTheAreaAndTheSpeed)
{
    struct Case
    {
        int speed;
        int width, height; // the front panel's
        std::vector<int> widths;
        std::vector<int> heights;
    };
    const Case cases[] = {
        // Area 4000: 10 x the speed of 3 a frame.
        {3, 100, 40, {70, 40, 10, 6}, {10, 3}},
        // Area 399 stays at one times the speed; area 800 is two times.
        {5, 21, 19, {16, 11, 6}, {14, 9, 4, 3}},
        {1,
         40,
         20,
         {38, 36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6},
         {18, 16, 14, 12, 10, 8, 6, 4, 3}},
        // A speed of 0 or below from the settings steps by 1, never stands still.
        {0, 9, 5, {8, 7, 6}, {4, 3}},
        {-4, 9, 5, {8, 7, 6}, {4, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.speed << " " << c.width << "x" << c.height);
        AnimatedModule m;
        GetAppSettings()->m_moduleAnimationSpeed = c.speed;
        m.AddGui(1191);
        m.module->SetSize(static_cast<float>(c.width + 2), static_cast<float>(c.height));
        m.Take();
        m.module->ToggleModuleGuiView();
        std::vector<Frame> expected;
        for (int w : c.widths)
            expected.push_back({w, c.height, 10, 4});
        for (int h : c.heights)
            expected.push_back({6, h, 10, 4});
        EXPECT_EQ(m.window.frames, expected);
    }
}

TEST(ModuleBodyAnimation, AtOnceWithoutAWindowOrWithTheAnimationOff)
{
    for (bool window : {false, true})
    {
        AnimatedModule m;
        m.AddGui(1191);
        m.module->SetSize(22, 12);
        if (!window)
            m.t.engine.SetEditorWindow(nullptr);
        else
            GetAppSettings()->m_animateModules = false;
        m.Take();
        m.module->ToggleModuleGuiView();
        EXPECT_EQ(m.module->m_guiComponent, nullptr);
        EXPECT_EQ(m.module->GetGridWidth(), 6);
        EXPECT_TRUE(m.window.frames.empty());
    }
}

TEST(ModuleBodyAnimation, AHugeSizeTakesABoundedNumberOfFrames)
{
    // A damaged file's panel: ten million units wide and no height, so the area rule leaves
    // the step at 3; each phase still ends within 256 frames.
    AnimatedModule m;
    CInstModuleGui* gui = m.AddGui(1191);
    m.module->ToggleModuleGuiView();
    gui->m_moduleWidth = 1.0e7f;
    gui->m_moduleHeight = 0;
    m.Take();
    m.module->ToggleModuleGuiView();
    EXPECT_EQ(m.module->m_guiComponent, gui);
    EXPECT_LE(m.window.frames.size(), 2u * 256u);
    EXPECT_GE(m.window.frames.size(), 256u);
    ASSERT_FALSE(m.window.frames.empty());
    EXPECT_EQ(m.window.frames.back().width, 10000000);
}

TEST(ModuleBodyAnimation, AnOpeningPropertiesPanelMovesTheModuleIntoTheWindowAndBack)
{
    AnimatedModule m;
    CInstModuleGui* props = m.AddGui(1192); // the body at first
    m.module->TogglePropertiesView();       // closed: the plain box
    props->m_moduleWidth = 40;
    props->m_moduleHeight = 10;
    // 80 x 30 pixels: 40 x 15 units at zoom 2.
    m.window.client = PixelRect{0, 0, 80, 30};
    m.Take();
    m.module->TogglePropertiesView();
    EXPECT_EQ(m.module->m_guiComponent, props);
    // Area 400: steps of 3. At width 33 the right edge (10 + 33) x 2 = 86 is 6 pixels out:
    // 3 units, the module moves 4 left; at 36, 2 units: 3 more. At 39 and 40 it would reach
    // x 0 or less: it stays. Heights: the bottom edge (4 + 9) x 2 = 26 fits, (4 + 10) x 2 = 28
    // too.
    const std::vector<Frame> opening = {
        {9, 3, 10, 4},  {12, 3, 10, 4}, {15, 3, 10, 4}, {18, 3, 10, 4}, {21, 3, 10, 4},
        {24, 3, 10, 4}, {27, 3, 10, 4}, {30, 3, 10, 4}, {33, 3, 6, 4},  {36, 3, 3, 4},
        {39, 3, 3, 4},  {40, 3, 3, 4},  {40, 6, 3, 4},  {40, 9, 3, 4},  {40, 10, 3, 4}};
    EXPECT_EQ(m.window.frames, opening);
    EXPECT_EQ(m.module->m_panelShiftX, 7);
    EXPECT_EQ(m.module->m_panelShiftY, 0);
    // The redraw of the moving frame covers both places: x 8 .. 40 units before, 4 .. 39
    // after, at zoom 2, grown by 1 pixel.
    EXPECT_EQ(m.window.rects[8], RectF(7, 7, 74, 8));

    // Closing moves it back by up to a step a width frame: 3, 3, then the last 1.
    m.Take();
    m.module->TogglePropertiesView();
    EXPECT_EQ(m.module->m_guiComponent, nullptr);
    ASSERT_GE(m.window.frames.size(), 3u);
    EXPECT_EQ(m.window.frames[0], (Frame{37, 10, 6, 4}));
    EXPECT_EQ(m.window.frames[1], (Frame{34, 10, 9, 4}));
    EXPECT_EQ(m.window.frames[2], (Frame{31, 10, 10, 4}));
    EXPECT_EQ(m.module->m_x, 10);
    EXPECT_EQ(m.module->m_panelShiftX, 0);
    EXPECT_EQ(m.module->GetGridWidth(), 6);
    EXPECT_EQ(m.module->GetGridHeight(), 3);
}
