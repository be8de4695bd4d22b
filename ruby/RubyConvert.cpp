// The conversions read the interpreter's tagged references directly (Float, small Integer,
// String, Array tests are macros that never raise); the only calls that can raise, to_s and
// method calls, go through rb_protect, and no C++ object with a destructor is alive in a frame
// that a protected body could leave by longjmp.
#include "ruby/RubyConvert.h"

#include "platform/gdiplus/GdiPlusTypes.h"
#include "ruby/RubyInterp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

static_assert(kRubyFalse == Qfalse && kRubyNil == Qnil && kRubyTrue == Qtrue &&
              kRubyUndef == Qundef);

namespace
{
constexpr char kEncodingLine[] = "#encoding:Windows-1252\n";

int32_t Low32(VALUE fixnum)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(FIX2LONG(fixnum))));
}

int32_t TruncateDouble(double d)
{
    // cvttsd2si answers the "integer indefinite" value for NaN and for values out of range.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

VALUE CallMethodBody(VALUE data)
{
    auto* record = reinterpret_cast<RubyMethodCallRecord*>(data);
    if (record->argCount <= 0)
        return rb_funcall(record->receiver, record->method, 0);
    return rb_funcallv(record->receiver, record->method, record->argCount, record->args);
}

VALUE CallToSBody(VALUE value)
{
    return rb_funcall(value, rb_intern("to_s"), 0);
}

// The bytes of a String up to its first zero byte.
CString StringUpToZero(VALUE s)
{
    const char* p = RSTRING_PTR(s);
    long n = RSTRING_LEN(s);
    const void* zero = std::memchr(p, 0, static_cast<size_t>(n));
    if (zero)
        n = static_cast<const char*>(zero) - p;
    return CString(p, static_cast<int>(n));
}

// The class name and message of an exception object, as "Class: message"; protected.
VALUE DescribeBody(VALUE err)
{
    VALUE message = rb_funcall(err, rb_intern("message"), 0);
    VALUE text = rb_str_new_cstr(rb_obj_classname(err));
    rb_str_cat_cstr(text, ": ");
    if (RB_TYPE_P(message, T_STRING))
        rb_str_append(text, message);
    return text;
}
VALUE FirstBacktraceBody(VALUE err)
{
    VALUE trace = rb_funcall(err, rb_intern("backtrace"), 0);
    if (RB_TYPE_P(trace, T_ARRAY) && RARRAY_LEN(trace) > 0)
        return rb_ary_entry(trace, 0);
    return Qnil;
}
} // namespace

rb_encoding* RubyWindows1252()
{
    static rb_encoding* const encoding = rb_enc_find("windows-1252");
    return encoding;
}

RubyValue EvalRubySource(const CString& source, int* state)
{
    std::string text = kEncodingLine;
    text.append(source.GetString(), static_cast<size_t>(source.GetLength()));
    int local = 0;
    VALUE result = rb_eval_string_protect(text.c_str(), state ? state : &local);
    return result;
}

RubyValue ProtectedMethodCall(RubyMethodCallRecord* record, int* state)
{
    int local = 0;
    return rb_protect(&CallMethodBody, reinterpret_cast<VALUE>(record), state ? state : &local);
}

RubyValue ProtectedToS(RubyValue value, int* state)
{
    int local = 0;
    return rb_protect(&CallToSBody, value, state ? state : &local);
}

RubyId RubyIntern(const char* name)
{
    return rb_intern(name);
}

CString TakeRubyErrorText(CString* firstBacktraceLine)
{
    VALUE err = rb_errinfo();
    if (firstBacktraceLine)
        *firstBacktraceLine = CString();
    if (NIL_P(err))
        return CString();
    int state = 0;
    VALUE text = rb_protect(&DescribeBody, err, &state);
    CString result = (state == 0 && RB_TYPE_P(text, T_STRING)) ? RubyStringBytes(text) : CString();
    if (firstBacktraceLine)
    {
        VALUE line = rb_protect(&FirstBacktraceBody, err, &state);
        if (state == 0 && RB_TYPE_P(line, T_STRING))
            *firstBacktraceLine = RubyStringBytes(line);
    }
    rb_set_errinfo(Qnil);
    return result;
}

RubyValue CStringToRuby(const CString& text)
{
    return rb_enc_str_new_cstr(text.GetString(), RubyWindows1252());
}

RubyValue BytesToRuby(const char* bytes, uint32_t length)
{
    return rb_enc_str_new(bytes, static_cast<long>(length), RubyWindows1252());
}

RubyValue DoubleToRuby(double value)
{
    return rb_float_new(value);
}

RubyValue IntToRuby(int64_t value)
{
    return rb_int2inum(static_cast<intptr_t>(value));
}

double RubyToDouble(RubyValue value)
{
    if (RB_FLOAT_TYPE_P(value))
        return rb_float_value(value);
    if (RB_FIXNUM_P(value))
        return Low32(value);
    return 0.0;
}

float RubyToFloat(RubyValue value, float scale)
{
    if (RB_FLOAT_TYPE_P(value))
        return static_cast<float>(rb_float_value(value)) * scale;
    if (RB_FIXNUM_P(value))
        return static_cast<float>(Low32(value)) * scale;
    return 0.0f;
}

int32_t RubyToInt(RubyValue value)
{
    if (RB_FLOAT_TYPE_P(value))
        return TruncateDouble(rb_float_value(value));
    if (RB_FIXNUM_P(value))
        return Low32(value);
    return 0;
}

CString RubyToCString(RubyValue value)
{
    if (value == Qfalse || value == Qnil || value == Qundef)
        return CString();
    if (RB_TYPE_P(value, T_STRING))
        return StringUpToZero(value);
    int state = 0;
    VALUE s = rb_protect(&CallToSBody, value, &state);
    if (state != 0)
    {
        rb_set_errinfo(Qnil);
        return CString();
    }
    // A to_s that answers something else than a String gives nothing (no implicit conversion,
    // which could raise again).
    if (!RB_TYPE_P(s, T_STRING))
        return CString();
    return StringUpToZero(s);
}

CString RubyStringBytes(RubyValue value)
{
    if (!RB_TYPE_P(value, T_STRING))
        return CString();
    return CString(RSTRING_PTR(value), static_cast<int>(RSTRING_LEN(value)));
}

bool IsRubyClass(RubyValue value, const char* name)
{
    return std::strcmp(rb_obj_classname(value), name) == 0;
}

bool RubyArrayToPoint(Gdiplus::PointF* out, RubyValue value, float scale)
{
    if (!RB_TYPE_P(value, T_ARRAY) || RARRAY_LEN(value) < 2)
        return false;
    out->X = RubyToFloat(RARRAY_AREF(value, 0), scale);
    out->Y = RubyToFloat(RARRAY_AREF(value, 1), scale);
    return true;
}

bool RubyArrayToRect(Gdiplus::RectF* out, RubyValue value, float scale)
{
    if (!RB_TYPE_P(value, T_ARRAY) || RARRAY_LEN(value) < 4)
        return false;
    out->X = RubyToFloat(RARRAY_AREF(value, 0), scale);
    out->Y = RubyToFloat(RARRAY_AREF(value, 1), scale);
    out->Width = RubyToFloat(RARRAY_AREF(value, 2), scale);
    out->Height = RubyToFloat(RARRAY_AREF(value, 3), scale);
    return true;
}

int32_t RubyArrayToPoints(Gdiplus::PointF** out, RubyValue value, float scale)
{
    *out = nullptr;
    if (!RB_TYPE_P(value, T_ARRAY) || RARRAY_LEN(value) == 0 ||
        !RB_TYPE_P(RARRAY_AREF(value, 0), T_ARRAY))
        return 0;
    const long n = RARRAY_LEN(value);
    auto* points = new Gdiplus::PointF[static_cast<size_t>(n)];
    int32_t stored = 0;
    for (long i = 0; i < n; ++i)
        if (RubyArrayToPoint(&points[stored], RARRAY_AREF(value, i), scale))
            ++stored;
    if (stored == 0)
    {
        delete[] points;
        return 0;
    }
    *out = points;
    return stored;
}

bool RubyArrayToIntVector(std::vector<int32_t>& out, RubyValue value)
{
    if (!RB_TYPE_P(value, T_ARRAY))
        return false;
    out.clear();
    const long n = RARRAY_LEN(value);
    for (long i = 0; i < n; ++i)
    {
        VALUE e = RARRAY_AREF(value, i);
        if (RB_FLOAT_TYPE_P(e) || RB_FIXNUM_P(e))
            out.push_back(RubyToInt(e));
        else if (RB_TYPE_P(e, T_STRING))
        {
            // atol of the leading digits, read from a terminated copy of a bounded prefix.
            char digits[32] = {};
            std::memcpy(digits, RSTRING_PTR(e),
                        std::min<size_t>(sizeof digits - 1, RSTRING_LEN(e)));
            out.push_back(static_cast<int32_t>(std::atol(digits)));
        }
        else
            out.push_back(e == Qtrue ? 1 : 0);
    }
    return true;
}
