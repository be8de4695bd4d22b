// The timed events of the Ruby host itself: evaluation of code, the string form of a value and
// the garbage-collector roots that components keeping a Ruby object across runs use. Their
// Run executes on the interpreter thread; the poster reads the out fields after the post.
// The component's own events (runs, methods, draws, load and save) live with the component.
#pragma once

#include "engine/CTimedEventBase.h"
#include "ruby/RubyValue.h"

#include <memory>

// Event types of the Ruby family.
enum RubyEventType : int
{
    kRubyEventGlobalValues = 0,
    kRubyEventSetup = 14,
    kRubyEventValue = 21,
    kRubyEventRun = 22,
};

class CTimedEventRunRubyCode : public CTimedEventBase
{
  public:
    CTimedEventRunRubyCode() : CTimedEventBase(kRubyEventRun) {}
    CString GetName() override { return "RunRubyCode"; }
    // Evaluates the source when it is not empty; result and error state are dropped.
    void Run() override;
    CString m_source;
};

class CTimedEventRunRubyToS : public CTimedEventBase
{
  public:
    CTimedEventRunRubyToS() : CTimedEventBase(kRubyEventRun) {}
    CString GetName() override { return "RunRubyToS"; }
    // *m_pOut = to_s of the value up to its first zero byte; empty when to_s raises.
    void Run() override;
    RubyValue m_value = 0;
    // Shared with the poster, read by it only after a completed run: a run whose poster
    // stopped waiting still writes into a live text.
    std::shared_ptr<CString> m_pOut;
};

class CTimedEventCreateGlobalValue : public CTimedEventBase
{
  public:
    CTimedEventCreateGlobalValue() : CTimedEventBase(kRubyEventGlobalValues) {}
    CString GetName() override { return "CreateGlobalValue"; }
    // Kind 0 a Float 0.0, 1 an empty Array, 2 an empty Frame; then the slot is a root. Other
    // kinds leave the slot alone.
    void Run() override;
    int16_t m_valueKind = 0;
    RubyValue* m_pSlot = nullptr;
};

class CTimedEventFreeGlobalValue : public CTimedEventBase
{
  public:
    CTimedEventFreeGlobalValue() : CTimedEventBase(kRubyEventGlobalValues) {}
    CString GetName() override { return "FreeGlobalValue"; }
    void Run() override;
    RubyValue* m_pSlot = nullptr;
};
