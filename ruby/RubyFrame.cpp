// The Frame class: a block of float samples that scripts read and write and the components
// passing audio to scripts fill. A size below zero makes an empty frame (resize), or changes
// nothing (new).
#include "ruby/RubyApi.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyInterp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace
{
struct FrameData
{
    int32_t count = 0;
    float* samples = nullptr; // null when count is 0
};

void ReleaseFrame(void* p)
{
    auto* frame = static_cast<FrameData*>(p);
    delete[] frame->samples;
    delete frame;
}

size_t FrameMemory(const void* p)
{
    const auto* frame = static_cast<const FrameData*>(p);
    return sizeof(FrameData) + static_cast<size_t>(frame->count) * sizeof(float);
}

const rb_data_type_t kFrameType = []
{
    rb_data_type_t type = {};
    type.wrap_struct_name = "Frame";
    type.function.dfree = &ReleaseFrame;
    type.function.dsize = &FrameMemory;
    type.flags = RUBY_TYPED_FREE_IMMEDIATELY;
    return type;
}();

FrameData* FrameOf(VALUE self)
{
    return static_cast<FrameData*>(rb_check_typeddata(self, &kFrameType));
}

// New samples, all 0 (null for a count below 1), replacing the old ones. A count the memory
// cannot hold raises NoMemoryError and leaves the frame as it was.
void SetCount(FrameData* frame, long count)
{
    if (count > INT32_MAX)
        rb_raise(rb_eNoMemError, "a frame holds at most 2147483647 samples");
    const int32_t n = count < 1 ? 0 : static_cast<int32_t>(count);
    float* samples = n > 0 ? new (std::nothrow) float[static_cast<size_t>(n)]() : nullptr;
    if (n > 0 && !samples)
        rb_raise(rb_eNoMemError, "no memory for the frame's samples");
    delete[] frame->samples;
    frame->samples = samples;
    frame->count = n;
}

VALUE FrameAllocate(VALUE cls)
{
    return rb_data_typed_object_wrap(cls, new FrameData, &kFrameType);
}

VALUE FrameInitialize(int argc, VALUE* argv, VALUE self)
{
    FrameData* frame = FrameOf(self);
    if (argc < 1)
        return self;
    const VALUE arg = argv[0];
    if (RB_FIXNUM_P(arg))
    {
        const long n = FIX2LONG(arg);
        if (n >= 0)
            SetCount(frame, n);
    }
    else if (RB_TYPE_P(arg, T_ARRAY))
    {
        const long n = RARRAY_LEN(arg);
        SetCount(frame, n);
        for (long i = 0; i < frame->count; ++i)
            frame->samples[i] = RubyToFloat(rb_ary_entry(arg, i), 1.0f);
    }
    else
        SetCount(frame, 0);
    return self;
}

VALUE FrameInitializeCopy(VALUE self, VALUE source)
{
    FrameData* frame = FrameOf(self);
    const FrameData* from = FrameOf(source);
    if (frame == from)
        return self;
    SetCount(frame, from->count);
    if (frame->count > 0)
        std::memcpy(frame->samples, from->samples, static_cast<size_t>(frame->count) * 4);
    return self;
}

VALUE FrameResize(VALUE self, VALUE count)
{
    FrameData* frame = FrameOf(self);
    const long n = NUM2LONG(count);
    if (n == frame->count)
        return self;
    FrameData grown;
    SetCount(&grown, n);
    const int32_t kept = std::min(grown.count, frame->count);
    if (kept > 0)
        std::memcpy(grown.samples, frame->samples, static_cast<size_t>(kept) * 4);
    delete[] frame->samples;
    *frame = grown;
    return self;
}

VALUE FrameAt(VALUE self, VALUE index)
{
    FrameData* frame = FrameOf(self);
    const long i = NUM2LONG(index);
    if (i < 0 || i >= frame->count)
        return Qnil;
    return rb_float_new(frame->samples[i]);
}

VALUE FrameSet(VALUE self, VALUE index, VALUE value)
{
    FrameData* frame = FrameOf(self);
    const long i = NUM2LONG(index);
    if (i >= 0 && i < frame->count)
        frame->samples[i] = RubyToFloat(value, 1.0f);
    return Qnil;
}

VALUE FrameToArray(VALUE self)
{
    FrameData* frame = FrameOf(self);
    const VALUE out = rb_ary_new_capa(frame->count);
    for (int32_t i = 0; i < frame->count; ++i)
        rb_ary_push(out, rb_float_new(frame->samples[i]));
    return out;
}

VALUE FrameSize(VALUE self)
{
    return INT2NUM(FrameOf(self)->count);
}

// The buffer's identity for scripts: its address as a number (0 without samples).
VALUE FrameDataId(VALUE self)
{
    return ULL2NUM(reinterpret_cast<uintptr_t>(FrameOf(self)->samples));
}

VALUE FrameFillSine(VALUE self)
{
    FrameData* frame = FrameOf(self);
    if (frame->count <= 0)
        return self;
    const float step = 6.2831855f / static_cast<float>(frame->count);
    float phase = 0.0f;
    for (int32_t i = 0; i < frame->count; ++i)
    {
        frame->samples[i] = std::sin(phase);
        phase += step;
    }
    return self;
}

VALUE FrameDump(VALUE self, VALUE)
{
    FrameData* frame = FrameOf(self);
    std::string text = std::to_string(frame->count);
    char field[64];
    for (int32_t i = 0; i < frame->count; ++i)
    {
        std::snprintf(field, sizeof field, ":%f", static_cast<double>(frame->samples[i]));
        text += field;
    }
    const VALUE out = rb_str_new(text.data(), static_cast<long>(text.size()));
    return out;
}

VALUE FrameLoad(VALUE cls, VALUE text)
{
    const char* s = rb_string_value_cstr(&text);
    const VALUE object = FrameAllocate(cls);
    FrameData* frame = FrameOf(object);
    SetCount(frame, std::atol(s));
    const char* at = std::strchr(s, ':');
    for (int32_t i = 0; i < frame->count; ++i)
    {
        frame->samples[i] = at ? static_cast<float>(std::atof(at + 1)) : 0.0f;
        if (at)
            at = std::strchr(at + 1, ':');
    }
    return object;
}
} // namespace

void DefineRubyFrameClass()
{
    const VALUE cls = rb_define_class("Frame", rb_cObject);
    rb_define_alloc_func(cls, &FrameAllocate);
    rb_define_method(cls, "initialize", &FrameInitialize, -1);
    rb_define_method(cls, "initialize_copy", &FrameInitializeCopy, 1);
    rb_define_method(cls, "resize", &FrameResize, 1);
    rb_define_method(cls, "[]", &FrameAt, 1);
    rb_define_method(cls, "[]=", &FrameSet, 2);
    rb_define_method(cls, "to_array", &FrameToArray, 0);
    rb_define_method(cls, "size", &FrameSize, 0);
    rb_define_method(cls, "data", &FrameDataId, 0);
    rb_define_method(cls, "fill_sine", &FrameFillSine, 0);
    rb_define_method(cls, "_dump", &FrameDump, 1);
    rb_define_singleton_method(cls, "_load", &FrameLoad, 1);
}
