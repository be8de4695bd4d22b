// The favourite star and the add-tag button of a toolbox row: their icon's alpha and colours
// by state, the star's ten points, the tag's hole that the fill leaves open, and a row's hit
// test that finds its buttons before itself.
#include "editor/ToolboxItemButtons.h"
#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/ToolboxModel.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"

#include <gtest/gtest.h>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
uint32_t PixelAt(const Gdiplus::Bitmap& b, int x, int y)
{
    Gdiplus::Color c;
    b.GetPixel(x, y, &c);
    return c.GetValue();
}

// Twice the signed area of the triangle a, b, c: 0 when c lies on the line through a and b.
float Cross(PointF a, PointF b, PointF c)
{
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}
} // namespace

TEST(ToolboxItemButtons, TheIconsAlphaRisesWithHoverAndPressAndTheStateSetsItsColours)
{
    CGOToolboxItemFavouriteBtn star(RectF(0, 0, 12, 12), true);
    const struct
    {
        bool hover, pressed;
        int alpha;
    } rows[] = {{false, false, 155}, {true, false, 205}, {false, true, 205}, {true, true, 255}};
    for (const auto& row : rows)
    {
        star.SetHover(row.hover);
        star.SetPressed(row.pressed);
        EXPECT_EQ(star.IconAlpha(), row.alpha) << row.hover << row.pressed;
    }
    EXPECT_EQ(star.GetKind(), 66);
    EXPECT_EQ(star.GetIcon().GetKind(), 37);
    EXPECT_EQ(star.GetIcon().GetRect(), RectF(0, 0, 12, 12));
    CGOToolboxItemAddTagBtn tag(RectF(3, 4, 10, 10), true);
    EXPECT_EQ(tag.GetKind(), 68);
    EXPECT_EQ(tag.GetIcon().GetKind(), 69);
    tag.SetRect(RectF(5, 6, 10, 10));
    EXPECT_EQ(tag.GetIcon().GetRect(), RectF(5, 6, 10, 10));

    // The middle of the star: yellow when on, white when off; no background around it.
    const struct
    {
        bool selected;
        uint32_t middle;
    } states[] = {{true, 0xFFFAF500u}, {false, 0xFFFFFFFFu}};
    for (const auto& state : states)
    {
        Gdiplus::Bitmap bitmap(40, 40, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&bitmap);
        CGOToolboxItemFavouriteBtn b(RectF(4, 4, 32, 32), true);
        b.SetSelected(state.selected);
        b.SetHover(true);
        b.Draw(&g, 1.0f, PointF(0, 0));
        EXPECT_EQ(PixelAt(bitmap, 20, 20), state.middle) << state.selected;
        EXPECT_EQ(PixelAt(bitmap, 5, 36), 0u); // beside the bottom-left tip
        EXPECT_EQ(PixelAt(bitmap, 1, 1), 0u);
    }
}

TEST(ToolboxItemButtons, TheStarsTenPointsAlternateTipsAndInnerCornersSymmetrically)
{
    PointF p[10];
    CGOFavouriteIcon::StarPoints(RectF(0, 0, 20, 20), p);
    // The tips: top, right, bottom right, bottom left, left.
    EXPECT_EQ(p[0], PointF(10, 0));
    EXPECT_EQ(p[2], PointF(20, 7.5f));
    EXPECT_EQ(p[4], PointF(16.5f, 20));
    EXPECT_EQ(p[6], PointF(3.5f, 20));
    EXPECT_EQ(p[8], PointF(0, 7.5f));
    // Upper inner corners at the side tips' height on the edges from the top tip.
    EXPECT_FLOAT_EQ(p[1].Y, 7.5f);
    EXPECT_NEAR(Cross(p[0], p[4], p[1]), 0.0f, 1e-3f);
    // The lower ones where those edges cross the edges to the side tips.
    EXPECT_NEAR(Cross(p[0], p[4], p[3]), 0.0f, 1e-3f);
    EXPECT_NEAR(Cross(p[6], p[2], p[3]), 0.0f, 1e-3f);
    // The bottom one in the middle, on the edge from the bottom-left tip to the right tip.
    EXPECT_FLOAT_EQ(p[5].X, 10.0f);
    EXPECT_NEAR(Cross(p[6], p[2], p[5]), 0.0f, 1e-3f);
    for (const auto& [a, b] : {std::pair{1, 9}, std::pair{3, 7}})
    {
        EXPECT_FLOAT_EQ(p[a].X + p[b].X, 20.0f) << a;
        EXPECT_FLOAT_EQ(p[a].Y, p[b].Y) << a;
    }
}

TEST(ToolboxItemButtons, TheTagsFillLeavesItsHoleOpen)
{
    Gdiplus::Bitmap bitmap(100, 100, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    CGOTagIcon icon(RectF(0, 0, 100, 100), 0x00000000);
    icon.m_fillColour = 0xFFFFFFFF;
    icon.Draw(&g, 1.0f, PointF(0, 0));
    EXPECT_EQ(PixelAt(bitmap, 27, 73), 0u);          // the hole's middle
    EXPECT_EQ(PixelAt(bitmap, 50, 50), 0xFFFFFFFFu); // the tag's
    EXPECT_EQ(PixelAt(bitmap, 95, 5), 0u);           // outside, past the top-right edge
}

TEST(ToolboxItemButtons, ARowsHitTestFindsTheStarAndTheAddTagButtonBeforeTheRow)
{
    ToolboxModel model;
    CGOToolboxItem row(&model, new CModule("Row", "Other", nullptr));
    row.m_pModuleEntry->m_width = row.m_pModuleEntry->m_height = 0.0f;
    Gdiplus::Bitmap surface(4, 4, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&surface);
    row.LayoutRow(&g, PointF(0, 0), 300.0f, 10.0f);
    const RectF star = row.m_favouriteBtn.GetRect();
    const RectF add = row.m_addTagBtn.GetRect();
    ASSERT_GT(star.Width, 0.0f);
    ASSERT_GT(add.Width, 0.0f);
    EXPECT_EQ(row.HitTest(PointF(star.X + 1, star.Y + 1)), &row.m_favouriteBtn);
    EXPECT_EQ(row.HitTest(PointF(add.X + 1, add.Y + 1)), &row.m_addTagBtn);
    const RectF r = row.GetRect();
    EXPECT_EQ(row.HitTest(PointF(r.X + r.Width / 2, r.Y + 1)), &row);
    row.m_tagsVisible = false;
    EXPECT_EQ(row.HitTest(PointF(add.X + 1, add.Y + 1)), &row);
}
