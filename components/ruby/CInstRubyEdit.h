// The Ruby component: a script that runs on the Ruby host's interpreter thread. The component
// never calls the interpreter itself: every request is a timed event handed to its one gate,
// PostEvent, which the host runs on the interpreter thread while the poster waits. The
// operations marked "interpreter thread" are called by those events (ruby/RubyEditSide.cpp).
//
// Scripts run the schematic's own code with the full powers of the process, by design: there
// is no sandbox. The application settings "ADV Force Off All Ruby Components" and "ADV Ruby
// Interpreter On" are the kill switches (the first refuses every run of every component, the
// second every post to the interpreter).
//
// The error text, error line and result text are guarded by the component's mutex (the window
// thread reads them while drawing); everything else is touched by the poster before it posts
// and by the interpreter thread while the poster waits.
#pragma once

#include "engine/CInst.h"
#include "engine/CTimedEventBase.h"
#include "ruby/RubyValue.h"

#include <cstdint>
#include <mutex>

class CInstRubyEdit : public CInst
{
  public:
    static constexpr int kTypeId = 1110;
    // The time limit that means "the application's Ruby timeout".
    static constexpr int32_t kUseAppTimeout = -1000;

    CInstRubyEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y);
    // A component deleted by its owner (not released through the garbage collector) detaches
    // its Ruby object first, on the interpreter thread: the object then wraps nothing, and the
    // component's Ruby values stop being roots.
    ~CInstRubyEdit() override;
    const char* GetRuntimeClassName() const override { return "CInstRubyEdit"; }
    CString GetName() override { return "Ruby"; }
    CString GetHelp() override;

    void SetCode(const CString& code) { m_code = code; }
    CString GetCode() const { return m_code; }

    // ---- poster side (any thread) ----
    // Takes the event; false when refused (interpreter off for the component, or every Ruby
    // component forced off) or not run in time.
    bool PostEvent(CTimedEventBase* event);
    bool PostRunCode(bool init, bool reset);
    CString GetErrorText();
    int GetErrorLine();
    CString GetResultText();
    bool HasResult();
    void SetErrorText(const CString& text, int line);
    void ClearErrors();
    // Switches Ruby off for the component (with the time-out message when asked), or on.
    void SetTimedOut(bool off, bool showMessage);
    bool IsInterpreterOff() const { return m_bInterpreterOff; }
    bool HasEventMethod() const { return m_bHasEventMethod; }
    // The limit of calls into the script's methods in force, milliseconds (0: none).
    int32_t GetMethodTimeoutInForce() const;
    // Marks the component released: its Ruby object is freed by the garbage collector, whose
    // free function then deletes the component.
    void ReleaseForDeletion();
    bool IsCleanedUp() const { return m_bCleanedUp; }

    // ---- interpreter thread ----
    void RunCode(const CString& code, bool init, bool system, bool reset);
    // Calls the script's method with the arguments fitted to its arity; *result (when given)
    // the returned value, nil after a failure. False when the method does not exist.
    bool RunMethodCall(const CString& name, int count, const RubyValue* args, RubyValue* result);
    int GetMethodArity(const CString& name);
    void ReportRubyError(const CString& methodName);
    void CreateRubyValues();
    void BindRubyGlobals();
    void SetRubyInstanceVariables();
    void CleanupRubySide();
    void DetachRubySide();
    // A call into the script's object under protection and the time limit in force.
    RubyValue CallWithTimeLimit(RubyId method, int count, const RubyValue* args, int* state);

    RubyValue m_rubyIn = 0;
    RubyValue m_rubyIns = 0;
    RubyValue m_rubyOuts = 0;
    RubyValue m_rubyThis = 0;
    RubyValue m_rubyHeld = 0;
    int32_t m_methodTimeoutMs = kUseAppTimeout;

  private:
    CString m_code;
    bool m_bGlobalsRegistered = false;
    bool m_bRubyValuesCreated = false;
    bool m_bHasResult = false;
    bool m_bHasEventMethod = false;
    bool m_bInterpreterOff = false;
    bool m_bCleanedUp = false;
    CString m_lastErrorEventName;
    std::mutex m_mutex;
    CString m_errorText;
    CString m_resultText;
    int m_errorLine = -1;
};

// The run of the component's code (with an input value when inIndex >= 0, not yet carried).
class CTimedEventRunRuby : public CTimedEventBase
{
  public:
    CTimedEventRunRuby() : CTimedEventBase(22) {}
    CString GetName() override { return "RunRuby"; }
    void Run() override;
    int16_t m_inIndex = -1;
    bool m_init = true;
    bool m_system = false;
    bool m_reset = true;
};

// A call of one of the script's methods; name "RunRubyMethod-" + method, no space.
class CTimedEventRunRubyMethod : public CTimedEventBase
{
  public:
    CTimedEventRunRubyMethod() : CTimedEventBase(22) {}
    CString GetName() override
    {
        CString name("RunRubyMethod-");
        name += m_methodName;
        return name;
    }
    void Run() override;
    CString m_methodName;
    RubyValue m_args[8] = {};
    int32_t m_argCount = 0;
    RubyValue* m_pResult = nullptr;
};

class CTimedEventCleanupRuby : public CTimedEventBase
{
  public:
    CTimedEventCleanupRuby() : CTimedEventBase(22) {}
    CString GetName() override { return "CleanupRuby"; }
    void Run() override;
    bool m_detach = false; // the owner deletes the component itself
};
