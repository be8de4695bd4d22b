// The one-voice impulse source (see the header).
#include "components/stream/poly/CInstStreamPolyImpulse.h"

#include "code/asm/CompiledCode.h"
#include "components/stream/poly/PolyActiveProcess.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/CSynthStreams.h"

#include <algorithm>
#include <cstring>

namespace
{
// Plays a single impulse by running a fresh sound process through the end points its outputs
// reach. RebuildEndPoints fills the end point list, StartVoice hands the new process to everything
// on it, and RemoveVoice clears the flag that holds back further triggers. The lists hold plain
// pointers that this component does not delete, so ForgetEndPoint and the holder entry on the
// process must keep them valid. The text outputs "freq" and then zeroes it, giving 1, 0, 0 and so
// on for as long as the voice's memory lasts.
constexpr const char kKey[] = "CInstStreamPolyImpulse";
constexpr const char kText[] =
    "float freq=1.0;movaps xmm0,freq;movaps out0,xmm0;xorps xmm0,xmm0;movaps freq,xmm0;";
// Its own voice data size, whatever the end points need.
constexpr int kProcessDataSize = 120000;
} // namespace

CInstStreamPolyImpulse::CInstStreamPolyImpulse(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                               int x, int y)
    : CInstStreamBase(typeId, engine, parent, x, y), IPolyStreamStartPoint(engine)
{
    // The template is compiled only when the cache has no code under the key.
    if (!ReplaceCodeFromCache(kKey))
        InitCodeFromTemplate(kKey, kText);
    IPolyStreamStartPoint::Register();
}

CInstStreamPolyImpulse::~CInstStreamPolyImpulse()
{
    EngineLock lock;
    IPolyStreamStartPoint::Unregister();
    // The processes live on in the engine's list; none may tell this component again.
    for (CSoundProcess* process : m_voiceProcesses)
        process->RemoveHolder(this);
}

CString CInstStreamPolyImpulse::GetName()
{
    return CString("Poly Impulse");
}

CString CInstStreamPolyImpulse::GetHelp()
{
    return CString("Starts one voice whose stream is a single 1.0");
}

void CInstStreamPolyImpulse::RegisterWithSynth()
{
    CInstStreamBase::RegisterWithSynth();
    IPolyStreamStartPoint::Register();
}

void CInstStreamPolyImpulse::UnregisterFromSynth()
{
    IPolyStreamStartPoint::Unregister();
    CInstStreamBase::UnregisterFromSynth();
}

void CInstStreamPolyImpulse::ForgetEndPoint(IPolyStreamEndPoint* endPoint)
{
    // An end point that goes away must be taken out here, or the next StartVoice would call
    // through a dangling pointer.
    std::erase(m_endPoints, endPoint);
}

void CInstStreamPolyImpulse::RebuildEndPoints(uint32_t stamp)
{
    EngineLock lock;
    // The list is rebuilt from nothing, so end points that are no longer connected drop out.
    m_endPoints.clear();
    CInstList found;
    for (CInstOutput* output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(stamp, &found);
    CSynth* synth = GetSynth();
    CSoundProcess* active = synth ? ActiveProcess(*synth) : nullptr;
    for (CInst* component : found)
    {
        auto* endPoint = dynamic_cast<IPolyStreamEndPoint*>(component);
        // An end point reached by two outputs is kept once; listed twice, it would be given the
        // same process two times.
        if (!endPoint || endPoint->IsExcludedFromVoices() ||
            std::find(m_endPoints.begin(), m_endPoints.end(), endPoint) != m_endPoints.end())
            continue;
        m_endPoints.push_back(endPoint);
        // The end point's voice code is built here when no voice source attached it.
        endPoint->Rebuild(stamp, active ? active->GetDataMemory() : nullptr);
    }
}

void CInstStreamPolyImpulse::L2R_TriggerId(uint32_t, int)
{
    StartVoice();
}

void CInstStreamPolyImpulse::StartVoice()
{
    EngineLock lock;
    // Triggers that arrive while the voice lives are ignored, not queued.
    if (m_voiceStarted)
        return;
    m_voiceStarted = true;
    auto* process = new CSoundProcess(GetSynth(), kProcessDataSize);
    if (uint8_t* data = process->GetDataMemory())
    {
        const int32_t all[4] = {-1, -1, -1, -1};
        // Sets all bits in all four lanes, the form in which SSE code can use the flag directly as
        // a mask.
        std::memcpy(data + KT_IS_POLY_PROCESS, all, sizeof all);
    }
    process->StartLane(0, true);
    // No later event releases this voice, so it is released at once; otherwise it could not come
    // to its end.
    process->ReleaseLane(0);
    m_voiceProcesses.push_back(process);
    // As a holder this component is told about the process, which the destructor has to undo.
    process->AddHolder(this);
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
    {
        // Each end point gets a new stamp, because components shared by two networks skip a stamp
        // they have already seen. The lane is prepared before the process joins the end point's
        // voices.
        endPoint->InitVoiceChannel(NewStamp(), process, 0);
        endPoint->AddVoiceProcess(process);
    }
}

void CInstStreamPolyImpulse::RemoveVoice(CSoundProcess* process)
{
    // This is what lets the next trigger through; the process itself is not deleted here.
    m_voiceStarted = false;
    auto it = std::find(m_voiceProcesses.begin(), m_voiceProcesses.end(), process);
    if (it != m_voiceProcesses.end())
        m_voiceProcesses.erase(it);
}
