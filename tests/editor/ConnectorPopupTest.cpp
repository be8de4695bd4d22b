// The connector popup's model: the palette layout by offered types, the command column, the
// window size and place, hover, press and release rules, and the buttons' states and icons.
#include "tests/support/SchematicViewSupport.h"

#include "editor/ConnectorPopup.h"
#include "editor/ConnectorPopupButtons.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"

#include <gtest/gtest.h>

#include <string>

using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// A box whose input 0 offers a chosen list of types.
class Offering : public viewtest::Box
{
  public:
    Offering(CInstCustom* parent, std::vector<int> types, bool user)
        : Box(parent, 0, 0, 6, 6, 1, 0, types.empty() ? 2 : types.front()),
          choices(std::move(types))
    {
        userConnectors = user;
    }
    std::vector<int> GetInputTypeChoices(int) override { return choices; }
    std::vector<int> choices;
};

struct Recorder : IConnectorPopupOwner, IConnectorPopupWindow
{
    void ChangeConnectorType(const CSchematicItem&, int connector, int type) override
    {
        calls.push_back("type " + std::to_string(connector) + " " + std::to_string(type));
    }
    void RunConnectorCommand(const CString& command, const CSchematicItem&, int) override
    {
        calls.push_back(std::string("command ") + static_cast<const char*>(command));
    }
    void Repaint() override { calls.push_back("owner repaint"); }
    void RepaintNow() override { calls.push_back("repaint"); }
    void Close() override { calls.push_back("close"); }
    void ShowToolTip(const CString& text, const RectF&) override
    {
        calls.push_back(std::string("tip ") + static_cast<const char*>(text));
    }
    void HideToolTip() override { calls.push_back("hide tip"); }
    void SendStatusText(const CString&, const CString& message) override
    {
        calls.push_back(std::string("status ") + static_cast<const char*>(message));
    }
    void TrackMouseLeave() override { calls.push_back("track"); }
    std::vector<std::string> calls;
};

struct PopupTest : testing::Test
{
    std::unique_ptr<CIOModifierWnd> Open(std::vector<int> types, bool user)
    {
        auto* box = modeltest::Place(t.root, new Offering(t.root, std::move(types), user));
        auto popup = std::make_unique<CIOModifierWnd>(CSchematicItem(box), 0);
        popup->Attach(&recorder, &recorder);
        return popup;
    }
    static std::vector<RectF> TypeRects(const CIOModifierWnd& popup)
    {
        std::vector<RectF> out;
        for (const auto& b : popup.GetButtons())
            if (b->GetKind() == kGOKindIOModifierConnectorBtn)
                out.push_back(b->GetRect());
        return out;
    }
    modeltest::TestEngine t;
    Recorder recorder;
};
} // namespace

TEST_F(PopupTest, PaletteLayoutFollowsTheOfferedTypes)
{
    struct Row
    {
        std::vector<int> types;
        bool user;
        std::vector<RectF> rects;
        std::vector<float> separators;
        int width, height;
    };
    const Row rows[] = {
        // Float and Int: one row, a line under the group, 53 x 31.
        {{2, 3}, false, {RectF(4, 4, 22, 22), RectF(26, 4, 22, 22)}, {29}, 53, 31},
        // Trigger, then Stream in the next group.
        {{39, 9}, false, {RectF(4, 4, 22, 22), RectF(4, 33, 22, 22)}, {29, 58}, 31, 60},
        // A full row of three: the next group starts 22 + 7 below that row's top.
        {{23, 24, 33, 39},
         false,
         {RectF(4, 4, 22, 22), RectF(26, 4, 22, 22), RectF(48, 4, 22, 22), RectF(4, 33, 22, 22)},
         {29, 58},
         75,
         60},
        // Four in one group wrap into a second row.
        {{9, 15, 2, 3},
         false,
         {RectF(4, 4, 22, 22), RectF(26, 4, 22, 22), RectF(48, 4, 22, 22), RectF(4, 26, 22, 22)},
         {51},
         75,
         53},
        // With the command column the types start at x 27 and the window is 119 high.
        {{2, 3}, true, {RectF(27, 4, 22, 22), RectF(49, 4, 22, 22)}, {29}, 76, 119},
    };
    for (const Row& row : rows)
    {
        auto popup = Open(row.types, row.user);
        EXPECT_EQ(TypeRects(*popup), row.rects) << row.types.size();
        EXPECT_EQ(popup->GetSeparatorYs(), row.separators);
        EXPECT_EQ(popup->GetClientSize().width, row.width);
        EXPECT_EQ(popup->GetClientSize().height, row.height);
        EXPECT_EQ(popup->GetSelectedType(), row.types.front());
    }
}

TEST_F(PopupTest, CommandButtonsHaveTheirRectanglesKindsAndTexts)
{
    auto popup = Open({2}, true);
    const struct
    {
        int kind;
        const char* text;
    } expected[] = {{52, "Add connector"},       {53, "Delete connector"},
                    {54, "Rename connector"},    {55, "Move connector pp"},
                    {56, "Move connector down"}, {51, "Change connector to \"Float\""}};
    ASSERT_EQ(popup->GetButtons().size(), 6u);
    for (size_t k = 0; k < 6; ++k)
    {
        const CGOButton& b = *popup->GetButtons()[k];
        EXPECT_EQ(b.GetKind(), expected[k].kind);
        EXPECT_EQ(CIOModifierWnd::GetButtonText(b), CString(expected[k].text));
        if (k < 5)
            EXPECT_EQ(b.GetRect(), RectF(4, 4 + 22.0f * k, 16, 22));
    }
    EXPECT_TRUE(popup->GetButtons()[5]->IsSelected());
}

TEST_F(PopupTest, TheWindowMovesLeftAndUpToFitTheVirtualScreen)
{
    auto popup = Open({2, 3}, false); // 53 x 31
    EXPECT_EQ(popup->GetWindowRect(Gdiplus::Point(100, 50), {1280, 1024}),
              Gdiplus::Rect(100, 50, 53, 31));
    EXPECT_EQ(popup->GetWindowRect(Gdiplus::Point(1270, 1020), {1280, 1024}),
              Gdiplus::Rect(1227, 993, 53, 31));
}

TEST_F(PopupTest, ATypeClickPushesTheTypeAndCloses)
{
    auto popup = Open({2, 3}, false);
    EXPECT_FALSE(popup->OnLButtonDown(PointF(30, 10))); // Int
    EXPECT_TRUE(popup->OnLButtonUp(PointF(31, 11)));
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"repaint", "type 0 3", "owner repaint", "close"}));
    EXPECT_EQ(popup->GetSelectedType(), 3);
    EXPECT_TRUE(popup->IsClosed());
}

TEST_F(PopupTest, CommandsGoToTheOwnerAndRenameDoesNotRepaintIt)
{
    const struct
    {
        float y;
        std::vector<std::string> calls;
    } rows[] = {
        {10, {"command *Add", "owner repaint", "close"}},
        {30, {"command *Delete", "owner repaint", "close"}},
        {50, {"command *Name", "close"}},
        {75, {"command *MoveUp", "owner repaint", "close"}},
        {100, {"command *MoveDn", "owner repaint", "close"}},
    };
    for (const auto& row : rows)
    {
        auto popup = Open({2}, true);
        popup->OnLButtonDown(PointF(8, row.y));
        recorder.calls.clear();
        EXPECT_TRUE(popup->OnLButtonUp(PointF(8, row.y)));
        EXPECT_EQ(recorder.calls, row.calls) << row.y;
    }
}

TEST_F(PopupTest, ReleasingOnAnotherButtonOnlyReleasesTheFirst)
{
    auto popup = Open({2, 3}, false);
    popup->OnLButtonDown(PointF(10, 10));
    ASSERT_NE(popup->GetPressed(), nullptr);
    recorder.calls.clear();
    EXPECT_FALSE(popup->OnLButtonUp(PointF(30, 10)));
    EXPECT_EQ(popup->GetPressed(), nullptr);
    EXPECT_FALSE(popup->GetButtons()[0]->IsPressed());
    EXPECT_FALSE(popup->IsClosed());
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"repaint", "tip Change connector to \"Int\"",
                                        "status Change connector to \"Int\""}));
}

TEST_F(PopupTest, KeysAndPressesOutsideClose)
{
    for (int key : {9, 13, 27})
    {
        auto popup = Open({2}, false);
        EXPECT_TRUE(popup->OnKeyDown(key));
        EXPECT_TRUE(popup->IsClosed());
    }
    auto popup = Open({2}, false);
    EXPECT_FALSE(popup->OnKeyDown('A'));
    EXPECT_FALSE(popup->IsClosed());
    EXPECT_TRUE(popup->OnLButtonDown(PointF(40, 10))); // the window is 31 wide
}

TEST_F(PopupTest, HoverShowsTheTipAndLeavingClearsIt)
{
    auto popup = Open({2, 3}, false);
    popup->OnMouseMove(PointF(10, 10));
    EXPECT_TRUE(popup->GetButtons()[0]->IsHover());
    popup->OnMouseMove(PointF(12, 10)); // same button: no repaint
    popup->OnMouseLeave();
    EXPECT_FALSE(popup->GetButtons()[0]->IsHover());
    const std::string tip = "Change connector to \"Float\"";
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"track", "repaint", "tip " + tip, "status " + tip, "track",
                                        "tip " + tip, "status " + tip, "repaint", "hide tip",
                                        "status "}));
    // A disabled button is never hovered.
    popup->GetButtons()[1]->SetDisabled(true);
    popup->UpdateHover(PointF(30, 10));
    EXPECT_FALSE(popup->GetButtons()[1]->IsHover());
}

TEST(PopupButtons, BackgroundAlphasAddUpByState)
{
    CGOButton b(RectF(0, 0, 20, 20), true);
    const struct
    {
        bool hover, selected, pressed;
        int fill, outline;
    } rows[] = {{true, false, false, 40, 20},
                {true, true, false, 140, 60},
                {true, true, true, 160, 70},
                {false, false, false, 0, 0}};
    for (const auto& row : rows)
    {
        b.SetHover(row.hover);
        b.SetSelected(row.selected);
        b.SetPressed(row.pressed);
        EXPECT_EQ(b.BackgroundFillAlpha(), row.fill);
        EXPECT_EQ(b.BackgroundOutlineAlpha(), row.outline);
    }
    EXPECT_FALSE(b.SetPressed(false));
    EXPECT_TRUE(b.SetPressed(true));
}

TEST(PopupButtons, HoveredBackgroundPixelsAreWhiteAtAlphaForty)
{
    Gdiplus::Bitmap bitmap(40, 40, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    CGOButton b(RectF(5, 5, 30, 30), true);
    b.SetHover(true);
    b.Draw(&g, 1.0f, PointF(0, 0));
    Gdiplus::Color inside, outside;
    bitmap.GetPixel(20, 20, &inside);
    bitmap.GetPixel(2, 2, &outside);
    EXPECT_EQ(inside.GetValue(), 0x28FFFFFFu);
    EXPECT_EQ(outside.GetValue(), 0u);
}

TEST(PopupButtons, IconsAreLaidOutCentredAndGrowWithoutTheBackground)
{
    CGOIOModifierRenameBtn rename(RectF(0, 0, 30, 20), true);
    // min(30, 0.75 x 20) = 15; 0.6 x 15 - 2 = 7 wide, round(7 / 0.75) = 9 high, centred.
    EXPECT_EQ(rename.Icon().GetRect(), RectF(12, 5, 7, 9));
    CGOIOModifierAddBtn add(RectF(0, 0, 16, 22), true);
    EXPECT_EQ(add.Icon().GetRect(), RectF(4, 7, 8, 8)); // 0.6 x 16 - 2 = 7.6
    EXPECT_TRUE(add.SetDrawBackground(false));
    EXPECT_EQ(add.Icon().GetRect(), RectF(0, 3, 16, 16));
    CGOIOModifierRemoveBtn remove(RectF(0, 0, 16, 22), true);
    EXPECT_EQ(remove.Icon().GetRect(), RectF(5, 8, 6, 6));
    CGOIOModifierConnectorBtn type(2, RectF(4, 4, 22, 22), true);
    EXPECT_EQ(type.Icon().GetRect(), RectF(5, 5, 20, 20));
}

TEST(PopupButtons, ConnectorIconsFadeByStateAndRebuildOncePerSize)
{
    Gdiplus::Bitmap bitmap(60, 60, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    CGOIOModifierConnectorBtn type(2, RectF(0, 0, 22, 22), true);
    const struct
    {
        bool disabled, selected, hover;
        float opacity, desaturation;
    } rows[] = {{true, false, false, 0.3f, 0.33f},
                {false, false, false, 0.7f, 0.33f},
                {false, false, true, 0.75f, 0.0f},
                {false, true, false, 0.9f, 0.0f},
                {false, true, true, 1.0f, 0.0f}};
    for (const auto& row : rows)
    {
        type.SetDisabled(row.disabled);
        type.SetSelected(row.selected);
        type.SetHover(row.hover);
        type.Draw(&g, 1.0f, PointF(0, 0));
        EXPECT_FLOAT_EQ(type.Icon().GetOpacity(), row.opacity);
        EXPECT_FLOAT_EQ(type.Icon().GetDesaturation(), row.desaturation);
    }
    const Gdiplus::Bitmap* first = type.Icon().GetBitmap();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetWidth(), 20u);
    type.Draw(&g, 1.0f, PointF(0, 0));
    EXPECT_EQ(type.Icon().GetBitmap(), first);
    type.Draw(&g, 2.0f, PointF(0, 0));
    EXPECT_EQ(type.Icon().GetBitmap()->GetWidth(), 40u);
    // A type without a symbol draws nothing and keeps no bitmap.
    CGOConnectorIcon none(99, RectF(0, 0, 10, 10), true);
    none.Draw(&g, 1.0f, PointF(0, 0));
    EXPECT_EQ(none.GetBitmap(), nullptr);
}
