// The classes GraphicsPath, BitmapData and Bitmap. Paths keep grid units; the hit tests and
// widening work on pixel copies (eight pixels per grid unit, or the view's grid step).
// A BitmapData keeps its Bitmap object alive (it marks it), so its rows never outlive the
// bitmap; once unlocked, or when its lock failed, it answers as an empty lock and touches no
// memory.
#include "engine/BitmapStore.h"
#include "engine/CInst.h"
#include "gui/CVXBitmap.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/gdiplus/GraphicsPath.h"
#include "platform/gdiplus/Matrix.h"
#include "platform/gdiplus/Pen.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyDrawingNative.h"
#include "ruby/RubyHost.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Gdiplus;

// Gives Ruby scripts GraphicsPath, Bitmap and BitmapData objects over native GDI+ ones; instance
// methods first fetch their native object with a type check that raises for a foreign receiver.
// Geometry that does not convert is skipped and the call still answers nil. A Bitmap makes a
// BitmapData through lock; the record behind it remembers its bitmap and whether the lock holds,
// and unlock on that same bitmap ends it. Marshalling goes through _dump and _load, which tell two
// text forms apart by odd or even length. DefineRubyPathBitmapClasses has to run before a bitmap
// is wrapped or locked.
constexpr float kDefaultGridStep = 8.0f;

// Null until SetRubyBitmapIndexProbe sets it; BitmapDump takes a null probe as leave to write
// store indexes. It is atomic, so setting and reading may happen on different threads.
std::atomic<RubyBitmapIndexProbe> g_indexProbe{nullptr};

// The native part of one BitmapData object. The fields of data count only while live is true, so
// the readers test live first; toArray and fromArray get that test through LockedBytes.
struct LockRecord
{
    BitmapData data;
    VALUE bitmap = Qnil; // the Bitmap object locked
    bool live = false;   // locked and not yet unlocked
};
void MarkLock(void* p)
{
    rb_gc_mark(static_cast<LockRecord*>(p)->bitmap);
}
const rb_data_type_t kLockType =
    RubyDataType("BitmapData", &RubyDeleteNative<LockRecord>, &MarkLock);

float Number(VALUE v)
{
    return RubyToFloat(v, 1.0f);
}

// ---- GraphicsPath ----
GraphicsPath* PathOf(VALUE self)
{
    return static_cast<GraphicsPath*>(rb_check_typeddata(self, &kRubyPathType));
}

VALUE PathNew(VALUE cls)
{
    // Winding fill keeps the overlap of two figures drawn in the same direction filled, where the
    // alternate mode would leave a hole.
    return RubyWrapMade(cls, &kRubyPathType, [] { return new GraphicsPath(FillModeWinding); });
}

VALUE PathAddRectangle(VALUE self, VALUE rect)
{
    GraphicsPath* path = PathOf(self);
    if (RectF r; RubyArrayToRect(&r, rect, 1.0f))
        path->AddRectangle(r);
    return Qnil;
}

VALUE PathAddEllipse(VALUE self, VALUE rect)
{
    GraphicsPath* path = PathOf(self);
    if (RectF r; RubyArrayToRect(&r, rect, 1.0f))
        path->AddEllipse(r);
    return Qnil;
}

VALUE PathAddLine(VALUE self, VALUE from, VALUE to)
{
    GraphicsPath* path = PathOf(self);
    PointF a, b;
    // Both ends must convert before anything is added. GDI+ joins a new line to the last point of
    // an open figure, so a skipped line also changes what the next piece connects to.
    if (RubyArrayToPoint(&a, from, 1.0f) && RubyArrayToPoint(&b, to, 1.0f))
        path->AddLine(a, b);
    return Qnil;
}

VALUE PathAddArc(VALUE self, VALUE rect, VALUE start, VALUE sweep)
{
    GraphicsPath* path = PathOf(self);
    // Start and sweep are angles in degrees, so unlike the rectangle they have nothing to do with
    // the grid step.
    if (RectF r; RubyArrayToRect(&r, rect, 1.0f))
        path->AddArc(r, Number(start), Number(sweep));
    return Qnil;
}

VALUE PathAddPie(VALUE self, VALUE rect, VALUE start, VALUE sweep)
{
    GraphicsPath* path = PathOf(self);
    if (RectF r; RubyArrayToRect(&r, rect, 1.0f))
        path->AddPie(r, Number(start), Number(sweep));
    return Qnil;
}

// The points of the elements of the first argument that convert (none when it is no Array).
std::vector<PointF> PointList(int argc, VALUE* argv)
{
    std::vector<PointF> points;
    // Skipped elements leave no gap: five entries of which one does not convert give four points
    // in their order, so callers must count points and not array entries.
    if (argc >= 1 && RB_TYPE_P(argv[0], T_ARRAY))
        for (long i = 0; i < RARRAY_LEN(argv[0]); ++i)
            if (PointF p; RubyArrayToPoint(&p, rb_ary_entry(argv[0], i), 1.0f))
                points.push_back(p);
    return points;
}

// The argument count picks the overload: points alone, points and tension, or points, offset,
// number of segments and tension. Three arguments fit no overload and add nothing, as does an
// empty point list; that early return also keeps argv[3] from being read when it is not there.
VALUE PathAddCurve(int argc, VALUE* argv, VALUE self)
{
    GraphicsPath* path = PathOf(self);
    const std::vector<PointF> pts = PointList(argc, argv);
    if (pts.empty() || argc == 3)
        return Qnil;
    const int n = int(pts.size());
    if (argc == 1)
        path->AddCurve(pts.data(), n);
    else if (argc == 2)
        path->AddCurve(pts.data(), n, Number(argv[1]));
    else
        path->AddCurve(pts.data(), n, RubyToInt(argv[1]), RubyToInt(argv[2]), Number(argv[3]));
    return Qnil;
}

VALUE PathAddClosedCurve(int argc, VALUE* argv, VALUE self)
{
    GraphicsPath* path = PathOf(self);
    const std::vector<PointF> pts = PointList(argc, argv);
    if (pts.empty())
        return Qnil;
    if (argc == 1)
        path->AddClosedCurve(pts.data(), int(pts.size()));
    else
        path->AddClosedCurve(pts.data(), int(pts.size()), Number(argv[1]));
    return Qnil;
}

// One body serves addBeziers, addPolygon and addLines; the GraphicsPath member to call is a
// template argument, so each instance has the plain signature Ruby needs. The Status is dropped,
// so a script sees nil whether or not the points were accepted.
template <Status (GraphicsPath::*Add)(const PointF*, int)>
VALUE PathAddPoints(int argc, VALUE* argv, VALUE self)
{
    GraphicsPath* path = PathOf(self);
    const std::vector<PointF> pts = PointList(argc, argv);
    if (!pts.empty())
        (path->*Add)(pts.data(), int(pts.size()));
    return Qnil;
}

VALUE PathAddPath(VALUE self, VALUE other, VALUE connect)
{
    GraphicsPath* path = PathOf(self);
    // Only the Ruby value true connects the figures; other truthy values, such as 1, count as
    // false.
    if (const GraphicsPath* o = RubyPathArg(other))
        path->AddPath(o, connect == Qtrue);
    return Qnil;
}

VALUE PathCloseFigure(VALUE self)
{
    PathOf(self)->CloseFigure();
    return Qnil;
}

VALUE PathFlatten(VALUE self, VALUE flatness)
{
    // No scaling happens here, so the flatness is measured in grid units, unlike the fixed pixel
    // flatness in PathWiden.
    PathOf(self)->Flatten(nullptr, Number(flatness));
    return Qnil;
}

// Scales in place about the origin. A caller must pass a copy or scale back afterwards, or the
// path no longer holds grid units.
void ScalePath(GraphicsPath* path, float s)
{
    const Matrix m(s, 0, 0, s, 0, 0);
    path->Transform(&m);
}

VALUE PathWiden(int argc, VALUE* argv, VALUE self)
{
    GraphicsPath* path = PathOf(self);
    // The optional second argument is only checked, and before the tool is made, so an error
    // raised here leaves no cloned pen behind. Its grid step plays no part in widening.
    if (argc >= 2)
        RubyCheckDataObject(argv[1]);
    if (argc < 1)
        return Qnil;
    // The tool's pen is already scaled by the same step as the path: a pen 2 units wide becomes 16
    // pixels, and a path point at 3 goes to 24. After widening, the factor 1/8 brings the outline
    // back to grid units.
    RubyDrawTool tool = RubyDrawToolFromValue(argv[0], kDefaultGridStep);
    ScalePath(path, kDefaultGridStep);
    // The flatness of 0.25 applies to the enlarged path, which makes it 1/32 of a grid unit. When
    // the argument gave a brush or nothing, there is no pen and the two scalings cancel out.
    if (tool.pen)
        path->Widen(tool.pen, nullptr, 0.25f);
    ScalePath(path, 1.0f / kDefaultGridStep);
    RubyDrawToolRelease(tool);
    return Qnil;
}

VALUE PathIsVisible(int argc, VALUE* argv, VALUE self)
{
    const GraphicsPath* path = PathOf(self);
    if (argc >= 2)
        RubyCheckDataObject(argv[1]);
    PointF p;
    if (argc < 1 || !RubyArrayToPoint(&p, argv[0], kDefaultGridStep))
        return Qfalse;
    // The factor is the default grid step whatever the view's.
    std::unique_ptr<GraphicsPath> copy(path->Clone());
    // The point was read with the same factor, so both sides of the test are in pixels. Only the
    // clone is scaled; the script's path stays as it was.
    ScalePath(copy.get(), kDefaultGridStep);
    const bool inside = copy->IsVisible(p.X, p.Y);
    return inside ? Qtrue : Qfalse;
}

VALUE PathIsOutlineVisible(int argc, VALUE* argv, VALUE self)
{
    const GraphicsPath* path = PathOf(self);
    if (argc >= 3)
        RubyCheckDataObject(argv[2]);
    if (argc < 2)
        return Qfalse;
    const RubyViewInfo* view = argc >= 3 ? RubyViewArg(argv[2]) : nullptr;
    // The point, the pen and the path copy must all use this one step. With a step of 16, a point
    // at [2, 3] is tested at (32, 48) and a pen 1 unit wide covers 16 pixels.
    const float s = view ? view->gridStep : kDefaultGridStep;
    PointF p;
    if (!RubyArrayToPoint(&p, argv[0], s))
        return Qfalse;
    RubyDrawTool tool = RubyDrawToolFromValue(argv[1], s);
    bool hit = false;
    // An argument that yields a brush, or no tool at all, has no outline to test and answers false
    // without cloning the path.
    if (tool.pen)
    {
        std::unique_ptr<GraphicsPath> copy(path->Clone());
        ScalePath(copy.get(), s);
        hit = copy->IsOutlineVisible(p.X, p.Y, tool.pen);
    }
    RubyDrawToolRelease(tool);
    return hit ? Qtrue : Qfalse;
}

// Answers [x, y, width, height] in grid units. No pen is passed, so line width does not enlarge
// the box.
VALUE PathGetBounds(VALUE self)
{
    RectF r;
    PathOf(self)->GetBounds(&r);
    const float v[4] = {r.X, r.Y, r.Width, r.Height};
    return RubyFloatArray(v, 4);
}

// Answers one [x, y] pair per stored point, in grid units and path order. The point types are left
// out, so the result does not tell curve control points from line ends.
VALUE PathGetPathData(VALUE self)
{
    const GraphicsPath* path = PathOf(self);
    const long n = path->GetPointCount();
    const VALUE out = rb_ary_new_capa(n);
    for (long i = 0; i < n; ++i)
    {
        const PointF& p = path->Points()[size_t(i)];
        const float v[2] = {p.X, p.Y};
        rb_ary_push(out, RubyFloatArray(v, 2));
    }
    return out;
}

// ---- BitmapData ----
LockRecord* LockOf(VALUE self)
{
    return static_cast<LockRecord*>(rb_check_typeddata(self, &kLockType));
}

VALUE LockWidth(VALUE self)
{
    const LockRecord* r = LockOf(self);
    return UINT2NUM(r->live ? r->data.Width : 0);
}

VALUE LockHeight(VALUE self)
{
    const LockRecord* r = LockOf(self);
    return UINT2NUM(r->live ? r->data.Height : 0);
}

VALUE LockBpp(VALUE self)
{
    const LockRecord* r = LockOf(self);
    if (!r->live || r->data.Width == 0)
        return INT2FIX(0);
    // The result is bytes, not bits, per pixel. Integer division drops the row padding: ten pixels
    // of 3 bytes padded to a 32 byte row give 32 / 10 = 3. The cast keeps the division signed, as
    // Width is unsigned; the test above keeps out a zero width.
    return INT2NUM(r->data.Stride / static_cast<int>(r->data.Width));
}

VALUE LockPixels(VALUE self)
{
    const LockRecord* r = LockOf(self);
    if (!r->live)
        return INT2FIX(0);
    // Scripts get the low 32 bits of the row address as a signed number, so 0x80000000 and above
    // come out negative.
    const auto address = reinterpret_cast<std::uintptr_t>(r->data.Scan0);
    return INT2NUM(static_cast<int32_t>(static_cast<uint32_t>(address)));
}

// Counts whole rows with their padding, so array indexes in toArray and fromArray are byte offsets
// from Scan0 and not pixel numbers.
long LockedBytes(const LockRecord* r)
{
    return r->live ? long(r->data.Stride) * long(r->data.Height) : 0;
}

VALUE LockToArray(VALUE self)
{
    const LockRecord* r = LockOf(self);
    const long n = LockedBytes(r);
    const VALUE out = rb_ary_new_capa(n);
    const auto* bytes = static_cast<const uint8_t*>(r->data.Scan0);
    for (long i = 0; i < n; ++i)
        rb_ary_push(out, INT2FIX(bytes[i]));
    return out;
}

// Copies until the shorter of the lock and the array ends; extra array entries are ignored and
// missing ones leave the bytes alone. Each number keeps its low 8 bits, so 256 stores 0 and -1
// stores 255. A value that cannot become an integer raises, with the earlier bytes already
// written.
VALUE LockFromArray(VALUE self, VALUE values)
{
    LockRecord* r = LockOf(self);
    if (!RB_TYPE_P(values, T_ARRAY))
        return Qnil;
    for (long i = 0; i < LockedBytes(r) && i < RARRAY_LEN(values); ++i)
    {
        const VALUE v = rb_ary_entry(values, i);
        const long b = RB_FIXNUM_P(v) ? FIX2LONG(v) : NUM2LONG(v);
        // The conversion may run script code: the lock is read again after it.
        if (i < LockedBytes(r))
            static_cast<uint8_t*>(r->data.Scan0)[i] = static_cast<uint8_t>(b);
    }
    return Qnil;
}

// ---- Bitmap ----
Bitmap* BitmapOf(VALUE self)
{
    return static_cast<Bitmap*>(rb_check_typeddata(self, &kRubyBitmapType));
}

VALUE BitmapNew(VALUE cls, VALUE path)
{
    const char* file = rb_string_value_cstr(&path);
    return RubyWrapMade(cls, &kRubyBitmapType, [&] { return new Bitmap(file); });
}

// With no argument the default step applies: 100 pixels are 12.5 units. A Float or Fixnum above
// zero is the step itself, so 16 gives 6.25. Zero, a negative number or another kind of value
// gives the plain pixel count, 100.0, which also avoids dividing by zero.
double InGridUnits(unsigned pixels, int argc, VALUE* argv)
{
    if (argc < 1)
        return pixels / double(kDefaultGridStep);
    const bool number = RB_FLOAT_TYPE_P(argv[0]) || RB_FIXNUM_P(argv[0]);
    const double step = number ? RubyToDouble(argv[0]) : 0.0;
    return step > 0 ? pixels / step : double(pixels);
}

VALUE BitmapWidth(int argc, VALUE* argv, VALUE self)
{
    return rb_float_new(InGridUnits(BitmapOf(self)->GetWidth(), argc, argv));
}

VALUE BitmapHeight(int argc, VALUE* argv, VALUE self)
{
    return rb_float_new(InGridUnits(BitmapOf(self)->GetHeight(), argc, argv));
}

VALUE BitmapWidthPixels(VALUE self)
{
    return UINT2NUM(BitmapOf(self)->GetWidth());
}

VALUE BitmapHeightPixels(VALUE self)
{
    return UINT2NUM(BitmapOf(self)->GetHeight());
}

VALUE BitmapLock(VALUE self)
{
    Bitmap* bitmap = BitmapOf(self);
    const VALUE cls = RubyDrawingClass("BitmapData");
    // The Ruby object is made empty first, so if wrapping raises there is no record to leak. The
    // bitmap field is filled before the record is attached, so the collector finds a valid value
    // to mark.
    const VALUE object = rb_data_typed_object_wrap(cls, nullptr, &kLockType);
    auto* record = new LockRecord;
    record->bitmap = self;
    RubySetNative(object, record);
    const Rect whole(0, 0, int(bitmap->GetWidth()), int(bitmap->GetHeight()));
    // A failed lock still returns an object; live stays false and its methods then answer zeros
    // and an empty array.
    record->live =
        bitmap->LockBits(&whole, ImageLockModeRead, bitmap->GetPixelFormat(), &record->data) == Ok;
    return object;
}

VALUE BitmapUnlock(VALUE self, VALUE data)
{
    Bitmap* bitmap = BitmapOf(self);
    RubyCheckDataObject(data);
    if (!rb_typeddata_is_kind_of(data, &kLockType))
        return Qnil;
    auto* record = static_cast<LockRecord*>(RTYPEDDATA_DATA(data));
    // The record must belong to this very bitmap and still be live, so a second unlock, or one
    // through another Bitmap, does nothing. If UnlockBits fails, the record stays live.
    if (record && record->live && record->bitmap == self && bitmap->UnlockBits(&record->data) == Ok)
        record->live = false;
    return Qnil;
}

// "00" and the store index, with a blank after an index of an even number of digits (the
// text's length is odd), or the PNG bytes in lower-case hexadecimal (even length).
VALUE BitmapDump(VALUE self, VALUE)
{
    const Bitmap* bitmap = BitmapOf(self);
    std::string text;
    {
        CInst* component = GetRubyHost()->GetCurrentComponent();
        const RubyBitmapIndexProbe probe = g_indexProbe.load();
        // An index is allowed unless a component with a synth is current and the probe refuses it.
        // The probe is loaded once above, so the null test and the call see the same pointer.
        const bool indexes = !component || !component->GetSynth() || !probe || probe(component);
        const BitmapStore* store = GetRubyHost()->GetCurrentBitmapStore();
        const int index = indexes && store ? store->FindEqualBitmap(bitmap) : -1;
        if (index >= 0)
        {
            text = "00" + std::to_string(index);
            // Index 7 gives "007", already odd; index 12 gives "0012" and needs the blank to
            // become odd. BitmapLoad depends on this parity.
            if (text.size() % 2 == 0)
                text += ' ';
        }
        else
        {
            std::vector<std::uint8_t> png;
            CLSID encoder;
            // Without pixels or a PNG encoder the byte list stays empty and so does the text,
            // which BitmapLoad turns into nil.
            if (bitmap->HasPixels() && FindImageEncoderClsid(L"image/png", &encoder) >= 0)
                bitmap->Save(&png, &encoder);
            static const char kHex[] = "0123456789abcdef";
            text.reserve(png.size() * 2);
            for (std::uint8_t b : png)
            {
                text += kHex[b >> 4];
                text += kHex[b & 15];
            }
        }
    }
    return rb_enc_str_new(text.data(), long(text.size()), RubyWindows1252());
}

// The table is built on first use. Characters that are not hexadecimal digits count as 0 and raise
// no error. The unsigned parameter keeps the index within 0 to 255.
int HexDigit(unsigned char c)
{
    static const auto table = []
    {
        std::array<signed char, 256> t{};
        for (int i = 0; i < 10; ++i)
            t['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i)
            t['a' + i] = t['A' + i] = static_cast<signed char>(10 + i);
        return t;
    }();
    return table[c];
}

VALUE BitmapLoad(VALUE cls, VALUE text)
{
    StringValue(text);
    const char* s = RSTRING_PTR(text);
    const long n = RSTRING_LEN(text);
    if (n == 0)
        return Qnil;
    // The wrapper exists before any native bitmap is made, so a raise here leaks none. When no
    // entry is found, nil is returned and the empty wrapper is left to the collector.
    const VALUE object = RubyWrapEmpty(cls, &kRubyBitmapType);
    if (n % 2 == 1)
    {
        // Skips the "00" prefix; strtol stops at the trailing blank, so "0012 " reads as 12. The
        // min keeps the start inside a text of one character.
        const std::string digits(s + std::min<long>(n, 2), s + n);
        const long index = std::strtol(digits.c_str(), nullptr, 10);
        const BitmapStore* store = GetRubyHost()->GetCurrentBitmapStore();
        const Bitmap* entry = index >= 0 && store ? store->GetDrawBitmapAt(int(index)) : nullptr;
        if (!entry)
            return Qnil;
        // The object deletes its bitmap when collected, so it needs a copy and not the store's own
        // entry.
        RubySetNative(object, CopyWholeBitmap(*entry));
    }
    else
    {
        std::vector<std::uint8_t> bytes(size_t(n / 2));
        // Two characters make one byte, high digit first: "4d" gives 4 << 4 | 13 = 77.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(HexDigit(std::uint8_t(s[2 * i])) << 4 |
                                    HexDigit(std::uint8_t(s[2 * i + 1])));
        RubySetNative(object, Bitmap::FromBytes(bytes.data(), bytes.size()));
    }
    return object;
}
} // namespace

const rb_data_type_t kRubyPathType = RubyDataType("GraphicsPath", &RubyDeleteNative<GraphicsPath>);
const rb_data_type_t kRubyBitmapType = RubyDataType("Bitmap", &RubyDeleteNative<Bitmap>);

void SetRubyBitmapIndexProbe(RubyBitmapIndexProbe probe)
{
    g_indexProbe = probe;
}

// The caller owns the result. A source without pixels gives a bitmap of size 0 by 0, so Clone is
// not asked to copy an empty area.
Bitmap* CopyWholeBitmap(const Bitmap& b)
{
    if (!b.HasPixels())
        return new Bitmap(0, 0);
    return b.Clone(Rect(0, 0, int(b.GetWidth()), int(b.GetHeight())), b.GetPixelFormat());
}

RubyValue BitmapToRuby(const Bitmap& bitmap)
{
    return RubyWrapMade(RubyDrawingClass("Bitmap"), &kRubyBitmapType,
                        [&] { return CopyWholeBitmap(bitmap); });
}

const Bitmap* RubyToBitmap(RubyValue value)
{
    return RubyBitmapArg(value);
}

void DefineRubyPathBitmapClasses()
{
    VALUE cls = RubyDefineDrawingClass("GraphicsPath");
    // Without an allocator, Ruby cannot make an instance that has no native path behind it; the
    // class's own "new" is the way in. Methods registered with -1 receive argc and argv and check
    // the count themselves.
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &PathNew, 0);
    rb_define_method(cls, "addRectangle", &PathAddRectangle, 1);
    rb_define_method(cls, "addEllipse", &PathAddEllipse, 1);
    rb_define_method(cls, "addLine", &PathAddLine, 2);
    rb_define_method(cls, "addArc", &PathAddArc, 3);
    rb_define_method(cls, "addPie", &PathAddPie, 3);
    rb_define_method(cls, "addCurve", &PathAddCurve, -1);
    rb_define_method(cls, "addClosedCurve", &PathAddClosedCurve, -1);
    rb_define_method(cls, "addBeziers", &PathAddPoints<&GraphicsPath::AddBeziers>, -1);
    rb_define_method(cls, "addPolygon", &PathAddPoints<&GraphicsPath::AddPolygon>, -1);
    rb_define_method(cls, "addLines", &PathAddPoints<&GraphicsPath::AddLines>, -1);
    rb_define_method(cls, "addPath", &PathAddPath, 2);
    rb_define_method(cls, "closeFigure", &PathCloseFigure, 0);
    rb_define_method(cls, "flatten", &PathFlatten, 1);
    rb_define_method(cls, "widen", &PathWiden, -1);
    rb_define_method(cls, "isVisible", &PathIsVisible, -1);
    rb_define_method(cls, "isOutlineVisible", &PathIsOutlineVisible, -1);
    rb_define_method(cls, "getBounds", &PathGetBounds, 0);
    rb_define_method(cls, "getPathData", &PathGetPathData, 0);

    cls = RubyDefineDrawingClass("BitmapData");
    rb_undef_alloc_func(cls);
    // Scripts get a BitmapData only from Bitmap's lock, which ties the record to its bitmap.
    rb_undef_method(CLASS_OF(cls), "new");
    rb_define_method(cls, "width", &LockWidth, 0);
    rb_define_method(cls, "height", &LockHeight, 0);
    rb_define_method(cls, "bpp", &LockBpp, 0);
    rb_define_method(cls, "pixels", &LockPixels, 0);
    rb_define_method(cls, "toArray", &LockToArray, 0);
    rb_define_method(cls, "fromArray", &LockFromArray, 1);

    cls = RubyDefineDrawingClass("Bitmap");
    rb_undef_alloc_func(cls);
    rb_define_singleton_method(cls, "new", &BitmapNew, 1);
    rb_define_method(cls, "width", &BitmapWidth, -1);
    rb_define_method(cls, "height", &BitmapHeight, -1);
    rb_define_method(cls, "widthPixels", &BitmapWidthPixels, 0);
    rb_define_method(cls, "heightPixels", &BitmapHeightPixels, 0);
    rb_define_method(cls, "lock", &BitmapLock, 0);
    rb_define_method(cls, "unlock", &BitmapUnlock, 1);
    // Marshal calls _dump with a depth limit, which is ignored, and hands the resulting text to
    // the class method _load.
    rb_define_method(cls, "_dump", &BitmapDump, 1);
    rb_define_singleton_method(cls, "_load", &BitmapLoad, 1);
}
