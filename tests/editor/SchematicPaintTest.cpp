// Painting of the schematic view model, probed pixel by pixel against Porter-Duff "over" as
// PIL's Image.alpha_composite computes it from the painting's ARGB constants: the grey area,
// the extent with its grid and inset frame, the application background, the selection tint,
// the blink and the outline, the action bar's tab, and what the busy flag leaves out. Texts and
// label boxes are checked through the view model's own measuring.
#include "tests/support/PythonOracle.h"
#include "tests/support/SchematicViewSupport.h"

#include "editor/ActionBar.h"
#include "editor/CSchematicModifier.h"
#include "engine/CEngineState.h"
#include "engine/ComponentFactory.h"
#include "gui/DrawingFunctions.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "schematic/CInstCustom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using Gdiplus::ARGB;
using Gdiplus::PointF;
using Gdiplus::RectF;
using viewtest::PlaceBox;

namespace
{
constexpr ARGB kOutside = 0xFFD8D8D8, kExtent = 0xFFD7D7D7, kGrid = 0xFFCDCDCD,
               kGridFifth = 0xFFC0C0C0, kFrame = 0x32A4A4A4, kSelection = 0x964078FF,
               kBlink = 0x46FFFFFF;

// "over" of each (back, front) pair, by PIL.
std::map<std::pair<ARGB, ARGB>, ARGB> Over(const std::vector<std::pair<ARGB, ARGB>>& pairs)
{
    std::vector<std::string> args;
    for (const auto& [back, front] : pairs)
    {
        char text[20];
        std::snprintf(text, sizeof text, "%08X:%08X", back, front);
        args.emplace_back(text);
    }
    const std::vector<std::string> lines =
        pythonoracle::Lines(pythonoracle::Run("editor/over.py", args));
    std::map<std::pair<ARGB, ARGB>, ARGB> out;
    for (size_t i = 0; i < pairs.size() && i < lines.size(); ++i)
        out[pairs[i]] = static_cast<ARGB>(std::stoul(lines[i], nullptr, 16));
    return out;
}

struct Canvas
{
    Canvas() : bitmap(200, 200), g(&bitmap) {}
    ARGB At(int x, int y) const
    {
        Gdiplus::Color c;
        bitmap.GetPixel(x, y, &c);
        return c.GetValue();
    }
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics g;
};

// Within one step per channel (the drawing layer rounds premultiplied values).
::testing::AssertionResult Near(ARGB actual, ARGB expected)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 1)
        {
            char text[64];
            std::snprintf(text, sizeof text, "%08X is not %08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

struct PaintTest : testing::Test
{
    PaintTest()
    {
        t.engine.SetViewedModule(t.root);
        t.root->m_zoom = 8;
        view.AttachSynth(&t.engine);
    }
    void PaintAll()
    {
        view.PaintModule(&canvas.g, RectF(0, 0, 200, 200));
        view.Paint(&canvas.g, RectF(0, 0, 200, 200), false, false, false, false);
    }
    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier view{&window};
    Canvas canvas;
};
} // namespace

TEST(SchematicPaint, WithoutAnEngineTheExtentShowsAnEightPixelGrid)
{
    viewtest::RecordingViewWindow window;
    CSchematicModifier view(&window);
    Canvas canvas;
    view.PaintModule(&canvas.g, RectF(0, 0, 200, 200));
    // Lines every 8 pixels, the darker one every 5 units (x = 40, 80, ...).
    EXPECT_TRUE(Near(canvas.At(44, 44), kExtent));
    EXPECT_TRUE(Near(canvas.At(48, 44), kGrid));
    EXPECT_TRUE(Near(canvas.At(40, 44), kGridFifth));
    EXPECT_TRUE(Near(canvas.At(44, 120), kGridFifth));
    EXPECT_TRUE(Near(canvas.At(44, 128), kGrid));
}

TEST_F(PaintTest, TheFrameLiesOutsideTheExtentOverTheGreyArea)
{
    view.SetViewOrigin(PointF(-40, -40)); // the extent starts at client (40, 40)
    PaintAll();
    const auto over = Over({{kOutside, kFrame}});
    // w = 1.5 z + 4 = 16: the inset pen covers 24.5 .. 40.5 left of the extent.
    EXPECT_TRUE(Near(canvas.At(10, 100), kOutside));
    EXPECT_TRUE(Near(canvas.At(32, 100), over.at({kOutside, kFrame})));
    EXPECT_TRUE(Near(canvas.At(100, 32), over.at({kOutside, kFrame})));
    EXPECT_TRUE(Near(canvas.At(84, 100), kExtent));
    EXPECT_TRUE(Near(canvas.At(88, 100), kGrid));
    EXPECT_TRUE(Near(canvas.At(80, 100), kGridFifth));
}

TEST_F(PaintTest, AtZoomOneEveryRowAndColumnIsAGridLine)
{
    t.root->m_zoom = 1;
    PaintAll();
    for (int y : {7, 12, 13, 99})
        EXPECT_TRUE(Near(canvas.At(33, y), kGrid)) << y;
    for (int y : {10, 15, 100})
        EXPECT_TRUE(Near(canvas.At(33, y), kGridFifth)) << y;
}

TEST_F(PaintTest, AnApplicationShowsItsBackgroundWithoutGridOrFrame)
{
    const int previous = GetRunMode();
    SetRunMode(kRunModeApplication);
    view.AttachSynth(&t.engine);
    view.SetViewOrigin(PointF(-40, -40));
    PaintAll();
    SetRunMode(previous);
    for (const auto& [x, y] : {std::pair{10, 10}, {32, 100}, {80, 100}, {88, 100}})
        EXPECT_EQ(canvas.At(x, y), 0xFFFFFFFFu) << x << "," << y;
}

TEST_F(PaintTest, TheSelectionIsTintedOutlinedAndBlinks)
{
    // Box at client (80, 80), 48 x 48; (100, 100) lies off every grid line.
    viewtest::Box* box = PlaceBox(t.root, 10, 10, 6, 6);
    box->resizable = true;
    const auto over = Over({{kExtent, kSelection}, {kExtent, kBlink}});
    view.SetSelected(CSchematicItem(box), true);
    PaintAll();
    EXPECT_TRUE(Near(canvas.At(100, 100), over.at({kExtent, kSelection})));
    EXPECT_TRUE(Near(canvas.At(104, 80), 0xFFFFFFFF)); // the outline, z / 4 wide
    EXPECT_TRUE(Near(canvas.At(100, 140), kExtent));   // outside the box
    view.m_selection.front().m_highlight = 1;
    PaintAll();
    EXPECT_TRUE(Near(canvas.At(100, 100), over.at({kExtent, kBlink})));
    // Two selected items are tinted alike.
    view.m_selection.front().m_highlight = 0;
    viewtest::Box* other = PlaceBox(t.root, 18, 10, 4, 4);
    view.SetSelected(CSchematicItem(other), true);
    PaintAll();
    EXPECT_TRUE(Near(canvas.At(100, 100), over.at({kExtent, kSelection})));
    EXPECT_TRUE(Near(canvas.At(164, 100), over.at({kExtent, kSelection})));
}

TEST_F(PaintTest, WhileBusyNoOverlayIsPainted)
{
    viewtest::Box* box = PlaceBox(t.root, 10, 10, 6, 6);
    view.SetSelected(CSchematicItem(box), true);
    view.m_bBusy = 1;
    PaintAll();
    EXPECT_TRUE(Near(canvas.At(100, 100), kExtent));
    EXPECT_TRUE(Near(canvas.At(104, 80), kGridFifth)); // no outline on the line at 10 units
}

TEST_F(PaintTest, ALinkNavigationCursorInViewIsSelected)
{
    viewtest::Box* box = PlaceBox(t.root, 10, 10, 6, 6);
    t.engine.GetEngineState()->m_pEditorNavigationB = box;
    PaintAll();
    t.engine.GetEngineState()->m_pEditorNavigationB = nullptr;
    EXPECT_EQ(view.GetSelection(), std::vector<CSchematicItem>{CSchematicItem(box)});
}

TEST_F(PaintTest, CaptionsCountCopiesAndStatistics)
{
    std::vector<CInstCustom*> copies;
    for (int i = 0; i < 3; ++i)
    {
        copies.push_back(modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 10 * i, 2)));
        copies.back()->m_moduleId = 5;
    }
    PlaceBox(copies[0], 2, 2, 4, 4);
    const CSchematicItem item(copies[0]);
    EXPECT_STREQ(view.GetSelectionCaption(item).GetString(), "x3 ");
    copies[1]->m_moduleId = copies[2]->m_moduleId = 6;
    EXPECT_STREQ(view.GetSelectionCaption(item).GetString(), "");
    const bool previous = GetAppSettings()->m_showModuleStatistics;
    GetAppSettings()->m_showModuleStatistics = true;
    EXPECT_STREQ(view.GetSelectionCaption(item).GetString(), "(1/1)");
    copies[1]->m_moduleId = 5;
    EXPECT_STREQ(view.GetSelectionCaption(item).GetString(), "x2 (1/1)");
    GetAppSettings()->m_showModuleStatistics = previous;
}

TEST_F(PaintTest, ConnectorLabelsShowTheTextAfterBackslashN)
{
    viewtest::Box* box = PlaceBox(t.root, 10, 10, 6, 6, 1, 1);
    const CSchematicItem item(box);
    Gdiplus::Graphics* measure = window.GetMeasuringGraphics();
    auto width = [&](const char* text)
    { return MeasureStringWithFontName(measure, text, "Arial", 8.8f, 0, 1000).Width; };
    struct Row
    {
        const char* label;
        const char* shown;
    };
    for (const Row& row : {Row{"a\\nb", "b"}, Row{"gain", "gain"}, Row{"", "New Name"}})
    {
        box->m_inputs[0]->m_label = row.label;
        box->m_outputs[0]->m_label = row.label;
        const RectF in = view.GetConnectorLabelRect(item, 0);
        const RectF out = view.GetConnectorLabelRect(item, 1);
        EXPECT_NEAR(in.Width, width(row.shown) + 0.86f * 8, 1e-3f) << row.label;
        EXPECT_NEAR(in.X + in.Width, 80 - 16 + 0.86f * 8, 1e-3f);
        EXPECT_NEAR(out.X, 14 * 8 + 1.14f * 8, 1e-3f);
        EXPECT_NEAR(out.Width, width(row.shown) + 8, 1e-3f);
        EXPECT_NEAR(in.Y, 13 * 8 - 0.75f * 8 - 2, 1e-3f);
    }
    // Only labelled connectors count for the united boxes.
    EXPECT_EQ(view.GetInputLabelsRect(item), RectF());
    box->m_inputs[0]->m_label = "x";
    EXPECT_EQ(view.GetInputLabelsRect(item), view.GetConnectorLabelRect(item, 0));
}

TEST_F(PaintTest, BlinkAsksTheWindowInOrder)
{
    viewtest::Box* box = PlaceBox(t.root, 10, 10, 6, 6);
    view.SetSelected(CSchematicItem(box), true);
    view.BlinkSelection();
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"RenderBackBuffer", "RedrawSelection", "Redraw"}));
    EXPECT_EQ(view.GetSelection().front().m_highlight, 0);
    const RectF r = window.lastSelectionRect;
    EXPECT_LE(r.X, 80);
    EXPECT_GE(r.X + r.Width, 128 + 8);
}

TEST_F(PaintTest, TheActionBarTabHangsBelowTheSelection)
{
    PlaceBox(t.root, 2, 3, 6, 4); // (16, 24, 48, 32) in client pixels
    PaintAll();
    const ARGB below = canvas.At(71, 65), beyond = canvas.At(79, 65);
    view.m_selection = {CSchematicItem(t.root->m_pContents->GetComponent(0))};
    view.Paint(&canvas.g, RectF(0, 0, 200, 200), true, false, false, false);
    // Three actions: the tab is 7.5 z long and 2 z + 2 high from the bottom-left corner; x 71
    // lies right of the last button, inside the tab's straight right part.
    const ARGB kTab = 0xAAFFFFFF;
    EXPECT_TRUE(Near(canvas.At(71, 65), Over({{below, kTab}}).at({below, kTab})));
    EXPECT_TRUE(Near(canvas.At(79, 65), beyond)); // past the tab's end (76) and its pen
}

// The icons of the action bar, drawn into a square of 100 px at zoom 40 with a 6 px pen: a
// table of points (fractions of the square) that each icon inks or leaves white, with the
// states that change the padlock, the eye and the minimise icon.
TEST_F(PaintTest, ActionIconsInkTheirShapesAndShowTheSelectionsState)
{
    t.root->m_zoom = 40;
    const RectF square(40, 40, 100, 100);
    auto moduleAt = [&](int x)
    {
        auto* m = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, x, 1));
        return modeltest::Place(t.root, m);
    };
    CInstCustom* bare = moduleAt(1);   // no GUI: its panel counts as minimised
    CInstCustom* shown = moduleAt(10); // a GUI body, not in panel-edit mode
    shown->AddAutoModuleGui();
    CInstCustom* locked = moduleAt(20); // a GUI body in panel-edit mode
    locked->AddAutoModuleGui();
    CSchematicItem(locked).ToggleEditPanel();
    CSchematicItem(shown).SetShownInParent(true);
    CSchematicItem(locked).SetShownInParent(false);
    ASSERT_TRUE(CSchematicItem(shown).IsShownInParent());
    ASSERT_FALSE(CSchematicItem(locked).IsShownInParent());

    struct Probe
    {
        float x, y;
        ARGB colour; // 0: any ink (darker than half); else that colour within a step
    };
    struct Row
    {
        const char* what;
        int id;
        std::vector<CInst*> selection;
        std::vector<Probe> inked;
        std::vector<PointF> white;
    };
    constexpr ARGB kInk = 0;
    const Row rows[] = {
        {"delete: the diagonals of the box inset by a quarter",
         kActionDelete,
         {},
         {{0.5f, 0.5f, kInk}, {0.3f, 0.3f, kInk}, {0.7f, 0.3f, kInk}},
         {PointF(0.5f, 0.3f), PointF(0.15f, 0.15f)}},
        {"add to toolbox: a plus inset by a fifth",
         kActionAddToToolbox,
         {},
         {{0.5f, 0.25f, kInk}, {0.25f, 0.5f, kInk}},
         {PointF(0.35f, 0.35f), PointF(0.5f, 0.12f)}},
        {"padlock closed while a panel is out of edit mode",
         kActionToggleEditPanel,
         {shown},
         {{0.5f, 0.225f, kInk}, {0.5f, 0.777f, kInk}},
         {PointF(0.816f, 0.225f)}},
        {"padlock open when all are in edit mode",
         kActionToggleEditPanel,
         {locked},
         {{0.816f, 0.225f, kInk}, {0.5f, 0.777f, kInk}},
         {PointF(0.5f, 0.225f)}},
        {"eye struck through when none is shown in its parent",
         kActionToggleShowInParent,
         {locked},
         {{0.08f, 0.92f, kInk}},
         {PointF(0.92f, 0.92f)}},
        {"eye without the stroke when one is shown",
         kActionToggleShowInParent,
         {locked, shown},
         {{0.5f, 0.5f - 0.25f + 0.5f / 24, kInk}},
         {PointF(0.08f, 0.92f)}},
        {"minimised: one dark window",
         kActionToggleMinimize,
         {bare},
         {{0.35f, 0.65f, 0xFF404040}},
         {PointF(0.1f, 0.1f)}},
        {"not minimised: the lower of two windows is light",
         kActionToggleMinimize,
         {shown},
         {{0.4f, 0.65f, 0xFFEBEBEB}, {0.6f, 0.25f, kInk}},
         {PointF(0.1f, 0.1f)}},
        {"magnifier: a ring at the top left and a handle",
         kActionFocusMode,
         {},
         {{0.417f, 0.222f, kInk}, {0.65f, 0.65f, kInk}},
         {PointF(0.417f, 0.417f), PointF(0.9f, 0.2f)}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        view.m_selection.clear();
        for (CInst* c : row.selection)
            view.m_selection.push_back(CSchematicItem(c));
        canvas.g.Clear(Gdiplus::Color(0xFFFFFFFF));
        Gdiplus::Pen pen(Gdiplus::Color(0xFF404040), 6);
        view.PaintActionIcon(&canvas.g, row.id, square, &pen);
        auto at = [&](float fx, float fy)
        {
            return canvas.At(static_cast<int>(square.X + fx * square.Width),
                             static_cast<int>(square.Y + fy * square.Height));
        };
        for (const Probe& p : row.inked)
        {
            const ARGB c = at(p.x, p.y);
            if (p.colour == kInk)
                EXPECT_LT(static_cast<int>((c >> 16) & 0xFF), 128) << p.x << "," << p.y;
            else
                EXPECT_TRUE(Near(c, p.colour)) << p.x << "," << p.y;
        }
        for (const PointF& p : row.white)
            EXPECT_EQ(at(p.X, p.Y), 0xFFFFFFFFu) << p.X << "," << p.Y;
    }
}
