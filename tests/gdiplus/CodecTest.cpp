// Image codecs: fixtures written by Python's struct and zlib (not by our encoders) decode to
// the expected pixels; our encodings round-trip, are byte-stable and carry no time chunk;
// undecodable bytes give an image without pixels.
#include "PictureRig.h"
#include "tests/support/TestPaths.h"

#include <algorithm>

using namespace Gdiplus;

namespace
{
std::unique_ptr<Bitmap> Load(const char* name)
{
    std::string path = std::string(KESTRUNE_FIXTURES) + "/images/" + name;
    return std::unique_ptr<Bitmap>(Bitmap::FromFile(path.c_str()));
}

ARGB Px(const Bitmap& b, int x, int y)
{
    Color c;
    b.GetPixel(x, y, &c);
    return c.GetValue();
}

CLSID Encoder(int index)
{
    ImageCodecInfo codecs[5];
    unsigned n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    GetImageEncoders(n, size, codecs);
    return codecs[index].Clsid;
}
} // namespace

struct DecodeCase
{
    const char* file;
    PixelFormat format;
    ARGB p00, p10, p20, p01, p11, p21;
};

class CodecDecode : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(CodecDecode, DecodesThePixels)
{
    const DecodeCase& k = GetParam();
    auto b = Load(k.file);
    ASSERT_EQ(b->GetLastStatus(), Ok) << k.file;
    ASSERT_EQ(b->GetWidth(), 3u);
    ASSERT_EQ(b->GetHeight(), 2u);
    EXPECT_EQ(b->GetPixelFormat(), k.format);
    EXPECT_EQ(Px(*b, 0, 0), k.p00);
    EXPECT_EQ(Px(*b, 1, 0), k.p10);
    EXPECT_EQ(Px(*b, 2, 0), k.p20);
    EXPECT_EQ(Px(*b, 0, 1), k.p01);
    EXPECT_EQ(Px(*b, 1, 1), k.p11);
    EXPECT_EQ(Px(*b, 2, 1), k.p21);
}

constexpr ARGB R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000;
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CodecDecode,
    testing::Values(DecodeCase{"rgba8.png", PixelFormat32bppARGB, R, G, B, W, K, 0x80808080},
                    DecodeCase{"rgb16.png", PixelFormat48bppRGB, R, G, B, W, K, 0xFF808080},
                    DecodeCase{"palette.png", PixelFormat8bppIndexed, R, G, B, W, R, G},
                    DecodeCase{"palette_trns.png", PixelFormat8bppIndexed, R, 0x0000FF00,
                               0x800000FF, W, R, 0x0000FF00},
                    DecodeCase{"rgb24.bmp", PixelFormat24bppRGB, R, G, B, W, K, R},
                    DecodeCase{"rgb32.bmp", PixelFormat32bppRGB, R, G, B, W, K, R},
                    DecodeCase{"pal8.bmp", PixelFormat8bppIndexed, R, G, B, W, K, R},
                    DecodeCase{"pal4.bmp", PixelFormat4bppIndexed, R, G, B, W, K, R},
                    DecodeCase{"mono1.bmp", PixelFormat1bppIndexed, W, K, W, K, W, K},
                    DecodeCase{"rle8.bmp", PixelFormat8bppIndexed, R, G, B, W, K, R},
                    DecodeCase{"rle4.bmp", PixelFormat4bppIndexed, R, G, R, W, K, R},
                    DecodeCase{"trans.gif", PixelFormat8bppIndexed, R, G, B, 0, R, G},
                    DecodeCase{"rgb.tif", PixelFormat24bppRGB, R, G, B, W, K, R},
                    DecodeCase{"deflate.tif", PixelFormat24bppRGB, R, G, B, W, K, R}));

struct RoundTrip
{
    int encoder; // index in the encoder list
    bool lossless;
};

class CodecRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

TEST_P(CodecRoundTrip, EncodesStablyAndDecodesBack)
{
    const RoundTrip& k = GetParam();
    auto src = Load("rgba8.png");
    CLSID clsid = Encoder(k.encoder);
    std::vector<std::uint8_t> a, b;
    ASSERT_EQ(src->Save(&a, &clsid), Ok);
    ASSERT_EQ(src->Save(&b, &clsid), Ok);
    EXPECT_EQ(a, b) << "encoding is not byte-stable";
    std::unique_ptr<Bitmap> back(Bitmap::FromBytes(a.data(), a.size()));
    ASSERT_EQ(back->GetLastStatus(), Ok);
    ASSERT_EQ(back->GetWidth(), 3u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            Color o(Px(*src, x, y)), n(Px(*back, x, y));
            int tolerance = k.lossless ? 0 : 40;
            if (k.encoder == 1) // JPEG has no alpha
                continue;
            if (k.encoder == 2 && o.GetA() < 255) // GIF: transparent below half alpha, else opaque
                continue;
            EXPECT_NEAR(o.GetR(), n.GetR(), tolerance) << x << "," << y;
            EXPECT_NEAR(o.GetA(), n.GetA(), k.lossless ? 0 : 255);
        }
}

INSTANTIATE_TEST_SUITE_P(AllEncoders, CodecRoundTrip,
                         testing::Values(RoundTrip{0, true}, RoundTrip{1, false},
                                         RoundTrip{2, true}, RoundTrip{3, true},
                                         RoundTrip{4, true}));

TEST(Codec, PngHasNoTimeChunk)
{
    auto src = Load("palette_trns.png");
    std::vector<std::uint8_t> out;
    CLSID png = Encoder(4);
    ASSERT_EQ(src->Save(&out, &png), Ok);
    std::string bytes(out.begin(), out.end());
    EXPECT_EQ(bytes.find("tIME"), std::string::npos);
    EXPECT_NE(bytes.find("IHDR"), std::string::npos);
    std::unique_ptr<Bitmap> back(Bitmap::FromBytes(out.data(), out.size()));
    EXPECT_EQ(Px(*back, 2, 0), 0x800000FFu); // tRNS alpha survives
}

TEST(Codec, UndecodableDataGivesAnImageWithoutPixels)
{
    auto png = rig::ReadBytes(std::string(KESTRUNE_FIXTURES) + "/images/rgba8.png");
    std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {'B', 'M'},
        {0x89, 'P', 'N', 'G'},
        std::vector<std::uint8_t>(png.begin(), png.begin() + 40),
        {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF},
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 0},
        {'I', 'I', 42, 0, 8, 0, 0, 0}};
    for (const auto& in : inputs)
    {
        std::unique_ptr<Bitmap> b(Bitmap::FromBytes(in.data(), in.size()));
        EXPECT_NE(b->GetLastStatus(), Ok);
        EXPECT_EQ(b->GetWidth(), 0u);
        EXPECT_EQ(b->GetHeight(), 0u);
        std::vector<std::uint8_t> out;
        CLSID clsid = Encoder(4);
        EXPECT_NE(b->Save(&out, &clsid), Ok);
    }
    std::unique_ptr<Bitmap> missing(Bitmap::FromFile("/nonexistent/file.png"));
    EXPECT_EQ(missing->GetLastStatus(), FileNotFound);
}

TEST(Codec, StraightAlphaKeepsTheColourOfTransparentPixels)
{
    Bitmap argb(1, 1, PixelFormat32bppARGB);
    argb.SetPixel(0, 0, Color(0x00123456));
    EXPECT_EQ(Px(argb, 0, 0), 0x00123456u);
    Bitmap pargb(1, 1, PixelFormat32bppPARGB);
    pargb.SetPixel(0, 0, Color(0x00123456));
    EXPECT_EQ(Px(pargb, 0, 0), 0u);
}

struct WideCase
{
    const char* file;
    PixelFormat format;
    std::uint8_t colourType; // of the PNG written back
};

class CodecWidePng : public testing::TestWithParam<WideCase>
{
};

TEST_P(CodecWidePng, SixteenBitChannelsRoundTripLosslessly)
{
    const WideCase& k = GetParam();
    auto src = Load(k.file);
    ASSERT_EQ(src->GetLastStatus(), Ok);
    EXPECT_EQ(src->GetPixelFormat(), k.format);
    CLSID png = Encoder(4);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(src->Save(&out, &png), Ok);
    ASSERT_GT(out.size(), 26u);
    EXPECT_EQ(out[24], 16) << "bit depth in IHDR";
    EXPECT_EQ(out[25], k.colourType);
    std::unique_ptr<Bitmap> back(Bitmap::FromBytes(out.data(), out.size()));
    EXPECT_EQ(back->GetPixelFormat(), k.format);
    EXPECT_EQ(back->WideChannels(), src->WideChannels());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodecWidePng,
                         testing::Values(WideCase{"rgba16.png", PixelFormat64bppARGB, 6},
                                         WideCase{"rgb16.png", PixelFormat48bppRGB, 2}));

TEST(Codec, SixteenBitImageKeepsItsChannelsThroughCloneAndSetPixel)
{
    auto src = Load("rgba16.png"); // channels as make_rgba16.py writes them
    std::vector<std::uint16_t> wide = src->WideChannels();
    ASSERT_EQ(wide.size(), 24u);
    EXPECT_EQ(std::vector<std::uint16_t>(wide.begin() + 4, wide.begin() + 8),
              (std::vector<std::uint16_t>{0x0001, 0xFFFE, 0x8000, 0x7FFF}));
    EXPECT_EQ(Px(*src, 0, 1), 0x00ABEF23u); // alpha 0 keeps its colour; words take the high bytes

    std::unique_ptr<Bitmap> area(src->Clone(Rect(1, 0, 2, 2), PixelFormat64bppARGB));
    std::vector<std::uint16_t> clipped = area->WideChannels();
    EXPECT_EQ(std::vector<std::uint16_t>(clipped.begin(), clipped.begin() + 4),
              (std::vector<std::uint16_t>{0x0001, 0xFFFE, 0x8000, 0x7FFF}));

    src->SetPixel(1, 0, Color(0x80112233));
    wide = src->WideChannels();
    EXPECT_EQ(std::vector<std::uint16_t>(wide.begin() + 4, wide.begin() + 8),
              (std::vector<std::uint16_t>{0x1111, 0x2222, 0x3333, 0x8080}));
    EXPECT_EQ(wide[0], 0x1234) << "other pixels keep 16 bits";

    std::unique_ptr<Bitmap> narrow(src->Clone(Rect(0, 0, 3, 2), PixelFormat32bppARGB));
    EXPECT_TRUE(narrow->WideChannels().empty());
}

// make_cut_pictures.py writes these with every coefficient 0: each sample is JPEG's level
// shift, 128. The baseline one is as small as a baseline scan can be (two bits a block).
TEST(Codec, FlatJpegsDecodeToTheLevelShift)
{
    for (const char* name : {"flat-baseline.jpg", "flat-progressive.jpg"})
    {
        auto b = Load(name);
        ASSERT_EQ(b->GetLastStatus(), Ok) << name;
        ASSERT_EQ(b->GetWidth(), 64u);
        ASSERT_EQ(b->GetHeight(), 64u);
        for (int y = 0; y < 64; y += 9)
            for (int x = 0; x < 64; x += 7)
                ASSERT_EQ(Px(*b, x, y), 0xFF808080u) << name << " " << x << "," << y;
    }
}

// A file cut short is refused whole: no picture with made-up or blank parts. Each file is cut
// at every eighth of its length, and just before and well before the end marks a reader may do
// without (the last `spare` bytes: a GIF's trailer; a baseline JPEG's end of image; an RLE
// bitmap's last line end and end of bitmap, with the padding of the run before them). Besides
// the fixtures, 64 x 64 noise as our encoders write it: a JPEG of one Huffman scan and an LZW GIF.
TEST(Codec, ACutPictureIsRefusedNotShownInPart)
{
    struct Whole
    {
        std::string name;
        size_t spare;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Whole> files = {
        {"rgba8.png", 0},   {"palette.png", 0},       {"rgb16.png", 0},
        {"rgb24.bmp", 0},   {"pal4.bmp", 0},          {"rle8.bmp", 5},
        {"rle4.bmp", 4},    {"trans.gif", 1},         {"rgb.tif", 0},
        {"deflate.tif", 0}, {"flat-baseline.jpg", 2}, {"flat-progressive.jpg", 0}};
    for (Whole& f : files)
        f.bytes = rig::ReadBytes(std::string(KESTRUNE_FIXTURES) + "/images/" + f.name);
    Bitmap noise(64, 64, PixelFormat24bppRGB);
    std::uint32_t seed = 12345;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            seed = seed * 1664525u + 1013904223u;
            noise.SetPixel(x, y, Color(0xFF000000u | (seed >> 8)));
        }
    for (auto [encoder, spare] : {std::pair{1, 2}, std::pair{2, 1}})
    {
        CLSID clsid = Encoder(encoder);
        Whole f{"noise from encoder " + std::to_string(encoder), size_t(spare), {}};
        ASSERT_EQ(noise.Save(&f.bytes, &clsid), Ok);
        files.push_back(f);
    }
    for (const Whole& f : files)
    {
        const size_t size = f.bytes.size();
        ASSERT_GT(size, f.spare + 16) << f.name;
        std::unique_ptr<Bitmap> whole(Bitmap::FromBytes(f.bytes.data(), size));
        ASSERT_EQ(whole->GetLastStatus(), Ok) << f.name;
        std::vector<size_t> cuts = {size - f.spare - 1, size - f.spare - 4};
        for (size_t eighth = 1; eighth < 8; ++eighth)
            cuts.push_back(size * eighth / 8);
        for (size_t cut : cuts)
        {
            std::unique_ptr<Bitmap> b(Bitmap::FromBytes(f.bytes.data(), cut));
            EXPECT_NE(b->GetLastStatus(), Ok) << f.name << " cut to " << cut << " of " << size;
            EXPECT_EQ(b->GetWidth(), 0u) << f.name << " cut to " << cut << " of " << size;
        }
    }
}
