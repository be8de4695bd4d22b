// A standard component box, previews and the caption bubble; a module body with its labels,
// ".." shortening and error tab; links in their dash styles and curvature; neighbours.
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "gui/SchematicDrawing.h"
#include "platform/app/CAppSettings.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/CLink.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CModuleContents.h"
#include "tests/drawing/DrawingSupport.h"

#include <memory>

using namespace Gdiplus;
using drawtest::Near;

namespace
{
constexpr float kZoom = 10;
constexpr ARGB kBodyGrey = 0xFF606060;

// A component of a catalogue type at (2, 3), outside any module.
std::unique_ptr<CInst> Component(int typeId, int x = 2, int y = 3)
{
    return std::make_unique<CInst>(static_cast<int16_t>(typeId), nullptr, nullptr, x, y);
}

// A module at (10, 4) of an engine's root, with captioned boundary components inside.
struct LabelledModule
{
    LabelledModule(std::vector<CString> ins, std::vector<CString> outs, int width)
    {
        module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 3, 2));
        for (const CString& c : ins)
            modeltest::Place(module, CreateComponent(module, CInstAllIn::kTypeId, &t.engine, 0, 0))
                ->m_caption = c;
        for (const CString& c : outs)
            modeltest::Place(module, CreateComponent(module, CInstAllOut::kTypeId, &t.engine, 0, 0))
                ->m_caption = c;
        module->UpdateInOuts();
        module->SetSize(float(width + 2), 0); // the height follows the connector count
    }
    std::unique_ptr<rig::Canvas> Draw(int w = 300, int h = 140)
    {
        auto c = std::make_unique<rig::Canvas>(w, h);
        module->DrawAt(&c->g, PointF(module->m_x, module->m_y), kZoom);
        return c;
    }
    modeltest::TestEngine t;
    CInstCustom* module;
};

int CountColour(const rig::Canvas& c, ARGB colour, int x0, int y0, int x1, int y1, int tol = 4)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += Near(c.At(x, y), colour, tol);
    return n;
}
} // namespace

TEST(ComponentDrawingTest, StandardBoxShowsBodyShadowAndConnectors)
{
    auto c = Component(12);
    ASSERT_NE(c->m_pSymbol, nullptr);
    const RectF box = c->m_pSymbol->GetBox();
    rig::Canvas canvas(200, 200);
    c->DrawAt(&canvas.g, PointF(2, 3), kZoom);
    // The body fills its background rectangle (0, 0 .. box width - 2, box height).
    EXPECT_TRUE(Near(canvas.At(int((2 + 2) * kZoom), int((3 + 6) * kZoom)), kBodyGrey));
    // The connector glyph of input 1 (View) at (0, 3): its dark green disc.
    EXPECT_TRUE(Near(canvas.At(int(2 * kZoom), int(6.6f * kZoom)), 0xFF004000, 30))
        << std::hex << canvas.At(int(2 * kZoom), int(6.6f * kZoom));
    // The shadow lies below the body, grey.
    const ARGB shadow = canvas.At(int((2 + 2) * kZoom), int((3 + box.Height) * kZoom + 2));
    EXPECT_NE(shadow, 0xFFFFFFFF);
    EXPECT_EQ(shadow & 0xFF, (shadow >> 8) & 0xFF);
    // Without the shadow option there is none.
    SetShadowOption(false);
    rig::Canvas plain(200, 200);
    c->DrawAt(&plain.g, PointF(2, 3), kZoom);
    SetShadowOption(true);
    EXPECT_EQ(plain.At(int((2 + 2) * kZoom), int((3 + box.Height) * kZoom + 2)), 0xFFFFFFFF);
    rig::ExpectGolden(canvas, "standard_box");
}

TEST(ComponentDrawingTest, NothingWithoutDescriptionOrAtZoomZero)
{
    rig::Canvas canvas(50, 50);
    CInst none(0, nullptr, nullptr, 1, 1);
    ASSERT_EQ(none.m_pSymbol, nullptr);
    none.DrawAt(&canvas.g, PointF(1, 1), kZoom);
    EXPECT_EQ(canvas.Ink().Width, 0);
    Component(12)->DrawAt(&canvas.g, PointF(1, 1), 0);
    EXPECT_EQ(canvas.Ink().Width, 0);
}

TEST(ComponentDrawingTest, CaptionBubbleSitsAboveTheBox)
{
    auto c = Component(15, 2, 4);
    c->m_caption = "Sum";
    rig::Canvas canvas(120, 120);
    c->DrawAt(&canvas.g, PointF(2, 4), kZoom);
    // The bubble's band y = 2.5 .. 3.9 units holds its grey and the dark text.
    const Rect above = [&]
    {
        rig::Canvas band(120, 120);
        c->DrawAt(&band.g, PointF(2, 4), kZoom);
        return band.Ink();
    }();
    EXPECT_LE(above.Y, int(2.5f * kZoom) + 1);
    EXPECT_GT(CountColour(canvas, 0xFF404040, 0, 25, 120, 39, 40), 5);
}

TEST(ComponentDrawingTest, PreviewFitsTheBoxIntoTheTarget)
{
    // A toolbox item sits at (0, 0).
    auto c = Component(15, 0, 0);
    rig::Canvas canvas(100, 100);
    c->DrawPreview(&canvas.g, RectF(10, 20, 60, 60));
    const Rect ink = canvas.Ink();
    // The box starts at the target's corner and fits its smaller side.
    const RectF r = c->GetRect(1.0f);
    const float zoom = std::min(60 / r.Width, 60 / r.Height);
    EXPECT_NEAR(ink.X, 10, 2);
    // Right: the box and its shadow, 0.4 units further.
    EXPECT_LE(ink.Width, 10 + int((r.Width + 0.4f) * zoom) + 2);
}

TEST(ComponentDrawingTest, ShortenWithDotsKeepsOneCharacterFewerThanTheLastCandidate)
{
    FontFamily family("Arial");
    Font font(&family, 11, FontStyleRegular, UnitPixel);
    const CString text = "Frequency Modulation";
    const float full = MeasureTextWidth(nullptr, text, &font);
    for (float limit : {full * 0.3f, full * 0.6f, full * 0.9f})
    {
        const CString cut = ShortenWithDots(nullptr, text, &font, limit);
        ASSERT_GE(cut.GetLength(), 3) << limit;
        EXPECT_EQ(cut.Mid(cut.GetLength() - 2), "..");
        const int n = cut.GetLength() - 2;
        EXPECT_EQ(cut.Left(n), text.Left(n));
        // The answer is the last candidate below the limit: one more character reaches it.
        EXPECT_LT(MeasureTextWidth(nullptr, cut, &font), limit);
        EXPECT_GE(MeasureTextWidth(nullptr, text.Left(n + 1) + "..", &font), limit);
    }
    // Too narrow for even one character: nothing.
    EXPECT_TRUE(ShortenWithDots(nullptr, text, &font, 1).IsEmpty());
}

TEST(ComponentDrawingTest, ModuleBodyLabelsAndShortening)
{
    LabelledModule m({"In", "A very long input caption here", "<0>"}, {"Out", "Right", ""}, 12);
    auto drawn = m.Draw();
    const rig::Canvas& c = *drawn;
    const float left = (3 - 1) * kZoom, top = 2 * kZoom;
    // Body: translucent grey over white.
    EXPECT_TRUE(Near(c.At(int(left + 6 * kZoom), int(top + 7.5f * kZoom)), 0xFFC0C0C0, 3));
    // Row 0: a left pill and a right pill, both 8C8C8C.
    EXPECT_GT(CountColour(c, 0xFF8C8C8C, int(left), int(top + 1.2f * kZoom), int(left + 3 * kZoom),
                          int(top + 2.8f * kZoom)),
              10);
    EXPECT_GT(CountColour(c, 0xFF8C8C8C, int(left + 7 * kZoom), int(top + 1.2f * kZoom),
                          int(left + 10 * kZoom), int(top + 2.8f * kZoom)),
              10);
    // Row 1: the long caption takes the whole row, its right label is dropped: the pill
    // reaches the row's right end (12 - 2.5 units from the body's left + 0.7).
    const int rowY = int(top + 4 * kZoom);
    EXPECT_TRUE(Near(c.At(int(left + (0.7f + 12 - 2.5f) * kZoom) - 3, rowY), 0xFF8C8C8C, 4));
    // Row 2: "<0>" counts as empty and the output caption is empty: nothing but the body.
    EXPECT_EQ(CountColour(c, 0xFF8C8C8C, int(left), int(top + 5.2f * kZoom), int(left + 12 * kZoom),
                          int(top + 6.8f * kZoom)),
              0);
    rig::ExpectGolden(c, "module_labels");
}

TEST(ComponentDrawingTest, ErrorTabIsShortOnNarrowModulesAndLongOnWideOnes)
{
    for (int width : {10, 15})
    {
        SCOPED_TRACE(width);
        LabelledModule m({"x"}, {"y"}, width);
        m.module->m_recursionWarning = true;
        auto drawn = m.Draw();
        const rig::Canvas& c = *drawn;
        const float L = 2 * kZoom, B = (2 + float(m.module->GetGridHeight())) * kZoom;
        // The tab's red at its round start, always.
        EXPECT_TRUE(Near(c.At(int(L + 1.2f * kZoom), int(B - 0.5f * kZoom)), 0xFFA01414, 30));
        // Eight units in: red only on the wide module.
        const bool red = Near(c.At(int(L + 8 * kZoom), int(B - 0.4f * kZoom)), 0xFFA01414, 30);
        EXPECT_EQ(red, width >= 15);
        if (width == 15)
            rig::ExpectGolden(c, "module_error_tab");
    }
}

TEST(ComponentDrawingTest, FrontPanelWithoutBackgroundGetsADashedOutlineOnlyWhenWide)
{
    for (int width : {2, 3})
    {
        LabelledModule m({}, {}, width);
        auto* gui = static_cast<CInstModuleGui*>(
            modeltest::Place(m.module, CreateComponent(m.module, 1191, &m.t.engine, 0, 0)));
        // Input 2 true: no background.
        auto* source =
            modeltest::Place(m.module, new modeltest::TestSource(m.module, modeltest::kBoolean));
        source->b = true;
        m.module->LinkOutputToInput(source, gui, 0, 2);
        ASSERT_FALSE(gui->ShowsBackground());
        gui->m_moduleWidth = float(width);
        auto drawn = m.Draw(100, 80);
        const rig::Canvas& c = *drawn;
        EXPECT_EQ(c.Ink().Width > 0, width == 3) << width;
    }
}

TEST(ComponentDrawingTest, LinkDashStylesAndColours)
{
    struct Case
    {
        uint8_t flags;
        ARGB colour;
        int minGaps, maxGaps;
    };
    // Solid in the output type's colour; dashed, dotted and dash-dotted in red while flagged.
    const Case cases[] = {{0, 0, 0, 0},
                          {CLink::kFlagTriggerLimit, 0x80FF0000, 3, 40},
                          {CLink::kFlagPullLimit, 0x80FF0000, 10, 200},
                          {CLink::kFlagTriggerLimit | CLink::kFlagPullLimit, 0x80FF0000, 5, 100}};
    int gaps[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        drawtest::LinkedPair pair(2, 2, 40, 2);
        CInst* a = pair.source;
        CInst* b = pair.sink;
        CLink* link = pair.link;
        link->m_flags = cases[i].flags;
        rig::Canvas c(500, 100);
        link->Draw(&c.g, kZoom, false, nullptr, 0);
        const int y = int(a->m_outputs[0]->GetAbsoluteY() * kZoom);
        const int x0 = int(a->m_outputs[0]->GetAbsoluteX() * kZoom + 2 * kZoom);
        const int x1 = int(b->m_inputs[0]->GetAbsoluteX() * kZoom - 4 * kZoom);
        bool inked = true;
        for (int x = x0; x < x1; ++x)
        {
            const bool now = c.At(x, y) != 0xFFFFFFFF;
            gaps[i] += inked && !now;
            inked = now;
        }
        SCOPED_TRACE(i);
        EXPECT_GE(gaps[i], cases[i].minGaps);
        EXPECT_LE(gaps[i], cases[i].maxGaps);
        const ARGB expected = cases[i].colour ? cases[i].colour : a->m_outputs[0]->GetTypeColour();
        int coloured = 0;
        for (int x = x0; x < x1; ++x)
            coloured += Near(c.At(x, y), drawtest::OverWhite(expected), 12);
        EXPECT_GT(coloured, 10);
        if (i == 3)
            rig::ExpectGolden(c, "link_dash_dot");
    }
    // Dots come more often than dashes.
    EXPECT_GT(gaps[2], gaps[1]);
}
