// The catalogue's shares of the symbol table. The rows are data (catalogue/PrimitivesPart*.def):
// each entry of a row is one builder call, and the X-macros below turn every entry into one
// element of a constant table. A small loop then replays a part's table on the symbol table,
// row by row, so the 572 rows cost one table each instead of hundreds of function bodies.
// A standard row is laid out (widened to its measured title and labels) when its row ends.
#include "catalogue/DefinePrimitives.h"

#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CPrimitiveSymbolBuilders.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

#include <cstdint>
#include <iterator>

namespace
{
// Connector type ids by the names the rows use: the identifiers of engine/ConnectorTypes.def.
namespace ct
{
enum : std::int32_t
{
#define CONNECTOR_TYPE(id, identifier, ...) identifier = kConnectorType##identifier,
#define EMPTY_CONNECTOR_TYPE(id)
#define RETIRED_CONNECTOR_TYPE(id, successor)
#include "engine/ConnectorTypes.def"
#undef CONNECTOR_TYPE
#undef EMPTY_CONNECTOR_TYPE
#undef RETIRED_CONNECTOR_TYPE
};
} // namespace ct

// Which run modes the entries after a WHEN_MODE apply to.
enum ModeFilter : std::int32_t
{
    kAllModes = 0,
    kModes34 = 1,
    kOtherModes = 2,
};

enum class Op : std::uint8_t
{
    Row,
    Standard,
    Custom,
    Operator,
    Conversion,
    OneInOneOut,
    LabelIcon,
    Edit,
    ModuleIn,
    ModuleOut,
    SetBox,
    In,
    Out,
    InAt,
    OutAt,
    InGroup,
    OutGroup,
    InGroupId,
    OutGroupId,
    Rect,
    RoundRect,
    Ellipse,
    Line,
    Text,
    TextName,
    Area,
    Tag,
    TagId,
    WhenMode,
};

// One builder call. Integers: ids, slots, connector types; u: string ids or colours; f: a
// rectangle (x, y, width, height) followed by one more number (pen width, size factor, label
// width extra or builder width).
struct Entry
{
    Op op;
    std::int32_t a = 0, b = 0, c = 0;
    std::uint32_t u1 = 0, u2 = 0;
    float f[5] = {};
    const char* text = nullptr;
};

#define ROW(id) {.op = Op::Row, .a = (id)},
#define STANDARD(nameId) {.op = Op::Standard, .u1 = (nameId)},
#define CUSTOM(nameId, x, y, w, h) {.op = Op::Custom, .u1 = (nameId), .f = {x, y, w, h}},
#define OPERATOR(in1, in2, out, fill, line, op_)                                                   \
    {.op = Op::Operator,                                                                           \
     .a = ct::in1,                                                                                 \
     .b = ct::in2,                                                                                 \
     .c = ct::out,                                                                                 \
     .u1 = (fill),                                                                                 \
     .u2 = (line),                                                                                 \
     .text = (op_)},
#define CONVERSION(in, out, text_, width)                                                          \
    {.op = Op::Conversion, .a = ct::in, .b = ct::out, .f = {0, 0, 0, 0, width}, .text = (text_)},
#define ONE_IN_ONE_OUT(in, out, name)                                                              \
    {.op = Op::OneInOneOut, .a = ct::in, .b = ct::out, .text = (name)},
#define LABEL_ICON(in, out, name) {.op = Op::LabelIcon, .a = ct::in, .b = ct::out, .text = (name)},
#define EDIT(in, out, colour, name, width)                                                         \
    {.op = Op::Edit,                                                                               \
     .a = ct::in,                                                                                  \
     .b = ct::out,                                                                                 \
     .u1 = (colour),                                                                               \
     .f = {0, 0, 0, 0, width},                                                                     \
     .text = (name)},
#define MODULE_IN(type, name) {.op = Op::ModuleIn, .a = ct::type, .text = (name)},
#define MODULE_OUT(type, name) {.op = Op::ModuleOut, .a = ct::type, .text = (name)},
#define SET_BOX(x, y, w, h) {.op = Op::SetBox, .f = {x, y, w, h}},
#define IN(slot, type, labelId, helpId, extra)                                                     \
    {.op = Op::In,                                                                                 \
     .a = (slot),                                                                                  \
     .b = ct::type,                                                                                \
     .u1 = (labelId),                                                                              \
     .u2 = (helpId),                                                                               \
     .f = {0, 0, 0, 0, extra}},
#define OUT(slot, type, labelId, helpId, extra)                                                    \
    {.op = Op::Out,                                                                                \
     .a = (slot),                                                                                  \
     .b = ct::type,                                                                                \
     .u1 = (labelId),                                                                              \
     .u2 = (helpId),                                                                               \
     .f = {0, 0, 0, 0, extra}},
#define IN_AT(pos, type) {.op = Op::InAt, .b = ct::type, .f = {0, pos}},
#define OUT_AT(pos, type) {.op = Op::OutAt, .b = ct::type, .f = {0, pos}},
#define IN_GROUP(first, count, text_)                                                              \
    {.op = Op::InGroup, .a = (first), .b = (count), .text = (text_)},
#define OUT_GROUP(first, count, text_)                                                             \
    {.op = Op::OutGroup, .a = (first), .b = (count), .text = (text_)},
#define IN_GROUP_ID(first, count, id) {.op = Op::InGroupId, .a = (first), .b = (count), .u1 = (id)},
#define OUT_GROUP_ID(first, count, id)                                                             \
    {.op = Op::OutGroupId, .a = (first), .b = (count), .u1 = (id)},
#define RECT(x, y, w, h, colour) {.op = Op::Rect, .u1 = (colour), .f = {x, y, w, h}},
#define ROUND_RECT(x, y, w, h, colour) {.op = Op::RoundRect, .u1 = (colour), .f = {x, y, w, h}},
#define ELLIPSE(x, y, w, h, colour) {.op = Op::Ellipse, .u1 = (colour), .f = {x, y, w, h}},
#define LINE(x, y, dx, dy, colour, width)                                                          \
    {.op = Op::Line, .u1 = (colour), .f = {x, y, dx, dy, width}},
#define TEXT(x, y, w, h, text_, size, colour)                                                      \
    {.op = Op::Text, .u1 = (colour), .f = {x, y, w, h, size}, .text = (text_)},
#define TEXT_NAME(x, y, w, h, size, colour)                                                        \
    {.op = Op::TextName, .u1 = (colour), .f = {x, y, w, h, size}},
#define AREA(name, x, y, w, h) {.op = Op::Area, .f = {x, y, w, h}, .text = (name)},
#define TAG(text_) {.op = Op::Tag, .text = (text_)},
#define TAG_ID(id) {.op = Op::TagId, .u1 = (id)},
#define WHEN_MODE(filter) {.op = Op::WhenMode, .a = (filter)},

constexpr Entry kPart1[] = {
#include "catalogue/PrimitivesPart1.def"
};
constexpr Entry kPart2[] = {
#include "catalogue/PrimitivesPart2.def"
};
constexpr Entry kPart3[] = {
#include "catalogue/PrimitivesPart3.def"
};

Gdiplus::RectF Rect(const Entry& e)
{
    return Gdiplus::RectF(e.f[0], e.f[1], e.f[2], e.f[3]);
}

bool FilterMatches(std::int32_t filter, bool modes34)
{
    return filter == kAllModes || (filter == kModes34) == modes34;
}

// Replays one part's entries. A row ends at the next ROW or at the end of the part.
void Replay(const Entry* begin, const Entry* end, CPrimitiveSymbol** table, ITextMeasurer* measurer)
{
    const bool modes34 = GetRunMode() == kRunModeFLStudio || GetRunMode() == kRunModeFLStudioAlt;
    CPrimitiveSymbol* s = nullptr;
    bool standard = false;
    std::int32_t filter = kAllModes;
    auto endRow = [&]
    {
        if (s && standard)
            LayOutSymbolConnectors(measurer, *s);
    };
    for (const Entry* p = begin; p != end; ++p)
    {
        const Entry& e = *p;
        if (e.op == Op::Row)
        {
            endRow();
            s = NewPrimitiveSymbol(table, e.a);
            standard = false;
            filter = kAllModes;
            continue;
        }
        if (e.op == Op::WhenMode)
        {
            filter = e.a;
            continue;
        }
        if (!FilterMatches(filter, modes34))
            continue;
        switch (e.op)
        {
        case Op::Standard:
            BuildStandardSymbol(*s, e.u1, true);
            standard = true;
            break;
        case Op::Custom:
            s->SetName(LoadResourceString(e.u1));
            s->SetBox(e.f[0], e.f[1], e.f[2], e.f[3]);
            break;
        case Op::Operator:
            // The builder draws the operator; the row is named by the same text.
            BuildOperatorSymbol(*s, e.a, e.b, e.c, e.u1, e.u2, e.text);
            s->SetName(e.text);
            break;
        case Op::Conversion:
            BuildConversionIconSymbol(*s, e.a, e.b, e.text, e.f[4]);
            break;
        case Op::OneInOneOut:
            BuildOneInOneOutSymbol(*s, e.a, e.b, e.text);
            break;
        case Op::LabelIcon:
            BuildTextBoxConverterSymbol(*s, e.a, e.b, e.text);
            break;
        case Op::Edit:
            BuildEditSymbol(*s, e.a, e.b, e.u1, e.text, e.f[4]);
            break;
        case Op::ModuleIn:
            BuildModuleInputSymbol(*s, e.a, e.text);
            break;
        case Op::ModuleOut:
            BuildModuleOutputSymbol(*s, e.a, e.text);
            break;
        case Op::SetBox:
            s->SetBox(e.f[0], e.f[1], e.f[2], e.f[3]);
            break;
        case Op::In:
            s->AddInputById(e.a, e.b, e.u1, e.u2, e.f[4]);
            break;
        case Op::Out:
            s->AddOutputById(e.a, e.b, e.u1, e.u2, e.f[4]);
            break;
        case Op::InAt:
            s->AddInput(e.f[1], e.b, CString());
            break;
        case Op::OutAt:
            s->AddOutput(e.f[1], e.b, CString());
            break;
        case Op::InGroup:
            s->AddInputGroupLabel(e.a, e.b, e.text);
            break;
        case Op::OutGroup:
            s->AddOutputGroupLabel(e.a, e.b, e.text);
            break;
        case Op::InGroupId:
            s->AddInputGroupLabel(e.a, e.b, LoadResourceString(e.u1));
            break;
        case Op::OutGroupId:
            s->AddOutputGroupLabel(e.a, e.b, LoadResourceString(e.u1));
            break;
        case Op::Rect:
            s->AddFilledRect(Rect(e), e.u1);
            break;
        case Op::RoundRect:
            s->AddFilledRoundRect(Rect(e), e.u1);
            break;
        case Op::Ellipse:
            s->AddFilledEllipse(Rect(e), e.u1);
            break;
        case Op::Line:
            s->AddLine(Rect(e), e.u1, e.f[4]);
            break;
        case Op::Text:
            s->AddText(Rect(e), e.text, e.f[4], e.u1, 1);
            break;
        case Op::TextName:
            s->AddText(Rect(e), s->GetName(), e.f[4], e.u1, 1);
            break;
        case Op::Area:
            s->SetNamedArea(Rect(e), e.text);
            break;
        case Op::Tag:
            s->AddTag(e.text);
            break;
        case Op::TagId:
            s->AddTagById(e.u1);
            break;
        case Op::Row:
        case Op::WhenMode:
            break;
        }
    }
    endRow();
}
} // namespace

void DefinePrimitivesPart1(CPrimitiveSymbol** table, ITextMeasurer* measurer)
{
    Replay(std::begin(kPart1), std::end(kPart1), table, measurer);
}

void DefinePrimitivesPart2(CPrimitiveSymbol** table, ITextMeasurer* measurer)
{
    Replay(std::begin(kPart2), std::end(kPart2), table, measurer);
}

void DefinePrimitivesPart3(CPrimitiveSymbol** table, ITextMeasurer* measurer)
{
    Replay(std::begin(kPart3), std::end(kPart3), table, measurer);
}

void DefinePrimitiveRows(CPrimitiveSymbol** table, ITextMeasurer* measurer)
{
    DefinePrimitivesPart1(table, measurer);
    DefinePrimitivesPart2(table, measurer);
    DefinePrimitivesPart3(table, measurer);
}
