// The RubyEdit methods beyond output and time: values sent to the component's own inputs,
// watches, redraws, keys, view questions, scheduled method calls and the
// requests to the window side. They run on the interpreter thread while the component's poster
// waits; what the engine must do is queued with the host (QueueTimedEvent, QueueTimedTrigger)
// and reaches the scheduler after the run.
//
// Ruby raises by longjmp: every native here does the calls that can raise (type checks,
// to_s, the index of a connector reference) before it makes any C++ object with a destructor.
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "gui/GuiValues.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "ruby/RubyApi.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyHost.h"
#include "schematic/CInstCustom.h"

// After the others: it brings the interpreter's headers, which redefine memcpy and more.
#include "components/ruby/RubyEditNative.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
std::atomic<RubyKeyStateProbe> g_keyProbe{nullptr};

// A connector argument: a RubyEditConnector gives its index, an Integer (or Float) its value,
// a String the first connector with that label (-1 when none); anything else raises a
// TypeError.
int ConnectorIndexOf(CInstRubyEdit* c, VALUE v, bool input)
{
    const VALUE connectorClass = GetRubyHost()->GetClass(10);
    if (connectorClass && connectorClass != Qnil && RTEST(rb_obj_is_kind_of(v, connectorClass)))
        return RubyToInt(rb_funcall(v, rb_intern("index"), 0));
    if (RB_INTEGER_TYPE_P(v) || RB_FLOAT_TYPE_P(v))
        return RubyToInt(v);
    Check_Type(v, T_STRING);
    const CString label = RubyStringBytes(v);
    return input ? c->InputIndexOfLabel(label) : c->OutputIndexOfLabel(label);
}

// A view argument that may be left out: nil and false mean input 0.
int ViewIndexOf(CInstRubyEdit* c, int argc, VALUE* argv, int position)
{
    if (argc <= position || argv[position] == Qnil || argv[position] == Qfalse)
        return 0;
    return ConnectorIndexOf(c, argv[position], true);
}

CInstInput* ValidInput(CInstRubyEdit* c, int index)
{
    if (index < 0 || index >= c->GetInputCount())
        return nullptr;
    return c->m_inputs[static_cast<size_t>(index)];
}

// input value | in, value | in, value, time: the value arrives at the component's own input
// as an event after the run.
VALUE InputNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    if (argc < 1)
        return Qnil;
    int index = 0;
    VALUE value = argv[0];
    if (argc >= 2)
    {
        index = ConnectorIndexOf(c, argv[0], true);
        value = argv[1];
    }
    CSynth* engine = c->GetSynth();
    if (!engine || index < 0)
        return Qnil;
    const double time = argc >= 3 ? RubyToDouble(argv[2]) : engine->GetSchedulerTime();
    const auto key = static_cast<int32_t>(c->NewStamp());
    c->HoldValue(key, value);
    auto* event = new CTimedEventValue;
    event->m_keep = true;
    event->m_pTargetComponent = c;
    event->m_connectorIndex = static_cast<int16_t>(index);
    event->m_value = value;
    event->m_key = key;
    event->m_time = time;
    GetRubyHost()->QueueTimedEvent(event);
    return Qnil;
}

// The text of a watched value: "nil", "false", else to_s under protection (false when it
// raised).
bool WatchTextOf(VALUE v, CString* text)
{
    if (v == Qnil)
    {
        *text = "nil";
        return true;
    }
    if (v == Qfalse)
    {
        *text = "false";
        return true;
    }
    int state = 0;
    const VALUE s = ProtectedToS(v, &state);
    if (state != 0)
    {
        rb_set_errinfo(Qnil);
        return false;
    }
    *text = RubyStringBytes(s);
    return true;
}

VALUE WatchNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    if (argc < 1)
        return Qnil;
    const VALUE name = argc >= 2 ? argv[0] : Qnil;
    const VALUE value = argc >= 2 ? argv[1] : argv[0];
    if (value == Qundef)
        return Qnil;
    CString text;
    if (!WatchTextOf(value, &text))
        return Qnil;
    CString nameText;
    if (name != Qnil)
    {
        int state = 0;
        const VALUE s = ProtectedToS(name, &state);
        if (state != 0)
            rb_set_errinfo(Qnil);
        else
            nameText = RubyStringBytes(s);
    }
    c->SetWatch(nameText, text);
    c->RedrawStatusPanel();
    return Qnil;
}

VALUE RedrawNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    CInstInput* view = ValidInput(c, ViewIndexOf(c, argc, argv, 0));
    if (!view)
        return Qnil;
    Gdiplus::RectF area;
    if (argc >= 2 && RubyArrayToRect(&area, argv[1], 1.0f))
        view->R2L_InvalidateRect(c->NewStamp(), &area);
    else
        view->R2L_Invalidate(c->NewStamp());
    return Qnil;
}

// captureMouse [view] | releaseMouse [view]: the engine's capture holder and list change (even
// for an index that names no input), then the view's chain is told. Without an engine: nothing.
VALUE CaptureMouseNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    CSynth* engine = c->GetSynth();
    if (!engine)
        return Qnil;
    engine->SetMouseCaptureComponent(c);
    engine->AddMouseCapture(c);
    if (CInstInput* view = ValidInput(c, ViewIndexOf(c, argc, argv, 0)))
        view->R2L_SetMouseCapture(c->NewStamp(), nullptr);
    return Qnil;
}

VALUE ReleaseMouseNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    CSynth* engine = c->GetSynth();
    if (!engine)
        return Qnil;
    engine->SetMouseCaptureComponent(nullptr);
    engine->RemoveMouseCapture(c);
    if (CInstInput* view = ValidInput(c, ViewIndexOf(c, argc, argv, 0)))
        view->R2L_ClearMouseCapture(c->NewStamp());
    return Qnil;
}

VALUE IsKeyPressedNative(VALUE self, VALUE key)
{
    CInstRubyEdit* c = RubyEditOf(self);
    int code = 0;
    if (RB_TYPE_P(key, T_STRING))
    {
        const CString text = RubyStringBytes(key);
        code = RubyKeyCodeOf(text);
    }
    else
        code = RubyToInt(key);
    if (code <= 0)
        return Qfalse;
    RubyKeyStateProbe probe = g_keyProbe.load();
    return probe && probe(c, code) ? Qtrue : Qfalse;
}

VALUE ViewAreaPair(int argc, VALUE* argv, VALUE self, bool size)
{
    CInstRubyEdit* c = RubyEditOf(self);
    CInstInput* view = ValidInput(c, ViewIndexOf(c, argc, argv, 0));
    if (!view)
        return Qnil;
    const ViewArea* area = view->R2L_GetViewArea(c->NewStamp());
    if (!area)
        return Qnil;
    const double a = size ? area->width : area->x;
    const double b = size ? area->height : area->y;
    return rb_assoc_new(rb_float_new(a), rb_float_new(b));
}

VALUE GetViewSizeNative(int argc, VALUE* argv, VALUE self)
{
    return ViewAreaPair(argc, argv, self, true);
}

VALUE GetViewPosNative(int argc, VALUE* argv, VALUE self)
{
    return ViewAreaPair(argc, argv, self, false);
}

VALUE ClearEventsNative(int, VALUE*, VALUE self)
{
    RubyEditOf(self)->ClearEvents();
    return Qnil;
}

VALUE SetViewSizeNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    if (argc < 1)
        return Qnil;
    const int index = argc >= 2 ? ViewIndexOf(c, argc, argv, 0) : 0;
    const VALUE size = argc >= 2 ? argv[1] : argv[0];
    if (!RB_TYPE_P(size, T_ARRAY) || RARRAY_LEN(size) < 2)
        return Qnil;
    const long first = RARRAY_LEN(size) >= 4 ? 2 : 0;
    CSynth* engine = c->GetSynth();
    if (!engine || !ValidInput(c, index))
        return Qnil;
    auto* event = new CTimedEventSetViewSize;
    event->m_keep = true;
    event->m_time = engine->GetSchedulerTime();
    event->m_pTargetComponent = c;
    event->m_inputIndex = index;
    event->m_stamp = c->NewStamp();
    event->m_width = static_cast<float>(RubyToDouble(rb_ary_entry(size, first)));
    event->m_height = static_cast<float>(RubyToDouble(rb_ary_entry(size, first + 1)));
    GetRubyHost()->QueueTimedTrigger(event);
    return Qnil;
}

VALUE ShowInParentNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    if (argc < 1)
        return Qnil;
    const VALUE flag = argc >= 2 ? argv[1] : argv[0];
    if (flag != Qtrue && flag != Qfalse)
        return Qnil;
    const int index = argc >= 2 ? ViewIndexOf(c, argc, argv, 0) : 0;
    CSynth* engine = c->GetSynth();
    if (!engine || !ValidInput(c, index))
        return Qnil;
    auto* event = new CTimedEventSetShowInParent;
    event->m_keep = true;
    event->m_time = engine->GetSchedulerTime();
    event->m_pTargetComponent = c;
    event->m_inputIndex = index;
    event->m_stamp = c->NewStamp();
    event->m_show = flag == Qtrue;
    GetRubyHost()->QueueTimedTrigger(event);
    return Qnil;
}

// scheduleMethod name, [arguments...], time: the method is called with the arguments when the
// time comes; the arguments are held until then.
VALUE ScheduleMethodNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    if (argc < 2)
        return Qnil;
    const double time = RubyToDouble(argv[argc - 1]);
    const VALUE args = rb_ary_new_from_values(argc - 2, argv + 1);
    const auto key = static_cast<int32_t>(c->NewStamp());
    c->HoldValue(key, args);
    const CString name = RubyToCString(argv[0]);
    if (name.GetLength() == 0)
    {
        c->ReleaseHeldValue(key);
        return Qnil;
    }
    auto* event = new CTimedEventScheduledMethod;
    event->m_keep = true;
    event->m_pTargetComponent = c;
    event->m_methodName = name;
    event->m_args = args;
    event->m_key = key;
    event->m_time = time;
    GetRubyHost()->QueueTimedEvent(event);
    return Qnil;
}

// The view, id and the arguments common to both window requests; false when one fails.
bool RequestStart(CInstRubyEdit* c, int argc, VALUE* argv, int least, int* view, int* id)
{
    if (!c->GetSynth() || argc < least)
        return false;
    *view = ViewIndexOf(c, argc, argv, 0);
    if (!ValidInput(c, *view))
        return false;
    *id = RubyToInt(argv[1]);
    return true;
}

VALUE CreateDropListNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    int view = 0, id = 0;
    if (!RequestStart(c, argc, argv, 4, &view, &id))
        return Qfalse;
    Gdiplus::PointF at;
    if (!RubyArrayToPoint(&at, argv[2], 1.0f))
        return Qfalse;
    auto* event = new CTimedEventCreateDropList;
    event->m_keep = true;
    event->m_time = c->GetSynth()->GetSchedulerTime();
    event->m_pTargetComponent = c;
    event->m_inputIndex = view;
    event->m_id = id;
    event->m_x = at.X;
    event->m_y = at.Y;
    event->m_items = RubyToCString(argv[3]);
    if (argc >= 5)
        event->m_selected = RubyToInt(argv[4]);
    if (argc >= 6)
        event->m_style = RubyToCString(argv[5]);
    if (argc >= 7)
    {
        if (RB_TYPE_P(argv[6], T_ARRAY))
            RubyArrayToIntVector(event->m_disabled, argv[6]);
        else if (RubyToInt(argv[6]) >= 0)
            event->m_disabled.push_back(RubyToInt(argv[6]));
    }
    GetRubyHost()->QueueTimedTrigger(event);
    return Qtrue;
}

VALUE CreateEditNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    int view = 0, id = 0;
    if (!RequestStart(c, argc, argv, 3, &view, &id))
        return Qfalse;
    Gdiplus::RectF area;
    if (!RubyArrayToRect(&area, argv[2], 1.0f))
        return Qfalse;
    uint32_t argb[2] = {0xFF000000u, 0xFFFFFFFFu};
    for (int i = 0; i < 2; ++i)
        if (argc > 5 + i && IsRubyClass(argv[5 + i], "Color"))
        {
            RubyMethodCallRecord record;
            record.receiver = argv[5 + i];
            record.method = rb_intern("argb");
            int state = 0;
            const VALUE v = ProtectedMethodCall(&record, &state);
            if (state != 0)
                rb_set_errinfo(Qnil);
            else
                argb[i] = static_cast<uint32_t>(static_cast<int64_t>(RubyToDouble(v)));
        }
    // Read before anything that a raise would leave behind; copied into the event.
    const Gdiplus::Font* font =
        argc >= 5 && IsRubyClass(argv[4], "Font") ? RubyToFont(argv[4]) : nullptr;
    auto* event = new CTimedEventCreateEdit;
    event->m_keep = true;
    event->m_time = c->GetSynth()->GetSchedulerTime();
    event->m_pTargetComponent = c;
    event->m_inputIndex = view;
    event->m_id = id;
    event->m_x = area.X;
    event->m_y = area.Y;
    event->m_width = area.Width;
    event->m_height = area.Height;
    if (argc >= 4)
        event->m_text = RubyToCString(argv[3]);
    if (font)
        event->m_pFont.reset(font->Clone());
    event->m_textArgb = argb[0];
    event->m_backArgb = argb[1];
    event->m_multiLine = argc >= 8 && argv[7] == Qtrue;
    event->m_password = argc >= 9 && argv[8] == Qtrue;
    GetRubyHost()->QueueTimedTrigger(event);
    return Qtrue;
}

// CustomModule wraps a module the component does not own: no free function, no marking.
const rb_data_type_t kCustomModuleType = []
{
    rb_data_type_t type = {};
    type.wrap_struct_name = "CustomModule";
    return type;
}();

VALUE ParentNative(VALUE self)
{
    CInstRubyEdit* c = RubyEditOf(self);
    const VALUE cls = rb_const_get(rb_cObject, rb_intern("CustomModule"));
    return rb_data_typed_object_wrap(cls, c->GetParent(), &kCustomModuleType);
}

VALUE ModuleCaptionNative(VALUE self)
{
    auto* module = static_cast<CInstCustom*>(rb_check_typeddata(self, &kCustomModuleType));
    return module ? CStringToRuby(module->m_caption) : CStringToRuby("");
}
} // namespace

void SetRubyKeyStateProbe(RubyKeyStateProbe probe)
{
    g_keyProbe.store(probe);
}

int RubyKeyCodeOf(const CString& text)
{
    const char* s = text.GetString();
    const int number = std::atoi(s);
    if (number != 0)
        return number;
    if (text.GetLength() == 0)
        return 0;
    std::string upper(s);
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto has = [&](const char* word) { return upper.find(word) != std::string::npos; };
    if (has("CTRL") || has("CONTROL"))
        return 17;
    if (has("SHIFT"))
        return 16;
    if (has("ALT"))
        return 18;
    if (has("SPACE"))
        return 32;
    if (has("RETURN") || has("ENTER"))
        return 13;
    if (upper == "UP" || upper == "ARROW UP")
        return 38;
    if (upper == "DOWN" || upper == "ARROW DOWN")
        return 40;
    if (upper == "LEFT" || upper == "ARROW LEFT")
        return 37;
    if (upper == "RIGHT" || upper == "ARROW RIGHT")
        return 39;
    // The key of the first character when typing it needs Shift (on a US layout): capital
    // letters and the shifted digit row. Everything else tests no key.
    const char first = upper[0];
    if (first >= 'A' && first <= 'Z')
        return first;
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    if (const char* at = std::strchr(kShiftedDigits, first); at && first != '\0')
        return '0' + static_cast<int>(at - kShiftedDigits);
    return 0;
}

void DefineRubyEditMethods(VALUE cls)
{
    rb_define_method(cls, "input", &InputNative, -1);
    rb_define_method(cls, "watch", &WatchNative, -1);
    rb_define_method(cls, "redraw", &RedrawNative, -1);
    rb_define_method(cls, "captureMouse", &CaptureMouseNative, -1);
    rb_define_method(cls, "releaseMouse", &ReleaseMouseNative, -1);
    rb_define_method(cls, "isKeyPressed", &IsKeyPressedNative, 1);
    rb_define_method(cls, "getViewSize", &GetViewSizeNative, -1);
    rb_define_method(cls, "clearEvents", &ClearEventsNative, -1);
    rb_define_method(cls, "setViewSize", &SetViewSizeNative, -1);
    rb_define_method(cls, "showInParent", &ShowInParentNative, -1);
    rb_define_method(cls, "scheduleMethod", &ScheduleMethodNative, -1);
    rb_define_method(cls, "getViewPos", &GetViewPosNative, -1);
    rb_define_method(cls, "parent", &ParentNative, 0);
    rb_define_method(cls, "createEdit", &CreateEditNative, -1);
    rb_define_method(cls, "createDropList", &CreateDropListNative, -1);
}

void DefineCustomModuleClass()
{
    const VALUE cls = rb_define_class("CustomModule", rb_cObject);
    rb_undef_alloc_func(cls);
    rb_define_method(cls, "caption", &ModuleCaptionNative, 0);
}
