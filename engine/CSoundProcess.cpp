// The sound process: its data memory, the lane life cycle and the end check, and leaving the
// engine and the components that hold it.
#include "engine/CSoundProcess.h"

#include "code/asm/CompiledCode.h"
#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// Serves both as "on" for the mask and gate fields and as the mark for a lane without a global id.
constexpr int32_t kAllBits = -1;
// A float holds whole numbers exactly up to 16777216; beyond that, adding 1 may change nothing and
// two lanes would get the same id. The counter restarts before it gets there.
constexpr float kVoiceStartCounterLimit = 16500000.0f;
// Envelope stages (see the header).
constexpr float kStageStart = 1.0f;
constexpr float kStageRelease = 4.0f;
// ReleaseLane does not pull a stage of 4.2 or more back to 4.0, so such an envelope carries on
// from where it is.
constexpr float kStageReleaseKept = 4.2f;
constexpr float kStageFinished = 4.5f;

// Shared by every process; the engine lock guards it.
float g_voiceStartCounter = 0.0f;

bool IsLane(int lane)
{
    return lane >= 0 && lane < CSoundProcess::kLaneCount;
}

// Visits the records of both lists. CheckFinishedLanes does not use it, because only those in
// releases decide when a lane ends.
template <class Each> void ForEachRecord(CSoundProcess::Lane& lane, Each each)
{
    for (CReleaseAddress* record : lane.releases)
        each(*record);
    for (CReleaseAddress* record : lane.secondaryReleases)
        each(*record);
}
} // namespace

float CSoundProcess::GetVoiceStartCounter()
{
    return g_voiceStartCounter;
}

void CSoundProcess::SetVoiceStartCounter(float value)
{
    g_voiceStartCounter = value;
}

CSoundProcess::CSoundProcess(CSynth* engine, int dataSize) : m_pEngine(engine)
{
    // Has to come first, since the field writes below need the memory. The block starts zeroed, so
    // the lane masks, which are not written here, begin as off.
    SetDataSize(dataSize);
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        WriteBitsLane(KT_CHANNEL_GATE_OFFSET, lane, 0);
        WriteBitsLane(KT_CHANNEL_TRIGGER_OFFSET, lane, 0);
        WriteBitsLane(KT_CHANNEL_GLOBAL_ID_OFFSET, lane, kAllBits);
    }
}

CSoundProcess::~CSoundProcess()
{
    // Release records still listed are Detach's to delete; the spares are the process's own.
    for (CReleaseAddress* record : m_spareReleases)
        delete record;
    // m_pDataMemory needs no release of its own; SetDataSize makes it point to this same block.
    std::free(m_pOwnedMemory);
}

// Replaces the block and loses its contents. Stage and fast-release pointers into the old block
// are dead afterwards, so set the size before any release address is registered.
void CSoundProcess::SetDataSize(int n)
{
    std::free(m_pOwnedMemory);
    m_pOwnedMemory = nullptr;
    m_dataSize = std::max(n, 0);
    // The code may address 16 bytes past the end (one lane block), so they are there and zero.
    const size_t bytes = (static_cast<size_t>(m_dataSize) + 16 + 15) / 16 * 16;
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 100
    // bytes become 131 / 16 * 16 = 128, and 96 become 112.
    m_pOwnedMemory = static_cast<uint8_t*>(std::aligned_alloc(16, bytes));
    if (m_pOwnedMemory)
        std::memset(m_pOwnedMemory, 0, bytes);
    // Null when the allocation failed; FieldLane then returns null, field writes are dropped and
    // reads give 0.
    m_pDataMemory = m_pOwnedMemory;
}

// ---- the fixed fields ----

int32_t* CSoundProcess::FieldLane(int offset, int lane) const
{
    // The fields lie below the first variable offset; a memory too small for them has none.
    if (!m_pDataMemory || !IsLane(lane) || offset < 0 || offset + 16 > m_dataSize + 16)
        return nullptr;
    // The lanes of a field lie side by side, 4 bytes each: offset 32 and lane 3 give byte 44.
    return reinterpret_cast<int32_t*>(m_pDataMemory + offset + 4 * lane);
}

void CSoundProcess::WriteBitsLane(int offset, int lane, int32_t bits)
{
    if (int32_t* cell = FieldLane(offset, lane))
        *cell = bits;
}

void CSoundProcess::WriteFloatLane(int offset, int lane, float value)
{
    // The cell is typed as an integer, so the float is copied bit by bit instead of through a cast
    // pointer.
    if (int32_t* cell = FieldLane(offset, lane))
        std::memcpy(cell, &value, sizeof value);
}

float CSoundProcess::ReadFloatLane(int offset, int lane) const
{
    float value = 0.0f;
    if (const int32_t* cell = FieldLane(offset, lane))
        std::memcpy(&value, cell, sizeof value);
    return value;
}

void CSoundProcess::TakeGlobalId(int lane)
{
    // Counts first, then writes, then wraps, so the first lane started after a wrap gets id 1
    // rather than 0.
    g_voiceStartCounter += 1.0f;
    WriteFloatLane(KT_CHANNEL_GLOBAL_ID_OFFSET, lane, g_voiceStartCounter);
    if (g_voiceStartCounter > kVoiceStartCounterLimit)
        g_voiceStartCounter = 0.0f;
}

void CSoundProcess::RestartStages(int lane)
{
    // Does not check the lane; its callers have already done so.
    ForEachRecord(m_lanes[static_cast<size_t>(lane)],
                  [](CReleaseAddress& r)
                  {
                      if (r.stage)
                          *r.stage = kStageStart;
                  });
}

// ---- lanes ----

int CSoundProcess::FindFreeLane() const
{
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (m_lanes[static_cast<size_t>(lane)].free)
            return lane;
    return -1;
}

int CSoundProcess::FindVoiceLane(int32_t voiceId) const
{
    // Free lanes are searched too. Outside the FL Studio modes a finished lane keeps its voice id,
    // so a hit does not mean that the voice still sounds.
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (m_lanes[static_cast<size_t>(lane)].voiceId == voiceId)
            return lane;
    return -1;
}

void CSoundProcess::StartLane(int lane, bool registerWithEngine)
{
    if (!IsLane(lane))
        return;
    Lane& l = m_lanes[static_cast<size_t>(lane)];
    l.active = true;
    l.free = false;
    WriteBitsLane(KT_CHANNEL_MASK_OFFSET, lane, kAllBits);
    WriteBitsLane(KT_CHANNEL_GATE_OFFSET, lane, kAllBits);
    // Sets the trigger to 1 instead of counting it up, as AttackLane does, and leaves note,
    // velocity and pitch alone.
    WriteFloatLane(KT_CHANNEL_TRIGGER_OFFSET, lane, 1.0f);
    TakeGlobalId(lane);
    // The envelopes' stages restart when the end points rebind the lane's variables.
    if (registerWithEngine && m_pEngine)
    {
        EngineLock lock;
        m_pEngine->AddVoiceSoundProcess(this);
    }
}

void CSoundProcess::AttackLane(int lane, int note, int velocity, int tag, float pitch,
                               float voiceValue)
{
    if (!IsLane(lane))
        return;
    Lane& l = m_lanes[static_cast<size_t>(lane)];
    l.pitch = pitch;
    l.voiceValue = voiceValue;
    l.tag = static_cast<float>(tag);
    l.active = true;
    l.free = false;
    l.velocity = static_cast<int16_t>(velocity);
    l.note = static_cast<int16_t>(note);
    WriteBitsLane(KT_CHANNEL_MASK_OFFSET, lane, kAllBits);
    WriteBitsLane(KT_CHANNEL_GATE_OFFSET, lane, kAllBits);
    // Counting up changes the value on each attack, so a new attack shows even when the gate was
    // already on.
    WriteFloatLane(KT_CHANNEL_TRIGGER_OFFSET, lane,
                   ReadFloatLane(KT_CHANNEL_TRIGGER_OFFSET, lane) + 1.0f);
    TakeGlobalId(lane);
    RestartStages(lane);
}

void CSoundProcess::UpdateLane(int lane, int note, int velocity, int tag, float pitch,
                               float voiceValue)
{
    if (!IsLane(lane))
        return;
    Lane& l = m_lanes[static_cast<size_t>(lane)];
    if (velocity == 0)
    {
        // A fast release: only the envelopes hear of it.
        ForEachRecord(l,
                      [](CReleaseAddress& r)
                      {
                          // All bits set is not a number when read as a float, so the pattern is
                          // copied as raw bytes. Gate, note and active flag stay untouched on this
                          // path.
                          if (r.fastRelease)
                              std::memcpy(r.fastRelease, &kAllBits, sizeof kAllBits);
                      });
        return;
    }
    // Has to be read before active and free are overwritten below. A lane that is neither active
    // nor free is in its release.
    const bool wasReleasing = !l.free && !l.active;
    l.pitch = pitch;
    l.voiceValue = voiceValue;
    l.tag = static_cast<float>(tag);
    l.velocity = static_cast<int16_t>(velocity);
    l.note = static_cast<int16_t>(note);
    l.active = true;
    l.free = false;
    WriteBitsLane(KT_CHANNEL_MASK_OFFSET, lane, kAllBits);
    WriteBitsLane(KT_CHANNEL_GATE_OFFSET, lane, kAllBits);
    // A lane still held only takes the new note, velocity and pitch; its trigger, id and envelopes
    // run on. Only one caught during its release starts afresh.
    if (!wasReleasing)
        return;
    WriteFloatLane(KT_CHANNEL_TRIGGER_OFFSET, lane,
                   ReadFloatLane(KT_CHANNEL_TRIGGER_OFFSET, lane) + 1.0f);
    TakeGlobalId(lane);
    RestartStages(lane);
}

void CSoundProcess::ReleaseLane(int lane)
{
    if (!IsLane(lane))
        return;
    Lane& l = m_lanes[static_cast<size_t>(lane)];
    // Only the gate goes off. The mask stays set, so the lane stays switched on during its release
    // until CheckFinishedLanes clears it.
    WriteBitsLane(KT_CHANNEL_GATE_OFFSET, lane, 0);
    // Saved before note is zeroed on the next line, or the released note would be lost.
    l.releasedNote = l.note;
    l.note = 0;
    l.pitch = l.voiceValue = l.tag = 0.0f;
    l.active = false;
    l.free = false;
    // An envelope that has not run yet (1.0) still starts; one past 4.2 keeps its stage.
    ForEachRecord(l,
                  [](CReleaseAddress& r)
                  {
                      // A stage of 2.0 goes to 4.0 and 4.1 goes back to 4.0, while 4.2 and above
                      // stay.
                      if (r.stage && *r.stage < kStageReleaseKept && *r.stage != kStageStart)
                          *r.stage = kStageRelease;
                  });
}

void CSoundProcess::ForceReleaseStages(int lane)
{
    if (!IsLane(lane))
        return;
    Lane& l = m_lanes[static_cast<size_t>(lane)];
    // Only lanes already in their release are touched, so a voice still held cannot be cut off
    // here.
    if (l.active || l.free)
        return;
    ForEachRecord(l,
                  [](CReleaseAddress& r)
                  {
                      // Unlike ReleaseLane, this also moves an envelope still at 1.0. Stages above
                      // 4.0 keep their value.
                      if (r.stage)
                          *r.stage = std::max(*r.stage, kStageRelease);
                  });
}

// The process owns the record but not the memory that stage and fastRelease point to. With
// decidesEnd the lane cannot end before this envelope has finished; without it the envelope only
// follows restarts and releases.
void CSoundProcess::AddReleaseAddress(float* stage, int lane, bool decidesEnd, float* fastRelease)
{
    if (!m_envelopeRegistration || !IsLane(lane))
        return;
    Lane& l = m_lanes[static_cast<size_t>(lane)];
    CReleaseAddress* record = nullptr;
    if (!m_spareReleases.empty())
    {
        // Taking a spare avoids an allocation when a voice starts; both fields are overwritten, so
        // nothing of its last use remains.
        record = m_spareReleases.back();
        m_spareReleases.pop_back();
        *record = CReleaseAddress{stage, fastRelease};
    }
    else
        record = new CReleaseAddress{stage, fastRelease};
    (decidesEnd ? l.releases : l.secondaryReleases).push_back(record);
}

bool CSoundProcess::HasReleaseAddress(const float* stage, int lane) const
{
    if (!IsLane(lane))
        return false;
    const Lane& l = m_lanes[static_cast<size_t>(lane)];
    auto names = [&](const std::vector<CReleaseAddress*>& list)
    { return std::any_of(list.begin(), list.end(), [&](auto* r) { return r->stage == stage; }); };
    return names(l.releases) || names(l.secondaryReleases);
}

// Prepares records and list space ahead of time so that registering envelopes need not allocate.
// Each call adds kLaneCount * perLane more spares to those already there.
void CSoundProcess::ReserveReleaseRecords(int perLane)
{
    if (perLane <= 0)
        return;
    const size_t n = static_cast<size_t>(perLane);
    for (Lane& l : m_lanes)
    {
        l.releases.reserve(n);
        l.secondaryReleases.reserve(n);
    }
    m_spareReleases.reserve(m_spareReleases.size() + kLaneCount * n);
    for (size_t i = 0; i < kLaneCount * n; ++i)
        m_spareReleases.push_back(new CReleaseAddress{});
}

void CSoundProcess::RecycleRecords(std::vector<CReleaseAddress*>& records)
{
    for (CReleaseAddress* record : records)
        m_spareReleases.push_back(record);
    // The spares own the records from here on. clear keeps the capacity, so the reserved room
    // stays available.
    records.clear();
}

void CSoundProcess::ClearReleaseRecords()
{
    for (Lane& l : m_lanes)
    {
        RecycleRecords(l.releases);
        RecycleRecords(l.secondaryReleases);
    }
}

void CSoundProcess::TellOwner(int32_t voiceId)
{
    // A voice id of 0 stands for no voice and is not reported.
    if (m_pOwner && voiceId != 0)
        m_pOwner->InvalidateVoice(voiceId);
}

// Ends each released lane whose deciding envelopes have all finished. When all lanes are free it
// deletes the process, so a caller must not touch the object after this call.
void CSoundProcess::CheckFinishedLanes()
{
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        Lane& l = m_lanes[static_cast<size_t>(lane)];
        if (l.free)
            continue;
        // A held lane cannot end, whatever its envelopes say, and a released lane without deciding
        // records ends at once.
        bool ends = !l.active;
        for (CReleaseAddress* record : l.releases)
        {
            // A record without a stage counts as finished, so it cannot hold the lane open.
            const float stage = record->stage ? *record->stage : kStageFinished;
            const bool finished = stage >= kStageFinished && !l.active;
            // The envelopes of a released voice are pushed into their release.
            if (!l.active && stage < kStageRelease && record->stage)
                *record->stage = kStageRelease;
            if (!finished)
            {
                ends = false;
                break;
            }
        }
        if (!ends)
            continue;
        WriteBitsLane(KT_CHANNEL_MASK_OFFSET, lane, 0);
        WriteBitsLane(KT_CHANNEL_TRIGGER_OFFSET, lane, 0);
        WriteBitsLane(KT_CHANNEL_GLOBAL_ID_OFFSET, lane, kAllBits);
        // Has to come before the id is cleared below, or the owner would be told nothing.
        TellOwner(l.voiceId);
        // The FL Studio hosts forget the voice here; elsewhere it is told again at deletion.
        if (GetRunMode() == kRunModeFLStudio || GetRunMode() == kRunModeFLStudioAlt)
            l.voiceId = 0;
        l.free = true;
        RecycleRecords(l.releases);
    }
    if (std::all_of(m_lanes.begin(), m_lanes.end(), [](const Lane& l) { return l.free; }))
        DetachAndDelete(nullptr, nullptr);
}

// ---- holders ----

void CSoundProcess::AddHolder(CInst* component)
{
    // A component is listed once however often it is added, so a single RemoveHolder is enough.
    if (std::find(m_holders.begin(), m_holders.end(), component) == m_holders.end())
        m_holders.push_back(component);
}

void CSoundProcess::RemoveHolder(CInst* component)
{
    std::erase(m_holders, component);
}

void CSoundProcess::AddValueOutput(CInstOutput* output)
{
    if (std::find(m_valueOutputs.begin(), m_valueOutputs.end(), output) == m_valueOutputs.end())
        m_valueOutputs.push_back(output);
}

// Frees the records instead of recycling them, as Detach needs when the process is going away; the
// destructor frees only the spares.
void CSoundProcess::DeleteReleaseRecords()
{
    for (Lane& l : m_lanes)
    {
        for (CReleaseAddress* record : l.releases)
            delete record;
        for (CReleaseAddress* record : l.secondaryReleases)
            delete record;
        l.releases.clear();
        l.secondaryReleases.clear();
    }
}

void CSoundProcess::Detach(CSoundProcess* except, CInst* skip)
{
    EngineLock lock;
    if (m_pEngine)
        m_pEngine->RemoveSoundProcess(this);
    // A holder told may drop this process from its own list: walk a copy.
    const std::vector<CInst*> holders = std::move(m_holders);
    // The member list is empty before any holder is told, so a RemoveHolder call coming back from
    // RemoveVoice finds nothing and cannot disturb the loop.
    m_holders.clear();
    for (CInst* holder : holders)
        if (holder != skip)
            holder->RemoveVoice(this);
    std::erase_if(m_valueOutputs,
                  [&](CInstOutput* output)
                  {
                      if (except && output->HoldsSoundProcess(except))
                          return false; // not told: it stays listed
                      output->DetachSoundProcess(this);
                      return true;
                  });
    DeleteReleaseRecords();
}

// The process must have been created with new, and nobody may use it after this call.
void CSoundProcess::DetachAndDelete(CSoundProcess* except, CInst* skip)
{
    {
        // The inner block releases the lock before the object goes. Detach takes the same lock
        // again inside it, so EngineLock has to allow nesting on one thread.
        EngineLock lock;
        Detach(except, skip);
        // Lanes whose id was not cleared when they ended are reported to the owner a second time
        // here.
        for (const Lane& l : m_lanes)
            TellOwner(l.voiceId);
    }
    delete this;
}
