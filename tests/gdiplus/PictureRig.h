// The picture-test rig: a canvas (a bitmap with a Graphics), pixel probes, ink bounding boxes,
// ink areas and goldens. A golden mismatch writes <name>.actual.png, .expected.png and .diff.png
// into the test's working folder; UPDATE_GOLDENS=1 rewrites the golden instead.
#pragma once

#include "platform/gdiplus/Gdiplus.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace rig
{
inline const Gdiplus::CLSID& PngEncoder()
{
    static Gdiplus::CLSID clsid = []
    {
        Gdiplus::ImageCodecInfo codecs[5];
        unsigned n = 0, size = 0;
        Gdiplus::GetImageEncodersSize(&n, &size);
        Gdiplus::GetImageEncoders(n, size, codecs);
        return codecs[4].Clsid;
    }();
    return clsid;
}

struct Canvas
{
    explicit Canvas(int w, int h, Gdiplus::ARGB background = 0xFFFFFFFF)
        : bitmap(w, h, Gdiplus::PixelFormat32bppARGB), g(&bitmap)
    {
        g.Clear(Gdiplus::Color(background));
    }
    Gdiplus::ARGB At(int x, int y) const
    {
        Gdiplus::Color c;
        bitmap.GetPixel(x, y, &c);
        return c.GetValue();
    }
    // The box of pixels that differ from the background colour: x, y, right, bottom (exclusive).
    Gdiplus::Rect Ink(Gdiplus::ARGB background = 0xFFFFFFFF) const
    {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = 0; y < int(bitmap.GetHeight()); ++y)
            for (int x = 0; x < int(bitmap.GetWidth()); ++x)
                if (At(x, y) != background)
                {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        if (x1 < 0)
            return Gdiplus::Rect();
        return Gdiplus::Rect(x0, y0, x1 + 1, y1 + 1);
    }
    // The area inked in the box x0..x1, y0..y1 (exclusive) of a white canvas drawn on in black,
    // each pixel counting by its darkness: with antialiasing, the area of the shapes there.
    double InkArea(int x0, int y0, int x1, int y1) const
    {
        double sum = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, int(bitmap.GetHeight())); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, int(bitmap.GetWidth())); ++x)
                sum += (255 - Gdiplus::Color(At(x, y)).GetR()) / 255.0;
        return sum;
    }
    Gdiplus::Bitmap bitmap;
    Gdiplus::Graphics g;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Compares the canvas with tests/gdiplus/goldens/<name>.png.
inline void ExpectGolden(const Canvas& canvas, const std::string& name)
{
    const std::string golden =
        std::string(KESTRUNE_SOURCE_ROOT) + "/tests/gdiplus/goldens/" + name + ".png";
    std::vector<std::uint8_t> actual;
    ASSERT_EQ(canvas.bitmap.Save(&actual, &PngEncoder()), Gdiplus::Ok);
    const char* update = std::getenv("UPDATE_GOLDENS");
    if (update && std::string(update) == "1")
    {
        WriteBytes(golden, actual);
        return;
    }
    std::vector<std::uint8_t> expectedBytes = ReadBytes(golden);
    ASSERT_FALSE(expectedBytes.empty()) << "no golden " << golden << " (run with UPDATE_GOLDENS=1)";
    std::unique_ptr<Gdiplus::Bitmap> expected(
        Gdiplus::Bitmap::FromBytes(expectedBytes.data(), expectedBytes.size()));
    bool same = expected->GetWidth() == canvas.bitmap.GetWidth() &&
                expected->GetHeight() == canvas.bitmap.GetHeight() &&
                expected->StraightWords() == canvas.bitmap.StraightWords();
    if (!same)
    {
        WriteBytes(name + ".actual.png", actual);
        WriteBytes(name + ".expected.png", expectedBytes);
        Gdiplus::Bitmap diff(int(canvas.bitmap.GetWidth()), int(canvas.bitmap.GetHeight()),
                             Gdiplus::PixelFormat32bppARGB);
        for (int y = 0; y < int(diff.GetHeight()); ++y)
            for (int x = 0; x < int(diff.GetWidth()); ++x)
            {
                Gdiplus::Color a, b;
                canvas.bitmap.GetPixel(x, y, &a);
                expected->GetPixel(x, y, &b);
                diff.SetPixel(
                    x, y, Gdiplus::Color(a.GetValue() == b.GetValue() ? 0xFFFFFFFF : 0xFFFF0000));
            }
        std::vector<std::uint8_t> diffBytes;
        diff.Save(&diffBytes, &PngEncoder());
        WriteBytes(name + ".diff.png", diffBytes);
    }
    EXPECT_TRUE(same) << "picture " << name << " differs from its golden; see " << name
                      << ".diff.png";
}
} // namespace rig
