// The catalogue as the editor builds it: the shapes of standard, builder and custom rows with
// their flags, labels at the slots the rows give, group labels, and the layout of standard
// boxes with the fake text measurer.
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"
#include "tests/support/FakeTextMeasurer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> Flags(const CPrimitiveSymbol& s)
{
    std::vector<int> flags;
    for (const SymbolShape& shape : s.GetShapes())
        flags.push_back(shape.flags);
    return flags;
}

int CountFlags(const CPrimitiveSymbol& s, int flag)
{
    int n = 0;
    for (const SymbolShape& shape : s.GetShapes())
        n += shape.flags == flag;
    return n;
}
} // namespace

TEST(EditorCatalogue, BuildsInTheEditorWithTheFakeMeasurer)
{
    ASSERT_EQ(GetRunMode(), 0);
    ASSERT_NE(GetPrimitiveSymbol(12), nullptr);
    EXPECT_EQ(g_fakeMeasurersMade, 1);
}

TEST(EditorCatalogue, StandardRowHasBackgroundTitleAndLabels)
{
    auto* s = GetPrimitiveSymbol(12);
    EXPECT_EQ(Flags(*s), (std::vector<int>{2, 5, 9, 9, 9, 9, 17}));
    // Laid out: at least the built width, outputs at the body's right edge.
    EXPECT_GE(s->GetBox().Width, 11);
    EXPECT_EQ(s->GetOutputs()[0]->x, s->GetBox().Width - 2);
    EXPECT_EQ(s->GetBox().Height, 9 + 2); // the last input sits at 9
}

TEST(EditorCatalogue, ConnectorsWithOnlyALabelIdDrawNoLabel)
{
    // 472's output names a label id alone; 556 has two labelled inputs and a bare output.
    EXPECT_EQ(Flags(*GetPrimitiveSymbol(472)), (std::vector<int>{2, 5}));
    EXPECT_EQ(Flags(*GetPrimitiveSymbol(556)), (std::vector<int>{2, 5, 9, 9}));
}

TEST(EditorCatalogue, SlotGapsAndLabelExtrasOfTheLabJackRow)
{
    auto* s = GetPrimitiveSymbol(1013);
    EXPECT_EQ(CountFlags(*s, 9), 27);
    EXPECT_EQ(CountFlags(*s, 17), 22);
    EXPECT_EQ(s->GetInputs()[9]->y, 23);
    EXPECT_EQ(s->GetOutputs()[2]->y, 19);
    EXPECT_EQ(s->GetBox().Height, 2 * 28 + 1 + 2); // the lowest slot is 28
    for (const auto& out : s->GetOutputs())
        EXPECT_EQ(out->x, s->GetBox().Width - 2);
}

TEST(EditorCatalogue, GroupLabelsOfTheWiimoteInfraredRow)
{
    auto* s = GetPrimitiveSymbol(584);
    EXPECT_EQ(CountFlags(*s, 65), 4);
    EXPECT_EQ(CountFlags(*s, 33), 0);
    EXPECT_EQ(CountFlags(*s, 17), 13);
    EXPECT_EQ(CountFlags(*GetPrimitiveSymbol(1029), 33), 4);
    EXPECT_EQ(CountFlags(*GetPrimitiveSymbol(1093), 33), 1);
    EXPECT_EQ(CountFlags(*GetPrimitiveSymbol(1093), 65), 8);
}

TEST(EditorCatalogue, BuilderAndCustomRowsDrawTheirIcons)
{
    // Operator: circle (0) and a glyph of lines (1); module input: bar and name.
    auto flags = Flags(*GetPrimitiveSymbol(15));
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.front(), 0);
    for (size_t i = 1; i < flags.size(); ++i)
        EXPECT_EQ(flags[i], 1);
    EXPECT_EQ(Flags(*GetPrimitiveSymbol(1)), (std::vector<int>{0}));
    EXPECT_EQ(Flags(*GetPrimitiveSymbol(6)), (std::vector<int>{0, 1}));
    EXPECT_EQ(Flags(*GetPrimitiveSymbol(17)), (std::vector<int>{2, 5, 17, 0, 0}));
    EXPECT_EQ(Flags(*GetPrimitiveSymbol(248)), (std::vector<int>{0, 1, 1, 1, 1}));
    // Custom rows are not laid out.
    EXPECT_EQ(GetPrimitiveSymbol(1057)->GetBox().Width, 6);
    EXPECT_EQ(GetPrimitiveSymbol(22)->GetBox().Width, 24);
}

TEST(EditorCatalogue, LabelShapesNeverOutnumberTheConnectors)
{
    for (int id = 1; id < kPrimitiveSymbolCount; ++id)
    {
        auto* s = GetPrimitiveSymbol(id);
        if (!s)
            continue;
        EXPECT_LE(CountFlags(*s, 9), int(s->GetInputs().size())) << id;
        EXPECT_LE(CountFlags(*s, 17), int(s->GetOutputs().size())) << id;
    }
}
