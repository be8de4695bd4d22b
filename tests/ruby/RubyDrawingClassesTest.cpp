// The drawing classes: pens and brushes, paths, bitmaps and their locks, and the View. Edge
// cases are rows of one table (a snippet and the text it answers, or what the native object
// holds); pictures are drawn headless through a View over a test-made bitmap and checked by
// pixels, the round rectangle against pycairo, and the bitmap's text form decoded by PIL.
#include "engine/BitmapStore.h"
#include "gui/CVXBitmap.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/Pen.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "tests/ruby/RubySnippetRows.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
using namespace Gdiplus;

using RubyTest::EvalText;
using RubyTest::SetGlobal;
using Row = RubyTest::SnippetRow;

// A row with a third member, PenState or BrushState, is compared with the text that function makes
// from the snippet's value; the other rows compare the snippet's own answer.
void RunRows(const std::vector<Row>& rows)
{
    RubyTest::RunSnippetRows(rows);
}

std::string Run(const std::string& snippet)
{
    return RubyTest::EvalOnRuby(snippet);
}

// Reads the native pen behind the Ruby value, so a row checks what drawing would use. The colour
// is printed as alpha, red, green and blue in hex, Color.new(4, 5, 6) giving FF040506, and the
// enum values as plain numbers. A value that holds no pen gives a text no real pen can give.
std::string PenState(RubyValue v)
{
    const Pen* p = RubyToPen(v);
    if (!p)
        return "no pen";
    Color c;
    p->GetColor(&c);
    char text[128];
    std::snprintf(text, sizeof text, "%08X w=%g dash=%d start=%d end=%d dashcap=%d join=%d",
                  c.GetValue(), double(p->GetWidth()), int(p->GetDashStyle()),
                  int(p->GetStartCap()), int(p->GetEndCap()), int(p->GetDashCap()),
                  int(p->GetLineJoin()));
    return text;
}

// The text starts with the native brush type and adds what that type alone has: style and colours
// for a hatch, the wrap mode for gradients and textures. A solid brush takes the default branch
// and stays at "type=0".
std::string BrushState(RubyValue v)
{
    const Brush* b = RubyToBrush(v);
    if (!b)
        return "no brush";
    std::string text = "type=" + std::to_string(int(b->GetType()));
    // The type decides the class, which is what makes the static_cast in each case valid.
    switch (b->GetType())
    {
    case BrushTypeHatchFill:
    {
        auto* h = static_cast<const HatchBrush*>(b);
        Color fore, back;
        h->GetForegroundColor(&fore);
        h->GetBackgroundColor(&back);
        char more[64];
        std::snprintf(more, sizeof more, " style=%d %08X/%08X", int(h->GetHatchStyle()),
                      fore.GetValue(), back.GetValue());
        text += more;
        break;
    }
    case BrushTypeLinearGradient:
        text += " wrap=" +
                std::to_string(int(static_cast<const LinearGradientBrush*>(b)->GetWrapMode()));
        break;
    case BrushTypePathGradient:
    {
        auto* p = static_cast<const PathGradientBrush*>(b);
        text += " wrap=" + std::to_string(int(p->GetWrapMode())) +
                " points=" + std::to_string(p->GetPointCount()) +
                " surround=" + std::to_string(p->GetSurroundColorCount());
        break;
    }
    case BrushTypeTextureFill:
        text += " wrap=" + std::to_string(int(static_cast<const TextureBrush*>(b)->GetWrapMode()));
        break;
    default:
        break;
    }
    return text;
}

// A bitmap of one colour.
std::unique_ptr<Bitmap> Filled(int w, int h, ARGB colour)
{
    // The format keeps an alpha byte, so a half transparent colour such as 0x80102030 can be read
    // back whole.
    auto b = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->SetPixel(x, y, Color(colour));
    return b;
}

ARGB PixelAt(const Bitmap& b, int x, int y)
{
    Color c;
    b.GetPixel(x, y, &c);
    return c.GetValue();
}

// A View over the bitmap at the grid step while the snippet runs; it is ended after.
struct ViewRig
{
    explicit ViewRig(int w, int h, float step, ARGB background = 0xFFFFFFFFu)
        : bitmap(Filled(w, h, background)), graphics(bitmap.get())
    {
        RubyViewInfo info;
        info.graphics = &graphics;
        info.gridStep = step;
        // The sizes are handed over in grid units: 128 pixels at step 16 are 8 units.
        info.width = float(w) / step;
        info.height = float(h) / step;
        // The View is made on the interpreter thread. The global lets snippets reach it as $view,
        // and also keeps it alive for Ruby's collector, since it stays set after this lambda ends.
        EXPECT_TRUE(RubyTest::OnRuby(
            [&]
            {
                view = NewRubyView(info);
                SetGlobal("view", view);
            }));
    }
    // Runs the snippet, then flushes the graphics so that finished drawing is in the bitmap before
    // At reads it. The snippet's answer is passed on, so one call can serve for drawing or for
    // asking.
    std::string Draw(const std::string& snippet)
    {
        const std::string answer = Run(snippet);
        graphics.Flush();
        return answer;
    }
    // Ends the native side only: $view still holds the object, so a later snippet can call a View
    // whose draw is over.
    void End()
    {
        EXPECT_TRUE(RubyTest::OnRuby([&] { EndRubyView(view); }));
    }
    ARGB At(int x, int y) const { return PixelAt(*bitmap, x, y); }

    // Must stay declared before graphics. Members are built in the order of declaration, and
    // graphics is made from bitmap.get(); they are destroyed in reverse, so the Graphics goes
    // before the bitmap it draws on.
    std::unique_ptr<Bitmap> bitmap;
    Graphics graphics;
    RubyValue view = kRubyNil;
};
} // namespace

// Among the brush rows, names match in any letter case and an unknown hatch name falls back to
// style 0. A hatch without a colour, or a linear gradient with only three numbers for its
// rectangle, answers nil. setWrapMode(nil) depends on the brush: 4 for a path gradient, 0 for a
// texture. Four surround colours for three points are refused and the count stays 1, while a list
// of two colours with a 5 between them gives 2.
TEST(RubyPenBrush, EdgeCases)
{
    RubyTest::StartHost();
    // _dump writes alpha, red, green, blue and width. Loading keeps the low byte of each colour
    // part, so 300 becomes 300 - 256 = 44 and -1 becomes 255, and missing parts are 0. A width
    // that is no number gives 0 in the constructor but a TypeError in setWidth. The custom cap is
    // accepted at the end of a line, as 255, but leaves 0 at the start, whether given by name or
    // by number.
    const std::vector<Row> rows = {
        {"Pen.new._dump(0)", "255:0:0:0:1.000000"},
        {"Pen.new(5)._dump(0)", "255:0:0:0:1.000000"},
        {"Pen.new(Color.new(255, 0, 0), 'x')._dump(0)", "255:255:0:0:0.000000"},
        {"Pen.new(Color.new(1, 2, 3), 2.5, :extra)._dump(0)", "255:1:2:3:2.500000"},
        {"Pen._load('128:255:0:0:2.5')._dump(0)", "128:255:0:0:2.500000"},
        {"Pen._load('')._dump(0)", "0:0:0:0:0.000000"},
        {"Pen._load('300:1:2:3:1')._dump(0)", "44:1:2:3:1.000000"},
        {"Pen._load(' -1:2')._dump(0)", "255:2:0:0:0.000000"},
        {"Marshal.load(Marshal.dump(Pen.new(Color.new(9, 8, 7, 6), 3)))._dump(0)",
         "9:8:7:6:3.000000"},
        {"Pen.new.getWidth", "1.0"},
        {"p = Pen.new; p.setWidth(2); p.getWidth", "2.0"},
        {"begin; Pen.new.setWidth('x'); rescue TypeError; 'TypeError'; end", "TypeError"},
        // A copy has the source's colour and width; dash, caps and fill are those of a new pen.
        {"p = Pen.new(Color.new(1, 2, 3), 3); p.setDashStyle('dash'); p.setEndCap('round'); p.dup",
         "FF010203 w=3 dash=0 start=0 end=0 dashcap=0 join=0", PenState},
        {"p = Pen.new; p.setDashStyle('DashDotDot'); p.setStartCap('Triangle');"
         "p.setDashCap('round'); p.setLineJoin(2); p",
         "FF000000 w=1 dash=4 start=3 end=0 dashcap=2 join=2", PenState},
        {"p = Pen.new; p.setStartCap('CUSTOM'); p.setEndCap('custom'); p",
         "FF000000 w=1 dash=0 start=0 end=255 dashcap=0 join=0", PenState},
        {"p = Pen.new; p.setStartCap('255'); p.setEndCap('20'); p",
         "FF000000 w=1 dash=0 start=0 end=20 dashcap=0 join=0", PenState},
        {"p = Pen.new; p.setColor(Color.new(4, 5, 6)); p.setColor(7); p",
         "FF040506 w=1 dash=0 start=0 end=0 dashcap=0 join=0", PenState},
        {"p = Pen.new; p.setBrush(Brush.new(Color.new(9, 8, 7))); p._dump(0)",
         "255:9:8:7:1.000000"},
        {"p = Pen.new(Color.new(1, 1, 1)); p.setBrush(HatchBrush.new('cross', Color.new(9)));"
         "p._dump(0)",
         "255:0:0:0:1.000000"},
        {"p = Pen.new(Color.new(1, 1, 1)); p.setBrush(Pen.new); p._dump(0)", "255:1:1:1:1.000000"},
        {"begin; Pen.new.send(:initialize_copy, Brush.new); rescue TypeError; 'TypeError'; end",
         "TypeError"},
        // Brushes.
        {"b = Brush.new(Color.new(1, 2, 3)); b.dup", "type=0", BrushState},
        {"HatchBrush.new('CROSS', Color.new(255, 0, 0))", "type=1 style=4 FFFF0000/00000000",
         BrushState},
        {"HatchBrush.new('smallCheckerBoard', Color.new(1), Color.new(2))",
         "type=1 style=49 FF010101/FF020202", BrushState},
        {"HatchBrush.new('downwarddiagonal', Color.new(1), Color.new(2), Color.new(3))",
         "type=1 style=2 FF010101/00000000", BrushState},
        {"HatchBrush.new('unknown', Color.new(1))", "type=1 style=0 FF010101/00000000", BrushState},
        {"HatchBrush.new('CROSS').inspect", "nil"},
        {"HatchBrush.new('CROSS', 5).inspect", "nil"},
        {"LinearGradientBrush.new([0, 0, 4, 4], Color.new, Color.new, 0, true)", "type=4 wrap=0",
         BrushState},
        {"b = LinearGradientBrush.new([0, 0, 4, 4], Color.new, Color.new, 0, 1);"
         "b.setWrapMode('FlipXY'); b",
         "type=4 wrap=1", BrushState},
        {"LinearGradientBrush.new([0, 0, 4], Color.new, Color.new, 0, true).inspect", "nil"},
        {"LinearGradientBrush.new([0, 0, 4, 4], Color.new, 5, 0, true).inspect", "nil"},
        {"begin; LinearGradientBrush.new(1, 2); rescue ArgumentError; 'ArgumentError'; end",
         "ArgumentError"},
        {"PathGradientBrush.new([[0, 0], [10, 0], 'x', [5, 10]])",
         "type=3 wrap=4 points=3 surround=1", BrushState},
        {"PathGradientBrush.new([]).inspect", "nil"},
        {"PathGradientBrush.new(5).inspect", "nil"},
        {"b = PathGradientBrush.new([[0, 0], [10, 0], [5, 10]]); b.setWrapMode('tile');"
         "b.setWrapMode(nil); b",
         "type=3 wrap=4 points=3 surround=1", BrushState},
        {"b = PathGradientBrush.new([[0, 0], [10, 0], [5, 10]]); b.setWrapMode('FLIPY'); b",
         "type=3 wrap=2 points=3 surround=1", BrushState},
        {"b = PathGradientBrush.new([[0, 0], [10, 0], [5, 10]]);"
         "b.setSurroundColors([Color.new(1), 5, Color.new(2)]); b",
         "type=3 wrap=4 points=3 surround=2", BrushState},
        {"b = PathGradientBrush.new([[0, 0], [10, 0], [5, 10]]);"
         "b.setSurroundColors([Color.new] * 4); b",
         "type=3 wrap=4 points=3 surround=1", BrushState},
        {"g = GraphicsPath.new; g.addRectangle([0, 0, 2, 2]); PathGradientBrush.new(g)",
         "type=3 wrap=4 points=4 surround=1", BrushState},
        {"b = TextureBrush.new($tile); b.setWrapMode(nil); b", "type=2 wrap=0", BrushState},
        {"b = TextureBrush.new($tile); b.setWrapMode('Clamp'); b", "type=2 wrap=4", BrushState},
        {"TextureBrush.new(Pen.new).inspect", "nil"},
        {"b = LinearGradientBrush.new([0, 0, 4, 4], Color.new, Color.new, 0, true);"
         "b.setBlend([[0, 0], 'x', [1, 1]]); b.setBlendTriangularShape(0.5, 1);"
         "b.setBlendBellShape(0.5, 1); b.setInterpolationColors([[Color.new, 0], [5, 0.5],"
         "[Color.new(1), 1]]); b.rotateTransform(5); b.scaleTransform(2, 2);"
         "b.translateTransform(1, 1); b.resetTransform; 'done'",
         "done"},
    };
    // The texture rows read $tile, so it has to be set before RunRows; the table above holds only
    // source text and can be built earlier. The native tile is gone when this lambda ends, and the
    // rows work from the Ruby bitmap.
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            const auto tile = Filled(2, 2, 0xFF00FF00u);
            SetGlobal("tile", BitmapToRuby(*tile));
        }));
    RunRows(rows);
}

TEST(RubyPathBitmap, EdgeCases)
{
    RubyTest::StartHost();
    // At the default step of 8 these 40 x 16 pixels measure 5.0 x 2.0 units, and 10.0 wide at step
    // 4. A step of 0, a negative one or a text counts as 1 and gives pixels.
    const auto b40 = Filled(40, 16, 0xFF0000FFu);
    // 10 x 3 pixels of 4 bytes make the 120 bytes of the lock row. They lie as blue, green, red,
    // alpha, so 0x80102030 reads 48, 32, 16, 128.
    const auto b10 = Filled(10, 3, 0x80102030u);
    // Kept outside the lambda so that the native pixels can be looked at after the rows have run;
    // $b10 holds the same object and keeps it alive meanwhile.
    RubyValue lockedCopy = kRubyNil;
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            SetGlobal("b40", BitmapToRuby(*b40));
            lockedCopy = BitmapToRuby(*b10);
            SetGlobal("b10", lockedCopy);
        }));
    // A bitmap takes one lock at a time: a second lock answers an inert BitmapData with size 0.
    // Unlocking with a wrong object, or through another bitmap, changes nothing, and d.width is
    // still 10 after both. Every row that locks $b10 must therefore unlock it again, also when it
    // raises, or the next lock would come back empty. A list longer than the pixels, 1000 values
    // for 120 bytes, is accepted.
    const std::vector<Row> rows = {
        {"GraphicsPath.new.getBounds.inspect", "[0.0, 0.0, 0.0, 0.0]"},
        {"GraphicsPath.new.getPathData.inspect", "[]"},
        {"p = GraphicsPath.new; p.addCurve([[0, 0], [1, 1], [2, 0]], 1, 2); p.getPathData.size",
         "0"},
        {"p = GraphicsPath.new; p.addCurve([[0, 0], [1, 1], [2, 0], [3, 1]], 1, 1, 0.5, 9);"
         "p.getPathData.first.inspect",
         "[1.0, 1.0]"},
        {"p = GraphicsPath.new; p.addCurve([[0, 0], [1, 1], [2, 0], [3, 1]], 1, 1, 0.5, 9);"
         "p.getPathData.size",
         "4"},
        {"p = GraphicsPath.new; p.addLines([[0, 0], 'x', [4, 4]]); p.getPathData.inspect",
         "[[0.0, 0.0], [4.0, 4.0]]"},
        {"p = GraphicsPath.new; p.addLines(5); p.addPolygon([]); p.getPathData.size", "0"},
        {"GraphicsPath.new.isVisible.inspect", "false"},
        {"p = GraphicsPath.new; p.addRectangle([0, 0, 2, 2]);"
         "[p.isVisible([1, 1]), p.isVisible([3, 1]), p.isVisible(7)].inspect",
         "[true, false, false]"},
        {"begin; GraphicsPath.new.isVisible([0, 0], 5); rescue TypeError; 'TypeError'; end",
         "TypeError"},
        {"p = GraphicsPath.new; p.addRectangle([0, 0, 2, 2]); p.widen(nil);"
         "p.getPathData.inspect",
         "[[0.0, 0.0], [2.0, 0.0], [2.0, 2.0], [0.0, 2.0]]"},
        {"p = GraphicsPath.new; p.addLine([0, 0], [4, 0]); p.widen(Pen.new(Color.new, 1));"
         "p.getBounds.map { |v| v.round(3) }.inspect",
         "[0.0, -0.5, 4.0, 1.0]"},
        {"p = GraphicsPath.new; p.addLine([0, 0], [4, 0]); pen = Pen.new(Color.new, 1);"
         "pen.setStartCap('round'); p.widen(pen); p.getBounds.map { |v| v.round(1) }.inspect",
         "[-0.5, -0.5, 5.0, 1.0]"},
        {"begin; GraphicsPath.new.widen(nil, 1); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"p = GraphicsPath.new; p.addRectangle([0, 0, 4, 4]); pen = Pen.new(Color.new, 0.5);"
         "[p.isOutlineVisible([0, 2], pen), p.isOutlineVisible([2, 2], pen),"
         " p.isOutlineVisible([0.2, 2], pen), p.isOutlineVisible([0.4, 2], pen),"
         " p.isOutlineVisible([0, 2]), p.isOutlineVisible([0, 2], Brush.new)].inspect",
         "[true, false, true, false, false, false]"},
        {"p = GraphicsPath.new; p.addEllipse([0, 0, 2, 2]); q = GraphicsPath.new;"
         "q.addPath(p, true); q.closeFigure; q.flatten(0.1); q.getPathData.size > 8",
         "true"},
        // Bitmaps: sizes in grid units at step 8, or the step given.
        {"[$b40.width, $b40.height, $b40.width(4), $b40.width(0), $b40.width(-2),"
         " $b40.height('x'), $b40.widthPixels, $b40.heightPixels].inspect",
         "[5.0, 2.0, 10.0, 40.0, 40.0, 16.0, 40, 16]"},
        {"b = Bitmap.new('/nonexistent/file.png'); [b.widthPixels, b.width].inspect", "[0, 0.0]"},
        {"begin; Bitmap.new(5); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"d = $b10.lock; r = [d.width, d.height, d.bpp, d.toArray.size, d.toArray[0, 4]];"
         "$b10.unlock(d); r.inspect",
         "[10, 3, 4, 120, [48, 32, 16, 128]]"},
        // After unlock (and for a failed lock) a BitmapData is inert.
        {"d = $b10.lock; $b10.unlock(d); [d.width, d.bpp, d.toArray.size, d.pixels].inspect",
         "[0, 0, 0, 0]"},
        {"d = $b10.lock; e = $b10.lock; r = [e.width, e.toArray.size]; $b10.unlock(e);"
         "$b10.unlock(d); r.inspect",
         "[0, 0]"},
        {"d = Bitmap.new('/nonexistent').lock; [d.width, d.bpp, d.toArray].inspect", "[0, 0, []]"},
        {"begin; $b10.unlock(5); rescue TypeError; 'TypeError'; end", "TypeError"},
        {"d = $b10.lock; $b10.unlock(Pen.new); $b40.unlock(d); r = d.width; $b10.unlock(d); r",
         "10"},
        {"d = $b10.lock; d.fromArray([7] * 1000); d.fromArray(5); $b10.unlock(d); 'ok'", "ok"},
        {"begin; d = $b10.lock; d.fromArray(['x']); rescue TypeError; 'TypeError';"
         " ensure; $b10.unlock(d); end",
         "TypeError"},
        {"Bitmap._load('').inspect", "nil"},
        {"Bitmap._load('005').inspect", "nil"},
        {"Bitmap._load('zz').widthPixels", "0"},
        {"Bitmap._load($b40._dump(0)).widthPixels", "40"},
        {"begin; Bitmap._load(5); rescue TypeError; 'TypeError'; end", "TypeError"},
    };
    // The rows share $b10, and fromArray changes it for good, so the row that expects 48, 32, 16,
    // 128 has to stand before the one that writes the sevens.
    RunRows(rows);
    // fromArray wrote 7 into every byte of the copy, and only the copy.
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            const Bitmap* copy = RubyToBitmap(lockedCopy);
            ASSERT_NE(copy, nullptr);
            // Pixel 9, 2 is the last one, bytes 116 to 119 of 120, so the fill is seen to reach
            // the end.
            EXPECT_EQ(PixelAt(*copy, 9, 2), 0x07070707u);
        }));
    // The native source keeps its colour, which shows that BitmapToRuby copied the pixels and does
    // not share them.
    EXPECT_EQ(PixelAt(*b10, 9, 2), 0x80102030u);
}

// The store form of a bitmap equal to a store entry, and the inline PNG form read by PIL.
TEST(RubyPathBitmap, TextForms)
{
    RubyTest::StartHost();
    // The store is shared with other code in the process. It is emptied first so that the three
    // bitmaps added below get the indexes 0, 1 and 2 that the rows count on.
    BitmapStore& store = SharedBitmapStore();
    store.DeleteAll();
    // The pixels are released into the CVXBitmap and that object is handed to the store as a raw
    // pointer; nothing in this test deletes either one. The three differ in colour only, so
    // finding the right entry takes a comparison of pixels, not just of sizes.
    for (ARGB c : {0xFF010101u, 0xFF020202u, 0xFF030303u})
        store.AddShared(new CVXBitmap(Filled(3, 2, c).release()));
    // A separate object with the size and colour of entry 2, so its dump can name that entry only
    // if the bitmaps are compared by content.
    const auto third = Filled(3, 2, 0xFF030303u);
    // Nothing in the store has this size, so its dump has to carry the picture itself.
    const auto other = Filled(5, 4, 0xFF112233u);
    std::string hex;
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            SetGlobal("third", BitmapToRuby(*third));
            SetGlobal("other", BitmapToRuby(*other));
            // Copied into a C++ string here, because the file is written later, outside the
            // interpreter thread.
            hex = EvalText("$other._dump(0)");
        }));
    // The short form is an index of three digits: "002" is the last entry, and "003", one past it,
    // answers nil. The inline form has an even length because every byte takes two hex digits.
    const std::vector<Row> rows = {
        {"$third._dump(0)", "002"},
        {"Bitmap._load('002').widthPixels", "3"},
        {"Bitmap._load('xx2').widthPixels", "3"},
        {"Bitmap._load('003').inspect", "nil"},
        {"Bitmap._load('00-1 ').inspect", "nil"},
        {"$other._dump(0).size.even?", "true"},
    };
    RunRows(rows);
    // A writable array, since mkstemp puts the final name in place of the X characters.
    char path[] = "/tmp/kestrune-ruby-png-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; the stream below opens the file again by that name.
    close(fd);
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before Python reads it.
    std::ofstream(path) << hex;
    const auto lines = pythonoracle::Lines(pythonoracle::Run("ruby/png_hex.py", {path}));
    // Removed before the checks, so a failed assertion leaves no file behind.
    std::remove(path);
    ASSERT_EQ(lines.size(), 3u);
    // The first line is the size, the others are pixels as red, green, blue and alpha: 0xFF112233
    // is 17, 34, 51, 255.
    EXPECT_EQ(lines[0], "5 4");
    EXPECT_EQ(lines[1], "17 34 51 255");
    EXPECT_EQ(lines[2], "17 34 51 255");
    // Leaves the shared store empty for the tests that run after this one.
    store.DeleteAll();
}

// Pictures at grid steps 8 and 16: shapes, a bitmap drawn at a point, hatch and texture
// brushes, a gradient blend, and a kept View that draws nothing.
TEST(RubyView, PicturesAtGridSteps)
{
    RubyTest::StartHost();
    const auto blue = Filled(40, 16, 0xFF0000FFu);
    // Four different colours, red and green above blue and black, so a swapped axis or a shift by
    // one pixel shows up in the texture checks.
    auto tile = Filled(2, 2, 0xFFFF0000u);
    tile->SetPixel(1, 0, Color(0xFF00FF00u));
    tile->SetPixel(0, 1, Color(0xFF0000FFu));
    tile->SetPixel(1, 1, Color(0xFF000000u));
    ASSERT_TRUE(RubyTest::OnRuby(
        [&]
        {
            SetGlobal("blue", BitmapToRuby(*blue));
            SetGlobal("tile", BitmapToRuby(*tile));
        }));
    // Positions that scale with the grid are written in terms of s, so the same checks hold at
    // both steps; the ones given as plain numbers must not move with the step.
    for (const int step : {8, 16})
    {
        SCOPED_TRACE(step);
        const int s = step;
        {
            ViewRig rig(128, 64, float(step));
            EXPECT_EQ(rig.Draw("$view.gridStep"), std::to_string(step) + ".0");
            // The default stays 8.0 even when the View itself runs at 16.
            EXPECT_EQ(rig.Draw("$view.defaultGridStep"), "8.0");
            // One unit in, two wide and one high: at step 8 the fill covers x 8 to 23 and y 8 to
            // 15. The checks take its first and last pixel and the neighbours just outside, so an
            // edge that is off by one fails.
            rig.Draw("$view.drawRectangle(Brush.new(Color.new(255, 0, 0)), [1, 1, 2, 1])");
            EXPECT_EQ(rig.At(s, s), 0xFFFF0000u);
            EXPECT_EQ(rig.At(3 * s - 1, 2 * s - 1), 0xFFFF0000u);
            EXPECT_EQ(rig.At(3 * s, s), 0xFFFFFFFFu);
            EXPECT_EQ(rig.At(s - 1, s), 0xFFFFFFFFu);
            // A script's subclass of Brush is no brush: nothing is drawn.
            rig.Draw(
                "$view.drawRectangle(Class.new(Brush).new(Color.new(0, 255, 0)), [0, 0, 1, 1])");
            EXPECT_EQ(rig.At(0, 0), 0xFFFFFFFFu);
            rig.End();
            // Kept after its draw: no drawing, no clip, no mode; the sizes still answer.
            rig.Draw("$view.drawRectangle(Brush.new(Color.new(0, 255, 0)), [0, 0, 1, 1])");
            EXPECT_EQ(rig.At(0, 0), 0xFFFFFFFFu);
            // 128 divides evenly by both steps, so the integer division gives the exact width,
            // 16.0 or 8.0.
            EXPECT_EQ(rig.Draw("[$view.getClip, $view.getInterpolationMode, $view.gridStep,"
                               " $view.width].inspect"),
                      "[nil, nil, " + std::to_string(step) + ".0, " + std::to_string(128 / step) +
                          ".0]");
        }
        {
            // A 40 x 16 pixel bitmap at a point covers 40 x 16 pixels at step 8, 80 x 32 at 16.
            ViewRig rig(128, 64, float(step));
            rig.Draw("$view.drawBitmap($blue, [0, 0])");
            const int w = 40 * s / 8, h = 16 * s / 8;
            EXPECT_EQ(rig.At(w - 1, h - 1), 0xFF0000FFu);
            EXPECT_EQ(rig.At(w, h - 1), 0xFFFFFFFFu);
            EXPECT_EQ(rig.At(w - 1, h), 0xFFFFFFFFu);
            // The second rectangle is the target in grid units, one cell at the left edge three
            // units down, and the checks look at two of its corners and the pixel to its right.
            rig.Draw("$view.drawBitmapSection($blue, [0, 0, 8, 8], [0, 3, 1, 1], 255, 0.0)");
            EXPECT_EQ(rig.At(0, 3 * s), 0xFF0000FFu);
            EXPECT_EQ(rig.At(s - 1, 4 * s - 1), 0xFF0000FFu);
            EXPECT_EQ(rig.At(s, 3 * s), 0xFFFFFFFFu);
            // Half transparent, through the colour matrix: blue over white.
            rig.Draw("$view.drawBitmap($blue, [2, 3, 1, 1], 127.5)");
            // The opacity runs to 255, so 127.5 is one half: red falls from 255 in the white to
            // about 128. Blue is 255 in both colours and must stay exact. The pixel lies one
            // inside the cell, away from its border.
            EXPECT_NEAR(int((rig.At(2 * s + 1, 3 * s + 1) >> 16) & 255), 128, 2);
            EXPECT_EQ(rig.At(2 * s + 1, 3 * s + 1) & 255, 255u);
        }
        {
            // Hatch: the cross pattern on the device grid, transparent back.
            ViewRig rig(64, 32, float(step));
            // The lines run along row 0 and column 0 and come again every 8 device pixels, so 8, 3
            // is red, while 1, 1 and 9, 7 lie in the gaps and show the white ground. The positions
            // do not use s, because the pattern keeps its size at both steps.
            rig.Draw("$view.drawRectangle(HatchBrush.new('cross', Color.new(255, 0, 0)),"
                     " [0, 0, 3, 1])");
            EXPECT_EQ(rig.At(0, 0), 0xFFFF0000u);
            EXPECT_EQ(rig.At(5, 0), 0xFFFF0000u);
            EXPECT_EQ(rig.At(0, 5), 0xFFFF0000u);
            EXPECT_EQ(rig.At(8, 3), 0xFFFF0000u);
            EXPECT_EQ(rig.At(1, 1), 0xFFFFFFFFu);
            EXPECT_EQ(rig.At(9, 7), 0xFFFFFFFFu);
        }
        {
            // Texture: one bitmap pixel is an eighth of a grid unit.
            ViewRig rig(64, 32, float(step));
            rig.Draw("$view.drawRectangle(TextureBrush.new($tile), [0, 0, 2, 2])");
            const int k = s / 8; // device pixels per bitmap pixel
            EXPECT_EQ(rig.At(0, 0), 0xFFFF0000u);
            EXPECT_EQ(rig.At(k, 0), 0xFF00FF00u);
            EXPECT_EQ(rig.At(0, k), 0xFF0000FFu);
            EXPECT_EQ(rig.At(k, k), 0xFF000000u);
            // The tile is two bitmap pixels wide, so red returns at 2 * k. The device pixel just
            // before it is still pure green, which shows that enlarged pixels are not blended at
            // step 16, where k is 2.
            EXPECT_EQ(rig.At(2 * k, 0), 0xFFFF0000u);
            EXPECT_EQ(rig.At(2 * k - 1, 0), 0xFF00FF00u);
        }
        {
            // A blend that reaches the second colour half-way stays there.
            ViewRig rig(128, 16, float(step));
            // Each pair is a factor and then a position: factor 1, the full second colour, is
            // reached at 0.5 and held up to 1.
            rig.Draw("b = LinearGradientBrush.new([0, 0, 8, 1], Color.new(0, 0, 0),"
                     " Color.new(255, 255, 255), 0, true); b.setBlend([[0, 0], [1, 0.5], [1, 1]]);"
                     "$view.drawRectangle(b, [0, 0, 8, 1])");
            const int len = 8 * s;
            EXPECT_EQ(rig.At(len / 2 + 2, 1), 0xFFFFFFFFu);
            EXPECT_EQ(rig.At(len - 2, 1), 0xFFFFFFFFu);
            // A quarter of the way along lies half-way up the rising part, so the factor is 0.5
            // and the grey about 128.
            const int mid = int(rig.At(len / 4, 1) & 0xFF);
            EXPECT_NEAR(mid, 128, 12);
            EXPECT_LT(int(rig.At(1, 1) & 0xFF), 12);
        }
    }
}

// The round rectangle, filled with antialiasing, against pycairo's coverage; the corner
// diameter larger than the width clamps the arcs to the width.
TEST(RubyView, RoundRectangleMatchesCairo)
{
    RubyTest::StartHost();
    // The rect text is the script's arguments in grid units and the numbers are the same shape in
    // pixels at step 8: [1, 1, 5, 3], 2 becomes 8, 8, 40, 24 with diameter 16. Change both
    // together, or the two pictures show different shapes.
    struct Case
    {
        const char* rect;
        float x, y, w, h, d;
    };
    // In the second case the diameter is 5 units, 40 pixels, against a width of 24.
    for (const Case& c :
         {Case{"[1, 1, 5, 3], 2", 8, 8, 40, 24, 16}, Case{"[1, 1, 3, 4], 5", 8, 8, 24, 32, 40}})
    {
        SCOPED_TRACE(c.rect);
        // On a fully transparent ground, the alpha of a pixel after an opaque fill is its
        // coverage, which is what gets compared.
        ViewRig rig(64, 48, 8.0f, 0x00000000u);
        rig.Draw("$view.setSmoothingMode('AA');"
                 "$view.drawRoundRect(Brush.new(Color.new(0, 0, 0)), " +
                 std::string(c.rect) + ")");
        auto f = [](float v) { return std::to_string(v); };
        const auto lines = pythonoracle::Lines(pythonoracle::Run(
            "ruby/round_rect.py", {"64", "48", f(c.x), f(c.y), f(c.w), f(c.h), f(c.d)}));
        // One line for each pixel row; the loop below indexes all 48, so a wrong count has to stop
        // the test here.
        ASSERT_EQ(lines.size(), 48u);
        int worst = 0, covered = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
            {
                // Every pixel takes two hex digits, so pixel x starts at character 2 * x of its
                // line.
                const int expected =
                    std::stoi(lines[size_t(y)].substr(size_t(x) * 2, 2), nullptr, 16);
                const int got = int(rig.At(x, y) >> 24);
                worst = std::max(worst, std::abs(expected - got));
                covered += got > 128;
            }
        // The two rasterisers may round edge pixels differently, so up to 8 steps of 255 are
        // allowed at the worst pixel.
        EXPECT_LE(worst, 8);
        // Guards against agreement between two empty pictures, which would pass the check above.
        EXPECT_GT(covered, 100);
    }
}

// All rows use one View, whose clip and modes last from row to row, so the clip rows depend on
// their order. After the triangle replaces the clip, getClip answers its bounding box, 0, 0, 4, 2;
// the intersect row then cuts that same triangle, and the next row resets the clip.
TEST(RubyView, EdgeCases)
{
    RubyTest::StartHost();
    ViewRig rig(64, 64, 8.0f);
    // For measureString a bare point counts no characters or lines although the width is positive,
    // while a rectangle of four numbers gives 3 and 1; a nil format answers nil. A wrong argument
    // is handled in two ways: a number as text or as brush raises TypeError, but a Pen given as
    // the brush only answers nil. Outline calls accept a Brush in place of the pen without
    // raising.
    const std::vector<Row> rows = {
        {"$view.drawCurve(Pen.new, [[0, 0], [2, 2], [4, 0]], 0.5, 0).inspect", "nil"},
        {"$view.drawLines(Brush.new, [[0, 0], [7, 7]]); $view.drawBeziers(Brush.new,"
         " [[0, 0], [1, 1], [2, 2], [7, 7]]); $view.drawArc(Brush.new, [0, 0, 7, 7], 0, 90);"
         " $view.drawLine(Brush.new, [0, 0], [7, 7]); 'none'",
         "none"},
        {"$view.setClip(nil); $view.combineClip(nil, 'UNION'); $view.getClip.size", "4"},
        {"$view.combineClip([0, 0, 2, 3], 0); $view.getClip.inspect", "[0.0, 0.0, 2.0, 3.0]"},
        {"$view.combineClip([[0, 0], [4, 0], [2, 2]], 'replace'); $view.getClip.inspect",
         "[0.0, 0.0, 4.0, 2.0]"},
        {"$view.combineClip([1, 1, 1, 1], 'intersect'); $view.getClip.inspect",
         "[1.0, 1.0, 1.0, 1.0]"},
        {"$view.resetClip; $view.setSmoothingMode(nil); [$view.setSmoothingMode('OFF'),"
         " $view.setSmoothingMode('3'), $view.setSmoothingMode('none')].inspect",
         "[1, 0, 1]"},
        {"[$view.setTextRenderingHint('SBPP'), $view.setTextRenderingHint('clearType'),"
         " $view.setTextRenderingHint('x')].inspect",
         "[0, 2, 5]"},
        {"$view.setInterpolationMode('NEAREST'); $view.getInterpolationMode", "nearest"},
        {"$view.setInterpolationMode(7); $view.getInterpolationMode", "hqbicubic"},
        {"$view.setInterpolationMode('what'); $view.getInterpolationMode", "default"},
        {"$view.measureString('abc', Font.new('Arial', 1, 0), nil, [0, 0]).inspect", "nil"},
        {"h = $view.measureString('abc', Font.new('Arial', 1, 0), StringFormat.new, [0, 0]);"
         "[h.keys, h['chars'], h['lines'], h['width'] > 0].inspect",
         "[[\"width\", \"height\", \"bounds\", \"chars\", \"lines\"], 0, 0, true]"},
        {"h = $view.measureString('abc', Font.new('Arial', 1, 0), StringFormat.new,"
         " [0, 0, 20, 5]); [h['chars'], h['lines']].inspect",
         "[3, 1]"},
        {"begin; $view.drawString(5, Font.new('Arial', 1, 0), nil, [0, 0], Brush.new);"
         " rescue TypeError; 'TypeError'; end",
         "TypeError"},
        {"begin; $view.drawString('a', Font.new('Arial', 1, 0), nil, [0, 0], 5);"
         " rescue TypeError; 'TypeError'; end",
         "TypeError"},
        {"$view.drawString('a', Font.new('Arial', 1, 0), nil, [0, 0], Pen.new).inspect", "nil"},
        {"begin; $view.drawRectangle(Brush.new); rescue ArgumentError; 'ArgumentError'; end",
         "ArgumentError"},
        {"begin; View.new; rescue NoMethodError; 'NoMethodError'; end", "NoMethodError"},
    };
    RunRows(rows);
    // Clip and smoothing are set anew so that the pixels below do not depend on what the rows left
    // behind. Without smoothing the edges are hard and exact colours can be expected.
    rig.Draw("$view.resetClip; $view.setSmoothingMode('off');"
             "$view.drawPolygon(Brush.new(Color.new(0, 0, 255)), [[0, 0], [4, 0], [4, 4], [0, 4]]);"
             "$view.drawLines(Pen.new(Color.new(255, 0, 0), 0.25), [[0, 6], [7, 6]]);"
             "g = GraphicsPath.new; g.addRectangle([5, 0, 1, 1]);"
             "$view.drawPath(g, Brush.new(Color.new(0, 255, 0)))");
    // The polygon ends at 4 units, pixel 32, so x = 33 is still white. The 0.25 unit line is 2
    // pixels wide about y = 48, and the path's square covers x from 40 to 47.
    EXPECT_EQ(rig.At(10, 10), 0xFF0000FFu);
    EXPECT_EQ(rig.At(33, 10), 0xFFFFFFFFu);
    EXPECT_EQ(rig.At(20, 48), 0xFFFF0000u);
    EXPECT_EQ(rig.At(43, 4), 0xFF00FF00u);
    // Ended only after the last drawing, since a View draws nothing once it is ended.
    rig.End();
}
