/*
 * Builds symbols with the engine's builder functions and compares the resulting connectors,
 * shapes, boxes and colours with worked out geometry. Each test takes empty symbols from a symbol
 * table and fills them by a builder or by single Add calls. The layout tests then run
 * LayOutSymbolConnectors, which sizes a standard box from measured text and moves the right-hand
 * connectors and labels to the new edge. A fake measurer supplies the text widths, so the expected
 * numbers don't depend on installed fonts. Shapes are found by their index, so the order in which
 * they are added is part of what is checked.
 */
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CPrimitiveSymbolBuilders.h"
#include "gui/CGOShapes.h"
#include "tests/support/FakeTextMeasurer.h"
#include "tests/support/SymbolTable.h"

#include <gtest/gtest.h>

#include <functional>

using Gdiplus::RectF;

namespace
{
// Test texts of the string table.
constexpr unsigned kLevel = 1;            // "Level"
constexpr unsigned kLevelDescription = 2; // "The level of the signal"

// Compares with a small tolerance because the rectangles come from float sums: 4.2 reached by
// adding 0.2 to a row position need not equal the literal bit for bit.
void ExpectRect(const RectF& r, float x, float y, float w, float h)
{
    EXPECT_NEAR(r.X, x, 1e-5);
    EXPECT_NEAR(r.Y, y, 1e-5);
    EXPECT_NEAR(r.Width, w, 1e-5);
    EXPECT_NEAR(r.Height, h, 1e-5);
}

// Fetches shape k as the concrete type T. at() throws for an index past the end, so a missing
// shape ends the test with an exception instead of reading outside the list.
template <typename T> const T& ShapeAs(const CPrimitiveSymbol& s, size_t k)
{
    auto* object = dynamic_cast<const T*>(s.GetShapes().at(k).object.get());
    EXPECT_NE(object, nullptr) << "shape " << k;
    return *object;
}

// Runs f and returns the text of the CString it throws. Only CString is caught, so an exception of
// another type still leaves the function; without a throw the placeholder is returned, which then
// fails the comparison with a readable message.
std::string ThrownText(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CString& text)
    {
        return text.Str();
    }
    return "(nothing thrown)";
}

// Every test gets a new table and measurer, so symbol ids and set text widths don't carry over
// from one test to the next.
class SymbolBuilders : public ::testing::Test
{
  protected:
    SymbolTable table;
    FakeTextMeasurer measurer;
};
} // namespace

TEST_F(SymbolBuilders, ConnectorsByIdWithoutLabels)
{
    CPrimitiveSymbol& s = table.New(7);
    BuildStandardSymbol(s, "Thing", true);
    s.AddInputById(1, 2, 0, 0, 0);
    // A label without a description becomes the description, and no label is drawn.
    s.AddInputById(2, 9, kLevel, 0, 0);
    ASSERT_EQ(s.GetInputs().size(), 2u);
    EXPECT_EQ(s.GetInputs()[0]->x, 0);
    // A connector given by id n sits at y = 2n + 1, so id 1 is at 3 and id 2 at 5.
    EXPECT_EQ(s.GetInputs()[0]->y, 3);
    EXPECT_EQ(s.GetInputs()[0]->description, "");
    EXPECT_EQ(s.GetInputs()[1]->y, 5);
    EXPECT_EQ(s.GetInputs()[1]->type->GetTypeId(), 9);
    EXPECT_EQ(s.GetInputs()[1]->description, "Level");
    EXPECT_EQ(s.GetShapes().size(), 2u); // background and title only
}

TEST_F(SymbolBuilders, ConnectorsByIdWithLabels)
{
    CPrimitiveSymbol& s = table.New(7);
    BuildStandardSymbol(s, "Thing", true);
    s.AddInputById(2, 2, kLevel, kLevelDescription, 0.5f);
    s.AddOutputById(1, 15, kLevel, kLevelDescription, 0);
    EXPECT_EQ(s.GetInputs()[0]->description, "The level of the signal");
    EXPECT_EQ(s.GetOutputs()[0]->x, 9); // box width 11 - 2
    EXPECT_EQ(s.GetOutputs()[0]->y, 3);
    ASSERT_EQ(s.GetShapes().size(), 4u);
    // Both label flags share the foreground bit 1: 9 is 1 + 8 for the input label and 17 is 1 + 16
    // for the output label.
    EXPECT_EQ(s.GetShapes()[2].flags, 9);
    EXPECT_EQ(s.GetShapes()[3].flags, 17);
    const auto& in = ShapeAs<CGOStdPrimitiveInputLabel>(s, 2);
    // Labels keep the zero-based row, so connector id 2 has index 1.
    EXPECT_EQ(in.GetIndex(), 1);
    EXPECT_FLOAT_EQ(in.GetValue(), 0.5f);
    EXPECT_EQ(in.GetTextObj().GetText(), "Level");
    // A row's label starts 0.2 below the row's top: 2 + 2 x 1 + 0.2 = 4.2 for row 1. The width
    // stays 0 until a layout has measured the text.
    ExpectRect(in.GetRect(), 0, 4.2f, 0, 1.6f);
    EXPECT_EQ(ShapeAs<CGOStdPrimitiveOutputLabel>(s, 3).GetIndex(), 0);
}

TEST_F(SymbolBuilders, UnknownConnectorTypesThrowAndKeepWhatWasAdded)
{
    CPrimitiveSymbol& s = table.New(7);
    s.SetBox(-1, 0, 11, 11);
    s.AddInput(3, 2, "");
    EXPECT_EQ(ThrownText([&] { s.AddInput(5, 10, ""); }), "Symbol 7: input symbol 10 not found");
    EXPECT_EQ(ThrownText([&] { s.AddOutput(3, 52, ""); }), "Symbol 7: output symbol 52 not found");
    EXPECT_EQ(ThrownText([&] { s.AddOutputById(1, -1, 0, 0, 0); }),
              "Symbol 7: output symbol -1 not found");
    EXPECT_EQ(s.GetInputs().size(), 1u);
    EXPECT_TRUE(s.GetOutputs().empty());

    CPrimitiveSymbol& op = table.New(1000);
    // Type 3 would be accepted, but 19 is no known type here, so the builder stops at the second
    // input. The first input has been added by then and stays, which the count of 1 below
    // confirms.
    EXPECT_EQ(ThrownText([&] { BuildOperatorSymbol(op, 2, 19, 2, 0xFF000000, 0xFFFFFFFF, "Add"); }),
              "Symbol 1000: input symbol 19 not found");
    EXPECT_EQ(op.GetInputs().size(), 1u);
}

TEST_F(SymbolBuilders, GroupLabels)
{
    CPrimitiveSymbol& s = table.New(7);
    s.AddInputGroupLabel(2, 3, "Group");
    s.AddOutputGroupLabel(1, 1, "");
    ASSERT_EQ(s.GetShapes().size(), 2u);
    EXPECT_EQ(s.GetShapes()[0].flags, 33);
    EXPECT_EQ(s.GetShapes()[1].flags, 65);
    const auto& group = ShapeAs<CGOStdPrimitiveInputGroupLabel>(s, 0);
    // The label was given first id 2 and a count of 3, so it covers rows 1 to 3. Its height is two
    // units a row less 0.4, here 2 x 3 - 0.4 = 5.6.
    EXPECT_EQ(group.GetFirstIndex(), 1);
    EXPECT_EQ(group.GetCount(), 3);
    ExpectRect(group.GetRect(), 0, 4.2f, 0, 5.6f);
}

TEST_F(SymbolBuilders, StandardBoxAsBuilt)
{
    CPrimitiveSymbol& s = table.New(7);
    BuildStandardSymbol(s, kLevel, false);
    EXPECT_EQ(s.GetName(), "Level");
    // The box reaches one unit past the body on either side, so the box width of 11 leaves the
    // body 9 wide, as the background rectangle below shows.
    EXPECT_EQ(s.GetBox(), RectF(-1, 0, 11, 11));
    ASSERT_EQ(s.GetShapes().size(), 2u);
    EXPECT_EQ(s.GetShapes()[0].flags, 2);
    EXPECT_EQ(s.GetShapes()[0].object->GetKind(), kGOKindStdPrimitiveBackground);
    EXPECT_EQ(s.GetShapes()[0].object->GetColour(), 0xFF606060u);
    ExpectRect(s.GetShapes()[0].object->GetRect(), 0, 0, 9, 11);
    EXPECT_EQ(s.GetShapes()[1].flags, 5);
    const auto& title = ShapeAs<CGOStdPrimitiveTitle>(s, 1);
    EXPECT_EQ(title.GetNoBadge(), 0);
    EXPECT_EQ(title.GetTextObj().GetText(), "Level");
    ExpectRect(title.GetRect(), 0, 0, 9, 1.5f);

    CPrimitiveSymbol& unnamed = table.New(8);
    unnamed.SetName("old");
    // The unsigned zero goes in as a string table id, not as a text. It stands for no name and
    // must clear the one set before.
    BuildStandardSymbol(unnamed, 0u, true);
    EXPECT_EQ(unnamed.GetName(), "");
}

TEST_F(SymbolBuilders, LayoutFitsTheTitle)
{
    CPrimitiveSymbol& s = table.New(7);
    BuildStandardSymbol(s, "Title", true);
    s.AddInputById(1, 2, 0, 0, 0);
    s.AddOutput(3, 2, "");
    measurer.SetGridWidth("Title", 3.2f); // the title measures 3.2 + 1 = 4.2
    LayOutSymbolConnectors(&measurer, s);
    // The title's 4.2 is rounded up to the next whole unit, so the body is 5 wide. The height
    // follows the lowest connector: y = 3 plus 2 gives 5.
    ExpectRect(s.GetShapes()[0].object->GetRect(), 0, 0, 5, 5);
    ExpectRect(s.GetShapes()[1].object->GetRect(), 0, 0, 5, 1.5f);
    EXPECT_EQ(s.GetBox(), RectF(-1, 0, 7, 5));
    // AddOutput without an id had placed the output at x = 3; the layout moves it to the body's
    // right edge, while inputs stay at 0.
    EXPECT_EQ(s.GetOutputs()[0]->x, 5);
    EXPECT_EQ(s.GetInputs()[0]->x, 0);
    // The title text is measured in its own font at zoom 8.
    ASSERT_FALSE(measurer.Calls().empty());
    EXPECT_EQ(measurer.Calls().back().fontStyle, 9);
    // 8.8 pixels is the zoom 8 times a title size factor of 1.1.
    EXPECT_FLOAT_EQ(measurer.Calls().back().emPixels, 8.8f);
}

TEST_F(SymbolBuilders, LayoutFitsTheLabelsOfARow)
{
    // Measured widths (label texts plus their 1.75 of tab) of one row, and the body width W.
    struct Case
    {
        float title, inWidth, outWidth, gap;
        float bodyWidth;
    };
    // Without a gap the two label widths are added up. With one, the wider label counts twice,
    // which keeps the gap in the middle of the body. Either sum gets 2 more and loses its
    // fraction, and the body takes the larger of this and the title's width.
    const Case cases[] = {
        {2, 3.4f, 2.2f, 0, 7},     // 3.4 + 2.2 + 2 = 7.6, fraction dropped
        {2, 3.4f, 0, 1, 9},        // with a gap: 2 x 3.4 + 1 + 2 = 9.8
        {2, 1.75f, 3.0f, 0.5f, 8}, // 2 x 3.0 + 0.5 + 2 = 8.5
        {8, 1.75f, 2.5f, 0.5f, 8}, // 2 x 2.5 + 0.5 + 2 = 7.5: the title's 8 stays
        {8, 1.0f, 1.0f, 0, 8},
    };
    for (const Case& c : cases)
    {
        SymbolTable local;
        CPrimitiveSymbol& s = local.New(7);
        BuildStandardSymbol(s, "T", true);
        FakeTextMeasurer m;
        // The layout adds 1 to the title's text width and 1.75 to a label's. The measurer
        // therefore gets the widths of the case less these amounts, so that the sums come out at
        // the numbers in the table.
        m.SetGridWidth("T", c.title - 1);
        m.SetGridWidth("Level", c.inWidth - 1.75f);
        m.SetGridWidth("Other", c.outWidth - 1.75f);
        s.AddInputById(1, 2, kLevel, kLevelDescription, c.gap);
        if (c.outWidth > 0)
        {
            // AddOutputById takes its label from the string table. This label needs a text with a
            // width of its own, so the connector and the label are added separately, the label
            // with index 0 to tie it to the first output.
            s.AddOutput(3, 2, "");
            s.AddShape(kShapeForeground | kShapeOutputLabel,
                       std::make_unique<CGOStdPrimitiveOutputLabel>(0, "Other", 0));
        }
        LayOutSymbolConnectors(&m, s);
        SCOPED_TRACE(testing::Message() << c.inWidth << " " << c.outWidth << " " << c.gap);
        EXPECT_EQ(s.GetBox().Width, c.bodyWidth + 2);
        // Shapes 0 and 1 are the background and the title, so the input label is shape 2 and the
        // output label, where there is one, shape 3.
        EXPECT_EQ(s.GetShapes()[2].object->GetRect().X, 0); // the input label keeps its place
        if (c.outWidth > 0)
        {
            EXPECT_EQ(s.GetShapes()[3].object->GetRect().X,
                      c.bodyWidth); // anchored at the right edge
            EXPECT_EQ(s.GetOutputs()[0]->x, c.bodyWidth);
        }
    }
}

TEST_F(SymbolBuilders, LayoutOfGroupLabels)
{
    CPrimitiveSymbol& s = table.New(7);
    BuildStandardSymbol(s, "Title", true);
    for (int i = 1; i <= 3; ++i)
    {
        // Connectors without label texts add no shapes, so the group labels that follow become
        // shapes 2 to 5.
        s.AddInputById(i, 2, 0, 0, 0);
        s.AddOutputById(i, 2, 0, 0, 0);
    }
    s.AddInputGroupLabel(1, 3, "");
    s.AddOutputGroupLabel(1, 2, "");
    s.AddInputGroupLabel(2, 2, "Grp");    // 2.0 + 1.5 = 3.5 on rows 1 and 2
    s.AddOutputGroupLabel(1, 1, "Other"); // 1.0 + 1.5 = 2.5 on row 0
    measurer.SetGridWidth("Title", 5);    // W = 6
    measurer.SetGridWidth("Grp", 2);
    measurer.SetGridWidth("Other", 1);
    LayOutSymbolConnectors(&measurer, s);

    // The third row lies at y = 7 and the height is that plus 2, so 9. The title's 5 + 1 = 6 is
    // whole already and isn't rounded further, which gives a box width of 6 + 2 = 8.
    EXPECT_EQ(s.GetBox(), RectF(-1, 0, 8, 9));                        // maxY = 7
    ExpectRect(s.GetShapes()[2].object->GetRect(), 0, 2.2f, 6, 5.6f); // empty text: the full width
    ExpectRect(s.GetShapes()[3].object->GetRect(), 0, 2.2f, 6, 3.6f);
    // A group label with a text is only as wide as that text plus its tab. It starts on row 1 at 2
    // + 2 x 1 + 0.2 = 4.2 and is 2 x 2 - 0.4 = 3.6 high for two rows.
    ExpectRect(s.GetShapes()[4].object->GetRect(), 0, 4.2f, 3.5f, 3.6f);
    // An output group label ends at the body's right edge, so its x is 6 - 2.5 = 3.5.
    ExpectRect(s.GetShapes()[5].object->GetRect(), 3.5f, 2.2f, 2.5f, 1.6f);
}

TEST_F(SymbolBuilders, LayoutToleratesLabelsOutsideTheConnectorRows)
{
    CPrimitiveSymbol& s = table.New(7);
    BuildStandardSymbol(s, "Title", true);
    s.AddInputById(1, 2, 0, 0, 0);
    s.AddInputById(0, 2, kLevel, kLevelDescription, 3); // row -1
    s.AddInputGroupLabel(4, 3, "Far");                  // rows 3 to 5 of a one-row box
    measurer.SetGridWidth("Title", 3);
    LayOutSymbolConnectors(&measurer, s);
    // The title gives 3 + 1 = 4, hence a box of 6. The label on row -1 would ask for at least 2 x
    // 1.75 + 3 + 2 = 8.5 even with no text width, so the 6 shows that it has no say. The height of
    // 5 comes from the one regular row at y = 3; the group label on rows 3 to 5 doesn't stretch
    // it.
    EXPECT_EQ(s.GetBox(), RectF(-1, 0, 6, 5));
}

TEST_F(SymbolBuilders, LayoutNeedsAStandardBox)
{
    CPrimitiveSymbol& empty = table.New(1);
    EXPECT_THROW(LayOutSymbolConnectors(&measurer, empty), int);
    CPrimitiveSymbol& small = table.New(2);
    // This builder adds a single shape, a rounded rectangle, and so lacks the background and title
    // that the layout works on.
    BuildOneInOneOutSymbol(small, 2, 2, "x");
    // EXPECT_THROW checks just the type of the exception, so the value 42 needs a catch of its
    // own.
    try
    {
        LayOutSymbolConnectors(&measurer, small);
        ADD_FAILURE();
    }
    catch (int code)
    {
        EXPECT_EQ(code, 42);
    }
    // Without a measurer nothing is laid out.
    CPrimitiveSymbol& s = table.New(3);
    BuildStandardSymbol(s, "Title", true);
    s.AddOutput(3, 2, "");
    LayOutSymbolConnectors(nullptr, s);
    EXPECT_EQ(s.GetBox(), RectF(-1, 0, 11, 11));
    EXPECT_EQ(s.GetOutputs()[0]->x, 9);
    // The same empty symbol threw above. With a null measurer the layout returns before it looks
    // at the shapes, so no exception comes here.
    LayOutSymbolConnectors(nullptr, empty);
}

TEST_F(SymbolBuilders, OperatorWithoutIconDrawsItsText)
{
    CPrimitiveSymbol& s = table.New(11);
    BuildOperatorSymbol(s, 2, 3, 2, 0xFF203040, 0xFFE0E0E0, "Max");
    EXPECT_EQ(s.GetName(), "");
    EXPECT_EQ(s.GetBox(), RectF(-1, 0, 6, 4));
    ASSERT_EQ(s.GetInputs().size(), 2u);
    EXPECT_EQ(s.GetInputs()[1]->y, 3);
    EXPECT_EQ(s.GetInputs()[1]->type->GetTypeId(), 3);
    EXPECT_EQ(s.GetOutputs()[0]->x, 4);
    // The output sits at y = 2, level with the centre of the disc, which spans 1 to 3 both ways.
    EXPECT_EQ(s.GetOutputs()[0]->y, 2);
    ASSERT_EQ(s.GetShapes().size(), 2u);
    EXPECT_EQ(s.GetShapes()[0].flags, 0);
    EXPECT_EQ(s.GetShapes()[0].object->GetColour(), 0xFF203040u);
    ExpectRect(s.GetShapes()[0].object->GetRect(), 1, 1, 2, 2);
    EXPECT_EQ(s.GetShapes()[1].flags, 1);
    const auto& text = ShapeAs<CGOSingleLineText>(s, 1);
    EXPECT_EQ(text.GetText(), "Max");
    EXPECT_EQ(text.GetColour(), 0xFFE0E0E0u);
    EXPECT_EQ(text.GetHAlign(), 1);
    EXPECT_EQ(text.GetFontStyle(), 12);
    EXPECT_FLOAT_EQ(text.GetSizeFactor(), 1.375f);
    // The text rectangle is the disc's, moved right and down by 0.1.
    ExpectRect(text.GetRect(), 1.1f, 1.1f, 2, 2);
}

TEST_F(SymbolBuilders, OperatorIcons)
{
    // Each row names an operator, the kinds of the shapes that make up its icon and the pen width
    // expected of the first line. Names are matched with their case: "add" is not "Add", so it
    // falls back to a single text shape of kind 14.
    struct Case
    {
        const char* op;
        std::vector<int> kinds; // after the disc
        float firstWidth;
    };
    const Case cases[] = {
        {"Add", {5, 5}, 0.2f},      {"Sub", {5}, 0.2f},         {"Div", {5}, 0.2f},
        {"Mult", {5, 5}, 0.2f},     {"Mod", {5, 4, 4}, 0.2f},   {"Pow", {5, 5}, 0.2f},
        {"<", {5, 5}, 0.1f},        {"<<", {5, 5, 5, 5}, 0.1f}, {"<=", {5, 5, 5}, 0.1f},
        {">", {5, 5}, 0.1f},        {">>", {5, 5, 5, 5}, 0.1f}, {">=", {5, 5, 5}, 0.1f},
        {"Or", {5, 5}, 0.2f},       {"Xor", {4, 4, 5, 5}, 0},   {"BitOr", {5}, 0.2f},
        {"Atan2", {1, 5, 5}, 0.2f}, {"Hypot", {5, 5, 5}, 0.1f}, {"add", {14}, 0},
    };
    for (const Case& c : cases)
    {
        SymbolTable local;
        CPrimitiveSymbol& s = local.New(20);
        BuildOperatorSymbol(s, 2, 2, 2, 0xFFFFFFFF, 0xFF000000, c.op);
        ASSERT_EQ(s.GetShapes().size(), c.kinds.size() + 1) << c.op;
        for (size_t k = 0; k < c.kinds.size(); ++k)
        {
            // Shape 0 is the disc, so the icon's shape k is at k + 1.
            const SymbolShape& shape = s.GetShapes()[k + 1];
            EXPECT_EQ(shape.object->GetKind(), c.kinds[k]) << c.op << " " << k;
            EXPECT_EQ(shape.flags, c.kinds[k] == kGOKindEllipseFilled ? 0 : 1) << c.op << " " << k;
        }
        // Only a first shape that is a CGOLine has its pen width compared; for the others
        // firstWidth has no effect.
        if (auto* line = dynamic_cast<const CGOLine*>(s.GetShapes()[1].object.get()))
        {
            EXPECT_FLOAT_EQ(line->GetPenWidth(), c.firstWidth) << c.op;
        }
    }
}

TEST_F(SymbolBuilders, OperatorIconDetails)
{
    CPrimitiveSymbol& xorSymbol = table.New(1);
    BuildOperatorSymbol(xorSymbol, 2, 2, 2, 0xFF102030, 0xFFF0E0D0, "Xor");
    EXPECT_EQ(xorSymbol.GetShapes()[1].object->GetColour(), 0xFFF0E0D0u);
    // The second shape takes the fill colour of the disc and is drawn after the first, so it
    // covers what it overlaps with the disc's own colour.
    EXPECT_EQ(xorSymbol.GetShapes()[2].object->GetColour(), 0xFF102030u);
    // A horizontal line from 1.6 to 2.4 at y = 2, centred on the disc's middle (2, 2).
    ExpectRect(xorSymbol.GetShapes()[3].object->GetRect(), 1.6f, 2, 0.8f, 0);

    CPrimitiveSymbol& atan2 = table.New(2);
    BuildOperatorSymbol(atan2, 2, 2, 2, 0xFF000000, 0xFFFFFFFF, "Atan2");
    const auto& arc = ShapeAs<CGOArc>(atan2, 1);
    // The arc runs from 50 to 50 + 260 = 310 degrees, which leaves 100 degrees open, evenly about
    // the 0 degree direction on the right.
    EXPECT_FLOAT_EQ(arc.GetStartAngle(), 50);
    EXPECT_FLOAT_EQ(arc.GetSweepAngle(), 260);
    ExpectRect(arc.GetRect(), 1.485f, 1.55f, 0.7f, 0.9f);

    // Hypot: the thin lines take the line colour moved 40 % towards the fill colour, per
    // channel and truncated: alpha 0x80 + 0x7F x 0.4 = 178.8 -> 0xB2, red 0x10 + 0xE0 x 0.4 =
    // 105.6 -> 0x69, green stays 0x80, blue 0x20 - 0x20 x 0.4 = 19.2 -> 0x13.
    CPrimitiveSymbol& hypot = table.New(3);
    BuildOperatorSymbol(hypot, 2, 2, 2, 0xFFF08000, 0x80108020, "Hypot");
    EXPECT_EQ(hypot.GetShapes()[1].object->GetColour(), 0xB2698013u);
    EXPECT_EQ(hypot.GetShapes()[2].object->GetColour(), 0xB2698013u);
    EXPECT_EQ(hypot.GetShapes()[3].object->GetColour(), 0x80108020u);
    EXPECT_FLOAT_EQ(ShapeAs<CGOLine>(hypot, 3).GetPenWidth(), 0.2f);
}

TEST_F(SymbolBuilders, ConversionIcons)
{
    CPrimitiveSymbol& rising = table.New(1);
    BuildConversionIconSymbol(rising, 15, 9, "B2T", 7);
    EXPECT_EQ(rising.GetName(), "B2T");
    EXPECT_EQ(rising.GetBox(), RectF(-1, 0, 7, 4));
    EXPECT_EQ(rising.GetInputs()[0]->y, 2);
    // As with the other boxes the body is 2 narrower than the given width: 7 leaves 5, and the
    // output sits on that edge.
    EXPECT_EQ(rising.GetOutputs()[0]->x, 5);
    ASSERT_EQ(rising.GetShapes().size(), 4u);
    ExpectRect(rising.GetShapes()[0].object->GetRect(), 0, 1, 5, 1.6f);
    EXPECT_EQ(rising.GetShapes()[0].object->GetColour(), 0xFF808080u);
    ExpectRect(rising.GetShapes()[2].object->GetRect(), 2.5f, 2, 0, -0.6f); // the edge rises
    EXPECT_EQ(rising.GetShapes()[3].object->GetColour(), 0xFFFFFFFFu);

    CPrimitiveSymbol& falling = table.New(2);
    BuildConversionIconSymbol(falling, 15, 9, "B2F", 7);
    // The same edge at x = 2.5 as for B2T, but drawn from 1.4 down to 2, so the height turns
    // positive. The sign of the height is the only thing that tells the two directions apart.
    ExpectRect(falling.GetShapes()[2].object->GetRect(), 2.5f, 1.4f, 0, 0.6f);

    CPrimitiveSymbol& text = table.New(3);
    BuildConversionIconSymbol(text, 2, 3, "F2I", 8);
    // A conversion that has no edge icon gets the body and one text shape in place of the three
    // lines.
    ASSERT_EQ(text.GetShapes().size(), 2u);
    const auto& label = ShapeAs<CGOSingleLineText>(text, 1);
    EXPECT_EQ(label.GetText(), "F2I");
    ExpectRect(label.GetRect(), 0, 1.1f, 6, 1.6f);
    EXPECT_FLOAT_EQ(label.GetSizeFactor(), 1.1f);
}

TEST_F(SymbolBuilders, EditAndSmallSymbols)
{
    CPrimitiveSymbol& edit = table.New(1);
    BuildEditSymbol(edit, 2, 2, 0xFF336699, "Edit", 10);
    EXPECT_EQ(edit.GetName(), "Edit");
    EXPECT_EQ(edit.GetBox(), RectF(-1, -1, 10, 4));
    EXPECT_EQ(edit.GetInputs()[0]->y, 1);
    EXPECT_EQ(edit.GetOutputs()[0]->x, 8);
    // GetNamedArea answers with a pointer, so the test stops here if the area is missing and
    // doesn't dereference null on the next line.
    ASSERT_NE(edit.GetNamedArea("editArea"), nullptr);
    // The area keeps one unit free at each end of the 8 wide body, so it runs from 1 to 7.
    EXPECT_EQ(*edit.GetNamedArea("editArea"), RectF(1, 0, 6, 2));
    ASSERT_EQ(edit.GetShapes().size(), 2u);
    ExpectRect(edit.GetShapes()[0].object->GetRect(), 0, -0.4f, 8, 2.8f);
    EXPECT_EQ(edit.GetShapes()[0].object->GetColour(), 0xFF336699u);
    EXPECT_EQ(edit.GetShapes()[1].object->GetColour(), 0xFFFFFFFFu);

    CPrimitiveSymbol& one = table.New(2);
    BuildOneInOneOutSymbol(one, 2, 3, "Int");
    EXPECT_EQ(one.GetBox(), RectF(-1, 0, 6, 2));
    EXPECT_EQ(one.GetOutputs()[0]->x, 4);
    ASSERT_EQ(one.GetShapes().size(), 1u);
    EXPECT_EQ(one.GetShapes()[0].object->GetKind(), kGOKindRoundRectFilled);
    // The body is 0.4 inside the box at the top and bottom: 2 - 2 x 0.4 = 1.2 high.
    ExpectRect(one.GetShapes()[0].object->GetRect(), 0, 0.4f, 4, 1.2f);

    CPrimitiveSymbol& box = table.New(3);
    BuildTextBoxConverterSymbol(box, 2, 2, "Conv");
    ASSERT_EQ(box.GetOutputs().size(), 2u);
    // The converter has a second output of type 1, whatever types are passed for the others,
    // placed at the body's right edge at y = 3.
    EXPECT_EQ(box.GetOutputs()[1]->type->GetTypeId(), 1);
    EXPECT_EQ(box.GetOutputs()[1]->x, 4);
    EXPECT_EQ(box.GetOutputs()[1]->y, 3);
    ExpectRect(ShapeAs<CGOSingleLineText>(box, 1).GetRect(), 0.125f, 0.55f, 4, 1.2f);
}

TEST_F(SymbolBuilders, ModuleInputsAndOutputsTakeTheColourOfTheirType)
{
    struct Case
    {
        int type;
        Gdiplus::ARGB colour;
    };
    // Several types share a colour, and input and output symbols must agree on it. Type 5 differs
    // from its neighbours in the list in having equal red, green and blue.
    const Case cases[] = {
        {1, 0xFF006000}, {2, 0xFF006000},  {3, 0xFF006000},  {9, 0xFF006000},  {5, 0xFF606060},
        {7, 0xFF606000}, {8, 0xFF606000},  {13, 0xFF606000}, {16, 0xFF606000}, {4, 0xFF600000},
        {6, 0xFF404080}, {20, 0xFF404040}, {21, 0xFF404040}, {15, 0xFF000000}, {39, 0xFF000000},
    };
    for (const Case& c : cases)
    {
        SymbolTable local;
        CPrimitiveSymbol& in = local.New(2);
        BuildModuleInputSymbol(in, c.type, "In");
        EXPECT_EQ(in.GetShapes()[0].object->GetColour(), c.colour) << c.type;
        CPrimitiveSymbol& out = local.New(4);
        BuildModuleOutputSymbol(out, c.type, "Out");
        EXPECT_EQ(out.GetShapes()[0].object->GetColour(), c.colour) << c.type;
    }
    SymbolTable local;
    CPrimitiveSymbol& in = local.New(2);
    BuildModuleInputSymbol(in, 2, "In");
    EXPECT_EQ(in.GetBox(), RectF(-1, 0, 8, 2));
    EXPECT_TRUE(in.GetInputs().empty());
    EXPECT_EQ(in.GetOutputs()[0]->x, 6);
    EXPECT_EQ(in.GetOutputs()[0]->y, 1);
    // The input module has no input connector, so its shape starts at -1, the left end of the box,
    // and ends at its output at x = 6. The output module below is the mirror case and runs from
    // its input at 0 to 7.
    ExpectRect(in.GetShapes()[0].object->GetRect(), -1, 0, 7, 2);
    ExpectRect(ShapeAs<CGOSingleLineText>(in, 1).GetRect(), 0.5f, 0.1f, 4.5f, 2);
    EXPECT_FLOAT_EQ(ShapeAs<CGOSingleLineText>(in, 1).GetSizeFactor(), 1.65f);
    CPrimitiveSymbol& out = local.New(4);
    BuildModuleOutputSymbol(out, 2, "Out");
    EXPECT_EQ(out.GetInputs()[0]->x, 0);
    ExpectRect(out.GetShapes()[0].object->GetRect(), 0, 0, 7, 2);
    ExpectRect(ShapeAs<CGOSingleLineText>(out, 1).GetRect(), 1.5f, 0.1f, 4, 2);
}
