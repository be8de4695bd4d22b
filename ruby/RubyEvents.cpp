#include "ruby/RubyEvents.h"

#include "ruby/RubyConvert.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyInterp.h"

void CTimedEventRunRubyCode::Run()
{
    if (m_source.GetLength() == 0)
        return;
    int state = 0;
    EvalRubySource(m_source, &state);
    if (state != 0)
        rb_set_errinfo(Qnil);
}

void CTimedEventRunRubyToS::Run()
{
    int state = 0;
    VALUE s = ProtectedToS(m_value, &state);
    if (!m_pOut)
        return;
    if (state != 0)
    {
        rb_set_errinfo(Qnil);
        *m_pOut = CString();
        return;
    }
    *m_pOut = RB_TYPE_P(s, T_STRING) ? RubyToCString(s) : CString();
}

void CTimedEventCreateGlobalValue::Run()
{
    if (!m_pSlot)
        return;
    switch (m_valueKind)
    {
    case 0:
        *m_pSlot = rb_float_new(0.0);
        break;
    case 1:
        *m_pSlot = rb_ary_new();
        break;
    case 2:
    {
        // An empty Frame, when the Frame class is defined.
        const ID frame = rb_intern("Frame");
        if (!rb_const_defined(rb_cObject, frame))
            return;
        int state = 0;
        VALUE cls = rb_const_get(rb_cObject, frame);
        VALUE object =
            rb_protect([](VALUE c) { return rb_class_new_instance(0, nullptr, c); }, cls, &state);
        if (state != 0)
        {
            rb_set_errinfo(Qnil);
            return;
        }
        *m_pSlot = object;
        break;
    }
    default:
        return;
    }
    rb_gc_register_address(m_pSlot);
}

void CTimedEventFreeGlobalValue::Run()
{
    if (m_pSlot)
        rb_gc_unregister_address(m_pSlot);
}

bool RubyHost::PostCreateGlobalValue(RubyValue* slot, int16_t kind)
{
    auto* event = new CTimedEventCreateGlobalValue;
    event->m_valueKind = kind;
    event->m_pSlot = slot;
    // A refused post would leave the event with its caller, which is this function; a dropped
    // or completed one is deleted by the post.
    if (!AcceptsPosts())
    {
        delete event;
        return false;
    }
    return PostRubyEvent(event);
}
