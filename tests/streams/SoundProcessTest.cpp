// The sound process's lanes: start, retrigger (attack, update), fast release (update with
// velocity 0), release and the end check, walked as one table of steps on one lane with one
// envelope record; the voice start counter and its reset above 16500000; how the last lane's
// end deletes the process; the defaults of a new process.
#include "StreamsTestSupport.h"

#include "engine/CSoundProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr int kStage = KT_FIRST_VARIABLE_OFFSET;           // the envelope's stage lane
constexpr int kFastRelease = KT_FIRST_VARIABLE_OFFSET + 4; // its fast-release lane
constexpr int kDataSize = KT_FIRST_VARIABLE_OFFSET + 16;
constexpr int32_t kVoiceId = 77;

// A voice source that counts what the process tells it.
class CountingOwner : public CInst
{
  public:
    CountingOwner() : CInst(0, nullptr, nullptr, 0, 0) {}
    void InvalidateVoice(int32_t voiceId) override { invalidated.push_back(voiceId); }
    void RemoveVoice(CSoundProcess* process) override { removed.push_back(process); }
    std::vector<int32_t> invalidated;
    std::vector<CSoundProcess*> removed;
};

float FloatAt(const CSoundProcess& p, int offset, int lane)
{
    float f;
    std::memcpy(&f, p.FieldLane(offset, lane), sizeof f);
    return f;
}
int32_t BitsAt(const CSoundProcess& p, int offset, int lane)
{
    return *p.FieldLane(offset, lane);
}
float* FloatCell(CSoundProcess& p, int offset)
{
    return reinterpret_cast<float*>(p.GetDataMemory() + offset);
}

class SoundProcessTest : public ::testing::Test
{
  protected:
    void SetUp() override { CSoundProcess::SetVoiceStartCounter(0.0f); }
    void TearDown() override { SetRunMode(kRunModePlugin); }
    CSynth engine;
};

enum class Op
{
    Start,
    Attack,
    Update,
    FastRelease, // an update with velocity 0
    Release,
    Check,
    Stage, // the envelope's code moves its stage
    Force,
};

struct Step
{
    Op op;
    float stageSet; // the stage written by Op::Stage
    // expected afterwards
    bool free, active;
    int32_t gate, mask;
    float trigger, globalId; // global id -1 is written as NaN here (all bits set)
    float stage;
    int32_t fastRelease;
    int note;
};

constexpr float kIdle = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST_F(SoundProcessTest, LaneLifeCycleTable)
{
    const int lane = 2;
    CountingOwner owner;
    CSoundProcess p(&engine, kDataSize);
    p.SetOwner(&owner);
    p.GetLane(lane).voiceId = kVoiceId;
    // Lane 0 holds a voice throughout, so the process stays when lane 2 ends.
    p.StartLane(0, false);
    *FloatCell(p, kStage) = 1.0f;
    p.AddReleaseAddress(FloatCell(p, kStage), lane, true, FloatCell(p, kFastRelease));

    const Step steps[] = {
        // start: held, gate and mask set, trigger 1, the next global id; the stage untouched
        {Op::Start, 0, false, true, -1, -1, 1.0f, 2.0f, 1.0f, 0, 1},
        // release with the envelope not yet run: its stage stays at 1.0
        {Op::Release, 0, false, false, 0, -1, 1.0f, 2.0f, 1.0f, 0, 0},
        // the end check pushes the released envelope into its release; the lane stays
        {Op::Check, 0, false, false, 0, -1, 1.0f, 2.0f, 4.0f, 0, 0},
        // attack retriggers: trigger +1, new id, stage back to 1.0, note and velocity stored
        {Op::Attack, 0, false, true, -1, -1, 2.0f, 3.0f, 1.0f, 0, 60},
        {Op::Stage, 2.0f, false, true, -1, -1, 2.0f, 3.0f, 2.0f, 0, 60},
        // update with velocity 0: only the fast-release lane changes
        {Op::FastRelease, 0, false, true, -1, -1, 2.0f, 3.0f, 2.0f, -1, 60},
        // a running stage below 4.2 goes to 4.0 at the release
        {Op::Release, 0, false, false, 0, -1, 2.0f, 3.0f, 4.0f, -1, 0},
        // update of a releasing lane with a velocity: a retrigger
        {Op::Update, 0, false, true, -1, -1, 3.0f, 4.0f, 1.0f, -1, 64},
        // update of a held lane: no retrigger
        {Op::Update, 0, false, true, -1, -1, 3.0f, 4.0f, 1.0f, -1, 64},
        // a held lane never ends, whatever its envelope says
        {Op::Stage, 4.7f, false, true, -1, -1, 3.0f, 4.0f, 4.7f, -1, 64},
        {Op::Check, 0, false, true, -1, -1, 3.0f, 4.0f, 4.7f, -1, 64},
        {Op::Force, 0, false, true, -1, -1, 3.0f, 4.0f, 4.7f, -1, 64}, // only releasing lanes
        {Op::Stage, 4.3f, false, true, -1, -1, 3.0f, 4.0f, 4.3f, -1, 64},
        // a stage already at 4.2 or more keeps it at the release
        {Op::Release, 0, false, false, 0, -1, 3.0f, 4.0f, 4.3f, -1, 0},
        // unfinished below 4.5: the lane stays
        {Op::Check, 0, false, false, 0, -1, 3.0f, 4.0f, 4.3f, -1, 0},
        {Op::Stage, 2.0f, false, false, 0, -1, 3.0f, 4.0f, 2.0f, -1, 0},
        // after a rebuild a releasing lane's stages are at least 4.0
        {Op::Force, 0, false, false, 0, -1, 3.0f, 4.0f, 4.0f, -1, 0},
        {Op::Stage, 4.5f, false, false, 0, -1, 3.0f, 4.0f, 4.5f, -1, 0},
        // finished: the lane ends - mask and trigger 0, global id -1, free
        {Op::Check, 0, true, false, 0, 0, 0.0f, kIdle, 4.5f, -1, 0},
    };
    int index = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(index++);
        switch (s.op)
        {
        case Op::Start:
            p.StartLane(lane, true);
            break;
        case Op::Attack:
            p.AttackLane(lane, 60, 90, 5, 60.5f, 0.25f);
            break;
        case Op::Update:
            p.UpdateLane(lane, 64, 100, 6, 64.0f, 0.5f);
            break;
        case Op::FastRelease:
            p.UpdateLane(lane, 70, 0, 7, 70.0f, 0.75f);
            break;
        case Op::Release:
            p.ReleaseLane(lane);
            break;
        case Op::Check:
            p.CheckFinishedLanes();
            break;
        case Op::Stage:
            *FloatCell(p, kStage) = s.stageSet;
            break;
        case Op::Force:
            p.ForceReleaseStages(lane);
            break;
        }
        const CSoundProcess::Lane& l = p.GetLane(lane);
        EXPECT_EQ(l.free, s.free);
        EXPECT_EQ(l.active, s.active);
        EXPECT_EQ(BitsAt(p, KT_CHANNEL_GATE_OFFSET, lane), s.gate);
        EXPECT_EQ(BitsAt(p, KT_CHANNEL_MASK_OFFSET, lane), s.mask);
        EXPECT_EQ(FloatAt(p, KT_CHANNEL_TRIGGER_OFFSET, lane), s.trigger);
        if (std::isnan(s.globalId))
            EXPECT_EQ(BitsAt(p, KT_CHANNEL_GLOBAL_ID_OFFSET, lane), -1);
        else
            EXPECT_EQ(FloatAt(p, KT_CHANNEL_GLOBAL_ID_OFFSET, lane), s.globalId);
        EXPECT_EQ(*FloatCell(p, kStage), s.stage);
        EXPECT_EQ(*reinterpret_cast<int32_t*>(FloatCell(p, kFastRelease)), s.fastRelease);
        EXPECT_EQ(l.note, s.note);
    }
    // The ended lane's record went; its voice was handed back once; the process registered
    // with the engine at its start and is still there (lane 0 holds).
    EXPECT_TRUE(p.GetLane(lane).releases.empty());
    EXPECT_EQ(owner.invalidated, std::vector<int32_t>{kVoiceId});
    EXPECT_EQ(p.GetLane(lane).releasedNote, 64);
    EXPECT_EQ(p.GetLane(lane).voiceId, kVoiceId); // kept outside the FL Studio run modes
    EXPECT_EQ(CSynthRooms::Listeners(engine).m_voiceSoundProcesses,
              std::vector<CSoundProcess*>{&p});
    p.Detach(nullptr);
}

TEST_F(SoundProcessTest, VoiceStartCounterRestartsAbove16500000)
{
    CSoundProcess p(nullptr, kDataSize);
    CSoundProcess::SetVoiceStartCounter(16499999.0f);
    const float expected[] = {16500000.0f, 16500001.0f, 1.0f, 2.0f};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        p.StartLane(i, false);
        EXPECT_EQ(FloatAt(p, KT_CHANNEL_GLOBAL_ID_OFFSET, i), expected[i]);
    }
    EXPECT_EQ(CSoundProcess::GetVoiceStartCounter(), 2.0f);
    // A retrigger draws from the same counter.
    p.ReleaseLane(0);
    p.UpdateLane(0, 1, 1, 0, 0, 0);
    EXPECT_EQ(FloatAt(p, KT_CHANNEL_GLOBAL_ID_OFFSET, 0), 3.0f);
}

TEST_F(SoundProcessTest, ANewProcessHasFreeLanesAndIdleFields)
{
    CSoundProcess p(&engine, kDataSize);
    ASSERT_NE(p.GetDataMemory(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.GetDataMemory()) % 16, 0u);
    EXPECT_EQ(p.FindFreeLane(), 0);
    for (int lane = 0; lane < 4; ++lane)
    {
        const CSoundProcess::Lane& l = p.GetLane(lane);
        EXPECT_TRUE(l.free);
        EXPECT_FALSE(l.active);
        EXPECT_EQ(l.note, 1);
        EXPECT_EQ(l.velocity, 100);
        EXPECT_EQ(BitsAt(p, KT_CHANNEL_GATE_OFFSET, lane), 0);
        EXPECT_EQ(BitsAt(p, KT_CHANNEL_TRIGGER_OFFSET, lane), 0);
        EXPECT_EQ(BitsAt(p, KT_CHANNEL_MASK_OFFSET, lane), 0);
        EXPECT_EQ(BitsAt(p, KT_CHANNEL_GLOBAL_ID_OFFSET, lane), -1);
    }
    // Everything below the fields reads zero.
    for (int i = 0; i < KT_CHANNEL_GATE_OFFSET; ++i)
        ASSERT_EQ(p.GetDataMemory()[i], 0) << i;
    p.StartLane(0, false);
    p.GetLane(1).voiceId = 9;
    EXPECT_EQ(p.FindFreeLane(), 1);
    EXPECT_EQ(p.FindVoiceLane(9), 1);
    EXPECT_EQ(p.FindVoiceLane(10), -1);
}

TEST_F(SoundProcessTest, LanesWithoutEnvelopesEndAtTheFirstCheckAfterTheirRelease)
{
    // The last lane's end deletes the process within the same check: it leaves the engine,
    // its holders hear of it, and the owner is told the voice again at deletion except in the
    // FL Studio run modes, which forget the voice when the lane ends.
    struct Case
    {
        int runMode;
        std::vector<int32_t> told;
    };
    for (const Case& c : {Case{kRunModePlugin, {5, 5}}, Case{kRunModeFLStudio, {5}}})
    {
        SCOPED_TRACE(c.runMode);
        SetRunMode(c.runMode);
        CountingOwner owner, holder;
        auto* p = new CSoundProcess(&engine, kDataSize);
        p->SetOwner(&owner);
        p->AddHolder(&holder);
        p->AddHolder(&holder); // listed once
        p->GetLane(3).voiceId = 5;
        p->StartLane(3, true);
        p->CheckFinishedLanes(); // held: nothing ends
        EXPECT_FALSE(p->GetLane(3).free);
        p->ReleaseLane(3);
        engine.CheckVoiceSoundProcesses(64); // the engine's end check after a block
        EXPECT_TRUE(CSynthRooms::Listeners(engine).m_voiceSoundProcesses.empty());
        EXPECT_EQ(holder.removed, std::vector<CSoundProcess*>{p});
        EXPECT_EQ(owner.invalidated, c.told);
    }
}

TEST_F(SoundProcessTest, RecordsFollowRegistrationAndTheSecondaryListKeepsItsRecords)
{
    CSoundProcess p(&engine, kDataSize);
    p.StartLane(0, false);
    p.StartLane(1, false);
    float* stage = FloatCell(p, kStage);
    float* secondary = FloatCell(p, kStage + 4);
    *stage = 2.0f;
    *secondary = 2.0f;
    p.SetEnvelopeRegistration(false);
    p.AddReleaseAddress(stage, 1, true, nullptr);
    EXPECT_TRUE(p.GetLane(1).releases.empty());
    p.SetEnvelopeRegistration(true);
    p.AddReleaseAddress(secondary, 1, false, nullptr);
    // The secondary stage is released and restarted with the lane but does not decide its end.
    p.ReleaseLane(1);
    EXPECT_EQ(*secondary, 4.0f);
    p.CheckFinishedLanes();
    EXPECT_TRUE(p.GetLane(1).free);
    EXPECT_EQ(p.GetLane(1).secondaryReleases.size(), 1u);
    p.Detach(nullptr);
    EXPECT_TRUE(p.GetLane(1).secondaryReleases.empty());
}
