// Every connector-type glyph rendered headless: its background's fill and ring colours where
// the glyph's table puts them, its emblem in its own colour, nothing outside its circle, the
// shadow pass in grey, and one golden of the whole table.
#include "engine/CInOutSymbol.h"
#include "tests/drawing/DrawingSupport.h"

using namespace Gdiplus;

namespace
{
enum Back
{
    kNone,
    kDisc,
    kCluster,
    kDShape,
    kBlock,
    kDoubleBlock
};

struct GlyphRow
{
    int id;
    Back back;
    ARGB fill, ring, emblem; // emblem 0: none
};

// The glyph table as the type list gives it (fill, ring, emblem colour).
const GlyphRow kRows[] = {
    {1, kDisc, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {2, kDisc, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {3, kDisc, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {4, kDisc, 0xFF600000, 0xFFFF8080, 0xFFFFFFFF},
    {5, kDisc, 0xFF606060, 0xFFFFFFFF, 0xFFFFFFFF},
    {6, kDisc, 0xFF000080, 0xFF8080FF, 0xFFFFFFFF},
    {7, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {8, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {9, kDisc, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {12, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {13, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {14, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {15, kDisc, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {16, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {17, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {18, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {20, kDisc, 0xFF404040, 0xFF787878, 0},
    {21, kDisc, 0xFF000000, 0xFFFFFFFF, 0xFFD2D2D2},
    {23, kCluster, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {24, kCluster, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {25, kDisc, 0xFF606060, 0xFFFFFFFF, 0xFFFFFFFF},
    {27, kDisc, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {28, kDisc, 0xFF000080, 0xFF8080FF, 0xFFFFFFFF},
    {29, kCluster, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {30, kDisc, 0xFFFFFFFF, 0xFF400000, 0},
    {31, kDisc, 0xFF000080, 0xFF8080FF, 0xFFFFFFFF},
    {32, kCluster, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {33, kCluster, 0xFF004000, 0xFF80C080, 0xFFFFFFFF},
    {34, kDisc, 0xFF000080, 0xFF8080FF, 0xFFFFFFFF},
    {35, kBlock, 0xFF000000, 0xFF808080, 0},
    {36, kDoubleBlock, 0xFF000000, 0xFF808080, 0},
    {37, kBlock, 0xFF000000, 0xFF808080, 0xFFFFFFFF},
    {38, kBlock, 0xFF000000, 0xFF808080, 0xFFFFFFFF},
    {39, kDisc, 0xFF404040, 0xFF787878, 0xFF747474},
    {42, kDisc, 0xFF600000, 0xFFFF8080, 0xFFFFFFFF},
    {43, kDisc, 0xFF004000, 0xFFFFFF00, 0xFFFFFFFF},
    {44, kDisc, 0xFF404040, 0xFF787878, 0xFF747474},
    {45, kDShape, 0xFF404040, 0xFF787878, 0xFF747474},
    {46, kDShape, 0xFF606060, 0xFFFFFFFF, 0xFFFFFFFF},
    {47, kDShape, 0xFF000080, 0xFF8080FF, 0xFFFFFFFF},
    {48, kDShape, 0xFF000080, 0xFF8080FF, 0xFFFFFFFF},
    {49, kDisc, 0xFF606060, 0xC8A0A0A0, 0},
    {50, kDisc, 0xFF606060, 0xC8A0A0A0, 0},
    {51, kDisc, 0xFFFFFFFF, 0xFF602020, 0xFF400000},
};

// One glyph at 50 pixels per grid unit, centred at (60, 60) of a 120 x 120 canvas.
constexpr float kScale = 50;
constexpr int kCentre = 60;

struct Rendered
{
    explicit Rendered(int id, bool shadow = false) : canvas(120, 120, 0xFFFFFFFF)
    {
        GetConnectorTypeSymbol(id)->Draw(&canvas.g, kScale, kCentre / kScale, kCentre / kScale,
                                         shadow);
    }
    // The pixel at glyph coordinates (u, v).
    ARGB At(float u, float v) const
    {
        return canvas.At(int(kCentre + u * kScale), int(kCentre + v * kScale));
    }
    rig::Canvas canvas;
};

} // namespace

TEST(GlyphTest, EveryGlyphShowsItsFillRingAndEmblem)
{
    for (const GlyphRow& row : kRows)
    {
        SCOPED_TRACE(row.id);
        ASSERT_NE(GetConnectorTypeSymbol(row.id), nullptr);
        Rendered r(row.id);
        switch (row.back)
        {
        case kDisc:
        case kDShape:
            EXPECT_TRUE(drawtest::Near(r.At(0.5f, 0.5f), row.fill)) << std::hex << r.At(0.5f, 0.5f);
            EXPECT_TRUE(drawtest::Near(r.At(-0.02f, -0.9f), drawtest::OverWhite(row.ring), 24))
                << std::hex << r.At(0, -0.9f);
            break;
        case kCluster:
            EXPECT_TRUE(drawtest::Near(r.At(0.5f, 0.5f), row.fill));
            EXPECT_TRUE(drawtest::Near(r.At(-0.5f, -0.99f), row.ring, 24));
            break;
        case kBlock:
            EXPECT_TRUE(drawtest::Near(r.At(-0.7f, 0.0f), row.fill));
            EXPECT_TRUE(drawtest::Near(r.At(0.0f, -0.5f), row.ring, 24));
            break;
        case kDoubleBlock:
            EXPECT_TRUE(drawtest::Near(r.At(-0.7f, -0.3f), row.fill));
            EXPECT_TRUE(drawtest::Near(r.At(0.7f, 0.3f), row.fill));
            EXPECT_TRUE(drawtest::Near(r.At(-0.2f, -0.5f), row.ring, 24));
            break;
        case kNone:
            break;
        }
        // The emblem: pixels of its colour inside the inner circle, none without one.
        int emblem = 0;
        for (int y = -30; y <= 30; ++y)
            for (int x = -30; x <= 30; ++x)
                if (x * x + y * y <= 900 && drawtest::Near(r.canvas.At(kCentre + x, kCentre + y),
                                                           row.emblem ? row.emblem : 0x01020304, 8))
                    ++emblem;
        if (row.emblem && row.emblem != row.fill)
            EXPECT_GT(emblem, 15);
        else if (!row.emblem)
            EXPECT_EQ(emblem, 0);
        // Nothing outside the glyph's span of one grid unit (the ring's half width beyond).
        const Rect ink = r.canvas.Ink();
        EXPECT_GE(ink.X, kCentre - int(1.16f * kScale));
        EXPECT_LE(ink.Width, kCentre + int(1.16f * kScale));
    }
}

TEST(GlyphTest, EmptyTypesDrawNothing)
{
    for (int id : {0, 41})
    {
        Rendered r(id);
        EXPECT_EQ(r.canvas.Ink().Width, 0) << id;
    }
}

TEST(GlyphTest, ShadowPassDrawsGreyBackgroundAndTheEmblemItself)
{
    Rendered r(6, true);
    // The disc's shadow is grey at half alpha, moved down and right by 0.4 units.
    const ARGB shadow = r.At(0.9f, 0.9f);
    EXPECT_EQ(shadow >> 16 & 0xFF, shadow >> 8 & 0xFF);
    EXPECT_EQ(shadow >> 8 & 0xFF, shadow & 0xFF);
    EXPECT_LT(shadow & 0xFF, 0xF0);
    // The white dot is drawn as itself, over the grey.
    EXPECT_TRUE(drawtest::Near(r.At(0, 0), 0xFFFFFFFF));
    EXPECT_FALSE(drawtest::Near(r.At(0.5f, 0.5f), 0xFF000080, 40));
}

TEST(GlyphTest, DrawInRectCentresTheGlyphAndIgnoresEmptyRects)
{
    rig::Canvas c(40, 40);
    GetConnectorTypeSymbol(2)->DrawInRect(&c.g, RectF(0, 0, 0, 40), false);
    EXPECT_EQ(c.Ink().Width, 0);
    GetConnectorTypeSymbol(2)->DrawInRect(&c.g, RectF(4, 4, 32, 32), false);
    const Rect ink = c.Ink();
    EXPECT_NEAR((ink.X + ink.Width) / 2.0, 20, 1.5);
    EXPECT_NEAR((ink.Y + ink.Height) / 2.0, 20, 1.5);
}

TEST(GlyphTest, TableGolden)
{
    rig::Canvas c(8 * 40, 7 * 40, 0xFFFFFFFF);
    int n = 0;
    for (int id = 0; id < kConnectorTypeCount; ++id)
        if (CInOutSymbol* s = GetConnectorTypeSymbol(id))
        {
            s->Draw(&c.g, 16, (20 + 40 * (n % 8)) / 16.0f, (20 + 40 * (n / 8)) / 16.0f, false);
            ++n;
        }
    rig::ExpectGolden(c, "connector_glyphs");
}
