// The redraw limiter (see CInstRedrawLimiter.h).
#include "components/gui/CInstRedrawLimiter.h"

#include "engine/CEngineState.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ExternalEvent.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

#include <mutex>

CInstRedrawLimiter::CInstRedrawLimiter(int typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstTicker10(static_cast<int16_t>(typeId), engine, parent, x, y)
{
}

CString CInstRedrawLimiter::GetName()
{
    return LoadResourceString(25028);
}
CString CInstRedrawLimiter::GetHelp()
{
    return LoadResourceString(25027);
}

void CInstRedrawLimiter::PassOn()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    std::lock_guard lock(engine->RedrawMutex());
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}

void CInstRedrawLimiter::L2R_TriggerId(uint32_t, int)
{
    CSynth* engine = GetSynth();
    CEngineState* state = engine ? engine->GetEngineState() : nullptr;
    if (state && state->m_programChange)
    {
        PassOn();
        return;
    }
    // The plugin run modes pass triggers only while the editor is open (nothing here sets a
    // focus mode, so it never lets them through).
    const int mode = GetRunMode();
    const bool pluginMode = mode >= kRunModePlugin && mode <= kRunModeFLStudioAlt;
    if (pluginMode && !(engine && engine->IsEditorOpen()))
        return;
    // A trigger during delivery waits for the tick even when a tick on the UI loop closes the
    // window between these lines.
    const bool external = IsInExternalEvent();
    if (external)
        m_windowOpen = true;
    if (!engine)
    {
        m_windowOpen = false;
        return;
    }
    if (external || m_windowOpen)
        m_triggerDeferred = true;
    else
    {
        PassOn();
        m_triggerDeferred = false;
    }
    m_windowOpen = engine->GetHoldRedrawCount() == 0;
}

void CInstRedrawLimiter::OnTick()
{
    if (!m_windowOpen)
        return;
    CSynth* engine = GetSynth();
    if (engine && m_triggerDeferred && engine->GetHoldRedrawCount() <= 0)
        PassOn();
    m_triggerDeferred = false;
    m_windowOpen = false;
}
