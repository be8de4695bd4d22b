// The textured borders: each border texture shows its two colours in dashes along the outline
// and nowhere else, a missing texture draws nothing, components of "sup" types and components
// in error get their borders (the error one winning), and modules get the export-exclusion and
// error borders inside their body.
#include "catalogue/ComponentFactory.h"
#include "engine/CInstStreamBase.h"
#include "engine/CPrimitiveSymbol.h"
#include "gui/SchematicDrawing.h"
#include "resources/BitmapResources.h"
#include "tests/drawing/DrawingSupport.h"

#include <memory>
#include <set>

using namespace Gdiplus;
using drawtest::Near;

namespace
{
constexpr float kZoom = 10;
constexpr int kTolerance = 40;

// The two colours of a border texture.
std::pair<ARGB, ARGB> TextureColours(int id)
{
    std::unique_ptr<Bitmap> texture = LoadBitmapResource(id);
    std::set<ARGB> colours;
    for (int y = 0; texture && y < int(texture->GetHeight()); ++y)
        for (int x = 0; x < int(texture->GetWidth()); ++x)
        {
            Color c;
            texture->GetPixel(x, y, &c);
            colours.insert(c.GetValue());
        }
    EXPECT_EQ(colours.size(), 2u) << id;
    return colours.size() == 2 ? std::pair{*colours.begin(), *colours.rbegin()} : std::pair{0u, 0u};
}

// Pixels near `colour` on rows y0 .. y1 (exclusive) between x0 and x1.
int Count(const rig::Canvas& c, ARGB colour, int x0, int x1, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += Near(c.At(x, y), colour, kTolerance);
    return n;
}

// Whether the band y0 .. y1 between x0 and x1 shows both colours of the border texture `id`
// in many alternating dashes.
bool ShowsBorder(const rig::Canvas& c, int id, int x0, int x1, int y0, int y1)
{
    const auto [a, b] = TextureColours(id);
    if (Count(c, a, x0, x1, y0, y1) < 10 || Count(c, b, x0, x1, y0, y1) < 10)
        return false;
    int changes = 0, last = -1;
    const int y = (y0 + y1) / 2;
    for (int x = x0; x < x1; ++x)
    {
        const int now = Near(c.At(x, y), a, kTolerance)   ? 0
                        : Near(c.At(x, y), b, kTolerance) ? 1
                                                          : -1;
        if (now >= 0 && last >= 0 && now != last)
            ++changes;
        if (now >= 0)
            last = now;
    }
    return changes >= (x1 - x0) / 20;
}

// A component of type 6 (tagged "sup") that also reports an error.
class SupInError : public CInst
{
  public:
    SupInError() : CInst(6, nullptr, nullptr, 2, 3) {}
    bool DrawsTexturedBorder() override { return true; }
};
} // namespace

TEST(TexturedBorderTest, EachTextureDashesAlongTheOutlineOnly)
{
    for (int id : {kBitmapExportExclusionBorder, kBitmapSupBorder, kBitmapErrorBorder})
    {
        SCOPED_TRACE(id);
        rig::Canvas c(200, 120);
        DrawTexturedBorder(&c.g, id, RectF(20, 20, 160, 80), kZoom);
        // The top and left edges show the texture in a band a quarter unit wide.
        EXPECT_TRUE(ShowsBorder(c, id, 40, 160, 19, 22));
        rig::Canvas turned(120, 200);
        DrawTexturedBorder(&turned.g, id, RectF(20, 20, 80, 160), kZoom);
        EXPECT_TRUE(ShowsBorder(turned, id, 40, 80, 179, 182)); // the bottom edge
        // Nothing inside, outside or beyond the pen's half width.
        EXPECT_EQ(c.At(100, 60), 0xFFFFFFFF);
        EXPECT_EQ(c.At(100, 10), 0xFFFFFFFF);
        EXPECT_EQ(c.At(100, 23), 0xFFFFFFFF);
        EXPECT_EQ(c.At(100, 16), 0xFFFFFFFF);
    }
}

TEST(TexturedBorderTest, AMissingTextureDrawsNothing)
{
    for (int id : {0, -1, 6000, 6002, 6018, 6021})
    {
        rig::Canvas c(100, 100);
        DrawTexturedBorder(&c.g, id, RectF(10, 10, 80, 80), kZoom);
        EXPECT_EQ(c.Ink().Width, 0) << id;
    }
}

TEST(TexturedBorderTest, ComponentsOfSupTypesAndInErrorGetTheirBorders)
{
    modeltest::TestEngine t;
    CInst* math = modeltest::Place(t.root, CreateComponentById(15, &t.engine, t.root, 2, 3));
    auto* stream = dynamic_cast<CInstStreamBase*>(math);
    ASSERT_NE(stream, nullptr);
    auto sup = std::make_unique<CInst>(int16_t(6), nullptr, nullptr, 2, 3);
    auto plain = std::make_unique<CInst>(int16_t(12), nullptr, nullptr, 2, 3);
    SupInError both;
    ASSERT_TRUE(sup->HasTag("sup"));
    const struct
    {
        const char* name;
        CInst* component;
        bool error;
        int texture; // 0: none
    } cases[] = {
        {"sup type", sup.get(), false, kBitmapSupBorder},
        {"plain type", plain.get(), false, 0},
        {"stream, no error", math, false, 0},
        {"stream in error", math, true, kBitmapErrorBorder},
        {"sup type in error", &both, false, kBitmapErrorBorder},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        if (k.error)
            stream->SetErrorFlag();
        rig::Canvas c(200, 200);
        k.component->DrawAt(&c.g, PointF(2, 3), kZoom);
        // The outline of (x, y, box width - 2, box height): its top edge at y = 3 units.
        const float width = k.component->m_pSymbol->GetBox().Width - 2;
        const int x0 = int(2 * kZoom) + 6, x1 = int((2 + width) * kZoom) - 6;
        for (int id : {kBitmapSupBorder, kBitmapErrorBorder})
            EXPECT_EQ(ShowsBorder(c, id, x0, x1, 29, 32), id == k.texture) << id;
    }
}

TEST(TexturedBorderTest, ModulesShowExclusionAndErrorBordersInsideTheBody)
{
    // Both borders run along the same outline; the error border, drawn later, covers the
    // other one.
    const struct
    {
        bool excluded;
        bool error;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.excluded << k.error);
        modeltest::TestEngine t;
        auto* module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 3, 2));
        module->SetSize(18, 0);
        module->m_excludedFromExport = k.excluded;
        module->m_recursionWarning = k.error;
        rig::Canvas c(220, 80);
        module->DrawAt(&c.g, PointF(3, 2), kZoom);
        // The body starts at (20, 20); the borders run an eighth of a unit inside it.
        const int x0 = 40, x1 = 20 + int(float(module->GetGridWidth()) * kZoom) - 20;
        EXPECT_EQ(ShowsBorder(c, kBitmapExportExclusionBorder, x0, x1, 20, 23),
                  k.excluded && !k.error);
        EXPECT_EQ(ShowsBorder(c, kBitmapErrorBorder, x0, x1, 20, 23), k.error);
    }
}

TEST(TexturedBorderTest, Golden)
{
    // A "sup" component; a stream component in error, alone and inside a module, which shows
    // the error tab and border; a module left out of exports.
    modeltest::TestEngine t;
    auto sup = std::make_unique<CInst>(int16_t(6), nullptr, nullptr, 1, 1);
    CInst* math = modeltest::Place(t.root, CreateComponentById(15, &t.engine, t.root, 13, 1));
    static_cast<CInstStreamBase*>(math)->SetErrorFlag();
    auto* excluded = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 2, 8));
    excluded->SetSize(10, 0);
    excluded->m_excludedFromExport = true;
    auto* failing = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 14, 8));
    failing->SetSize(18, 0);
    auto* inner = dynamic_cast<CInstStreamBase*>(
        modeltest::Place(failing, CreateComponentById(15, &t.engine, failing, 2, 2)));
    ASSERT_NE(inner, nullptr);
    inner->SetErrorFlag();
    ASSERT_TRUE(failing->DrawsTexturedBorder());
    rig::Canvas c(500, 200);
    const float zoom = 16;
    for (CInst* component : std::initializer_list<CInst*>{sup.get(), math, excluded, failing})
        component->DrawAt(&c.g, PointF(component->m_x, component->m_y), zoom);
    rig::ExpectGolden(c, "textured_borders");
}
