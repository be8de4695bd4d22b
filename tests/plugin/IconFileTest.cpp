// The pictures of an icon file's bitmaps, from bytes laid out here as the ICO format has them:
// palette colours and 32-bit colours with their alpha, the mask (set bits transparent, rows
// bottom-up, each padded to four bytes) for bitmaps without alpha and for 32-bit ones whose
// alpha is all 0; a mask cut short shows everything; images that cannot be decoded are left
// out and the others kept.
#include "plugin/IconFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A BITMAPINFOHEADER of twice the height, then the palette (0xRRGGBB words, stored as B, G, R,
// 0), the colour rows and the mask rows, both as given (bottom-up, padded).
std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bits, const std::vector<uint32_t>& palette,
                         const std::vector<uint8_t>& colourRows,
                         const std::vector<uint8_t>& maskRows, uint32_t compression = 0)
{
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(2 * h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    for (int i = 0; i < 5; ++i)
        Put32(b, 0); // image size, resolutions, colours used (0: all) and important
    for (uint32_t c : palette)
        Put32(b, c & 0xFFFFFF);
    b.insert(b.end(), colourRows.begin(), colourRows.end());
    b.insert(b.end(), maskRows.begin(), maskRows.end());
    return b;
}

// An ICO file of the images (the directory's metrics are not what the decoder goes by).
std::vector<uint8_t> Ico(const std::vector<std::vector<uint8_t>>& images)
{
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, uint16_t(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const auto& image : images)
    {
        b.insert(b.end(), {0, 0, 0, 0});
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, uint32_t(image.size()));
        Put32(b, offset);
        offset += uint32_t(image.size());
    }
    for (const auto& image : images)
        b.insert(b.end(), image.begin(), image.end());
    return b;
}

std::vector<uint32_t> Palette16(std::vector<uint32_t> first)
{
    first.resize(16, 0);
    return first;
}

const std::vector<uint32_t> kPalette = Palette16({0x102030, 0xFF8000, 0x00C0FF});
// 2 x 2 at 4 bits: top row colours 1, 2; bottom row 0, 1 (stored first).
const std::vector<uint8_t> kFourBitRows = {0x01, 0, 0, 0, 0x12, 0, 0, 0};
// The mask: top row's second pixel transparent (bit 6 of its first byte), bottom row none.
const std::vector<uint8_t> kMaskRows = {0x00, 0, 0, 0, 0x40, 0, 0, 0};

// 2 x 1 at 32 bits: B, G, R, A per pixel.
std::vector<uint8_t> Rows32(uint8_t alpha0, uint8_t alpha1)
{
    return {0x30, 0x20, 0x10, alpha0, 0xFF, 0xEE, 0xDD, alpha1};
}
} // namespace

TEST(IconFile, BitmapsGiveTheirColoursWithAlphaOrTheMask)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
        int w, h;
        std::vector<uint32_t> argb; // top row first
    };
    const Case cases[] = {
        {"4 bits with a mask",
         Dib(2, 2, 4, kPalette, kFourBitRows, kMaskRows),
         2,
         2,
         {0xFFFF8000, 0x0000C0FF, 0xFF102030, 0xFFFF8000}},
        {"4 bits, mask cut short",
         Dib(2, 2, 4, kPalette, kFourBitRows, {0, 0, 0, 0}),
         2,
         2,
         {0xFFFF8000, 0xFF00C0FF, 0xFF102030, 0xFFFF8000}},
        {"32 bits keep their alpha (the mask is not read)",
         Dib(2, 1, 32, {}, Rows32(0x40, 0xFF), {0x80, 0, 0, 0}),
         2,
         1,
         {0x40102030, 0xFFDDEEFF}},
        {"32 bits of alpha 0 go by the mask",
         Dib(2, 1, 32, {}, Rows32(0, 0), {0x80, 0, 0, 0}),
         2,
         1,
         {0x00102030, 0xFFDDEEFF}},
        {"24 bits", Dib(1, 1, 24, {}, {0x01, 0x02, 0x03, 0}, {0x00, 0, 0, 0}), 1, 1, {0xFF030201}},
    };
    for (const Case& c : cases)
    {
        const std::vector<kestrune::WindowIcon> pictures = DecodeIconPictures(Ico({c.image}));
        ASSERT_EQ(pictures.size(), 1u) << c.what;
        EXPECT_EQ(pictures[0].width, c.w) << c.what;
        EXPECT_EQ(pictures[0].height, c.h) << c.what;
        EXPECT_EQ(pictures[0].argb, c.argb) << c.what;
    }
}

TEST(IconFile, ImagesThatCannotBeDecodedAreLeftOutAndTheOthersKept)
{
    const std::vector<uint8_t> good = Dib(1, 1, 24, {}, {0x01, 0x02, 0x03, 0}, {0, 0, 0, 0});
    std::vector<uint8_t> badPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    const struct
    {
        const char* what;
        std::vector<uint8_t> image;
    } bad[] = {
        {"colour rows cut short", Dib(2, 2, 4, kPalette, {0x01, 0, 0, 0}, {})},
        {"palette cut short", Dib(2, 2, 8, {0x102030}, {}, {})},
        {"wider than 256", Dib(257, 1, 32, {}, std::vector<uint8_t>(257 * 4), {})},
        {"no height", Dib(1, 0, 32, {}, {0, 0, 0, 0}, {})},
        {"negative width", Dib(-1, 1, 32, {}, {0, 0, 0, 0}, {})},
        {"3 bits", Dib(1, 1, 3, {}, {0, 0, 0, 0}, {0, 0, 0, 0})},
        {"run-length compressed", Dib(2, 2, 8, {}, {2, 1, 0, 1}, {}, 1)},
        {"header cut short", {40, 0, 0, 0, 1, 0}},
        {"a damaged PNG", badPng},
    };
    for (const auto& b : bad)
    {
        const std::vector<kestrune::WindowIcon> pictures = DecodeIconPictures(Ico({b.image, good}));
        ASSERT_EQ(pictures.size(), 1u) << b.what;
        EXPECT_EQ(pictures[0].argb, std::vector<uint32_t>{0xFF030201}) << b.what;
    }
    EXPECT_TRUE(DecodeIconPictures({'n', 'o', ' ', 'i', 'c', 'o', 'n'}).empty());
}
