// What the body tests share: a component drawn on a white memory bitmap, and pixel probes of
// that picture read back by PIL (tests/fixtures/bodies/probe.py) from its PNG. A header only.
#pragma once

#include "components/gui/BitmapCodec.h"
#include "engine/CInst.h"
#include "gui/SchematicDrawing.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bodytest
{
// The shadow pass off while the scope lives (probes read the plain colours).
struct ShadowOff
{
    ShadowOff() : was(IsShadowOptionOn()) { SetShadowOption(false); }
    ~ShadowOff() { SetShadowOption(was); }
    bool was;
};

struct Picture
{
    std::vector<uint8_t> png;
    std::vector<uint32_t> words;
};

// The component drawn at `pos` (grid units) and `zoom` on a white bitmap of w x h pixels.
inline Picture Draw(CInst* c, Gdiplus::PointF pos, float zoom, int w, int h)
{
    Gdiplus::Bitmap bitmap(w, h);
    {
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(0xFFFFFFFF));
        c->DrawAt(&g, pos, zoom);
    }
    Picture picture;
    EXPECT_TRUE(kestrune::EncodeBitmap(bitmap, "image/png", &picture.png));
    picture.words = bitmap.Words();
    return picture;
}

// A grid point and the ARGB colour the picture has at the pixel the point falls in.
struct PixelProbe
{
    float x, y;
    uint32_t argb;
};

// The pixels as PIL reads them from the PNG.
inline std::vector<std::string> ReadPixels(const Picture& picture,
                                           const std::vector<std::pair<int, int>>& points)
{
    utilstest::TempFolder folder;
    const std::string path = folder / "picture.png";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture.png.data()),
                  static_cast<std::streamsize>(picture.png.size()));
    }
    std::vector<std::string> args{path};
    for (const auto& [x, y] : points)
        args.push_back(std::to_string(x) + "," + std::to_string(y));
    return pythonoracle::Lines(pythonoracle::Run("bodies/probe.py", args));
}

inline void ExpectPixels(const Picture& picture, const std::vector<PixelProbe>& probes, float zoom)
{
    std::vector<std::pair<int, int>> points;
    for (const PixelProbe& p : probes)
        points.emplace_back(int(std::floor(p.x * zoom)), int(std::floor(p.y * zoom)));
    const std::vector<std::string> got = ReadPixels(picture, points);
    ASSERT_EQ(got.size(), probes.size());
    for (size_t i = 0; i < probes.size(); ++i)
    {
        char want[16];
        std::snprintf(want, sizeof want, "%08X", probes[i].argb);
        EXPECT_EQ(got[i], want) << "probe " << i << " at " << probes[i].x << "," << probes[i].y
                                << " (pixel " << points[i].first << "," << points[i].second << ")";
    }
}
} // namespace bodytest
