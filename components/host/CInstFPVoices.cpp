// FL Studio's voices (see CInstFPVoices.h).
#include "components/host/CInstFPVoices.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <atomic>

namespace
{
constexpr int kMaxVoicesInput = 1;
constexpr int kSuspendInput = 2;
constexpr int kStealRetriggerInput = 3;
constexpr int kResumeRetriggerInput = 4;
constexpr int kSamePitchInput = 5;

} // namespace

// Voice sources of several components may share one voices-to-poly component: both host voice
// classes count on one counter, so that their ids never meet.
int32_t CInstFPVoices::NextVoiceId()
{
    static std::atomic<uint32_t> counter{0};
    for (;;)
    {
        const auto id = static_cast<int32_t>(++counter & 0x7FFFFFFFu);
        if (id != 0)
            return id;
    }
}

CInstFPVoices::CInstFPVoices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
    if (CSynth* synth = GetSynth())
        synth->SetHostVoices(this);
    RegisterWithParentModule();
    QueueForAfterLoad();
}

CInstFPVoices::~CInstFPVoices()
{
    EngineLock lock;
    CSynth* engine = GetSynth();
    if (engine && !engine->IsShuttingDown())
    {
        engine->ClearHostVoices(this);
        UnregisterFromParentModule();
    }
    ForgetProcesses();
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstFPVoices::GetName()
{
    return LoadResourceString(32059);
}
CString CInstFPVoices::GetHelp()
{
    return LoadResourceString(32059);
}

void CInstFPVoices::UnregisterFromSynth()
{
    if (CSynth* engine = GetSynth())
        engine->ClearHostVoices(this);
    CInst::UnregisterFromSynth();
}

void CInstFPVoices::RegisterWithSynth()
{
    CInst::RegisterWithSynth();
    if (CSynth* engine = GetSynth())
        engine->SetHostVoices(this);
}

void CInstFPVoices::ReLinkStreamInputs()
{
    if (CSynth* engine = GetSynth())
        engine->SetHostVoices(this);
}

void CInstFPVoices::ForgetProcesses()
{
    for (CSoundProcess* process : m_heldProcesses)
    {
        process->RemoveHolder(this);
        if (process->GetOwner() == this)
            process->SetOwner(nullptr);
    }
    m_heldProcesses.clear();
}

// ---- the lists ----

std::unique_ptr<FPVoiceRecord> CInstFPVoices::Take(Records& list, const FPVoiceRecord* record)
{
    auto it =
        std::find_if(list.begin(), list.end(),
                     [&](const std::unique_ptr<FPVoiceRecord>& r) { return r.get() == record; });
    if (it == list.end())
        return nullptr;
    std::unique_ptr<FPVoiceRecord> taken = std::move(*it);
    list.erase(it);
    return taken;
}

bool CInstFPVoices::Holds(const Records& list, const FPVoiceRecord* record)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::unique_ptr<FPVoiceRecord>& r) { return r.get() == record; });
}

int CInstFPVoices::VoiceCount() const
{
    return static_cast<int>(m_active.size());
}

int CInstFPVoices::StolenVoiceCount() const
{
    int stolen = 0;
    for (const Records* list : {&m_active, &m_suspended})
        for (const auto& r : *list)
            stolen += r->state == FPVoiceRecord::kStolen ? 1 : 0;
    return stolen;
}

std::vector<const FPVoiceRecord*> CInstFPVoices::GetActiveVoices() const
{
    std::vector<const FPVoiceRecord*> list;
    for (const auto& r : m_active)
        list.push_back(r.get());
    return list;
}

std::vector<const FPVoiceRecord*> CInstFPVoices::GetSuspendedVoices() const
{
    std::vector<const FPVoiceRecord*> list;
    for (const auto& r : m_suspended)
        list.push_back(r.get());
    return list;
}

FPVoiceRecord* CInstFPVoices::FindVoiceByPitch(float pitch)
{
    EngineLock lock;
    for (const auto& r : m_active)
        if (r->StartPitch() == pitch && r->state != FPVoiceRecord::kStolen)
            return r.get();
    return nullptr;
}

// ---- what the voice side tells ----

void CInstFPVoices::AttachVoice(CSoundProcess* process, int lane, int32_t voiceId)
{
    if (!process)
        return;
    EngineLock lock;
    for (const auto& r : m_active)
        if (r->voiceId == voiceId)
        {
            r->polyVoice = process;
            r->lane = static_cast<int16_t>(lane);
            process->AddHolder(this);
            m_heldProcesses.insert(process);
            return;
        }
}

void CInstFPVoices::RemoveVoice(CSoundProcess* process)
{
    EngineLock lock;
    // Every record it played, not only the first: the process is about to go.
    for (const auto& r : m_active)
        if (r->polyVoice == process)
        {
            r->polyVoice = nullptr;
            r->lane = 0;
        }
    m_heldProcesses.erase(process);
}

void CInstFPVoices::InvalidateVoice(int32_t voiceId)
{
    EngineLock lock;
    for (const auto& r : m_active)
        if (r->voiceId == voiceId)
            r->state = FPVoiceRecord::kStolen;
}

// ---- the host side's operations ----

CInstFPVoices::Event CInstFPVoices::EventOf(const FPVoiceRecord& record)
{
    return {record.PitchCents() / 100.0f + 72.0f, record.Value(),
            static_cast<int>(record.Volume() * 127.0f + 0.5f)};
}

int CInstFPVoices::PullInt(int index)
{
    CInstInput* input = index < GetInputCount() ? m_inputs[static_cast<size_t>(index)] : nullptr;
    return input ? input->R2L_GetInt(NewStamp()) : 0;
}

bool CInstFPVoices::PullBoolean(int index)
{
    CInstInput* input = index < GetInputCount() ? m_inputs[static_cast<size_t>(index)] : nullptr;
    return input && input->R2L_GetBoolean(NewStamp());
}

void CInstFPVoices::TakeOverLane(FPVoiceRecord* from, FPVoiceRecord* to)
{
    to->polyVoice = from->polyVoice;
    to->lane = from->lane;
    from->polyVoice = nullptr;
    // The lane carries the new record's id from now on, so that later messages reach it; a
    // lane that no longer plays the old voice is nobody's to hand on.
    if (to->polyVoice)
    {
        CSoundProcess::Lane& lane = to->polyVoice->GetLane(to->lane);
        if (!lane.free && lane.voiceId == from->voiceId)
            lane.voiceId = to->voiceId;
        else
            to->polyVoice = nullptr;
    }
}

void CInstFPVoices::SendChange(bool retrigger, const FPVoiceRecord& target, const Event& event,
                               bool zeroVelocity, int tag)
{
    CInstOutput* out = GetOutput(0);
    if (!out)
        return;
    const int velocity = zeroVelocity ? 0 : event.velocity;
    if (retrigger)
        out->L2R_VoiceRetrigger(NewStamp(), target.voiceId, event.note, event.value, tag, velocity);
    else
        out->L2R_VoiceLegato(NewStamp(), target.voiceId, event.note, event.value, tag, velocity);
}

void CInstFPVoices::TellHost(int32_t hostTag, int32_t flag)
{
    if (m_pHandler)
        m_pHandler->OnVoiceEnded(hostTag, flag);
}

void CInstFPVoices::TellEnded(const FPVoiceRecord& record)
{
    TellHost(record.hostTag, 0);
}

FPVoiceRecord* CInstFPVoices::TriggerVoice(const float* params, int32_t hostTag)
{
    EngineLock lock;
    auto fresh = std::make_unique<FPVoiceRecord>();
    fresh->hostTag = hostTag;
    fresh->params = params;
    fresh->voiceId = NextVoiceId();
    FPVoiceRecord* record = fresh.get();
    const Event event = EventOf(*record);
    if (CSynth* engine = GetSynth())
        engine->ClearSilencedFlag();

    if (FPVoiceRecord* same = FindVoiceByPitch(record->StartPitch()))
    {
        if (!PullBoolean(kSamePitchInput))
        {
            // The playing voice's lane plays the new note.
            SendChange(true, *same, event, false);
            TakeOverLane(same, record);
            same->state = FPVoiceRecord::kStolen;
            m_active.push_back(std::move(fresh));
            return record;
        }
        SendChange(false, *same, event, true);
    }

    const int maxVoices = PullInt(kMaxVoicesInput);
    if (maxVoices > 0 && static_cast<int>(m_active.size()) >= maxVoices)
    {
        FPVoiceRecord* oldest = m_active.front().get();
        if (oldest->polyVoice)
        {
            SendChange(PullBoolean(kStealRetriggerInput), *oldest, event, false);
            TakeOverLane(oldest, record);
            std::unique_ptr<FPVoiceRecord> stolen = Take(m_active, oldest);
            if (PullBoolean(kSuspendInput) && stolen->state != FPVoiceRecord::kReleased)
            {
                stolen->polyVoice = nullptr;
                stolen->state = FPVoiceRecord::kLive;
                m_suspended.push_back(std::move(stolen));
            }
            else
                TellEnded(*stolen);
            m_active.push_back(std::move(fresh));
            return record;
        }
        TellEnded(*oldest);
        (void)Take(m_active, oldest);
    }

    m_active.push_back(std::move(fresh));
    if (CInstOutput* out = GetOutput(0))
        out->L2R_VoiceNewFiltered(NewStamp(), record->voiceId, event.note, event.value, 0,
                                  event.velocity, this);
    if (!record->polyVoice)
    {
        (void)Take(m_active, record);
        return nullptr;
    }
    return record;
}

void CInstFPVoices::ReleaseVoice(FPVoiceRecord* record)
{
    EngineLock lock;
    if (std::unique_ptr<FPVoiceRecord> waiting = Take(m_suspended, record))
    {
        TellEnded(*waiting);
        return;
    }
    if (!Holds(m_active, record))
    {
        // A record this component no longer has may be gone: nothing of it is touched.
        kestrune::ShowMessage("Releasing a free voice");
        return;
    }
    if (m_suspended.empty())
    {
        record->state = FPVoiceRecord::kReleased;
        if (CInstOutput* out = GetOutput(0))
            out->L2R_VoiceEndFiltered(NewStamp(), record->voiceId);
        return;
    }
    // The newest waiting voice resumes on the released voice's lane.
    std::unique_ptr<FPVoiceRecord> resumed = std::move(m_suspended.back());
    m_suspended.pop_back();
    SendChange(PullBoolean(kResumeRetriggerInput), *record, EventOf(*resumed), false);
    TakeOverLane(record, resumed.get());
    TellEnded(*record);
    (void)Take(m_active, record);
    m_active.push_back(std::move(resumed));
}

void CInstFPVoices::KillVoice(FPVoiceRecord* record)
{
    EngineLock lock;
    // A record that is in neither list is left alone.
    if (!Take(m_active, record))
        (void)Take(m_suspended, record);
}

void CInstFPVoices::ReleaseAllVoices()
{
    EngineLock lock;
    if (IsEngineShuttingDown())
    {
        for (const auto& r : m_active)
            TellEnded(*r);
        m_active.clear();
        return;
    }
    for (const auto& r : m_active)
        r->state = FPVoiceRecord::kStolen;
}
