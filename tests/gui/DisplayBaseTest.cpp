// The display base through the wave display (51): the symbol's box and plot at zoom 8, the
// curve of one value (a dot on the left edge), no curve without values, the clip put back;
// its size payload against bytes written by Python's struct, and a Python-made module whose
// display record is followed by another record that must load intact.
#include "tests/gui/GraphFeeds.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/TypedTestComponents.h"
#include "tests/support/UtilsTestSupport.h"

#include "components/samples/CInstWaveTable.h"
#include "platform/gdiplus/Graphics.h"
#include "schematic/CInstCustom.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace graphtest;

namespace
{
// Runs a script that leaves its result in a variable named data and returns those bytes. They
// travel as hex digits, so binary content survives the text output; the 16-bit number 51 arrives
// as 3300 and becomes the bytes 0x33 and 0x00.
std::vector<uint8_t> Python(const std::string& script)
{
    const std::string hex =
        utilstest::RunPython("import struct, sys\n" + script + "\nsys.stdout.write(data.hex())\n");
    std::vector<uint8_t> bytes;
    // Takes two digits at a time and stops before an incomplete pair.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Draws the component at the origin on a backend that only records, and returns the calls as text
// for the tests to search.
std::vector<std::string> DrawSymbol(CInst* c, float zoom)
{
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    c->DrawAt(g.get(), Gdiplus::PointF(0, 0), zoom);
    // This point lies far outside a symbol of the sizes drawn here, so it is visible only if the
    // plot's clip is gone again.
    EXPECT_TRUE(g->IsVisible(500, 500)) << "the clip is put back";
    return rec.calls;
}

// Smallest rectangle around the points of one recorded call.
Gdiplus::RectF Bounds(const std::string& call)
{
    // The corners start inside out, so the first point sets all four. A call without points would
    // come back with a negative width and height.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Gdiplus::PointF& q : PathPoints(call))
    {
        x0 = std::min(x0, q.X), y0 = std::min(y0, q.Y);
        x1 = std::max(x1, q.X), y1 = std::max(y1, q.Y);
    }
    return Gdiplus::RectF(x0, y0, x1 - x0, y1 - y0);
}

// Gives null when id 51 creates a different class; the first test checks for that.
CInstDispWave* MakeDisplay(TestEngine& t)
{
    return dynamic_cast<CInstDispWave*>(MakeById(t, 51));
}
} // namespace

// At zoom 8 the 40 by 20 units make 320 by 160 pixels. The box is drawn 16 pixels narrower, 304,
// and the plot inside it runs from x 40 to 288 and from y 8 to 152, hence 248 by 144.
TEST(DisplayBase, ANewDisplayIsA304By160BoxWithA248By144Plot)
{
    TestEngine t;
    CInstDispWave* d = MakeDisplay(t);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->IsResizable());
    EXPECT_EQ(d->GetWidth(), 40);
    EXPECT_EQ(d->GetHeight(), 20);
    const std::vector<std::string> calls = DrawSymbol(d, 8);
    const std::vector<std::string> box = CallsStarting(calls, "FillPath Solid(FF000000)");
    ASSERT_EQ(box.size(), 1u);
    const Gdiplus::RectF b = Bounds(box[0]);
    EXPECT_NEAR(b.X, 0, 1e-4);
    EXPECT_NEAR(b.Y, 0, 1e-4);
    EXPECT_NEAR(b.Width, 304, 1e-4);
    EXPECT_NEAR(b.Height, 160, 1e-4);
    const std::vector<std::string> grey = CallsStarting(calls, "DrawLine Pen(80808080 w=1 ");
    // The plot's three guide lines: the horizontal one at y 80, halfway between 8 and 152, and
    // then the left and the right edge.
    ASSERT_EQ(grey.size(), 3u);
    EXPECT_NE(grey[0].find("M40,80 L288,80"), std::string::npos) << grey[0];
    EXPECT_NE(grey[1].find("M40,8 L40,152"), std::string::npos) << grey[1];
    EXPECT_NE(grey[2].find("M288,8 L288,152"), std::string::npos) << grey[2];
    // the default wave: 512 values, a line between each pair and a dot on each
    EXPECT_EQ(CallsStarting(calls, "DrawLine Pen(DC6060FF w=0.8 ").size(), 511u);
    EXPECT_EQ(CallsStarting(calls, "FillEllipse Solid(DCFFFF60)").size(), 512u);
    // The component's own rectangle keeps the full 320, so it reaches 16 pixels beyond the box
    // that is drawn.
    const Gdiplus::RectF rect = d->GetRect(8);
    EXPECT_FLOAT_EQ(rect.Width, 320);
    EXPECT_FLOAT_EQ(rect.Height, 160);
}

// The smallest inputs of the curve. One value leaves no pair to join, so there is a dot but no
// line, and its horizontal position cannot depend on a distance between values.
TEST(DisplayBase, OneValueIsOneDotOnThePlotsLeftEdgeAndNoValuesDrawNoCurve)
{
    TestEngine t;
    CInstDispWave* d = MakeDisplay(t);
    Feed* values = FeedInput(t, d, 0, kFloatArray);
    values->values = {0.5f}; // scaled by its peak to 1: the top of the plot
    // The display is told about the new values by a trigger; changing the source alone sends
    // nothing.
    d->L2R_TriggerId(d->NewStamp(), 0);
    std::vector<std::string> calls = DrawSymbol(d, 8);
    EXPECT_TRUE(CallsStarting(calls, "DrawLine Pen(DC6060FF").empty());
    const std::vector<std::string> dots = CallsStarting(calls, "FillEllipse Solid(DCFFFF60)");
    ASSERT_EQ(dots.size(), 1u);
    const Gdiplus::RectF dot = Bounds(dots[0]);
    // 40 is the left edge of the plot and 8 its top, the same figures as in the grey lines of the
    // test above.
    EXPECT_NEAR(dot.X + dot.Width / 2, 40, 1e-4);
    EXPECT_NEAR(dot.Y + dot.Height / 2, 8, 1e-4);
    EXPECT_NEAR(dot.Width, 1.28, 1e-4);

    // Emptied after a value was shown, so a display that kept its old curve would still draw the
    // dot.
    values->values.clear();
    d->L2R_TriggerId(d->NewStamp(), 0);
    calls = DrawSymbol(d, 8);
    EXPECT_TRUE(CallsStarting(calls, "FillEllipse Solid(DCFFFF60)").empty());
    // The guide lines do not depend on values and are still drawn.
    EXPECT_EQ(CallsStarting(calls, "DrawLine Pen(80808080").size(), 3u);
}

TEST(DisplayBase, ASizeOf20By10SavesAsPythonWritesItAndLoadsBack)
{
    TestEngine t;
    CInstDispWave* d = MakeDisplay(t);
    d->m_caption = "w";
    d->SetSize(20, 10);
    // The whole record is 16 bytes: type id, x and y as 16-bit numbers, the caption's length and
    // its one letter, then width and height as floats, all little-endian and unpadded.
    const std::vector<uint8_t> expected =
        Python("data = struct.pack('<hhhB', 51, 0, 0, 1) + b'w' + struct.pack('<ff', 20.0, 10.0)");
    const std::vector<uint8_t> saved = SaveRecord(d);
    EXPECT_EQ(saved, expected);

    CInstDispWave* back = MakeDisplay(t);
    CMemFile file(saved);
    CArchive ar(&file, CArchive::load);
    // The type id has to be taken off first, because LoadBin starts at the position that follows
    // it.
    EXPECT_EQ(ar.ReadValue<int16_t>(), 51);
    back->LoadBin(ar, 156);
    // The load must use up exactly its own bytes; in a module the next record starts right behind
    // them.
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    EXPECT_EQ(back->GetWidth(), 20);
    EXPECT_EQ(back->GetHeight(), 10);
    EXPECT_EQ(SaveRecord(back), saved);
    // At zoom 8 the box is 20 * 8 - 16 = 144 wide and 10 * 8 = 80 high. Asking with at() makes a
    // missing box fail with an exception instead of reading past the end.
    const Gdiplus::RectF b =
        Bounds(CallsStarting(DrawSymbol(back, 8), "FillPath Solid(FF000000)").at(0));
    EXPECT_FLOAT_EQ(b.Width, 144);
    EXPECT_FLOAT_EQ(b.Height, 80);
}

// The record behind the display is the real check: if the display read too few or too many bytes,
// the source would start at the wrong place and its position, caption and value would come out
// wrong.
TEST(DisplayBase, APythonModuleWithADisplayAndARecordAfterItLoadsBoth)
{
    // Has to come before the load, which creates the source from its type id 900.
    EnsureTypedTestComponents();
    // The component function writes the header that both entries share and appends each one's
    // payload. The display's payload is two floats, the source's a single one.
    const std::string script = R"(
def cstr(t):
    b = t.encode('cp1252')
    return struct.pack('<B', len(b)) + b
def component(type_id, x, y, caption, payload):
    return struct.pack('<hhh', type_id, x, y) + cstr(caption) + payload
entries = [component(51, 2, 3, 'wave', struct.pack('<ff', 20.0, 10.0)),
           component(900, 30, 4, 'src', struct.pack('<f', 3.5))]
body = struct.pack('<B', len(entries)) + b''.join(entries) + struct.pack('<h', 0)
data = struct.pack('<hfff', 1, 8.0, 0.0, 0.0) + cstr('M') + struct.pack('<hh', 1, 1) + body
data += struct.pack('<ii', 40, 30) + struct.pack('<B', 0) + struct.pack('<BBBB', 0, 0, 0, 0)
data += struct.pack('<B', 0)
records = b''.join(entries)
)";
    const std::vector<uint8_t> bytes = Python(script);
    // The same script runs again with data replaced by the two records alone, which gives the byte
    // sequence searched for at the end.
    const std::vector<uint8_t> records = Python(script + "data = records\n");
    TestEngine t;
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    ASSERT_EQ(ar.ReadValue<int16_t>(), 1);
    auto* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0));
    // The module joins the root's contents before its record is read.
    t.root->m_pContents->AddComponent(module);
    module->LoadBin(ar, 156);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    ASSERT_EQ(module->m_pContents->GetComponentCount(), 2);
    auto* display = dynamic_cast<CInstDispWave*>(module->m_pContents->GetComponent(0));
    auto* source = dynamic_cast<TypedSource*>(module->m_pContents->GetComponent(1));
    ASSERT_NE(display, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(display->GetWidth(), 20);
    EXPECT_EQ(display->GetHeight(), 10);
    EXPECT_EQ(display->m_caption, "wave");
    EXPECT_EQ(source->f, 3.5f);
    EXPECT_EQ(source->m_caption, "src");
    EXPECT_EQ(source->GetX(), 30);
    // Both component records save as Python wrote them (the module's own size is its own).
    const std::vector<uint8_t> saved = SaveRecord(module);
    // A std::string can hold zero bytes, so it serves as a byte search. Finding the two records as
    // one run shows that they are saved unchanged, in order and with nothing between them.
    EXPECT_NE(
        std::string(saved.begin(), saved.end()).find(std::string(records.begin(), records.end())),
        std::string::npos);
}

TEST(DisplayBase, ASizeFromADamagedFileStillDrawsWithoutHarm)
{
    // Sizes are kept as loaded (a resave gives the same bytes); drawing them must not crash.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Not a number, infinite, negative, huge and empty sizes. Only the first entry spells out the
    // pair type; the other brace lists take theirs from it.
    for (auto [w, h] :
         {std::pair{nan, 10.0f}, {inf, -inf}, {-40.0f, -20.0f}, {1e30f, 1e30f}, {0.0f, 0.0f}})
    {
        TestEngine t;
        CInstDispWave* d = MakeDisplay(t);
        d->SetSize(w, h);
        // Draws into a real bitmap and not into a recording, so the sizes reach the rasteriser
        // too.
        Gdiplus::Bitmap bitmap(64, 64, Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics g(&bitmap);
        d->DrawAt(&g, Gdiplus::PointF(1, 1), 8);
        // The last pixel of the 64 by 64 bitmap, which a clip left behind by the display could
        // hide.
        EXPECT_TRUE(g.IsVisible(63, 63)) << w << "x" << h << ": the clip is put back";
    }
}
