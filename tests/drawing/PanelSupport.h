// Test rig of the front-panel drawing elements: an element made by its type id in a fresh
// engine, value sources the test links to its inputs (each keeps its value and counts its
// pulls), a recorder of what travels on below the element, and one draw pass at a zoom.
#pragma once

#include "engine/ComponentFactory.h"
#include "tests/gui/ViewChainSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace paneltest
{
// A source of one value on output 0, answering `value` (or null while `none`).
template <class V, int Type> class Source : public CInst
{
  public:
    explicit Source(CInstCustom* parent, V v = V{}) : CInst(0, nullptr, parent, 0, 0), value(v)
    {
        AppendOutput(Type, 4, 3);
    }
    V* Answer(uint32_t stamp)
    {
        stamps.push_back(stamp);
        if (none)
            return nullptr;
        answered = value;
        return &answered;
    }
    V value;
    V answered;
    bool none = false;
    std::vector<uint32_t> stamps;
    std::vector<float> zooms;
};

class PenSource : public Source<PenValue, kConnectorTypePen>
{
  public:
    using Source::Source;
    PenValue* R2L_GetPen(uint32_t stamp, float zoom, int) override
    {
        zooms.push_back(zoom);
        return Answer(stamp);
    }
};
class FontSource : public Source<FontValue, kConnectorTypeFont>
{
  public:
    using Source::Source;
    FontValue* R2L_GetFont(uint32_t stamp, float zoom, int) override
    {
        zooms.push_back(zoom);
        return Answer(stamp);
    }
};
class FormatSource : public Source<StringFormatValue, kConnectorTypeStringFormat>
{
  public:
    using Source::Source;
    StringFormatValue* R2L_GetStringFormat(uint32_t stamp, int) override { return Answer(stamp); }
};
class ColourSource : public Source<ColourValue, kConnectorTypeColour>
{
  public:
    explicit ColourSource(CInstCustom* parent, Gdiplus::ARGB argb) : Source(parent, {argb}) {}
    ColourValue* R2L_GetColor(uint32_t stamp, int) override { return Answer(stamp); }
};
class MatrixSource : public Source<ColourMatrix, kConnectorTypeColourMatrix>
{
  public:
    using Source::Source;
    ColourMatrix* R2L_GetColorMatrix(uint32_t stamp, int) override { return Answer(stamp); }
};
class StringSource : public CInst
{
  public:
    explicit StringSource(CInstCustom* parent, CString t)
        : CInst(0, nullptr, parent, 0, 0), text(std::move(t))
    {
        AppendOutput(kConnectorTypeString, 4, 3);
    }
    CString R2L_GetString(uint32_t stamp, int) override
    {
        stamps.push_back(stamp);
        return text;
    }
    CString text;
    std::vector<uint32_t> stamps;
};
// Answers the bitmap it holds (the test owns the bitmap).
class BitmapSource : public CInst
{
  public:
    explicit BitmapSource(CInstCustom* parent, Gdiplus::Bitmap* b)
        : CInst(0, nullptr, parent, 0, 0), bitmap(b)
    {
        AppendOutput(kConnectorTypeBitmap, 4, 3);
    }
    Gdiplus::Bitmap* R2L_GetBitmap(uint32_t stamp, int) override
    {
        stamps.push_back(stamp);
        return bitmap;
    }
    Gdiplus::Bitmap* bitmap;
    std::vector<uint32_t> stamps;
};

struct Panel
{
    explicit Panel(int typeId)
    {
        element = CreateComponentById(typeId, &t.engine, t.root, 2, 2);
        EXPECT_NE(element, nullptr) << typeId;
        modeltest::Place(t.root, element);
        below = modeltest::Place(t.root, new viewtest::Below(t.root));
        modeltest::Wire(t.root, element, 0, below, 0);
    }
    // Links output 0 of the source to the element's input.
    template <class S> S* Link(int input, S* source)
    {
        modeltest::Place(t.root, source);
        modeltest::Wire(t.root, source, 0, element, input);
        return source;
    }
    viewtest::AreaSource* LinkArea(int input, Area a)
    {
        return Link(input, new viewtest::AreaSource(t.root, a));
    }
    void Draw(Gdiplus::Graphics* g, float zoom, float offsetX = 0, float offsetY = 0,
              uint32_t stamp = 500)
    {
        element->L2R_Draw(stamp, g, offsetX, offsetY, zoom, 0, nullptr);
    }
    modeltest::TestEngine t;
    CInst* element = nullptr;
    viewtest::Below* below = nullptr;
};

// The recorded drawing calls of one pass.
inline std::vector<std::string> Record(Panel& p, float zoom, float offsetX = 0, float offsetY = 0)
{
    Gdiplus::GraphicsRecording rec;
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::CreateRecordingOnly(&rec));
    p.Draw(g.get(), zoom, offsetX, offsetY);
    return rec.calls;
}
// The pixels (x, y) of a golden picture (tests/gdiplus/goldens/<name>.png) as PIL reads them:
// red, green, blue, alpha each.
inline std::vector<std::array<int, 4>> ProbeGoldenWithPil(const std::string& name,
                                                          const std::vector<std::array<int, 2>>& at)
{
    const std::string png =
        std::string(KESTRUNE_SOURCE_ROOT) + "/tests/gdiplus/goldens/" + name + ".png";
    std::string points;
    for (const auto& p : at)
        points += std::to_string(p[0]) + "," + std::to_string(p[1]) + " ";
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "im = Image.open(sys.argv[1]).convert('RGBA')\n"
                               "for p in sys.argv[2].split():\n"
                               "    x, y = map(int, p.split(','))\n"
                               "    print('%d %d %d %d' % im.getpixel((x, y)))\n";
    std::istringstream out(utilstest::RunPython(script, {png, points}));
    std::vector<std::array<int, 4>> pixels;
    std::array<int, 4> px{};
    while (out >> px[0] >> px[1] >> px[2] >> px[3])
        pixels.push_back(px);
    return pixels;
}

// Every probed channel within `tolerance` of the wanted one.
inline void ExpectProbes(const std::vector<std::array<int, 4>>& got,
                         const std::vector<std::array<int, 4>>& want, int tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got[i][c], want[i][c], tolerance) << "probe " << i << " channel " << c;
}
} // namespace paneltest
