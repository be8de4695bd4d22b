// The bus components' drawing: element label pills (the bus end's rounded at the left, the
// group's at the right), "*n/a" rows, and labels shortened with "..." to fit their pill.
#include "BusesTestSupport.h"

#include "components/stream/buses/BusElements.h"
#include "components/stream/buses/CInstBusEnd.h"
#include "components/stream/buses/CInstBusGroup.h"
#include "components/stream/buses/CInstIndexSelector.h"
#include "components/stream/buses/CInstMultiplexer.h"
#include "gui/SchematicDrawing.h"
#include "tests/gdiplus/PictureRig.h"
#include "tests/support/FakeTextMeasurer.h"
#include "tests/support/ShadowAndBubbleProbe.h"

#include <gtest/gtest.h>

using namespace busestest;
using modeltest::Place;
using modeltest::TestEngine;
using modeltest::TestSink;
using modeltest::Wire;

namespace
{
constexpr Gdiplus::ARGB kPill = 0xFF808080;
constexpr Gdiplus::ARGB kBody = 0xFF606060;
constexpr Gdiplus::ARGB kPaper = 0xFFFFFFFF;
} // namespace

TEST(BusDrawing, LabelPillsPerElementRow)
{
    TestEngine t;
    auto* end = Make<CInstBusEnd>(t, CInstBusEnd::kTypeId);
    auto* names = NamesSource(t, "a,b,c");
    Wire(t.root, names, 0, end, 0);
    end->ReLinkStreamInputs();
    Wire(t.root, end, 2, Place(t.root, new TestSink(t.root)), 0);
    names->s = CString("a");
    end->L2R_TriggerId(end->NewStamp(), 0); // rows 1 and 2 stay, as "*n/a"
    ASSERT_EQ(end->GetOutputCount(), 3);

    // At (1, 1), zoom 10: pills x 22 .. 63, rows k at y 32 + 20k .. 48 + 20k.
    rig::Canvas canvas(100, 120);
    end->DrawAt(&canvas.g, Gdiplus::PointF(1, 1), 10);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(canvas.At(60, 46 + 20 * k), kPill) << k;
        EXPECT_EQ(canvas.At(23, 33 + 20 * k), kBody) << k; // the rounded left end
        EXPECT_EQ(canvas.At(62, 33 + 20 * k), kPill) << k; // the square right end
    }
    EXPECT_EQ(canvas.At(19, 50), kBody);
    EXPECT_EQ(canvas.At(95, 50), kPaper);

    TestEngine t2;
    auto* group = Make<CInstBusGroup>(t2, CInstBusGroup::kTypeId);
    Wire(t2.root, NamesSource(t2, "x,y"), 0, group, 0);
    group->ReLinkStreamInputs();
    // Group pills x 17 .. 60, square at the left, rounded at the right.
    rig::Canvas second(100, 120);
    group->DrawAt(&second.g, Gdiplus::PointF(1, 1), 10);
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(second.At(18, 33 + 20 * k), kPill) << k;
        EXPECT_EQ(second.At(59, 33 + 20 * k), kBody) << k;
        EXPECT_EQ(second.At(55, 46 + 20 * k), kPill) << k;
    }
    EXPECT_EQ(second.At(55, 86), kBody); // no third row
}

TEST(BusDrawing, LabelsAreShortenedToFitThePill)
{
    // The fake measurer: 0.5 em per character; em 8 (0.8 at zoom 10) -> 4 pixels each.
    FakeTextMeasurer m;
    struct Case
    {
        const char* text;
        float limit;
        const char* shown;
    };
    const Case cases[] = {
        {"abcdefgh", 34.5f, "abcdefgh"},   // 32 < 34.5: whole
        {"abcdefghij", 34.5f, "abcde..."}, // "abcdef..." (36) is the first too wide
        {"abcdefgh", 31.9f, "abcd..."},    // the text up to one before the last "..."
        {"abcdefg", 28, "abc..."},         {"abcd", 16, "..."}, // even "a..." is too wide
    };
    for (const Case& c : cases)
        EXPECT_EQ(bus_elements::ShortenLabel(m, CString(c.text), 8, c.limit).Str(),
                  std::string(c.shown))
            << c.text << ' ' << c.limit;
}

// Every bus-family body casts the schematic's shadow while the shadow switch is on, and shows
// its caption in a bubble above it.
TEST(BusDrawing, ShadowAndCaptionBubble)
{
    struct Case
    {
        int typeId;
        float width; // the body's width in grid units
    };
    const Case cases[] = {{CInstBusGroup::kTypeId, 0},
                          {CInstMultiplexer::kTypeId, 6},
                          {CInstIndexSelector::kTypeId, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeId);
        TestEngine t;
        CInst* component = Make<CInst>(t, c.typeId);
        ExpectShadowAndCaptionBubble(component,
                                     c.width > 0 ? c.width : component->GetRect(1).Width - 2);
    }
}
