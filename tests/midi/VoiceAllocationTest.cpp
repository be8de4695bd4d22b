// The MIDI voice sources replayed into a recording voices sink: the scenarios of the plain
// source (stealing, resuming, limits, repeated notes, the pedal, all notes off, the status
// text) and of the layered one (layer selection, a note in no layer, two layers on one voice,
// the payload), as exact command logs; then property checks over random runs.
#include "components/midi/CInstMidiToVoices.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "tests/midi/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace miditest;

namespace
{
// Builds a small engine graph for one scenario: a MIDI source feeds input 0 of the voice source
// under test, whose output 0 feeds a sink that records voice commands. Tests link the inputs they
// need, send notes and controllers, then compare Log() with an expected list. Entries read as
// kind, voice, note, velocity and layer, with kind N for a new voice, U for an update, A for a
// takeover with attack and R for a release.
struct Rig
{
    explicit Rig(int typeId)
    {
        source = Create<CInstMidiVoiceSource>(t.root, typeId);
        midi = Place(t.root, new MidiSource(t.root));
        Wire(t.root, midi, 0, source, 0);
        sink = Place(t.root, new VoicesSink(t.root));
        Wire(t.root, source, 0, sink, 0);
    }
    // Each call places and wires another source, so an input no test asks for stays unlinked. That
    // differs from linking a 0: an unlinked limit gives every note a voice, a linked 0 gives none.
    TestSource* Input(int index, int type)
    {
        auto* s = Place(t.root, new TestSource(t.root, type));
        Wire(t.root, s, 0, source, index);
        return s;
    }
    void Int(int index, int v) { Input(index, kInt)->i = v; }
    void Bool(int index, bool v) { Input(index, kBoolean)->b = v; }
    // The test source holds only a pointer to its array, so the rig keeps the vector. Each sits
    // behind its own unique_ptr, so growing the list does not move vectors already handed out.
    void Ints(int index, std::vector<int32_t> v)
    {
        arrays.push_back(std::make_unique<std::vector<int32_t>>(std::move(v)));
        auto* s = Input(index, kIntArray);
        s->ints = arrays.back().get();
        s->Fire();
    }
    void On(int note, int velocity = 100) { midi->Send(MidiMessage(0x90, 1, note, velocity)); }
    void Off(int note, int velocity = 0) { midi->Send(MidiMessage(0x80, 1, note, velocity)); }
    void CC(int number, int value) { midi->Send(MidiMessage(0xB0, 1, number, value)); }
    // The log with voice ids counted from the first new voice (1, 2, ...).
    std::vector<VoiceCommand> Log() const
    {
        std::vector<VoiceCommand> log = sink->log;
        // Voice ids need not start at 1 in a fresh rig, so they are shifted by the first new
        // voice: raw ids 41 and 42 give base 40 and become 1 and 2. Without an N entry the ids
        // stay raw.
        int base = 0;
        for (const VoiceCommand& c : log)
            if (c.kind == 'N')
            {
                base = c.voice - 1;
                break;
            }
        for (VoiceCommand& c : log)
            c.voice -= base;
        return log;
    }
    // The raw id, for what Log() does not renumber: the status text and InvalidateVoice. It is 0
    // when no voice was started.
    int FirstId() const
    {
        for (const VoiceCommand& c : sink->log)
            if (c.kind == 'N')
                return c.voice;
        return 0;
    }
    TestEngine t;
    CInstMidiVoiceSource* source = nullptr;
    MidiSource* midi = nullptr;
    VoicesSink* sink = nullptr;
    std::vector<std::unique_ptr<std::vector<int32_t>>> arrays;
};

using Log = std::vector<VoiceCommand>;

TEST(MidiToVoices, StealAndResume)
{
    for (bool attack : {false, true})
    {
        Rig r(CInstMidiToVoices::kTypeId);
        // Two voices at most, so the third held note has to take one over.
        r.Int(1, 2);
        r.Bool(2, true);
        r.Bool(3, attack);
        r.On(60);
        r.On(62);
        r.On(64); // both held: the front voice (60's) is taken, 60 remembered
        // Input 3 only changes how the takeover is reported. The later resume of 60 is a U in both
        // rounds.
        const char taken = attack ? 'A' : 'U';
        EXPECT_EQ(r.source->Allocator().StolenNotes().size(), 1u);
        r.Off(62); // 62's voice resumes 60 and moves to the front
        r.Off(64);
        // Releasing 62 gives no R, because its voice goes straight back to 60 at the velocity 60
        // was first played with. Releasing 64 finds no remembered note left, so voice 1 gets the
        // R.
        EXPECT_EQ(r.Log(), (Log{{'N', 1, 60, 100, 0},
                                {'N', 2, 62, 100, 0},
                                {taken, 1, 64, 100, 0},
                                {'U', 2, 60, 100, 0},
                                {'R', 1, 64, 0, 0}}));
        EXPECT_EQ(r.sink->lastSource, r.source);
        const int id = r.FirstId();
        // The second voice comes first because resuming moved it to the front. The stolen section
        // is absent since 60 is no longer waiting.
        const std::string expected = "***** Voices ***** \r\nid=" + std::to_string(id + 1) +
                                     " note=60\r\nid=" + std::to_string(id) + " note=64\r\n";
        EXPECT_EQ(std::string(r.source->R2L_GetString(0, 0)), expected);
    }
}

TEST(MidiToVoices, LimitsAndRepeatedNotes)
{
    {
        Rig r(CInstMidiToVoices::kTypeId);
        r.Int(1, 0); // a linked 0 plays nothing
        r.On(60);
        EXPECT_TRUE(r.sink->log.empty());
        // The note counts as held even though no voice plays it: key tracking does not depend on
        // getting a voice.
        EXPECT_TRUE(r.source->Allocator().IsHeld(60));
    }
    {
        Rig r(CInstMidiToVoices::kTypeId);
        r.Int(1, 2);
        r.On(60);
        r.On(62);
        r.Off(60); // releasing, still listed
        r.On(64);  // takes 60's voice: the first whose note is not held
        EXPECT_EQ(r.Log(), (Log{{'N', 1, 60, 100, 0},
                                {'N', 2, 62, 100, 0},
                                {'R', 1, 60, 0, 0},
                                {'U', 1, 64, 100, 0}}));
    }
    // With input 5 on, a repeated note and a free voice (limit 2) sends velocity 0 to the old
    // voice and starts a new one. At limit 1 the same voice is updated to the new velocity, 80.
    for (int limit : {2, 1})
    {
        Rig r(CInstMidiToVoices::kTypeId);
        r.Int(1, limit);
        r.Bool(5, true);
        r.On(60, 90);
        r.On(60, 80);
        const Log expected = limit == 2
                                 ? Log{{'N', 1, 60, 90, 0}, {'U', 1, 60, 0, 0}, {'N', 2, 60, 80, 0}}
                                 : Log{{'N', 1, 60, 90, 0}, {'U', 1, 60, 80, 0}};
        EXPECT_EQ(r.Log(), expected) << "limit " << limit;
    }
    {
        Rig r(CInstMidiToVoices::kTypeId); // unlinked limit: every note gets a voice
        for (int n = 0; n < 100; ++n)
            r.On(n);
        EXPECT_EQ(r.source->Allocator().Voices().size(), 100u);
    }
}

TEST(MidiToVoices, SustainPedal)
{
    Rig r(CInstMidiToVoices::kTypeId);
    r.CC(64, 127);
    r.CC(64, 100); // still down
    r.On(60);
    r.Off(60); // held back
    EXPECT_EQ(r.Log(), (Log{{'N', 1, 60, 100, 0}}));
    // The note off waits in the pending list while the pedal is down, and the R comes only when
    // the controller falls to 63.
    EXPECT_EQ(r.source->Allocator().PendingNoteOffs().size(), 1u);
    r.CC(64, 63);
    EXPECT_EQ(r.Log(), (Log{{'N', 1, 60, 100, 0}, {'R', 1, 60, 0, 0}}));
    r.CC(64, 10); // up already: nothing
    EXPECT_EQ(r.sink->log.size(), 2u);
}

TEST(MidiToVoices, AllNotesOffReleasesHeldAndUpdatesReleasing)
{
    Rig r(CInstMidiToVoices::kTypeId);
    r.On(60);
    r.On(64);
    r.Off(60);
    r.CC(123, 0);
    // Commands follow the voice list. Voice 1 was already releasing, so it gets an update at
    // velocity 0 instead of a second R; voice 2 was held and gets its R.
    EXPECT_EQ(r.Log(), (Log{{'N', 1, 60, 100, 0},
                            {'N', 2, 64, 100, 0},
                            {'R', 1, 60, 0, 0},
                            {'U', 1, 60, 0, 0},
                            {'R', 2, 64, 0, 0}}));
    // A release does not remove a voice from the list. It stays until InvalidateVoice names its id
    // or a recompile clears everything.
    EXPECT_EQ(r.source->Allocator().Voices().size(), 2u);
    r.source->InvalidateVoice(r.FirstId());
    r.source->InvalidateVoice(-5); // unknown: ignored
    EXPECT_EQ(r.source->Allocator().Voices().size(), 1u);
    r.t.engine.NotifyPreCompile(); // a recompile starts afresh
    EXPECT_TRUE(r.source->Allocator().Voices().empty());
}

// A plugin's load relinks only the components queued while it loads: the layered source
// reads its linked ranges then, before the first note.
TEST(MidiToMultiVoice, ReadsItsRangesAfterAPluginsLoad)
{
    TestEngine t;
    std::vector<int32_t> low{0, 60}, high{59};
    MidiSource* midi = nullptr;
    VoicesSink* sink = nullptr;
    {
        ModuleLoadScope loading(&t.engine);
        auto* source = Create<CInstMidiVoiceSource>(t.root, CInstMidiToMultiVoice::kTypeId);
        midi = Place(t.root, new MidiSource(t.root));
        Wire(t.root, midi, 0, source, 0);
        sink = Place(t.root, new VoicesSink(t.root));
        Wire(t.root, source, 0, sink, 0);
        for (auto [input, values] : {std::pair{2, &low}, std::pair{3, &high}})
        {
            auto* s = Place(t.root, new TestSource(t.root, kIntArray));
            // The array is set without firing, so the source can only learn it by reading its
            // inputs during the relink below.
            s->ints = values;
            Wire(t.root, s, 0, source, input);
        }
    }
    t.engine.RelinkQueuedComponents();
    midi->Send(MidiMessage(0x90, 1, 70, 100)); // layer 1 only
    ASSERT_EQ(sink->log.size(), 1u);
    // With no ranges a note plays in layer 0, so layer 1 here shows that the linked ranges were
    // read.
    EXPECT_EQ(sink->log[0].layer, 1);
}

TEST(MidiToMultiVoice, LayerSelection)
{
    {
        Rig r(CInstMidiToMultiVoice::kTypeId);
        r.On(60);
        EXPECT_EQ(r.Log(), (Log{{'N', 1, 60, 100, 0}}));
    }
    {
        Rig r(CInstMidiToMultiVoice::kTypeId);
        r.Ints(2, {0, 60});
        r.Ints(3, {59});
        r.On(70); // layer 0 ends at 59; layer 1 has no upper bound
        r.On(30); // layer 0 only
        EXPECT_EQ(r.Log(), (Log{{'N', 1, 70, 100, 1}, {'N', 2, 30, 100, 0}}));
    }
    {
        // One layer starting at note 80: 70 falls in no layer, so no command is sent, yet the key
        // is still tracked as held.
        Rig r(CInstMidiToMultiVoice::kTypeId);
        r.Ints(2, {80});
        r.On(70);
        EXPECT_TRUE(r.sink->log.empty());
        EXPECT_TRUE(r.source->Allocator().IsHeld(70));
    }
    {
        Rig r(CInstMidiToMultiVoice::kTypeId);
        r.Int(1, 1);
        // Two lower bounds make two layers, both covering every note, so a single note asks for
        // two voices where the limit allows one.
        r.Ints(2, {0, 0});
        r.Bool(6, true);
        r.On(60, 90); // layer 0 gets a new voice, layer 1 takes it over at once
        EXPECT_EQ(r.Log(), (Log{{'N', 1, 60, 90, 0}, {'U', 1, 60, 90, 1}}));
        ASSERT_EQ(r.source->Allocator().StolenNotes().size(), 1u);
        EXPECT_EQ(r.source->Allocator().StolenNotes()[0].layer, 0);
        const std::string expected =
            "***** Stolen ***** \r\nnote=60\r\n***** Voices ***** \r\nid=" +
            std::to_string(r.FirstId()) + " note=60\r\n";
        EXPECT_EQ(std::string(r.source->R2L_GetString(0, 0)), expected);
    }
    {
        Rig r(CInstMidiToMultiVoice::kTypeId);
        r.Ints(4, {0, 100});
        r.On(50, 99);  // layer 0 only (layer 1 starts at velocity 100)
        r.On(51, 110); // both
        r.CC(123, 0);  // every voice released, in layer 0
        EXPECT_EQ(r.Log(), (Log{{'N', 1, 50, 99, 0},
                                {'N', 2, 51, 110, 0},
                                {'N', 3, 51, 110, 1},
                                {'R', 1, 50, 0, 0},
                                {'R', 2, 51, 0, 0},
                                {'R', 3, 51, 0, 0}}));
    }
}

// 2063 is 0x080F, stored as four bytes with the lowest first: 0F 08 00 00.
TEST(MidiToMultiVoice, PayloadIs2063)
{
    Rig r(CInstMidiToMultiVoice::kTypeId);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        r.source->SaveBinData(ar);
    }
    EXPECT_EQ(file.Data(), (std::vector<uint8_t>{0x0F, 0x08, 0, 0}));
}

// Random runs: notes from a small set, the pedal, all notes off and finished voices.
TEST(VoiceAllocationProperties, RandomRuns)
{
    // A fixed seed repeats the same runs each time, so a failing step can be reproduced.
    std::mt19937 random(1234);
    for (int typeId : {CInstMidiToVoices::kTypeId, CInstMidiToMultiVoice::kTypeId})
        for (int run = 0; run < 40; ++run)
        {
            Rig r(typeId);
            const bool layered = typeId == CInstMidiToMultiVoice::kTypeId;
            const int limit = 1 + static_cast<int>(random() % 6);
            r.Int(1, limit);
            // The five switches start at input 2 on the plain source and at input 6 on the layered
            // one.
            const int base = layered ? 6 : 2;
            for (int i = 0; i < 5; ++i)
                r.Bool(base + i, random() % 2 == 0);
            if (layered && random() % 2)
                r.Ints(2, {0, 50, 62});
            std::set<int> seen;
            int lastNew = 0;
            for (int step = 0; step < 300; ++step)
            {
                const size_t before = r.sink->log.size();
                const size_t voicesBefore = r.source->Allocator().Voices().size();
                // Out of 20 draws, 9 play a note, 7 release one, 1 moves the pedal, 1 sends all
                // notes off and 2 finish the front voice, if there is one.
                const int what = static_cast<int>(random() % 20);
                const int note = 55 + static_cast<int>(random() % 12);
                if (what < 9)
                    r.On(note, 1 + static_cast<int>(random() % 127));
                else if (what < 16)
                    r.Off(note);
                else if (what == 16)
                    r.CC(64, random() % 2 ? 127 : 0);
                else if (what == 17)
                {
                    // Copied before the controller is sent, so that the commands can be matched
                    // one to one, in order, with the voices listed at that moment.
                    const std::vector<VoiceEntry> listed = r.source->Allocator().Voices();
                    r.CC(123, 0);
                    const Log slice(r.sink->log.begin() + static_cast<std::ptrdiff_t>(before),
                                    r.sink->log.end());
                    ASSERT_EQ(slice.size(), listed.size());
                    for (size_t i = 0; i < listed.size(); ++i)
                    {
                        EXPECT_EQ(slice[i].voice, listed[i].m_id);
                        EXPECT_TRUE(slice[i].kind == 'R' || slice[i].kind == 'U');
                        EXPECT_EQ(slice[i].velocity, 0);
                    }
                }
                else if (!r.source->Allocator().Voices().empty())
                    r.source->InvalidateVoice(r.source->Allocator().Voices().front().m_id);
                // Counts old voices set to velocity 0 by a repeated note, each of which allows one
                // voice above the limit. Played velocities run from 1 to 127, so a 0 cannot be the
                // new note's own.
                int raises = 0;
                for (size_t i = before; i < r.sink->log.size(); ++i)
                {
                    const VoiceCommand& c = r.sink->log[i];
                    if (c.kind == 'U' && c.velocity == 0 && what < 9)
                        ++raises;
                    if (c.kind == 'N')
                    {
                        EXPECT_TRUE(seen.insert(c.voice).second) << "id reused";
                        EXPECT_GT(c.voice, lastNew) << "ids rise";
                        lastNew = c.voice;
                    }
                }
                const size_t after = r.source->Allocator().Voices().size();
                // The list may already exceed the limit from earlier repeats, so a step is only
                // barred from growing it further. With limit 2 and 3 voices listed, a plain note
                // on may leave 3 but not 4; with one raise from 2 voices, 3 is allowed.
                EXPECT_LE(after, std::max(voicesBefore, static_cast<size_t>(limit + raises)))
                    << "step " << step;
            }
        }
}
} // namespace
