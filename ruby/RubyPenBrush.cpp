// The pen class Pen and the brush classes Brush, LinearGradientBrush, PathGradientBrush,
// TextureBrush and HatchBrush, and the pen-or-brush of a drawing call (RubyDrawTool).
// Coordinates are grid units; RubyDrawTool scales to pixels for one call.
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Brush.h"
#include "platform/gdiplus/CustomLineCap.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Pen.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyDrawingNative.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Gdiplus;

// Wraps GDI+ pens and brushes as Ruby objects and turns either one into a tool scaled for a single
// drawing call. Script methods change the stored object in grid units; RubyDrawToolFromValue then
// makes pixel-sized clones where scaling matters, and RubyDrawToolRelease frees them, so a drawing
// call uses the two as a pair. The brush classes share one native data type, which is why their
// methods test the brush kind before casting and do nothing on a mismatch. Pen and Brush are built
// by allocate and initialize, while the other brushes have their own "new", which may answer nil.
float Number(VALUE v)
{
    return RubyToFloat(v, 1.0f);
}

// ---- Pen ----
Pen* PenOf(VALUE self)
{
    return static_cast<Pen*>(rb_check_typeddata(self, &kRubyPenType));
}

// Every allocated Pen has a native pen at once, opaque black and 1 unit wide, so methods called
// before initialize still find one. PenLoad starts from the same state.
VALUE PenAllocate(VALUE cls)
{
    return RubyWrapMade(cls, &kRubyPenType, [] { return new Pen(Color(0xFF000000u), 1.0f); });
}

// The colour a pen shows: its own when it paints a solid colour, else opaque black.
ARGB PenColour(const Pen* pen)
{
    Color c(0xFF000000u);
    if (pen->GetPenType() == PenTypeSolidColor)
        pen->GetColor(&c);
    return c.GetValue();
}

// Replaces the pen by a new one of the colour and width (every other setting as new).
void ResetPen(VALUE object, ARGB colour, float width)
{
    // The new pen is made before the old one is deleted, so a failed allocation leaves the object
    // with its old pen. No Ruby call comes between the delete and RubySetNative, so script code
    // cannot meet the deleted pointer.
    Pen* fresh = new Pen(Color(colour), width);
    delete static_cast<Pen*>(RTYPEDDATA_DATA(object));
    RubySetNative(object, fresh);
}

VALUE PenInitialize(int argc, VALUE* argv, VALUE self)
{
    // Called only for its type check, which raises before anything is replaced.
    PenOf(self);
    const uint32_t* colour = argc >= 1 ? RubyColorArg(argv[0]) : nullptr;
    const float width = argc >= 2 ? Number(argv[1]) : 1.0f;
    // A first argument that is no colour gives opaque black. Calling initialize again on a used
    // pen also drops its dash style, caps, joins and brush, because ResetPen starts from a new
    // pen.
    ResetPen(self, colour ? *colour : 0xFF000000u, width);
    return self;
}

VALUE PenInitializeCopy(VALUE self, VALUE source)
{
    PenOf(self);
    const Pen* from = PenOf(source);
    // Colour and width are both read before ResetPen deletes the receiver's pen, so copying a pen
    // onto itself works. Only these two settings are carried over; a pen with a gradient or
    // texture becomes opaque black.
    ResetPen(self, PenColour(from), from->GetWidth());
    return self;
}

// Writes alpha, red, green, blue and width: an opaque red pen of width 1.5 gives
// "255:255:0:0:1.500000". Dash style, caps, joins, transform and brush are not part of the text.
VALUE PenDump(VALUE self, VALUE)
{
    const Pen* pen = PenOf(self);
    const ARGB c = PenColour(pen);
    // The four colour fields with their colons take at most 16 characters and the largest float
    // printed with %f takes 47 with a sign, so 96 is enough.
    char text[96];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d:%f", int(c >> 24), int((c >> 16) & 255),
                  int((c >> 8) & 255), int(c & 255), double(pen->GetWidth()));
    return rb_enc_str_new_cstr(text, RubyWindows1252());
}

// Reads the text of PenDump. Missing fields count as 0, so "255" alone gives opaque black with
// width 0. The text is parsed before the object is made.
VALUE PenLoad(VALUE cls, VALUE text)
{
    const char* s = rb_string_value_cstr(&text);
    ARGB colour = 0;
    for (int i = 0; i < 4; ++i)
    {
        // The field up to the next ":", or the whole rest when there is none.
        const char* colon = std::strchr(s, ':');
        const size_t n = colon ? size_t(colon - s) : std::strlen(s);
        // The zeroed buffer and the limit of 31 copied characters keep the field terminated for
        // atol, however long the text is.
        char field[32] = {};
        std::memcpy(field, s, std::min(n, sizeof field - 1));
        // Each field moves the earlier ones up a byte, so the first ends as alpha: 255, 255, 0, 0
        // builds 0xFF, 0xFFFF, 0xFFFF00, 0xFFFF0000. The mask keeps a field from spilling into its
        // neighbours, so 256 counts as 0.
        colour = (colour << 8) | (static_cast<ARGB>(std::atol(field)) & 0xFFu);
        // Without a colon, s moves to the terminator, and the remaining fields and the width then
        // read as 0.
        s = colon ? colon + 1 : s + n;
    }
    const float width = static_cast<float>(std::atof(s));
    const VALUE object = PenAllocate(cls);
    ResetPen(object, colour, width);
    return object;
}

VALUE PenSetWidth(VALUE self, VALUE width)
{
    Pen* pen = PenOf(self);
    // rb_num2dbl raises a TypeError for a value that is not numeric. The width is in grid units
    // and is scaled only on the clone made for drawing.
    pen->SetWidth(static_cast<REAL>(rb_num2dbl(width)));
    return Qnil;
}

VALUE PenGetWidth(VALUE self)
{
    return rb_float_new(PenOf(self)->GetWidth());
}

VALUE PenSetColor(VALUE self, VALUE colour)
{
    Pen* pen = PenOf(self);
    // A value that is no colour leaves the pen as it was, where initialize would fall back to
    // black.
    if (const uint32_t* c = RubyColorArg(colour))
        pen->SetColor(Color(*c));
    return Qnil;
}

VALUE PenSetBrush(VALUE self, VALUE brush)
{
    Pen* pen = PenOf(self);
    // Scale 1 keeps gradients in grid units, but a texture still gets its factor of 1/8 here.
    // RubyDrawToolFromValue counts on that when it scales the fill of a pen.
    RubyDrawTool tool = RubyDrawToolFromValue(brush, 1.0f);
    // A Pen passed as the argument yields tool.pen and no brush, so nothing is set and the clone
    // is just released. The release right after SetBrush means the pen must not depend on the
    // tool's brush object.
    if (tool.brush)
        pen->SetBrush(tool.brush);
    RubyDrawToolRelease(tool);
    return Qnil;
}

// This setter and the similar ones below look the argument up in the keyword table of their own
// property and cast the number to the GDI+ enumeration. The table must therefore hold values of
// exactly that enumeration; start and end caps have separate tables.
VALUE PenSetDashStyle(VALUE self, VALUE v)
{
    PenOf(self)->SetDashStyle(DashStyle(RubyKeywordValue(RubyKeywords::DashStyle, v)));
    return Qnil;
}
VALUE PenSetAlignment(VALUE self, VALUE v)
{
    PenOf(self)->SetAlignment(PenAlignment(RubyKeywordValue(RubyKeywords::PenAlignment, v)));
    return Qnil;
}
VALUE PenSetStartCap(VALUE self, VALUE v)
{
    PenOf(self)->SetStartCap(LineCap(RubyKeywordValue(RubyKeywords::StartCap, v)));
    return Qnil;
}
VALUE PenSetEndCap(VALUE self, VALUE v)
{
    PenOf(self)->SetEndCap(LineCap(RubyKeywordValue(RubyKeywords::EndCap, v)));
    return Qnil;
}
VALUE PenSetDashCap(VALUE self, VALUE v)
{
    PenOf(self)->SetDashCap(DashCap(RubyKeywordValue(RubyKeywords::DashCap, v)));
    return Qnil;
}
VALUE PenSetLineJoin(VALUE self, VALUE v)
{
    PenOf(self)->SetLineJoin(LineJoin(RubyKeywordValue(RubyKeywords::LineJoin, v)));
    return Qnil;
}

// A CustomLineCap's cap at that end (a cap that could not be made sets none).
VALUE PenSetCustomCap(VALUE self, VALUE v, bool start)
{
    Pen* pen = PenOf(self);
    CustomLineCap* cap = RubyCustomLineCapArg(v);
    // An argument that gives no cap leaves the pen's current cap in place.
    if (!cap)
        return Qnil;
    // Only a cap whose status is Ok is handed to the pen. For any other, that end gets the style
    // LineCapCustom without a cap object.
    const bool made = cap->GetLastStatus() == Ok;
    if (start)
        made ? pen->SetCustomStartCap(cap) : pen->SetStartCap(LineCapCustom);
    else
        made ? pen->SetCustomEndCap(cap) : pen->SetEndCap(LineCapCustom);
    return Qnil;
}
VALUE PenSetCustomStartCap(VALUE self, VALUE v)
{
    return PenSetCustomCap(self, v, true);
}
VALUE PenSetCustomEndCap(VALUE self, VALUE v)
{
    return PenSetCustomCap(self, v, false);
}

VALUE PenSetMiterLimit(VALUE self, VALUE v)
{
    PenOf(self)->SetMiterLimit(Number(v));
    return Qnil;
}
VALUE PenScaleTransform(VALUE self, VALUE sx, VALUE sy)
{
    // Prepending applies the new scale before the transform already on the pen, so the order of
    // script calls matters.
    PenOf(self)->ScaleTransform(Number(sx), Number(sy), MatrixOrderPrepend);
    return Qnil;
}
VALUE PenResetTransform(VALUE self)
{
    PenOf(self)->ResetTransform();
    return Qnil;
}

// ---- brushes ----
// The receiver's brush when it is of the kind, else null.
template <class T> T* BrushOf(VALUE self, BrushType kind)
{
    auto* brush = static_cast<Brush*>(rb_check_typeddata(self, &kRubyBrushType));
    return brush && brush->GetType() == kind ? static_cast<T*>(brush) : nullptr;
}

// A new object of the class holding make()'s brush, or nil when make gives none. The object
// exists before the brush, so nothing leaks when wrapping raises.
template <class Make> VALUE WrapBrush(VALUE cls, Make make)
{
    const VALUE object = RubyWrapEmpty(cls, &kRubyBrushType);
    Brush* brush = make();
    // The wrapper made above stays empty in this case and is left to the collector; the script
    // sees only nil.
    if (!brush)
        return Qnil;
    RubySetNative(object, brush);
    return object;
}

// A plain Brush is a solid brush, opaque black until initialize or setColor changes it.
VALUE BrushAllocate(VALUE cls)
{
    return RubyWrapMade(cls, &kRubyBrushType, [] { return new SolidBrush(Color(0xFF000000u)); });
}

VALUE SolidInitialize(int argc, VALUE* argv, VALUE self)
{
    auto* brush = BrushOf<SolidBrush>(self, BrushTypeSolidColor);
    const uint32_t* colour = argc >= 1 ? RubyColorArg(argv[0]) : nullptr;
    if (brush)
        brush->SetColor(Color(colour ? *colour : 0xFF000000u));
    return self;
}

VALUE SolidInitializeCopy(VALUE self, VALUE source)
{
    auto* brush = BrushOf<SolidBrush>(self, BrushTypeSolidColor);
    const auto* from = BrushOf<SolidBrush>(source, BrushTypeSolidColor);
    // Copies the colour only between solid brushes, and only when the source passes the test
    // against the receiver's class name. Otherwise the receiver keeps the black from
    // BrushAllocate.
    if (brush && from && IsRubyClass(source, rb_obj_classname(self)))
    {
        Color c;
        from->GetColor(&c);
        brush->SetColor(c);
    }
    return self;
}

VALUE SolidSetColor(VALUE self, VALUE colour)
{
    auto* brush = BrushOf<SolidBrush>(self, BrushTypeSolidColor);
    if (const uint32_t* c = RubyColorArg(colour); brush && c)
        brush->SetColor(Color(*c));
    return Qnil;
}

// Blends: [factor, position] pairs, or [Color, position] pairs, the ones that fit, in order.
template <class T> void ApplyBlend(T* brush, VALUE pairs)
{
    if (!brush || !RB_TYPE_P(pairs, T_ARRAY))
        return;
    std::vector<REAL> factors, positions;
    for (long i = 0; i < RARRAY_LEN(pairs); ++i)
    {
        PointF p;
        if (RubyArrayToPoint(&p, rb_ary_entry(pairs, i), 1.0f))
        {
            factors.push_back(p.X);
            positions.push_back(p.Y);
        }
    }
    // When no pair fits, the blend already on the brush stays.
    if (!factors.empty())
        brush->SetBlend(factors.data(), positions.data(), int(factors.size()));
}

template <class T> void ApplyInterpolationColors(T* brush, VALUE pairs)
{
    if (!brush || !RB_TYPE_P(pairs, T_ARRAY))
        return;
    std::vector<Color> colours;
    std::vector<REAL> positions;
    for (long i = 0; i < RARRAY_LEN(pairs); ++i)
    {
        const VALUE pair = rb_ary_entry(pairs, i);
        // Short or foreign entries are passed over before their elements are read, so one bad pair
        // does not stop the others.
        if (!RB_TYPE_P(pair, T_ARRAY) || RARRAY_LEN(pair) < 2)
            continue;
        // The position is added only after its colour was accepted; otherwise the lists would
        // differ in length and later colours would take the wrong positions.
        if (const uint32_t* c = RubyColorArg(rb_ary_entry(pair, 0)))
        {
            colours.emplace_back(*c);
            positions.push_back(Number(rb_ary_entry(pair, 1)));
        }
    }
    if (!colours.empty())
        brush->SetInterpolationColors(colours.data(), positions.data(), int(colours.size()));
}

// The blend methods that linear and path gradients have in common, compiled once for each brush
// type. Kind must be the type number of T, because BrushOf casts on the strength of it. Define
// registers them on the Ruby class.
template <class T, BrushType Kind> struct GradientMethods
{
    static VALUE SetBlend(VALUE self, VALUE pairs)
    {
        ApplyBlend(BrushOf<T>(self, Kind), pairs);
        return Qnil;
    }
    static VALUE SetInterpolationColors(VALUE self, VALUE pairs)
    {
        ApplyInterpolationColors(BrushOf<T>(self, Kind), pairs);
        return Qnil;
    }
    static VALUE SetTriangular(VALUE self, VALUE focus, VALUE scale)
    {
        if (T* b = BrushOf<T>(self, Kind))
            b->SetBlendTriangularShape(Number(focus), Number(scale));
        return Qnil;
    }
    static VALUE SetBell(VALUE self, VALUE focus, VALUE scale)
    {
        if (T* b = BrushOf<T>(self, Kind))
            b->SetBlendBellShape(Number(focus), Number(scale));
        return Qnil;
    }
    static void Define(VALUE cls)
    {
        rb_define_method(cls, "setBlend", &SetBlend, 1);
        rb_define_method(cls, "setBlendTriangularShape", &SetTriangular, 2);
        rb_define_method(cls, "setBlendBellShape", &SetBell, 2);
        rb_define_method(cls, "setInterpolationColors", &SetInterpolationColors, 1);
    }
};

// The transform methods shared by linear, path and texture brushes. New steps are prepended, so
// the last call acts first: after translateTransform(10, 0) and scaleTransform(2, 2), x = 1 goes
// to 2 and then to 12, where appending would give 22.
template <BrushType Kind> struct TransformMethods
{
    static TransformedBrush* Of(VALUE self) { return BrushOf<TransformedBrush>(self, Kind); }
    static VALUE Rotate(VALUE self, VALUE angle)
    {
        if (TransformedBrush* b = Of(self))
            b->RotateTransform(Number(angle), MatrixOrderPrepend);
        return Qnil;
    }
    static VALUE Scale(VALUE self, VALUE sx, VALUE sy)
    {
        if (TransformedBrush* b = Of(self))
            b->ScaleTransform(Number(sx), Number(sy), MatrixOrderPrepend);
        return Qnil;
    }
    static VALUE Translate(VALUE self, VALUE dx, VALUE dy)
    {
        if (TransformedBrush* b = Of(self))
            b->TranslateTransform(Number(dx), Number(dy), MatrixOrderPrepend);
        return Qnil;
    }
    static VALUE Reset(VALUE self)
    {
        if (TransformedBrush* b = Of(self))
            b->ResetTransform();
        return Qnil;
    }
    static void Define(VALUE cls)
    {
        rb_define_method(cls, "rotateTransform", &Rotate, 1);
        rb_define_method(cls, "scaleTransform", &Scale, 2);
        rb_define_method(cls, "translateTransform", &Translate, 2);
        rb_define_method(cls, "resetTransform", &Reset, 0);
    }
};

VALUE LinearNew(VALUE cls, VALUE rect, VALUE c1, VALUE c2, VALUE angle, VALUE scalable)
{
    RectF r;
    const uint32_t* a = RubyColorArg(c1);
    const uint32_t* b = RubyColorArg(c2);
    // Both colours and the rectangle must convert, or the script gets nil and no brush is made.
    if (!a || !b || !RubyArrayToRect(&r, rect, 1.0f))
        return Qnil;
    const float degrees = Number(angle);
    // The colours are copied out here, so the maker below works on values and not on the pointers
    // from RubyColorArg. Only the Ruby value true makes the angle scalable.
    const ARGB from = *a, to = *b;
    return WrapBrush(
        cls, [=]
        { return new LinearGradientBrush(r, Color(from), Color(to), degrees, scalable == Qtrue); });
}

VALUE LinearSetWrapMode(VALUE self, VALUE mode)
{
    if (auto* b = BrushOf<LinearGradientBrush>(self, BrushTypeLinearGradient))
        b->SetWrapMode(WrapMode(RubyKeywordValue(RubyKeywords::LinearWrap, mode)));
    return Qnil;
}

// The points of the elements that convert, in order.
std::vector<PointF> PointsOf(VALUE array)
{
    std::vector<PointF> points;
    if (RB_TYPE_P(array, T_ARRAY))
        for (long i = 0; i < RARRAY_LEN(array); ++i)
        {
            PointF p;
            if (RubyArrayToPoint(&p, rb_ary_entry(array, i), 1.0f))
                points.push_back(p);
        }
    return points;
}

// Accepts a GraphicsPath or an array of points. The maker runs inside WrapBrush, after the wrapper
// exists, and its null result becomes nil. The written return type is needed because the branches
// return different pointer types.
VALUE PathGradientNew(VALUE cls, VALUE source)
{
    return WrapBrush(cls,
                     [source]() -> Brush*
                     {
                         if (IsRubyClass(source, "GraphicsPath"))
                         {
                             const GraphicsPath* path = RubyPathArg(source);
                             return path ? new PathGradientBrush(path) : nullptr;
                         }
                         const std::vector<PointF> points = PointsOf(source);
                         if (points.empty())
                             return nullptr;
                         auto* gradient = new PathGradientBrush(points.data(), int(points.size()));
                         // Only a gradient made from points is set to clamp here; one made from a
                         // path keeps the mode of its constructor.
                         gradient->SetWrapMode(WrapModeClamp);
                         return gradient;
                     });
}

VALUE PathSetSurroundColors(VALUE self, VALUE colours)
{
    auto* b = BrushOf<PathGradientBrush>(self, BrushTypePathGradient);
    if (!b || !RB_TYPE_P(colours, T_ARRAY))
        return Qnil;
    std::vector<Color> list;
    for (long i = 0; i < RARRAY_LEN(colours); ++i)
        if (const uint32_t* c = RubyColorArg(rb_ary_entry(colours, i)))
            list.emplace_back(*c);
    int count = int(list.size());
    // More colours than the gradient has points are refused as a whole, not cut off: with four
    // points, five colours change nothing. Elements that are no colour were dropped before this
    // count. SetSurroundColors takes the count by pointer, so it cannot be const.
    if (count > 0 && count <= b->GetPointCount())
        b->SetSurroundColors(list.data(), &count);
    return Qnil;
}

VALUE PathSetCenterColor(VALUE self, VALUE colour)
{
    auto* b = BrushOf<PathGradientBrush>(self, BrushTypePathGradient);
    if (const uint32_t* c = RubyColorArg(colour); b && c)
        b->SetCenterColor(Color(*c));
    return Qnil;
}

VALUE PathSetCenterPoint(VALUE self, VALUE x, VALUE y)
{
    if (auto* b = BrushOf<PathGradientBrush>(self, BrushTypePathGradient))
        b->SetCenterPoint(PointF(Number(x), Number(y)));
    return Qnil;
}

VALUE PathSetFocusScales(VALUE self, VALUE sx, VALUE sy)
{
    if (auto* b = BrushOf<PathGradientBrush>(self, BrushTypePathGradient))
        b->SetFocusScales(Number(sx), Number(sy));
    return Qnil;
}

VALUE PathSetWrapMode(VALUE self, VALUE mode)
{
    if (auto* b = BrushOf<PathGradientBrush>(self, BrushTypePathGradient))
        b->SetWrapMode(WrapMode(RubyKeywordValue(RubyKeywords::PathWrap, mode)));
    return Qnil;
}

VALUE TextureNew(VALUE cls, VALUE bitmap)
{
    const Bitmap* image = RubyBitmapArg(bitmap);
    if (!image)
        return Qnil;
    // The brush keeps bitmap pixels as its unit; the factor of 1/8 that turns them into grid units
    // is added when a drawing tool is made.
    return WrapBrush(cls, [image] { return new TextureBrush(image, WrapModeTile); });
}

VALUE TextureSetWrapMode(VALUE self, VALUE mode)
{
    if (auto* b = BrushOf<TextureBrush>(self, BrushTypeTextureFill))
        b->SetWrapMode(WrapMode(RubyKeywordValue(RubyKeywords::TextureWrap, mode)));
    return Qnil;
}

VALUE HatchNew(int argc, VALUE* argv, VALUE cls)
{
    if (argc < 2)
        return Qnil;
    const uint32_t* fore = RubyColorArg(argv[1]);
    if (!fore)
        return Qnil;
    // The background is read only with exactly three arguments. Without a usable one it is 0,
    // whose alpha of 0 makes the gaps between the hatch lines transparent.
    const uint32_t* back = argc == 3 ? RubyColorArg(argv[2]) : nullptr;
    const int style = RubyKeywordValue(RubyKeywords::Hatch, argv[0]);
    const ARGB foreColour = *fore, backColour = back ? *back : 0x00000000u;
    return WrapBrush(
        cls,
        [=] { return new HatchBrush(HatchStyle(style), Color(foreColour), Color(backColour)); });
}

// A clone of a gradient or texture brush with its transform scaled, appended.
Brush* ScaledClone(const Brush* brush, float scale)
{
    Brush* clone = brush->Clone();
    // Only these three kinds derive from TransformedBrush here, so the cast must stay behind this
    // test. Other kinds come back as plain clones. The caller owns the result.
    if (brush->GetType() == BrushTypeLinearGradient || brush->GetType() == BrushTypePathGradient ||
        brush->GetType() == BrushTypeTextureFill)
        static_cast<TransformedBrush*>(clone)->ScaleTransform(scale, scale, MatrixOrderAppend);
    return clone;
}
} // namespace

const rb_data_type_t kRubyPenType = RubyDataType("Pen", &RubyDeleteNative<Pen>);
const rb_data_type_t kRubyBrushType = RubyDataType("Brush", &RubyDeleteNative<Brush>);

// Tries the value as a brush, then as a pen; a value that is neither gives an empty tool. The
// result is for one drawing call and has to go to RubyDrawToolRelease afterwards, or its clones
// leak.
RubyDrawTool RubyDrawToolFromValue(VALUE value, float scale)
{
    RubyDrawTool tool;
    if (Brush* brush = RubyBrushArg(value))
    {
        switch (brush->GetType())
        {
        case BrushTypeLinearGradient:
        case BrushTypePathGradient:
            tool.brush = ScaledClone(brush, scale);
            tool.owned = true;
            break;
        case BrushTypeTextureFill:
            // One bitmap pixel is an eighth of a grid unit.
            tool.brush = ScaledClone(brush, scale / 8.0f);
            tool.owned = true;
            break;
        // Solid and hatch brushes have no size to scale, so the object's own brush is lent and
        // owned stays false. The Ruby object must outlive the tool.
        default:
            tool.brush = brush;
            break;
        }
        return tool;
    }
    if (const Pen* pen = RubyPenArg(value))
    {
        // The pen is cloned since its width changes: 1.5 units at scale 8 become 12 pixels, while
        // the script's pen keeps 1.5.
        tool.pen = pen->Clone();
        tool.pen->SetWidth(pen->GetWidth() * scale);
        tool.owned = true;
        // A pen without a brush object counts as solid and needs no scaled fill.
        const BrushType fill = pen->GetBrush() ? pen->GetBrush()->GetType() : BrushTypeSolidColor;
        if (fill == BrushTypeTextureFill || fill == BrushTypePathGradient ||
            fill == BrushTypeLinearGradient)
        {
            // A texture set through PenSetBrush already carries its 1/8, so the full scale is
            // right here: 1/8 times 8 draws one bitmap pixel per screen pixel. The clone is kept
            // in penFill so that the release can delete it.
            tool.penFill = ScaledClone(pen->GetBrush(), scale);
            tool.pen->SetBrush(tool.penFill);
        }
    }
    return tool;
}

void RubyDrawToolRelease(RubyDrawTool& tool)
{
    // A lent brush is skipped because its Ruby object still owns it. Unused pointers are null, and
    // deleting null does nothing. The pen goes before its fill, so the fill exists for as long as
    // the pen does.
    if (tool.owned)
    {
        delete tool.pen;
        delete tool.brush;
        delete tool.penFill;
    }
    // Emptying the tool makes a second release do nothing.
    tool = RubyDrawTool();
}

// The Ruby object gets a clone, so script changes do not reach the caller's pen. Unlike dup in
// Ruby, which goes through PenInitializeCopy, it does not reduce the pen to colour and width.
RubyValue PenToRuby(const Pen& pen)
{
    return RubyWrapMade(RubyDrawingClass("Pen"), &kRubyPenType, [&] { return pen.Clone(); });
}

const Pen* RubyToPen(RubyValue value)
{
    return RubyPenArg(value);
}

void DefineRubyPenBrushClasses()
{
    VALUE cls = RubyDefineDrawingClass("Pen");
    // An allocator plus initialize lets Ruby's own new, dup and subclassing work for Pen, and for
    // Brush below.
    rb_define_alloc_func(cls, &PenAllocate);
    rb_define_method(cls, "initialize", &PenInitialize, -1);
    rb_define_method(cls, "initialize_copy", &PenInitializeCopy, 1);
    rb_define_method(cls, "_dump", &PenDump, 1);
    rb_define_singleton_method(cls, "_load", &PenLoad, 1);
    rb_define_method(cls, "setWidth", &PenSetWidth, 1);
    rb_define_method(cls, "getWidth", &PenGetWidth, 0);
    rb_define_method(cls, "setColor", &PenSetColor, 1);
    rb_define_method(cls, "setBrush", &PenSetBrush, 1);
    rb_define_method(cls, "setDashStyle", &PenSetDashStyle, 1);
    rb_define_method(cls, "setAlignment", &PenSetAlignment, 1);
    rb_define_method(cls, "setStartCap", &PenSetStartCap, 1);
    rb_define_method(cls, "setEndCap", &PenSetEndCap, 1);
    rb_define_method(cls, "setCustomStartCap", &PenSetCustomStartCap, 1);
    rb_define_method(cls, "setCustomEndCap", &PenSetCustomEndCap, 1);
    rb_define_method(cls, "setDashCap", &PenSetDashCap, 1);
    rb_define_method(cls, "setLineJoin", &PenSetLineJoin, 1);
    rb_define_method(cls, "setMiterLimit", &PenSetMiterLimit, 1);
    rb_define_method(cls, "scaleTransform", &PenScaleTransform, 2);
    rb_define_method(cls, "resetTransform", &PenResetTransform, 0);

    cls = RubyDefineDrawingClass("Brush");
    rb_define_alloc_func(cls, &BrushAllocate);
    rb_define_method(cls, "initialize", &SolidInitialize, -1);
    rb_define_method(cls, "initialize_copy", &SolidInitializeCopy, 1);
    rb_define_method(cls, "setColor", &SolidSetColor, 1);

    cls = RubyDefineDrawingClass("LinearGradientBrush");
    // Without an allocator, dup and allocate raise for this class; the same holds for the three
    // brush classes after it. Their "new" is a class method that builds the native brush from its
    // arguments, so no object reaches a script without one.
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &LinearNew, 5);
    GradientMethods<LinearGradientBrush, BrushTypeLinearGradient>::Define(cls);
    rb_define_method(cls, "setWrapMode", &LinearSetWrapMode, 1);
    TransformMethods<BrushTypeLinearGradient>::Define(cls);

    cls = RubyDefineDrawingClass("PathGradientBrush");
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &PathGradientNew, 1);
    GradientMethods<PathGradientBrush, BrushTypePathGradient>::Define(cls);
    rb_define_method(cls, "setSurroundColors", &PathSetSurroundColors, 1);
    rb_define_method(cls, "setCenterColor", &PathSetCenterColor, 1);
    rb_define_method(cls, "setCenterPoint", &PathSetCenterPoint, 2);
    rb_define_method(cls, "setFocusScales", &PathSetFocusScales, 2);
    rb_define_method(cls, "setWrapMode", &PathSetWrapMode, 1);
    TransformMethods<BrushTypePathGradient>::Define(cls);

    cls = RubyDefineDrawingClass("TextureBrush");
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &TextureNew, 1);
    rb_define_method(cls, "setWrapMode", &TextureSetWrapMode, 1);
    TransformMethods<BrushTypeTextureFill>::Define(cls);

    cls = RubyDefineDrawingClass("HatchBrush");
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &HatchNew, -1);
}
