// Sample rate, tempo and time signature components (see CInstHostTiming.h).
#include "components/host/CInstHostTiming.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "platform/text/Numbers.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// One copy for the whole process (a host runs one rate); every engine's change sets it.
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

CInstVstCanDo::CInstVstCanDo(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CString CInstVstCanDo::GetName()
{
    return LoadResourceString(26008);
}
CString CInstVstCanDo::GetHelp()
{
    return LoadResourceString(26007);
}

bool CInstVstCanDo::Ask()
{
    CInstInput* question = GetInput(1);
    CInstInput* path = GetInput(0);
    const CString text = question ? question->R2L_GetString(NewStamp()) : CString();
    return path ? path->R2L_GetVstCanDo(NewStamp(), text) : false;
}

void CInstVstCanDo::ReLinkStreamInputs()
{
    m_answer = Ask();
    FireOutput(this, 1, NewStamp());
}

void CInstVstCanDo::L2R_TriggerId(uint32_t stamp, int)
{
    const bool answer = Ask();
    if (answer == m_answer)
        return;
    m_answer = answer;
    FireOutput(this, 1, stamp);
}

bool CInstVstCanDo::R2L_GetBoolean(uint32_t, int)
{
    return m_answer;
}

CString CInstVSTPluginInfo::GetName()
{
    return LoadResourceString(26028);
}
CString CInstVSTPluginInfo::GetHelp()
{
    return LoadResourceString(26027);
}

CString CInstVSTPluginInfo::StringOf(int index)
{
    CInstInput* in = GetInput(index);
    return in ? in->R2L_GetString(NewStamp()) : CString();
}

bool CInstVSTPluginInfo::IsTypeInputLinked()
{
    CInstInput* in = GetInput(0);
    return in && in->GetLinkCount() > 0;
}
bool CInstVSTPluginInfo::IsTypeInputZero()
{
    CInstInput* in = GetInput(0);
    return !in || in->R2L_GetInt(NewStamp()) == 0;
}
CString CInstVSTPluginInfo::GetNameInput()
{
    return StringOf(1);
}
CString CInstVSTPluginInfo::GetVendorInput()
{
    return StringOf(2);
}
CString CInstVSTPluginInfo::GetVersionInput()
{
    CInstInput* in = GetInput(3);
    if (!in || in->GetLinkCount() == 0)
        return CString();
    return CString(kestrune::FormatC("%d", in->R2L_GetInt(NewStamp())));
}
CString CInstVSTPluginInfo::GetFifthInput()
{
    return StringOf(4);
}
CString CInstVSTPluginInfo::GetSixthInput()
{
    return StringOf(5);
}
