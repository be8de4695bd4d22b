/*
 * Pins the connector type table: which ids have a symbol, the name, colour, classes and glyph of
 * each, the orderings of the types, and the way a symbol draws itself. The expectations are
 * largely literal values held against lookups by id, so a change to the table has to be repeated
 * here. Loops over the whole table run from 0 to kConnectorTypeCount - 1 and have to allow for
 * slots without a symbol. Drawing is checked on a symbol built by hand from shapes that record
 * their calls, which is why a null graphics target is enough.
 */
#include "engine/CInOutSymbol.h"
#include "gui/CGOShapes.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "tests/support/RecordingShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

using Gdiplus::RectF;

namespace
{
// Ids within the table's range that have no symbol. The table has 52 ids, so 52 - 6 = 46 symbols
// remain, the number of rows NamesAndColours asks for.
constexpr int kEmptySlots[] = {10, 11, 19, 22, 26, 40};

bool IsEmptySlot(int id)
{
    return std::find(std::begin(kEmptySlots), std::end(kEmptySlots), id) != std::end(kEmptySlots);
}

// Rectangles can come out of float arithmetic or path bounds, so each side is compared within 1e-5
// and not for equality.
void ExpectRect(const RectF& r, float x, float y, float w, float h)
{
    EXPECT_NEAR(r.X, x, 1e-5);
    EXPECT_NEAR(r.Y, y, 1e-5);
    EXPECT_NEAR(r.Width, w, 1e-5);
    EXPECT_NEAR(r.Height, h, 1e-5);
}

// Part k of a type's glyph. The id must have a symbol: EXPECT_NE records a failure but does not
// leave the function, and ASSERT_NE cannot be used in a function that returns a value. A k past
// the end makes at() throw.
const CInOutSymbol::GlyphEntry& Entry(int id, size_t k)
{
    const CInOutSymbol* symbol = GetConnectorTypeSymbol(id);
    EXPECT_NE(symbol, nullptr);
    return symbol->GetGlyph().at(k);
}
} // namespace

TEST(ConnectorTypes, IdsOutsideTheTableAndEmptySlotsHaveNoSymbol)
{
    // -1 and 52 are the nearest ids outside the range on either side; the two extremes show that
    // the range check holds for any int.
    for (int id : {-1, 52, 99, INT_MIN, INT_MAX})
        EXPECT_EQ(GetConnectorTypeSymbol(id), nullptr) << id;
    for (int id = 0; id < kConnectorTypeCount; ++id)
    {
        CInOutSymbol* symbol = GetConnectorTypeSymbol(id);
        // The symbol is null exactly for the listed slots. The lookup, the id stored in the symbol
        // and the raw table must also agree, which catches a symbol put into the wrong slot.
        EXPECT_EQ(symbol == nullptr, IsEmptySlot(id)) << id;
        if (symbol)
        {
            EXPECT_EQ(symbol->GetTypeId(), id);
        }
        EXPECT_EQ(GetConnectorTypeTable()[id], symbol);
    }
}

TEST(ConnectorTypes, NamesAndColours)
{
    struct Row
    {
        int id;
        const char* name;
        // The top byte is the alpha: 0x8000C000 is a half transparent green, 0xFF404040 an opaque
        // grey, and 0x00000000 cannot be seen at all.
        Gdiplus::ARGB colour;
    };
    const Row rows[] = {
        {0, "", 0x00000000},
        {1, "String", 0x8000C000},
        {2, "Float", 0x8000C000},
        {3, "Int", 0x8000C000},
        {4, "Midi", 0x80FF0000},
        {5, "Poly", 0x80FFFFFF},
        {6, "Mono", 0x800000FF},
        {7, "View", 0x80FFFF80},
        {8, "Area", 0x80FFFF80},
        {9, "Trigger", 0x8000C000},
        {12, "Mouse", 0x80FFFF80},
        {13, "Colour", 0x80FFFF80},
        {14, "Pen", 0x80FFFF80},
        {15, "Boolean", 0x8000C000},
        {16, "Bitmap", 0x80FFFF80},
        {17, "Font", 0x80FFFF80},
        {18, "StringFormat", 0x80FFFF80},
        {20, "Template", 0xFF404040},
        {21, "Bus", 0x80000000},
        {23, "FloatArray", 0x8000C000},
        {24, "IntArray", 0x8000C000},
        {25, "PolyBoolean", 0x80FFFFFF},
        {27, "Preset", 0x8000C000},
        {28, "Mono4", 0x800000FF},
        {29, "PointArray", 0x80FFFF80},
        {30, "Rule", 0x80400000},
        {31, "MonoBoolean", 0x800000FF},
        {32, "BitmapArray", 0x80FFFF80},
        {33, "StringArray", 0x8000C000},
        {34, "MonoInt", 0x800000FF},
        {35, "Mem", 0x80000000},
        {36, "MemArray", 0x80000000},
        {37, "MemStereo", 0x80000000},
        {38, "MemMono", 0x80000000},
        {39, "Stream", 0x80000000},
        {41, "Invisible", 0x00000000},
        {42, "Voices", 0x80FF0000},
        {43, "ColourMatrix", 0x80FFFF80},
        {44, "StreamBoolean", 0x80000000},
        {45, "StreamDouble", 0x80000000},
        {46, "PolyDouble", 0x80FFFFFF},
        {47, "MonoDouble", 0x800000FF},
        {48, "Mono4Double", 0x800000FF},
        {49, "Float", 0x8000C000},
        {50, "Boolean", 0x8000C000},
        {51, "Value", 0x80400000},
    };
    // 46 rows are the 52 ids less the 6 empty slots, so a symbol added to the table without a row
    // here leaves this test incomplete; update both together.
    EXPECT_EQ(std::size(rows), 46u);
    for (const Row& row : rows)
    {
        // Must be an ASSERT, because the lines after it dereference the symbol.
        ASSERT_NE(GetConnectorTypeSymbol(row.id), nullptr) << row.id;
        EXPECT_EQ(GetConnectorTypeName(row.id), row.name) << row.id;
        EXPECT_EQ(GetConnectorTypeSymbol(row.id)->GetName(), row.name) << row.id;
        EXPECT_EQ(GetConnectorTypeSymbol(row.id)->GetColour(), row.colour) << row.id;
    }
    // An id without a symbol gives an empty name and no error. Type 0 has a symbol and an empty
    // name as well, so the name cannot be used to tell whether a symbol exists.
    for (int id : {26, 99, -1, 10})
        EXPECT_EQ(GetConnectorTypeName(id), "") << id;
}

TEST(ConnectorTypes, EveryIdAgainstEveryClass)
{
    // Building blocks for the classes below. Together the five sets give the twelve ids of class
    // 0.
    const std::set<int> f1 = {5, 6, 28, 39}, f2 = {45, 46, 47, 48}, f3 = {25, 31, 44},
                        f4 = {6, 28, 31, 34, 47, 48}, f5 = {5, 25, 46};
    // Takes a by value, so the insertion changes a copy and the named sets can be used again.
    auto unite = [](std::set<int> a, const std::set<int>& b)
    {
        a.insert(b.begin(), b.end());
        return a;
    };
    // The index is the class number. Type 6, for example, belongs to classes 0, 1, 4, 7, 10 and 12
    // and to no other.
    const std::set<int> members[14] = {
        {5, 6, 25, 28, 31, 34, 39, 44, 45, 46, 47, 48},
        f1,
        f2,
        f3,
        f4,
        f5,
        {39, 44, 45},
        {5, 6, 28},
        {46, 47, 48},
        {25, 31},
        unite(f1, f3),
        f2,
        unite(f4, f5),
        {35, 36, 37, 38},
    };
    // The ids run from -2 to 59, past both ends of the table, so this also checks that an id
    // outside it belongs to no class.
    for (int cls = 0; cls < 14; ++cls)
        for (int id = -2; id < 60; ++id)
            EXPECT_EQ(IsConnectorTypeInClass(id, cls), members[cls].count(id) == 1)
                << "id " << id << " class " << cls;
    // The valid classes are 0 to 13. Any other number is an empty class, not an error.
    for (int id = 0; id < kConnectorTypeCount; ++id)
        for (int cls : {-1, 14, 99, INT_MIN})
            EXPECT_FALSE(IsConnectorTypeInClass(id, cls)) << id << " " << cls;
}

TEST(ConnectorTypes, ChoicesInDisplayOrder)
{
    // Compared element by element, so moving an entry fails the test just as adding or dropping
    // one does.
    const std::vector<int> expected = {20, 9, 15, 2,  3,  1,  23, 24, 33, 51, 35, 36, 39,
                                       5,  6, 44, 25, 31, 45, 46, 47, 28, 48, 4,  42, 27,
                                       21, 7, 8,  12, 13, 43, 14, 17, 18, 16, 32, 29, 30};
    std::vector<int> choices = GetConnectorTypeChoices();
    EXPECT_EQ(choices, expected);
    // The set drops repeats. As it still has 39 members, no type is offered twice.
    std::set<int> unique(choices.begin(), choices.end());
    EXPECT_EQ(unique.size(), 39u);
    // What the list leaves out: the empty type and slots, MonoInt, MemStereo, MemMono,
    // Invisible and the greyed forms.
    std::set<int> left;
    for (int id = 0; id < kConnectorTypeCount; ++id)
        if (!unique.count(id))
            left.insert(id);
    // The 39 choices and these 13 ids make up all 52, so a new type has to be put in one group or
    // the other.
    EXPECT_EQ(left, (std::set<int>{0, 10, 11, 19, 22, 26, 34, 37, 38, 40, 41, 49, 50}));
}

TEST(ConnectorTypes, OrderPutsTemplateAndEmptyFirst)
{
    struct Case
    {
        int a, b;
        bool less;
    };
    // Types 0 and 20 come before the others but neither comes before the other, so they count as
    // equal. The pair 2 and 9 shows that this is not the order of the choice list, where 9 stands
    // before 2.
    const Case cases[] = {
        {20, 2, true}, {0, 2, true},    {2, 20, false}, {2, 0, false},  {9, 2, false},
        {2, 9, true},  {20, 20, false}, {0, 0, false},  {0, 20, false}, {20, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectorTypeOrderLess(c.a, c.b), c.less) << c.a << " < " << c.b;

    // It must be a strict weak order so that sorting is safe with repeated Template entries.
    std::vector<int> ids = {9, 20, 2, 0, 20, 15, 0, 20, 1, 51, 20, 3, 0, 20, 44, 20, 6, 20, 20, 5};
    std::sort(ids.begin(), ids.end(), ConnectorTypeOrderLess);
    auto firstOther =
        std::find_if(ids.begin(), ids.end(), [](int id) { return id != 0 && id != 20; });
    // The list holds 20 eight times and 0 three times, so the other types start at index 11. The
    // order of the 0 and 20 entries among themselves is not fixed and not checked.
    EXPECT_EQ(firstOther - ids.begin(), 11);
    // Uses the plain < on ids: behind the leading group the types go by number, here 1, 2, 3, 5,
    // 6, 9, 15, 44, 51.
    EXPECT_TRUE(std::is_sorted(firstOther, ids.end()));
}

TEST(ConnectorTypes, DiscGlyphShapesInOrder)
{
    // Mono: disc in the fill colour, ring, white dot.
    const auto& glyph = GetConnectorTypeSymbol(6)->GetGlyph();
    ASSERT_EQ(glyph.size(), 3u);
    EXPECT_EQ(glyph[0].shape->GetKind(), kGOKindEllipseFilled);
    EXPECT_EQ(glyph[0].shape->GetColour(), 0xFF000080u);
    // Glyph coordinates have their origin at the centre of the connector: -0.9 with a size of 1.8
    // is a circle of radius 0.9, and the white dot below has radius 0.2.
    ExpectRect(glyph[0].shape->GetRect(), -0.9f, -0.9f, 1.8f, 1.8f);
    EXPECT_TRUE(glyph[0].castsShadow);

    // The cast checks the class of the part and gives access to the pen, so it must be asserted
    // before the pen is read.
    auto* ring = dynamic_cast<const CGOEllipse*>(glyph[1].shape.get());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->GetColour(), 0xFF8080FFu);
    EXPECT_FLOAT_EQ(ring->GetPenWidth(), 0.3f);
    EXPECT_EQ(ring->GetDashStyle(), 0);
    ExpectRect(ring->GetRect(), -0.9f, -0.9f, 1.8f, 1.8f);
    EXPECT_TRUE(glyph[1].castsShadow);

    EXPECT_EQ(glyph[2].shape->GetKind(), kGOKindEllipseFilled);
    EXPECT_EQ(glyph[2].shape->GetColour(), 0xFFFFFFFFu);
    ExpectRect(glyph[2].shape->GetRect(), -0.2f, -0.2f, 0.4f, 0.4f);
    EXPECT_FALSE(glyph[2].castsShadow);
}

TEST(ConnectorTypes, TypesWithoutGlyph)
{
    // Types 0 and 41 do have symbols, they just draw nothing. That differs from an empty slot,
    // where the lookup gives null.
    EXPECT_TRUE(GetConnectorTypeSymbol(0)->GetGlyph().empty());
    EXPECT_TRUE(GetConnectorTypeSymbol(41)->GetGlyph().empty());
    // Template and the greyed forms have a background only.
    for (int id : {20, 30, 49, 50})
    {
        const auto& glyph = GetConnectorTypeSymbol(id)->GetGlyph();
        ASSERT_EQ(glyph.size(), 2u) << id;
        EXPECT_TRUE(glyph[0].castsShadow && glyph[1].castsShadow);
    }
    // Type 49 has the same name and symbol colour as type 2, so the greyed look has to come from
    // the glyph: equal parts of A0 with alpha C8.
    EXPECT_EQ(Entry(49, 1).shape->GetColour(), 0xC8A0A0A0u);
}

TEST(ConnectorTypes, DShapeIsOneClosedPathFilledThenOutlined)
{
    const auto& glyph = GetConnectorTypeSymbol(45)->GetGlyph();
    ASSERT_EQ(glyph.size(), 4u); // path twice, then the two arcs of the wave
    auto* filled = dynamic_cast<const CGOPathFilled*>(glyph[0].shape.get());
    auto* outline = dynamic_cast<const CGOPath*>(glyph[1].shape.get());
    ASSERT_NE(filled, nullptr);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(filled->GetColour(), 0xFF404040u);
    EXPECT_EQ(outline->GetColour(), 0xFF787878u);
    EXPECT_FLOAT_EQ(outline->GetPenWidth(), 0.3f);
    // The path's own bounds: from the flat left end at -0.8 to the arc's right end at 0.9.
    ExpectRect(filled->GetRect(), -0.8f, -0.9f, 1.7f, 1.8f);
    ExpectRect(outline->GetRect(), -0.8f, -0.9f, 1.7f, 1.8f);
    // Equal bounds and equal point counts stand for the fill and the outline having the same path.
    EXPECT_EQ(filled->GetPath().GetPointCount(), outline->GetPath().GetPointCount());
    std::vector<Gdiplus::BYTE> types(outline->GetPath().GetPointCount());
    outline->GetPath().GetPathTypes(types.data(), static_cast<int>(types.size()));
    EXPECT_EQ(types.front(), Gdiplus::PathPointTypeStart);
    // GDI+ keeps a kind and flags in each point type. The close flag on the last point makes it
    // draw the edge back to the start, without a repeated start point.
    EXPECT_EQ(types.back(), Gdiplus::PathPointTypeLine | Gdiplus::PathPointTypeCloseSubpath);
    EXPECT_TRUE(glyph[0].castsShadow && glyph[1].castsShadow);

    auto* wave = dynamic_cast<const CGOArc*>(glyph[2].shape.get());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetColour(), 0xFF747474u);
    // GDI+ measures angles clockwise from the x axis with y pointing down, so 180 with a sweep of
    // 180 is the upper half of the ellipse, drawn from left to right.
    EXPECT_FLOAT_EQ(wave->GetStartAngle(), 180);
    EXPECT_FLOAT_EQ(wave->GetSweepAngle(), 180);
    EXPECT_FLOAT_EQ(wave->GetPenWidth(), 0.2f);
    EXPECT_FALSE(glyph[2].castsShadow);
}

TEST(ConnectorTypes, ClusterBlockAndEmblemGeometry)
{
    // FloatArray: four discs, four rings, the centre disc, then the three lines of F.
    const auto& cluster = GetConnectorTypeSymbol(23)->GetGlyph();
    ASSERT_EQ(cluster.size(), 12u);
    ExpectRect(cluster[3].shape->GetRect(), -1, 0, 1, 1);
    EXPECT_EQ(cluster[4].shape->GetKind(), kGOKindEllipse);
    EXPECT_EQ(cluster[8].shape->GetKind(), kGOKindEllipseFilled);
    ExpectRect(cluster[8].shape->GetRect(), -0.7f, -0.7f, 1.4f, 1.4f);
    // A line's rectangle is its start and extent: F's top bar runs (-0.1, -0.5)-(0.3, -0.5).
    EXPECT_EQ(cluster[10].shape->GetKind(), kGOKindLine);
    ExpectRect(cluster[10].shape->GetRect(), -0.1f, -0.5f, 0.4f, 0);

    // MemArray: two black blocks and six grey edges of width 0.3.
    const auto& blocks = GetConnectorTypeSymbol(36)->GetGlyph();
    ASSERT_EQ(blocks.size(), 8u);
    // The blocks are parts 0 and 1 and the edges parts 2 to 7. Edge 5 runs from (-0.5, 0.7) to
    // (0.9, 0.7).
    EXPECT_EQ(blocks[1].shape->GetKind(), kGOKindRectFilled);
    EXPECT_EQ(blocks[1].shape->GetColour(), 0xFF000000u);
    auto* edge = dynamic_cast<const CGOLine*>(blocks[5].shape.get());
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetColour(), 0xFF808080u);
    EXPECT_FLOAT_EQ(edge->GetPenWidth(), 0.3f);
    ExpectRect(edge->GetRect(), -0.5f, 0.7f, 1.4f, 0);
    for (const auto& entry : blocks)
        EXPECT_TRUE(entry.castsShadow);

    // Bus: the emblem in light grey; trigger's stem runs upwards (negative extent).
    EXPECT_EQ(Entry(21, 2).shape->GetColour(), 0xFFD2D2D2u);
    // The line goes from y = 0.3 to 0.3 - 0.6 = -0.3. The rectangle keeps the sign of the extent,
    // so it must not be normalised like that of an area.
    ExpectRect(Entry(9, 3).shape->GetRect(), 0, 0.3f, 0, -0.6f);
    // Value: V in dark red on a white disc.
    EXPECT_EQ(Entry(51, 0).shape->GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(Entry(51, 2).shape->GetColour(), 0xFF400000u);
}

TEST(ConnectorTypes, EmblemsDrawWithoutShadowAfterTheBackground)
{
    for (int id = 0; id < kConnectorTypeCount; ++id)
    {
        const CInOutSymbol* symbol = GetConnectorTypeSymbol(id);
        if (!symbol)
            continue;
        // Stays set once a part without shadow has been met. A part that casts a shadow after that
        // fails the check below, which keeps the two groups apart in every glyph.
        bool inEmblem = false;
        for (const auto& entry : symbol->GetGlyph())
        {
            if (!entry.castsShadow)
                inEmblem = true;
            EXPECT_EQ(entry.castsShadow, !inEmblem) << id; // backgrounds first, then the emblem
            if (auto* line = dynamic_cast<const CGOLine*>(entry.shape.get()))
            {
                // The same class draws both edges and emblem strokes, so the expected width
                // depends on the group: 0.3 for a background edge, 0.2 for an emblem line.
                EXPECT_FLOAT_EQ(line->GetPenWidth(), inEmblem ? 0.2f : 0.3f) << id;
            }
            if (auto* arc = dynamic_cast<const CGOArc*>(entry.shape.get()))
            {
                EXPECT_FLOAT_EQ(arc->GetPenWidth(), 0.2f) << id;
            }
        }
    }
}

TEST(ConnectorTypes, DrawRoutesShadowsAndDrawInRectCentres)
{
    // The shapes write to this log, so it is declared before the symbol and outlives it.
    std::vector<DrawCall> log;
    CInOutSymbol symbol(6, "Mono", 0x800000FF);
    symbol.AddGlyphShape(std::make_unique<RecordingShape>(log, 0xFF000080), true);
    symbol.AddGlyphShape(std::make_unique<RecordingShape>(log, 0xFFFFFFFF), false);
    auto hidden = std::make_unique<RecordingShape>(log, 0xFF00FF00);
    // An invisible part must not reach the log in either pass, so three parts give two calls
    // below.
    hidden->SetVisible(false);
    symbol.AddGlyphShape(std::move(hidden), true);

    // A rectangle with a width or height of zero or less draws nothing, with or without shadow.
    symbol.DrawInRect(nullptr, RectF(10, 20, 0, 8), true);
    symbol.DrawInRect(nullptr, RectF(10, 20, 8, -1), false);
    EXPECT_TRUE(log.empty());

    // s = 2: the glyph's centre lands on the rectangle's centre (14, 22).
    symbol.DrawInRect(nullptr, RectF(10, 20, 8, 4), false);
    ASSERT_EQ(log.size(), 2u);
    // The zoom is half the shorter side, 4 / 2 = 2, as a glyph reaches from -1 to 1. Offsets are
    // in glyph units and are multiplied by the zoom: 7 * 2 = 14 and 11 * 2 = 22.
    for (const DrawCall& call : log)
    {
        EXPECT_FLOAT_EQ(call.zoom, 2);
        EXPECT_FLOAT_EQ(call.offset.X * call.zoom, 14);
        EXPECT_FLOAT_EQ(call.offset.Y * call.zoom, 22);
    }
    EXPECT_EQ(log[0].colour, 0xFF000080u);

    log.clear();
    // The shadow pass draws a shadow in place of each part that casts one, and draws the other
    // parts as they are. The shadow is grey with half the part's alpha, FF to 7F, and lies 0.4
    // units to the right and down: 1 + 0.4 and 2 + 0.4.
    symbol.Draw(nullptr, 8, 1, 2, true);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].colour, 0x7F808080u); // the shadow
    EXPECT_FLOAT_EQ(log[0].offset.X, 1.4f);
    EXPECT_FLOAT_EQ(log[0].offset.Y, 2.4f);
    EXPECT_EQ(log[1].colour, 0xFFFFFFFFu); // the emblem itself
    EXPECT_FLOAT_EQ(log[1].offset.X, 1);
}

TEST(ConnectorTypes, StreamValueKinds)
{
    // One id for each kind of value: double, boolean and float.
    EXPECT_EQ(GetStreamValueKind(46), kStreamDouble);
    EXPECT_EQ(GetStreamValueKind(31), kStreamBool);
    EXPECT_EQ(GetStreamValueKind(6), kStreamFloat);
}

TEST(ConnectorTypes, RetiredIdsReadAsTheirSuccessors)
{
    // These three ids are empty slots in the table, and each is replaced by another type: 10 by
    // 23, 26 by 5, and 19 by the empty type 0.
    EXPECT_EQ(CurrentConnectorType(10), 23);
    EXPECT_EQ(CurrentConnectorType(19), 0);
    EXPECT_EQ(CurrentConnectorType(26), 5);
    // All of these pass through unchanged, among them the empty slots 11, 22 and 40 and ids
    // outside the table. The result may therefore still have no symbol.
    for (int id : {-1, 0, 1, 11, 20, 22, 39, 40, 51, 52, 255})
        EXPECT_EQ(CurrentConnectorType(id), id) << id;
}

TEST(ConnectorTypes, NamedIdsAreTheTableIds)
{
    // Compared with plain numbers on purpose, as the tests above use ids as literals. The last id
    // is one less than the count.
    EXPECT_EQ(kConnectorTypeCount, 52);
    EXPECT_EQ(kConnectorTypeNone, 0);
    EXPECT_EQ(kConnectorTypeTemplate, 20);
    EXPECT_EQ(kConnectorTypeStream, 39);
    EXPECT_EQ(kConnectorTypeFloat2, 49);
    EXPECT_EQ(kConnectorTypeBoolean2, 50);
    EXPECT_EQ(kConnectorTypeValue, 51);
}
