// Voices run ahead: where a sum end point's voice code reaches nothing but its own data memory
// and the tables, each voice process runs a whole block before the next one and the routine in
// the per-sample code only takes up the sums. Every network here runs twice, voices ahead and
// voices run by the routine sample by sample, through the same script of notes and blocks
// (1 to 1500 frames, more than one run of the block loop), and every lane of every sample of
// the end point's output must agree bit for bit. Networks that must not run ahead (voice code
// that reads the main process, processes two end points share) must still agree, and say so.
#include "code/asm/MemoryBlock.h"
#include "code/asm/StreamCodeCrash.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "code/asm/StreamCodePairs.h"
#include "components/code/CInstStreamCode.h"
#include "engine/CSynthRooms.h"
#include "platform/exec/ExecutableBuffer.h"
#include "tests/support/PolyTestSupport.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int kPitch = 0, kNote = 1;
constexpr int kSaw = 27, kBiquad = 40, kCoefs = 41, kMul = 20, kSum = 8, kPackedSum = 1173;
constexpr int kMonoToPoly = 1167, kDspCode = 154, kAdd = 15;
constexpr int kWaveRead = 451, kWaveWriteMono = 355;
constexpr int kFloat = 2;

// A source of a Mem output: one block of 16 floats, zero at the start of each rendering.
class MemSource : public modeltest::TestSource
{
  public:
    explicit MemSource(CInstCustom* parent) : TestSource(parent, kConnectorTypeMem) {}
    MemoryBlock* R2L_GetMem(uint32_t, int) override { return &block; }
    alignas(16) float floats[16] = {};
    MemoryBlock block{floats, sizeof floats, 1};
};

struct Rig
{
    polytest::PolyNet net;
    std::vector<modeltest::TestSource*> constants;
    std::vector<CInstStreamPolyToMonoBase*> ends;
    MemSource* memory = nullptr;

    // A component of `typeId` whose input 0 is the rig's block.
    CInst* OnMemory(int typeId)
    {
        if (!memory)
            memory = modeltest::Place(net.h.Root(), new MemSource(net.h.Root()));
        CInst* c = net.Add(typeId);
        net.h.Connect(memory, 0, c, 0);
        return c;
    }

    CInst* Constant(CInst* to, int input, float value)
    {
        auto* source =
            modeltest::Place(net.h.Root(), new modeltest::TestSource(net.h.Root(), kFloat));
        source->f = value;
        net.h.Connect(source, 0, to, input);
        constants.push_back(source);
        return source;
    }
    CInstStreamPolyToMonoBase* End(int typeId, CInst* from, int output)
    {
        ends.push_back(net.AddEndPoint(typeId));
        net.h.Connect(from, output, ends.back(), 0);
        return ends.back();
    }
};

// The reference voice: a saw of the voice's pitch into a low-pass biquad, times a gain.
CInst* SawBiquadGain(Rig& r)
{
    CInst* saw = r.net.Add(kSaw);
    CInst* coefs = r.net.Add(kCoefs);
    CInst* biquad = r.net.Add(kBiquad);
    CInst* gain = r.net.Add(kMul);
    r.net.h.Connect(r.net.voices, kPitch, saw, 0);
    r.Constant(coefs, 0, 0.3f);
    r.Constant(coefs, 1, 1.7f);
    r.net.h.Connect(saw, 0, biquad, 0);
    for (int j = 0; j < 5; ++j)
        r.net.h.Connect(coefs, j, biquad, j + 1);
    r.net.h.Connect(biquad, 0, gain, 0);
    r.Constant(gain, 1, 0.5f);
    return gain;
}

// The same kind of voice in DSP code: a naive saw of the note's pitch into a biquad.
CInst* DspVoice(Rig& r)
{
    auto* code = new CInstStreamCode(kDspCode, &r.net.h.Engine(), r.net.h.Root(), 0, 0);
    code->SetText("streamin f; streamout y;\n"
                  "float ramp, x1, x2, y1, y2, v;\n"
                  "ramp = ramp + f*0.5;\n"
                  "ramp = ramp - ((ramp > 1) & 2);\n"
                  "v = 0.0675*ramp + 0.135*x1 + 0.0675*x2 - -1.143*y1 - 0.413*y2;\n"
                  "x2 = x1; x1 = ramp; y2 = y1; y1 = v;\n"
                  "y = v*0.25;\n");
    modeltest::Place(r.net.h.Root(), code);
    r.net.h.Connect(r.net.voices, kPitch, code, 0);
    return code;
}

struct Case
{
    const char* name;
    // Builds the voices and their end points; answers whether their code may run ahead.
    std::function<bool(Rig&)> build;
    bool runsAhead; // whether it does
};

const Case kCases[] = {
    {"saw, biquad, gain into the sum",
     [](Rig& r)
     {
         r.End(kSum, SawBiquadGain(r), 0);
         return true;
     },
     true},
    {"saw, biquad, gain into the packed sum",
     [](Rig& r)
     {
         r.End(kPackedSum, SawBiquadGain(r), 0);
         return true;
     },
     true},
    {"a DSP code voice into the sum",
     [](Rig& r)
     {
         r.End(kSum, DspVoice(r), 1);
         return true;
     },
     true},
    // The voices read a mono ramp the per-sample code writes every sample: they run in it.
    {"voices that read the main process",
     [](Rig& r)
     {
         auto* ramp = modeltest::Place(
             r.net.h.Root(), new streamtest::TestStreamComponent(
                                 r.net.h.Root(), "VoicesAheadRamp",
                                 "float c;float one=1;movaps xmm0,c;addps xmm0,one;movaps c,xmm0;"
                                 "movaps out0,xmm0;",
                                 0, 1));
         CInst* mono = r.net.Add(kMonoToPoly);
         r.net.h.Connect(ramp, 0, mono, 0);
         CInst* mul = r.net.Add(kMul);
         r.net.h.Connect(mono, 0, mul, 0);
         r.net.h.Connect(r.net.voices, kNote, mul, 1);
         r.End(kSum, mul, 0);
         return false;
     },
     false},
    // Both end points run the shared voice code on the same processes, each sample in turn.
    {"one voice network into two end points",
     [](Rig& r)
     {
         CInst* gain = SawBiquadGain(r);
         r.End(kSum, gain, 0);
         r.End(kPackedSum, gain, 0);
         return true;
     },
     false},
    // Every voice writes half what it reads from frame 0 of one block plus its saw back into
    // it: each read sees the write of the voice before it in the same sample, through the
    // block's pointer in the reference record.
    {"voices that read and write one block",
     [](Rig& r)
     {
         CInst* saw = r.net.Add(kSaw);
         r.net.h.Connect(r.net.voices, kPitch, saw, 0);
         CInst* half = r.net.Add(kMul);
         r.net.h.Connect(r.OnMemory(kWaveRead), 0, half, 0);
         r.Constant(half, 1, 0.5f);
         CInst* add = r.net.Add(kAdd);
         r.net.h.Connect(half, 0, add, 0);
         r.net.h.Connect(saw, 0, add, 1);
         CInst* write = r.OnMemory(kWaveWriteMono);
         r.net.h.Connect(add, 0, write, 2);
         r.End(kSum, write, 0);
         return false;
     },
     false},
};

struct Rendered
{
    std::vector<uint32_t> bits; // every sample's four lanes, end point after end point
    int64_t runsAhead = 0;
    int64_t pairRuns = 0;
    int64_t quadRuns = 0;      // of those, runs two pairs to a loop
    bool loops = false;        // whether an end point's runs are code that loops over the samples
    int64_t aheadCodeRuns = 0; // runs of the per-sample code whose routines take up the sums
};

// Notes start and end between blocks of many sizes (so the processes come in odd and even
// counts); every sample of every end point's output, its four lanes as bits.
Rendered Render(const Case& c, bool ahead)
{
    Rig r;
    c.build(r);
    for (CInstStreamPolyToMonoBase* end : r.ends)
        end->SetVoicesAheadEnabled(ahead);
    r.net.h.Run(1);
    for (modeltest::TestSource* constant : r.constants)
        constant->Fire();
    const int blocks[] = {256, 1, 7, 64, 1500, 3, 256, 100};
    int id = 0;
    for (int round = 0; round < 2; ++round)
        for (int frames : blocks)
        {
            for (int k = 0; k < 3; ++k, ++id)
                r.net.NoteOn(id + 1, 40 + (id * 7) % 50, 60 + id % 60);
            if (id > 6)
                r.net.NoteOff(id - 5);
            r.net.h.Run(frames, frames);
        }
    Rendered out;
    out.aheadCodeRuns = r.net.h.Engine().GetAheadCodeRuns();
    for (CInstStreamPolyToMonoBase* end : r.ends)
    {
        out.runsAhead += end->GetRunsAhead();
        out.pairRuns += end->GetPairRuns();
        out.quadRuns += end->GetQuadRuns();
        out.loops = out.loops || end->HasLoopCode();
        for (int s = 0; s < r.net.h.Recorded(end, 0); ++s)
        {
            const std::array<uint32_t, 4> lanes = r.net.h.Masks(end, 0, s);
            out.bits.insert(out.bits.end(), lanes.begin(), lanes.end());
        }
    }
    return out;
}

// The first sample and lane where two renderings differ (their length when none does).
size_t FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k])
        ++k;
    return k;
}

TEST(VoicesAhead, EverySampleIsBitForBitWhatTheRoutineGivesSampleBySample)
{
    // The 256-bit form has its own test below; this one runs the SSE code.
    const bool pairs = StreamCodePairsEnabled();
    SetStreamCodePairsEnabled(false);
    for (const Case& c : kCases)
    {
        const Rendered ahead = Render(c, true);
        const Rendered perSample = Render(c, false);
        EXPECT_EQ(ahead.runsAhead > 0, c.runsAhead) << c.name;
        EXPECT_EQ(ahead.pairRuns, 0) << c.name;
        // The DSP voice is straight packed code: each run is one loop over its samples (the
        // saw's table reads keep the per-sample calls).
        EXPECT_EQ(ahead.loops, std::string(c.name) == "a DSP code voice into the sum" &&
                                   StreamCodeOptimiserEnabled())
            << c.name;
        EXPECT_EQ(perSample.runsAhead, 0) << c.name;
        // Where the voices ran ahead, the per-sample code's copy without the routine's calls
        // ran (code run as assembled has none).
        EXPECT_EQ(ahead.aheadCodeRuns > 0, c.runsAhead && StreamCodeOptimiserEnabled()) << c.name;
        EXPECT_EQ(perSample.aheadCodeRuns, 0) << c.name;
        ASSERT_EQ(ahead.bits.size(), perSample.bits.size()) << c.name;
        ASSERT_GT(ahead.bits.size(), 4u * 4000) << c.name;
        const size_t differ = FirstDifference(ahead.bits, perSample.bits);
        EXPECT_EQ(differ, ahead.bits.size())
            << c.name << ": sample " << differ / 4 << " lane " << differ % 4 << " differs";
        // Something sounded: not all zero.
        EXPECT_NE(std::count(ahead.bits.begin(), ahead.bits.end(), 0u),
                  static_cast<std::ptrdiff_t>(ahead.bits.size()))
            << c.name;
    }
    SetStreamCodePairsEnabled(pairs);
}

// Two voice processes per 256-bit instruction where the processor has AVX2: the same bits as
// the SSE code (the setting forced off) and as the routine sample by sample. The DSP voice is
// all packed operations and runs in pairs; the saw reads its tables lane by lane and stays SSE.
TEST(VoicesAhead, TwoProcessesPerAvx2InstructionGiveTheSameBitsAsSse)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the processor has no AVX2";
    const bool setting = StreamCodePairsEnabled();
    for (const Case& c : kCases)
    {
        SetStreamCodePairsEnabled(false);
        const Rendered sse = Render(c, true);
        SetStreamCodePairsEnabled(true);
        ASSERT_TRUE(StreamCodePairsEnabled());
        const Rendered avx2 = Render(c, true);
        const Rendered perSample = Render(c, false);
        // (Code run as assembled, KESTRUNE_STREAM_CODE=reference, has no 256-bit form.)
        const bool inPairs =
            std::string(c.name) == "a DSP code voice into the sum" && StreamCodeOptimiserEnabled();
        EXPECT_EQ(avx2.pairRuns > 0, inPairs) << c.name;
        EXPECT_EQ(avx2.loops, inPairs) << c.name;
        // Four and more processes run two pairs to a loop, the rest a pair or one at a time.
        EXPECT_EQ(avx2.quadRuns > 0, inPairs) << c.name;
        if (inPairs)
            EXPECT_LT(avx2.quadRuns, avx2.pairRuns) << c.name;
        EXPECT_EQ(sse.pairRuns, 0) << c.name;
        ASSERT_EQ(avx2.bits.size(), sse.bits.size()) << c.name;
        ASSERT_EQ(avx2.bits.size(), perSample.bits.size()) << c.name;
        for (const Rendered* other : {&sse, &perSample})
        {
            const size_t differ = FirstDifference(avx2.bits, other->bits);
            EXPECT_EQ(differ, avx2.bits.size())
                << c.name << (other == &sse ? " (against SSE)" : " (against per sample)")
                << ": sample " << differ / 4 << " lane " << differ % 4 << " differs";
        }
    }
    SetStreamCodePairsEnabled(setting);
}

// Two voice sources, each a DSP code voice into its own sum: the per-sample code's copy in which
// both routines take up their sums runs only for the runs in which both end points' voices ran
// ahead. With one of them switched off, the other still runs ahead in the per-sample code
// itself (its stand-in), and every setting gives the bits of both run sample by sample.
TEST(VoicesAhead, TheCodeWithoutTheRoutinesRunsOnlyWhenEveryEndPointRanAhead)
{
    struct Setting
    {
        bool first, second;
    };
    std::vector<std::vector<uint32_t>> bits;
    for (const Setting setting : {Setting{false, false}, Setting{true, true}, Setting{true, false}})
    {
        Rig r;
        r.End(kSum, DspVoice(r), 1);
        auto* voices = static_cast<CInstVoicesToPoly*>(r.net.Add(CInstVoicesToPoly::kTypeId));
        auto* code = new CInstStreamCode(kDspCode, &r.net.h.Engine(), r.net.h.Root(), 0, 0);
        code->SetText("streamin f; streamout y;\n"
                      "float ramp;\n"
                      "ramp = ramp + f;\n"
                      "ramp = ramp - ((ramp > 1) & 2);\n"
                      "y = ramp*0.125;\n");
        modeltest::Place(r.net.h.Root(), code);
        r.net.h.Connect(voices, kPitch, code, 0);
        r.End(kPackedSum, code, 1);
        r.ends[0]->SetVoicesAheadEnabled(setting.first);
        r.ends[1]->SetVoicesAheadEnabled(setting.second);
        r.net.h.Run(1);
        uint32_t stamp = 1000;
        for (int id = 1; id <= 9; ++id)
        {
            r.net.NoteOn(id, 40 + 3 * id);
            voices->L2R_VoiceNew(++stamp, id, 50 + 2 * id, 100, 0, nullptr, 0);
            r.net.h.Run(id == 5 ? 1 : 300, id == 5 ? 1 : 300);
        }
        const int64_t copies = r.net.h.Engine().GetAheadCodeRuns();
        EXPECT_EQ(copies > 0, setting.first && setting.second && StreamCodeOptimiserEnabled());
        EXPECT_EQ(r.ends[0]->GetRunsAhead() > 0, setting.first);
        EXPECT_EQ(r.ends[1]->GetRunsAhead() > 0, setting.second);
        bits.emplace_back();
        for (CInstStreamPolyToMonoBase* end : r.ends)
            for (int s = 0; s < r.net.h.Recorded(end, 0); ++s)
            {
                const std::array<uint32_t, 4> lanes = r.net.h.Masks(end, 0, s);
                bits.back().insert(bits.back().end(), lanes.begin(), lanes.end());
            }
        ASSERT_GT(bits.back().size(), 4u * 2 * 2000);
        const size_t differ = FirstDifference(bits.back(), bits.front());
        EXPECT_EQ(differ, bits.back().size()) << "ahead " << setting.first << setting.second
                                              << ": sample " << differ / 4 << " differs";
    }
}

TEST(VoicesAhead, OnlySelfContainedVoiceCodeMayRunAhead)
{
    for (const Case& c : kCases)
    {
        Rig r;
        const bool expected = c.build(r);
        r.net.h.Run(1);
        for (CInstStreamPolyToMonoBase* end : r.ends)
            EXPECT_EQ(end->CanRunVoicesAhead(), expected) << c.name;
    }
}

// A voice code that faults stops the engine's code in the block where the voices first run,
// ahead or not: the same samples are recorded before it, none after. The misaligned read keeps
// the per-sample calls; the read far past the data memory is straight packed code and faults
// inside the loop over the run's samples (in either form).
TEST(VoicesAhead, AFaultInVoiceCodeStopsTheEngineAsInThePerSampleCode)
{
    const bool setting = StreamCodePairsEnabled();
    struct Fault
    {
        const char* name; // a type of its own: the code of a type is assembled once
        const char* text;
        bool loops;
    };
    for (const Fault& f :
         {Fault{"VoicesAheadMisaligned", "movaps xmm0,[rbp+4264];movaps out0,xmm0;", false},
          Fault{"VoicesAheadFarRead", "movaps xmm0,[rbp+1073741808];movaps out0,xmm0;", true}})
        for (bool pairs : {false, true})
        {
            const char* text = f.text;
            SetStreamCodePairsEnabled(pairs);
            std::vector<int> recorded;
            for (bool ahead : {true, false})
            {
                Rig r;
                auto* bad = modeltest::Place(
                    r.net.h.Root(),
                    new streamtest::TestStreamComponent(r.net.h.Root(), f.name, text, 1, 1));
                r.net.h.Connect(r.net.voices, kNote, bad, 0);
                r.End(kSum, bad, 0);
                r.ends[0]->SetVoicesAheadEnabled(ahead);
                r.net.h.Run(100, 50);
                EXPECT_EQ(r.ends[0]->CanRunVoicesAhead(), true);
                EXPECT_EQ(r.ends[0]->HasLoopCode(), f.loops && StreamCodeOptimiserEnabled())
                    << text;
                EXPECT_FALSE(r.net.h.Engine().HasStreamCodeCrashed());
                r.net.NoteOn(1, 60);
                // Two processes, so that the 256-bit form, where there is one, runs.
                r.net.NoteOn(2, 64);
                r.net.NoteOn(3, 67);
                r.net.NoteOn(4, 71);
                r.net.NoteOn(5, 74);
                r.net.h.Run(300, 256);
                EXPECT_TRUE(r.net.h.Engine().HasStreamCodeCrashed())
                    << text << (ahead ? " ahead" : " per sample");
                recorded.push_back(r.net.h.Recorded(r.ends[0], 0));
            }
            EXPECT_EQ(recorded[0], recorded[1]) << text;
            EXPECT_EQ(recorded[0], 100) << text;
        }
    SetStreamCodePairsEnabled(setting);
}

// A fault in the per-sample code after the voices went ahead (at sample 600, in the copy whose
// routine takes up the sums) stops the engine's code at the same sample as the code itself
// does, and the report lists the copy that faulted.
TEST(VoicesAhead, AFaultInTheCopyOfThePerSampleCodeIsTheEnginesAsInTheCodeItself)
{
    std::vector<int> recorded;
    for (bool ahead : {true, false})
    {
        Rig r;
        r.End(kSum, DspVoice(r), 1);
        r.ends[0]->SetVoicesAheadEnabled(ahead);
        CInst* late = r.net.h.Place(new streamtest::TestStreamComponent(
            r.net.h.Root(), "VoicesAheadLateFault",
            "movaps xmm0,in0;cmp ecx,600;jl ok;movaps xmm0,[rbp+4264];ok:movaps out0,xmm0;", 1, 1));
        r.net.h.Connect(r.ends[0], 0, late, 0);
        r.net.h.Run(100, 50);
        for (int id = 1; id <= 6; ++id)
            r.net.NoteOn(id, 50 + id);
        r.net.h.Run(1024, 256);
        CSynth& engine = r.net.h.Engine();
        ASSERT_TRUE(engine.HasStreamCodeCrashed()) << ahead;
        const bool copy = ahead && StreamCodeOptimiserEnabled();
        EXPECT_EQ(engine.GetAheadCodeRuns(), copy ? 2 : 0);
        const kestrune::ExecutableBuffer* faulted = copy
                                                        ? CSynthRooms::Runner(engine).m_pAheadCode
                                                        : CSynthRooms::Runner(engine).m_pStreamCode;
        ASSERT_NE(faulted, nullptr);
        EXPECT_EQ(GetStreamCodeCrashInfo().codeStart, faulted->Data()) << ahead;
        engine.ReportStreamCodeCrash();
        const std::string report(engine.GetCrashReport().GetString());
        const size_t split = report.find(">>>  ");
        ASSERT_NE(split, std::string::npos) << report;
        EXPECT_NE(report.find("4264", split), std::string::npos) << report;
        recorded.push_back(r.net.h.Recorded(late, 0));
    }
    EXPECT_EQ(recorded[0], recorded[1]);
    EXPECT_EQ(recorded[0], 600);
}
} // namespace
