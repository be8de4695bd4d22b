// The voice dump of the voice source (366), read as a string input reads it through a link:
// after the process count, the voice line of the host's voices (486) that own the processes
// counts their playing records and the stolen ones among them. Host notes are played past the
// polyphony limit; the counts in the table are worked out by hand from the voice rules (a
// steal at the limit frees the oldest record or suspends it, live; a repeated pitch takes the
// playing voice's lane and leaves its record stolen; a lane that ends leaves its record
// stolen). A MIDI voice source's processes have no voice line.
#include "components/host/CInstFPVoices.h"
#include "components/midi/CInstMidiToVoices.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/PolyTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

using hosttest::MidiSource;
using modeltest::TestSink;
using modeltest::TestSource;
using modeltest::Wire;

namespace
{
constexpr int kNoteOutput = 1;

struct PolyRig
{
    PolyRig()
    {
        CInst* end = net.AddEndPoint(1165);
        EXPECT_NE(end, nullptr);
        net.h.Connect(net.voices, kNoteOutput, end, 0);
        reader = modeltest::Place(net.h.Root(), new TestSink(net.h.Root(), kConnectorTypeString));
        Wire(net.h.Root(), net.voices, 0, reader, 0);
    }
    TestSource* Input(CInst* to, int index, int type)
    {
        auto* s = modeltest::Place(net.h.Root(), new TestSource(net.h.Root(), type));
        Wire(net.h.Root(), s, 0, to, index);
        return s;
    }
    std::string Dump() { return reader->PullString().Str(); }
    polytest::PolyNet net;
    TestSink* reader = nullptr;
};

// The dump's lines up to the first process's lane table.
std::string Head(const std::string& dump)
{
    return dump.substr(0, dump.find("Channel 1 "));
}
} // namespace

TEST(VoiceDump, HostVoicesPlayedPastTheLimitCountTheirVoicesAndTheStolenOnes)
{
    struct Case
    {
        const char* name;
        int limit;
        bool suspend;
        // A pitch above 0 starts a host voice; -p releases the newest voice of pitch p.
        std::vector<int> steps;
        const char* head;
    };
    const Case cases[] = {
        {"steals at the limit free the oldest",
         2,
         false,
         {60, 62, 64, 65},
         "Sound Processes = 1\r\nVoices = 2  Stolen = 0\r\n"
         "\r\n***** Process 1 : Notes = 2 ****\r\n\r\n"},
        {"a suspended voice waits, live",
         2,
         true,
         {60, 62, 64},
         "Sound Processes = 1\r\nVoices = 2  Stolen = 0\r\n"
         "\r\n***** Process 1 : Notes = 2 ****\r\n\r\n"},
        {"repeated pitches leave their first records stolen",
         4,
         false,
         {60, 62, 60, 62},
         "Sound Processes = 1\r\nVoices = 4  Stolen = 2\r\n"
         "\r\n***** Process 1 : Notes = 2 ****\r\n\r\n"},
        // The stolen record of 60 has no lane: at the limit it is freed and 64 takes a lane
        // of its own.
        {"a record without a lane is freed, not stolen from",
         2,
         false,
         {60, 62, 60, 64},
         "Sound Processes = 1\r\nVoices = 3  Stolen = 0\r\n"
         "\r\n***** Process 1 : Notes = 3 ****\r\n\r\n"},
        {"five voices take a second process",
         6,
         false,
         {60, 61, 62, 63, 64},
         "Sound Processes = 2\r\nVoices = 5  Stolen = 0\r\n"
         "\r\n***** Process 1 : Notes = 4 ****\r\n\r\n"},
        // The released voice stays the host's until it kills it; its lane ends.
        {"a released voice whose lane ended",
         4,
         false,
         {60, 62, -60},
         "Sound Processes = 1\r\nVoices = 2  Stolen = 1\r\n"
         "\r\n***** Process 1 : Notes = 1 ****\r\n\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolyRig rig;
        auto* fl = dynamic_cast<CInstFPVoices*>(rig.net.Add(CInstFPVoices::kTypeId));
        ASSERT_NE(fl, nullptr);
        Wire(rig.net.h.Root(), fl, 0, rig.net.voices, 0);
        rig.Input(fl, 1, kConnectorTypeInt)->i = c.limit;
        rig.Input(fl, 2, kConnectorTypeBoolean)->b = c.suspend;
        rig.net.h.Run(4);
        ASSERT_EQ(rig.net.voices->GetEndPoints().size(), 1u);
        EXPECT_EQ(rig.Dump(), "No Sound Processes");

        // The host's parameter blocks outlive its records: start pitch at byte 8, volume at
        // 24, cents at 28.
        std::deque<std::array<float, 8>> params;
        std::map<int, FPVoiceRecord*> newest;
        int tag = 0;
        for (int step : c.steps)
        {
            if (step < 0)
            {
                fl->ReleaseVoice(newest.at(-step));
                continue;
            }
            const float pitch = static_cast<float>(step);
            params.push_back({0, 0, pitch, 0, 0, 0, 1.0f, pitch * 100});
            FPVoiceRecord* record = fl->TriggerVoice(params.back().data(), ++tag);
            ASSERT_NE(record, nullptr) << step;
            newest[step] = record;
        }
        rig.net.h.Run(512);
        EXPECT_EQ(Head(rig.Dump()), c.head);
    }
}

TEST(VoiceDump, AMidiVoiceSourceHasNoVoiceLine)
{
    PolyRig rig;
    auto* source = dynamic_cast<CInstMidiToVoices*>(rig.net.Add(CInstMidiToVoices::kTypeId));
    ASSERT_NE(source, nullptr);
    auto* midi = modeltest::Place(rig.net.h.Root(), new MidiSource(rig.net.h.Root()));
    Wire(rig.net.h.Root(), midi, 0, source, 0);
    Wire(rig.net.h.Root(), source, 0, rig.net.voices, 0);
    rig.Input(source, 1, kConnectorTypeInt)->i = 2;
    rig.net.h.Run(4);
    for (int note : {60, 62, 64}) // the third steals
        midi->Send(MidiMessage(0x90, 1, note, 100));
    rig.net.h.Run(256);
    EXPECT_EQ(Head(rig.Dump()),
              "Sound Processes = 1\r\n\r\n***** Process 1 : Notes = 2 ****\r\n\r\n");
}
