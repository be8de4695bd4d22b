// The custom timer (see CInstCustomTimer.h).
#include "components/host/CInstCustomTimer.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/msgbox/MessageSink.h"

#include <mutex>
#include <optional>

// Drives a repeating output trigger from three trigger inputs. Two facts are kept apart: m_running
// is what the inputs asked for, m_entry is whether a timer exists now. Detaching, the engine's
// closing and destruction all end in StopTimer, which leaves m_running alone, so a later period
// change can start the timer again.
KESTRUNE_COMPONENT_TEXTS(CInstCustomTimer, 21178, 21177)

CInstCustomTimer::CInstCustomTimer(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInst(typeId, engine, parent, x, y), IAboutToCloseListener(engine)
{
    IAboutToCloseListener::Register();
    RegisterWithParentModule();
}

CInstCustomTimer::~CInstCustomTimer()
{
    // The timer calls back into this object, so it has to end before the object does.
    StopTimer();
    IAboutToCloseListener::Unregister();
    UnregisterFromParentModule();
}

void CInstCustomTimer::Detach()
{
    UnregisterFromSynth();
    IAboutToCloseListener::Unregister();
    UnregisterFromParentModule();
    CInst::Detach();
}

void CInstCustomTimer::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    IAboutToCloseListener::Register();
    RegisterWithParentModule();
}

void CInstCustomTimer::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    StopTimer();
}

void CInstCustomTimer::OnAboutToClose()
{
    StopTimer();
}

void CInstCustomTimer::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    auto period = [&]
    {
        CInstInput* in = GetInput(0);
        return in ? in->R2L_GetInt(stamp) : 0;
    };
    switch (inIndex)
    {
    case 0:
    {
        // Stopping first means that a new period of 0 or less leaves no timer on the old one.
        StopTimer();
        const int ms = period();
        if (m_running)
            StartTimer(ms);
        break;
    }
    case 1:
    {
        StopTimer();
        const int ms = period();
        m_running = true;
        StartTimer(ms);
        break;
    }
    case 2:
        m_running = false;
        StopTimer();
        break;
    }
}

void CInstCustomTimer::StartTimer(int periodMs)
{
    // An existing entry is kept and the new period ignored, so callers stop the timer first.
    if (m_entry || periodMs <= 0)
        return;
    m_entry = StartWindowsTimer(new WindowsTimerEntry, periodMs, this);
}

void CInstCustomTimer::StopTimer()
{
    if (!m_entry)
        return;
    // The entry is deleted only after the timer that uses it has stopped.
    StopWindowsTimer(m_entry);
    delete m_entry;
    m_entry = nullptr;
}

void CInstCustomTimer::OnWindowsTimer(WindowsTimerEntry*)
{
    if (!m_entry)
        return kestrune::ShowMessage("Error: Timer trigger when inactive");
    // With an engine, the tickers' pair in their order: the engine lock, then the redraw mutex.
    std::optional<EngineLock> engineLock;
    // Declared after the engine lock, so it is released before it on return.
    std::unique_lock<std::recursive_mutex> redraw;
    if (CSynth* engine = GetSynth())
    {
        engineLock.emplace();
        redraw = std::unique_lock(engine->RedrawMutex());
    }
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NewStamp());
}
