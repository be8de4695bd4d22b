// Sample rate, tempo and time signature components (see CInstHostTiming.h).
#include "components/host/CInstHostTiming.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// One copy for the whole process, as the original keeps it; every engine's change sets it.
std::atomic<float> g_sharedSampleRate{44100.0f};

bool InFlStudioMode()
{
    const int mode = GetRunMode();
    return mode == kRunModeFLStudio || mode == kRunModeFLStudioAlt;
}

void FireOutput(CInst* c, int index, uint32_t stamp)
{
    if (CInstOutput* out = c->GetOutput(index))
        out->L2R_TriggerId(stamp);
}
} // namespace

CInstSampleRate::CInstSampleRate(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y), ISampleRateListener(engine)
{
    ISampleRateListener::Register();
    OnSampleRateChanged();
    RegisterWithParentModule();
}

CInstSampleRate::~CInstSampleRate()
{
    ISampleRateListener::Unregister();
    if (!IsEngineShuttingDown())
        UnregisterFromParentModule();
}

CString CInstSampleRate::GetName()
{
    return LoadResourceString(25146);
}
CString CInstSampleRate::GetHelp()
{
    return LoadResourceString(InFlStudioMode() ? 25144 : 25145);
}

float CInstSampleRate::GetSharedSampleRate()
{
    return g_sharedSampleRate.load();
}

void CInstSampleRate::OnSampleRateChanged()
{
    CSynth* engine = GetSynth();
    if (!engine)
        return;
    g_sharedSampleRate.store(engine->GetSampleRate());
    FireOutput(this, 0, NewStamp());
}

void CInstSampleRate::RegisterWithSynth()
{
    ISampleRateListener::Register();
    OnSampleRateChanged();
}

void CInstSampleRate::UnregisterFromSynth()
{
    ISampleRateListener::Unregister();
}

void CInstSampleRate::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstSampleRate::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

float CInstSampleRate::R2L_GetFloat(uint32_t, int)
{
    return g_sharedSampleRate.load();
}

CString CInstSetSampleRate::GetName()
{
    return LoadResourceString(25296);
}
CString CInstSetSampleRate::GetHelp()
{
    return LoadResourceString(25295);
}

void CInstSetSampleRate::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    CSynth* engine = GetSynth();
    if (inIndex != 1 || !engine)
        return;
    CInstInput* in = GetInput(0);
    const int r = in ? in->R2L_GetInt(stamp) : 0;
    const int target = std::clamp(r, kMinRate, kMaxRate);
    if (static_cast<float>(r) == engine->GetSampleRate())
        return;
    const bool ok = engine->SetSampleRate(target, false);
    if (!ok || target != r)
        FireOutput(this, 0, stamp);
}

CInstHostValueBase::CInstHostValueBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInst(typeId, engine, parent, x, y), IPlaybackInfoListener(engine)
{
}

CInstHostValueBase::~CInstHostValueBase()
{
    Remove();
    if (!IsEngineShuttingDown())
        UnregisterFromParentModule();
}

void CInstHostValueBase::Listen(std::vector<int> kinds)
{
    m_kinds = std::move(kinds);
    Add();
    RegisterWithParentModule();
}

void CInstHostValueBase::Add()
{
    for (int kind : m_kinds)
        AddPlaybackInfoListener(kind, this);
}

void CInstHostValueBase::Remove()
{
    for (int kind : m_kinds)
        RemovePlaybackInfoListener(kind, this);
}

void CInstHostValueBase::RegisterWithSynth()
{
    Add();
}
void CInstHostValueBase::UnregisterFromSynth()
{
    Remove();
}

void CInstHostValueBase::Detach()
{
    CInst::Detach();
    UnregisterFromSynth();
    UnregisterFromParentModule();
}

void CInstHostValueBase::Reattach()
{
    CInst::Reattach();
    RegisterWithSynth();
    RegisterWithParentModule();
}

CInstTempo::CInstTempo(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInstHostValueBase(typeId, engine, parent, x, y)
{
    Listen({kHostTempo});
}

CString CInstTempo::GetName()
{
    return LoadResourceString(25691);
}
CString CInstTempo::GetHelp()
{
    return LoadResourceString(InFlStudioMode() ? 25693 : 25692);
}

float CInstTempo::R2L_GetFloat(uint32_t, int)
{
    return static_cast<float>(GetHostValue(kHostTempo));
}

void CInstTempo::OnPlaybackInfoChanged(int, uint32_t stamp)
{
    FireOutput(this, 0, stamp);
}

CInstTimeSignature::CInstTimeSignature(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstHostValueBase(typeId, engine, parent, x, y)
{
    std::vector<int> kinds{kHostTimeSigNumerator, kHostTimeSigDenominator};
    if (GetOutputCount() >= 3)
        kinds.push_back(kHostSpare);
    Listen(std::move(kinds));
}

CString CInstTimeSignature::GetName()
{
    return LoadResourceString(25770);
}
CString CInstTimeSignature::GetHelp()
{
    return LoadResourceString(InFlStudioMode() ? 25772 : 25771);
}

float CInstTimeSignature::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex == 0)
        return static_cast<float>(GetHostValue(kHostTimeSigNumerator));
    if (outIndex == 1)
        return static_cast<float>(GetHostValue(kHostTimeSigDenominator));
    return 0.0f;
}

int CInstTimeSignature::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == 2 ? TruncateToInt32(GetHostValue(kHostSpare)) : 0;
}

void CInstTimeSignature::OnPlaybackInfoChanged(int kind, uint32_t stamp)
{
    if (kind == kHostTimeSigNumerator)
        FireOutput(this, 0, stamp);
    else if (kind == kHostTimeSigDenominator)
        FireOutput(this, 1, stamp);
    else if (kind == kHostSpare)
        FireOutput(this, 2, stamp);
}
