// The playing-state component (see CInstIsPlayingBool.h).
#include "components/host/CInstIsPlayingBool.h"

#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/runloop/RunLoop.h"
#include "resources/StringResources.h"

namespace
{
constexpr int kPlayingOutput = 0, kValueOutput = 1, kReleasedOutput = 2;
constexpr int32_t kPlayingValue = 2, kStoppedValue = 0;

std::atomic<CInstIsPlayingBool::TickClock> g_tickClock{nullptr};

uint32_t TickCount()
{
    const CInstIsPlayingBool::TickClock clock = g_tickClock.load();
    return clock ? clock() : kestrune::timeGetTime();
}

void Fire(CInst* component, int outIndex)
{
    if (CInstOutput* output = component->GetOutput(outIndex))
        output->L2R_TriggerId(component->NewStamp());
}
} // namespace

void CInstIsPlayingBool::SetTickClock(TickClock clock)
{
    g_tickClock = clock;
}

CInstIsPlayingBool::CInstIsPlayingBool(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstTicker10(typeId, engine, parent, x, y)
{
    JoinPlayingList();
}

CInstIsPlayingBool::~CInstIsPlayingBool()
{
    LeavePlayingList();
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstIsPlayingBool::GetName()
{
    return LoadResourceString(32027);
}
CString CInstIsPlayingBool::GetHelp()
{
    return LoadResourceString(32027);
}

// The audio thread walks the list under the engine lock.
void CInstIsPlayingBool::JoinPlayingList()
{
    if (CSynth* engine = GetSynth())
    {
        EngineLock lock;
        engine->GetEngineState()->AddPlayingListener(this);
    }
}

void CInstIsPlayingBool::LeavePlayingList()
{
    if (CSynth* engine = GetSynth())
    {
        EngineLock lock;
        engine->GetEngineState()->RemovePlayingListener(this);
    }
}

void CInstIsPlayingBool::UnregisterFromSynth()
{
    LeavePlayingList();
    CInstTicker10::UnregisterFromSynth();
}

void CInstIsPlayingBool::RegisterWithSynth()
{
    JoinPlayingList();
    CInstTicker10::RegisterWithSynth();
}

bool CInstIsPlayingBool::R2L_GetBoolean(uint32_t, int)
{
    CSynth* engine = GetSynth();
    return engine && engine->GetEngineState()->IsPlaying();
}

void CInstIsPlayingBool::OnTick()
{
    CSynth* engine = GetSynth();
    if (!engine || !m_pending.exchange(false))
        return;
    Fire(this, kPlayingOutput);
    if (!engine->GetEngineState()->IsPlaying())
        m_lastStopTick = TickCount();
}

void CInstIsPlayingBool::OnPlayingChanged(bool playing)
{
    m_pending = true;
    CSynth* engine = GetSynth();
    CInstOutput* output = GetOutput(kValueOutput);
    if (!engine || !output)
        return;
    engine->PostTimedEvent(new CTimedEventPlayingState(playing ? kPlayingValue : kStoppedValue,
                                                       engine->GetSchedulerTime(), output));
}

void CInstIsPlayingBool::UpdatePlayingState()
{
    if (GetSynth() && TickCount() - m_lastStopTick.load() > kStopQuietMs)
        Fire(this, kReleasedOutput);
}
