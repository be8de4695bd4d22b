/*
 * Tests the table of primitive symbols and what a single symbol holds: tags, named areas,
 * connectors and shapes. Tests that create or change symbols do so in a table of their own, not in
 * the one GetPrimitiveSymbol reads. Shapes that record their calls show the order, colour and
 * offset of both drawing passes without a graphics target. The test that swaps the text measurer
 * factory has to put the previous one back, as later tests would otherwise run with the fake.
 */
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "gui/CGOShapes.h"
#include "tests/support/FakeTextMeasurer.h"
#include "tests/support/RecordingShape.h"
#include "tests/support/SymbolTable.h"

#include <gtest/gtest.h>

#include <climits>

using Gdiplus::RectF;

TEST(PrimitiveSymbolTable, LookupBounds)
{
    // Id 0 counts as no symbol, and 1200 is the first id past the end.
    for (int id : {0, -5, 1200, INT_MIN, INT_MAX})
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
    EXPECT_EQ(GetPrimitiveSymbol(1199), GetPrimitiveSymbolTable()[1199]);
    // Repeated calls must return the same table and not build another.
    EXPECT_EQ(GetPrimitiveSymbolTable(), GetPrimitiveSymbolTable());
}

TEST(PrimitiveSymbolTable, NewSymbolChecksTheTableSize)
{
    SymbolTable table;
    for (int id : {1200, 5000, -1, INT_MIN})
    {
        try
        {
            NewPrimitiveSymbol(table.slots, id);
            // Reached only if nothing was thrown; the error is a CString, not a std::exception.
            ADD_FAILURE() << "no exception for " << id;
        }
        catch (const CString& text)
        {
            EXPECT_EQ(text, "Symbols array is too small");
        }
    }
    CPrimitiveSymbol* symbol = NewPrimitiveSymbol(table.slots, 1199);
    // The new symbol is stored in its slot as well as returned, so the table and the caller share
    // one object.
    EXPECT_EQ(table.slots[1199], symbol);
    EXPECT_EQ(symbol->GetTypeId(), 1199);
    EXPECT_EQ(symbol->GetName(), "");
    EXPECT_TRUE(symbol->GetInputs().empty() && symbol->GetShapes().empty());
    // A second row for the same id replaces the first (which is deleted, not leaked).
    CPrimitiveSymbol* again = NewPrimitiveSymbol(table.slots, 1199);
    EXPECT_EQ(table.slots[1199], again);
}

TEST(PrimitiveSymbolTable, BuildCreatesAMeasurerOutsideTheExportedModes)
{
    SymbolTable table;
    // The counter is global, so it is reset here to count this build alone.
    g_fakeMeasurersMade = 0;
    TextMeasurerFactory previous = SetTextMeasurerFactory(MakeCountedFakeMeasurer);
    BuildPrimitiveSymbols(table.slots);
    SetTextMeasurerFactory(previous);
    EXPECT_EQ(g_fakeMeasurersMade, 1);

    // Without a factory the catalogue gets no measurer, and the build still succeeds.
    SetTextMeasurerFactory(nullptr);
    EXPECT_EQ(CreateTextMeasurer(), nullptr);
    BuildPrimitiveSymbols(table.slots);
    SetTextMeasurerFactory(previous);
}

TEST(PrimitiveSymbol, TagsAreCaseSensitiveAndTheLastOneIsKept)
{
    SymbolTable table;
    CPrimitiveSymbol& s = table.New(5);
    EXPECT_EQ(s.GetLastTag(), "");
    EXPECT_FALSE(s.HasTag(""));
    s.AddTag("rel");
    s.AddTag("Maths");
    // Adding a tag the symbol already has still makes it the last one, so the result below is
    // "rel" and not "Maths".
    s.AddTag("rel");
    EXPECT_TRUE(s.HasTag("rel"));
    EXPECT_FALSE(s.HasTag("Rel"));
    // A tag matches as a whole, not by its beginning.
    EXPECT_FALSE(s.HasTag("re"));
    EXPECT_EQ(s.GetLastTag(), "rel");
    // The category list is not filled by tags.
    EXPECT_FALSE(s.HasCategory("Maths"));
}

TEST(PrimitiveSymbol, NamedAreasAndConnectorTypes)
{
    SymbolTable table;
    CPrimitiveSymbol& s = table.New(9);
    EXPECT_EQ(s.GetNamedArea("editArea"), nullptr);
    s.SetNamedArea(RectF(1, 0, 4, 2), "editArea");
    // A second area with the same name replaces the first.
    s.SetNamedArea(RectF(2, 3, 5, 6), "editArea");
    ASSERT_NE(s.GetNamedArea("editArea"), nullptr);
    EXPECT_EQ(*s.GetNamedArea("editArea"), RectF(2, 3, 5, 6));
    EXPECT_EQ(s.GetNamedArea("EditArea"), nullptr);

    s.SetBox(-1, 0, 11, 11);
    s.AddInput(3, 2, "value");
    s.AddOutput(3, 9, "done");
    // Type 2 is found through the input and type 9 through the output, so both lists are searched.
    EXPECT_TRUE(s.UsesConnectorType(2));
    EXPECT_TRUE(s.UsesConnectorType(9));
    EXPECT_FALSE(s.UsesConnectorType(15));
    // The connector points to the shared symbol of the type table, not to a copy.
    EXPECT_EQ(s.GetInputs()[0]->type, GetConnectorTypeSymbol(2));
    EXPECT_EQ(s.GetInputs()[0]->description, "value");
}

TEST(PrimitiveSymbol, ShadowPassShadowsOnlyWhatIsNotForeground)
{
    SymbolTable table;
    CPrimitiveSymbol& s = table.New(3);
    std::vector<DrawCall> log;
    s.AddShape(kShapeBackground, std::make_unique<RecordingShape>(log, 0xFF606060));
    s.AddShape(kShapeForeground | kShapeTitle, std::make_unique<RecordingShape>(log, 0xFFFFFFFF));
    s.AddShape(kShapeForeground | kShapeInputLabel,
               std::make_unique<RecordingShape>(log, 0xFF808080));
    s.AddShape(0, std::make_unique<RecordingShape>(log, 0x80FF0000));

    // Only the foreground flag exempts a shape from the shadow; the first and last shapes lack it.
    // Their alpha is halved, FF to 7F and 80 to 40, and they move by 0.4, while the other two keep
    // their colour and place.
    s.DrawShapes(nullptr, 8, 10, 20, true);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].colour, 0x7F808080u);
    EXPECT_FLOAT_EQ(log[0].offset.X, 10.4f);
    EXPECT_FLOAT_EQ(log[0].offset.Y, 20.4f);
    EXPECT_EQ(log[1].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(log[1].offset.X, 10);
    EXPECT_EQ(log[2].colour, 0xFF808080u);
    EXPECT_EQ(log[3].colour, 0x40808080u); // a filled icon shape casts a shadow too
    for (const DrawCall& call : log)
        EXPECT_FLOAT_EQ(call.zoom, 8);

    log.clear();
    // Without the shadow pass all four shapes are drawn in their own colours, in the order they
    // were added.
    s.DrawShapes(nullptr, 2, 0, 0, false);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].colour, 0xFF606060u);
    EXPECT_EQ(log[3].colour, 0x80FF0000u);
}
