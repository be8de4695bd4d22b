// The drawing classes' native side shared by the sources that define them (ruby/*.cpp only:
// it includes the interpreter's headers). Every object is typed data wrapping one native
// object; the program's classes are told apart by their exact class name (a script's subclass
// is not its base), and then by the data type, so only the right record is ever read.
#pragma once

#include "platform/mfc/CString.h"
#include "ruby/RubyInterp.h"

#include <cstdint>

namespace Gdiplus
{
class Brush;
class CustomLineCap;
class Font;
class GraphicsPath;
class Bitmap;
class Pen;
class StringFormat;
} // namespace Gdiplus
struct RubyViewInfo;

extern const rb_data_type_t kRubyColorType;
extern const rb_data_type_t kRubyFontType;
extern const rb_data_type_t kRubyStringFormatType;
extern const rb_data_type_t kRubyCustomLineCapType;
extern const rb_data_type_t kRubyPenType;
extern const rb_data_type_t kRubyBrushType; // every brush class
extern const rb_data_type_t kRubyPathType;
extern const rb_data_type_t kRubyBitmapType;
extern const rb_data_type_t kRubyViewType;

// The native object of a value of exactly that class and data type, else null (never raises).
void* RubyNativeOf(VALUE value, const char* className, const rb_data_type_t* type);
inline uint32_t* RubyColorArg(VALUE v)
{
    return static_cast<uint32_t*>(RubyNativeOf(v, "Color", &kRubyColorType));
}
inline Gdiplus::Font* RubyFontArg(VALUE v)
{
    return static_cast<Gdiplus::Font*>(RubyNativeOf(v, "Font", &kRubyFontType));
}
inline Gdiplus::StringFormat* RubyStringFormatArg(VALUE v)
{
    return static_cast<Gdiplus::StringFormat*>(
        RubyNativeOf(v, "StringFormat", &kRubyStringFormatType));
}
inline Gdiplus::CustomLineCap* RubyCustomLineCapArg(VALUE v)
{
    return static_cast<Gdiplus::CustomLineCap*>(
        RubyNativeOf(v, "CustomLineCap", &kRubyCustomLineCapType));
}
inline Gdiplus::Pen* RubyPenArg(VALUE v)
{
    return static_cast<Gdiplus::Pen*>(RubyNativeOf(v, "Pen", &kRubyPenType));
}
inline Gdiplus::GraphicsPath* RubyPathArg(VALUE v)
{
    return static_cast<Gdiplus::GraphicsPath*>(RubyNativeOf(v, "GraphicsPath", &kRubyPathType));
}
inline Gdiplus::Bitmap* RubyBitmapArg(VALUE v)
{
    return static_cast<Gdiplus::Bitmap*>(RubyNativeOf(v, "Bitmap", &kRubyBitmapType));
}
inline RubyViewInfo* RubyViewArg(VALUE v)
{
    return static_cast<RubyViewInfo*>(RubyNativeOf(v, "View", &kRubyViewType));
}
// A brush object of one of the five brush classes (its exact class name), else null.
Gdiplus::Brush* RubyBrushArg(VALUE v);

// Raises TypeError unless the value is a data object (of any data type).
void RubyCheckDataObject(VALUE value);

// A new object of the class wrapping nothing yet (the native object is set after, so a raise
// between the two leaks nothing).
VALUE RubyWrapEmpty(VALUE cls, const rb_data_type_t* type);
inline void RubySetNative(VALUE object, void* native)
{
    RTYPEDDATA_DATA(object) = native;
}
// A new object of the class holding make()'s native object, made after the object exists.
template <class Make> VALUE RubyWrapMade(VALUE cls, const rb_data_type_t* type, Make make)
{
    const VALUE object = RubyWrapEmpty(cls, type);
    RubySetNative(object, make());
    return object;
}
// A data type freed at once by the release function (and marked by mark, when given).
constexpr rb_data_type_t RubyDataType(const char* name, void (*release)(void*),
                                      void (*mark)(void*) = nullptr)
{
    rb_data_type_t type = {};
    type.wrap_struct_name = name;
    type.function.dmark = mark;
    type.function.dfree = release;
    type.flags = RUBY_TYPED_FREE_IMMEDIATELY;
    return type;
}
template <class T> void RubyDeleteNative(void* p)
{
    delete static_cast<T*>(p);
}
// An Array of Floats.
VALUE RubyFloatArray(const float* values, int count);

// The keyword tables (ruby/RubyKeywords.def).
enum class RubyKeywords : int
{
#define RUBY_KEYWORD_TABLE(name, letterCase, decimal, fallback) name,
#include "ruby/RubyKeywords.def"
};
// The value the argument names in the table (its text by RubyToCString, case-folded as the
// table says).
int RubyKeywordValue(RubyKeywords table, VALUE argument);

// The definers, in start-up order.
void DefineRubyValueClasses();
void DefineRubyPenBrushClasses();
void DefineRubyPathBitmapClasses();
void DefineRubyViewClass();
// rb_define_class(name, Object), kept for the program's own objects of the class.
VALUE RubyDefineDrawingClass(const char* name);
// The class object kept under that name (nil before it is defined).
VALUE RubyDrawingClass(const char* name);

// The pen or brush of one drawing call, made from a script's argument at a scale (pixels per
// grid unit): a brush to fill (a Brush or HatchBrush object's own, borrowed; a gradient or
// texture brush a scaled clone), or a pen to outline (a clone at the scaled width whose
// gradient or texture fill is scaled too); neither for any other value. Release deletes what
// was made for the call. Nothing between the two may raise.
struct RubyDrawTool
{
    Gdiplus::Brush* brush = nullptr;
    Gdiplus::Pen* pen = nullptr;
    Gdiplus::Brush* penFill = nullptr;
    bool owned = false;
};
RubyDrawTool RubyDrawToolFromValue(VALUE value, float scale);
void RubyDrawToolRelease(RubyDrawTool& tool);
