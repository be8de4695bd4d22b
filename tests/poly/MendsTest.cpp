// Faults of the voice machinery that are mended: a voice started in a busy process takes over
// only its own lane of double variables, the process table stops at 1000 processes,
// SetVoiceFloat writes only inside a memory, and an offset the voice source cannot give fails
// the compile instead of being patched into code.
#include "code/asm/CVar.h"
#include "components/stream/poly/CInstStreamPolyToMono.h"
#include "engine/CSynth.h"
#include "tests/support/PolyTestSupport.h"

#include <cstring>

namespace
{
constexpr int kNoteOutput = 1;

// Voice code with a double state: the initialisation sets it to 100 in every lane, every
// sample adds 1 (its input, not read, links it to the voice source).
streamtest::TestStreamComponent* NewDoubleCounter(CInstCustom* root)
{
    return modeltest::Place(root,
                            new streamtest::TestStreamComponent(
                                root, "PolyTestDoubleCounter",
                                "double d=0;double one=1;double hundred=100;"
                                "stage0;movaps xmm0,hundred[0];movaps d[0],xmm0;movaps d[2],xmm0;"
                                "stage2;movaps xmm0,d[0];addpd xmm0,one[0];movaps d[0],xmm0;"
                                "movaps xmm0,d[2];addpd xmm0,one[2];movaps d[2],xmm0;",
                                1, 1));
}

double DoubleLane(const CSoundProcess* p, int offset, int lane)
{
    double v = 0;
    std::memcpy(&v, p->GetDataMemory() + offset + 8 * lane, sizeof v);
    return v;
}

TEST(PolyMends, AVoiceInABusyProcessKeepsTheOthersDoubles)
{
    polytest::PolyNet net;
    streamtest::TestStreamComponent* counter = NewDoubleCounter(net.h.Root());
    CInst* end = net.AddEndPoint(8);
    net.h.Connect(net.voices, kNoteOutput, counter, 0);
    net.h.Connect(counter, 0, end, 0);
    net.h.Run(1);
    net.NoteOn(1, 60);
    net.h.Run(10);
    const CSoundProcess* p = net.voices->GetVoiceProcesses().at(0);
    const int d = counter->OffsetOf("d");
    ASSERT_GT(d, 0);
    EXPECT_EQ(DoubleLane(p, d, 0), 110.0);
    net.NoteOn(2, 62); // lane 1 of the same process: its initialisation runs on a copy
    EXPECT_EQ(DoubleLane(p, d, 0), 110.0);
    EXPECT_EQ(DoubleLane(p, d, 1), 100.0);
    net.h.Run(5);
    EXPECT_EQ(DoubleLane(p, d, 0), 115.0);
    EXPECT_EQ(DoubleLane(p, d, 1), 105.0);
    EXPECT_EQ(DoubleLane(p, d, 2), 115.0); // an idle lane runs too, from the process start
}

TEST(PolyMends, TheProcessTableStopsAtItsSize)
{
    polytest::PolyNet net;
    auto* end = net.AddEndPoint(8);
    net.h.Connect(net.voices, kNoteOutput, end, 0);
    net.h.Run(1);
    const int limit = CInstStreamPolyToMonoBase::kMaxVoiceProcesses;
    for (int v = 1; v <= 4 * limit + 3; ++v)
        net.NoteOn(v, 1);
    EXPECT_EQ(net.voices->GetVoiceProcesses().size(), static_cast<size_t>(limit));
    EXPECT_EQ(end->GetVoiceProcesses().size(), static_cast<size_t>(limit));
    EXPECT_FALSE(end->CanAddVoiceProcess());
    net.h.Run(2);
    EXPECT_EQ(net.h.Lanes(end, 0, 2)[0], static_cast<float>(4 * limit)); // every note 1
}

TEST(PolyMends, SetVoiceFloatWritesOnlyInsideAMemory)
{
    polytest::PolyNet net;
    CInst* end = net.AddEndPoint(8);
    net.h.Connect(net.voices, kNoteOutput, end, 0);
    net.h.Run(1);
    net.NoteOn(1, 60);
    const CSoundProcess* p = net.voices->GetVoiceProcesses().at(0);
    const int size = p->GetDataSize();
    std::vector<uint8_t> before(p->GetDataMemory(), p->GetDataMemory() + size + 16);
    net.voices->SetVoiceFloat(0, 5.0f);        // "undefined float offset": nothing
    net.voices->SetVoiceFloat(size - 8, 5.0f); // its slot would pass the end: nothing
    net.voices->SetVoiceFloat(size, 5.0f);
    EXPECT_EQ(std::vector<uint8_t>(p->GetDataMemory(), p->GetDataMemory() + size + 16), before);
    net.voices->SetVoiceFloat(size - 16, 5.0f); // the last slot inside
    EXPECT_EQ(polytest::FloatField(p, size - 16), (std::array<float, 4>{5, 5, 5, 5}));
}

TEST(PolyMends, AnOffsetTheSourceCannotGiveFailsTheCompile)
{
    polytest::PolyNet net;
    CInst* end = net.AddEndPoint(8);
    net.h.Connect(net.voices, kNoteOutput, end, 0);
    net.h.Run(1);
    EXPECT_FALSE(net.h.Engine().HasStreamCompileFailed());
    EXPECT_EQ(net.voices->R2L_GetOffset(9), -1);
    EXPECT_TRUE(net.h.Engine().HasStreamCompileFailed());
}
} // namespace
