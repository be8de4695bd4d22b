// The Frame class: a block of float samples that scripts read and write and the components
// passing audio to scripts fill. A size below zero makes an empty frame (resize), or changes
// nothing (new). The samples are read and written under the record's lock (RubyFrame.h), which
// components refilling a Frame on another thread take too.
#include "ruby/RubyFrame.h"

#include "engine/CTimedEventBase.h"
#include "ruby/RubyApi.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyEvents.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyInterp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace
{
// The samples and their count, under the record's lock. Interpreter-side code takes the lock
// only around plain C++ work: it never holds it across a call that can raise.
struct FrameData
{
    std::mutex lock;
    int32_t count = 0;
    float* samples = nullptr; // null when count is 0
};
} // namespace

struct RubyFrameRecord : FrameData
{
};

namespace
{
using Lock = std::lock_guard<std::mutex>;

void ReleaseFrame(void* p)
{
    auto* frame = static_cast<RubyFrameRecord*>(p);
    delete[] frame->samples;
    delete frame;
}

size_t FrameMemory(const void* p)
{
    const auto* frame = static_cast<const RubyFrameRecord*>(p);
    return sizeof(RubyFrameRecord) + static_cast<size_t>(frame->count) * sizeof(float);
}

const rb_data_type_t kFrameType = RubyOwnedDataType("Frame", &ReleaseFrame, &FrameMemory);

RubyFrameRecord* FrameOf(VALUE self)
{
    return static_cast<RubyFrameRecord*>(rb_check_typeddata(self, &kFrameType));
}

// Zeroed samples for a count (null below 1). Raises NoMemoryError for a count the memory cannot
// hold (no lock is held by the callers then).
float* NewSamples(long count)
{
    if (count > INT32_MAX)
        rb_raise(rb_eNoMemError, "a frame holds at most 2147483647 samples");
    if (count < 1)
        return nullptr;
    float* samples = new (std::nothrow) float[static_cast<size_t>(count)]();
    if (!samples)
        rb_raise(rb_eNoMemError, "no memory for the frame's samples");
    return samples;
}

// Puts samples (of count, at most INT32_MAX) in place of the old ones, under the lock.
void Replace(RubyFrameRecord* frame, float* samples, long count)
{
    float* old;
    {
        Lock lock(frame->lock);
        old = frame->samples;
        frame->samples = samples;
        frame->count = samples ? static_cast<int32_t>(count) : 0;
    }
    delete[] old;
}

// A copy of the samples taken under the lock, in a Ruby String (its bytes are the floats), so
// the caller builds Ruby objects from it with no lock held and nothing C++ to leak.
VALUE Snapshot(RubyFrameRecord* frame, int32_t* count)
{
    int32_t n;
    {
        Lock lock(frame->lock);
        n = frame->count;
    }
    VALUE bytes = rb_str_new(nullptr, static_cast<long>(n) * static_cast<long>(sizeof(float)));
    {
        Lock lock(frame->lock);
        n = std::min(n, frame->count);
        if (n > 0)
            std::memcpy(RSTRING_PTR(bytes), frame->samples, static_cast<size_t>(n) * sizeof(float));
    }
    *count = n;
    return bytes;
}

const float* SnapshotSamples(VALUE bytes)
{
    return reinterpret_cast<const float*>(RSTRING_PTR(bytes));
}

VALUE FrameAllocate(VALUE cls)
{
    return rb_data_typed_object_wrap(cls, new RubyFrameRecord, &kFrameType);
}

VALUE FrameInitialize(int argc, VALUE* argv, VALUE self)
{
    RubyFrameRecord* frame = FrameOf(self);
    if (argc < 1)
        return self;
    const VALUE arg = argv[0];
    if (RB_FIXNUM_P(arg))
    {
        const long n = FIX2LONG(arg);
        if (n >= 0)
            Replace(frame, NewSamples(n), n);
    }
    else if (RB_TYPE_P(arg, T_ARRAY))
    {
        const long n = RARRAY_LEN(arg);
        float* samples = NewSamples(n);
        for (long i = 0; samples && i < n; ++i)
            samples[i] = RubyToFloat(rb_ary_entry(arg, i), 1.0f);
        Replace(frame, samples, n);
    }
    else
        Replace(frame, nullptr, 0);
    return self;
}

VALUE FrameInitializeCopy(VALUE self, VALUE source)
{
    RubyFrameRecord* frame = FrameOf(self);
    RubyFrameRecord* from = FrameOf(source);
    if (frame == from)
        return self;
    int32_t n = 0;
    VALUE bytes = Snapshot(from, &n);
    float* samples = NewSamples(n);
    if (samples)
        std::memcpy(samples, SnapshotSamples(bytes), static_cast<size_t>(n) * sizeof(float));
    Replace(frame, samples, n);
    RB_GC_GUARD(bytes);
    return self;
}

VALUE FrameResize(VALUE self, VALUE count)
{
    RubyFrameRecord* frame = FrameOf(self);
    const long n = NUM2LONG(count);
    int32_t now;
    {
        Lock lock(frame->lock);
        now = frame->count;
    }
    if (n == now)
        return self;
    float* samples = NewSamples(n);
    float* old;
    {
        Lock lock(frame->lock);
        const int32_t kept = std::min<long>(n < 1 ? 0 : n, frame->count);
        if (kept > 0)
            std::memcpy(samples, frame->samples, static_cast<size_t>(kept) * sizeof(float));
        old = frame->samples;
        frame->samples = samples;
        frame->count = samples ? static_cast<int32_t>(n) : 0;
    }
    delete[] old;
    return self;
}

VALUE FrameAt(VALUE self, VALUE index)
{
    RubyFrameRecord* frame = FrameOf(self);
    const long i = NUM2LONG(index);
    float value;
    {
        Lock lock(frame->lock);
        if (i < 0 || i >= frame->count)
            return Qnil;
        value = frame->samples[i];
    }
    return rb_float_new(value);
}

VALUE FrameSet(VALUE self, VALUE index, VALUE value)
{
    RubyFrameRecord* frame = FrameOf(self);
    const long i = NUM2LONG(index);
    const float v = RubyToFloat(value, 1.0f);
    Lock lock(frame->lock);
    if (i >= 0 && i < frame->count)
        frame->samples[i] = v;
    return Qnil;
}

VALUE FrameToArray(VALUE self)
{
    int32_t n = 0;
    VALUE bytes = Snapshot(FrameOf(self), &n);
    const VALUE out = rb_ary_new_capa(n);
    for (int32_t i = 0; i < n; ++i)
        rb_ary_push(out, rb_float_new(SnapshotSamples(bytes)[i]));
    RB_GC_GUARD(bytes);
    return out;
}

VALUE FrameSize(VALUE self)
{
    RubyFrameRecord* frame = FrameOf(self);
    int32_t n;
    {
        Lock lock(frame->lock);
        n = frame->count;
    }
    return INT2NUM(n);
}

// The buffer's identity for scripts: its address as a number (0 without samples).
VALUE FrameDataId(VALUE self)
{
    RubyFrameRecord* frame = FrameOf(self);
    uintptr_t id;
    {
        Lock lock(frame->lock);
        id = reinterpret_cast<uintptr_t>(frame->samples);
    }
    return ULL2NUM(id);
}

VALUE FrameFillSine(VALUE self)
{
    RubyFrameRecord* frame = FrameOf(self);
    Lock lock(frame->lock);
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
    int32_t n = 0;
    VALUE bytes = Snapshot(FrameOf(self), &n);
    char field[64];
    std::snprintf(field, sizeof field, "%d", n);
    const VALUE out = rb_str_new_cstr(field);
    for (int32_t i = 0; i < n; ++i)
    {
        std::snprintf(field, sizeof field, ":%f", static_cast<double>(SnapshotSamples(bytes)[i]));
        rb_str_cat_cstr(out, field);
    }
    RB_GC_GUARD(bytes);
    return out;
}

VALUE FrameLoad(VALUE cls, VALUE text)
{
    const char* s = rb_string_value_cstr(&text);
    const VALUE object = FrameAllocate(cls);
    RubyFrameRecord* frame = FrameOf(object);
    const long n = std::atol(s);
    float* samples = NewSamples(n);
    const char* at = std::strchr(s, ':');
    for (long i = 0; samples && i < n; ++i)
    {
        samples[i] = at ? static_cast<float>(std::atof(at + 1)) : 0.0f;
        if (at)
            at = std::strchr(at + 1, ':');
    }
    Replace(frame, samples, n);
    return object;
}

// The interpreter's tags of small Integers, as RubyFrame.h reads them without it.
static_assert(RUBY_FIXNUM_FLAG == 1);

// The event that publishes a cell's record once its Frame exists.
class CTimedEventPublishFrame : public CTimedEventBase
{
  public:
    explicit CTimedEventPublishFrame(RubyFrameCell* cell) : CTimedEventBase(0), m_cell(cell) {}
    CString GetName() override { return "PublishFrame"; }
    void Run() override
    {
        const VALUE v = m_cell->value;
        if (v && rb_typeddata_is_kind_of(v, &kFrameType))
            m_cell->record.store(static_cast<RubyFrameRecord*>(RTYPEDDATA_DATA(v)),
                                 std::memory_order_release);
    }

  private:
    RubyFrameCell* m_cell;
};
} // namespace

RubyFrameCell* CreateRubyFrameCell()
{
    auto* cell = new RubyFrameCell;
    RubyHost* host = GetRubyHost();
    if (host->PostCreateGlobalValue(&cell->value, 2))
    {
        // A refused post leaves the event here; a dropped or completed one is deleted by the
        // post, one given up on by the interpreter thread after its run.
        auto* publish = new CTimedEventPublishFrame(cell);
        if (host->AcceptsPosts())
            host->PostRubyEvent(publish);
        else
            delete publish;
    }
    return cell;
}

void ReleaseRubyFrameCell(RubyFrameCell* cell)
{
    if (!cell)
        return;
    cell->record.store(nullptr, std::memory_order_release);
    RubyHost* host = GetRubyHost();
    if (!host->IsStarted())
    {
        delete cell; // no interpreter: the cell was never a root
        return;
    }
    auto* release = new CTimedEventFreeGlobalValue;
    release->m_pSlot = &cell->value;
    if (!host->AcceptsPosts())
    {
        delete release;
        return; // the cell may be a root: it stays
    }
    if (host->PostRubyEvent(release))
        delete cell;
}

bool RefillRubyFrame(RubyFrameRecord* record, int32_t count,
                     void (*fill)(float* samples, int32_t count, void* context), void* context)
{
    if (!record)
        return false;
    const int32_t n = std::max(count, 0);
    Lock lock(record->lock);
    if (record->count != n)
    {
        float* samples = n > 0 ? new (std::nothrow) float[static_cast<size_t>(n)]() : nullptr;
        if (n > 0 && !samples)
            return false;
        delete[] record->samples;
        record->samples = samples;
        record->count = n;
    }
    if (n > 0)
        fill(record->samples, n, context);
    return true;
}

RubySamplesKind ReadRubySamples(RubyValue value, float* out, int32_t most, int32_t* count)
{
    *count = 0;
    if (RB_SPECIAL_CONST_P(value) && !RB_FLONUM_P(value))
        return RubySamplesKind::None;
    if (RB_TYPE_P(value, T_ARRAY))
    {
        const long n = std::min<long>(RARRAY_LEN(value), std::max(most, 0));
        for (long i = 0; i < n; ++i)
        {
            const VALUE e = RARRAY_AREF(value, i);
            float v = 0.0f;
            if (RB_FLOAT_TYPE_P(e))
                v = static_cast<float>(rb_float_value(e));
            else if (RB_FIXNUM_P(e))
                v = static_cast<float>(FIX2LONG(e));
            else if (RB_TYPE_P(e, T_STRING))
            {
                // atof of a terminated copy of a bounded prefix.
                char digits[64] = {};
                std::memcpy(digits, RSTRING_PTR(e),
                            std::min<size_t>(sizeof digits - 1, RSTRING_LEN(e)));
                v = static_cast<float>(std::atof(digits));
            }
            else if (e == Qtrue)
                v = 1.0f;
            out[i] = v;
        }
        *count = static_cast<int32_t>(n);
        return RubySamplesKind::Array;
    }
    if (!IsRubyClass(value, "Frame") || !rb_typeddata_is_kind_of(value, &kFrameType))
        return RubySamplesKind::None;
    auto* frame = static_cast<RubyFrameRecord*>(RTYPEDDATA_DATA(value));
    Lock lock(frame->lock);
    const int32_t n = std::min(frame->count, std::max(most, 0));
    if (n > 0)
        std::memcpy(out, frame->samples, static_cast<size_t>(n) * sizeof(float));
    *count = n;
    return RubySamplesKind::Frame;
}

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

bool ReadRubyFrame(RubyValue value, std::vector<float>* out)
{
    if (RB_SPECIAL_CONST_P(value) || !IsRubyClass(value, "Frame") ||
        !rb_typeddata_is_kind_of(value, &kFrameType))
        return false;
    auto* frame = static_cast<RubyFrameRecord*>(RTYPEDDATA_DATA(value));
    Lock lock(frame->lock);
    out->assign(frame->samples, frame->samples + frame->count);
    return true;
}
