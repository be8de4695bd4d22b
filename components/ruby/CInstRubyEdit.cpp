// The Ruby component's poster side: the gate to the interpreter thread, the status texts and
// the switch-off. The interpreter-thread side is ruby/RubyEditSide.cpp.
#include "components/ruby/CInstRubyEdit.h"

#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "resources/StringResources.h"
#include "ruby/RubyHost.h"
#include "schematic/CInstCustom.h"

namespace
{
constexpr unsigned kTimedOutMessageId = 19242;
constexpr char kSystemModuleName[] = "___SYSTEM___";

// The gate lets these through while the interpreter is off for the component.
bool PassesOffGate(const CString& name)
{
    if (name == CString("RunRubyParseText"))
        return true;
    return name == CString("RunRubyLoadSave") && GetAppSettings()->m_allowSaveIoWhenRubyOff;
}
} // namespace

CInstRubyEdit::CInstRubyEdit(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    GetRubyHost()->StartRubyThread();
}

CInstRubyEdit::~CInstRubyEdit()
{
    if (m_bCleanedUp || !m_bGlobalsRegistered)
        return;
    auto* event = new CTimedEventCleanupRuby;
    event->m_pTargetComponent = this;
    event->m_detach = true;
    RubyHost* host = GetRubyHost();
    if (host->AcceptsPosts())
        host->PostRubyEvent(event);
    else
        delete event;
}

CString CInstRubyEdit::GetHelp()
{
    return "Allows you to run Ruby code within a schematic. You can process input data and send "
           "out results.";
}

bool CInstRubyEdit::PostEvent(CTimedEventBase* event)
{
    const CString name = event->GetName();
    const bool forcedOff = GetAppSettings()->m_forceOffAllRubyComponents;
    if ((m_bInterpreterOff || forcedOff) && !PassesOffGate(name))
    {
        delete event;
        return false;
    }
    const CString before = GetErrorText();
    if (name == m_lastErrorEventName)
        SetErrorText("", -1);
    RubyHost* host = GetRubyHost();
    bool ran = false;
    if (host->AcceptsPosts())
        ran = host->PostRubyEvent(event);
    else
        delete event; // a refused post leaves the event with its poster
    const CString after = GetErrorText();
    if (after.GetLength() != 0 && after != before)
        m_lastErrorEventName = name;
    CInstCustom* module = GetParent();
    if (GetSynth() && !IsEngineShuttingDown() && module)
    {
        if (after.GetLength() != 0 && !module->DrawsTexturedBorder())
            SetRecursionWarning(module);
        else if (after.GetLength() == 0 && module->DrawsTexturedBorder())
            module->ClearRecursionWarning();
    }
    return ran;
}

bool CInstRubyEdit::PostRunCode(bool init, bool reset)
{
    auto* event = new CTimedEventRunRuby;
    event->m_pTargetComponent = this;
    event->m_init = init;
    event->m_reset = reset;
    CInstCustom* module = GetParent();
    event->m_system = GetSynth() && module && module->m_caption == CString(kSystemModuleName);
    return PostEvent(event);
}

CString CInstRubyEdit::GetErrorText()
{
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

int CInstRubyEdit::GetErrorLine()
{
    std::lock_guard lock(m_mutex);
    return m_errorLine;
}

CString CInstRubyEdit::GetResultText()
{
    std::lock_guard lock(m_mutex);
    return m_resultText;
}

bool CInstRubyEdit::HasResult()
{
    std::lock_guard lock(m_mutex);
    return m_bHasResult;
}

void CInstRubyEdit::SetErrorText(const CString& text, int line)
{
    std::lock_guard lock(m_mutex);
    m_errorText = text;
    m_errorLine = line;
}

void CInstRubyEdit::ClearErrors()
{
    SetErrorText("", -1);
    std::lock_guard lock(m_mutex);
    m_resultText = CString();
    m_bHasResult = false;
}

void CInstRubyEdit::SetTimedOut(bool off, bool showMessage)
{
    if (off == m_bInterpreterOff)
        return;
    m_bInterpreterOff = off;
    if (!off)
    {
        PostRunCode(true, true);
        return;
    }
    ClearErrors();
    if (showMessage)
    {
        SetErrorText(LoadResourceString(kTimedOutMessageId), -1);
        CInstCustom* module = GetParent();
        if (GetSynth() && !IsEngineShuttingDown() && module && !module->DrawsTexturedBorder())
            SetRecursionWarning(module);
    }
}

int32_t CInstRubyEdit::GetMethodTimeoutInForce() const
{
    return m_methodTimeoutMs >= 0 ? m_methodTimeoutMs : GetAppSettings()->m_rubyTimeout;
}

void CInstRubyEdit::ReleaseForDeletion()
{
    auto* event = new CTimedEventCleanupRuby;
    event->m_pTargetComponent = this;
    PostEvent(event);
    m_bCleanedUp = true;
}

void CTimedEventRunRuby::Run()
{
    if (auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent))
        c->RunCode(c->GetCode(), m_init, m_system, m_reset);
}

void CTimedEventRunRubyMethod::Run()
{
    auto* c = dynamic_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
    {
        if (m_pResult)
            *m_pResult = 0x08; // nil
        return;
    }
    c->RunMethodCall(m_methodName, m_argCount, m_args, m_pResult);
}

void CTimedEventCleanupRuby::Run()
{
    auto* c = static_cast<CInstRubyEdit*>(m_pTargetComponent);
    if (!c)
        return;
    if (m_detach)
        c->DetachRubySide();
    else
        c->CleanupRubySide();
}
