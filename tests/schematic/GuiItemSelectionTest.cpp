// A GUI item record maps its module GUI's panel rectangle through the view transforms
// between the GUI and the edited panel, and back.
#include "tests/support/ModelTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "schematic/GuiItemSelection.h"

#include <gtest/gtest.h>

namespace
{
// Checks reading, writing, shifting and edge-flagging a module GUI's view rectangle through a
// GuiItemSelection, which pairs the GUI with a list of transforms. Scale is a minimal transform
// with an exact inverse path, and the fixture gives each test its own engine, a captioned module
// and a GUI inside it. Tests change the rectangle through the free functions and then look at
// GetViewRect on the GUI itself, so a mistake in one direction of the mapping is not hidden by the
// other.
struct Scale : IGuiItemTransform
{
    explicit Scale(float f) : s(f) {}
    // The whole Area is built before out is written, so out and in may be the same object.
    Area* TransformArea(Area* out, const Area* in) override
    {
        *out = Area{in->x * s, in->y * s, in->width * s, in->height * s};
        return out;
    }
    // Divides by the factor, so s must not be zero.
    Area* InverseTransformArea(Area* out, const Area* in) override
    {
        *out = Area{in->x / s, in->y / s, in->width / s, in->height / s};
        return out;
    }
    float s;
};

struct GuiItemTest : testing::Test
{
    GuiItemTest()
    {
        module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 10, 4));
        module->m_caption = "Knob";
        gui = modeltest::Place(module,
                               static_cast<CInstModuleGui*>(CreateComponent(
                                   module, CInstModuleGui::kFrontPanelTypeId, &t.engine, 2, 2)));
        SetModuleGuiViewRect(gui, true, Gdiplus::RectF(10, 10, 40, 20));
    }
    modeltest::TestEngine t;
    CInstCustom* module = nullptr;
    CInstModuleGui* gui = nullptr;
};

void ExpectArea(const Area& a, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(a.x, x);
    EXPECT_FLOAT_EQ(a.y, y);
    EXPECT_FLOAT_EQ(a.width, w);
    EXPECT_FLOAT_EQ(a.height, h);
}
} // namespace

TEST_F(GuiItemTest, WithoutTransformsTheViewRectangleIsReadAndWrittenUnchanged)
{
    const GuiItemSelection item{gui, {}};
    ExpectArea(GetGuiItemArea(item), 10, 10, 40, 20);
    ApplyGuiItemArea(item, Area{3, 4, 12, 6});
    const Gdiplus::RectF r = gui->GetViewRect();
    EXPECT_EQ(r, Gdiplus::RectF(3, 4, 12, 6));
    EXPECT_EQ(GetGuiItemModuleName(item), CString("Knob"));
}

TEST_F(GuiItemTest, AScaleOfTwoDoublesTheAreaAndApplyingItRestoresTheRectangle)
{
    Scale scale(2);
    const GuiItemSelection item{gui, {&scale}};
    ExpectArea(GetGuiItemArea(item), 20, 20, 80, 40);
    // The area read is (20, 20, 80, 40); writing it back halves each value to (10, 10, 40, 20).
    // Halving and doubling are exact in float, so plain equality works below.
    ApplyGuiItemArea(item, GetGuiItemArea(item));
    EXPECT_EQ(gui->GetViewRect(), Gdiplus::RectF(10, 10, 40, 20));
}

TEST_F(GuiItemTest, OffsetAllSkipsEmptyRecordsAndMovesTheRestInPanelUnits)
{
    Scale scale(2);
    const std::vector<GuiItemSelection> items{GuiItemSelection{}, GuiItemSelection{gui, {&scale}}};
    // The offset is given on the scaled side, so it is halved on its way to the GUI: x becomes 10
    // + 4 / 2 = 12 and y becomes 10 - 2 / 2 = 9, while the size stays.
    OffsetGuiItems(items, 4, -2);
    EXPECT_EQ(gui->GetViewRect(), Gdiplus::RectF(12, 9, 40, 20));
    // A record without a GUI answers with a zero area, an empty name and no alignment, even when
    // the mask asks for four bits at once.
    ExpectArea(GetGuiItemArea(items[0]), 0, 0, 0, 0);
    EXPECT_EQ(GetGuiItemModuleName(items[0]), CString());
    EXPECT_FALSE(GuiItemHasEdgeAlignment(items[0], 0x0F));
}

TEST_F(GuiItemTest, EdgeAlignmentBitsAreSetAndClearedOnTheGui)
{
    const GuiItemSelection item{gui, {}};
    EXPECT_FALSE(GuiItemHasEdgeAlignment(item, RectEdgeBool::kRight));
    SetGuiItemEdgeAlignment(item, RectEdgeBool::kRight | RectEdgeBool::kBottom, true);
    EXPECT_TRUE(GuiItemHasEdgeAlignment(item, RectEdgeBool::kRight));
    EXPECT_FALSE(GuiItemHasEdgeAlignment(item, RectEdgeBool::kLeft | RectEdgeBool::kTop));
    // Clearing takes just the bits in the mask: right goes, bottom set by the same earlier call
    // stays.
    SetGuiItemEdgeAlignment(item, RectEdgeBool::kRight, false);
    EXPECT_FALSE(GuiItemHasEdgeAlignment(item, RectEdgeBool::kRight));
    EXPECT_TRUE(GuiItemHasEdgeAlignment(item, RectEdgeBool::kBottom));
}
