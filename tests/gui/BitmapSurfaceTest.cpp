// The drawing surfaces and the resize and size components: the view a new bitmap makes for
// the chain below it, the draw pass sent into it, the copy's zoom and format, the resize's
// truncated sides, refused sizes (below 1 or above the bounds: an empty bitmap, the outputs
// still fire) and the size outputs.
#include "tests/gui/GraphFeeds.h"
#include "tests/gui/ViewChainSupport.h"

#include "platform/gdiplus/Graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace graphtest;

namespace
{
// Places a feed in the root and links its output 0 to the given input. The test sets the value (i,
// f or bitmap) on the returned feed after wiring, so do that before sending the trigger that
// should see it.
TestSource* Source(TestEngine& t, CInst* to, int input, int type)
{
    TestSource* s = Place(t.root, new TestSource(t.root, type));
    Wire(t.root, s, 0, to, input);
    return s;
}

// The counterpart of Source: links an output to input 0 of a new sink, whose trigger count and
// stamps show what the output fired.
TestSink* Sink(TestEngine& t, CInst* from, int output, int type)
{
    TestSink* s = Place(t.root, new TestSink(t.root, type));
    Wire(t.root, from, output, s, 0);
    return s;
}

// A bitmap of one colour.
std::unique_ptr<Gdiplus::Bitmap> Solid(int w, int h, Gdiplus::ARGB colour)
{
    auto b = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(b.get());
    // One colour over the whole area lets a test sample any pixel after a copy or a resize and
    // still know the expected value.
    g.Clear(Gdiplus::Color(colour));
    return b;
}

struct CreateRig
{
    // Only wires and sets the feeds. No trigger is sent here, so a bitmap exists only after the
    // test sends input 3 (create); input 4 redraws.
    CreateRig(int w, int h, float z)
    {
        create = MakeById(t, 282);
        width = Source(t, create, 0, kInt);
        height = Source(t, create, 1, kInt);
        zoom = Source(t, create, 2, kFloat);
        width->i = w;
        height->i = h;
        zoom->f = z;
        // Output 1 is the view side: the recorder asks for its view area up this link and receives
        // the draw pass down it.
        below = Place(t.root, new viewtest::Below(t.root));
        Wire(t.root, create, 1, below, 0);
        bitmapOut = Sink(t, create, 0, kBitmap);
        triggerOut = Sink(t, create, 2, kTrigger);
    }
    // Hands out the component's own pointer, which a caller must not delete. Comparing two answers
    // shows whether a redraw kept the same bitmap.
    Gdiplus::Bitmap* Bitmap() { return create->R2L_GetBitmap(create->NewStamp(), 0); }
    TestEngine t;
    CInst* create;
    TestSource *width, *height, *zoom;
    viewtest::Below* below;
    TestSink *bitmapOut, *triggerOut;
};
} // namespace

TEST(BitmapCreate, AnswersTheViewAreaOfItsSizeAtItsZoom)
{
    CreateRig r(80, 40, 8);
    const ViewArea* a = r.below->ViewAreaAbove();
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->x, 0);
    EXPECT_FLOAT_EQ(a->y, 0);
    // The area is the pixel size divided by the zoom: 80 / 8 = 10 wide and 40 / 8 = 5 high.
    EXPECT_FLOAT_EQ(a->width, 10);
    EXPECT_FLOAT_EQ(a->height, 5);
    EXPECT_EQ(r.create->R2L_GetViewArea(r.create->NewStamp(), 0), nullptr) << "output 1 only";
    // Each case spoils one value: the zoom, the width, then the height. The first element spells
    // out std::tuple so that the bare braces after it get their type.
    for (auto [w, h, z] : {std::tuple{80, 40, 0.0f}, {0, 40, 8.0f}, {80, -1, 8.0f}})
    {
        CreateRig bad(w, h, z);
        EXPECT_EQ(bad.below->ViewAreaAbove(), nullptr) << w << "x" << h << " zoom " << z;
    }
}

TEST(BitmapCreate, CreateDrawsTheChainIntoANewTransparentBitmapAndFiresBothOutputs)
{
    CreateRig r(80, 40, 8);
    r.below->fill = true;
    r.below->fillArea = {1, 1, 2, 2};
    r.below->colour = 0xFFFF0000u;
    // At zoom 8 the fill area {1, 1, 2, 2} covers pixels 8 to 24 both ways, so (12, 12) lies
    // inside it and (40, 30) outside.
    r.create->L2R_TriggerId(r.create->NewStamp(), 3);
    Gdiplus::Bitmap* b = r.Bitmap();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 80u);
    EXPECT_EQ(b->GetHeight(), 40u);
    EXPECT_EQ(b->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Color c;
    b->GetPixel(12, 12, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    b->GetPixel(40, 30, &c);
    EXPECT_EQ(c.GetValue(), 0x00000000u);
    // Exactly one pass may have run. This is an assertion because the next lines index the first
    // recorded pass.
    ASSERT_EQ(r.below->zooms, std::vector<float>{8});
    EXPECT_FLOAT_EQ(r.below->offsets[0].x, 0);
    EXPECT_FLOAT_EQ(r.below->repaint[0].Width, -1) << "no repaint rectangle";
    EXPECT_EQ(r.bitmapOut->triggers, 1);
    EXPECT_EQ(r.triggerOut->triggers, 1);

    // redraw draws over what is there, on the same bitmap
    r.below->fillArea = {5, 1, 2, 2};
    // The fill now covers pixels 40 to 56 across, so (44, 12) shows the new square while (12, 12)
    // shows that the old one was not cleared.
    r.create->L2R_TriggerId(r.create->NewStamp(), 4);
    EXPECT_EQ(r.Bitmap(), b);
    b->GetPixel(12, 12, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    b->GetPixel(44, 12, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    EXPECT_EQ(r.bitmapOut->triggers, 2);
}

TEST(BitmapCreate, RedrawWithoutABitmapDoesNothing)
{
    CreateRig r(80, 40, 8);
    r.create->L2R_TriggerId(r.create->NewStamp(), 4);
    EXPECT_EQ(r.Bitmap(), nullptr);
    EXPECT_TRUE(r.below->log.empty());
    // Counts cannot cancel each other out, so a sum of 0 means that neither output fired.
    EXPECT_EQ(r.bitmapOut->triggers + r.triggerOut->triggers, 0);
}

TEST(BitmapCreate, SizesBelowOneOrAboveTheBoundsGiveAnEmptyBitmapAndStillFire)
{
    // 70000 by 1 is few pixels but too long a side. 10000 by 10000 has 100,000,000 pixels, above
    // the bound of 8192 * 8192 = 67,108,864. The last pair has a product that does not fit in 32
    // bits, so the check must not multiply in int.
    for (auto [w, h] : {std::pair{0, 10},
                        {10, -3},
                        {70000, 1},
                        {1, 70000},
                        {10000, 10000},
                        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}})
    {
        CreateRig r(w, h, 8);
        r.create->L2R_TriggerId(r.create->NewStamp(), 3);
        Gdiplus::Bitmap* b = r.Bitmap();
        // A refused size leaves a bitmap object without pixels, not a null pointer as before the
        // first create. Callers must tell the two apart with HasPixels.
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->HasPixels()) << w << "x" << h;
        EXPECT_EQ(b->GetWidth(), 0u);
        EXPECT_EQ(r.below->log, std::vector<std::string>{"draw"}) << "the pass still runs";
        EXPECT_EQ(r.bitmapOut->triggers, 1);
        EXPECT_EQ(r.triggerOut->triggers, 1);
    }
    CreateRig largest(8192, 8192, 8); // exactly the pixel bound
    largest.create->L2R_TriggerId(largest.create->NewStamp(), 3);
    EXPECT_TRUE(largest.Bitmap()->HasPixels());
}

TEST(BitmapToView, DrawsOnAPremultipliedCopyAtZoomEightUnlessLinked)
{
    // The first round leaves the zoom input unlinked, the second links a feed of 0. That 0 must
    // reach the chain as it is: the default of 8 depends on the missing link, not on the value.
    for (int linked = 0; linked < 2; ++linked)
    {
        TestEngine t;
        CInst* toView = MakeById(t, 278);
        std::unique_ptr<Gdiplus::Bitmap> source = Solid(16, 8, 0xFF0000FFu);
        // The feed gets a raw pointer, so the source bitmap has to stay alive while the component
        // is triggered and asked.
        Source(t, toView, 0, kBitmap)->bitmap = source.get();
        if (linked)
            Source(t, toView, 1, kFloat)->f = 0;
        auto* below = Place(t.root, new viewtest::Below(t.root));
        Wire(t.root, toView, 1, below, 0);
        TestSink* fired = Sink(t, toView, 2, kTrigger);
        toView->L2R_TriggerId(toView->NewStamp(), 2);
        ASSERT_EQ(below->zooms.size(), 1u);
        EXPECT_FLOAT_EQ(below->zooms[0], linked ? 0.0f : 8.0f);
        Gdiplus::Bitmap* copy = toView->R2L_GetBitmap(toView->NewStamp(), 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, source.get());
        EXPECT_EQ(copy->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
        EXPECT_EQ(copy->GetWidth(), 16u);
        Gdiplus::Color c;
        copy->GetPixel(3, 3, &c);
        // The source is opaque, and at alpha 255 premultiplied and plain channels are equal, so
        // the colour must come back unchanged.
        EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
        EXPECT_EQ(fired->triggers, 1);
    }
    TestEngine t;
    CInst* bare = MakeById(t, 278);
    // With no bitmap linked, a trigger must leave output 0 without one.
    bare->L2R_TriggerId(bare->NewStamp(), 0);
    EXPECT_EQ(bare->R2L_GetBitmap(bare->NewStamp(), 0), nullptr);
}

struct ResizeCase
{
    float factor;
    unsigned side; // 0: an empty bitmap
};

class BitmapResize : public testing::TestWithParam<ResizeCase>
{
};

TEST_P(BitmapResize, ScalesEachSideInSinglePrecisionAndTruncates)
{
    const ResizeCase& c = GetParam();
    TestEngine t;
    CInst* resize = MakeById(t, 275);
    std::unique_ptr<Gdiplus::Bitmap> source = Solid(10, 10, 0xFF00FF00u);
    Source(t, resize, 0, kBitmap)->bitmap = source.get();
    Source(t, resize, 1, kFloat)->f = c.factor;
    TestSink* bitmapOut = Sink(t, resize, 0, kBitmap);
    TestSink* fired = Sink(t, resize, 1, kTrigger);
    CInst* size = MakeById(t, 226);
    // Output 0 now feeds both the sink and the size component, so the reported size can be checked
    // against the result itself.
    Wire(t.root, resize, 0, size, 0);
    resize->L2R_TriggerId(resize->NewStamp(), 1);
    EXPECT_EQ(resize->R2L_GetBitmap(resize->NewStamp(), 0), nullptr) << "input 2 only";
    resize->L2R_TriggerId(resize->NewStamp(), 2);
    Gdiplus::Bitmap* result = resize->R2L_GetBitmap(resize->NewStamp(), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetWidth(), c.side);
    EXPECT_EQ(result->GetHeight(), c.side);
    EXPECT_EQ(size->R2L_GetInt(size->NewStamp(), 0), int(c.side));
    EXPECT_EQ(size->R2L_GetInt(size->NewStamp(), 1), int(c.side));
    // An empty result has no pixel to read. Otherwise the middle one is sampled, away from the
    // borders, where scaling may blend.
    if (c.side)
    {
        Gdiplus::Color px;
        result->GetPixel(int(c.side / 2), int(c.side / 2), &px);
        EXPECT_EQ(px.GetValue(), 0xFF00FF00u);
    }
    // One trigger per output, also for refused sizes. It shows as well that the earlier trigger at
    // input 1 fired nothing.
    EXPECT_EQ(bitmapOut->triggers, 1);
    EXPECT_EQ(fired->triggers, 1);
}

// With sides of 10, 1.55 gives 15.5 and truncates to 15, 0.05 gives 0.5 and truncates to 0, and
// 1e6 gives 10 million, above the bounds. Infinity and NaN have no integer value and must also end
// as an empty bitmap. The cases are named by index because gtest allows no dots or minus signs in
// test names.
INSTANTIATE_TEST_SUITE_P(Surfaces, BitmapResize,
                         testing::Values(ResizeCase{1.55f, 15}, ResizeCase{1.0f, 10},
                                         ResizeCase{0.05f, 0}, ResizeCase{0.1f, 1},
                                         ResizeCase{0, 0}, ResizeCase{-2, 0}, ResizeCase{1e6f, 0},
                                         ResizeCase{std::numeric_limits<float>::infinity(), 0},
                                         ResizeCase{std::numeric_limits<float>::quiet_NaN(), 0}),
                         [](const testing::TestParamInfo<ResizeCase>& info)
                         { return "case" + std::to_string(info.index); });

TEST(BitmapSize, AnswersZeroWithoutABitmapAndPassesEveryTriggerWithItsStamp)
{
    TestEngine t;
    CInst* size = MakeById(t, 226);
    EXPECT_EQ(size->R2L_GetInt(size->NewStamp(), 0), 0);
    EXPECT_EQ(size->R2L_GetInt(size->NewStamp(), 1), 0);
    Gdiplus::Bitmap b(7, 3, Gdiplus::PixelFormat32bppARGB);
    Source(t, size, 0, kBitmap)->bitmap = &b;
    EXPECT_EQ(size->R2L_GetInt(size->NewStamp(), 0), 7);
    EXPECT_EQ(size->R2L_GetInt(size->NewStamp(), 1), 3);
    // An output number beyond width and height answers 0.
    EXPECT_EQ(size->R2L_GetInt(size->NewStamp(), 2), 0);
    TestSink* w = Sink(t, size, 0, kInt);
    TestSink* h = Sink(t, size, 1, kInt);
    const uint32_t stamp = size->NewStamp();
    size->L2R_TriggerId(stamp, 0);
    // The same stamp goes in twice on purpose: the component must not drop a repeat, so each sink
    // records it two times.
    size->L2R_TriggerId(stamp, 0);
    EXPECT_EQ(w->stamps, (std::vector<uint32_t>{stamp, stamp}));
    EXPECT_EQ(h->stamps, (std::vector<uint32_t>{stamp, stamp}));
}
