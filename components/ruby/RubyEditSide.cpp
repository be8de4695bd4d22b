// The Ruby component's interpreter-thread side and the RubyEdit class that scripts see as
// self. Every call into the script goes through rb_protect; the frames that call protected
// bodies hold C++ objects only across the protected call itself (which returns normally), never
// across an API call that can raise.
//
// A call into a script method is limited in time by running it on a fresh Ruby thread that the
// interpreter thread joins for the limit (ostvRunMethodTimeout). The native call it makes is
// named by a token of a registry of calls in progress, not by an address, so a script that
// calls the private method itself reaches nothing but a live call (or nil).
#include "components/ruby/CInstRubyEdit.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "gui/GuiValues.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/gdiplus/Font.h"
#include "platform/gdiplus/Pen.h"
#include "platform/text/IntegerConversion.h"
#include "platform/text/Numbers.h"
#include "ruby/RubyApi.h"
#include "ruby/RubyConvert.h"
#include "ruby/RubyDrawing.h"
#include "ruby/RubyDrawingNative.h"
#include "ruby/RubyEvents.h"
#include "ruby/RubyHost.h"
#include "ruby/RubyInterp.h"
#include "ruby/RubyMidi.h"

// After the others: it brings the interpreter's headers, which redefine memcpy and more.
#include "components/ruby/RubyEditNative.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
std::mutex g_callsMutex;
std::unordered_map<long, RubyMethodCallRecord*> g_calls;
long g_nextToken = 1;

rb_data_type_t MakeRubyEditType()
{
    rb_data_type_t type = {};
    // No free function: the object never owns its component (a released component is
    // deleted by its cleanup, CleanupRubySide; a deleted one detaches the object first).
    type.wrap_struct_name = "RubyEdit";
    return type;
}
const rb_data_type_t kRubyEditType = MakeRubyEditType();

// The component of a RubyEdit receiver (raises a TypeError for any other object: no C++ object
// is alive in the native methods that call this).
CInstRubyEdit* ComponentOf(VALUE self)
{
    auto* component = static_cast<CInstRubyEdit*>(rb_check_typeddata(self, &kRubyEditType));
    if (!component)
        rb_raise(rb_eRuntimeError, "the component of this object is gone");
    return component;
}

} // namespace

CInstRubyEdit* RubyEditOf(VALUE self)
{
    return ComponentOf(self);
}

namespace
{
VALUE RunMethodNative(VALUE, VALUE token)
{
    if (!RB_FIXNUM_P(token))
        return Qnil;
    RubyMethodCallRecord* record = nullptr;
    {
        std::lock_guard lock(g_callsMutex);
        auto it = g_calls.find(FIX2LONG(token));
        if (it != g_calls.end())
            record = it->second;
    }
    if (!record)
        return Qnil;
    if (record->argCount <= 0)
        return rb_funcall(record->receiver, record->method, 0);
    return rb_funcallv(record->receiver, record->method, record->argCount, record->args);
}

VALUE SetTimeoutNative(VALUE self, VALUE ms)
{
    CInstRubyEdit* c = ComponentOf(self);
    const int32_t n = RubyToInt(ms);
    c->m_methodTimeoutMs = (n < 0 || RB_TYPE_P(ms, T_STRING)) ? CInstRubyEdit::kUseAppTimeout : n;
    return INT2NUM(c->GetMethodTimeoutInForce());
}

VALUE TimeoutNative(VALUE self)
{
    return INT2NUM(ComponentOf(self)->GetMethodTimeoutInForce());
}

VALUE SetupInputVariablesNative(int, VALUE*, VALUE self)
{
    ComponentOf(self)->SetRubyInstanceVariables();
    return Qnil;
}

VALUE ClearErrorsNative(int, VALUE*, VALUE self)
{
    ComponentOf(self)->ClearErrors();
    return Qnil;
}

VALUE CaptionNative(VALUE self)
{
    return CStringToRuby(ComponentOf(self)->m_caption);
}

constexpr char kRubyEditSource[] =
    "class RubyEdit\n"
    " def doSave\n  Marshal.dump([@ins, @outs, saveState])\n end\n"
    " def doLoad(data)\n"
    "  return unless data.is_a?(String)\n"
    "  arrays = Marshal.load(data)\n"
    "  $intern_ins = arrays[0]\n"
    "  $intern_outs = arrays[1]\n"
    "  $intern_in = $intern_ins[0] if $intern_ins.is_a?(Array)\n"
    "  if respond_to?(:init)\n   begin\n    setupInputVariables\n    init\n   rescue Exception\n   "
    "end\n  end\n"
    "  loadState(arrays[2]) if arrays.size > 2\n"
    " end\n"
    " def saveState\n end\n"
    " def loadState(v)\n end\n"
    " def parse(t, f)\n end\n"
    " def methodArgCount(m)\n  respond_to?(m) ? method(m).arity : -999\n end\n"
    " def marshal_dump\n end\n"
    " def marshal_load(v)\n end\n"
    " def ostvRunMethodTimeout(data, timeout)\n"
    "  t = Thread.new do\n   Thread.current.report_on_exception = false\n   "
    "send(\"ostvRunMethod\", data)\n  end\n"
    "  t.priority = 100\n"
    "  t.join(timeout) ? [t.value] : t.kill\n"
    " end\n"
    " def ostvEvalProc(proc)\n  instance_eval(&proc)\n end\n"
    " def ostvUndefScript\n  instance_eval do \n methods(false).each { |name| eval \"undef "
    "#{name}\" } \n end\n end\n"
    " def ostvDefineStateMethods\n  instance_eval do \n def saveState \n end \n def loadState v "
    "\n end \n end\n end\n"
    " def ostvDefinedEvent\n  instance_eval do \n defined? event \n end\n end\n"
    " def ostvDefinedInit\n  instance_eval do \n defined? init \n end\n end\n"
    " private :doLoad, :doSave, :setupInputVariables, :clearErrors, :ostvEvalProc, "
    ":ostvRunMethodTimeout, :ostvRunMethod, :ostvUndefScript, :ostvDefineStateMethods, "
    ":ostvDefinedEvent, :ostvDefinedInit\n"
    "end\n"
    "class RubyEditConnector\n"
    " include Comparable\n"
    " def initialize(i, s)\n  @index = i\n  @name = s\n end\n"
    " def index\n  @index\n end\n"
    " def name\n  @name\n end\n"
    " def ==(v)\n  @index == v || @name == v\n end\n"
    " def coerce(v)\n  [RubyEditConnector.new(v, \"\"), self]\n end\n"
    " def <=>(v)\n"
    "  if v.is_a?(RubyEditConnector) then @index <=> v.index\n"
    "  elsif v.is_a?(Numeric) then @index <=> v\n"
    "  else a, b = v.coerce(self); a <=> b\n  end\n"
    " rescue Exception\n  nil\n"
    " end\n"
    " %w[+ - * /].each do |op|\n"
    "  define_method(op) do |v|\n"
    "   if v.is_a?(RubyEditConnector) then @index.send(op, v.index)\n"
    "   elsif v.is_a?(Numeric) then @index.send(op, v)\n"
    "   else a, b = v.coerce(self); a.index.send(op, b.index)\n   end\n"
    "  end\n"
    " end\n"
    "end\n";

// The text from the start of s up to its first CR or LF.
std::string FirstLine(std::string s)
{
    const size_t end = s.find_first_of("\r\n");
    return end == std::string::npos ? s : s.substr(0, end);
}

VALUE ConstructWrapper(VALUE component)
{
    return rb_data_typed_object_wrap(GetRubyHost()->GetClass(0), reinterpret_cast<void*>(component),
                                     &kRubyEditType);
}
} // namespace

void DefineRubyEditOutput(VALUE cls);

// The instance variable a connector label names ("@" + label), or empty: labels "in", "ins"
// and "outs" name none, and a label that is not a plain variable name is never interned (labels
// reach Ruby through rb_intern only, never through evaluated text).
static std::string LabelVariableName(const CString& label)
{
    if (label.GetLength() == 0 || label == CString("in") || label == CString("ins") ||
        label == CString("outs"))
        return std::string();
    std::string name = std::string("@") + label.GetString();
    for (size_t k = 1; k < name.size(); ++k)
    {
        const unsigned char ch = static_cast<unsigned char>(name[k]);
        if (!(std::isalnum(ch) || ch == '_' || ch >= 0x80) || (k == 1 && std::isdigit(ch)))
            return std::string();
    }
    return name;
}

void DefineRubyEditClass()
{
    VALUE cls = rb_define_class("RubyEdit", rb_cObject);
    rb_undef_alloc_func(cls);
    rb_define_method(cls, "caption", &CaptionNative, 0);
    rb_define_method(cls, "setupInputVariables", &SetupInputVariablesNative, -1);
    rb_define_method(cls, "clearErrors", &ClearErrorsNative, -1);
    rb_define_method(cls, "ostvRunMethod", &RunMethodNative, 1);
    rb_define_method(cls, "setTimeout", &SetTimeoutNative, 1);
    rb_define_method(cls, "timeout", &TimeoutNative, 0);
    DefineRubyEditOutput(cls);
    DefineRubyEditMethods(cls);
    int state = 0;
    EvalRubySource(kRubyEditSource, &state);
    if (state != 0)
        rb_set_errinfo(Qnil);
}

void RubyComponentTimedOut(CInst* component)
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(component))
        c->SetTimedOut(true, true);
}

RubyValue CInstRubyEdit::CallWithTimeLimit(RubyId method, int count, const RubyValue* args,
                                           int* state)
{
    RubyMethodCallRecord record;
    record.receiver = m_rubyThis;
    record.method = method;
    record.argCount = count;
    for (int i = 0; i < count && i < 8; ++i)
        record.args[i] = args[i];
    const int32_t limit = IsExportedRunMode() ? 0 : GetMethodTimeoutInForce();
    if (limit <= 0)
        return ProtectedMethodCall(&record, state);
    long token;
    {
        std::lock_guard lock(g_callsMutex);
        token = g_nextToken++;
        g_calls[token] = &record;
    }
    RubyMethodCallRecord outer;
    outer.receiver = m_rubyThis;
    outer.method = rb_intern("ostvRunMethodTimeout");
    outer.argCount = 2;
    outer.args[0] = LONG2FIX(token);
    outer.args[1] = rb_float_new(static_cast<float>(limit) * 0.001f);
    VALUE result = ProtectedMethodCall(&outer, state);
    {
        std::lock_guard lock(g_callsMutex);
        g_calls.erase(token);
    }
    if (*state != 0)
        return Qnil;
    if (RB_TYPE_P(result, T_ARRAY))
        return rb_ary_entry(result, 0);
    SetTimedOut(true, true);
    return result;
}

void CInstRubyEdit::CreateRubyValues()
{
    if (m_bRubyValuesCreated)
        return;
    m_bRubyValuesCreated = true;
    // The fields live in C++ memory, which the collector does not scan: they become roots
    // before the first allocation, or the next one could collect what the previous made.
    RegisterRubyRoots();
    m_rubyOuts = rb_ary_new();
    m_rubyIns = rb_ary_new();
    m_rubyHeld = rb_hash_new();
    m_rubyIn = Qnil;
    for (size_t i = 0; i < m_inputs.size(); ++i)
    {
        VALUE v = Qnil;
        switch (m_inputs[i]->GetType())
        {
        case kConnectorTypeString:
            v = CStringToRuby("");
            break;
        case kConnectorTypeFloat:
            v = rb_float_new(0.0);
            break;
        case kConnectorTypeInt:
            v = INT2FIX(0);
            break;
        case kConnectorTypeBoolean:
            v = Qfalse;
            break;
        case kConnectorTypeFloatArray:
        case kConnectorTypeIntArray:
        case kConnectorTypeStringArray:
            v = rb_ary_new();
            break;
        default:
            break;
        }
        rb_ary_store(m_rubyIns, static_cast<long>(i), v);
        m_rubyIn = rb_ary_entry(m_rubyIns, 0);
    }
}

void CInstRubyEdit::RegisterRubyRoots()
{
    if (m_bGlobalsRegistered)
        return;
    m_bGlobalsRegistered = true;
    for (VALUE* slot : {&m_rubyThis, &m_rubyIn, &m_rubyIns, &m_rubyOuts, &m_rubyHeld, &m_rubyProc})
    {
        if (!*slot)
            *slot = Qnil;
        rb_gc_register_address(slot);
    }
}

void CInstRubyEdit::BindRubyGlobals()
{
    RegisterRubyRoots();
    if (!m_rubyThis || m_rubyThis == Qnil)
    {
        int state = 0;
        m_rubyThis = rb_protect(&ConstructWrapper, reinterpret_cast<VALUE>(this), &state);
        if (state != 0)
        {
            rb_set_errinfo(Qnil);
            m_rubyThis = Qnil;
        }
    }
    rb_gv_set("$intern_this", m_rubyThis);
    rb_gv_set("$intern_in", m_rubyIn);
    rb_gv_set("$intern_ins", m_rubyIns);
    rb_gv_set("$intern_outs", m_rubyOuts);
    rb_gv_set("$intern_fouts", m_rubyHeld);
}

void CInstRubyEdit::SetRubyInstanceVariables()
{
    if (m_inputs.empty() || !m_rubyIns || !RB_TYPE_P(m_rubyIns, T_ARRAY) || m_rubyThis == Qnil)
        return;
    rb_ivar_set(m_rubyThis, rb_intern("@in"), m_rubyIn);
    rb_ivar_set(m_rubyThis, rb_intern("@ins"), m_rubyIns);
    rb_ivar_set(m_rubyThis, rb_intern("@outs"), m_rubyOuts);
    rb_ivar_set(m_rubyThis, rb_intern("@this"), m_rubyThis);
    // Labels name instance variables through rb_intern, never through evaluated text. A label
    // that is no valid variable name is skipped.
    auto bind = [&](const CString& label, VALUE array, long i)
    {
        const std::string name = LabelVariableName(label);
        if (!name.empty())
            rb_ivar_set(m_rubyThis, rb_intern(name.c_str()), rb_ary_entry(array, i));
    };
    for (size_t i = 0; i < m_inputs.size() && static_cast<long>(i) < RARRAY_LEN(m_rubyIns); ++i)
        bind(m_inputs[i]->m_label, m_rubyIns, static_cast<long>(i));
    if (RB_TYPE_P(m_rubyOuts, T_ARRAY))
        for (size_t i = 0; i < m_outputs.size() && static_cast<long>(i) < RARRAY_LEN(m_rubyOuts);
             ++i)
            bind(m_outputs[i]->m_label, m_rubyOuts, static_cast<long>(i));
}

void CInstRubyEdit::CleanupRubySide()
{
    // The object lets go of the component now rather than when the collector frees it: the
    // collector scans the interpreter thread's stack conservatively, and a stale copy of the
    // reference could keep a released component alive for any time. A script that kept the
    // object gets an error from its methods from here on.
    DetachRubySide();
    if (m_bCleanedUp)
        GetRubyHost()->DeleteBeforeNextRun(this);
    if (!IsEngineShuttingDown())
        rb_gc_start();
}

void DetachRubyRoots(RubyRootSlots& roots)
{
    if (roots.self && roots.self != Qnil)
        RTYPEDDATA_DATA(roots.self) = nullptr;
    rb_gv_set("$intern_this", Qnil);
    for (VALUE* slot : {&roots.self, &roots.in, &roots.ins, &roots.outs, &roots.held, &roots.proc})
        rb_gc_unregister_address(slot);
    roots.self = Qnil;
    roots.proc = Qnil;
}

void CInstRubyEdit::DetachRubySide()
{
    // The object is made only after the roots are registered: without them there is none.
    if (m_bGlobalsRegistered)
        DetachRubyRoots(*m_pRoots);
    else
        rb_gv_set("$intern_this", Qnil);
    m_bGlobalsRegistered = false;
}

void CInstRubyEdit::ReportRubyError(const CString& methodName)
{
    VALUE err = rb_errinfo();
    if (err == Qfalse || err == Qnil)
        return;
    std::string message = RubyToCString(err).GetString();
    std::string location;
    int state = 0;
    RubyMethodCallRecord record;
    record.receiver = err;
    record.method = rb_intern("backtrace");
    VALUE trace = ProtectedMethodCall(&record, &state);
    if (state == 0 && RB_TYPE_P(trace, T_ARRAY) && RARRAY_LEN(trace) > 0)
        location = RubyToCString(rb_ary_entry(trace, 0)).GetString();
    rb_set_errinfo(Qnil);
    int line = -1;
    if (location.rfind("eval:", 0) == 0)
        line = std::atoi(location.c_str() + 5) - 3;
    if (message.rfind("eval:", 0) == 0)
    {
        message.erase(0, 5);
        if (line < 0)
            line = std::atoi(message.c_str()) - 3;
        const size_t colon = message.find(':');
        message.erase(0, colon == std::string::npos ? message.size()
                                                    : std::min(message.size(), colon + 2));
    }
    message = FirstLine(message);
    const size_t rubyEdit = message.find("for #<RubyEdit");
    if (rubyEdit != std::string::npos)
    {
        const size_t close = message.find('>', rubyEdit);
        message.erase(rubyEdit,
                      close == std::string::npos ? std::string::npos : close - rubyEdit + 1);
    }
    while (!message.empty() && (message.back() == '>' || message.back() == '^'))
        message.pop_back();
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    size_t lead = 0;
    while (lead < message.size() && std::isspace(static_cast<unsigned char>(message[lead])))
        ++lead;
    message.erase(0, lead);
    if (line >= 0)
        message = "Line " + std::to_string(line + 1) + ": " + message;
    if (methodName.GetLength() != 0)
        message += std::string(" (in method '") + methodName.GetString() + "')";
    SetErrorText(CString(message.c_str(), static_cast<int>(message.size())), line);
}

int CInstRubyEdit::GetMethodArity(const CString& name)
{
    RubyMethodCallRecord record;
    record.receiver = m_rubyThis;
    record.method = rb_intern("methodArgCount");
    record.argCount = 1;
    record.args[0] = CStringToRuby(name);
    int state = 0;
    VALUE r = ProtectedMethodCall(&record, &state);
    if (state != 0)
    {
        rb_set_errinfo(Qnil);
        return 0;
    }
    return RB_FIXNUM_P(r) ? static_cast<int>(FIX2LONG(r)) : 0;
}

// "defined? event" (or init) on the component's object, as text: the methods ostvDefinedEvent
// and ostvDefinedInit, compiled once with the class.
static CString DefinedOnThis(VALUE self, const char* name)
{
    RubyMethodCallRecord call;
    call.receiver = self;
    call.method =
        rb_intern(std::strcmp(name, "event") == 0 ? "ostvDefinedEvent" : "ostvDefinedInit");
    int state = 0;
    VALUE v = ProtectedMethodCall(&call, &state);
    if (state != 0)
    {
        rb_set_errinfo(Qnil);
        return CString();
    }
    return RubyToCString(v);
}

void CInstRubyEdit::RunCode(const CString& code, bool init, bool system, bool reset)
{
    ClearErrors();
    CreateRubyValues();
    BindRubyGlobals();
    SetRubyInstanceVariables();
    int state = 0;
    if (!system && reset)
    {
        // Compiled once with the class (ostvUndefScript, ostvDefineStateMethods), not parsed
        // again at every run.
        for (const char* method : {"ostvUndefScript", "ostvDefineStateMethods"})
        {
            RubyMethodCallRecord call;
            call.receiver = m_rubyThis;
            call.method = rb_intern(method);
            ProtectedMethodCall(&call, &state);
        }
        rb_set_errinfo(Qnil);
    }
    if (code.GetLength() == 0)
        return;
    VALUE value = Qnil;
    state = 0;
    if (system)
        value = EvalRubySource(code, &state);
    else
    {
        // The code's Proc is made once per text: a run of the same code calls the same Proc
        // (its locals are the block's, fresh at every call).
        if (m_rubyProc == Qnil || !m_rubyProc || !(m_procCode == code))
        {
            m_rubyProc = Qnil;
            VALUE proc = EvalRubySource(CString("Proc.new do \n") + code + "\n end", &state);
            if (state == 0)
            {
                m_rubyProc = proc;
                m_procCode = code;
            }
        }
        VALUE proc = m_rubyProc;
        if (state == 0)
            value = CallWithTimeLimit(rb_intern("ostvEvalProc"), 1, &proc, &state);
    }
    if (m_bInterpreterOff)
        return;
    if (state != 0)
    {
        ReportRubyError("");
        return;
    }
    m_bHasEventMethod = DefinedOnThis(m_rubyThis, "event") == CString("method");
    if (init && DefinedOnThis(m_rubyThis, "init") == CString("method"))
    {
        CallWithTimeLimit(rb_intern("init"), 0, nullptr, &state);
        if (m_bInterpreterOff)
            return;
        if (state != 0)
        {
            if (GetErrorText().GetLength() == 0)
            {
                ReportRubyError("init");
                return;
            }
            rb_set_errinfo(Qnil);
        }
    }
    state = 0;
    VALUE text = ProtectedToS(value, &state);
    if (state == 0)
    {
        CString result = RB_TYPE_P(text, T_STRING) ? RubyToCString(text) : CString();
        std::lock_guard lock(m_mutex);
        m_resultText = result;
        m_bHasResult = value != Qnil;
    }
    else
        rb_set_errinfo(Qnil);
    SetErrorText("", -1);
}

void CInstRubyEdit::RunDraw(int inIndex, const CString& label)
{
    SetRubyInstanceVariables();
    const int arity = GetMethodArity("draw");
    if (arity == -999)
        return;
    RubyViewInfo info;
    info.graphics = m_pDrawGraphics;
    info.gridStep = m_drawZoom;
    info.x = m_drawArea.x;
    info.y = m_drawArea.y;
    info.width = m_drawArea.width;
    info.height = m_drawArea.height;
    RubyArg connector;
    connector.type = RubyArg::kConnectorReference;
    connector.number = inIndex;
    connector.text = label;
    VALUE args[2] = {ToRuby(connector), NewRubyView(info)};
    int state = 0;
    if (arity == 1)
        CallWithTimeLimit(rb_intern("draw"), 1, args + 1, &state);
    else
        CallWithTimeLimit(rb_intern("draw"), 2, args, &state);
    // A View the script kept draws nothing after the pass.
    EndRubyView(args[1]);
    if (state == 0)
        return;
    if (!m_bInterpreterOff && GetErrorText().GetLength() == 0)
    {
        ReportRubyError("draw");
        RedrawStatusPanel();
    }
    else
        rb_set_errinfo(Qnil);
}

void CInstRubyEdit::RunParse(const CString& text, ColourRangeLines* lines)
{
    if (!lines || !m_rubyThis || m_rubyThis == Qnil)
        return;
    const VALUE format = NewLineFormat(lines);
    RubyMethodCallRecord clear;
    clear.receiver = format;
    clear.method = rb_intern("clear");
    int state = 0;
    ProtectedMethodCall(&clear, &state);
    if (state != 0)
        rb_set_errinfo(Qnil);
    // Through the time limit: the window thread waits for the colouring, and a parse that
    // never returns would hold it for ever.
    VALUE args[2] = {CStringToRuby(text), format};
    state = 0;
    CallWithTimeLimit(rb_intern("parse"), 2, args, &state);
    EndLineFormat(format);
    if (state == 0)
        return;
    if (GetErrorText().GetLength() == 0)
        ReportRubyError("parse");
    else
        rb_set_errinfo(Qnil);
}

bool CInstRubyEdit::RunMethodCall(const CString& name, int count, const RubyValue* args,
                                  RubyValue* result)
{
    SetRubyInstanceVariables();
    if (result)
        *result = Qnil;
    const int arity = GetMethodArity(name);
    if (arity == -999)
        return false;
    const bool isEvent = name == CString("event");
    const RubyValue* pass = args;
    int n = count;
    if (arity == 0)
        n = 0;
    else if (arity < count && count > 1)
    {
        if (isEvent)
            n = arity == 1 ? 1 : count - 1;
        else
        {
            n = count - 1;
            pass = args + 1;
        }
    }
    int state = 0;
    VALUE r = CallWithTimeLimit(rb_intern(name.GetString()), n, pass, &state);
    if (m_bInterpreterOff)
        return true;
    if (result)
        *result = state == 0 ? r : Qnil;
    if (state != 0)
    {
        if (GetErrorText().GetLength() == 0)
            ReportRubyError(name);
        else
            rb_set_errinfo(Qnil);
    }
    return true;
}

RubyArg RubyArgFromRuby(RubyValue value)
{
    RubyArg arg;
    if (value == Qtrue || value == Qfalse)
    {
        arg.type = kConnectorTypeBoolean;
        arg.number = value == Qtrue ? 1 : 0;
    }
    else if (RB_FLOAT_TYPE_P(value))
    {
        arg.type = kConnectorTypeFloat;
        arg.number = static_cast<float>(rb_float_value(value));
    }
    else if (RB_TYPE_P(value, T_STRING))
    {
        arg.type = kConnectorTypeString;
        arg.text = RubyToCString(value);
    }
    else if (RB_FIXNUM_P(value))
    {
        arg.type = kConnectorTypeInt;
        arg.number = static_cast<int32_t>(static_cast<uint32_t>(FIX2LONG(value)));
    }
    return arg;
}

void CInstRubyEdit::RunScheduledMethodCall(const CString& name, RubyValue argArray)
{
    SetRubyInstanceVariables();
    const int arity = GetMethodArity(name);
    if (arity == -999)
        return;
    RubyValue args[8] = {};
    long count = RB_TYPE_P(argArray, T_ARRAY) ? RARRAY_LEN(argArray) : 0;
    // Optional and rest parameters (a negative arity) take every argument there is.
    if (arity >= 0 && arity < count)
        count = arity;
    count = std::min<long>(count, 8);
    for (long i = 0; i < count; ++i)
        args[i] = rb_ary_entry(argArray, i);
    int state = 0;
    CallWithTimeLimit(rb_intern(name.GetString()), static_cast<int>(count), args, &state);
    if (m_bInterpreterOff)
        return;
    if (state != 0)
    {
        if (GetErrorText().GetLength() == 0)
            ReportRubyError(name);
        else
            rb_set_errinfo(Qnil);
        RedrawStatusPanel();
    }
}

void CInstRubyEdit::ClearEvents()
{
    if (CSynth* engine = GetSynth())
        engine->CancelTimedEvents(this);
    GetRubyHost()->ClearProducedEvents();
}

RubyValue CInstRubyEdit::ToRuby(const RubyArg& arg)
{
    switch (arg.type)
    {
    case kConnectorTypeString:
        return CStringToRuby(arg.text);
    case kConnectorTypeFloat:
        return rb_float_new(static_cast<float>(arg.number));
    case kConnectorTypeInt:
        return INT2NUM(static_cast<int32_t>(arg.number));
    case kConnectorTypeBoolean:
        return arg.number != 0 ? Qtrue : Qfalse;
    case kConnectorTypeColour:
        return ColourToRuby(static_cast<uint32_t>(arg.number));
    // New objects over new drawing objects (made once the Ruby object exists, so a raise in
    // between leaves nothing behind); nil when the input answered none.
    case kConnectorTypePen:
        if (!arg.pen)
            return Qnil;
        return RubyWrapMade(RubyDrawingClass("Pen"), &kRubyPenType,
                            [&] { return CreateGdiplusPen(*arg.pen).release(); });
    case kConnectorTypeFont:
        if (!arg.font)
            return Qnil;
        return RubyWrapMade(RubyDrawingClass("Font"), &kRubyFontType,
                            [&] { return CreateGdiplusFont(*arg.font).release(); });
    case kConnectorTypeStringFormat:
        if (!arg.format)
            return Qnil;
        return RubyWrapMade(RubyDrawingClass("StringFormat"), &kRubyStringFormatType,
                            [&] { return CreateGdiplusStringFormat(*arg.format).release(); });
    case kConnectorTypeBitmap:
        return arg.bitmap ? BitmapToRuby(*arg.bitmap) : Qnil;
    case kConnectorTypeArea:
    {
        const VALUE area = rb_ary_new();
        if (arg.area)
            for (float v : {arg.area->x, arg.area->y, arg.area->width, arg.area->height})
                rb_ary_push(area, rb_float_new(v));
        return area;
    }
    case kConnectorTypeFloatArray:
    {
        const VALUE array = rb_ary_new_capa(static_cast<long>(arg.floats.size()));
        for (float v : arg.floats)
            rb_ary_push(array, rb_float_new(v));
        return array;
    }
    case kConnectorTypeIntArray:
    {
        const VALUE array = rb_ary_new_capa(static_cast<long>(arg.ints.size()));
        for (int32_t v : arg.ints)
            rb_ary_push(array, INT2NUM(v));
        return array;
    }
    case kConnectorTypeStringArray:
    {
        const VALUE array = rb_ary_new_capa(static_cast<long>(arg.strings.size()));
        for (const CString& v : arg.strings)
            rb_ary_push(array, CStringToRuby(v));
        return array;
    }
    case kConnectorTypeValue:
        return arg.value ? arg.value : Qnil;
    case kConnectorTypeMidi:
    {
        const VALUE cls = GetRubyHost()->GetClass(8);
        return cls && cls != Qnil ? MidiToRuby(arg.midi, cls) : Qnil;
    }
    case RubyArg::kConnectorReference:
    {
        const VALUE cls = GetRubyHost()->GetClass(10);
        if (cls == Qnil || !cls)
            return INT2NUM(static_cast<int32_t>(arg.number));
        VALUE args[2] = {INT2NUM(static_cast<int32_t>(arg.number)), CStringToRuby(arg.text)};
        int state = 0;
        struct Make
        {
            VALUE cls;
            VALUE* args;
        } make{cls, args};
        VALUE v = rb_protect(
            [](VALUE m)
            {
                auto* p = reinterpret_cast<Make*>(m);
                return rb_class_new_instance(2, p->args, p->cls);
            },
            reinterpret_cast<VALUE>(&make), &state);
        if (state != 0)
        {
            rb_set_errinfo(Qnil);
            return Qnil;
        }
        return v;
    }
    default:
        return Qnil;
    }
}

void CInstRubyEdit::SetInputValue(int index, const RubyArg& value)
{
    if (value.type == 0 || index < 0)
        return;
    CreateRubyValues();
    const VALUE v = ToRuby(value);
    rb_ary_store(m_rubyIns, index, v);
    if (index == 0)
        m_rubyIn = v;
}

void CInstRubyEdit::SetOutputValue(int index, RubyValue value)
{
    if (index < 0)
        return;
    CreateRubyValues();
    rb_ary_store(m_rubyOuts, index, value);
    if (index < GetOutputCount() && m_rubyThis && m_rubyThis != Qnil)
    {
        const std::string name = LabelVariableName(m_outputs[static_cast<size_t>(index)]->m_label);
        if (!name.empty())
            rb_ivar_set(m_rubyThis, rb_intern(name.c_str()), value);
    }
}

void CInstRubyEdit::HoldValue(int32_t key, RubyValue value)
{
    CreateRubyValues();
    rb_hash_aset(m_rubyHeld, INT2NUM(key), value);
}

RubyValue CInstRubyEdit::LookupHeldValue(int32_t key)
{
    if (!m_rubyHeld || !RB_TYPE_P(m_rubyHeld, T_HASH))
        return Qnil;
    return rb_hash_lookup(m_rubyHeld, INT2NUM(key));
}

void CInstRubyEdit::ReleaseHeldValue(int32_t key)
{
    if (m_rubyHeld && RB_TYPE_P(m_rubyHeld, T_HASH))
        rb_hash_delete(m_rubyHeld, INT2NUM(key));
}

namespace
{
// output value | out, value | out, value, time. The output is an index, or the label of one.
VALUE OutputNative(int argc, VALUE* argv, VALUE self)
{
    CInstRubyEdit* c = ComponentOf(self);
    if (argc < 1 || argc > 3)
        return Qnil;
    int index = 0;
    VALUE value = argv[0];
    if (argc >= 2)
    {
        value = argv[1];
        if (RB_TYPE_P(argv[0], T_STRING))
        {
            index = -1;
            const CString label = RubyStringBytes(argv[0]);
            for (int i = 0; i < c->GetOutputCount(); ++i)
                if (c->m_outputs[static_cast<size_t>(i)]->m_label == label)
                {
                    index = i;
                    break;
                }
        }
        else
            index = RubyToInt(argv[0]);
    }
    if (index < 0 || index >= c->GetOutputCount())
        return Qnil;
    CSynth* engine = c->GetSynth();
    if (!engine)
        return Qnil;
    const double now = engine->GetSchedulerTime();
    const double time = argc == 3 ? RubyToDouble(argv[2]) : now;
    CInstOutput* output = c->m_outputs[static_cast<size_t>(index)];
    if (output->GetType() == kConnectorTypeMidi)
    {
        // A Midi object on a MIDI output: its message, copied, at the time.
        MidiMessage message;
        if (IsRubyClass(value, "Midi") && RubyToMidi(value, &message))
        {
            auto* event = new CTimedEventMIDI(message, 0, time, nullptr);
            event->m_pTargetOutput = output;
            GetRubyHost()->QueueTimedEvent(event);
        }
        return Qnil;
    }
    if (output->GetType() == kConnectorTypeValue || time > now)
    {
        // Held until delivered; a Value output always takes its value through the event.
        const auto key = static_cast<int32_t>(c->NewStamp());
        c->HoldValue(key, value);
        if (time == now)
            c->SetOutputValue(index, value);
        auto* event = new CTimedEventValue;
        event->m_keep = true;
        event->m_pTargetOutput = output;
        event->m_pTargetComponent = c;
        event->m_outIndex = index;
        event->m_key = key;
        event->m_value = value;
        event->m_time = time;
        GetRubyHost()->QueueTimedEvent(event);
        return Qnil;
    }
    c->SetOutputValue(index, value);
    const auto key = static_cast<int32_t>(c->NewStamp());
    c->HoldValue(key, value);
    if (c->IsInTrigger())
    {
        c->DeferOutput(index, key);
        return Qnil;
    }
    GetRubyHost()->QueueTimedTrigger(CTimedEventTrigger::ForOutput(output, value, key, time));
    return Qnil;
}

// The element of @outs at the index, or Qundef when there is none (interpreter thread, or
// while the interpreter is idle).
VALUE OutsElement(CInstRubyEdit* c, int index)
{
    if (!c->m_rubyOuts || !RB_TYPE_P(c->m_rubyOuts, T_ARRAY) || index < 0 ||
        index >= RARRAY_LEN(c->m_rubyOuts))
        return Qundef;
    return RARRAY_AREF(c->m_rubyOuts, index);
}

// The description of the native object that native() finds in the element, kept in the
// output's entry, or null when it finds none. The object is read, and the entry written, while
// the interpreter cannot change either.
template <class Answer, class Object>
Answer* PullDescription(CInstRubyEdit* c, int index, Object* (*native)(VALUE),
                        Answer RubyKeptOutputValues::*kept, Answer (*describe)(const Object&))
{
    Answer* answer = nullptr;
    auto read = [&]
    {
        const VALUE element = OutsElement(c, index);
        if (element == Qundef)
            return;
        if (const Object* object = native(element))
        {
            answer = &(c->KeptOutputValues(index).*kept);
            *answer = describe(*object);
        }
    };
    GetRubyHost()->RunWhileIdle(read);
    return answer;
}

struct PulledElement
{
    bool exists = false;
    VALUE value = Qnil;
    bool isFloat = false, isFixnum = false, isString = false;
    double number = 0;
    CString text;
};

PulledElement PullElement(CInstRubyEdit* c, int index)
{
    PulledElement e;
    auto read = [&]
    {
        const VALUE element = OutsElement(c, index);
        if (element == Qundef)
            return;
        e.exists = true;
        e.value = element;
        e.isFloat = RB_FLOAT_TYPE_P(e.value);
        e.isFixnum = RB_FIXNUM_P(e.value);
        e.isString = RB_TYPE_P(e.value, T_STRING);
        if (e.isFloat)
            e.number = rb_float_value(e.value);
        else if (e.isFixnum)
            e.number = static_cast<double>(FIX2LONG(e.value));
        if (e.isString)
            e.text = RubyStringBytes(e.value);
    };
    GetRubyHost()->RunWhileIdle(read);
    return e;
}
} // namespace

static VALUE TimeNative(VALUE self)
{
    CSynth* engine = ComponentOf(self)->GetSynth();
    return engine ? rb_float_new(engine->GetSchedulerTime()) : Qnil;
}

void DefineRubyEditOutput(VALUE cls)
{
    rb_define_method(cls, "output", &OutputNative, -1);
    rb_define_method(cls, "time", &TimeNative, 0);
}

CString CInstRubyEdit::OutputText(int index)
{
    if (!m_rubyOuts || !RB_TYPE_P(m_rubyOuts, T_ARRAY) || index < 0 ||
        index >= RARRAY_LEN(m_rubyOuts))
        return CString();
    return RubyToCString(RARRAY_AREF(m_rubyOuts, index));
}

CString CInstRubyEdit::PullOutputText(int index)
{
    if (RubyHost::OnRubyThread())
        return OutputText(index);
    // The element is read and converted in the same run: a reference read before and carried
    // to a later to_s is no root, and a run between the two could let it be collected.
    const auto text = std::make_shared<CString>();
    auto* event = new CTimedEventRunRubyOutputText;
    event->m_pTargetComponent = this;
    event->m_outIndex = index;
    event->m_pText = text;
    return PostEvent(event) ? *text : CString();
}

bool CInstRubyEdit::R2L_GetBoolean(uint32_t, int index)
{
    const PulledElement e = PullElement(this, index);
    if (!e.exists)
        return false;
    if (e.value == Qtrue)
        return true;
    return (e.isFloat || e.isFixnum) && e.number != 0.0;
}

int CInstRubyEdit::R2L_GetInt(uint32_t, int index)
{
    const PulledElement e = PullElement(this, index);
    if (!e.exists || e.value == Qnil || e.value == Qfalse)
        return 0;
    if (e.isFixnum)
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(e.number)));
    if (e.value == Qtrue)
        return 1;
    const CString text = e.isString ? e.text : PullOutputText(index);
    return kestrune::Atol32(text.GetString());
}

float CInstRubyEdit::R2L_GetFloat(uint32_t, int index)
{
    const PulledElement e = PullElement(this, index);
    if (!e.exists || e.value == Qnil || e.value == Qfalse)
        return 0.0f;
    if (e.isFloat)
        return static_cast<float>(e.number);
    if (e.value == Qtrue)
        return 1.0f;
    const CString text = e.isString ? e.text : PullOutputText(index);
    return static_cast<float>(kestrune::ParseDoubleC(text.GetString()));
}

ColourValue* CInstRubyEdit::R2L_GetColor(uint32_t, int index)
{
    const PulledElement e = PullElement(this, index);
    // The Color's own native value: a ColourValue is exactly one ARGB word.
    static_assert(sizeof(ColourValue) == sizeof(uint32_t));
    return e.exists ? reinterpret_cast<ColourValue*>(RubyColorArg(e.value)) : nullptr;
}

Gdiplus::Bitmap* CInstRubyEdit::R2L_GetBitmap(uint32_t, int index)
{
    const PulledElement e = PullElement(this, index);
    return e.exists ? RubyBitmapArg(e.value) : nullptr;
}

PenValue* CInstRubyEdit::R2L_GetPen(uint32_t, float, int index)
{
    return PullDescription(this, index, &RubyPenArg, &RubyKeptOutputValues::pen, &DescribePen);
}

FontValue* CInstRubyEdit::R2L_GetFont(uint32_t, float, int index)
{
    return PullDescription(this, index, &RubyFontArg, &RubyKeptOutputValues::font, &DescribeFont);
}

StringFormatValue* CInstRubyEdit::R2L_GetStringFormat(uint32_t, int index)
{
    return PullDescription(this, index, &RubyStringFormatArg, &RubyKeptOutputValues::format,
                           &DescribeStringFormat);
}

namespace
{
// The elements of an Array in @outs as the array pulls take them. These run while the
// interpreter cannot change the Array (on its thread, or while it is idle) and only read it:
// nothing here allocates a Ruby object or calls a method.
int32_t IntegerLow32(VALUE v)
{
    if (RB_FIXNUM_P(v))
        return static_cast<int32_t>(static_cast<uint32_t>(FIX2LONG(v)));
    unsigned long word = 0;
    rb_big_pack(v, &word, 1); // two's complement, cut to the lowest word
    return static_cast<int32_t>(static_cast<uint32_t>(word));
}

bool IsInteger(VALUE v)
{
    return RB_FIXNUM_P(v) || RB_TYPE_P(v, T_BIGNUM);
}

double IntegerValue(VALUE v)
{
    return RB_FIXNUM_P(v) ? static_cast<double>(FIX2LONG(v)) : rb_big2dbl(v);
}

CString StringBytes(VALUE v)
{
    return CString(RSTRING_PTR(v), static_cast<int>(RSTRING_LEN(v)));
}

int32_t IntElement(VALUE v)
{
    if (RB_FLOAT_TYPE_P(v))
        return TruncateToInt32(rb_float_value(v));
    if (IsInteger(v))
        return IntegerLow32(v);
    if (RB_TYPE_P(v, T_STRING))
        return kestrune::Atol32(StringBytes(v).GetString());
    return v == Qtrue ? 1 : 0;
}

float FloatElement(VALUE v)
{
    if (RB_FLOAT_TYPE_P(v))
        return static_cast<float>(rb_float_value(v));
    if (IsInteger(v))
        return static_cast<float>(IntegerValue(v));
    if (RB_TYPE_P(v, T_STRING))
        return static_cast<float>(kestrune::ParseDoubleC(StringBytes(v).GetString()));
    return v == Qtrue ? 1.0f : 0.0f;
}

CString StringElement(VALUE v)
{
    if (RB_FLOAT_TYPE_P(v))
    {
        const double narrowed = static_cast<float>(rb_float_value(v));
        const char* format = GetAppSettings()->m_displayExactFloats ? "%.8g" : "%g";
        return CString(kestrune::FormatC(format, narrowed).c_str());
    }
    if (IsInteger(v))
        return CString(kestrune::FormatC("%d", IntegerLow32(v)).c_str());
    if (RB_TYPE_P(v, T_STRING))
        return StringBytes(v);
    return v == Qtrue ? CString("True") : CString();
}

// x, y, width and height from the first four elements: Floats and Integers their values.
void FillArea(VALUE array, AreaValue& area)
{
    float* fields[] = {&area.x, &area.y, &area.width, &area.height};
    const long n = std::min<long>(RARRAY_LEN(array), 4);
    for (long i = 0; i < n; ++i)
    {
        const VALUE v = RARRAY_AREF(array, i);
        *fields[i] = RB_FLOAT_TYPE_P(v) ? static_cast<float>(rb_float_value(v))
                     : IsInteger(v)     ? static_cast<float>(IntegerValue(v))
                                        : 0.0f;
    }
}

template <class T, T (*element)(VALUE)> void FillList(VALUE array, std::vector<T>& list)
{
    const long n = RARRAY_LEN(array);
    list.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        list.push_back(element(RARRAY_AREF(array, i)));
}

// The output's kept value of a pull that needs an output of `type`: made anew (empty) when
// @outs has the element, and filled from it when it is an Array; null for another output
// type, a missing element or an interpreter that stays busy.
template <class Answer>
Answer* PullFromArray(CInstRubyEdit* c, int index, int type, Answer RubyKeptOutputValues::*kept,
                      void (*fill)(VALUE, Answer&))
{
    if (index < 0 || index >= c->GetOutputCount() ||
        c->m_outputs[static_cast<size_t>(index)]->GetType() != type)
        return nullptr;
    Answer* answer = nullptr;
    auto read = [&]
    {
        const VALUE element = OutsElement(c, index);
        if (element == Qundef)
            return;
        answer = &(c->KeptOutputValues(index).*kept);
        *answer = Answer{};
        if (RB_TYPE_P(element, T_ARRAY))
            fill(element, *answer);
    };
    GetRubyHost()->RunWhileIdle(read);
    return answer;
}
} // namespace

AreaValue* CInstRubyEdit::R2L_GetArea(uint32_t, int index)
{
    return PullFromArray(this, index, kConnectorTypeArea, &RubyKeptOutputValues::area, &FillArea);
}

std::vector<float>* CInstRubyEdit::R2L_GetFloatArray(uint32_t, int index)
{
    return PullFromArray(this, index, kConnectorTypeFloatArray, &RubyKeptOutputValues::floats,
                         &FillList<float, FloatElement>);
}

std::vector<int32_t>* CInstRubyEdit::R2L_GetIntArray(uint32_t, int index)
{
    return PullFromArray(this, index, kConnectorTypeIntArray, &RubyKeptOutputValues::ints,
                         &FillList<int32_t, IntElement>);
}

std::vector<CString>* CInstRubyEdit::R2L_GetStringArray(uint32_t, int index)
{
    return PullFromArray(this, index, kConnectorTypeStringArray, &RubyKeptOutputValues::strings,
                         &FillList<CString, StringElement>);
}

RubyKeptOutputValues& CInstRubyEdit::KeptOutputValues(int index)
{
    while (static_cast<int>(m_keptValues.size()) <= index)
        m_keptValues.emplace_back();
    return m_keptValues[static_cast<size_t>(index)];
}

CString CInstRubyEdit::R2L_GetString(uint32_t, int index)
{
    const PulledElement e = PullElement(this, index);
    if (!e.exists || e.value == Qnil)
        return CString();
    if (e.isString)
        return e.text;
    return PullOutputText(index);
}

void CInstRubyEdit::RunLoadSave(std::string* bytes, bool load)
{
    CreateRubyValues();
    BindRubyGlobals();
    SetRubyInstanceVariables();
    int state = 0;
    // The first failure becomes the error text, named after the script's method.
    auto failed = [&]
    {
        if (state == 0)
            return false;
        if (GetErrorText().GetLength() == 0)
            ReportRubyError(load ? "loadState" : "saveState");
        rb_set_errinfo(Qnil);
        return true;
    };
    if (load)
    {
        VALUE data = BytesToRuby(bytes->data(), static_cast<uint32_t>(bytes->size()));
        CallWithTimeLimit(rb_intern("doLoad"), 1, &data, &state);
        failed();
        return;
    }
    VALUE saved = CallWithTimeLimit(rb_intern("doSave"), 0, nullptr, &state);
    if (failed())
        return;
    if (RB_TYPE_P(saved, T_STRING))
        bytes->assign(RSTRING_PTR(saved), static_cast<size_t>(RSTRING_LEN(saved)));
}
