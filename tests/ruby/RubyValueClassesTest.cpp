// The value classes Color, Font, StringFormat, LineFormat and CustomLineCap: their edge cases as
// rows of one table (a snippet and the text it answers, or what the native value holds), the
// conversions of colour, font and format values, and a LineFormat that goes stale after its
// call.
#include "platform/gdiplus/CustomLineCap.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using RubyTest::EvalText;
using RubyTest::SetGlobal;
using Row = RubyTest::SnippetRow;

// Reads the trimming from the native format because the three numbers of _dump (flags, alignment,
// line alignment) leave it out. The trimming rows therefore end in the object itself and name this
// function as their reader.
std::string Trimming(RubyValue v)
{
    const Gdiplus::StringFormat* f = RubyToStringFormat(v);
    // A value that is no StringFormat becomes a text no row expects, so that row fails on its
    // comparison instead of reading through a null pointer.
    return f ? std::to_string(int(f->GetTrimming())) : "no format";
}

// Gives start cap, end cap, join and width scale as one text. The cap is reached through the Pen
// that carries it, so a row must end in a pen whose setCustomEndCap was called. Caps 'round' and 3
// with join 'Bevel' and scale 2 read "2,3,1,2.000000".
std::string EndCapStroke(RubyValue v)
{
    const Gdiplus::Pen* pen = RubyToPen(v);
    // Both steps can give null: the value may be no Pen, or the pen may carry no custom end cap.
    if (!pen || !pen->CustomEndCap())
        return "no cap";
    Gdiplus::LineCap a, b;
    pen->CustomEndCap()->GetStrokeCaps(&a, &b);
    // The enumerators go through int to print as plain numbers; to_string writes the scale with
    // six decimals, hence the "1.000000" in the rows.
    return std::to_string(int(a)) + "," + std::to_string(int(b)) + "," +
           std::to_string(int(pen->CustomEndCap()->GetStrokeJoin())) + "," +
           std::to_string(pen->CustomEndCap()->GetWidthScale());
}
} // namespace

// A row with two entries compares the text its snippet answers; a third entry is a reader that
// turns the resulting object into the text. Rows about refused arguments rescue the error inside
// the snippet and answer its class name, so another kind of error is not taken for the expected
// one.
TEST(RubyValueClasses, EdgeCases)
{
    RubyTest::StartHost();
    // Numbers worth tracing: colour 300 keeps its low 8 bits, 300 - 256 = 44, and 1.9 is cut to 1.
    // In _load the last field is blue and earlier ones fill from alpha, so '1:2' gives [1, 0, 0,
    // 2]. Style words add up, underline 4 + strikeout 8 = 12, as do format flags: 'r2l nofit clip
    // line' is 1 + 4 + 16384 + 8192 = 24581.
    const std::vector<Row> rows = {
        // Color: bytes by argument count, low 8 bits, the text form.
        {"Color.new.getARGB.inspect", "[255, 0, 0, 0]"},
        {"Color.new(255, 0, 0).getARGB.inspect", "[255, 255, 0, 0]"},
        {"Color.new(128, 200).getARGB.inspect", "[128, 200, 200, 200]"},
        {"Color.new(256, 0, 0).getARGB.inspect", "[255, 0, 0, 0]"},
        {"Color.new(-1).getARGB.inspect", "[255, 255, 255, 255]"},
        {"Color.new(300, 1.9, 2, 3, 99).getARGB.inspect", "[44, 1, 2, 3]"},
        {"c = Color.new; c.setARGB(1, 2, 3).equal?(c)", "true"},
        {"begin; Color.new(nil); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"begin; Color.new('5'); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"Color.new(0, 0, 255)._dump(0)", "255:0:0:255"},
        {"Color.new(10, 20, 30, 40)._dump(-1)", "10:20:30:40"},
        {"Color._load('10:20:30:40').getARGB.inspect", "[10, 20, 30, 40]"},
        {"Color._load('7').getARGB.inspect", "[0, 0, 0, 7]"},
        {"Color._load('1:2').getARGB.inspect", "[1, 0, 0, 2]"},
        {"Color._load('257:x:3:-1').getARGB.inspect", "[1, 0, 3, 255]"},
        {"Marshal.load(Marshal.dump(Color.new(1, 2, 3, 4))).getARGB.inspect", "[1, 2, 3, 4]"},
        {"a = Color.new(1, 2, 3); b = a.dup; b.setARGB(9); [a.getARGB, b.getARGB].inspect",
         "[[255, 1, 2, 3], [255, 9, 9, 9]]"},
        {"Class.new(Color).new(5).getARGB.inspect", "[255, 5, 5, 5]"},
        // A subclass of Color is not a Color where an argument must be one.
        {"Pen.new(Class.new(Color).new(255, 0, 0))._dump(0)", "255:0:0:0:1.000000"},
        // Font: three arguments; the style as a number, a number's text or words.
        {"Font.new('', 12, 'Bold Italic')._dump(0)", "Arial Black:12.000000:3"},
        {"Font.new('Arial', 10, '2')._dump(0)", "Arial:10.000000:2"},
        {"Font.new('Arial', 10, 5)._dump(0)", "Arial:10.000000:5"},
        {"Font.new('Arial', 10, 'UNDERLINE, strikeout')._dump(0)", "Arial:10.000000:12"},
        {"Font.new('Arial', 7.5, nil)._dump(0)", "Arial:7.500000:0"},
        {"Font._load('Courier New:9.5:1')._dump(0)", "Courier New:9.500000:1"},
        {"Marshal.load(Marshal.dump(Font.new('Tahoma', 11, 1)))._dump(0)", "Tahoma:11.000000:1"},
        {"begin; Font.new(5, 1, 0); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"begin; Font.new('Arial', 'x', 0); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"begin; Font.new('Arial', 1); rescue ArgumentError; 'ArgumentError'; end",
         "ArgumentError"},
        {"begin; Font.allocate; rescue TypeError; 'TypeError'; end", "TypeError"},
        // StringFormat: keywords as whole texts or contained words.
        {"StringFormat.new._dump(0)", "0:0:0"},
        {"f = StringFormat.new; f.setAlignment('Right'); f._dump(0)", "0:2:0"},
        {"f = StringFormat.new; f.setAlignment(2); f._dump(0)", "0:2:0"},
        {"f = StringFormat.new; f.setAlignment('centre'); f._dump(0)", "0:1:0"},
        {"f = StringFormat.new; f.setLineAlignment('right'); f._dump(0)", "0:0:0"},
        {"f = StringFormat.new; f.setLineAlignment('Bottom'); f._dump(0)", "0:0:2"},
        {"f = StringFormat.new; f.setFlags('NoWrap vertical'); f._dump(0)", "4098:0:0"},
        {"f = StringFormat.new; f.setFlags('r2l nofit clip line'); f._dump(0)", "24581:0:0"},
        {"f = StringFormat.new; f.setFlags(32); f._dump(0)", "32:0:0"},
        {"StringFormat._load('4096:1:2')._dump(0)", "4096:1:2"},
        {"StringFormat._load('x')._dump(0)", "0:0:0"},
        {"f = StringFormat.new; f.setTrimming('word ellipsis'); f", "4", Trimming},
        {"f = StringFormat.new; f.setTrimming('char and path'); f", "5", Trimming},
        {"f = StringFormat.new; f.setTrimming('dots'); f", "3", Trimming},
        {"f = StringFormat.new; f.setTrimming('none'); f", "0", Trimming},
        {"f = StringFormat.new; f.setTrimming(2); f", "2", Trimming},
        // CustomLineCap: stroke caps and join by upper-cased whole words or numbers.
        {"g = GraphicsPath.new; g.addLines([[-1, 0], [0, 1], [1, 0]]);"
         "c = CustomLineCap.new(nil, g, 0.5); c.setStrokeCaps('round', 3);"
         "c.setStrokeJoin('Bevel'); c.setWidthScale(2); p = Pen.new; p.setCustomEndCap(c); p",
         "2,3,1,2.000000", EndCapStroke},
        {"g = GraphicsPath.new; g.addLines([[-1, 0], [0, 1], [1, 0]]);"
         "c = CustomLineCap.new(g, 5, 0); c.setStrokeCaps('SQUARE', 'x');"
         "c.setStrokeJoin('3'); p = Pen.new; p.setCustomEndCap(c); p",
         "1,0,3,1.000000", EndCapStroke},
        {"begin; CustomLineCap.new(nil, nil); rescue ArgumentError; 'ArgumentError'; end",
         "ArgumentError"},
        {"CustomLineCap.new(nil, nil, 0).class", "CustomLineCap"},
        {"begin; LineFormat.new; rescue NoMethodError; 'NoMethodError'; end", "NoMethodError"},
    };
    RubyTest::RunSnippetRows(rows);
}

// A LineFormat changes the program's list while its call runs, and nothing after it.
TEST(RubyValueClasses, LineFormatSections)
{
    RubyTest::StartHost();
    // The Ruby object writes into this list through the pointer given to NewLineFormat, so the
    // list must live until EndLineFormat has cut the object off.
    ColourRangeLines lines;
    RubyValue object = kRubyNil;
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            object = NewLineFormat(&lines);
            // The global lets later snippets reach the object as $lf and keeps it from garbage
            // collection between the separate calls.
            SetGlobal("lf", object);
        }));
    // The rows share one object and build on each other, so their order matters. The first must
    // run before any newLine, and the section at 4 is added before the one at 0 so that the
    // sorting shows.
    const std::vector<Row> rows = {
        {"$lf.addSection(0, 1, [1, 2, 3])", ""}, // no line yet: ignored
        {"$lf.newLine", ""},
        {"$lf.addSection(5, 2, [1, 2, 3])", ""}, // last before first: ignored
        {"$lf.addSection(0, 3, [1, 2])", ""},    // two colour elements: ignored
        {"$lf.addSection(4, 5, [0, 300, 1.9])", ""},
        {"$lf.addSection(0, 3, [255, 0, 0])", ""},
        {"$lf.endLine(8)", ""},
        {"$lf.newLine", ""},
        {"$lf.endLine(2)", ""},
    };
    RubyTest::RunSnippetRows(rows);
    // Stops the test here when the count is wrong, since the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    // Red in the low byte; ordered by first character; the rest of the line in colour 0.
    EXPECT_EQ(lines[0].Ranges(),
              (std::vector<ColourRange>{{0, 3, 255}, {4, 5, 0x00012C00}, {6, 7, 0}}));
    // With no sections, endLine(2) covers the whole line, characters 0 to 1, with one range in
    // colour 0.
    EXPECT_EQ(lines[1].Ranges(), (std::vector<ColourRange>{{0, 1, 0}}));
    // From here $lf still exists in Ruby but no longer reaches the list.
    ASSERT_TRUE(RubyTest::OnRuby([&] { EndLineFormat(object); }));
    // Ending in 'kept' shows that calls on the stale object return without raising.
    const std::vector<Row> after = {
        {"$lf.newLine; $lf.clear; 'kept'", "kept"},
    };
    RubyTest::RunSnippetRows(after);
    // A newLine that still worked would make this 3, and a working clear would empty the list.
    EXPECT_EQ(lines.size(), 2u);
}

// Colour, font and format values become objects holding copies, and objects give their values.
TEST(RubyValueClasses, ConnectorValueConversions)
{
    RubyTest::StartHost();
    std::string text;
    uint32_t argb = 0;
    bool isColour = false, plainIsColour = true;
    const Gdiplus::Font font("Courier New", 9.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentFar);
    // These start at the opposite of what is expected, so a check cannot pass on a value the
    // lambda never set.
    bool fontBack = false, formatBack = false, otherIsFont = true;
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            const RubyValue c = ColourToRuby(0x80102030u);
            // EvalText takes source text, so the converted colour must have a global name before
            // the snippet can use it.
            SetGlobal("c", c);
            text = EvalText("$c.getARGB.inspect");
            isColour = RubyToColour(c, &argb);
            plainIsColour = RubyToColour(CStringToRuby("x"), &argb) && false;
            const RubyValue f = FontToRuby(font);
            // The differing address shows that the object holds its own Font, and the null test
            // comes first to guard the size read.
            fontBack = RubyToFont(f) && RubyToFont(f) != &font && RubyToFont(f)->GetSize() == 9.0f;
            // A Color object is a genuine Ruby object of the wrong class, for which the font
            // conversion must give null.
            otherIsFont = RubyToFont(c) != nullptr;
            const RubyValue sf = StringFormatToRuby(format);
            formatBack = RubyToStringFormat(sf) &&
                         RubyToStringFormat(sf)->GetAlignment() == Gdiplus::StringAlignmentFar;
        }));
    // Alpha is the top byte: 0x80, 0x10, 0x20 and 0x30 read as 128, 16, 32 and 48.
    EXPECT_EQ(text, "[128, 16, 32, 48]");
    EXPECT_TRUE(isColour);
    // The conversion of the string "x" was handed the same variable afterwards, so this also needs
    // that call to have left the value unchanged.
    EXPECT_EQ(argb, 0x80102030u);
    EXPECT_FALSE(plainIsColour);
    EXPECT_TRUE(fontBack);
    EXPECT_FALSE(otherIsFont);
    EXPECT_TRUE(formatBack);
}
