// The voice source of the poly streams (see the header).
#include "components/stream/poly/CInstVoicesToPoly.h"

#include "code/asm/CompiledCode.h"
#include "code/asm/StreamCodeBuffer.h"
#include "components/stream/poly/PolyActiveProcess.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/CSynthStreams.h"
#include "platform/msgbox/MessageSink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kOutputCount = 9;
constexpr int kGateOutput = 3;
constexpr int kTriggerOutput = 4;
constexpr int kGlobalIdOutput = 8;
constexpr int32_t kAllBits = -1;

void SetAllLanes(uint8_t* data, int offset, int32_t bits)
{
    const int32_t lanes[4] = {bits, bits, bits, bits};
    std::memcpy(data + offset, lanes, sizeof lanes);
}

void SetAllLanes(uint8_t* data, int offset, float value)
{
    const float lanes[4] = {value, value, value, value};
    std::memcpy(data + offset, lanes, sizeof lanes);
}
} // namespace

CInstVoicesToPoly::CInstVoicesToPoly(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInst(typeId, engine, parent, x, y), IPolyStreamStartPoint(engine)
{
    IPolyStreamStartPoint::Register();
    if (CSynth* synth = GetSynth())
        synth->AddValueReceiver(this);
    RegisterWithParentModule();
}

CInstVoicesToPoly::~CInstVoicesToPoly()
{
    EngineLock lock;
    if (CSynth* synth = GetSynth())
    {
        ReleaseVoices();
        IPolyStreamStartPoint::Unregister();
        synth->RemoveValueReceiver(this);
    }
    ClearEndPoints();
    FreeImage();
}

CString CInstVoicesToPoly::GetName()
{
    return CString("Voices To Poly");
}

CString CInstVoicesToPoly::GetHelp()
{
    return CString("Turns voices into poly streams: frequency, note, velocity, gate, trigger, "
                   "tag, value, channel and global id");
}

// ---- registration ----

void CInstVoicesToPoly::UnregisterFromSynth()
{
    EngineLock lock;
    if (CSynth* synth = GetSynth())
    {
        ReleaseVoices();
        IPolyStreamStartPoint::Unregister();
        synth->RemoveValueReceiver(this);
    }
    ClearEndPoints();
    CInst::UnregisterFromSynth();
}

void CInstVoicesToPoly::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    IPolyStreamStartPoint::Register();
    if (CSynth* synth = GetSynth())
        synth->AddValueReceiver(this);
}

void CInstVoicesToPoly::RemoveVoice(CSoundProcess* process)
{
    auto it = std::find(m_voiceProcesses.begin(), m_voiceProcesses.end(), process);
    if (it != m_voiceProcesses.end())
        m_voiceProcesses.erase(it);
}

void CInstVoicesToPoly::ForgetEndPoint(IPolyStreamEndPoint* endPoint)
{
    std::erase(m_endPoints, endPoint);
}

void CInstVoicesToPoly::ClearEndPoints()
{
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->ForgetStartPoint(this);
    m_endPoints.clear();
}

void CInstVoicesToPoly::FreeImage()
{
    std::free(m_pImageBlock);
    m_pImageBlock = m_pImage = nullptr;
    m_imageSize = 0;
}

// ---- the stream passes ----

void CInstVoicesToPoly::R2L_AllocateOffsets(uint32_t stamp, int* next, int)
{
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_allocationStamp))
        return;
    m_outOffsets.clear();
    for (int i = 0; i < GetOutputCount(); ++i)
    {
        m_outOffsets.push_back(*next);
        *next += 16;
    }
}

void CInstVoicesToPoly::R2L_Compile(uint32_t, StreamCodeBuffer* code, int section, uint8_t*,
                                    int* pos, int outIndex)
{
    // The gate is copied into its slot every sample, once per link of the gate output.
    if (outIndex != kGateOutput || section != 1 || !code || !pos ||
        static_cast<int>(m_outOffsets.size()) <= kGateOutput)
        return;
    const int32_t from = KT_CHANNEL_GATE_OFFSET;
    const int32_t to = m_outOffsets[kGateOutput];
    uint8_t bytes[14] = {0x0F, 0x28, 0x85, 0, 0, 0, 0, 0x0F, 0x29, 0x85, 0, 0, 0, 0};
    std::memcpy(bytes + 3, &from, 4);
    std::memcpy(bytes + 10, &to, 4);
    code->AppendBytes(bytes, static_cast<int32_t>(sizeof bytes), pos);
}

void CInstVoicesToPoly::R2L_InitData(uint32_t, StreamInitContext* context, int)
{
    auto* d = dynamic_cast<PolyVoiceDispatcher*>(context);
    if (!d || static_cast<int>(m_outOffsets.size()) < kOutputCount - 1)
        return;
    d->m_pitchOffset = m_outOffsets[0];
    d->m_noteOffset = m_outOffsets[1];
    d->m_velocityOffset = m_outOffsets[2];
    d->m_gateOffset = m_outOffsets[3];
    d->m_tagOffset = m_outOffsets[5];
    d->m_voiceValueOffset = m_outOffsets[6];
    d->m_channelOffset = m_outOffsets[7];
}

int CInstVoicesToPoly::R2L_GetOffset(int outIndex)
{
    if (outIndex == kTriggerOutput)
        return KT_CHANNEL_TRIGGER_OFFSET;
    if (outIndex == kGlobalIdOutput)
        return KT_CHANNEL_GLOBAL_ID_OFFSET;
    if (outIndex >= 0 && outIndex < static_cast<int>(m_outOffsets.size()))
        return m_outOffsets[static_cast<size_t>(outIndex)];
    CString text;
    text.Format("CInstMidiToPoly::R2L_GetOffset> m_outOffsets.GetSize()=%d outIndex=%d",
                static_cast<int>(m_outOffsets.size()), outIndex);
    kestrune::ShowMessage(text);
    // No offset: the code that would be patched with it must not run.
    if (CSynth* synth = GetSynth())
        synth->FailStreamCompile();
    return -1;
}

CString CInstVoicesToPoly::R2L_GetString(uint32_t, int)
{
    if (m_voiceProcesses.empty())
        return CString("No Sound Processes");
    CString text;
    text.Format("Sound Processes = %u\r\n", static_cast<unsigned>(m_voiceProcesses.size()));
    if (const auto* host = dynamic_cast<const IHostVoices*>(m_voiceProcesses.front()->GetOwner()))
    {
        CString voices;
        voices.Format("Voices = %d  Stolen = %d\r\n", host->VoiceCount(), host->StolenVoiceCount());
        text += voices;
    }
    int number = 1;
    for (CSoundProcess* process : m_voiceProcesses)
    {
        int used = 0;
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
            used += process->GetLane(lane).free ? 0 : 1;
        CString head;
        head.Format("\r\n***** Process %d : Notes = %d ****\r\n\r\n", number++, used);
        text += head;
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
        {
            const CSoundProcess::Lane& l = process->GetLane(lane);
            CString row;
            row.Format("Channel %d midi=%d note=%s tag=%f chanId=%f channel=%s releases=%d\r\n",
                       lane + 1, l.note, l.active ? "On" : "Off", static_cast<double>(l.tag),
                       static_cast<double>(l.channelId), l.free ? "Free" : "Used",
                       static_cast<int>(l.releases.size()));
            text += row;
        }
    }
    return text;
}

// ---- voices ----

int CInstVoicesToPoly::FreeChannelBase() const
{
    int candidate = 0;
    for (bool moved = true; moved;)
    {
        moved = false;
        for (const CSoundProcess* process : m_voiceProcesses)
            if (static_cast<int>(process->GetLane(0).channelId + 0.5f) == candidate)
            {
                candidate += 4;
                moved = true;
                break;
            }
    }
    return candidate;
}

void CInstVoicesToPoly::TakeVoice(CSoundProcess* process, int lane, const VoiceStart& voice)
{
    CSoundProcess::Lane& l = process->GetLane(lane);
    l.voiceId = voice.voiceId;
    if (voice.filtered)
    {
        l.pitch = voice.pitch;
        l.voiceValue = voice.voiceValue;
    }
    else
        l.note = static_cast<int16_t>(voice.note);
    l.velocity = static_cast<int16_t>(voice.velocity);
    l.tag = static_cast<float>(voice.tag);
}

void CInstVoicesToPoly::StartVoice(const VoiceStart& voice)
{
    if (m_endPoints.empty())
        return;
    EngineLock lock;
    CSynth* synth = GetSynth();
    for (CSoundProcess* process : m_voiceProcesses)
    {
        const int lane = process->FindFreeLane();
        if (lane < 0)
            continue;
        TakeVoice(process, lane, voice);
        process->StartLane(lane, false);
        if (synth)
        {
            for (IPolyStreamEndPoint* endPoint : m_endPoints)
                endPoint->InitVoiceChannel(NewStamp(), process, lane);
            for (IPolyStreamEndPoint* endPoint : m_endPoints)
                endPoint->StartVoiceChannel(NewStamp(), process, lane);
        }
        TellHostVoices(voice, process, lane);
        return;
    }
    // A new process: only when every end point can run one more.
    int dataSize = 0;
    int records = 0;
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
    {
        if (!endPoint->CanAddVoiceProcess())
            return;
        if (synth)
            dataSize = std::max(dataSize, endPoint->GetDataSize(NewStamp()));
        records += endPoint->GetEnvelopeCount();
    }
    const int base = FreeChannelBase();
    auto* process = new CSoundProcess(synth, dataSize);
    for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
        process->GetLane(lane).channelId = static_cast<float>(base + lane);
    process->ReserveReleaseRecords(records);
    if (uint8_t* data = process->GetDataMemory())
    {
        if (m_pImage && m_imageSize > 0)
            std::memcpy(data, m_pImage, static_cast<size_t>(std::min(m_imageSize, dataSize)));
        else if (dataSize >= KT_IS_POLY_PROCESS + 16)
            SetAllLanes(data, KT_IS_POLY_PROCESS, kAllBits);
    }
    TakeVoice(process, 0, voice);
    process->StartLane(0, true);
    process->SetOwner(voice.source);
    m_voiceProcesses.push_back(process);
    process->AddHolder(this);
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
    {
        if (synth)
            for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
                endPoint->InitVoiceChannel(NewStamp(), process, lane);
        endPoint->AddVoiceProcess(process);
    }
    if (synth)
        for (IPolyStreamEndPoint* endPoint : m_endPoints)
            endPoint->StartVoiceProcess(NewStamp(), process, 0);
    TellHostVoices(voice, process, 0);
}

// A host's voice component keeps which lane plays each voice it started.
void CInstVoicesToPoly::TellHostVoices(const VoiceStart& voice, CSoundProcess* process, int lane)
{
    if (auto* host = voice.filtered ? dynamic_cast<IHostVoices*>(voice.source) : nullptr)
        host->AttachVoice(process, lane, voice.voiceId);
}

template <class Each> void CInstVoicesToPoly::ForEachVoiceLane(int32_t voiceId, Each each)
{
    EngineLock lock;
    for (CSoundProcess* process : m_voiceProcesses)
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
        {
            // A lane that ended keeps its voice id; only a voice that still sounds hears.
            const CSoundProcess::Lane& l = process->GetLane(lane);
            if (!l.free && l.voiceId == voiceId)
            {
                each(process, lane);
                break;
            }
        }
}

void CInstVoicesToPoly::L2R_VoiceNew(uint32_t, int32_t voiceId, int note, int velocity, int tag,
                                     CInst* source, int)
{
    StartVoice({voiceId, note, velocity, tag, 0.0f, 0.0f, false, source});
}

void CInstVoicesToPoly::L2R_VoiceNewFiltered(uint32_t, int32_t voiceId, float pitch,
                                             float voiceValue, int tag, int velocity, CInst* source,
                                             int)
{
    StartVoice({voiceId, 0, velocity, tag, pitch, voiceValue, true, source});
}

void CInstVoicesToPoly::ChangeVoice(int32_t voiceId, bool attack, int note, int velocity, int tag,
                                    float pitch, float voiceValue, bool tellEndPoints)
{
    ForEachVoiceLane(voiceId,
                     [&](CSoundProcess* process, int lane)
                     {
                         if (attack)
                             process->AttackLane(lane, note, velocity, tag, pitch, voiceValue);
                         else
                             process->UpdateLane(lane, note, velocity, tag, pitch, voiceValue);
                         if (GetSynth() && tellEndPoints)
                             for (IPolyStreamEndPoint* endPoint : m_endPoints)
                                 endPoint->UpdateVoiceChannel(NewStamp(), process, lane);
                     });
}

void CInstVoicesToPoly::L2R_VoiceAttack(uint32_t, int32_t voiceId, int note, int velocity, int tag,
                                        int)
{
    ChangeVoice(voiceId, true, note, velocity, tag, 0.0f, 0.0f, true);
}

void CInstVoicesToPoly::L2R_VoiceRetrigger(uint32_t, int32_t voiceId, float pitch, float voiceValue,
                                           int tag, int velocity, int)
{
    ChangeVoice(voiceId, true, 0, velocity, tag, pitch, voiceValue, true);
}

// A velocity-0 update is a fast release: only the envelopes hear of it.
void CInstVoicesToPoly::L2R_VoiceUpdate(uint32_t, int32_t voiceId, int note, int velocity, int tag,
                                        int)
{
    ChangeVoice(voiceId, false, note, velocity, tag, 0.0f, 0.0f, velocity != 0);
}

void CInstVoicesToPoly::L2R_VoiceLegato(uint32_t, int32_t voiceId, float pitch, float voiceValue,
                                        int tag, int velocity, int)
{
    ChangeVoice(voiceId, false, 0, velocity, tag, pitch, voiceValue, true);
}

void CInstVoicesToPoly::L2R_VoiceRelease(uint32_t, int32_t voiceId, int note, int, int, int)
{
    ForEachVoiceLane(voiceId,
                     [&](CSoundProcess* process, int lane)
                     {
                         process->GetLane(lane).note = static_cast<int16_t>(note);
                         process->ReleaseLane(lane);
                     });
}

void CInstVoicesToPoly::L2R_VoiceEndFiltered(uint32_t, int32_t voiceId, int)
{
    ForEachVoiceLane(voiceId,
                     [&](CSoundProcess* process, int lane) { process->ReleaseLane(lane); });
}

// ---- the start point ----

void CInstVoicesToPoly::CollectEndPoints(uint32_t stamp)
{
    ClearEndPoints();
    CInstList found;
    for (CInstOutput* output : m_outputs)
        output->L2R_GetPolyStreamEndPoints(stamp, &found);
    for (CInst* component : found)
    {
        auto* endPoint = dynamic_cast<IPolyStreamEndPoint*>(component);
        if (!endPoint || endPoint->IsExcludedFromVoices() || !endPoint->IsActive())
            continue;
        if (std::find(m_endPoints.begin(), m_endPoints.end(), endPoint) == m_endPoints.end())
            m_endPoints.push_back(endPoint);
    }
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        (void)endPoint->AttachStartPoint(this);
}

void CInstVoicesToPoly::RebuildEndPoints(uint32_t stamp)
{
    CSynth* synth = GetSynth();
    EngineLock lock;
    CollectEndPoints(stamp);
    CSoundProcess* active = synth ? ActiveProcess(*synth) : nullptr;
    uint8_t* data = active ? active->GetDataMemory() : nullptr;
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->Rebuild(stamp, data);
    FreeImage();
    if (!synth)
        return;
    int size = 0;
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        size = std::max(size, endPoint->GetDataSize(NewStamp()));
    if (size <= 0)
        return;
    const size_t bytes = (static_cast<size_t>(size) + 16 + 15) / 16 * 16;
    m_pImageBlock = static_cast<uint8_t*>(std::aligned_alloc(16, bytes));
    if (!m_pImageBlock)
        return;
    std::memset(m_pImageBlock, 0, bytes);
    m_pImage = m_pImageBlock;
    m_imageSize = size;
    // A fresh process starts from the image: every lane idle (global id -1), a voice process.
    if (size >= KT_IS_POLY_PROCESS + 16)
    {
        SetAllLanes(m_pImage, KT_CHANNEL_GLOBAL_ID_OFFSET, kAllBits);
        SetAllLanes(m_pImage, KT_IS_POLY_PROCESS, kAllBits);
    }
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->WriteVoiceValues(m_pImage, m_imageSize);
}

void CInstVoicesToPoly::RefreshEndPoints(uint32_t stamp)
{
    CSynth* synth = GetSynth();
    if (!synth || !synth->IsStreamRunning() ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_refreshStamp))
        return;
    EngineLock lock;
    CollectEndPoints(stamp);
    CSoundProcess* active = ActiveProcess(*synth);
    uint8_t* data = active ? active->GetDataMemory() : nullptr;
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->Compile(NewStamp(), data);
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->InitData(NewStamp(), true);
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->InitData(NewStamp(), false);
    for (CSoundProcess* process : m_voiceProcesses)
        process->ClearReleaseRecords();
    for (IPolyStreamEndPoint* endPoint : m_endPoints)
        endPoint->RestartVoiceEnvelopes(NewStamp());
    for (CSoundProcess* process : m_voiceProcesses)
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
            process->ForceReleaseStages(lane);
}

void CInstVoicesToPoly::ReleaseVoices()
{
    EngineLock lock;
    std::vector<CSoundProcess*> processes = std::move(m_voiceProcesses);
    m_voiceProcesses.clear();
    for (CSoundProcess* process : processes)
        process->DetachAndDelete(nullptr, this);
}

bool CInstVoicesToPoly::HasVoiceProcess(CSoundProcess* process)
{
    return std::find(m_voiceProcesses.begin(), m_voiceProcesses.end(), process) !=
           m_voiceProcesses.end();
}

void CInstVoicesToPoly::SetVoiceFloat(int offset, float value)
{
    if (offset < 1)
    {
        kestrune::ShowMessage("Error: undefined float offset, please report to Tavrok");
        return;
    }
    EngineLock lock;
    for (CSoundProcess* process : m_voiceProcesses)
        if (process->GetDataMemory() && offset <= process->GetDataSize() - 16)
            SetAllLanes(process->GetDataMemory(), offset, value);
    if (m_pImage && offset <= m_imageSize - 16)
        SetAllLanes(m_pImage, offset, value);
}
