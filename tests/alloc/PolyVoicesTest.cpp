// The voice side on the audio thread allocates nothing: blocks with held voices (the
// dispatcher calling the voice code), releases, voices ending in the end check, and new
// voices in free lanes of existing voice processes, with an envelope registering its stage.
// A new voice process is made (and allocates) only when every lane of the others is taken.
#include "tests/support/PolyTestSupport.h"
#define KESTRUNE_COUNTING_NEW_COUNTERS_ONLY // main.cpp has the replacements
#include "tests/support/CountingNew.h"

TEST(PolyVoices, HeldVoicesDispatchAndFreeLaneStartsAllocateNothing)
{
    polytest::PolyNet net;
    CInst* env = net.Add(481);
    CInst* sum = net.AddEndPoint(8);
    net.h.Connect(net.voices, 3, env, 0);
    net.h.Connect(env, 0, sum, 0);
    net.h.Connect(net.voices, 0, sum, 0);
    net.h.Run(1);
    for (int v = 1; v <= 6; ++v) // two processes
        net.NoteOn(v, 40 + v);
    net.NoteOff(2);
    net.NoteOff(6);
    net.h.Run(256); // warm-up: lanes 1 of both processes end
    ASSERT_EQ(net.voices->GetVoiceProcesses().size(), 2u);
    const long before = countingnew::ThreadAllocationsSoFar();
    net.h.Run(1024);      // held voices
    net.NoteOn(7, 70);    // free lane 1 of the first process
    net.NoteOn(8, 72);    // free lane 1 of the second
    net.Update(7, 70, 0); // fast release
    net.NoteOff(3);
    net.h.Run(512);
    net.NoteOn(9, 75); // lane 2 of the first, freed by the release
    net.NoteOff(9);
    net.h.Run(256);
    EXPECT_EQ(countingnew::ThreadAllocationsSoFar() - before, 0);
    EXPECT_EQ(net.voices->GetVoiceProcesses().size(), 2u);
}
