// FL Studio's layered host voices replayed into the recording voices sink with a fake host:
// layer choice from the float note, take-over, stolen voices and their resumption, repeated
// notes, the message texts, what the host hears of ended voices, the stream engine's finish
// reports and the kill before a recompile, as tables of scenarios with exact command logs.
#include "components/host/CInstFPMultiVoices.h"
#include "platform/msgbox/MessageSink.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace miditest;

namespace
{
using Log = std::vector<VoiceCommand>;

struct EndedVoices : IHostVoiceHandler
{
    void OnVoiceEnded(int32_t tag, int32_t flag) override
    {
        tags.push_back(tag);
        flags.push_back(flag);
        if (onEnded)
            onEnded(tag);
    }
    std::vector<int32_t> tags;
    std::vector<int32_t> flags;
    std::function<void(int32_t)> onEnded;
};

// The component in an FL Studio engine, its output on the sink, the host's handler set.
struct FLRig
{
    FLRig()
    {
        voices = Create<CInstFPMultiVoices>(t.root, CInstFPMultiVoices::kTypeId);
        in.target = voices;
        sink = Place(t.root, new VoicesSink(t.root));
        Wire(t.root, voices, 0, sink, 0);
        voices->SetVoiceHandler(&ended);
    }
    void Int(int index, int v) { in.Int(index, v); }
    void Bool(int index, bool v) { in.Bool(index, v); }
    void Ints(int index, std::vector<int32_t> v) { in.Ints(index, std::move(v)); }
    // A host voice of the note (its key and its pitch, cents from note 72) at a velocity.
    HostVoiceGroup* On(int tag, float note, float velocity = 1.0f, float value = 0.0f)
    {
        params.push_back(std::make_unique<std::array<float, 8>>(
            std::array<float, 8>{0, 0, note, 0, 0, value, velocity, (note - 72.0f) * 100.0f}));
        return voices->TriggerVoice(params.back()->data(), tag);
    }
    // The log with voice ids counted from the first new voice (1, 2, ...): ids come from one
    // counter, so a record made for a take-over has the next number too.
    Log Voices() const
    {
        Log log = sink->log;
        const int32_t base = Id(1) - 1;
        for (VoiceCommand& c : log)
            c.voice -= base;
        return log;
    }
    // The voice id of the k-th record made (1-based).
    int32_t Id(int k) const
    {
        for (const VoiceCommand& c : sink->log)
            if (c.kind == 'n')
                return c.voice + k - 1;
        return 0;
    }
    std::vector<int> ActiveLayers() const
    {
        std::vector<int> layers;
        for (const FPVoiceRecord* r : voices->GetActiveVoices())
            layers.push_back(static_cast<const HostVoice*>(r)->layer);
        return layers;
    }

    RunModeScope mode{kRunModeFLStudio};
    EndedVoices ended; // outlives the engine, which may still tell it
    kestrune::MessageCapture messages;
    std::vector<std::unique_ptr<std::array<float, 8>>> params;
    TestEngine t;
    CInstFPMultiVoices* voices = nullptr;
    VoicesSink* sink = nullptr;
    Inputs in{t.root, nullptr};
};

std::vector<std::string> Texts(const kestrune::MessageCapture& capture)
{
    std::vector<std::string> texts;
    for (const CString& text : capture.Texts())
        texts.emplace_back(text);
    return texts;
}

struct Scenario
{
    const char* name;
    std::function<void(FLRig&)> run;
    Log log;
    std::vector<int32_t> ended;        // host tags told, in order
    std::vector<std::string> messages; // message boxes
};

TEST(FPMultiVoices, Scenarios)
{
    const std::vector<Scenario> scenarios = {
        {"no arrays: one voice in layer 0, a handle of one record",
         [](FLRig& r)
         {
             HostVoiceGroup* h = r.On(1, 78, 0.5f, 0.25f);
             ASSERT_NE(h, nullptr);
             ASSERT_EQ(h->records.size(), 1u);
             EXPECT_EQ(h->records[0]->layer, 0);
             EXPECT_NE(h->records[0]->polyVoice, nullptr);
             EXPECT_EQ(r.sink->pitches[0], 78.0f);
             EXPECT_EQ(r.sink->values[0], 0.25f);
         },
         {{'n', 1, 78, 64, 0}},
         {},
         {}},
        {"the float note against the int ranges: 70 in layer 1 only, 59.5 in none",
         [](FLRig& r)
         {
             r.Ints(1, {0, 60});
             r.Ints(2, {59});
             ASSERT_NE(r.On(1, 70), nullptr);
             EXPECT_EQ(r.On(2, 59.5f), nullptr); // nothing sent, no handle kept
             EXPECT_EQ(r.voices->GetHandleCount(), 1u);
             ASSERT_NE(r.On(3, 59), nullptr);
             EXPECT_EQ(r.sink->pitches[0], 70.0f);
         },
         {{'n', 1, 70, 127, 1}, {'n', 2, 59, 127, 0}},
         {},
         {}},
        {"velocity ranges: the byte is velocity x 127 + 0.5, truncated",
         [](FLRig& r)
         {
             r.Ints(3, {0, 64});
             r.Ints(4, {63});
             r.On(1, 60, 63.4f / 127.0f); // 63: layer 0
             r.On(2, 60, 63.6f / 127.0f); // 64: layer 1
         },
         {{'n', 1, 60, 63, 0}, {'n', 2, 60, 64, 1}},
         {},
         {}},
        {"limit 1 keeping stolen voices: the second takes over, its release resumes the first",
         [](FLRig& r)
         {
             r.Int(0, 1);
             r.Bool(5, true);
             HostVoiceGroup* first = r.On(1, 60);
             HostVoiceGroup* second = r.On(2, 62);
             EXPECT_EQ(r.voices->GetSuspendedVoices().size(), 1u);
             EXPECT_EQ(r.voices->GetSuspendedVoices()[0]->hostTag, 1);
             EXPECT_EQ(r.voices->GetSuspendedVoices()[0]->polyVoice, nullptr);
             EXPECT_TRUE(r.ended.tags.empty());
             r.voices->ReleaseVoice(second);
             // The first plays again, on the lane that played the second.
             ASSERT_EQ(r.voices->GetActiveVoices().size(), 1u);
             EXPECT_EQ(r.voices->GetActiveVoices()[0]->hostTag, 1);
             EXPECT_NE(r.sink->LaneOf(r.voices->GetActiveVoices()[0]->voiceId), nullptr);
             r.voices->ReleaseVoice(first);
             EXPECT_EQ(r.voices->GetActiveVoices()[0]->state, FPVoiceRecord::kReleased);
             r.sink->Finish(r.voices->GetActiveVoices()[0]->voiceId);
             EXPECT_TRUE(r.voices->GetActiveVoices().empty());
         },
         // the take-over is sent for the first voice, the resumption for the second's
         {{'n', 1, 60, 127, 0}, {'L', 1, 62, 127, 0}, {'L', 2, 60, 127, 0}, {'E', 1, 0, 0, 0}},
         {2, 1},
         {}},
        {"the same with retriggered take-over and resumption",
         [](FLRig& r)
         {
             r.Int(0, 1);
             r.Bool(5, true);
             r.Bool(6, true);
             r.Bool(7, true);
             r.On(1, 60);
             r.voices->ReleaseVoice(r.On(2, 62));
         },
         {{'n', 1, 60, 127, 0}, {'T', 1, 62, 127, 0}, {'T', 2, 60, 127, 0}},
         {2},
         {}},
        {"a handle whose records all went: \"Releasing a free voice\" and the host is told",
         [](FLRig& r)
         {
             r.Int(0, 1);
             HostVoiceGroup* first = r.On(1, 60);
             r.On(2, 62); // takes over the first's only record, which is freed
             EXPECT_TRUE(first->records.empty());
             r.voices->ReleaseVoice(first);
         },
         {{'n', 1, 60, 127, 0}, {'L', 1, 62, 127, 0}},
         {1, 1},
         {"Releasing a free voice"}},
        {"a released voice is freed when taken over, even when stolen voices are kept",
         [](FLRig& r)
         {
             r.Int(0, 1);
             r.Bool(5, true);
             r.voices->ReleaseVoice(r.On(1, 60));
             r.On(2, 62);
             EXPECT_TRUE(r.voices->GetSuspendedVoices().empty());
         },
         {{'n', 1, 60, 127, 0}, {'E', 1, 0, 0, 0}, {'L', 1, 62, 127, 0}},
         {1},
         {}},
        {"two layers, limit 1: layer 1 takes over layer 0's new voice at once",
         [](FLRig& r)
         {
             r.Int(0, 1);
             r.Ints(1, {0, 0});
             HostVoiceGroup* h = r.On(1, 60);
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(h->records.size(), 1u);
             EXPECT_EQ(r.ActiveLayers(), std::vector<int>{1});
         },
         {{'n', 1, 60, 127, 0}, {'L', 1, 60, 127, 1}},
         {},
         {}},
        {"two layers, limit 1, keeping stolen voices: layer 0 waits in the stolen list",
         [](FLRig& r)
         {
             r.Int(0, 1);
             r.Bool(5, true);
             r.Ints(1, {0, 0});
             HostVoiceGroup* h = r.On(1, 60);
             EXPECT_EQ(h->records.size(), 2u);
             ASSERT_EQ(r.voices->GetSuspendedVoices().size(), 1u);
             EXPECT_EQ(static_cast<const HostVoice*>(r.voices->GetSuspendedVoices()[0])->layer, 0);
             // Releasing it frees the waiting layer and ends the playing one.
             r.voices->ReleaseVoice(h);
             EXPECT_TRUE(r.voices->GetSuspendedVoices().empty());
         },
         {{'n', 1, 60, 127, 0}, {'L', 1, 60, 127, 1}, {'E', 2, 0, 0, 0}},
         {},
         {}},
        {"a repeated note with limit 2: a velocity-0 legato, then a voice of its own",
         [](FLRig& r)
         {
             r.Int(0, 2);
             r.Bool(8, true);
             r.On(1, 60);
             r.On(2, 60);
         },
         {{'n', 1, 60, 127, 0}, {'L', 1, 60, 0, 0}, {'n', 2, 60, 127, 0}},
         {},
         {}},
        {"a repeated note with limit 1: the voice already plays it, so it is taken over",
         [](FLRig& r)
         {
             r.Int(0, 1);
             r.Bool(8, true);
             r.On(1, 60);
             r.On(2, 60);
         },
         {{'n', 1, 60, 127, 0}, {'L', 1, 60, 127, 0}},
         {1},
         {}},
        {"a repeated note without input 8 is taken over like any other",
         [](FLRig& r)
         {
             r.Int(0, 2);
             r.On(1, 60);
             r.On(2, 60);
         },
         {{'n', 1, 60, 127, 0}, {'n', 2, 60, 127, 0}},
         {},
         {}},
        {"a taken-over voice whose process went: \"Stolen note with no process\"",
         [](FLRig& r)
         {
             r.Int(0, 1);
             r.On(1, 60);
             r.voices->RemoveVoice(r.sink->processes[0].get());
             HostVoiceGroup* h = r.On(2, 62);
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(h->records[0]->polyVoice, nullptr);
         },
         {{'n', 1, 60, 127, 0}, {'L', 1, 62, 127, 0}},
         {1},
         {"Stolen note with no process"}},
        {"a voice that gets no lane is taken out at once: no handle",
         [](FLRig& r)
         {
             r.sink->attach = false;
             EXPECT_EQ(r.On(1, 60), nullptr);
             EXPECT_TRUE(r.voices->GetActiveVoices().empty());
             EXPECT_EQ(r.voices->GetHandleCount(), 0u);
         },
         {{'n', 1, 60, 127, 0}},
         {},
         {}},
        {"an unlinked limit lets every voice sound; a limit of 0 none",
         [](FLRig& r)
         {
             r.On(1, 60);
             r.On(2, 62);
             r.On(3, 64);
             FLRig zero;
             zero.Int(0, 0);
             EXPECT_EQ(zero.On(1, 60), nullptr);
             EXPECT_TRUE(zero.sink->log.empty());
         },
         {{'n', 1, 60, 127, 0}, {'n', 2, 62, 127, 0}, {'n', 3, 64, 127, 0}},
         {},
         {}},
        {"the stream engine's finish report frees the record; the last one tells the host",
         [](FLRig& r)
         {
             r.Ints(1, {0, 0});
             HostVoiceGroup* h = r.On(5, 60);
             r.voices->ReleaseVoice(h);
             r.sink->Finish(r.Id(1));
             EXPECT_EQ(h->records.size(), 1u);
             EXPECT_TRUE(r.ended.tags.empty());
             r.sink->Finish(r.Id(2));
             EXPECT_TRUE(h->records.empty());
             r.voices->KillVoice(h); // the host frees the handle
             EXPECT_EQ(r.voices->GetHandleCount(), 0u);
         },
         {{'n', 1, 60, 127, 0}, {'n', 2, 60, 127, 1}, {'E', 1, 0, 0, 0}, {'E', 2, 0, 0, 0}},
         {5},
         {}},
        {"before a recompile every active record goes, the sounding ones ended first",
         [](FLRig& r)
         {
             HostVoiceGroup* a = r.On(1, 60);
             r.voices->ReleaseVoice(r.On(2, 62));
             r.On(3, 64);
             r.t.engine.NotifyPreCompile();
             EXPECT_TRUE(r.voices->GetActiveVoices().empty());
             EXPECT_TRUE(a->records.empty());
             EXPECT_EQ(r.voices->GetHandleCount(), 3u); // the host still holds the handles
         },
         {{'n', 1, 60, 127, 0},
          {'n', 2, 62, 127, 0},
          {'E', 2, 0, 0, 0},
          {'n', 3, 64, 127, 0},
          {'E', 1, 0, 0, 0},
          {'E', 3, 0, 0, 0}},
         {1, 2, 3},
         {}},
        {"a handle the host frees takes its records along; it is never read again",
         [](FLRig& r)
         {
             HostVoiceGroup* h = r.On(1, 60);
             r.voices->KillVoice(h);
             EXPECT_TRUE(r.voices->GetActiveVoices().empty());
             // Both would read a freed handle (run under ASan): they only say so.
             r.voices->ReleaseVoice(h);
             r.voices->KillVoice(h);
         },
         {{'n', 1, 60, 127, 0}, {'E', 1, 0, 0, 0}},
         {},
         {"Releasing a free voice"}},
    };
    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        FLRig r;
        s.run(r);
        EXPECT_EQ(r.Voices(), s.log);
        EXPECT_EQ(r.ended.tags, s.ended);
        EXPECT_EQ(r.ended.flags, std::vector<int32_t>(s.ended.size(), 1));
        EXPECT_EQ(Texts(r.messages), s.messages);
    }
}

TEST(FPMultiVoices, IsTheEnginesHostVoicesAndReadsItsRangesAfterLoading)
{
    FLRig r;
    EXPECT_EQ(r.t.engine.GetHostVoices(), static_cast<IHostVoices*>(r.voices));
    EXPECT_STREQ(r.voices->GetRuntimeClassName(), "CInstFPMultiVoices");
    ASSERT_EQ(r.voices->GetInputCount(), 9);
    ASSERT_EQ(r.voices->GetOutputCount(), 1);
    EXPECT_EQ(r.voices->m_outputs[0]->GetType(), kConnectorTypeVoices);

    // Linked after the fact, without a trigger: the relink after loading reads the ranges.
    std::vector<int32_t> low{0, 61};
    auto* s = r.in.At(1, kIntArray);
    s->ints = &low;
    r.voices->ReLinkStreamInputs();
    r.On(1, 62);
    // An input that gives no array empties its range again.
    s->ints = nullptr;
    s->Fire();
    r.On(2, 62);
    EXPECT_EQ(r.Voices(), (Log{{'n', 1, 62, 127, 0}, {'n', 2, 62, 127, 1}, {'n', 3, 62, 127, 0}}));
}

TEST(FPMultiVoices, TheHostMayFreeAHandleFromItsEndedNotification)
{
    FLRig r;
    r.Int(0, 1);
    HostVoiceGroup* first = r.On(1, 60);
    // The host frees the handle as soon as it hears that its voice ended, from inside the
    // take-over that ended it.
    r.ended.onEnded = [&](int32_t tag)
    {
        if (tag == 1)
            r.voices->KillVoice(first);
    };
    ASSERT_NE(r.On(2, 62), nullptr);
    EXPECT_EQ(r.ended.tags, std::vector<int32_t>{1});
    EXPECT_EQ(r.voices->GetHandleCount(), 1u);
    EXPECT_EQ(r.voices->GetActiveVoices().size(), 1u);
}

TEST(FPMultiVoices, WhileTheEngineShutsDownTheHostIsToldWithFlagZero)
{
    FLRig r;
    r.On(7, 60);
    r.On(8, 62);
    // The engine's release of all voices while it goes: nothing more on the output.
    CSynthRooms::Core(r.t.engine).m_shuttingDown = true;
    r.voices->ReleaseAllVoices();
    CSynthRooms::Core(r.t.engine).m_shuttingDown = false;
    EXPECT_EQ(r.ended.tags, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(r.ended.flags, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(r.Voices(), (Log{{'n', 1, 60, 127, 0}, {'n', 2, 62, 127, 0}}));
    // Otherwise the engine's release leaves the records to the lanes' reports.
    r.On(9, 64);
    r.voices->ReleaseAllVoices();
    EXPECT_EQ(r.voices->GetActiveVoices().size(), 1u);
}
} // namespace
