// The index tags of growing connector columns, shared by the array builder and splitter and
// by the trigger-to-index component: widths by digit count, the left and right forms, and the
// trigger-to-index body that grows with its inputs.
#include "catalogue/ComponentFactory.h"
#include "gui/SchematicDrawing.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/drawing/DrawingSupport.h"
#include "tests/support/ShadowAndBubbleProbe.h"

#include <cstring>
#include <memory>

using namespace Gdiplus;
using drawtest::Near;

namespace
{
constexpr float kZoom = 10;

// A component of the type at (2, 3) in the engine's root, its payload read from bytes.
CInst* Loaded(modeltest::TestEngine& t, int typeId, std::vector<uint8_t> payload)
{
    CInst* c = modeltest::Place(t.root, CreateComponentById(typeId, &t.engine, t.root, 2, 3));
    CMemFile file(payload);
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, 150);
    return c;
}

std::vector<uint8_t> Int32(int32_t v)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &v, 4);
    return bytes;
}

// The array column payload: user-chosen flag, element type, connectors beyond the first.
std::vector<uint8_t> ColumnPayload(int32_t count)
{
    std::vector<uint8_t> bytes{0};
    for (int32_t v : {int32_t(modeltest::kFloat), count})
    {
        const std::vector<uint8_t> b = Int32(v);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}
} // namespace

TEST(IndexTagTest, ArrayBuilderAndSplitterColumns)
{
    modeltest::TestEngine t;
    CInst* builder = Loaded(t, 1059, ColumnPayload(11));
    CInst* splitter = Loaded(t, 1063, ColumnPayload(11));
    ASSERT_EQ(builder->GetInputCount(), 12);
    ASSERT_EQ(splitter->GetOutputCount(), 12);
    rig::Canvas c(220, 320);
    builder->DrawAt(&c.g, PointF(2, 3), kZoom);
    splitter->DrawAt(&c.g, PointF(12, 3), kZoom);
    rig::ExpectGolden(c, "array_index_tags");
}

// Tags of a left column are flat at x and round at their right end; those of a right column
// end at x, round at their left end. Each holds its number in white.
TEST(IndexTagTest, LeftAndRightColumnForms)
{
    for (bool right : {false, true})
    {
        SCOPED_TRACE(right);
        rig::Canvas c(200, 300);
        const float x = right ? 12 : 2;
        DrawIndexTags(&c.g, PointF(x, 0), kZoom, 11, right);
        for (int k : {0, 9, 10})
        {
            const float width = IndexTagWidth(k);
            const float left = right ? x - width : x;
            const int top = int((2.2f + 2.0f * float(k)) * kZoom), bottom = top + 16;
            const int x0 = int(left * kZoom), x1 = int((left + width) * kZoom);
            // The flat end fills its corner; the round end leaves its corner blank.
            const int flatX = right ? x1 - 1 : x0, roundX = right ? x0 : x1 - 1;
            EXPECT_TRUE(Near(c.At(flatX, top + 1), 0xFF808080, 8)) << k;
            EXPECT_EQ(c.At(roundX, top + 1), 0xFFFFFFFF) << k;
            // Nothing beyond the tag's width.
            EXPECT_EQ(c.At(right ? x0 - 2 : x1 + 1, (top + bottom) / 2), 0xFFFFFFFF) << k;
            // The text sits away from the round end: 1.3 units in from a left tag's flat end,
            // 1.3 units short of a right tag's.
            const int t0 = int((left + (right ? 0.5f : 1.3f)) * kZoom);
            const int t1 = int((left + width - (right ? 1.3f : 0.5f)) * kZoom);
            int light = 0; // pixels well above the grey: the antialiased white text
            for (int y = top + 3; y < bottom - 3; ++y)
                for (int px = t0; px < t1; ++px)
                    light += Color(c.At(px, y)).GetR() > 0xB0;
            EXPECT_GT(light, 6) << k;
        }
        // Eleven tags and no twelfth.
        EXPECT_EQ(c.At(int((right ? x - 1 : x + 1) * kZoom), int((2.2f + 22 + 0.8f) * kZoom)),
                  0xFFFFFFFF);
    }
}

TEST(IndexTagTest, TriggerToIndexGrowsWithItsInputsAndTagsAllButTheSpare)
{
    modeltest::TestEngine t;
    CInst* fresh = Loaded(t, 1085, Int32(0));
    CInst* grown = Loaded(t, 1085, Int32(11));
    ASSERT_EQ(fresh->GetInputCount(), 1);
    ASSERT_EQ(grown->GetInputCount(), 12);
    // The box is 8 units wide from x - 1 and 2 x max(inputs, outputs) + 3 high.
    const RectF r = grown->GetRect(kZoom);
    EXPECT_FLOAT_EQ(r.X, 1 * kZoom);
    EXPECT_FLOAT_EQ(r.Height, 27 * kZoom);
    EXPECT_FLOAT_EQ(fresh->GetRect(kZoom).Height, 5 * kZoom);

    // A tag's flat left part, just right of its input's glyph: grey on every input but the
    // spare, whose place shows the body.
    auto tagAt = [](const rig::Canvas& c, int k)
    {
        const int y = int((3 + 2.2f + 2.0f * float(k) + 0.2f) * kZoom);
        return Near(c.At(int((2 + 1.1f) * kZoom), y), 0xFF808080, 8);
    };
    rig::Canvas c(120, 320);
    grown->DrawAt(&c.g, PointF(2, 3), kZoom);
    for (int k = 0; k <= 11; ++k)
        EXPECT_EQ(tagAt(c, k), k < 11) << k;
    // The body reaches down to the last input's row.
    EXPECT_TRUE(Near(c.At(int(4.5f * kZoom), int((3 + 26.5f) * kZoom)), 0xFF606060, 8));
    rig::Canvas one(120, 100);
    fresh->DrawAt(&one.g, PointF(2, 3), kZoom);
    EXPECT_FALSE(tagAt(one, 0));
    ExpectShadowAndCaptionBubble(grown, 6);
    rig::ExpectGolden(c, "trigger_to_index");
}
