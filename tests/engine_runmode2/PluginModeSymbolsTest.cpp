/*
 * Checks what primitive symbols still hold when the run mode is 2: names, tags, connectors, named
 * areas and boxes are set, while the shape lists stay empty and no text is measured. Connector
 * glyphs are the exception and are built here too. Nothing in these tests sets the mode, so the
 * first test confirms the condition on which the others rest.
 */
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CPrimitiveSymbolBuilders.h"
#include "platform/app/RunMode.h"
#include "tests/support/FakeTextMeasurer.h"
#include "tests/support/SymbolTable.h"

#include <gtest/gtest.h>

using Gdiplus::RectF;

TEST(PluginModeSymbols, RunsInThePluginMode)
{
    ASSERT_EQ(GetRunMode(), 2);
}

TEST(PluginModeSymbols, StandardBoxHasNoShapesAndIsNotLaidOut)
{
    SymbolTable table;
    CPrimitiveSymbol& s = table.New(7);
    BuildStandardSymbol(s, "Title", true);
    s.AddInputById(1, 2, 1, 2, 0.5f);
    s.AddOutputById(1, 2, 1, 0, 0);
    s.AddInputGroupLabel(1, 1, "Group");
    s.AddTag("rel");
    EXPECT_TRUE(s.GetShapes().empty());
    EXPECT_EQ(s.GetName(), "Title");
    EXPECT_TRUE(s.HasTag("rel"));
    ASSERT_EQ(s.GetInputs().size(), 1u);
    // The calls above passed ids and no text, so both descriptions come from a lookup.
    EXPECT_EQ(s.GetInputs()[0]->description, "The level of the signal");
    EXPECT_EQ(s.GetOutputs()[0]->description, "Level");

    FakeTextMeasurer measurer;
    LayOutSymbolConnectors(&measurer, s); // no shapes, yet no exception either
    EXPECT_EQ(s.GetBox(), RectF(-1, 0, 11, 11));
    EXPECT_EQ(s.GetOutputs()[0]->x, 9);
    // Neither the title nor the group label reached the measurer, although one was supplied.
    EXPECT_TRUE(measurer.Calls().empty());
}

TEST(PluginModeSymbols, BuildersSetEverythingButShapes)
{
    SymbolTable table;
    CPrimitiveSymbol& edit = table.New(1);
    BuildEditSymbol(edit, 2, 2, 0xFF336699, "Edit", 10);
    // Fatal on null, because the next line dereferences the area.
    ASSERT_NE(edit.GetNamedArea("editArea"), nullptr);
    EXPECT_EQ(*edit.GetNamedArea("editArea"), RectF(1, 0, 6, 2));
    EXPECT_EQ(edit.GetBox(), RectF(-1, -1, 10, 4));

    CPrimitiveSymbol& op = table.New(2);
    BuildOperatorSymbol(op, 2, 2, 2, 0xFF000000, 0xFFFFFFFF, "Atan2");
    CPrimitiveSymbol& conv = table.New(3);
    BuildConversionIconSymbol(conv, 15, 9, "B2T", 7);
    CPrimitiveSymbol& module = table.New(4);
    BuildModuleInputSymbol(module, 2, "In");
    for (CPrimitiveSymbol* s : {&edit, &op, &conv, &module})
    {
        EXPECT_TRUE(s->GetShapes().empty());
        EXPECT_FALSE(s->GetOutputs().empty());
    }
    EXPECT_EQ(op.GetInputs().size(), 2u);
}

TEST(PluginModeSymbols, BuildMeasuresNothing)
{
    SymbolTable table;
    TextMeasurerFactory previous = SetTextMeasurerFactory(MakeCountedFakeMeasurer);
    BuildPrimitiveSymbols(table.slots);
    // Restored before the check, so that a failure cannot leave the counting factory installed for
    // later tests.
    SetTextMeasurerFactory(previous);
    EXPECT_EQ(g_fakeMeasurersMade, 0);
}

TEST(PluginModeSymbols, ConnectorGlyphsAreBuiltInEveryMode)
{
    ASSERT_NE(GetConnectorTypeSymbol(6), nullptr);
    EXPECT_EQ(GetConnectorTypeSymbol(6)->GetGlyph().size(), 3u);
}
