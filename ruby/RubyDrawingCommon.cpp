// What the drawing classes share: the class test by exact name and data type, objects that
// wrap nothing yet, the keyword tables and the kept class objects.
#include "platform/gdiplus/Brush.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyDrawingNative.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{
struct KeywordTable
{
    bool upper;
    bool decimal;
    int fallback;
};
constexpr KeywordTable kTables[] = {
#define RUBY_KEYWORD_TABLE(name, letterCase, decimal, fallback)                                    \
    {std::string_view(#letterCase) == "Upper", decimal, fallback},
#include "ruby/RubyKeywords.def"
};
struct KeywordRow
{
    RubyKeywords table;
    int value;
    const char* word;
};
constexpr KeywordRow kRows[] = {
#define RUBY_KEYWORD(name, value, word) {RubyKeywords::name, value, word},
#include "ruby/RubyKeywords.def"
};

struct KeptClass
{
    const char* name;
    VALUE cls;
};
KeptClass g_classes[24];
int g_classCount = 0;
} // namespace

void* RubyNativeOf(VALUE value, const char* className, const rb_data_type_t* type)
{
    if (!IsRubyClass(value, className) || !rb_typeddata_is_kind_of(value, type))
        return nullptr;
    return RTYPEDDATA_DATA(value);
}

Gdiplus::Brush* RubyBrushArg(VALUE v)
{
    static const char* const kNames[] = {"Brush", "LinearGradientBrush", "PathGradientBrush",
                                         "TextureBrush", "HatchBrush"};
    for (const char* name : kNames)
        if (void* native = RubyNativeOf(v, name, &kRubyBrushType))
            return static_cast<Gdiplus::Brush*>(native);
    return nullptr;
}

const Gdiplus::Brush* RubyToBrush(RubyValue value)
{
    return RubyBrushArg(value);
}

VALUE RubyFloatArray(const float* values, int count)
{
    const VALUE out = rb_ary_new_capa(count);
    for (int i = 0; i < count; ++i)
        rb_ary_push(out, rb_float_new(values[i]));
    return out;
}

void RubyCheckDataObject(VALUE value)
{
    if (!RB_TYPE_P(value, T_DATA))
        rb_raise(rb_eTypeError, "wrong argument type %s (expected Data)", rb_obj_classname(value));
}

VALUE RubyWrapEmpty(VALUE cls, const rb_data_type_t* type)
{
    return rb_data_typed_object_wrap(cls, nullptr, type);
}

int RubyKeywordValue(RubyKeywords table, VALUE argument)
{
    const KeywordTable& t = kTables[static_cast<int>(table)];
    CString text = RubyToCString(argument);
    if (t.upper)
        text.MakeUpper();
    else
        text.MakeLower();
    for (const KeywordRow& row : kRows)
    {
        if (row.table != table)
            continue;
        if (text == row.word || (t.decimal && text == std::to_string(row.value).c_str()))
            return row.value;
    }
    return t.fallback;
}

VALUE RubyDefineDrawingClass(const char* name)
{
    const VALUE cls = rb_define_class(name, rb_cObject);
    if (g_classCount < static_cast<int>(std::size(g_classes)))
    {
        g_classes[g_classCount] = {name, cls};
        rb_gc_register_address(&g_classes[g_classCount].cls);
        ++g_classCount;
    }
    return cls;
}

VALUE RubyDrawingClass(const char* name)
{
    for (int i = 0; i < g_classCount; ++i)
        if (std::strcmp(g_classes[i].name, name) == 0)
            return g_classes[i].cls;
    return Qnil;
}

void DefineRubyDrawingClasses()
{
    DefineRubyValueClasses();
    DefineRubyPenBrushClasses();
    DefineRubyPathBitmapClasses();
    DefineRubyViewClass();
}
