// The building operations of the component type descriptions: connector definitions with
// their labels, icon shapes, the ready-made builders with their icon tables, and the layout
// of standard boxes.
//
// Standard box: box (-1, 0, 11, 11), body (0, 0, 9, 11), title bar at the top (y 0..2);
// connector row i (from 1) spans y = 2i .. 2i + 2 with the connector at y = 2i + 1; inputs at
// x = 0, outputs defined at box width - 2 and moved to the body's right edge by the layout.
#include "engine/CPrimitiveSymbolBuilders.h"

#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "gui/CGOShapes.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

using Gdiplus::ARGB;
using Gdiplus::RectF;

namespace
{
// AddText passes this style for the name and fallback texts drawn by the builders below; the
// labels and title of a standard box are separate shape types and do not use it.
constexpr int kIconFontStyle = 12;
constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kBodyGrey = 0xFF606060;

// Symbols of the exported run modes carry no shapes: nothing draws them there.
bool BuildsShapes()
{
    // Each shape-adding path asks this first, while names, boxes, connectors and named areas are
    // set in every run mode. A symbol therefore keeps the same connectors whether or not it can be
    // drawn.
    return !IsExportedRunMode();
}

// ---- icons as data ------------------------------------------------------------------------

enum class IconOp : std::uint8_t
{
    Line,
    Dot,
    Arc
};

// Which colour an icon shape takes: the builder's line or fill colour, or the line colour
// moved 40 % of the way towards the fill colour.
enum class IconPaint : std::uint8_t
{
    Line,
    Fill,
    Softened
};

// One stroke or dot of an icon in symbol units. The operator icons are drawn around (2, 2), the
// centre of the circle that BuildOperatorSymbol puts under them, so moving that circle means
// moving the tables too.
struct IconShape
{
    IconOp op;
    IconPaint paint;
    // For a line, c and d are the absolute second end point, and AddIcon turns them into an
    // extent. For a dot or an arc they are the width and height of the rectangle.
    float a, b, c, d; // the two end points of a line, or a rectangle
    float width;      // pen width
    // Only arcs read these two values; Ln and Dt leave them at 0.
    float start, sweep;
};

constexpr IconShape Ln(float x1, float y1, float x2, float y2, float width = 0.2f,
                       IconPaint p = IconPaint::Line)
{
    return {IconOp::Line, p, x1, y1, x2, y2, width, 0, 0};
}
constexpr IconShape Thin(float x1, float y1, float x2, float y2)
{
    return Ln(x1, y1, x2, y2, 0.1f);
}
// Takes a position and a size, unlike Ln, which takes two points. Dt(1.5, 1.5, 0.3, 0.3) covers
// 1.5 to 1.8 in both directions.
constexpr IconShape Dt(float x, float y, float w, float h, IconPaint p = IconPaint::Line)
{
    return {IconOp::Dot, p, x, y, w, h, 0, 0, 0};
}

constexpr IconShape kAdd[] = {Ln(1.6f, 2, 2.4f, 2), Ln(2, 1.6f, 2, 2.4f)};
constexpr IconShape kSub[] = {Ln(1.6f, 2, 2.4f, 2)};
constexpr IconShape kDiv[] = {Ln(1.6f, 2.4f, 2.4f, 1.6f)};
constexpr IconShape kMult[] = {Ln(1.6f, 1.6f, 2.4f, 2.4f), Ln(1.6f, 2.4f, 2.4f, 1.6f)};
constexpr IconShape kMod[] = {Ln(1.6f, 2.4f, 2.4f, 1.6f), Dt(1.5f, 1.5f, 0.3f, 0.3f),
                              Dt(2.2f, 2.2f, 0.3f, 0.3f)};
constexpr IconShape kPow[] = {Ln(1.6f, 2.4f, 2, 1.6f), Ln(2.4f, 2.4f, 2, 1.6f)};
constexpr IconShape kLess[] = {Thin(1.8f, 2, 2.2f, 1.7f), Thin(1.8f, 2, 2.2f, 2.3f)};
constexpr IconShape kShiftLeft[] = {Thin(1.6f, 2, 2, 1.7f), Thin(2, 2, 2.4f, 1.7f),
                                    Thin(1.6f, 2, 2, 2.3f), Thin(2, 2, 2.4f, 2.3f)};
constexpr IconShape kLessEqual[] = {Thin(1.8f, 2, 2.2f, 1.7f), Thin(1.8f, 2, 2.2f, 2.3f),
                                    Thin(1.75f, 2.25f, 2.15f, 2.55f)};
constexpr IconShape kGreater[] = {Thin(1.8f, 1.7f, 2.2f, 2), Thin(1.8f, 2.3f, 2.2f, 2)};
constexpr IconShape kShiftRight[] = {Thin(1.6f, 1.7f, 2, 2), Thin(2, 1.7f, 2.4f, 2),
                                     Thin(1.6f, 2.3f, 2, 2), Thin(2, 2.3f, 2.4f, 2)};
constexpr IconShape kGreaterEqual[] = {Thin(1.8f, 1.7f, 2.2f, 2), Thin(1.8f, 2.3f, 2.2f, 2),
                                       Thin(1.85f, 2.55f, 2.25f, 2.25f)};
constexpr IconShape kOr[] = {Ln(1.8f, 1.6f, 1.8f, 2.4f), Ln(2.2f, 1.6f, 2.2f, 2.4f)};
// The order matters: the 1.2 wide disc in the line colour comes first and the 0.8 wide disc in the
// fill colour covers its middle, which leaves a ring 0.2 thick for the cross to sit in.
constexpr IconShape kXor[] = {Dt(1.4f, 1.4f, 1.2f, 1.2f),
                              Dt(1.6f, 1.6f, 0.8f, 0.8f, IconPaint::Fill), Ln(1.6f, 2, 2.4f, 2),
                              Ln(2, 1.6f, 2, 2.4f)};
constexpr IconShape kBitOr[] = {Ln(2, 1.6f, 2, 2.4f)};
// The arc is written out field by field because the helpers above make only lines and dots.
constexpr IconShape kAtan2[] = {
    {IconOp::Arc, IconPaint::Line, 1.485f, 1.55f, 0.7f, 0.9f, 0.2f, 50, 260},
    Ln(2.1f, 1.7f, 2.55f, 2.3f),
    Ln(2.1f, 2.3f, 2.55f, 1.7f)};
// The two thin legs take the softened colour, so that the last line, the hypotenuse, stands out in
// the full line colour and the default width.
constexpr IconShape kHypot[] = {Ln(1.55f, 2.3f, 2.35f, 2.3f, 0.1f, IconPaint::Softened),
                                Ln(2.35f, 2.3f, 2.35f, 1.55f, 0.1f, IconPaint::Softened),
                                Ln(1.5f, 2.25f, 2.3f, 1.55f)};

// The span refers to one of the tables above and owns nothing. Those tables have static storage,
// so the reference holds for the whole run.
struct NamedIcon
{
    const char* text;
    std::span<const IconShape> shapes;
};

// The order of the entries is free, because FindIcon compares whole texts: "<" does not match "<<"
// or "<=".
constexpr NamedIcon kOperatorIcons[] = {
    {"Add", kAdd},      {"Sub", kSub},   {"Div", kDiv},       {"Mult", kMult},
    {"Mod", kMod},      {"Pow", kPow},   {"<", kLess},        {"<<", kShiftLeft},
    {"<=", kLessEqual}, {">", kGreater}, {">>", kShiftRight}, {">=", kGreaterEqual},
    {"Or", kOr},        {"Xor", kXor},   {"BitOr", kBitOr},   {"Atan2", kAtan2},
    {"Hypot", kHypot},
};

// Conversion icons, in white.
constexpr IconShape kRisingEdge[] = {Ln(1.7f, 2, 2.5f, 2), Ln(2.5f, 2, 2.5f, 1.4f),
                                     Ln(2.5f, 1.4f, 3.3f, 1.4f)};
// Both edge icons run from x = 1.7 to 3.3, centred on 2.5, and do not move with the symbol. They
// sit in the middle of the bar only when BuildConversionIconSymbol gets width 7, whose bar spans 0
// to 5.
constexpr IconShape kFallingEdge[] = {Ln(1.7f, 1.4f, 2.5f, 1.4f), Ln(2.5f, 1.4f, 2.5f, 2),
                                      Ln(2.5f, 2, 3.3f, 2)};

constexpr NamedIcon kConversionIcons[] = {{"B2T", kRisingEdge}, {"B2F", kFallingEdge}};

// The icon of an exact text, or null.
const NamedIcon* FindIcon(std::span<const NamedIcon> icons, const CString& text)
{
    auto it = std::find_if(icons.begin(), icons.end(),
                           [&](const NamedIcon& icon) { return text == icon.text; });
    // The pointer leads into the caller's table, not into the local span, so it stays valid after
    // the return.
    return it == icons.end() ? nullptr : &*it;
}

// Each channel a + (b - a) t, truncated.
ARGB InterpolateColour(ARGB a, ARGB b, float t)
{
    ARGB result = 0;
    // Walks the four bytes, alpha included. A channel going from 255 to 96 with t = 0.4 gives 255
    // - 63.6 = 191.4, stored as 191. t has to stay within 0..1; outside it a channel could leave
    // 0..255 and spill into its neighbours.
    for (int shift = 0; shift < 32; shift += 8)
    {
        float ca = static_cast<float>((a >> shift) & 0xFF),
              cb = static_cast<float>((b >> shift) & 0xFF);
        result |= static_cast<ARGB>(static_cast<int>(ca + (cb - ca) * t)) << shift;
    }
    return result;
}

// Adds the shapes in table order, which layered icons such as kXor depend on. The circle or bar
// beneath must already be in the symbol, because later shapes are drawn over earlier ones.
void AddIcon(CPrimitiveSymbol& s, std::span<const IconShape> shapes, ARGB fill, ARGB line)
{
    for (const IconShape& shape : shapes)
    {
        ARGB colour = shape.paint == IconPaint::Line   ? line
                      : shape.paint == IconPaint::Fill ? fill
                                                       : InterpolateColour(line, fill, 0.4f);
        switch (shape.op)
        {
        case IconOp::Line:
            // AddLine wants a start and an extent, so the end point is made relative. The kDiv
            // stroke from (1.6, 2.4) to (2.4, 1.6) becomes (1.6, 2.4, 0.8, -0.8); the negative
            // height is the direction of the line, not an error.
            s.AddLine(RectF(shape.a, shape.b, shape.c - shape.a, shape.d - shape.b), colour,
                      shape.width);
            break;
        case IconOp::Dot:
            s.AddFilledEllipse(RectF(shape.a, shape.b, shape.c, shape.d), colour);
            break;
        case IconOp::Arc:
            // There is no member operation for arcs that would test the run mode, so the test is
            // made here.
            if (BuildsShapes())
                s.AddShape(kShapeForeground, std::make_unique<CGOArc>(
                                                 RectF(shape.a, shape.b, shape.c, shape.d), colour,
                                                 shape.width, shape.start, shape.sweep, 0));
            break;
        }
    }
}

// Colour of the body of module inputs and outputs by connector type.
ARGB ModuleColour(int type)
{
    switch (type)
    {
    case kConnectorTypeString:
    case kConnectorTypeFloat:
    case kConnectorTypeInt:
    case kConnectorTypeTrigger:
        return 0xFF006000;
    case kConnectorTypePoly:
        return 0xFF606060;
    case kConnectorTypeView:
    case kConnectorTypeArea:
    case kConnectorTypeColour:
    case kConnectorTypeBitmap:
        return 0xFF606000;
    case kConnectorTypeMidi:
        return 0xFF600000;
    case kConnectorTypeMono:
        return 0xFF404080;
    case kConnectorTypeTemplate:
    case kConnectorTypeBus:
        return 0xFF404040;
    // A connector type without a group of its own gets an opaque black body.
    default:
        return 0xFF000000;
    }
}

// Connector labels carry their description in a string resource; a connector that has only a
// label keeps it as its description instead.
void LabelTexts(unsigned labelId, unsigned descriptionId, CString& label, CString& description)
{
    label = LoadResourceString(labelId);
    description = LoadResourceString(descriptionId);
    // With a label "Freq" and no description, the description becomes "Freq" and the label becomes
    // empty. AddInputById and AddOutputById then add no label shape for that connector, so nothing
    // is written beside it.
    if (description.IsEmpty())
    {
        description = label;
        label.Empty();
    }
}
} // namespace

// ---- connector definitions ----------------------------------------------------------------

int CPrimitiveSymbol::AddConnector(std::vector<std::unique_ptr<ConnectorDef>>& list, float x,
                                   float y, int type, const CString& description, const char* side)
{
    CInOutSymbol* symbol = GetConnectorTypeSymbol(type);
    if (!symbol)
    {
        // The exception is a CString thrown by value, so a handler has to catch that type. Type id
        // 7 with a missing input type 99 reads "Symbol 7: input symbol 99 not found". The list is
        // still unchanged at this point.
        CString message;
        message.Format("Symbol %d: %s symbol %d not found", m_typeId, side, type);
        throw message;
    }
    list.push_back(
        std::make_unique<ConnectorDef>(ConnectorDef{symbol, description, x, y, CString()}));
    // The index is the connector's position in its own list; inputs and outputs are counted
    // separately, each from 0.
    return static_cast<int>(list.size()) - 1;
}

int CPrimitiveSymbol::AddInput(float y, int type, const CString& description)
{
    return AddConnector(m_inputs, 0, y, type, description, "input");
}

int CPrimitiveSymbol::AddOutput(float y, int type, const CString& description)
{
    // Uses the box width of this moment, so SetBox has to come before the outputs. The box starts
    // at -1 and has one unit of margin on each side, which makes width - 2 the body's right edge:
    // 11 gives x = 9, 6 gives x = 4.
    return AddConnector(m_outputs, m_boxWidth - 2, y, type, description, "output");
}

void CPrimitiveSymbol::AddTagById(unsigned stringId)
{
    AddTag(LoadResourceString(stringId));
}

void CPrimitiveSymbol::AddInputById(int i, int type, unsigned labelId, unsigned descriptionId,
                                    float extraGap)
{
    CString label, description;
    LabelTexts(labelId, descriptionId, label, description);
    // Rows count from 1 and the title takes y 0..2, so row 1 lands at y = 3 and row 2 at y = 5.
    // LayOutSymbolConnectors derives the number of rows from these positions.
    const int index = AddInput(2.0f * i + 1, type, description);
    if (index >= 0)
        m_inputs[static_cast<size_t>(index)]->label = label;
    // The label text is stored in the definition in every run mode; only its drawing is skipped.
    // The shape counts rows from 0, hence i - 1, and its side flag is what FindLabels looks for
    // during layout.
    if (!label.IsEmpty() && BuildsShapes())
        AddShape(kShapeForeground | kShapeInputLabel,
                 std::make_unique<CGOStdPrimitiveInputLabel>(i - 1, label, extraGap));
}

void CPrimitiveSymbol::AddOutputById(int i, int type, unsigned labelId, unsigned descriptionId,
                                     float extraGap)
{
    CString label, description;
    LabelTexts(labelId, descriptionId, label, description);
    // The x given here follows the provisional box width; LayOutSymbolConnectors later moves the
    // output to the final right edge.
    const int index = AddOutput(2.0f * i + 1, type, description);
    if (index >= 0)
        m_outputs[static_cast<size_t>(index)]->label = label;
    if (!label.IsEmpty() && BuildsShapes())
        AddShape(kShapeForeground | kShapeOutputLabel,
                 std::make_unique<CGOStdPrimitiveOutputLabel>(i - 1, label, extraGap));
}

void CPrimitiveSymbol::AddInputGroupLabel(int first, int count, const CString& text)
{
    // first counts from 1 like the connector rows, and the shape from 0: first 2 with count 3
    // covers the shape rows 1 to 3. An empty text is allowed and makes the layout stretch the
    // group over the whole body.
    if (BuildsShapes())
        AddShape(kShapeForeground | kShapeInputGroupLabel,
                 std::make_unique<CGOStdPrimitiveInputGroupLabel>(first - 1, count, text));
}

void CPrimitiveSymbol::AddOutputGroupLabel(int first, int count, const CString& text)
{
    if (BuildsShapes())
        AddShape(kShapeForeground | kShapeOutputGroupLabel,
                 std::make_unique<CGOStdPrimitiveOutputGroupLabel>(first - 1, count, text));
}

// ---- icon shapes --------------------------------------------------------------------------

void CPrimitiveSymbol::AddFilledEllipse(const RectF& rect, ARGB colour)
{
    if (BuildsShapes())
        AddShape(0, std::make_unique<CGOEllipseFilled>(rect, colour));
}

void CPrimitiveSymbol::AddFilledRect(const RectF& rect, ARGB colour)
{
    if (BuildsShapes())
        AddShape(0, std::make_unique<CGORectFilled>(rect, colour));
}

void CPrimitiveSymbol::AddFilledRoundRect(const RectF& rect, ARGB colour)
{
    if (BuildsShapes())
        AddShape(0, std::make_unique<CGORoundRectFilled>(rect, colour));
}

void CPrimitiveSymbol::AddLine(const RectF& startAndExtent, ARGB colour, float width)
{
    if (BuildsShapes())
        AddShape(kShapeForeground, std::make_unique<CGOLine>(startAndExtent, colour, width, 0));
}

void CPrimitiveSymbol::AddText(const RectF& rect, const CString& text, float height, ARGB colour,
                               int alignment)
{
    if (!BuildsShapes())
        return;
    auto shape = std::make_unique<CGOSingleLineText>(rect, text, kIconFontStyle, height, colour);
    // The alignment has to be set before the shape is moved into AddShape, since the local pointer
    // is empty afterwards.
    shape->SetHAlign(alignment);
    AddShape(kShapeForeground, std::move(shape));
}

// ---- ready-made builders ------------------------------------------------------------------

void BuildStandardSymbol(CPrimitiveSymbol& s, unsigned nameId, bool titleFlag)
{
    BuildStandardSymbol(s, LoadResourceString(nameId), titleFlag);
}

// Has to run before anything else adds a shape: LayOutSymbolConnectors expects the background at
// index 0 and the title at index 1 and treats only later shapes as labels. Connectors follow it as
// well, because AddOutput needs the box width.
void BuildStandardSymbol(CPrimitiveSymbol& s, const CString& name, bool titleFlag)
{
    s.SetName(name);
    s.SetBox(-1, 0, 11, 11);
    if (!BuildsShapes())
        return;
    // The 9 by 11 body is a starting size. The layout replaces its width and height once the title
    // and the labels can be measured.
    s.AddShape(kShapeBackground, std::make_unique<CGOStdPrimitiveBackground>(RectF(0, 0, 9, 11)));
    s.AddShape(kShapeForeground | kShapeTitle,
               std::make_unique<CGOStdPrimitiveTitle>(RectF(0, 0, 9, 0), name, titleFlag));
}

void BuildEditSymbol(CPrimitiveSymbol& s, int in, int out, ARGB colour, const CString& name,
                     float width)
{
    s.SetName(name);
    // The box reaches from y = -1 to 3, so the connectors at y = 1 lie halfway down. With width 10
    // the coloured frame spans x 0..8 with the output at 8, and the edit field spans 1..7. The
    // field has a positive width only for widths above 4.
    s.SetBox(-1, -1, width, 4);
    s.AddInput(1, in, CString());
    s.AddOutput(1, out, CString());
    // The named area and the white field drawn below share one rectangle; change both together, or
    // the area will no longer match what is seen.
    s.SetNamedArea(RectF(1, 0, width - 4, 2), "editArea");
    s.AddFilledRect(RectF(0, -0.4f, width - 2, 2.8f), colour);
    // Added after the coloured rectangle so that it covers its middle and leaves the colour as a
    // frame.
    s.AddFilledRect(RectF(1, 0, width - 4, 2), kWhite);
}

void BuildModuleInputSymbol(CPrimitiveSymbol& s, int type, const CString& name)
{
    s.SetName(name);
    s.SetBox(-1, 0, 8, 2);
    // Seen from inside a module, its input is a source, so this symbol has an output and no input.
    // The body runs from -1 to 6 and ends exactly at the connector, at 8 - 2 = 6.
    s.AddOutput(1, type, CString());
    s.AddFilledRect(RectF(-1, 0, 7, 2), ModuleColour(type));
    s.AddText(RectF(0.5f, 0.1f, 4.5f, 2), name, 1.65f, kWhite, 1);
}

void BuildModuleOutputSymbol(CPrimitiveSymbol& s, int type, const CString& name)
{
    s.SetName(name);
    s.SetBox(-1, 0, 8, 2);
    // The mirror image of the module input: a single input at x = 0, and a body that starts there
    // and runs on to 7.
    s.AddInput(1, type, CString());
    s.AddFilledRect(RectF(0, 0, 7, 2), ModuleColour(type));
    s.AddText(RectF(1.5f, 0.1f, 4, 2), name, 1.65f, kWhite, 1);
}

void BuildConversionIconSymbol(CPrimitiveSymbol& s, int in, int out, const CString& text,
                               float width)
{
    s.SetName(text);
    s.SetBox(-1, 0, width, 4);
    s.AddInput(2, in, CString());
    s.AddOutput(2, out, CString());
    // The bar covers y 1 to 2.6, behind the connectors at y = 2, and x from 0 to the output at
    // width - 2.
    s.AddFilledRect(RectF(0, 1, width - 2, 1.6f), 0xFF808080);
    if (const NamedIcon* icon = FindIcon(kConversionIcons, text))
        AddIcon(s, icon->shapes, kWhite, kWhite);
    else
        s.AddText(RectF(0, 1.1f, width - 2, 1.6f), text, 1.1f, kWhite, 1);
}

void BuildOperatorSymbol(CPrimitiveSymbol& s, int in1, int in2, int out, ARGB fillColour,
                         ARGB lineColour, const CString& op)
{
    s.SetBox(-1, 0, 6, 4);
    // The inputs at y 1 and 3 lie evenly above and below the output at y 2, which is level with
    // the centre of the circle.
    s.AddInput(1, in1, CString());
    s.AddInput(3, in2, CString());
    s.AddOutput(2, out, CString());
    s.AddFilledEllipse(RectF(1, 1, 2, 2), fillColour);
    if (const NamedIcon* icon = FindIcon(kOperatorIcons, op))
        AddIcon(s, icon->shapes, fillColour, lineColour);
    else
        s.AddText(RectF(1.1f, 1.1f, 2, 2), op, 1.375f, lineColour, 1);
}

void BuildOneInOneOutSymbol(CPrimitiveSymbol& s, int in, int out, const CString& name)
{
    s.SetName(name);
    s.SetBox(-1, 0, 6, 2);
    s.AddInput(1, in, CString());
    s.AddOutput(1, out, CString());
    // The body lies between the input at x = 0 and the output at x = 4, and its height of 1.2 from
    // y = 0.4 centres it on their y of 1.
    s.AddFilledRoundRect(RectF(0, 0.4f, 4, 1.2f), kBodyGrey);
}

void BuildTextBoxConverterSymbol(CPrimitiveSymbol& s, int in, int out, const CString& name)
{
    s.SetName(name);
    s.SetBox(-1, 0, 6, 4);
    s.AddInput(1, in, CString());
    s.AddOutput(1, out, CString());
    s.AddOutput(3, kConnectorTypeString, CString());
    // The body covers only the first row; the String output at y = 3 lies below it.
    s.AddFilledRect(RectF(0, 0.4f, 4, 1.2f), kBodyGrey);
    s.AddText(RectF(0.125f, 0.55f, 4, 1.2f), name, 1.1f, kWhite, 1);
}

// ---- layout -------------------------------------------------------------------------------

namespace
{
// A label shape of a standard box with the rows it covers (from 0) and its side.
struct LabelShape
{
    // Borrowed from the symbol's shape list, so a LabelShape may not outlive the shapes it was
    // collected from.
    CGraphicsObj* object;
    // Exactly one of label and group is set; the layout branches on which one it is.
    const CGOStdPrimitiveLabel* label;      // a connector label, or null
    const CGOStdPrimitiveGroupLabel* group; // a group label, or null
    bool output;
    int first;
    int count;
};

// The label shapes after the background and the title, in drawing order. A shape flagged as
// a label that is not one is left alone.
std::vector<LabelShape> FindLabels(const std::vector<SymbolShape>& shapes)
{
    std::vector<LabelShape> labels;
    // Starts behind the background and the title, whose presence LayOutSymbolConnectors has
    // checked before calling.
    for (size_t k = 2; k < shapes.size(); ++k)
    {
        const SymbolShape& shape = shapes[k];
        CGraphicsObj* object = shape.object.get();
        if (shape.flags & (kShapeInputLabel | kShapeOutputLabel))
        {
            if (auto* label = dynamic_cast<const CGOStdPrimitiveLabel*>(object))
                labels.push_back({object, label, nullptr, (shape.flags & kShapeOutputLabel) != 0,
                                  label->GetIndex(), 1});
        }
        else if (shape.flags & (kShapeInputGroupLabel | kShapeOutputGroupLabel))
        {
            if (auto* group = dynamic_cast<const CGOStdPrimitiveGroupLabel*>(object))
                labels.push_back({object, nullptr, group,
                                  (shape.flags & kShapeOutputGroupLabel) != 0,
                                  group->GetFirstIndex(), group->GetCount()});
        }
    }
    return labels;
}
} // namespace

// Works in three passes: it measures all labels and sums their widths per row, finds the smallest
// width that fits the title and every row, and then places labels, body, box and outputs. Call it
// after all connectors and labels have been added, since later ones would not be counted.
void LayOutSymbolConnectors(ITextMeasurer* measurer, CPrimitiveSymbol& s)
{
    if (IsExportedRunMode() || !measurer)
        return;
    const std::vector<SymbolShape>& shapes = s.GetShapes();
    // The size is tested first, so the two indexed reads cannot run past the end.
    if (shapes.size() < 2 || !(shapes[0].flags & kShapeBackground) ||
        !(shapes[1].flags & kShapeTitle))
        throw 42;

    // Starts at 2 so that a symbol without connectors still gets one row and a body height of 4.
    float maxY = 2;
    for (const auto* list : {&s.GetInputs(), &s.GetOutputs()})
        for (const auto& def : *list)
            maxY = std::max(maxY, def->y);
    // With three connector rows the last y is 7, and 7 / 2 gives 3 in whole numbers. These rows
    // count from 0, as the label shapes do.
    const int rows = static_cast<int>(maxY) / 2;

    // Per row: the widths of the input and output labels and the extra gaps. Labels of rows
    // without a connector have no row to widen and are left out.
    std::vector<float> inWidth(rows, 0.0f), outWidth(rows, 0.0f), gap(rows, 0.0f);
    auto inRange = [rows](int r) { return r >= 0 && r < rows; };
    // Reads the group pointer without a test, so it may only be asked about an entry whose label
    // is null.
    auto hasText = [](const LabelShape& l) { return !l.group->GetTextObj().GetText().IsEmpty(); };

    const std::vector<LabelShape> labels = FindLabels(shapes);
    for (const LabelShape& l : labels)
    {
        // The rectangle is saved and put back around the measuring, so the placement pass starts
        // from the one the shape had before.
        RectF rect = l.object->GetRect();
        float w = l.object->GetSize(measurer).Width;
        l.object->SetRect(rect);
        std::vector<float>& widths = l.output ? outWidth : inWidth;
        if (l.label && inRange(l.first))
        {
            // Widths are added up, because a connector label and a group label on the same side of
            // a row need room next to each other.
            widths[l.first] += w;
            gap[l.first] += l.label->GetValue();
        }
        else if (l.group && hasText(l))
        {
            // A group with text takes its full width from every row it covers; rows beyond the
            // last connector are skipped.
            for (int r = l.first; r < l.first + l.count; ++r)
                if (inRange(r))
                    widths[r] += w;
        }
    }

    // The title, rounded up, is the minimum: 6.2 gives 7.
    float width = std::ceil(shapes[1].object->GetSize(measurer).Width);
    auto widen = [&width](float needed)
    {
        // The width can only grow and stays a whole number. A need of 9.7 gives 9, so the fraction
        // comes out of the 2 units of margin that the calls below include.
        if (needed > width)
            width = std::trunc(needed);
    };
    for (int r = 0; r < rows; ++r)
    {
        // With a gap, each side must fit into its own half, hence the doubled widths. Labels of 3
        // and 2 with a gap of 1 ask for 2 * 3 + 1 + 2 = 9, then 2 * 2 + 1 + 2 = 7, and the plain
        // sum 3 + 2 + 2 = 7, so the row needs 9.
        if (gap[r] > 0)
        {
            widen(2 * inWidth[r] + gap[r] + 2);
            widen(2 * outWidth[r] + gap[r] + 2);
        }
        widen(inWidth[r] + outWidth[r] + 2);
    }

    for (const LabelShape& l : labels)
    {
        RectF rect = l.object->GetRect();
        if (l.label)
        {
            // Input labels keep their place at the left; output labels end at the new right edge.
            if (l.output)
                rect.X = width - rect.Width;
        }
        else if (!hasText(l))
        {
            // A group without text added nothing to the row widths and simply spans the whole
            // body.
            rect.Width = width;
            if (l.output)
                rect.X = 0;
        }
        else
        {
            const std::vector<float>& widths = l.output ? outWidth : inWidth;
            float widest = 0;
            for (int r = l.first; r < l.first + l.count; ++r)
                if (inRange(r))
                    widest = std::max(widest, widths[r]);
            // The group becomes as wide as the widest row it covers, which includes its own text
            // and the connector labels beside it.
            rect.Width = widest;
            if (l.output)
                rect.X = width - widest;
        }
        l.object->SetRect(rect);
    }

    RectF body = shapes[0].object->GetRect();
    // The last connector is at maxY and its row ends at maxY + 1, so one more unit stays free
    // below it.
    shapes[0].object->SetRect(RectF(body.X, body.Y, width, maxY + 2));
    RectF title = shapes[1].object->GetRect();
    shapes[1].object->SetRect(RectF(title.X, title.Y, width, title.Height));
    RectF box = s.GetBox();
    // The extra 2 restores the margin of one unit on each side, so box width - 2 is again the
    // body's right edge.
    s.SetBox(box.X, box.Y, width + 2, maxY + 2);
    // The outputs were placed for the provisional box and have to follow the new edge.
    for (const auto& def : s.GetOutputs())
        def->x = width;
}
