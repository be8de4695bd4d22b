// The connector-type table: one row per type id (name, colour, glyph background and emblem),
// the glyph shapes as data, the type classes as bit sets, and the table's build and drawing.
#include "engine/CInOutSymbol.h"

#include "gui/CGOShapes.h"
#include "platform/gdiplus/GraphicsPath.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

using Gdiplus::ARGB;
using Gdiplus::PointF;
using Gdiplus::RectF;

namespace
{
// ---- glyph shapes as data -----------------------------------------------------------------
// Coordinates are grid units around the connector's centre; a standard glyph spans -0.9..0.9.
// Lines are given by their two end points, arcs by rectangle, start angle and sweep (degrees).

enum class ShapeOp : std::uint8_t
{
    FilledEllipse,
    Ellipse,
    FilledRect,
    Line,
    Arc,
    DShapeFilled,  // the D-shaped path of the double-precision types, filled
    DShapeOutline, // the same path, outlined
};

// Which colour a shape takes: the row's fill, ring or emblem colour, or a fixed one.
enum class Paint : std::uint8_t
{
    Fill,
    Ring,
    Emblem,
    Black,
    Grey,
};

// One row of glyph data, turned into a graphics object by MakeShape. Which fields count depends on
// op: start and sweep matter to Arc, the filled ops ignore penWidth, and the two D-shape ops leave
// a to d at zero because MakeDShapePath brings its own coordinates.
struct GlyphShape
{
    ShapeOp op;
    Paint paint;
    float a, b, c, d; // rectangle, or the two end points of a line
    float start, sweep;
    float penWidth;
};

// Shared by rings, block edges and the D outline, so that all backgrounds get the same line
// weight; emblem strokes use the thinner width below.
constexpr float kRingWidth = 0.3f;
constexpr float kEmblemWidth = 0.2f;

// The paint defaults to the row's fill colour for backgrounds; Dot passes Emblem instead to reuse
// the same filled ellipse for emblems.
constexpr GlyphShape Disc(float x, float y, float w, float h, Paint p = Paint::Fill)
{
    return {ShapeOp::FilledEllipse, p, x, y, w, h, 0, 0, 0};
}
constexpr GlyphShape Ring(float x, float y, float w, float h)
{
    return {ShapeOp::Ellipse, Paint::Ring, x, y, w, h, 0, 0, kRingWidth};
}
constexpr GlyphShape Block(float x, float y, float w, float h)
{
    return {ShapeOp::FilledRect, Paint::Black, x, y, w, h, 0, 0, 0};
}
// Takes two end points, unlike Block, which takes a corner and a size. The right edge of a block
// at x -0.9 with width 1.8 is therefore written with x 0.9.
constexpr GlyphShape Edge(float x1, float y1, float x2, float y2)
{
    return {ShapeOp::Line, Paint::Grey, x1, y1, x2, y2, 0, 0, kRingWidth};
}
constexpr GlyphShape Stroke(float x1, float y1, float x2, float y2)
{
    return {ShapeOp::Line, Paint::Emblem, x1, y1, x2, y2, 0, 0, kEmblemWidth};
}
// Angles follow GDI+: zero points right and positive sweeps run clockwise on screen. Start 180
// with sweep 180 is thus the upper half of the ellipse, and start 0 with sweep 180 the lower half.
constexpr GlyphShape Bow(float x, float y, float w, float h, float start, float sweep)
{
    return {ShapeOp::Arc, Paint::Emblem, x, y, w, h, start, sweep, kEmblemWidth};
}
constexpr GlyphShape Dot(float x, float y, float w, float h)
{
    return Disc(x, y, w, h, Paint::Emblem);
}

// Backgrounds (every shape casts a shadow).
constexpr GlyphShape kDisc[] = {Disc(-0.9f, -0.9f, 1.8f, 1.8f), Ring(-0.9f, -0.9f, 1.8f, 1.8f)};
// Array order is drawing order. The four quarter discs come first, then their rings, and the
// central disc last, so that it covers the ring parts that would otherwise cross around the
// centre.
constexpr GlyphShape kCluster[] = {
    Disc(-1, -1, 1, 1), Disc(0, -1, 1, 1),  Disc(0, 0, 1, 1),
    Disc(-1, 0, 1, 1),  Ring(-1, -1, 1, 1), Ring(0, -1, 1, 1),
    Ring(0, 0, 1, 1),   Ring(-1, 0, 1, 1),  Disc(-0.7f, -0.7f, 1.4f, 1.4f),
};
// The fill precedes the outline; the other way round the fill would cover the inner half of the
// pen stroke.
constexpr GlyphShape kDShape[] = {
    {ShapeOp::DShapeFilled, Paint::Fill, 0, 0, 0, 0, 0, 0, 0},
    {ShapeOp::DShapeOutline, Paint::Ring, 0, 0, 0, 0, 0, 0, kRingWidth},
};
constexpr GlyphShape kBlock[] = {
    Block(-0.9f, -0.5f, 1.8f, 1),    Edge(-0.9f, -0.5f, 0.9f, -0.5f), Edge(-0.9f, 0.5f, 0.9f, 0.5f),
    Edge(-0.9f, -0.5f, -0.9f, 0.5f), Edge(0.9f, -0.5f, 0.9f, 0.5f),
};
// Two 1.4 by 0.8 blocks, the second shifted by 0.4 right and down and painted over the first. The
// back block gets just its top and left edge, the front block all four, and the edges follow both
// blocks so that neither fill hides them.
constexpr GlyphShape kDoubleBlock[] = {
    Block(-0.9f, -0.5f, 1.4f, 0.8f), Block(-0.5f, -0.1f, 1.4f, 0.8f),
    Edge(-0.9f, -0.5f, 0.5f, -0.5f), Edge(-0.9f, -0.5f, -0.9f, 0.3f),
    Edge(-0.5f, -0.1f, 0.9f, -0.1f), Edge(-0.5f, 0.7f, 0.9f, 0.7f),
    Edge(-0.5f, -0.1f, -0.5f, 0.7f), Edge(0.9f, -0.1f, 0.9f, 0.7f),
};

// The enumerator value is the index into kBackgrounds, so both lists must keep the same order.
// Nothing checks this at compile time: a new background needs its entry at the same place in both.
enum class Background : std::uint8_t
{
    None,
    Disc,
    Cluster,
    DShape,
    Block,
    DoubleBlock
};

// Entry 0 is an empty span, so a row with Background::None adds no shapes and needs no special
// case when the table is built.
constexpr std::span<const GlyphShape> kBackgrounds[] = {{},      kDisc,  kCluster,
                                                        kDShape, kBlock, kDoubleBlock};

// Emblems (drawn over the background, no shadow).
constexpr GlyphShape kEmblemS[] = {Bow(-0.2f, -0.4f, 0.4f, 0.4f, 90, 240),
                                   Bow(-0.2f, 0, 0.4f, 0.4f, -90, 240)};
constexpr GlyphShape kEmblemF[] = {Stroke(-0.1f, -0.5f, -0.1f, 0.5f),
                                   Stroke(-0.1f, -0.5f, 0.3f, -0.5f), Stroke(-0.1f, 0, 0.2f, 0)};
constexpr GlyphShape kEmblemI[] = {Stroke(0, -0.5f, 0, 0.5f), Stroke(-0.2f, -0.5f, 0.2f, -0.5f),
                                   Stroke(-0.2f, 0.5f, 0.2f, 0.5f)};
constexpr GlyphShape kEmblemM[] = {Stroke(-0.3f, -0.3f, -0.3f, 0.3f), Stroke(-0.3f, -0.3f, 0, 0),
                                   Stroke(0, 0, 0.3f, -0.3f), Stroke(0.3f, -0.3f, 0.3f, 0.3f)};
// The first bow is an upper half and the second a lower half; they meet near x 0 and read as one
// wave.
constexpr GlyphShape kEmblemWave[] = {Bow(-0.6f, -0.3f, 0.6f, 0.6f, 180, 180),
                                      Bow(0, -0.3f, 0.5f, 0.5f, 0, 180)};
constexpr GlyphShape kEmblemDot[] = {Dot(-0.2f, -0.2f, 0.4f, 0.4f)};
constexpr GlyphShape kEmblemFourDots[] = {
    Dot(-0.45f, -0.45f, 0.4f, 0.4f), Dot(0.05f, -0.45f, 0.4f, 0.4f), Dot(-0.45f, 0.05f, 0.4f, 0.4f),
    Dot(0.05f, 0.05f, 0.4f, 0.4f)};
constexpr GlyphShape kEmblemTwoDots[] = {Dot(-0.5f, -0.2f, 0.4f, 0.4f),
                                         Dot(0.1f, -0.2f, 0.4f, 0.4f)};
constexpr GlyphShape kEmblemBigDot[] = {Dot(-0.3f, -0.3f, 0.6f, 0.6f)};
constexpr GlyphShape kEmblemV[] = {Stroke(-0.4f, -0.4f, 0, 0.4f), Stroke(0.4f, -0.4f, 0, 0.4f)};
constexpr GlyphShape kEmblemNarrowV[] = {Stroke(-0.3f, -0.3f, 0, 0.3f),
                                         Stroke(0.3f, -0.3f, 0, 0.3f)};
constexpr GlyphShape kEmblemA[] = {Stroke(0, -0.5f, -0.3f, 0.2f), Stroke(0, -0.5f, 0.3f, 0.2f),
                                   Stroke(-0.1f, 0, 0.2f, 0)};
constexpr GlyphShape kEmblemTrigger[] = {Stroke(-0.5f, 0.3f, 0.5f, 0.3f),
                                         Stroke(0, 0.3f, 0, -0.3f)};
constexpr GlyphShape kEmblemMouse[] = {Stroke(-0.5f, 0.3f, 0.5f, 0.3f),
                                       Bow(-0.5f, -0.5f, 1, 1.5f, -180, 180)};
// Starts at the lower right (45 degrees) and sweeps 270 degrees clockwise over the left side to
// 315, which leaves a 90 degree gap open to the right.
constexpr GlyphShape kEmblemC[] = {Bow(-0.4f, -0.4f, 0.8f, 0.8f, 45, 270)};
constexpr GlyphShape kEmblemPen[] = {
    Stroke(-0.2f, -0.5f, -0.2f, 0.3f), Stroke(0.2f, -0.5f, 0.2f, 0.3f),
    Stroke(-0.2f, -0.5f, 0.2f, -0.5f), Stroke(-0.2f, 0.3f, 0, 0.5f), Stroke(0.2f, 0.3f, 0, 0.5f)};
constexpr GlyphShape kEmblemPulse[] = {
    Stroke(-0.5f, 0.3f, -0.2f, 0.3f), Stroke(-0.2f, 0.3f, -0.2f, -0.3f),
    Stroke(-0.2f, -0.3f, 0.2f, -0.3f), Stroke(0.2f, -0.3f, 0.2f, 0.3f),
    Stroke(0.2f, 0.3f, 0.5f, 0.3f)};
constexpr GlyphShape kEmblemSquare[] = {
    Stroke(-0.4f, -0.4f, 0.4f, -0.4f), Stroke(-0.4f, -0.4f, -0.4f, 0.4f),
    Stroke(0.4f, 0.4f, 0.4f, -0.4f), Stroke(0.4f, 0.4f, -0.4f, 0.4f)};
constexpr GlyphShape kEmblemSmallF[] = {
    Stroke(-0.2f, 0.4f, 0.2f, 0.4f), Stroke(-0.2f, -0.1f, 0.2f, -0.1f), Stroke(0, -0.4f, 0, 0.4f),
    Bow(0, -0.5f, 0.3f, 0.3f, 180, 180)};
constexpr GlyphShape kEmblemSF[] = {
    Bow(-0.4f, -0.4f, 0.3f, 0.4f, 90, 240), Bow(-0.4f, 0, 0.3f, 0.4f, -90, 240),
    Stroke(0.2f, -0.4f, 0.2f, 0.4f), Stroke(0.2f, -0.4f, 0.4f, -0.4f), Stroke(0.2f, 0, 0.3f, 0)};
constexpr GlyphShape kEmblemB[] = {Stroke(-0.2f, -0.4f, -0.2f, 0.4f),
                                   Bow(-0.2f, -0.4f, 0.4f, 0.4f, -90, 180),
                                   Bow(-0.2f, 0, 0.4f, 0.4f, -90, 180)};
// The bow's rectangle runs from x -0.4 to 0.2, so its centre lies at -0.1, exactly on the stem.
// The right half arc therefore starts and ends on the stem.
constexpr GlyphShape kEmblemP[] = {Stroke(-0.1f, -0.5f, -0.1f, 0.5f),
                                   Bow(-0.4f, -0.5f, 0.6f, 0.6f, -90, 180)};
constexpr GlyphShape kEmblemTwoBars[] = {Stroke(-0.35f, -0.3f, -0.35f, 0.3f),
                                         Stroke(0.35f, -0.3f, 0.35f, 0.3f)};

// Also an index, here into kEmblems, and bound by the same rule: add or move an enumerator and its
// span together, or types silently get another type's emblem.
enum class Emblem : std::uint8_t
{
    None,
    S,
    F,
    I,
    M,
    Wave,
    Dot,
    FourDots,
    TwoDots,
    BigDot,
    V,
    NarrowV,
    A,
    Trigger,
    Mouse,
    C,
    Pen,
    Pulse,
    Square,
    SmallF,
    SF,
    B,
    P,
    TwoBars,
};

// In the order of Emblem, with an empty span for None.
constexpr std::span<const GlyphShape> kEmblems[] = {
    {},          kEmblemS,       kEmblemF,        kEmblemI,       kEmblemM,
    kEmblemWave, kEmblemDot,     kEmblemFourDots, kEmblemTwoDots, kEmblemBigDot,
    kEmblemV,    kEmblemNarrowV, kEmblemA,        kEmblemTrigger, kEmblemMouse,
    kEmblemC,    kEmblemPen,     kEmblemPulse,    kEmblemSquare,  kEmblemSmallF,
    kEmblemSF,   kEmblemB,       kEmblemP,        kEmblemTwoBars,
};

// ---- the table ----------------------------------------------------------------------------

// How a type carries its value, for the type classes: not a stream, memory, or a stream of
// one of three kinds; and the sample a stream holds.
enum class Kind : std::uint8_t
{
    NoStream,
    Memory,
    Plain,
    Mono,
    Poly,
};

// Consulted only together with a stream kind: the class tests that read the sample first require a
// plain, mono or poly row, so the sample of a NoStream or Memory row has no effect on the classes.
enum class Sample : std::uint8_t
{
    NoSample,
    Float,
    Double,
    Bool,
    Int,
};

// One connector type as compile-time data. The class bit sets, the choice list and the run-time
// symbols are all derived from these rows, so a type is changed in ConnectorTypes.def and nowhere
// else in this code.
struct TypeRow
{
    int id;
    const char* name;
    ARGB colour;
    // Place in the list of user-selectable types, counted from 1; 0 keeps the type out of that
    // list.
    int menu;
    Kind kind;
    Sample sample;
    Background background;
    ARGB fill;
    ARGB ring;
    Emblem emblem;
    ARGB emblemColour;
};

// Empty and retired entries expand to nothing, so this array is shorter than the id range and a
// row's index is not its id. Code that needs the id has to read row.id.
constexpr TypeRow kTypeRows[] = {
#define CONNECTOR_TYPE(id_, identifier, name_, link, menu_, kind_, sample_, background_, fill_,    \
                       ring_, emblem_, emblemColour_)                                              \
    {.id = (id_),                                                                                  \
     .name = (name_),                                                                              \
     .colour = (link),                                                                             \
     .menu = (menu_),                                                                              \
     .kind = Kind::kind_,                                                                          \
     .sample = Sample::sample_,                                                                    \
     .background = Background::background_,                                                        \
     .fill = (fill_),                                                                              \
     .ring = (ring_),                                                                              \
     .emblem = Emblem::emblem_,                                                                    \
     .emblemColour = (emblemColour_)},
#define EMPTY_CONNECTOR_TYPE(id)
#define RETIRED_CONNECTOR_TYPE(id, successor)
#include "engine/ConnectorTypes.def"
#undef CONNECTOR_TYPE
#undef EMPTY_CONNECTOR_TYPE
#undef RETIRED_CONNECTOR_TYPE
};

// The rows must stand in id order, one per slot, so that the enumerators the header counts
// are the ids.
constexpr bool RowsInIdOrder()
{
    // slot advances for every entry, row only for entries with a type. With ids 10 and 11 empty,
    // id 12 is checked against slot 12 but against row 10.
    int slot = 0, row = 0;
#define CONNECTOR_TYPE(typeId, ...)                                                                \
    if ((typeId) != slot++ || kTypeRows[row++].id != (typeId))                                     \
        return false;
#define EMPTY_CONNECTOR_TYPE(typeId)                                                               \
    if ((typeId) != slot++)                                                                        \
        return false;
// A retired id holds its slot just as an empty one does, so it shares that check.
#define RETIRED_CONNECTOR_TYPE(id, successor) EMPTY_CONNECTOR_TYPE(id)
#include "engine/ConnectorTypes.def"
#undef CONNECTOR_TYPE
#undef EMPTY_CONNECTOR_TYPE
#undef RETIRED_CONNECTOR_TYPE
    return slot == kConnectorTypeCount;
}
// The header's slot count, the symbol table and the class bits all index by id. A misplaced,
// skipped or repeated id in the .def file stops the build here.
static_assert(RowsInIdOrder());

// ---- type classes -------------------------------------------------------------------------

using ClassTest = bool (*)(const TypeRow&);

constexpr bool IsStream(const TypeRow& r)
{
    return r.kind == Kind::Plain || r.kind == Kind::Mono || r.kind == Kind::Poly;
}
constexpr bool IsMonoOrPoly(const TypeRow& r)
{
    return r.kind == Kind::Mono || r.kind == Kind::Poly;
}

// In the order of ConnectorTypeClass.
constexpr ClassTest kClassTests[kTypeClassCount] = {
    IsStream,
    [](const TypeRow& r) { return IsStream(r) && r.sample == Sample::Float; },
    [](const TypeRow& r) { return IsStream(r) && r.sample == Sample::Double; },
    [](const TypeRow& r) { return IsStream(r) && r.sample == Sample::Bool; },
    [](const TypeRow& r) { return r.kind == Kind::Mono; },
    [](const TypeRow& r) { return r.kind == Kind::Poly; },
    [](const TypeRow& r) { return r.kind == Kind::Plain; },
    [](const TypeRow& r) { return IsMonoOrPoly(r) && r.sample == Sample::Float; },
    [](const TypeRow& r) { return IsMonoOrPoly(r) && r.sample == Sample::Double; },
    [](const TypeRow& r) { return IsMonoOrPoly(r) && r.sample == Sample::Bool; },
    [](const TypeRow& r)
    { return IsStream(r) && (r.sample == Sample::Float || r.sample == Sample::Bool); },
    [](const TypeRow& r) { return IsStream(r) && r.sample == Sample::Double; },
    IsMonoOrPoly,
    [](const TypeRow& r) { return r.kind == Kind::Memory; },
};

// One bit per type id and class.
constexpr std::array<std::uint64_t, kTypeClassCount> MakeClassMembers()
{
    // Bit n of members[cls] stands for type id n, so id 7 contributes the value 128. An id of 64
    // or more would not fit; the oversized shift is no constant expression and fails to compile.
    std::array<std::uint64_t, kTypeClassCount> members{};
    for (int cls = 0; cls < kTypeClassCount; ++cls)
        for (const TypeRow& row : kTypeRows)
            if (kClassTests[cls](row))
                members[cls] |= std::uint64_t{1} << row.id;
    return members;
}
constexpr std::array<std::uint64_t, kTypeClassCount> kClassMembers = MakeClassMembers();

// ---- the types user-editable connectors offer ---------------------------------------------

constexpr int CountChoices()
{
    // The comparison binds tighter than +=, so each row adds 1 or 0.
    int count = 0;
    for (const TypeRow& row : kTypeRows)
        count += row.menu != 0;
    return count;
}

// The ids by their menu place; every place from 1 to the count is taken once.
constexpr std::array<int, CountChoices()> MakeChoices()
{
    std::array<int, CountChoices()> choices{};
    // Marks every place as unfilled with -1, since 0 is itself a type id and could not show a
    // hole.
    for (int& id : choices)
        id = -1;
    // Menu places count from 1, array places from 0: menu place 3 lands in choices[2]. A place
    // beyond the count would index outside the array, which the compiler rejects during constant
    // evaluation.
    for (const TypeRow& row : kTypeRows)
        if (row.menu != 0)
            choices[row.menu - 1] = row.id;
    return choices;
}
constexpr std::array<int, CountChoices()> kChoices = MakeChoices();
// Finds gaps and duplicates alike. The array has as many places as there are rows with a menu
// number, so three rows numbered 1, 2 and 2 leave the third place at -1.
static_assert(std::find(kChoices.begin(), kChoices.end(), -1) == kChoices.end());

// ---- building -----------------------------------------------------------------------------

// The D of the double-precision types: a flat left part and a half circle on the right.
void MakeDShapePath(Gdiplus::GraphicsPath& path)
{
    // The end points must meet: the top line ends at (0, -0.9) where the arc begins, the arc ends
    // at (0, 0.9) where the bottom line begins, and CloseFigure adds the straight left side at x
    // -0.8.
    path.AddLine(-0.8f, -0.9f, 0.0f, -0.9f);
    path.AddArc(-0.9f, -0.9f, 1.8f, 1.8f, -90.0f, 180.0f);
    path.AddLine(0.0f, 0.9f, -0.8f, 0.9f);
    path.CloseFigure();
}

ARGB PaintColour(Paint paint, const TypeRow& row)
{
    switch (paint)
    {
    case Paint::Fill:
        return row.fill;
    case Paint::Ring:
        return row.ring;
    case Paint::Emblem:
        return row.emblemColour;
    case Paint::Black:
        return 0xFF000000;
    case Paint::Grey:
        return 0xFF808080;
    }
    // Reached only by a value outside the enum; the result has alpha 0 and is fully transparent.
    return 0;
}

// Resolves the paint against the row, so the same shape data yields a differently coloured object
// for each type. The caller owns the result.
std::unique_ptr<CGraphicsObj> MakeShape(const GlyphShape& s, const TypeRow& row)
{
    ARGB colour = PaintColour(s.paint, row);
    RectF rect(s.a, s.b, s.c, s.d);
    switch (s.op)
    {
    case ShapeOp::FilledEllipse:
        return std::make_unique<CGOEllipseFilled>(rect, colour);
    case ShapeOp::Ellipse:
        return std::make_unique<CGOEllipse>(rect, colour, s.penWidth, 0);
    case ShapeOp::FilledRect:
        return std::make_unique<CGORectFilled>(rect, colour);
    case ShapeOp::Line:
        // CGOLine is given a start and a signed extent instead of two points. Stroke(0.4, -0.4, 0,
        // 0.4) becomes the rectangle 0.4, -0.4 with width -0.4 and height 0.8; the negative width
        // carries the direction and must not be normalised.
        return std::make_unique<CGOLine>(RectF(s.a, s.b, s.c - s.a, s.d - s.b), colour, s.penWidth,
                                         0);
    case ShapeOp::Arc:
        return std::make_unique<CGOArc>(rect, colour, s.penWidth, s.start, s.sweep, 0);
    case ShapeOp::DShapeFilled:
    case ShapeOp::DShapeOutline:
    {
        // Fill and outline are built from the same path, so their contours coincide.
        Gdiplus::GraphicsPath path;
        MakeDShapePath(path);
        if (s.op == ShapeOp::DShapeFilled)
            return std::make_unique<CGOPathFilled>(path, colour);
        return std::make_unique<CGOPath>(path, colour, s.penWidth, 0);
    }
    }
    return nullptr;
}

// Owns the symbols, indexed by type id. Slots of ids without a type stay null, so readers have to
// check before they use an entry.
CInOutSymbol* g_table[kConnectorTypeCount];
bool g_built = false;

void DestroyConnectorTypeSymbols()
{
    // The slots are nulled but g_built stays true, so a lookup after this point finds null instead
    // of a dangling pointer or a rebuilt table.
    for (CInOutSymbol*& slot : g_table)
    {
        delete slot;
        slot = nullptr;
    }
}

void BuildConnectorTypeSymbols()
{
    for (CInOutSymbol*& slot : g_table)
        slot = nullptr;
    for (const TypeRow& row : kTypeRows)
    {
        auto* symbol = new CInOutSymbol(row.id, row.name, row.colour);
        // Backgrounds are added before emblems because Draw paints in the order of adding. The
        // flag lets just the background cast a shadow.
        for (const GlyphShape& s : kBackgrounds[static_cast<int>(row.background)])
            symbol->AddGlyphShape(MakeShape(s, row), true);
        for (const GlyphShape& s : kEmblems[static_cast<int>(row.emblem)])
            symbol->AddGlyphShape(MakeShape(s, row), false);
        // Stored by id, not by row position; the two differ after the first id without a type.
        g_table[row.id] = symbol;
    }
}
} // namespace

CInOutSymbol::CInOutSymbol(int typeId, const CString& name, ARGB colour)
    : m_typeId(typeId), m_name(name), m_colour(colour)
{
}

// Defined here rather than in the header, where CGraphicsObj is only declared: destroying the
// glyph's unique_ptrs needs the complete type.
CInOutSymbol::~CInOutSymbol() = default;

void CInOutSymbol::AddGlyphShape(std::unique_ptr<CGraphicsObj> shape, bool castsShadow)
{
    m_glyph.push_back(GlyphEntry{std::move(shape), castsShadow});
}

void CInOutSymbol::Draw(Gdiplus::Graphics* graphics, float zoom, float x, float y,
                        bool shadow) const
{
    PointF offset(x, y);
    for (const GlyphEntry& entry : m_glyph)
    {
        // A shadow pass still draws the shapes that cast none, here the emblem, as themselves.
        if (shadow && entry.castsShadow)
            entry.shape->DrawShadow(graphics, zoom, offset);
        else
            entry.shape->DrawIfVisible(graphics, zoom, offset);
    }
}

void CInOutSymbol::DrawInRect(Gdiplus::Graphics* graphics, const RectF& rect, bool shadow) const
{
    // The scale that makes one grid unit half of the smaller side. Draw multiplies its offset by
    // the zoom, so the centre is divided by it first: for a rectangle at 10, 20 sized 40 by 30, s
    // is 15 and the centre (30, 35) is passed as (2, 2.33).
    float s = std::min(rect.Width, rect.Height) / 2;
    if (s > 0)
        Draw(graphics, s, (rect.X + rect.Width / 2) / s, (rect.Y + rect.Height / 2) / s, shadow);
}

CInOutSymbol* const* GetConnectorTypeTable()
{
    if (!g_built)
    {
        BuildConnectorTypeSymbols();
        g_built = true;
        // Registered inside the first-call branch, so the clean-up is queued once per process.
        std::atexit(DestroyConnectorTypeSymbols);
    }
    return g_table;
}

CInOutSymbol* GetConnectorTypeSymbol(int id)
{
    // The cast folds both bounds into one test: -1 becomes the largest unsigned value and fails
    // like any id past the end.
    if (static_cast<unsigned>(id) >= kConnectorTypeCount)
        return nullptr;
    return GetConnectorTypeTable()[id];
}

CString GetConnectorTypeName(int id)
{
    CInOutSymbol* symbol = GetConnectorTypeSymbol(id);
    return symbol ? symbol->GetName() : CString();
}

int CurrentConnectorType(int id)
{
    // The cases are generated from the retired entries alone. The successor is returned without a
    // second lookup, and it has to be a live type: retired entries get no enumerator, so naming
    // one as successor does not compile.
    switch (id)
    {
#define CONNECTOR_TYPE(id, ...)
#define EMPTY_CONNECTOR_TYPE(id)
#define RETIRED_CONNECTOR_TYPE(id, successor)                                                      \
    case id:                                                                                       \
        return kConnectorType##successor;
#include "engine/ConnectorTypes.def"
#undef CONNECTOR_TYPE
#undef EMPTY_CONNECTOR_TYPE
#undef RETIRED_CONNECTOR_TYPE
    default:
        return id;
    }
}

bool IsConnectorTypeInClass(int id, int cls)
{
    // Both checks must come before the lookup: cls indexes the array, and id is a shift count that
    // has to stay below 64.
    if (static_cast<unsigned>(cls) >= kTypeClassCount ||
        static_cast<unsigned>(id) >= kConnectorTypeCount)
        return false;
    return (kClassMembers[cls] >> id) & 1;
}

StreamValueKind GetStreamValueKind(int connectorType)
{
    // Float is the fallback, not a test: ids that are no stream at all, or out of range, also end
    // up as kStreamFloat.
    if (IsConnectorTypeInClass(connectorType, kTypeClassDoubleStream))
        return kStreamDouble;
    if (IsConnectorTypeInClass(connectorType, kTypeClassBoolStream))
        return kStreamBool;
    return kStreamFloat;
}

std::vector<int> GetConnectorTypeChoices()
{
    return std::vector<int>(std::begin(kChoices), std::end(kChoices));
}

bool ConnectorTypeOrderLess(int a, int b)
{
    // Ids 0 and 20 form one leading group. Compared with each other they give false both ways, so
    // they count as equivalent and a sort may leave them in either order, while (20, 5) gives true
    // and (5, 20) false.
    auto first = [](int id) { return id == kConnectorTypeTemplate || id == kConnectorTypeNone; };
    if (first(a) || first(b))
        return first(a) && !first(b);
    return a < b;
}
