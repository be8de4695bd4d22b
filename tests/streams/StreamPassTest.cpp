// The stream compile pass over stream components made from assembler templates: offsets
// (outputs, then what feeds the inputs, then own variables, then the inputs laid over what
// they read), sum slots and unlinked inputs, code emitted upstream first and once per
// component, binding per channel, the compiled network run through the block runner with every
// lane checked, the per-sample buffer read back by objdump, and the refusals: code that does
// not fit, and an offset a component cannot give.
#include "StreamsTestSupport.h"
#include "tests/support/StreamTestComponents.h"

#include "code/asm/CodeCache.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "platform/msgbox/MessageSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>

using namespace streamtest;
using namespace streamstest;
using modeltest::Place;
using modeltest::Wire;

namespace
{
// The layout tests read the per-sample code as the compile emits it, which the stream code
// optimiser rewrites by design (tests/stream_optimiser compares what both forms compute): they
// compile with it switched off.
struct AsEmitted
{
    AsEmitted() { SetStreamCodeOptimiserEnabled(false); }
    ~AsEmitted() { SetStreamCodeOptimiserEnabled(true); }
};

constexpr int kFirst = KT_FIRST_VARIABLE_OFFSET;

// An engine of the plugin with a stream output in its root module.
struct Network
{
    Network()
    {
        output = Place(t.root, new TestStreamOutput(t.root));
        t.engine.AddVstOutput(output);
    }
    ~Network()
    {
        t.engine.RemoveVstOutput(output);
        SetLastMaxCodeSize(500000);
    }
    template <class T> T* Add(T* component) { return Place(t.root, component); }
    void Compile() { t.engine.CompilePluginStreams(false); }
    CSoundProcess* Main() const { return t.engine.GetMainSoundProcess(); }
    // One block of `frames`; the host's channel.
    std::vector<float> Block(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames), -99.0f);
        float* outs[] = {out.data()};
        t.engine.ProcessBlock(nullptr, outs, frames, 0, false, true);
        return out;
    }
    std::array<float, 4> Slot(int offset) const
    {
        std::array<float, 4> lanes{};
        std::memcpy(lanes.data(), Main()->GetDataMemory() + offset, sizeof lanes);
        return lanes;
    }
    modeltest::TestEngine t;
    TestStreamOutput* output;
};

std::array<float, 4> Times(float factor, std::array<float, 4> lanes)
{
    for (float& f : lanes)
        f *= factor;
    return lanes;
}

// The section's machine code of a component.
std::vector<uint8_t> SectionBytes(const CInstStreamBase* c, int section)
{
    const CompiledCode* code = c->GetCode();
    const uint8_t* data = code->GetSectionData(section);
    return std::vector<uint8_t>(data, data + code->GetSectionSize(section));
}

// A component with code in every section: text stage 1 is section 2, stage 2 section 1,
// stage 3 section 3, stage 0 section 0.
constexpr char kStagedKey[] = "TestStreamStaged";
constexpr char kStagedText[] = "float a=1;float b=2;float c=3;"
                               "stage0;movaps xmm3,c;stage1;movaps xmm0,a;"
                               "stage2;movaps xmm1,b;addps xmm1,in0;"
                               "stage3;movaps xmm2,c;movaps out0,xmm2;";

// The pieces between the glue's entry and exit, as a buffer holds them.
std::vector<uint8_t> Framed(std::initializer_list<std::vector<uint8_t>> pieces)
{
    auto bytesOf = [](const CompiledCode* code, int section)
    {
        return std::vector<uint8_t>(code->GetSectionData(section),
                                    code->GetSectionData(section) + code->GetSectionSize(section));
    };
    std::vector<uint8_t> all = bytesOf(GetGlueCode(0), 1);
    for (const std::vector<uint8_t>& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    const std::vector<uint8_t> exit = bytesOf(GetGlueCode(1), 1);
    all.insert(all.end(), exit.begin(), exit.end());
    return all;
}

// objdump's instruction texts ("push %rbp", "movaps %xmm6,0x1070(%rbp)", ...), blanks
// squeezed.
std::vector<std::string> Disassemble(const std::vector<uint8_t>& code)
{
    TempFolder folder;
    const std::string binary = folder.path + "/code.bin";
    std::ofstream(binary, std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()),
               static_cast<std::streamsize>(code.size()));
    auto dump = kestrune::RunChildProcess(
        "objdump", {"-D", "-b", "binary", "-mi386:x86-64", "--insn-width=16", binary});
    EXPECT_EQ(dump.exitCode, 0) << dump.output;
    std::vector<std::string> texts;
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);)
    {
        unsigned offset = 0;
        char colon = 0;
        const size_t second = line.find('\t', line.find('\t') + 1);
        if (line.size() < 3 || line[0] != ' ' ||
            std::sscanf(line.c_str(), " %x%c", &offset, &colon) != 2 || colon != ':' ||
            second == std::string::npos)
            continue;
        std::string text;
        for (char ch : line.substr(second + 1))
            if (!(ch == ' ' && !text.empty() && text.back() == ' '))
                text += ch;
        texts.push_back(text);
    }
    return texts;
}

class StreamPassTest : public BinutilsTest
{
};
} // namespace

TEST(StreamPass, AChainAllocatesFromTheOutputUpstream)
{
    Network n;
    auto* a = n.Add(NewConstant(n.t.root));
    auto* b = n.Add(NewPass(n.t.root));
    auto* c = n.Add(NewPass(n.t.root));
    Wire(n.t.root, a, 0, b, 0);
    Wire(n.t.root, b, 0, c, 0);
    Wire(n.t.root, c, 0, n.output, 0);
    n.Compile();
    // A -> B -> C -> output: the output's feeder first, then further upstream.
    EXPECT_EQ(c->GetOutOffsets(), std::vector<int32_t>{kFirst});
    EXPECT_EQ(b->GetOutOffsets(), std::vector<int32_t>{kFirst + 16});
    EXPECT_EQ(a->GetOutOffsets(), std::vector<int32_t>{kFirst + 32});
    EXPECT_EQ(a->OffsetOf("k"), kFirst + 48);
    // Each input variable lies over the slot it reads; the code was patched with it.
    EXPECT_EQ(c->OffsetOf("in0"), kFirst + 16);
    EXPECT_EQ(b->OffsetOf("in0"), kFirst + 32);
    EXPECT_EQ(c->OffsetOf("out0"), kFirst);
    EXPECT_EQ(n.output->GetDataOffset(), kFirst);
    EXPECT_EQ(n.Main()->GetDataSize(), kFirst + 64);
}

TEST(StreamPass, OrderIsOutputsThenUpstreamThenOwnVariablesThenTheInputOverlay)
{
    Network n;
    auto* a = n.Add(NewConstant(n.t.root));
    auto* b = n.Add(NewPass(n.t.root));
    auto* e = n.Add(new TestStreamCapture(n.t.root));
    Wire(n.t.root, a, 0, b, 0);
    Wire(n.t.root, b, 0, e, 0);
    n.Compile();
    struct Row
    {
        const TestStreamComponent* component;
        const char* variable;
        int offset;
    };
    const Row rows[] = {
        {b, "out0", kFirst},       // the end point has no output: its feeder's slot first
        {a, "out0", kFirst + 16},  // upstream of that
        {a, "k", kFirst + 32},     // the source's own variable after its outputs
        {e, "last", kFirst + 48},  // the end point's own variables after everything upstream
        {e, "total", kFirst + 64}, //
        {e, "half", kFirst + 80},  //
        {e, "in0", kFirst},        // its input over what it reads
        {b, "in0", kFirst + 16},   //
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.component->OffsetOf(r.variable), r.offset) << r.variable;
    EXPECT_EQ(n.Main()->GetDataSize(), kFirst + 96);
}

TEST(StreamPass, TwoLinksTakeASumSlotAndAnUnlinkedInputReadsZero)
{
    Network n;
    auto* a1 = n.Add(NewConstant(n.t.root));
    auto* a2 = n.Add(NewConstant(n.t.root));
    auto* sum = n.Add(NewPass(n.t.root));
    auto* open = n.Add(NewPass(n.t.root));
    auto* add = n.Add(NewAdd(n.t.root));
    Wire(n.t.root, a1, 0, sum, 0);
    Wire(n.t.root, a2, 0, sum, 0);
    Wire(n.t.root, sum, 0, add, 0);
    Wire(n.t.root, open, 0, add, 1);
    Wire(n.t.root, add, 0, n.output, 0);
    n.Compile();
    EXPECT_EQ(add->GetOutOffsets(), std::vector<int32_t>{kFirst});
    EXPECT_EQ(sum->GetOutOffsets(), std::vector<int32_t>{kFirst + 16});
    // The two-link input's own 64-byte slot, then its links' sources.
    EXPECT_EQ(sum->OffsetOf("in0"), kFirst + 32);
    EXPECT_EQ(a1->GetOutOffsets(), std::vector<int32_t>{kFirst + 96});
    EXPECT_EQ(a2->GetOutOffsets(), std::vector<int32_t>{kFirst + 128});
    EXPECT_EQ(open->GetOutOffsets(), std::vector<int32_t>{kFirst + 160});
    EXPECT_EQ(open->OffsetOf("in0"), 0); // unlinked: offset 0, which stays zero
    n.Block(8);
    const std::array<float, 4> twice = Times(2.0f, kConstantLanes);
    EXPECT_EQ(n.Slot(kFirst + 32), twice);
    EXPECT_EQ(n.Slot(kFirst + 160), (std::array<float, 4>{}));
    EXPECT_EQ(n.Slot(kFirst), twice);
}

TEST(StreamPass, ASharedComponentIsAllocatedAndEmittedOnce)
{
    const AsEmitted asEmitted;
    Network n;
    auto* a = n.Add(NewConstant(n.t.root));
    auto* e1 = n.Add(new TestStreamCapture(n.t.root));
    auto* e2 = n.Add(new TestStreamCapture(n.t.root));
    Wire(n.t.root, a, 0, e1, 0);
    Wire(n.t.root, a, 0, e2, 0);
    n.Compile();
    EXPECT_EQ(a->GetOutOffsets(), std::vector<int32_t>{kFirst});
    EXPECT_EQ(e2->OffsetOf("in0"), kFirst);
    const int glue = GetGlueCode(0)->GetSectionSize(1) + GetGlueCode(1)->GetSectionSize(1);
    EXPECT_EQ(CSynthRooms::Runner(n.t.engine).m_streamCodeSize,
              glue + a->GetCode()->GetSectionSize(1) + 2 * e1->GetCode()->GetSectionSize(1));
    // Both end points see the source's lanes.
    n.Block(4);
    EXPECT_EQ(e1->Lanes(n.Main(), "last"), kConstantLanes);
    EXPECT_EQ(e2->Lanes(n.Main(), "last"), kConstantLanes);
}

TEST(StreamPass, TemplatesAreAssembledOncePerKeyAndClonedPerInstance)
{
    Network n;
    auto* first = n.Add(NewConstant(n.t.root));
    const CompiledCode* cached = FindCachedCode(kConstantKey);
    ASSERT_NE(cached, nullptr);
    auto* second = n.Add(NewConstant(n.t.root));
    EXPECT_EQ(FindCachedCode(kConstantKey), cached); // the cache was hit, not refilled
    EXPECT_NE(first->GetCode(), second->GetCode());
    EXPECT_NE(first->GetCode(), cached);
    EXPECT_EQ(SectionBytes(first, 1), SectionBytes(second, 1));
    // A template that does not assemble shows on the component.
    TestStreamComponent broken(n.t.root, "TestStreamBroken", "movaps xmm0,;", 0, 1);
    TestStreamComponent brokenToo(n.t.root, "TestStreamBroken", "movaps xmm0,;", 0, 1);
    EXPECT_TRUE(broken.HasErrorFlag());
    EXPECT_TRUE(brokenToo.HasErrorFlag()); // from the cache as well
    EXPECT_FALSE(first->HasErrorFlag());
    broken.ClearErrorFlag();
    brokenToo.ClearErrorFlag();
    // Without an engine a component keeps no code.
    TestStreamComponent orphan(nullptr, kConstantKey, kConstantText, 0, 1);
    EXPECT_EQ(orphan.GetCode(), nullptr);
}

TEST(StreamPass, BindingWritesOneLanePerChannelAndBindsAgainForAnotherChannel)
{
    Network n;
    auto* a = n.Add(NewConstant(n.t.root));
    Wire(n.t.root, a, 0, n.output, 0);
    n.Compile();
    const int k = a->OffsetOf("k");
    EXPECT_EQ(n.Slot(k), kConstantLanes); // channels 0-3 bound by the compile
    std::memset(n.Main()->GetDataMemory() + k, 0, 16);
    a->R2L_InitDataForProcess(900, n.Main(), 0, 0);
    std::memset(n.Main()->GetDataMemory() + k, 0, 16);
    a->R2L_InitDataForProcess(900, n.Main(), 0, 0); // same stamp and channel: skipped
    EXPECT_EQ(n.Slot(k), (std::array<float, 4>{}));
    a->R2L_InitDataForProcess(900, n.Main(), 2, 0); // same stamp, another channel
    EXPECT_EQ(n.Slot(k), (std::array<float, 4>{0, 0, kConstantLanes[2], 0}));
}

namespace
{
// A component whose lanes do not bind alike: it notes every lane its binding hook is given, so
// it must be reached in each lane's walk in turn. Its code adds its own lanes to its input.
class LaneHook : public TestStreamComponent
{
  public:
    explicit LaneHook(CInstCustom* parent)
        : TestStreamComponent(parent, "TestStreamLaneHook",
                              "float h={5,6,7,8};movaps xmm0,in0;addps xmm0,h;movaps out0,xmm0;", 1,
                              1)
    {
    }
    bool BindsLanesAlike() const override { return false; }
    void InitVoiceData(uint32_t, CSoundProcess*, int lane) override { lanes.push_back(lane); }
    std::vector<int> lanes;
};
} // namespace

TEST(StreamPass, BindingTheLanesInARowWritesWhatFourWalksWrite)
{
    Network n;
    auto* c1 = n.Add(NewConstant(n.t.root));
    auto* c2 = n.Add(NewConstant(n.t.root));
    auto* p1 = n.Add(NewPass(n.t.root));
    auto* hook = n.Add(new LaneHook(n.t.root));
    auto* p2 = n.Add(NewPass(n.t.root));
    auto* add = n.Add(NewAdd(n.t.root));
    auto* sum = n.Add(NewPass(n.t.root));
    auto* e1 = n.Add(new TestStreamCapture(n.t.root));
    auto* e2 = n.Add(new TestStreamCapture(n.t.root));
    auto* e3 = n.Add(new TestStreamCapture(n.t.root));
    Wire(n.t.root, c1, 0, p1, 0);
    Wire(n.t.root, p1, 0, hook, 0);
    Wire(n.t.root, hook, 0, p2, 0);
    Wire(n.t.root, p2, 0, add, 0);
    Wire(n.t.root, c2, 0, add, 1);
    Wire(n.t.root, c1, 0, sum, 0); // two links into one input: its own sum slot
    Wire(n.t.root, c2, 0, sum, 0);
    Wire(n.t.root, add, 0, e1, 0);
    Wire(n.t.root, sum, 0, e2, 0);
    Wire(n.t.root, c1, 0, e3, 0); // reached first from e1's walk, again from e3's
    Wire(n.t.root, add, 0, n.output, 0);
    n.Compile();
    EXPECT_EQ(hook->lanes, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}))
        << "the plugin output's walks, then the end points' walks";
    EXPECT_EQ(n.Slot(c1->OffsetOf("k")), kConstantLanes);
    EXPECT_EQ(n.Slot(hook->OffsetOf("h")), (std::array<float, 4>{5, 6, 7, 8}));

    CSoundProcess* main = n.Main();
    const int size = main->GetDataSize();
    auto bind = [&](bool inRow)
    {
        std::memset(main->GetDataMemory(), 0x7f, static_cast<size_t>(size));
        hook->lanes.clear();
        const uint32_t stamp = n.t.engine.NewStamp();
        main->SetBindingLanesInRow(inRow);
        for (int lane = 0; lane < CSoundProcess::kLaneCount; ++lane)
            n.t.engine.InitStreamEndPointData(stamp, main, lane);
        main->SetBindingLanesInRow(false);
        EXPECT_EQ(hook->lanes, (std::vector<int>{0, 1, 2, 3})) << "in a row: " << inRow;
        return std::make_pair(
            stamp, std::vector<uint8_t>(main->GetDataMemory(), main->GetDataMemory() + size));
    };
    const std::vector<uint8_t> walked = bind(false).second;
    const auto [stamp, inRow] = bind(true);
    EXPECT_EQ(inRow, walked);
    EXPECT_NE(std::count(inRow.begin(), inRow.end(), uint8_t{0x7f}), size) << "something bound";
    const std::array<float, 4> half = {0.5f, 0.5f, 0.5f, 0.5f};
    for (const TestStreamCapture* e : {e1, e2, e3})
        EXPECT_EQ(e->Lanes(main, "half"), half);
    EXPECT_EQ(n.Slot(c2->OffsetOf("k")), kConstantLanes);
    EXPECT_EQ(n.Slot(hook->OffsetOf("h")), (std::array<float, 4>{5, 6, 7, 8}));
    EXPECT_EQ(n.Slot(p2->GetOutOffsets()[0]), (std::array<float, 4>{}));

    // After the row each component's check stands where the lane-3 walk leaves it: lane 3
    // again is skipped, lane 0 binds again; so for one bound at once (c1) and one the later
    // walks passed through (p2, downstream of the hook).
    for (TestStreamComponent* c : std::initializer_list<TestStreamComponent*>{c1, p2})
    {
        const int out = c->GetOutOffsets()[0];
        std::memset(main->GetDataMemory() + out, 0x7f, 16);
        c->R2L_InitDataForProcess(stamp, main, 3, 0);
        const std::vector<uint8_t> pattern(16, 0x7f);
        EXPECT_EQ(std::memcmp(main->GetDataMemory() + out, pattern.data(), 16), 0)
            << "skipped: " << (c == c1 ? "c1" : "p2");
        c->R2L_InitDataForProcess(stamp, main, 0, 0);
        float lane0 = -1, lane1 = -1;
        std::memcpy(&lane0, main->GetDataMemory() + out, sizeof lane0);
        std::memcpy(&lane1, main->GetDataMemory() + out + 4, sizeof lane1);
        EXPECT_EQ(lane0, 0.0f) << "bound again: " << (c == c1 ? "c1" : "p2");
        EXPECT_NE(lane1, 0.0f);
    }
}

TEST_F(StreamPassTest, ACompiledNetworkRunsThroughTheRunnerInEveryLane)
{
    const AsEmitted asEmitted;
    Network n;
    auto* a = n.Add(NewConstant(n.t.root));
    auto* b = n.Add(NewPass(n.t.root));
    auto* c = n.Add(NewPass(n.t.root));
    auto* e = n.Add(new TestStreamCapture(n.t.root));
    Wire(n.t.root, a, 0, b, 0);
    Wire(n.t.root, b, 0, c, 0);
    Wire(n.t.root, c, 0, n.output, 0);
    Wire(n.t.root, c, 0, e, 0);
    n.Compile();

    // The per-sample buffer: prologue, every component's code upstream first, epilogue.
    const std::vector<uint8_t> code = StreamCodeBytes(n.t.engine);
    std::vector<uint8_t> expected;
    auto append = [&](const std::vector<uint8_t>& bytes)
    { expected.insert(expected.end(), bytes.begin(), bytes.end()); };
    const CompiledCode* entry = GetGlueCode(0);
    const CompiledCode* exit = GetGlueCode(1);
    append(std::vector<uint8_t>(entry->GetSectionData(1),
                                entry->GetSectionData(1) + entry->GetSectionSize(1)));
    for (const CInstStreamBase* component :
         std::initializer_list<const CInstStreamBase*>{a, b, c, e})
        append(SectionBytes(component, 1));
    append(std::vector<uint8_t>(exit->GetSectionData(1),
                                exit->GetSectionData(1) + exit->GetSectionSize(1)));
    EXPECT_EQ(code, expected);

    const std::vector<std::string> texts = Disassemble(code);
    ASSERT_GE(texts.size(), 8u);
    const std::vector<std::string> prologue(texts.begin(), texts.begin() + 4);
    const std::vector<std::string> epilogue(texts.end() - 4, texts.end());
    EXPECT_EQ(prologue,
              (std::vector<std::string>{"push %rbp", "mov %rdx,%rbp", "movaps %xmm6,0x1070(%rbp)",
                                        "movaps %xmm7,0x1080(%rbp)"}));
    EXPECT_EQ(epilogue, (std::vector<std::string>{"movaps 0x1080(%rbp),%xmm7",
                                                  "movaps 0x1070(%rbp),%xmm6", "pop %rbp", "ret"}));
    for (const std::string& t : texts)
        EXPECT_EQ(t.find("(bad)"), std::string::npos);
    // The constant's load and the pass-throughs' copies address the slots the pass gave.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "movaps %xmm0,0x10b0(%rbp)"), texts.end())
        << "b's output at 4272";

    // Run: the host hears lane 0; every lane of every slot holds its value; the capture's
    // sum started at 0.5 (the initialisation code) and grew once per sample.
    const int frames = 64;
    const std::vector<float> heard = n.Block(frames);
    EXPECT_EQ(heard, std::vector<float>(frames, kConstantLanes[0]));
    for (const TestStreamComponent* component : {a, b, c})
        EXPECT_EQ(n.Slot(component->GetOutOffsets()[0]), kConstantLanes);
    EXPECT_EQ(e->Lanes(n.Main(), "last"), kConstantLanes);
    std::array<float, 4> total{};
    for (int lane = 0; lane < 4; ++lane)
        total[static_cast<size_t>(lane)] =
            0.5f + frames * kConstantLanes[static_cast<size_t>(lane)];
    EXPECT_EQ(e->Lanes(n.Main(), "total"), total);
}

TEST(StreamPass, ANetworkTooLargeForTheBufferIsRefusedAndNeverRuns)
{
    Network n;
    auto* a = n.Add(NewConstant(n.t.root));
    TestStreamComponent* last = a;
    for (int i = 0; i < 40; ++i)
    {
        auto* p = n.Add(NewPass(n.t.root));
        Wire(n.t.root, last, 0, p, 0);
        last = p;
    }
    auto* e = n.Add(new TestStreamCapture(n.t.root));
    Wire(n.t.root, last, 0, e, 0);
    Wire(n.t.root, last, 0, n.output, 0);
    SetLastMaxCodeSize(200); // the glue fits, the network does not
    kestrune::MessageCapture messages;
    n.Compile();
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts().at(0), CString("Memory error"));
    EXPECT_EQ(CSynthRooms::Runner(n.t.engine).m_pStreamCode->Data()[0], 0xC3);
    EXPECT_EQ(CSynthRooms::Runner(n.t.engine).m_streamCodeSize, 200); // never written beyond
    const std::vector<float> heard = n.Block(16);
    EXPECT_EQ(heard, std::vector<float>(16, 0.0f));
    EXPECT_EQ(e->Lanes(n.Main(), "last"), (std::array<float, 4>{}));
    EXPECT_EQ(e->Lanes(n.Main(), "total"), (std::array<float, 4>{}));
    // With room it compiles and runs.
    SetLastMaxCodeSize(500000);
    messages.Clear();
    n.Compile();
    EXPECT_TRUE(messages.Texts().empty());
    n.Block(16);
    EXPECT_EQ(e->Lanes(n.Main(), "last"), kConstantLanes);
}

namespace
{
// A source with a fault: its allocation is never reached (it has no offsets to give), or its
// output answers no offset (-1), as a component without a slot may.
class FaultySource : public TestStreamComponent
{
  public:
    enum Fault
    {
        kNone,
        kNoAllocation,
        kNoOffset,
    };
    FaultySource(CInstCustom* parent, Fault f)
        : TestStreamComponent(parent, kConstantKey, kConstantText, 0, 1), fault(f)
    {
    }
    void R2L_AllocateOffsets(uint32_t stamp, int* next, int outIndex) override
    {
        if (fault != kNoAllocation)
            TestStreamComponent::R2L_AllocateOffsets(stamp, next, outIndex);
    }
    int R2L_GetOffset(int outIndex) override
    {
        return fault == kNoOffset ? -1 : TestStreamComponent::R2L_GetOffset(outIndex);
    }
    Fault fault;
};
} // namespace

TEST(StreamPass, GetOffsetBeyondTheOutputsShowsTheMessageAndAnswersZero)
{
    Network n;
    auto* two = n.Add(new TestStreamComponent(n.t.root, kPassKey, kPassText, 1, 2));
    Wire(n.t.root, two, 0, n.output, 0);
    n.Compile();
    kestrune::MessageCapture messages;
    EXPECT_EQ(two->R2L_GetOffset(1), kFirst + 16);
    EXPECT_FALSE(two->HasErrorFlag());
    EXPECT_EQ(two->R2L_GetOffset(2), 0);
    CString text;
    text.Format("CInstStreamBase::R2L_GetOffset> error: outIndex[=2]>=m_outOffsets.GetSize()[=2]"
                "\r\nTypeId=0\r\nModule=%s",
                n.t.root->m_caption.GetString());
    EXPECT_EQ(messages.Texts(), std::vector<CString>{text});
    // The error flag shows on the component and its module.
    EXPECT_TRUE(two->HasErrorFlag());
    EXPECT_TRUE(two->DrawsTexturedBorder());
    EXPECT_TRUE(n.t.root->DrawsTexturedBorder());
    two->ClearErrorFlag();
    EXPECT_FALSE(n.t.root->DrawsTexturedBorder());
}

TEST(StreamPass, AnOffsetThatCannotBeHadFailsTheRebuildSoTheCodeNeverRuns)
{
    Network n;
    auto* source = n.Add(new FaultySource(n.t.root, FaultySource::kNoAllocation));
    auto* pass = n.Add(NewPass(n.t.root));
    auto* e = n.Add(new TestStreamCapture(n.t.root));
    Wire(n.t.root, source, 0, pass, 0);
    Wire(n.t.root, pass, 0, e, 0);
    Wire(n.t.root, pass, 0, n.output, 0);
    kestrune::MessageCapture messages;
    n.Compile();
    EXPECT_TRUE(n.t.engine.HasStreamCompileFailed());
    EXPECT_TRUE(source->HasErrorFlag());
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts().at(0).Left(40), CString("CInstStreamBase::R2L_GetOffset> error: o"));
    EXPECT_EQ(CSynthRooms::Runner(n.t.engine).m_pStreamCode->Data()[0], 0xC3);
    EXPECT_EQ(CSynthRooms::Runner(n.t.engine).m_pInitCode->Data()[0], 0xC3);
    EXPECT_EQ(n.Block(8), std::vector<float>(8, 0.0f));
    EXPECT_EQ(e->Lanes(n.Main(), "total"), (std::array<float, 4>{}));
    // Once the offsets can be had, the next rebuild runs.
    source->fault = FaultySource::kNone;
    source->ClearErrorFlag();
    n.Compile();
    EXPECT_FALSE(n.t.engine.HasStreamCompileFailed());
    EXPECT_EQ(n.Block(8), std::vector<float>(8, kConstantLanes[0]));
    EXPECT_EQ(e->Lanes(n.Main(), "last"), kConstantLanes);
}

TEST(StreamPass, AnInputSumOverASourceWithoutAnOffsetRefusesTheCode)
{
    Network n;
    auto* good = n.Add(NewConstant(n.t.root));
    auto* bad = n.Add(new FaultySource(n.t.root, FaultySource::kNoOffset));
    auto* pass = n.Add(NewPass(n.t.root));
    Wire(n.t.root, good, 0, pass, 0);
    Wire(n.t.root, bad, 0, pass, 0); // two links: the sum glue reads both offsets
    Wire(n.t.root, pass, 0, n.output, 0);
    kestrune::MessageCapture messages;
    n.Compile();
    EXPECT_TRUE(messages.Texts().empty()); // not a size problem
    EXPECT_EQ(CSynthRooms::Runner(n.t.engine).m_pStreamCode->Data()[0], 0xC3);
    EXPECT_EQ(n.Block(4), std::vector<float>(4, 0.0f));
}

TEST(StreamPass, PerSampleCodeIsEverySection2ThenEverySection1ThenEverySection3)
{
    const AsEmitted asEmitted;
    Network n;
    auto* first = n.Add(new TestStreamComponent(n.t.root, kStagedKey, kStagedText, 1, 1));
    auto* second = n.Add(new TestStreamComponent(n.t.root, kStagedKey, kStagedText, 1, 1));
    Wire(n.t.root, first, 0, second, 0);
    Wire(n.t.root, second, 0, n.output, 0);
    n.Compile();
    for (int section = 0; section < 4; ++section)
        ASSERT_GT(first->GetCode()->GetSectionSize(section), 0) << section;
    EXPECT_EQ(StreamCodeBytes(n.t.engine),
              Framed({SectionBytes(first, 2), SectionBytes(second, 2), SectionBytes(first, 1),
                      SectionBytes(second, 1), SectionBytes(first, 3), SectionBytes(second, 3)}));
    const uint8_t* init = CSynthRooms::Runner(n.t.engine).m_pInitCode->Data();
    EXPECT_EQ(std::vector<uint8_t>(init, init + CSynthRooms::Runner(n.t.engine).m_initCodeSize),
              Framed({SectionBytes(first, 0), SectionBytes(second, 0)}));
}

TEST(StreamPass, ASectionWalkSkipsOnlyWhatHasNoCodeInItUpstream)
{
    const AsEmitted asEmitted;
    // Code in every section, upstream of pass-throughs (main section only) and of an adder
    // whose other input is a constant (main section only); a capture (sections 0 and 1) reads
    // the constant.
    Network n;
    auto* staged = n.Add(new TestStreamComponent(n.t.root, kStagedKey, kStagedText, 1, 1));
    auto* p1 = n.Add(NewPass(n.t.root));
    auto* p2 = n.Add(NewPass(n.t.root));
    auto* constant = n.Add(NewConstant(n.t.root));
    auto* add = n.Add(NewAdd(n.t.root));
    auto* capture = n.Add(new TestStreamCapture(n.t.root));
    Wire(n.t.root, staged, 0, p1, 0);
    Wire(n.t.root, p1, 0, p2, 0);
    Wire(n.t.root, p2, 0, add, 0);
    Wire(n.t.root, constant, 0, add, 1);
    Wire(n.t.root, add, 0, n.output, 0);
    Wire(n.t.root, constant, 0, capture, 0);
    n.Compile();
    // The pieces as patched by the compile.
    const std::vector<uint8_t> perSample =
        Framed({SectionBytes(staged, 2), SectionBytes(staged, 1), SectionBytes(p1, 1),
                SectionBytes(p2, 1), SectionBytes(constant, 1), SectionBytes(add, 1),
                SectionBytes(capture, 1), SectionBytes(staged, 3)});
    const std::vector<uint8_t> init = Framed({SectionBytes(staged, 0), SectionBytes(capture, 0)});
    auto initBytes = [&]
    {
        const uint8_t* code = CSynthRooms::Runner(n.t.engine).m_pInitCode->Data();
        return std::vector<uint8_t>(code, code + CSynthRooms::Runner(n.t.engine).m_initCodeSize);
    };
    for (int section = 0; section < 4; ++section)
        ASSERT_EQ(p1->GetCode()->GetSectionSize(section) > 0, section == 1) << section;
    EXPECT_EQ(StreamCodeBytes(n.t.engine), perSample);
    EXPECT_EQ(initBytes(), init);
    // A relink compiles under a stamp the offsets were not given under: every walk goes on.
    n.t.engine.ReLinkOutputs(n.t.engine.NewStamp());
    EXPECT_EQ(StreamCodeBytes(n.t.engine), perSample);
    EXPECT_EQ(initBytes(), init);
}
