// The small trigger components (see CInstTriggers.h).
#include "components/values/CInstTriggers.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
void SleepFor(int32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
// Atomic, so that SetSleeper can swap the function while another thread is about to sleep.
std::atomic<CInstSleep::Sleeper> g_sleeper{&SleepFor};

void FireFirst(CInst* c, uint32_t stamp)
{
    if (CInstOutput* out = c->GetOutput(0))
        out->L2R_TriggerId(stamp);
}
} // namespace

CString CInstButtonTrigger::GetName()
{
    return LoadResourceString(20621);
}
CString CInstButtonTrigger::GetHelp()
{
    return LoadResourceString(20620);
}

void CInstButtonTrigger::LoadBinData(CArchive& ar, int16_t version)
{
    // Files before version 59 have no such bytes; reading them would shift everything after this
    // record.
    if (version >= 59)
        CInstProperty::LoadBinData(ar, version);
}

void CInstButtonTrigger::OnSchematicMouse(CMouseEventInfo& event)
{
    if (event.m_kind == kMouseLeftDown)
        FireFirst(this, NewStamp());
}

// The hit result is the address of the hit word, as the editor expects of a button.
HitRecord* CInstButtonTrigger::HitTest(Gdiplus::PointF point)
{
    // The upper edges are excluded: (1, 2) hits, (3, 2) and (1, 4) miss.
    if (point.X >= 1 && point.X < 3 && point.Y >= 2 && point.Y < 4)
    {
        m_hitWord = -1;
        // The pointer leads to a member, so it stays valid as long as the component and must not
        // be freed or read as a HitRecord.
        return reinterpret_cast<HitRecord*>(&m_hitWord);
    }
    return nullptr;
}

void CInstButtonTrigger::OnPropertyChanged(uint32_t stamp, int, int)
{
    // A change that arrives while no panel exists sends no trigger.
    if (m_pPropertiesPanel)
        FireFirst(this, stamp);
}

void CInstButtonTrigger::CreatePropertiesPanel()
{
    FillPanelFromResource(kPanelResourceId);
}

CString CInstFloatToTrigger::GetName()
{
    return LoadResourceString(21884);
}
CString CInstFloatToTrigger::GetHelp()
{
    return LoadResourceString(21883);
}

void CInstFloatToTrigger::L2R_TriggerId(uint32_t stamp, int)
{
    FireFirst(this, stamp);
}

CString CInstSleep::GetName()
{
    return LoadResourceString(25378);
}
CString CInstSleep::GetHelp()
{
    return LoadResourceString(25377);
}

int32_t CInstSleep::BoundedDuration(int32_t milliseconds)
{
    // For example, -5 becomes 0, 250 stays and 60000 becomes 10000.
    return std::clamp(milliseconds, 0, kMaxSleepMilliseconds);
}

void CInstSleep::SetSleeper(Sleeper sleeper)
{
    // Null brings the real sleep back, so g_sleeper can be called without a check.
    g_sleeper.store(sleeper ? sleeper : &SleepFor);
}

void CInstSleep::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex != 0)
        return;
    int32_t ms = 0;
    // The duration is pulled with a new stamp, while the trigger goes on with the one it came
    // with. Without input 1 the sleeper is still called, with 0.
    if (CInstInput* in = GetInput(1))
        ms = in->R2L_GetInt(NewStamp());
    g_sleeper.load()(BoundedDuration(ms));
    FireFirst(this, stamp);
}
