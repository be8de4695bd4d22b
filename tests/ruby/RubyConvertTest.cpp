// Conversions between Ruby values and the program's numbers, texts, points and rectangles,
// table by table, evaluated on the interpreter thread.
#include "ruby/RubyConvert.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "tests/ruby/RubyTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace
{
// A non-zero state is recorded as a failure that shows the source text, but the value is still
// returned and the test goes on. The tests call it inside the OnRuby lambdas.
RubyValue Eval(const char* source)
{
    int state = 0;
    RubyValue v = EvalRubySource(source, &state);
    EXPECT_EQ(state, 0) << source;
    return v;
}

class RubyConvert : public testing::Test
{
  protected:
    void SetUp() override { RubyTest::StartHost(); }
};
} // namespace

TEST_F(RubyConvert, NumbersTruncateTakeLow32BitsAndGiveZeroForEverythingElse)
{
    struct Row
    {
        const char* source;
        int32_t asInt;
        double asDouble;
    };
    // 4294967297 is 2**32 + 1, so its low 32 bits give 1, and the double column expects 1.0 too,
    // not the full number. Floats beyond the int range expect INT_MIN but keep their double;
    // -2147483648.5 truncates to INT_MIN by itself.
    const Row rows[] = {
        {"3.99", 3, 3.99},       {"-3.99", -3, -3.99},
        {"'12'", 0, 0.0},        {"nil", 0, 0.0},
        {"true", 0, 0.0},        {"false", 0, 0.0},
        {"4294967297", 1, 1.0},  {"2**32 + 5", 5, 5.0},
        {"-1", -1, -1.0},        {"0.0 / 0.0", INT_MIN, std::nan("")},
        {"1e12", INT_MIN, 1e12}, {"-2147483648.5", INT_MIN + 0, -2147483648.5},
        {"2**70", 0, 0.0}, // a big Integer is no small Integer
        {"[1]", 0, 0.0},
    };
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            for (const Row& row : rows)
            {
                RubyValue v = Eval(row.source);
                EXPECT_EQ(RubyToInt(v), row.asInt) << row.source;
                // NaN is unequal to itself, so EXPECT_EQ could not check that row.
                if (std::isnan(row.asDouble))
                    EXPECT_TRUE(std::isnan(RubyToDouble(v))) << row.source;
                else
                    EXPECT_EQ(RubyToDouble(v), row.asDouble) << row.source;
            }
            // The second argument multiplies the number: 2 * 0.5 is 1, and 1.5 * 8 is 12.
            EXPECT_EQ(RubyToFloat(Eval("2"), 0.5f), 1.0f);
            EXPECT_EQ(RubyToFloat(Eval("true"), 1.0f), 0.0f);
            EXPECT_EQ(RubyToFloat(Eval("1.5"), 8.0f), 12.0f);
        }));
}

TEST_F(RubyConvert, TextsComeFromToSUnderProtection)
{
    struct Row
    {
        const char* source;
        const char* text;
    };
    // nil and false give an empty text while true gives its name. A to_s that raises, throws or
    // answers no String gives an empty text as well.
    const Row rows[] = {
        {"nil", ""},
        {"false", ""},
        {"12", "12"},
        {"true", "true"},
        {":sym", "sym"},
        {"\"a\\0b\"", "a"},
        {"o = Object.new; def o.to_s; raise 'no'; end; o", ""},
        {"o = Object.new; def o.to_s; 5; end; o", ""},
        {"o = Object.new; def o.to_s; throw :x; end; o", ""},
        {"[1, 'a']", "[1, \"a\"]"},
    };
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            for (const Row& row : rows)
                EXPECT_STREQ(RubyToCString(Eval(row.source)).GetString(), row.text) << row.source;
            // Nothing is left pending after a raising to_s.
            int state = 0;
            EXPECT_EQ(RubyToInt(EvalRubySource("$!.nil? ? 1 : 0", &state)), 1);
        }));
}

TEST_F(RubyConvert, EveryByteRoundTripsInWindows1252)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            RubyValue s = BytesToRuby(all.data(), static_cast<uint32_t>(all.size()));
            CString back = RubyStringBytes(s);
            // Asserted first, because the next line reads 256 bytes from the buffer whatever its
            // length.
            ASSERT_EQ(back.GetLength(), 256);
            EXPECT_EQ(std::string(back.GetString(), 256), all);
            RubyMethodCallRecord record;
            record.receiver = s;
            record.method = RubyIntern("encoding");
            int state = 0;
            EXPECT_STREQ(RubyToCString(ProtectedMethodCall(&record, &state)).GetString(),
                         "Windows-1252");
            // Without the zero byte, through the terminated forms.
            CString text(all.data() + 1, 255);
            EXPECT_EQ(std::string(RubyToCString(CStringToRuby(text)).GetString()), all.substr(1));
            // The record is used again, so both receiver and method are replaced before the call.
            record.receiver = CStringToRuby(text);
            record.method = RubyIntern("valid_encoding?");
            EXPECT_EQ(ProtectedMethodCall(&record, &state), kRubyTrue);
        }));
}

TEST_F(RubyConvert, ClassTestIsByExactName)
{
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            // MyColor inherits from Color, which tells a comparison of names apart from an is_a?
            // test.
            Eval("class Color; end; class MyColor < Color; end");
            EXPECT_TRUE(IsRubyClass(Eval("Color.new"), "Color"));
            EXPECT_FALSE(IsRubyClass(Eval("MyColor.new"), "Color"));
            EXPECT_TRUE(IsRubyClass(Eval("5"), "Integer"));
            EXPECT_FALSE(IsRubyClass(Eval("nil"), "Color"));
        }));
}

TEST_F(RubyConvert, PointsRectanglesAndIntVectors)
{
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            // The start value 7, 7 shows whether a conversion wrote the point. Extra elements are
            // ignored, and a failed conversion leaves the earlier 1, 2 in place.
            Gdiplus::PointF p(7, 7);
            EXPECT_TRUE(RubyArrayToPoint(&p, Eval("[1, 2, 9]"), 1.0f));
            EXPECT_EQ(p, Gdiplus::PointF(1, 2));
            EXPECT_FALSE(RubyArrayToPoint(&p, Eval("[1]"), 1.0f));
            EXPECT_FALSE(RubyArrayToPoint(&p, Eval("5"), 1.0f));
            EXPECT_EQ(p, Gdiplus::PointF(1, 2));
            EXPECT_TRUE(RubyArrayToPoint(&p, Eval("[0.5, 2]"), 8.0f));
            EXPECT_EQ(p, Gdiplus::PointF(4, 16));

            Gdiplus::RectF r;
            // Four numbers are needed, a fifth is ignored, and position and size are both scaled
            // by 2.
            EXPECT_TRUE(RubyArrayToRect(&r, Eval("[1, 2, 3, 4, 5]"), 2.0f));
            EXPECT_EQ(r, Gdiplus::RectF(2, 4, 6, 8));
            EXPECT_FALSE(RubyArrayToRect(&r, Eval("[1, 2, 3]"), 1.0f));

            // A non-null start value proves that the call sets the pointer itself.
            Gdiplus::PointF* points = reinterpret_cast<Gdiplus::PointF*>(1);
            // Only [1, 2] counts here. Below, a first element that is no array gives 0 even with a
            // good point after it.
            EXPECT_EQ(RubyArrayToPoints(&points, Eval("[[1, 2], 5, [3]]"), 1.0f), 1);
            ASSERT_NE(points, nullptr);
            EXPECT_EQ(points[0], Gdiplus::PointF(1, 2));
            // The caller owns the array; when the count is 0 the pointer is null and there is
            // nothing to free.
            delete[] points;
            EXPECT_EQ(RubyArrayToPoints(&points, Eval("[5, [1, 2]]"), 1.0f), 0);
            EXPECT_EQ(points, nullptr);
            EXPECT_EQ(RubyArrayToPoints(&points, Eval("[[1], [2]]"), 1.0f), 0);
            EXPECT_EQ(points, nullptr);
            EXPECT_EQ(RubyArrayToPoints(&points, Eval("[]"), 1.0f), 0);

            std::vector<int32_t> ints{9};
            EXPECT_FALSE(RubyArrayToIntVector(ints, Eval("5")));
            EXPECT_EQ(ints, std::vector<int32_t>{9});
            // Success replaces the old 9. Unlike RubyToInt, this conversion reads leading digits
            // from a text, '42ab' giving 42, and counts true as 1.
            EXPECT_TRUE(RubyArrayToIntVector(
                ints, Eval("[1.7, '42ab', true, nil, -2.9, 'x', 4294967297]")));
            EXPECT_EQ(ints, (std::vector<int32_t>{1, 42, 1, 0, -2, 0, 1}));
        }));
}
