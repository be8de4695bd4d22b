// FL Studio's layered voices (see CInstFPMultiVoices.h).
#include "components/host/CInstFPMultiVoices.h"

#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/StringResources.h"

#include <algorithm>

namespace
{
constexpr int kLimitInput = 0;
constexpr int kFirstRangeInput = 1;
constexpr int kKeepStolenInput = 5;
constexpr int kRetriggerTakenInput = 6;
constexpr int kRetriggerResumedInput = 7;
constexpr int kRepeatOwnVoicesInput = 8;
} // namespace

CInstFPMultiVoices::CInstFPMultiVoices(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstFPVoices(typeId, engine, parent, x, y), IPreCompileListener(engine)
{
    if (engine)
    {
        IPreCompileListener::Register();
        m_listening = true;
    }
}

CInstFPMultiVoices::~CInstFPMultiVoices()
{
    EngineLock lock;
    if (m_listening && !IsEngineShuttingDown())
        IPreCompileListener::Unregister();
    // The records go with the base's lists; none of them reads its group any more.
}

// The product's own texts of this component are not among the library's resources: both
// answer the catalogue's name.
CString CInstFPMultiVoices::GetName()
{
    return LoadResourceString(34079);
}
CString CInstFPMultiVoices::GetHelp()
{
    return LoadResourceString(34079);
}

void CInstFPMultiVoices::UnregisterFromSynth()
{
    if (m_listening)
        IPreCompileListener::Unregister();
    m_listening = false;
    CInstFPVoices::UnregisterFromSynth();
}

void CInstFPMultiVoices::RegisterWithSynth()
{
    CInstFPVoices::RegisterWithSynth();
    if (!m_listening && IPreCompileListener::m_pSynth)
    {
        IPreCompileListener::Register();
        m_listening = true;
    }
}

void CInstFPMultiVoices::L2R_TriggerId(uint32_t, int inIndex)
{
    const int range = inIndex - kFirstRangeInput;
    if (range < 0 || range >= VoiceLayerRanges::kRangeCount)
        return;
    EngineLock lock;
    m_ranges.Set(range, m_inputs[static_cast<size_t>(inIndex)]->R2L_GetIntArray(NewStamp()));
}

void CInstFPMultiVoices::ReLinkStreamInputs()
{
    CInstFPVoices::ReLinkStreamInputs();
    for (int r = 0; r < VoiceLayerRanges::kRangeCount; ++r)
        L2R_TriggerId(NewStamp(), kFirstRangeInput + r);
}

// ---- records and handles ----

int CInstFPMultiVoices::ReadLimit()
{
    const bool linked = kLimitInput < GetInputCount() && m_inputs[kLimitInput]->GetLinkCount() > 0;
    // An unlinked limit would read 0, with which no voice could ever sound.
    return linked ? PullInt(kLimitInput) : kUnlinkedLimit;
}

HostVoiceGroup* CInstFPMultiVoices::FindGroup(const FPVoiceRecord* handle) const
{
    // Compared, never read: a handle the host already freed names nothing here.
    for (const auto& g : m_groups)
        if (g.get() == handle)
            return g.get();
    return nullptr;
}

std::unique_ptr<FPVoiceRecord> CInstFPMultiVoices::NewRecord(HostVoiceGroup* group, int layer)
{
    auto record = std::make_unique<HostVoice>();
    record->hostTag = group->hostTag;
    record->params = group->params;
    record->voiceId = NextVoiceId();
    record->layer = layer;
    record->group = group;
    group->records.push_back(record.get());
    return record;
}

void CInstFPMultiVoices::FreeRecord(HostVoice* record, bool tell)
{
    std::unique_ptr<FPVoiceRecord> owned = Take(m_active, record);
    if (!owned)
        owned = Take(m_suspended, record);
    HostVoiceGroup* group = record->group;
    std::erase(group->records, record);
    if (tell && group->records.empty())
        m_ended.push_back({group->hostTag, IsEngineShuttingDown() ? 0 : 1});
}

void CInstFPMultiVoices::EndOnOutput(const HostVoice& record)
{
    if (CInstOutput* out = GetOutput(0))
        out->L2R_VoiceEndFiltered(NewStamp(), record.voiceId);
}

void CInstFPMultiVoices::TellEndedVoices()
{
    // The host may call back from its handler: what it ends meanwhile joins this walk.
    if (m_telling)
        return;
    m_telling = true;
    for (size_t i = 0; i < m_ended.size(); ++i)
    {
        const Ended ended = m_ended[i];
        TellHost(ended.hostTag, ended.flag);
    }
    m_ended.clear();
    m_telling = false;
}

// ---- the host side's operations ----

HostVoiceGroup* CInstFPMultiVoices::TriggerVoice(const float* params, int32_t hostTag)
{
    EngineLock lock;
    if (CSynth* engine = GetSynth())
        engine->ClearSilencedFlag();
    auto owned = std::make_unique<HostVoiceGroup>();
    HostVoiceGroup* group = owned.get();
    group->hostTag = hostTag;
    group->params = params;
    m_groups.push_back(std::move(owned));

    const Event event = EventOf(*group);
    int limit = ReadLimit();
    m_ranges.Select(event.note, event.velocity, &m_layers);
    const int layerCount = static_cast<int>(m_layers.size());
    size_t next = 0;

    // A repeated note: the voices playing it move to a velocity of 0, and each raises the
    // limit by one, unless every voice a take-over would reach plays the note already.
    if (PullBoolean(kRepeatOwnVoicesInput))
    {
        std::vector<HostVoice*> same;
        for (auto it = m_active.rbegin(); it != m_active.rend(); ++it)
            if ((*it)->StartPitch() == group->StartPitch())
                same.push_back(static_cast<HostVoice*>(it->get()));
        const int active = static_cast<int>(m_active.size());
        bool own = layerCount <= limit - active || active == 0;
        const int reached = std::min(active, active - limit + layerCount);
        for (int i = 0; !own && i < reached; ++i)
            own = m_active[static_cast<size_t>(i)]->StartPitch() != group->StartPitch();
        if (!same.empty() && own)
            for (HostVoice* voice : same)
            {
                SendChange(false, *voice, event, true, voice->layer);
                ++limit;
            }
    }

    // New voices while the limit allows.
    while (next < m_layers.size() && static_cast<int>(m_active.size()) < limit)
    {
        std::unique_ptr<FPVoiceRecord> fresh = NewRecord(group, m_layers[next++]);
        auto* record = static_cast<HostVoice*>(fresh.get());
        m_active.push_back(std::move(fresh));
        if (CInstOutput* out = GetOutput(0))
            out->L2R_VoiceNewFiltered(NewStamp(), record->voiceId, event.note, event.value,
                                      record->layer, event.velocity, this);
        // No lane for it (the voice side attaches one while it handles the message).
        if (!record->polyVoice)
            FreeRecord(record, false);
    }

    // Then the oldest voices are taken over.
    while (next < m_layers.size() && !m_active.empty())
    {
        auto* old = static_cast<HostVoice*>(m_active.front().get());
        if (!old->polyVoice)
            kestrune::ShowMessage("Stolen note with no process");
        std::unique_ptr<FPVoiceRecord> fresh = NewRecord(group, m_layers[next++]);
        auto* record = static_cast<HostVoice*>(fresh.get());
        SendChange(PullBoolean(kRetriggerTakenInput), *old, event, false, record->layer);
        TakeOverLane(old, record);
        if (PullBoolean(kKeepStolenInput) && old->state != FPVoiceRecord::kReleased)
        {
            old->polyVoice = nullptr;
            old->state = FPVoiceRecord::kLive;
            m_suspended.push_back(Take(m_active, old));
        }
        else
            FreeRecord(old, true);
        m_active.push_back(std::move(fresh));
    }

    HostVoiceGroup* handle = group;
    if (group->records.empty())
    {
        std::erase_if(m_groups, [&](const auto& g) { return g.get() == group; });
        handle = nullptr;
    }
    TellEndedVoices();
    return handle;
}

void CInstFPMultiVoices::ReleaseVoice(FPVoiceRecord* handle)
{
    EngineLock lock;
    HostVoiceGroup* group = FindGroup(handle);
    if (!group)
    {
        // Freed by the host already: nothing of it is touched.
        kestrune::ShowMessage("Releasing a free voice");
        return;
    }
    group->released = true;
    if (group->records.empty())
    {
        kestrune::ShowMessage("Releasing a free voice");
        m_ended.push_back({group->hostTag, IsEngineShuttingDown() ? 0 : 1});
        TellEndedVoices();
        return;
    }
    // Its layers that wait for a lane go; then each layer that plays either ends or hands its
    // lane to the newest stolen voice, which resumes there.
    const std::vector<HostVoice*> records = group->records;
    for (HostVoice* record : records)
        if (Holds(m_suspended, record))
            FreeRecord(record, true);
    const std::vector<HostVoice*> playing = group->records;
    for (HostVoice* record : playing)
    {
        if (m_suspended.empty())
        {
            record->state = FPVoiceRecord::kReleased;
            EndOnOutput(*record);
            continue;
        }
        std::unique_ptr<FPVoiceRecord> resumed = std::move(m_suspended.back());
        m_suspended.pop_back();
        auto* waiting = static_cast<HostVoice*>(resumed.get());
        SendChange(PullBoolean(kRetriggerResumedInput), *record, EventOf(*waiting), false,
                   waiting->layer);
        TakeOverLane(record, waiting);
        // A resumed voice is the first a later take-over reaches, as with the MIDI sources.
        m_active.insert(m_active.begin(), std::move(resumed));
        FreeRecord(record, true);
    }
    TellEndedVoices();
}

void CInstFPMultiVoices::KillVoice(FPVoiceRecord* handle)
{
    EngineLock lock;
    HostVoiceGroup* group = FindGroup(handle);
    if (!group)
        return;
    const bool closing = IsEngineShuttingDown();
    const std::vector<HostVoice*> records = group->records;
    for (HostVoice* record : records)
    {
        if (!closing && record->state == FPVoiceRecord::kLive && record->polyVoice)
            EndOnOutput(*record);
        FreeRecord(record, false);
    }
    std::erase_if(m_groups, [&](const auto& g) { return g.get() == group; });
}

void CInstFPMultiVoices::KillAllVoices()
{
    EngineLock lock;
    const bool closing = IsEngineShuttingDown();
    while (!m_active.empty())
    {
        auto* record = static_cast<HostVoice*>(m_active.front().get());
        if (!closing && record->state == FPVoiceRecord::kLive && record->polyVoice)
            EndOnOutput(*record);
        FreeRecord(record, true);
    }
    TellEndedVoices();
}

void CInstFPMultiVoices::InvalidateVoice(int32_t voiceId)
{
    EngineLock lock;
    for (const auto& r : m_active)
        if (r->voiceId == voiceId)
        {
            FreeRecord(static_cast<HostVoice*>(r.get()), true);
            break;
        }
    TellEndedVoices();
}

void CInstFPMultiVoices::ReleaseAllVoices()
{
    if (IsEngineShuttingDown())
        KillAllVoices();
}
