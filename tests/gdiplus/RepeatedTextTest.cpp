// A Graphics keeps the lines of the last text it drew for the next one of the same text, font
// and format; a text drawn after another is drawn as it is on a Graphics that drew nothing
// before.
#include "PictureRig.h"

using namespace Gdiplus;
using rig::Canvas;

namespace
{
struct TextCall
{
    const char* text;
    float size;
    int style;
    int flags;
    RectF box;
};

struct RepeatedCase
{
    const char* name;
    TextCall before, after;
};

void Draw(Graphics& g, const TextCall& t)
{
    Font font("Arial", t.size, t.style, UnitPixel);
    StringFormat format(t.flags);
    format.SetAlignment(StringAlignmentCenter);
    SolidBrush black{Color(0xFF000000)};
    ASSERT_EQ(g.DrawString(t.text, -1, &font, t.box, &format, &black), Ok);
}

class RepeatedText : public testing::TestWithParam<RepeatedCase>
{
};

TEST_P(RepeatedText, DrawsAsOnAFreshGraphics)
{
    const RepeatedCase& k = GetParam();
    Canvas repeated(120, 80), fresh(120, 80);
    Draw(repeated.g, k.before);
    repeated.g.Clear(Color(0xFFFFFFFF));
    Draw(repeated.g, k.after);
    Draw(fresh.g, k.after);
    int differing = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            differing += repeated.At(x, y) != fresh.At(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_NE(fresh.Ink(), Rect());
}

constexpr int kNoWrap = StringFormatFlagsNoWrap;
constexpr int kRtl = StringFormatFlagsDirectionRightToLeft;

INSTANTIATE_TEST_SUITE_P(
    Texts, RepeatedText,
    testing::Values(
        // The same name in another box: the lines are kept, their place is new.
        RepeatedCase{"SameTextElsewhere",
                     {"Inv", 9, 0, kNoWrap, RectF(0, 0, 40, 13)},
                     {"Inv", 9, 0, kNoWrap, RectF(37.3f, 41.6f, 40, 13)}},
        // Wrapped text in a narrower box wraps again.
        RepeatedCase{"NarrowerBox",
                     {"two words here", 14, 0, 0, RectF(0, 0, 120, 80)},
                     {"two words here", 14, 0, 0, RectF(0, 0, 50, 80)}},
        RepeatedCase{"AfterRightToLeft",
                     {"abc def!", 14, 0, kRtl, RectF(0, 0, 60, 80)},
                     {"abc def!", 14, 0, 0, RectF(0, 0, 60, 80)}},
        RepeatedCase{"AfterBold",
                     {"Inv", 14, FontStyleBold, kNoWrap, RectF(0, 0, 60, 30)},
                     {"Inv", 14, 0, kNoWrap, RectF(0, 0, 60, 30)}},
        RepeatedCase{"OtherSize",
                     {"Inv", 14, 0, kNoWrap, RectF(0, 0, 60, 30)},
                     {"Inv", 14.5f, 0, kNoWrap, RectF(0, 0, 60, 30)}},
        RepeatedCase{"OtherText",
                     {"Inv", 14, 0, kNoWrap, RectF(0, 0, 60, 30)},
                     {"Neg", 14, 0, kNoWrap, RectF(0, 0, 60, 30)}}),
    [](const testing::TestParamInfo<RepeatedCase>& info) { return info.param.name; });
} // namespace
