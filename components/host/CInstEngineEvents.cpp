// The engine and host event components (see CInstEngineEvents.h).
#include "components/host/CInstEngineEvents.h"

#include "components/values/ComponentTexts.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/app/QuitNotification.h"
#include "platform/app/RunMode.h"
#include "platform/msgbox/Log.h"

#include <chrono>

// Turns notices from the engine and host into output triggers, and input triggers into calls on
// the engine or the application. The listener components register in their constructors and
// unregister in their destructors, and Detach and Reattach repeat that pair. The close hold has
// state of its own: OnAboutToClose records the hold and its start, and IsDelayingClose answers
// from them until a release or the time limit.
KESTRUNE_COMPONENT_TEXTS(CInstAboutToClose, 20070, 20069)
KESTRUNE_COMPONENT_TEXTS(CInstAfterLoad, 20079, 20078)
KESTRUNE_COMPONENT_TEXTS(CInstAfterDuplicate, 20076, 20075)
KESTRUNE_COMPONENT_TEXTS(CInstOfflineMode, 23830, 23829)
KESTRUNE_COMPONENT_TEXTS(CInstClearAudio, 20825, 20824)
KESTRUNE_COMPONENT_TEXTS(CInstQuitExe, 24900, 24899)

namespace
{
uint64_t SteadyMilliseconds()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
std::atomic<CInstAboutToClose::Clock> g_clock{nullptr};

uint64_t Now()
{
    // Loaded once, so the pointer tested is the pointer called even if SetClock stores another in
    // between.
    const CInstAboutToClose::Clock clock = g_clock.load();
    return clock ? clock() : SteadyMilliseconds();
}
} // namespace

// ---- about to close ----

void CInstAboutToClose::SetClock(Clock clock)
{
    g_clock.store(clock);
}

CInstAboutToClose::CInstAboutToClose(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y), IAboutToCloseListener(engine)
{
    Register();
}

CInstAboutToClose::~CInstAboutToClose()
{
    Unregister();
}

void CInstAboutToClose::Detach()
{
    Unregister();
    CInst::Detach();
}

void CInstAboutToClose::Reattach()
{
    CInst::Reattach();
    Register();
}

void CInstAboutToClose::L2R_TriggerId(uint32_t, int inIndex)
{
    // Triggers on input 0 are ignored: its value is read only at the moment the close begins.
    if (inIndex == 1)
        m_delay = false;
}

void CInstAboutToClose::OnAboutToClose()
{
    CInstInput* hold = GetInput(0);
    // The start time is set before the flag, because IsDelayingClose uses it as soon as the flag
    // is true. The output fires last, so a release on input 1 that it causes clears the flag
    // instead of being overwritten.
    m_holdStart = Now();
    m_delay = hold && hold->R2L_GetBoolean(NewStamp());
    FireFirstOutput(this);
}

bool CInstAboutToClose::IsDelayingClose()
{
    // With a start at 5000, a call at 34999 still holds and one at 35000 ends the hold. Clearing
    // the flag also keeps the warning to one per hold. The subtraction is unsigned, so a clock
    // that ran backwards would end the hold at once.
    if (m_delay && Now() - m_holdStart >= kMaxHoldMs)
    {
        m_delay = false;
        kestrune::LogWarning("a schematic held the close for 30 s without releasing it; "
                             "closing anyway");
    }
    return m_delay;
}

// ---- after load ----

CInstAfterLoad::CInstAfterLoad(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y), IAfterLoadListener(engine)
{
    Register();
}

CInstAfterLoad::~CInstAfterLoad()
{
    Unregister();
}

void CInstAfterLoad::Detach()
{
    Unregister();
    CInst::Detach();
}

void CInstAfterLoad::Reattach()
{
    CInst::Reattach();
    Register();
}

void CInstAfterLoad::OnAfterLoad()
{
    FireFirstOutput(this);
}

// ---- after duplicate ----

void CInstAfterDuplicate::ReLinkStreamInputs()
{
    FireFirstOutput(this); // no stream inputs to re-link
}

// ---- offline mode ----

CInstOfflineMode::CInstOfflineMode(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInst(typeId, engine, parent, x, y), IPlaybackInfoListener(engine)
{
    // This is the only host value subscribed to, so OnPlaybackInfoChanged need not check which one
    // changed.
    AddPlaybackInfoListener(kHostOffline, this);
    RegisterWithParentModule();
}

CInstOfflineMode::~CInstOfflineMode()
{
    RemovePlaybackInfoListener(kHostOffline, this);
    UnregisterFromParentModule();
}

void CInstOfflineMode::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstOfflineMode::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

void CInstOfflineMode::UnregisterFromSynth()
{
    CInst::UnregisterFromSynth();
    RemovePlaybackInfoListener(kHostOffline, this);
}

void CInstOfflineMode::RegisterWithSynth()
{
    AddPlaybackInfoListener(kHostOffline, this);
}

bool CInstOfflineMode::R2L_GetBoolean(uint32_t, int)
{
    // NaN compares unequal to 0 and so reads as true, whereas a test for greater than 0 would read
    // it as false.
    return GetHostValue(kHostOffline) != 0; // a true value is all bits set (NaN)
}

void CInstOfflineMode::OnPlaybackInfoChanged(int, uint32_t stamp)
{
    // The notice's own stamp goes on, so the trigger belongs to the same pass as the change.
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(stamp);
}

// ---- clear audio and quit ----

void CInstClearAudio::L2R_TriggerId(uint32_t, int)
{
    if (CSynth* engine = GetSynth())
        engine->NotifyPreCompile();
}

void CInstQuitExe::L2R_TriggerId(uint32_t, int)
{
    if (GetRunMode() != kRunModeApplication || !GetSynth())
        return;
    // The notification gets a pointer to this local, which is valid only until the call returns.
    const int32_t value = 999;
    kestrune::SendQuitNotification(1, &value);
}
