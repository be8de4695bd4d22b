// Text measuring: the box against pango-view's width plus the 1/6 em padding on each side,
// defaults, centring, one measurement per stamp, and the editor-window condition.
#include "tests/drawing/PanelSupport.h"
#include "tests/support/NullSchematicWnd.h"
#include "tests/support/UtilsTestSupport.h"

#include "components/gui/CInstMeasureText.h"

#include <cmath>

using namespace paneltest;

namespace
{
// A fixture with the component's text on input 0 and a 40 x 4 area on input 1. Inputs 2 (font) and
// 3 (format) stay unlinked, so a test gets the defaults unless it links them itself.
struct Measuring
{
    Measuring()
    {
        t.engine.SetEditorWindow(&window);
        measure = modeltest::Place(t.root, static_cast<CInstMeasureText*>(
                                               CreateComponentById(1015, &t.engine, t.root, 2, 2)));
        text = Link(0, new StringSource(t.root, "Measure me"));
        area = Link(1, new viewtest::AreaSource(t.root, {0, 0, 40, 4}));
    }
    // Members are destroyed in reverse order, the window before the engine, so the engine must
    // drop its pointer to the window first.
    ~Measuring() { t.engine.SetEditorWindow(nullptr); }
    template <class S> S* Link(int input, S* source)
    {
        modeltest::Place(t.root, source);
        modeltest::Wire(t.root, source, 0, measure, input);
        return source;
    }
    // Returns a copy because the component answers with a pointer to its own m_result, which a
    // later pull overwrites; tests can then compare boxes from different stamps.
    Area Pull(uint32_t stamp)
    {
        AreaValue* a = measure->R2L_GetArea(stamp, 0);
        EXPECT_EQ(a, &measure->m_result);
        return *a;
    }
    modeltest::TestEngine t;
    NullSchematicWnd window;
    CInstMeasureText* measure = nullptr;
    StringSource* text = nullptr;
    viewtest::AreaSource* area = nullptr;
};

// The logical width of the text in pixels, by pango-view (72 dpi: points are pixels), laid
// out as the drawing layer lays text out: no hinting, unhinted metrics, whole-pixel glyph
// positions (Pango's default).
double PangoWidth(const std::string& family, int px, const std::string& text)
{
    // The folder has to outlive the Python run, which writes the picture into it and reads it
    // back.
    utilstest::TempFolder dir;
    const std::string png = dir / "text.png";
    const std::string script =
        "import subprocess, sys\n"
        "from PIL import Image\n"
        "subprocess.run(['pango-view', '-q', '--margin=0', '--dpi=72', '--hinting=none',\n"
        "                '--hint-metrics=off', '--font=' + sys.argv[1],\n"
        "                '--text=' + sys.argv[2], '-o', sys.argv[3]], check=True)\n"
        "print(Image.open(sys.argv[3]).size[0])\n";
    // Family and size join into one Pango font description, such as "Liberation Sans 12"; the
    // script prints only the picture's width, which stod parses.
    return std::stod(utilstest::RunPython(script, {family + " " + std::to_string(px), text, png}));
}
} // namespace

TEST(MeasureText, BoxIsPangosWidthAndAPaddingOfASixthEmEachSide)
{
    for (int px : {12, 20, 32})
    {
        SCOPED_TRACE(px);
        Measuring m;
        // The reference is laid out in Liberation Sans, whose advance widths match Arial's, so the
        // two widths are comparable.
        m.Link(2, new FontSource(m.t.root, FontValue{"Arial", float(px), 0, 2}));
        m.Link(3, new FormatSource(m.t.root, StringFormatValue{0, 0, 0}));
        m.area->area = {0, 0, 1000, 100};
        const Area box = m.Pull(7);
        // At 20 px the padding adds 2 x 20 / 6, about 6.67 pixels, to Pango's width.
        const double want = PangoWidth("Liberation Sans", px, "Measure me") + 2.0 * px / 6.0;
        EXPECT_NEAR(box.width, want, 1.0);
        EXPECT_NEAR(box.x, 0, 1e-3); // near alignment: from the layout's left edge
    }
}

TEST(MeasureText, DefaultsAreArialBlackOfOneGridUnitCentred)
{
    Measuring plain;
    const Area a = plain.Pull(3);
    Measuring given;
    given.Link(2, new FontSource(given.t.root, FontValue{"Arial Black", 1, 0, 2}));
    given.Link(3, new FormatSource(given.t.root, StringFormatValue{0, 1, 1}));
    const Area b = given.Pull(3);
    EXPECT_GT(a.width, 0);
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.width, b.width);
    EXPECT_FLOAT_EQ(a.height, b.height);
    // Centred: the box's middle is the area's middle, both ways.
    EXPECT_NEAR(a.x + a.width / 2, 20, 1e-3);
    EXPECT_NEAR(a.y + a.height / 2, 2, 1e-3);
}

TEST(MeasureText, AWiderAreaMovesTheCentredBoxAndKeepsItsWidth)
{
    Measuring m;
    const Area narrow = m.Pull(1);
    m.area->area = {0, 0, 60, 4};
    const Area wide = m.Pull(2);
    // The centre moves from 40 / 2 = 20 to 60 / 2 = 30, so the left edge shifts by 10.
    EXPECT_NEAR(wide.x - narrow.x, 10, 1e-3);
    EXPECT_FLOAT_EQ(wide.width, narrow.width);
}

TEST(MeasureText, EmptyTextOrNoAreaGivesZero)
{
    {
        Measuring m;
        m.text->text = "";
        const Area a = m.Pull(1);
        EXPECT_EQ(a.width, 0);
        // A zero-width box centred in the 40-wide area would start at 20; 0 shows that the whole
        // box is zeroed instead.
        EXPECT_EQ(a.x, 0);
    }
    {
        Measuring m;
        // Fills the result first, so the zeros below prove that a missing area clears an earlier
        // box.
        m.Pull(1);
        m.area->none = true;
        const Area a = m.Pull(2);
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, 0);
        EXPECT_EQ(a.width, 0);
        EXPECT_EQ(a.height, 0);
    }
}

TEST(MeasureText, OneMeasurementPerStampAndNoneWithoutTheEditorWindow)
{
    Measuring m;
    const Area first = m.Pull(5);
    m.Pull(5);
    // The source logs the stamp of each request, so a single entry means the second pull reused
    // the stored box.
    EXPECT_EQ(m.text->stamps, std::vector<uint32_t>{5u});
    // Without the editor window the last box stays and the stamp still counts.
    m.t.engine.SetEditorWindow(nullptr);
    m.text->text = "Something much longer than before";
    const Area kept = m.Pull(6);
    EXPECT_FLOAT_EQ(kept.width, first.width);
    m.t.engine.SetEditorWindow(&m.window);
    EXPECT_FLOAT_EQ(m.Pull(6).width, first.width); // the same stamp does not retry
    // A new stamp is what finally measures the longer text.
    EXPECT_GT(m.Pull(7).width, first.width);
}

TEST(MeasureText, ATriggerPassesOnOncePerStamp)
{
    Measuring m;
    auto* sink = modeltest::Place(m.t.root, new modeltest::TestSink(m.t.root, kConnectorTypeArea));
    modeltest::Wire(m.t.root, m.measure, 0, sink, 0);
    m.measure->L2R_TriggerId(9, 0);
    // The same stamp arriving on another input is also swallowed: the check is shared by the
    // inputs, not kept for each.
    m.measure->L2R_TriggerId(9, 1);
    m.measure->L2R_TriggerId(10, 0);
    EXPECT_EQ(sink->stamps, (std::vector<uint32_t>{9u, 10u}));
}
