// FL Studio's side of the engine (run modes 3 and 4): its audio input (500), the device-less
// output (487) whose compiled code the host side runs, and its voices (486). The host side is
// played by the tests: they fill the input's ring buffers, call the output's per-sample code
// with its counter and the process data, and call the voice operations with blocks of voice
// parameters. A recording voice sink stands for the voices-to-poly component: it gives each new
// voice a lane of a process of its own and tells the voices component which.
#include "code/asm/CompiledCode.h"
#include "components/host/CInstFPOut.h"
#include "components/host/CInstFPVoices.h"
#include "components/host/CInstStreamFruityIn.h"
#include "components/host/CInstStreamVstOutput.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "platform/exec/ExecutableBuffer.h"
#include "platform/msgbox/MessageSink.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace hosttest;

namespace
{
constexpr int kRing = CInstStreamFruityIn::kBufferSamples;

// The audio input linked to the device-less output, both made by the factory in the run mode.
struct FLAudio
{
    explicit FLAudio(int runMode) : mode(runMode)
    {
        in = Create<CInstStreamFruityIn>(t.root, CInstStreamFruityIn::kTypeId);
        out = Create<CInstFPOut>(t.root, CInstFPOut::kTypeId);
        Wire(t.root, in, 0, out, 0);
        Wire(t.root, in, 1, out, 1);
        out->ReLinkStreamInputs();
        t.engine.RebuildStreams(true);
    }

    // The host side: the per-sample code once per sample, with the output's counter; answers
    // lane `lane` of both inputs' values after each sample.
    std::array<std::vector<float>, 2> Run(int frames, int lane = 0)
    {
        std::array<std::vector<float>, 2> values;
        uint8_t* data = out->GetSoundProcess()->GetDataMemory();
        for (int j = 0; j < frames; ++j)
        {
            kestrune::kestrune_call_windows_x64(out->GetSampleCode()->Data(),
                                                out->GetSampleCounter(), data);
            out->SetCounter(out->GetSampleCounter() + 1);
            for (int k = 0; k < 2; ++k)
                values[static_cast<size_t>(k)].push_back(out->GetInputData(k)[lane]);
        }
        return values;
    }

    RunModeScope mode;
    TestEngine t;
    CInstStreamFruityIn* in = nullptr;
    CInstFPOut* out = nullptr;
};

float Sample(int channel, int j)
{
    return std::sin(0.003f * static_cast<float>(j + 1)) + 0.5f * static_cast<float>(channel);
}
} // namespace

TEST(FLAudio, TheEngineRegistersTheInputAndTheOutputAndCompilesThroughTheOutput)
{
    for (int runMode : {kRunModeFLStudio, kRunModeFLStudioAlt})
    {
        FLAudio fl(runMode);
        EXPECT_EQ(fl.t.engine.GetHostAudioInput(), fl.in) << runMode;
        EXPECT_EQ(fl.t.engine.GetDevicelessOutput(), fl.out) << runMode;
        ASSERT_TRUE(fl.out->IsCompiled()) << runMode;
        ASSERT_NE(fl.out->GetSampleCode(), nullptr);
        EXPECT_TRUE(fl.out->GetSampleCode()->IsExecutable());
        // The output's process and counter are the engine's active ones outside 1 and 2.
        EXPECT_EQ(fl.t.engine.GetActiveSoundProcess(), fl.out->GetSoundProcess());
        fl.out->SetCounter(321);
        EXPECT_EQ(fl.t.engine.GetSampleCounter(), 321);
        fl.out->SetCounter(0);
        EXPECT_EQ(fl.out->GetDataSize(), fl.out->GetSoundProcess()->GetDataSize());
        EXPECT_GE(fl.out->GetDataSize(), KT_FIRST_VARIABLE_OFFSET + 32);
        EXPECT_FALSE(fl.in->GetCode()->HasError());
    }
}

TEST(FLAudio, BothChannelsReachTheOutputsInputsSampleExactAndTheCounterWraps)
{
    FLAudio fl(kRunModeFLStudio);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < kRing; ++j)
            fl.in->GetBuffer(k)[j] = Sample(k, j);
    EXPECT_EQ(fl.in->GetBuffer(2), nullptr);
    // From near the end of the ring: the counter wraps to the ring's start.
    fl.in->SetCounter(kRing - 3);
    constexpr int kFrames = 8;
    for (int lane = 0; lane < 4; ++lane)
    {
        fl.in->SetCounter(kRing - 3);
        const std::array<std::vector<float>, 2> values = fl.Run(kFrames, lane);
        for (int j = 0; j < kFrames; ++j)
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(values[static_cast<size_t>(k)][static_cast<size_t>(j)],
                          Sample(k, (kRing - 3 + j) % kRing))
                    << "channel " << k << ", sample " << j << ", lane " << lane;
        EXPECT_EQ(fl.in->GetCounter(), kFrames - 3);
    }
    // A counter beyond the ring is masked into it.
    fl.in->SetCounter(kRing + 5);
    EXPECT_EQ(fl.Run(1)[0][0], Sample(0, 5));
    EXPECT_EQ(fl.in->GetCounter(), 6);
}

TEST(FLAudio, TheCodeReportListsTheDataSizeTheInputsOffsetsAndBothListings)
{
    FLAudio fl(kRunModeFLStudio);
    const CString report = fl.out->R2L_GetString(fl.t.engine.NewStamp(), 0);
    CString head;
    head.Format("Data Size=%d\r\nin0=%d\r\nin1=%d\r\n\r\n***** Init ***** \r\n",
                fl.out->GetDataSize(), fl.out->m_inputs[0]->GetStreamOffset(),
                fl.out->m_inputs[1]->GetStreamOffset());
    EXPECT_EQ(std::string(report.Left(head.GetLength())), std::string(head));
    EXPECT_NE(report.Find("\r\n***** Sample Rate ***** \r\n"), -1);
    // The inputs read the audio input's two output slots.
    EXPECT_EQ(fl.out->m_inputs[0]->GetStreamOffset(), fl.in->GetOutOffsets().at(0));
    EXPECT_EQ(fl.out->m_inputs[1]->GetStreamOffset(), fl.in->GetOutOffsets().at(1));
}

TEST(FLAudio, ARelinkCompilesOnTheSameProcessOnceAStampAndTriggersTheReport)
{
    FLAudio fl(kRunModeFLStudio);
    auto* sink = Place(fl.t.root, new TestSink(fl.t.root, kConnectorTypeString));
    Wire(fl.t.root, fl.out, 0, sink, 0);
    CSoundProcess* process = fl.out->GetSoundProcess();
    const uint32_t stamp = fl.t.engine.NewStamp();
    fl.t.engine.ReLinkOutputs(stamp);
    EXPECT_EQ(fl.out->GetSoundProcess(), process);
    EXPECT_EQ(sink->triggers, 1);
    fl.t.engine.ReLinkOutputs(stamp);
    EXPECT_EQ(sink->triggers, 1); // the same stamp compiles once
    // A rebuild makes a new process and triggers the report again.
    fl.t.engine.RebuildStreams(false);
    EXPECT_EQ(sink->triggers, 2);
    EXPECT_EQ(fl.t.engine.GetActiveSoundProcess(), fl.out->GetSoundProcess());
}

TEST(FLAudio, InThePluginTheInputsOutputsStaySilentAndTheOutputIsNotTheActiveProcess)
{
    FLAudio fl(kRunModePlugin);
    EXPECT_FALSE(fl.out->IsCompiled()); // the plugin compiles its own streams
    EXPECT_EQ(fl.t.engine.GetActiveSoundProcess(), nullptr);
    // The input's outputs reach the host through the plugin's own audio outputs.
    std::vector<CInstStreamVstOutput*> bridges;
    for (int k = 0; k < 2; ++k)
    {
        bridges.push_back(Create<CInstStreamVstOutput>(fl.t.root, CInstStreamVstOutput::kTypeId));
        Wire(fl.t.root, fl.in, k, bridges.back(), 0);
        bridges.back()->L2R_UpdateStreamType(fl.t.engine.NewStamp(), 0);
    }
    fl.t.engine.RebuildStreams(true);
    ASSERT_TRUE(fl.t.engine.HasStreamCode());
    constexpr int kFrames = 64;
    std::vector<float> left(kFrames, 1.0f), right(kFrames, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    fl.t.engine.ProcessBlock(nullptr, outputs, kFrames, 0, false, true);
    EXPECT_EQ(left, std::vector<float>(kFrames, 0.0f));
    EXPECT_EQ(right, std::vector<float>(kFrames, 0.0f));
    EXPECT_EQ(fl.in->GetCounter(), kFrames); // its code ran
}

TEST(FLAudio, ASlotIsClearedOnlyByTheComponentItNames)
{
    RunModeScope mode(kRunModeFLStudio);
    TestEngine t;
    auto* first = Create<CInstFPOut>(t.root, CInstFPOut::kTypeId);
    auto* second = Create<CInstFPOut>(t.root, CInstFPOut::kTypeId);
    EXPECT_EQ(t.engine.GetDevicelessOutput(), second);
    first->UnregisterFromSynth();
    EXPECT_EQ(t.engine.GetDevicelessOutput(), second);
    second->UnregisterFromSynth();
    EXPECT_EQ(t.engine.GetDevicelessOutput(), nullptr);
    first->RegisterWithSynth();
    EXPECT_EQ(t.engine.GetDevicelessOutput(), first);
    auto* in = Create<CInstStreamFruityIn>(t.root, CInstStreamFruityIn::kTypeId);
    auto* voices = Create<CInstFPVoices>(t.root, CInstFPVoices::kTypeId);
    EXPECT_EQ(t.engine.GetHostAudioInput(), in);
    EXPECT_EQ(t.engine.GetHostVoices(), voices);
    voices->UnregisterFromSynth();
    EXPECT_EQ(t.engine.GetHostVoices(), nullptr);
    voices->ReLinkStreamInputs(); // after a load it takes the slot again
    EXPECT_EQ(t.engine.GetHostVoices(), voices);
}

// ---- voices ----

namespace
{
// One voice message as the sink received it.
struct VoiceCall
{
    enum Kind
    {
        New,
        Retrigger,
        Legato,
        End
    } kind;
    int32_t voiceId;
    float note;
    float value;
    int velocity;
};

// Stands for the voices-to-poly component: every new voice gets the next lane of its process.
class VoiceSink : public CInst
{
  public:
    explicit VoiceSink(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendInput(kConnectorTypeVoices, 0, 3);
    }
    void L2R_VoiceNewFiltered(uint32_t, int32_t voiceId, float note, float value, int, int velocity,
                              CInst* source, int) override
    {
        calls.push_back({VoiceCall::New, voiceId, note, value, velocity});
        if (!attach)
            return;
        const int lane = process.FindFreeLane();
        if (lane < 0)
            return;
        process.GetLane(lane).free = false;
        process.GetLane(lane).voiceId = voiceId;
        dynamic_cast<IHostVoices*>(source)->AttachVoice(&process, lane, voiceId);
    }
    void L2R_VoiceRetrigger(uint32_t, int32_t voiceId, float note, float value, int, int velocity,
                            int) override
    {
        calls.push_back({VoiceCall::Retrigger, voiceId, note, value, velocity});
    }
    void L2R_VoiceLegato(uint32_t, int32_t voiceId, float note, float value, int, int velocity,
                         int) override
    {
        calls.push_back({VoiceCall::Legato, voiceId, note, value, velocity});
    }
    void L2R_VoiceEndFiltered(uint32_t, int32_t voiceId, int) override
    {
        calls.push_back({VoiceCall::End, voiceId, 0, 0, 0});
    }
    // The voices component holds the process: it hears that the process goes (it may outlive
    // the sink in the module's teardown).
    ~VoiceSink() override { process.Detach(nullptr); }
    std::vector<VoiceCall> calls;
    CSoundProcess process;
    bool attach = true;
};

struct EndedVoices : IHostVoiceHandler
{
    void OnVoiceEnded(int32_t tag, int32_t reserved) override
    {
        tags.push_back(tag);
        EXPECT_EQ(reserved, 0);
    }
    std::vector<int32_t> tags;
};

// The host's voice parameters: start pitch at byte 8, value at 20, volume at 24, cents at 28.
std::array<float, 8> Params(float startPitch, float cents, float volume = 1.0f, float value = 0)
{
    return {0, 0, startPitch, 0, 0, value, volume, cents};
}

// The voices component with its settings on inputs 1..5, feeding the sink.
struct FLVoices
{
    FLVoices(int maxVoices, bool suspend, bool stealRetrigger, bool resumeRetrigger,
             bool samePitchOwnVoice)
        : mode(kRunModeFLStudio)
    {
        voices = Create<CInstFPVoices>(t.root, CInstFPVoices::kTypeId);
        sink = Place(t.root, new VoiceSink(t.root));
        Wire(t.root, voices, 0, sink, 0);
        auto* limit = Place(t.root, new TestSource(t.root, kConnectorTypeInt));
        limit->i = maxVoices;
        Wire(t.root, limit, 0, voices, 1);
        const bool flags[] = {suspend, stealRetrigger, resumeRetrigger, samePitchOwnVoice};
        for (int k = 0; k < 4; ++k)
        {
            auto* flag = Place(t.root, new TestSource(t.root, kConnectorTypeBoolean));
            flag->b = flags[k];
            Wire(t.root, flag, 0, voices, 2 + k);
        }
        voices->SetVoiceHandler(&ended);
    }
    FPVoiceRecord* Note(int tag, float pitch, float volume = 1.0f)
    {
        params.push_back(
            std::make_unique<std::array<float, 8>>(Params(pitch, pitch * 100, volume)));
        return voices->TriggerVoice(params.back()->data(), tag);
    }
    std::vector<int32_t> ActiveTags() const
    {
        std::vector<int32_t> tags;
        for (const FPVoiceRecord* r : voices->GetActiveVoices())
            tags.push_back(r->hostTag);
        return tags;
    }

    RunModeScope mode;
    // Both outlive the engine: its teardown tells the host that the active voices ended.
    EndedVoices ended;
    std::vector<std::unique_ptr<std::array<float, 8>>> params;
    TestEngine t;
    CInstFPVoices* voices = nullptr;
    VoiceSink* sink = nullptr;
};
} // namespace

TEST(FLVoices, ANewVoiceCarriesTheNoteVelocityAndValueAndGetsItsLane)
{
    FLVoices v(0, false, false, false, true);
    auto params = Params(60, 600, 0.5f, 0.25f);
    FPVoiceRecord* record = v.voices->TriggerVoice(params.data(), 7);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(v.sink->calls.size(), 1u);
    const VoiceCall& call = v.sink->calls[0];
    EXPECT_EQ(call.kind, VoiceCall::New);
    EXPECT_EQ(call.voiceId, record->voiceId);
    EXPECT_EQ(call.note, 78.0f);  // 600 cents / 100 + 72
    EXPECT_EQ(call.velocity, 64); // 0.5 x 127 + 0.5, its integer part
    EXPECT_EQ(call.value, 0.25f); // passed on unchanged
    EXPECT_EQ(record->polyVoice, &v.sink->process);
    EXPECT_EQ(record->lane, 0);
    EXPECT_EQ(record->state, FPVoiceRecord::kLive);
    EXPECT_EQ(record->hostTag, 7);
    // The component holds the process: its going reaches the record.
    EXPECT_EQ(v.sink->process.GetHolders().size(), 1u);
}

TEST(FLVoices, AVoiceThatGetsNoLaneIsFreedAndAnswersNull)
{
    FLVoices v(0, false, false, false, true);
    v.sink->attach = false;
    EXPECT_EQ(v.Note(1, 60), nullptr);
    EXPECT_TRUE(v.voices->GetActiveVoices().empty());
}

TEST(FLVoices, AtTheLimitTheOldestVoicesLaneIsStolenAndTheHostToldItEnded)
{
    for (bool retrigger : {false, true})
    {
        FLVoices v(2, false, retrigger, false, true);
        FPVoiceRecord* first = v.Note(1, 60);
        FPVoiceRecord* second = v.Note(2, 62);
        const int32_t firstId = first->voiceId;
        FPVoiceRecord* third = v.Note(3, 64);
        ASSERT_NE(third, nullptr);
        ASSERT_EQ(v.sink->calls.size(), 3u);
        EXPECT_EQ(v.sink->calls[2].kind, retrigger ? VoiceCall::Retrigger : VoiceCall::Legato);
        EXPECT_EQ(v.sink->calls[2].voiceId, firstId);
        EXPECT_EQ(v.sink->calls[2].note, 136.0f); // the new note: 6400 cents / 100 + 72
        EXPECT_EQ(v.ended.tags, std::vector<int32_t>{1});
        EXPECT_EQ(v.ActiveTags(), (std::vector<int32_t>{2, 3}));
        EXPECT_EQ(third->polyVoice, &v.sink->process);
        EXPECT_EQ(third->lane, 0);
        // The lane answers to the new voice from now on.
        EXPECT_EQ(v.sink->process.GetLane(0).voiceId, third->voiceId);
        EXPECT_EQ(second->lane, 1);
    }
}

TEST(FLVoices, ASuspendedVoiceResumesOnTheLaneOfAReleasedOne)
{
    for (bool resumeRetrigger : {false, true})
    {
        FLVoices v(2, true, true, resumeRetrigger, true);
        v.Note(1, 60);
        FPVoiceRecord* second = v.Note(2, 62);
        const int32_t secondId = second->voiceId;
        v.Note(3, 64);
        EXPECT_TRUE(v.ended.tags.empty()); // suspended, not ended
        ASSERT_EQ(v.voices->GetSuspendedVoices().size(), 1u);
        const FPVoiceRecord* waiting = v.voices->GetSuspendedVoices()[0];
        EXPECT_EQ(waiting->hostTag, 1);
        EXPECT_EQ(waiting->polyVoice, nullptr);
        EXPECT_EQ(waiting->state, FPVoiceRecord::kLive);

        v.sink->calls.clear();
        v.voices->ReleaseVoice(second);
        ASSERT_EQ(v.sink->calls.size(), 1u);
        EXPECT_EQ(v.sink->calls[0].kind,
                  resumeRetrigger ? VoiceCall::Retrigger : VoiceCall::Legato);
        EXPECT_EQ(v.sink->calls[0].voiceId, secondId);
        EXPECT_EQ(v.sink->calls[0].note, 132.0f); // the resumed note: 6000 cents / 100 + 72
        EXPECT_EQ(v.ended.tags, std::vector<int32_t>{2});
        EXPECT_EQ(v.ActiveTags(), (std::vector<int32_t>{3, 1}));
        EXPECT_TRUE(v.voices->GetSuspendedVoices().empty());
        const FPVoiceRecord* resumed = v.voices->GetActiveVoices()[1];
        EXPECT_EQ(resumed->polyVoice, &v.sink->process);
        EXPECT_EQ(resumed->lane, 1);
        EXPECT_EQ(v.sink->process.GetLane(1).voiceId, resumed->voiceId);
    }
}

TEST(FLVoices, ASecondNoteOfTheSamePitchTakesOverTheFirstsLane)
{
    FLVoices v(0, false, false, false, false);
    FPVoiceRecord* first = v.Note(1, 60);
    const int32_t firstId = first->voiceId;
    FPVoiceRecord* second = v.Note(2, 60);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(v.sink->calls.size(), 2u);
    EXPECT_EQ(v.sink->calls[1].kind, VoiceCall::Retrigger);
    EXPECT_EQ(v.sink->calls[1].voiceId, firstId);
    EXPECT_EQ(first->state, FPVoiceRecord::kStolen);
    EXPECT_EQ(second->polyVoice, &v.sink->process);
    EXPECT_EQ(second->lane, 0);
    EXPECT_EQ(v.voices->FindVoiceByPitch(60), second); // the first is found no more
    EXPECT_EQ(v.ActiveTags(), (std::vector<int32_t>{1, 2}));
}

TEST(FLVoices, WithTheSamePitchFormSetTheSecondNoteGlidesTheFirstAndStartsItsOwnVoice)
{
    FLVoices v(0, false, false, false, true);
    FPVoiceRecord* first = v.Note(1, 60);
    FPVoiceRecord* second = v.Note(2, 60);
    ASSERT_EQ(v.sink->calls.size(), 3u);
    EXPECT_EQ(v.sink->calls[1].kind, VoiceCall::Legato);
    EXPECT_EQ(v.sink->calls[1].voiceId, first->voiceId);
    EXPECT_EQ(v.sink->calls[1].velocity, 0);
    EXPECT_EQ(v.sink->calls[2].kind, VoiceCall::New);
    EXPECT_EQ(second->lane, 1);
}

TEST(FLVoices, AReleasedVoiceEndsOnTheOutputAndStaysUntilTheHostKillsIt)
{
    FLVoices v(0, false, false, false, true);
    FPVoiceRecord* record = v.Note(1, 60);
    v.voices->ReleaseVoice(record);
    EXPECT_EQ(record->state, FPVoiceRecord::kReleased);
    ASSERT_EQ(v.sink->calls.size(), 2u);
    EXPECT_EQ(v.sink->calls[1].kind, VoiceCall::End);
    EXPECT_EQ(v.sink->calls[1].voiceId, record->voiceId);
    EXPECT_EQ(v.ActiveTags(), std::vector<int32_t>{1});
    EXPECT_TRUE(v.ended.tags.empty());
    v.voices->KillVoice(record);
    EXPECT_TRUE(v.voices->GetActiveVoices().empty());
}

TEST(FLVoices, ARecordItNoLongerHasIsNeitherFreedNorReadAgain)
{
    FLVoices v(0, false, false, false, true);
    FPVoiceRecord* record = v.Note(1, 60);
    v.voices->KillVoice(record);
    kestrune::MessageCapture messages;
    // Both would free the record a second time (run under ASan): they only say so.
    v.voices->ReleaseVoice(record);
    v.voices->KillVoice(record);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(std::string(messages.Texts()[0]), "Releasing a free voice");
    EXPECT_TRUE(v.ended.tags.empty());
}

TEST(FLVoices, AProcessThatGoesLeavesEveryRecordItPlayed)
{
    FLVoices v(0, false, false, false, true);
    FPVoiceRecord* first = v.Note(1, 60);
    FPVoiceRecord* second = v.Note(2, 62);
    ASSERT_EQ(second->polyVoice, first->polyVoice);
    v.voices->RemoveVoice(&v.sink->process);
    EXPECT_EQ(first->polyVoice, nullptr);
    EXPECT_EQ(second->polyVoice, nullptr);
}

TEST(FLVoices, TheEnginesVoiceReleaseMarksEveryActiveVoiceStolenAndAnEndedLaneToo)
{
    FLVoices v(0, false, false, false, true);
    FPVoiceRecord* first = v.Note(1, 60);
    FPVoiceRecord* second = v.Note(2, 62);
    v.voices->InvalidateVoice(first->voiceId);
    EXPECT_EQ(first->state, FPVoiceRecord::kStolen);
    EXPECT_EQ(second->state, FPVoiceRecord::kLive);
    EXPECT_TRUE(v.t.engine.ReleaseAllVoices());
    EXPECT_EQ(second->state, FPVoiceRecord::kStolen);
    EXPECT_EQ(v.ActiveTags(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(v.ended.tags.empty());
    // A new voice clears the engine's released flag.
    v.Note(3, 64);
    EXPECT_TRUE(v.t.engine.ReleaseAllVoices());
}

TEST(FLVoices, TheEnginesTeardownTellsTheHostThatEveryActiveVoiceEnded)
{
    EndedVoices ended;
    {
        FLVoices v(0, false, false, false, true);
        v.voices->SetVoiceHandler(&ended);
        v.Note(1, 60);
        v.Note(2, 62);
        EXPECT_TRUE(ended.tags.empty());
    }
    EXPECT_EQ(ended.tags, (std::vector<int32_t>{1, 2}));
}
