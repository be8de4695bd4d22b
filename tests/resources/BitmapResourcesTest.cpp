// The bitmap resources: the three border textures exist as small opaque two-colour tiles whose
// diagonal stripes wrap seamlessly, every lookup hands out a copy of its own, and an id the
// library has no bitmap for gives none.
#include "resources/BitmapResources.h"
#include "platform/gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
Gdiplus::ARGB At(const Gdiplus::Bitmap& b, int x, int y)
{
    Gdiplus::Color c;
    b.GetPixel(x, y, &c);
    return c.GetValue();
}
} // namespace

TEST(BitmapResources, BorderTexturesAreSeamlessTwoColourTiles)
{
    for (int id : {kBitmapExportExclusionBorder, kBitmapSupBorder, kBitmapErrorBorder})
    {
        SCOPED_TRACE(id);
        std::unique_ptr<Gdiplus::Bitmap> b = LoadBitmapResource(id);
        ASSERT_NE(b, nullptr);
        const int w = int(b->GetWidth()), h = int(b->GetHeight());
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 8);
        std::map<Gdiplus::ARGB, int> counts;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ++counts[At(*b, x, y)];
        ASSERT_EQ(counts.size(), 2u);
        for (auto [colour, n] : counts)
        {
            EXPECT_EQ(colour >> 24, 0xFFu) << std::hex << colour; // opaque
            EXPECT_EQ(n, w * h / 2);
        }
        // Each colour runs along one diagonal through the tile's edges: tiles side by side
        // continue each other's stripes.
        bool rising = true, falling = true;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                rising = rising && At(*b, x, y) == At(*b, (x + 1) % w, (y + h - 1) % h);
                falling = falling && At(*b, x, y) == At(*b, (x + 1) % w, (y + 1) % h);
            }
        EXPECT_TRUE(rising || falling);
    }
}

TEST(BitmapResources, EachLookupIsACopyAndUnknownIdsHaveNone)
{
    std::unique_ptr<Gdiplus::Bitmap> first = LoadBitmapResource(kBitmapErrorBorder);
    ASSERT_NE(first, nullptr);
    const Gdiplus::ARGB corner = At(*first, 0, 0);
    first->SetPixel(0, 0, Gdiplus::Color(0x12345678));
    EXPECT_EQ(At(*LoadBitmapResource(kBitmapErrorBorder), 0, 0), corner);
    for (int id : {0, -1, 5000, 6000, 6002, 6016, 6018, 6021, 1 << 30})
        EXPECT_EQ(LoadBitmapResource(id), nullptr) << id;
}
