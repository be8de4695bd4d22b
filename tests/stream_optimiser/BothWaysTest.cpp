// The stream code optimiser against today's code: every network is built twice, compiled once
// with the optimiser switched off (the reference) and once with it on, run through the block
// runner from the same inputs, and every recorded sample of every stream output must agree in
// all its bytes, lane for lane (NaNs, signed zeros and denormals included). The networks are
// every stream primitive of the factory, every DSP program of the test corpus and the
// benchmarks' voice, and random assembler templates of packed and scalar SSE operations,
// integer instructions and forward jumps over state that persists from sample to sample.
#include "catalogue/ComponentFactory.h"
#include "code/asm/StreamCodeOptimiser.h"
#include "components/code/CInstStreamCode.h"
#include "components/stream/primitives/CInstStreamPrimitive.h"
#include "engine/CSynthRooms.h"
#include "tests/dsp/DspCorpus.h"
#include "tests/dsp/ProgramCases.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace
{
constexpr int kSamples = 300; // more than one 256-frame block

// Builds the network into a harness and answers the components whose outputs count.
using Build = std::function<std::vector<CInst*>(primtest::Harness&)>;

struct Run
{
    std::vector<std::vector<uint8_t>> outputs; // every watched output's recorded bytes
    int32_t codeSize = 0;
    bool residents = false; // slots stayed in registers from sample to sample
};

// How a network runs: in blocks of `block` samples (the optimised code keeps some slots in
// registers for a block, loading them before and storing them after it), with `between`, when
// set, called before every block but the first (a change the engine makes between blocks).
struct Schedule
{
    int block = 256;
    std::function<void(int block)> between;
};

using streamtest::OptimiserSwitch;

Run RunOnce(const Build& build, bool optimise, const Schedule& schedule)
{
    OptimiserSwitch mode(optimise);
    primtest::Harness h(kSamples + 8);
    const std::vector<CInst*> watched = build(h);
    if (!schedule.between)
        h.Run(kSamples, schedule.block);
    else
        for (int done = 0, k = 0; done < kSamples; done += schedule.block, ++k)
        {
            if (k > 0)
                schedule.between(k);
            h.Run(std::min(schedule.block, kSamples - done), schedule.block);
        }
    Run run;
    // The per-sample code, without the routines that keep slots in registers for a block.
    const EngineStreamRunner& runner = CSynthRooms::Runner(h.Engine());
    run.codeSize = runner.m_streamEnter >= 0 ? runner.m_streamEnter : runner.m_streamCodeSize;
    run.residents = runner.m_streamEnter >= 0;
    for (CInst* c : watched)
        for (int output = 0; output < c->GetOutputCount(); ++output)
            if (const auto* capture = h.Capture(c, output))
            {
                const size_t used = static_cast<size_t>(capture->GetCursor().index) *
                                    static_cast<size_t>(capture->Slot());
                run.outputs.emplace_back(capture->Bytes().begin(),
                                         capture->Bytes().begin() + static_cast<long>(used));
            }
    return run;
}

// Both ways; answers the two runs (reference, optimised).
std::pair<Run, Run> CompareBothWays(const Build& build, const std::string& what,
                                    const Schedule& schedule)
{
    const Run reference = RunOnce(build, false, schedule);
    const Run optimised = RunOnce(build, true, schedule);
    EXPECT_FALSE(reference.residents) << what;
    EXPECT_EQ(reference.outputs.size(), optimised.outputs.size()) << what;
    for (size_t k = 0; k < reference.outputs.size() && k < optimised.outputs.size(); ++k)
    {
        const auto& want = reference.outputs[k];
        const auto& got = optimised.outputs[k];
        EXPECT_EQ(want.size(), got.size()) << what << " output " << k;
        for (size_t b = 0; b < want.size() && b < got.size(); b += 4)
            if (std::memcmp(want.data() + b, got.data() + b, 4) != 0)
            {
                uint32_t w, g;
                std::memcpy(&w, want.data() + b, 4);
                std::memcpy(&g, got.data() + b, 4);
                ADD_FAILURE() << what << " output " << k << " byte " << b << ": reference 0x"
                              << std::hex << w << " optimised 0x" << g;
                break;
            }
    }
    return {reference, optimised};
}

// Both ways; answers the two code sizes (reference, optimised).
std::pair<int32_t, int32_t> ExpectSameBothWays(const Build& build, const std::string& what,
                                               const Schedule& schedule = {})
{
    const auto [reference, optimised] = CompareBothWays(build, what, schedule);
    return {reference.codeSize, optimised.codeSize};
}

// Moderate values with the awkward ones among them: signed zeros, denormals, small integers.
float SignalValue(std::mt19937& rng)
{
    static const float kSpecial[] = {0.0f, -0.0f, 1e-39f, -3e-40f, 1.0f, -1.0f, 0.5f, 2.0f};
    std::uniform_int_distribution<int> pick(0, 9);
    if (pick(rng) == 0)
        return kSpecial[std::uniform_int_distribution<int>(0, 7)(rng)];
    return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
}

// Every stream input of c fed its own random signal of its slot's kind.
void FeedAll(primtest::Harness& h, CInst* c, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int input = 0; input < c->GetInputCount(); ++input)
    {
        const int type = c->m_inputs[static_cast<size_t>(input)]->GetType();
        const int slot = GetStreamSlotSize(type);
        if (slot == 32)
        {
            primtest::LaneSignals<double> lanes;
            for (auto& lane : lanes)
                for (int s = 0; s < kSamples; ++s)
                    lane.push_back(SignalValue(rng));
            h.FeedDouble(c, input, lanes);
        }
        else if (slot == 16)
        {
            const bool isBool = type == 25 || type == 31 || type == 44;
            const bool isInt = type == 34;
            primtest::LaneSignals<uint32_t> lanes;
            for (auto& lane : lanes)
                for (int s = 0; s < kSamples; ++s)
                {
                    uint32_t bits;
                    if (isBool)
                        bits = (rng() & 1) ? 0xFFFFFFFFu : 0u;
                    else if (isInt)
                        bits = static_cast<uint32_t>(static_cast<int32_t>(rng() % 17) - 8);
                    else
                    {
                        const float f = SignalValue(rng);
                        std::memcpy(&bits, &f, 4);
                    }
                    lane.push_back(bits);
                }
            h.FeedMask(c, input, lanes);
        }
    }
}

TEST(StreamCodeOptimiser, EveryPrimitiveGivesTodaysSamples)
{
    int count = 0;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
    {
        std::unique_ptr<CInst> probe(CreateComponentById(e.typeId, nullptr, nullptr, 0, 0));
        if (!dynamic_cast<CInstStreamPrimitive*>(probe.get()))
            continue;
        ++count;
        const int typeId = e.typeId;
        ExpectSameBothWays(
            [typeId](primtest::Harness& h) -> std::vector<CInst*>
            {
                CInstStreamBase* c = h.Add(typeId);
                if (!c)
                    return {};
                FeedAll(h, c, static_cast<uint32_t>(typeId));
                return {c};
            },
            "primitive " + std::to_string(typeId));
    }
    EXPECT_GT(count, 50);
}

// The voice of the DSP benchmark, and a chain of three of them summed, which gives the
// optimiser values that flow from component to component.
const char kVoiceProgram[] = "streamin in; streamout y;\n"
                             "float f = {0.004, 0.0071, 0.0102, 0.0133};\n"
                             "float ramp, x1, x2, y1, y2, v;\n"
                             "ramp = ramp + f;\n"
                             "ramp = ramp - ((ramp > 1) & 2);\n"
                             "v = 0.0675*ramp + 0.135*x1 + 0.0675*x2 - -1.143*y1 - 0.413*y2;\n"
                             "x2 = x1; x1 = ramp; y2 = y1; y1 = v;\n"
                             "y = in + v*0.1;\n";

CInstStreamCode* AddProgram(primtest::Harness& h, const char* text)
{
    auto* code = new CInstStreamCode(154, &h.Engine(), h.Root(), 0, 0);
    code->SetText(text);
    h.Place(code);
    return code;
}

TEST(StreamCodeOptimiser, EveryDspProgramGivesTodaysSamples)
{
    std::vector<std::string> programs(std::begin(dsptest::kCorpus), std::end(dsptest::kCorpus));
    for (const dsptest::ProgramRow& row : dsptest::kPrograms)
        programs.push_back(row.program);
    programs.push_back(kVoiceProgram);
    uint32_t seed = 1;
    for (const std::string& program : programs)
    {
        ++seed;
        ExpectSameBothWays(
            [&](primtest::Harness& h) -> std::vector<CInst*>
            {
                CInstStreamCode* code = AddProgram(h, program.c_str());
                FeedAll(h, code, seed);
                return {code};
            },
            program);
    }
}

TEST(StreamCodeOptimiser, ChainedVoicesKeepTheirWiresInRegisters)
{
    const auto [reference, optimised] = ExpectSameBothWays(
        [](primtest::Harness& h) -> std::vector<CInst*>
        {
            CInstStreamCode* a = AddProgram(h, kVoiceProgram);
            CInstStreamCode* b = AddProgram(h, kVoiceProgram);
            CInstStreamCode* c = AddProgram(h, kVoiceProgram);
            FeedAll(h, a, 7);
            h.Connect(a, 1, b, 0);
            h.Connect(b, 1, c, 0);
            return {a, b, c};
        },
        "three chained voices");
    // The translator's reloads of what it just stored are gone.
    EXPECT_LT(optimised, reference);
}

// The summed voice of the benchmark built from primitives, two groups chained: delays whose
// outputs feed other delays (x2 takes x1's state), a select with its first input unlinked, the
// frequencies and constants fed as signals; only the sum is watched, so every wire and delay
// output between is a slot only code reads.
TEST(StreamCodeOptimiser, PrimitiveVoiceGivesTodaysSamples)
{
    constexpr int kAdd = 15, kSub = 295, kMul = 20, kGreater = 320, kSelect = 1139, kDelay = 30;
    ExpectSameBothWays(
        [](primtest::Harness& h) -> std::vector<CInst*>
        {
            auto quiet = [&](int type) {
                return modeltest::Place(h.Root(),
                                        CreateComponent(h.Root(), type, &h.Engine(), 0, 0));
            };
            auto binary = [&](int type, CInst* a, CInst* b)
            {
                CInst* op = quiet(type);
                h.Connect(a, 0, op, 0);
                h.Connect(b, 0, op, 1);
                return op;
            };
            auto delayed = [&](CInst* from)
            {
                CInst* delay = quiet(kDelay);
                if (from)
                    h.Connect(from, 0, delay, 0);
                return delay;
            };
            CInst* source = h.Add(kAdd); // its fed inputs give the constants and frequencies
            FeedAll(h, source, 11);
            CInst* sum = nullptr;
            for (int group = 0; group < 2; ++group)
            {
                CInst* previous = delayed(nullptr);
                CInst* stepped = binary(kAdd, previous, source);
                CInst* wrap = quiet(kSelect);
                h.Connect(source, 0, wrap, 1);
                h.Connect(binary(kGreater, stepped, source), 0, wrap, 2);
                CInst* ramp = binary(kSub, stepped, wrap);
                h.Connect(ramp, 0, previous, 0);
                CInst* x1 = delayed(ramp);
                CInst* x2 = delayed(x1);
                CInst* y1 = delayed(nullptr);
                CInst* y2 = delayed(y1);
                CInst* v = binary(kAdd, binary(kMul, source, ramp), binary(kMul, source, x1));
                v = binary(kAdd, v, binary(kMul, source, x2));
                v = binary(kSub, v, binary(kMul, source, y1));
                v = binary(kSub, v, binary(kMul, source, y2));
                h.Connect(v, 0, y1, 0);
                CInst* add = group == 1 ? h.Add(kAdd) : quiet(kAdd);
                if (sum)
                    h.Connect(sum, 0, add, 0);
                h.Connect(binary(kMul, v, source), 0, add, 1);
                sum = add;
            }
            return {sum};
        },
        "the primitive voice");
}

// A stream component whose template is a given assembler text: inputs in0, in1, outputs
// out0 .. out<n-1>.
class TextComponent : public CInstStreamBase
{
  public:
    TextComponent(CInstCustom* parent, const std::string& key, const std::string& text, int outputs)
        : CInstStreamBase(0, nullptr, parent, 0, 0)
    {
        AppendInput(39, 0, 3);
        AppendInput(39, 0, 11);
        for (int k = 0; k < outputs; ++k)
            AppendOutput(39, 4, static_cast<int16_t>(3 + 8 * k));
        InitCodeFromTemplate(CString(key.c_str()), CString(text.c_str()));
    }
    const char* GetRuntimeClassName() const override { return "TextComponent"; }
    // Its C++ reads no slot, and only its code reads its variables: the state variables stay in
    // registers for a block where the optimiser finds it pays.
    bool ReadsDataOnlyInCode() const override { return true; }
    bool OwnVariablesAreCodeOnly() const override { return true; }
};

constexpr int kStateVars = 8;

std::string WithStateWatched(const std::string& text);

// A random template: SSE operations between xmm0-7 (each set from a variable first), the state
// variables v0-v7, the inputs and outputs, with scalar moves, integer instructions and forward
// jumps among them; at its end every state variable is copied to an output of its own, so all of
// them are compared.
// With `copies`, most instructions are register copies, loads and stores, so copies that are
// stored, copied on, overwritten or read as an operation's destination meet each other.
// With `wide`, the text reads and writes `wide` further variables and has no jumps, integer or
// scalar instructions, so one long stretch holds more values than the registers can (some wait
// in memory) and ends with slots that take each other's values (swaps and rotations).
// With `mixed` as well, a few jumps, integer and scalar instructions come back among them: more
// slots than the registers kept for a block hold, around code that sets xmm registers outside
// the stretches.
std::string RandomTemplate(std::mt19937& rng, int length, bool copies = false, int wide = 0,
                           bool mixed = false)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto xmm = [&] { return "xmm" + std::to_string(pick(8)); };
    auto var = [&]
    {
        if (wide && pick(3) != 0)
            return "w" + std::to_string(pick(wide));
        const int k = pick(kStateVars + 4);
        if (k < kStateVars)
            return "v" + std::to_string(k);
        return std::string(k < kStateVars + 2 ? "in" : "out") + std::to_string(k & 1);
    };
    auto operand = [&] { return pick(3) == 0 ? xmm() : var(); };
    static const char* const kOps[] = {"addps",    "subps",    "mulps",   "divps",    "minps",
                                       "maxps",    "andps",    "orps",    "xorps",    "andnps",
                                       "sqrtps",   "rcpps",    "paddd",   "psubd",    "pand",
                                       "por",      "pxor",     "pcmpgtd", "cvtdq2ps", "cvttps2dq",
                                       "cvtps2dq", "unpcklps", "pcmpeqd", "addpd",    "mulpd"};
    std::string text;
    int labels = 0;
    std::vector<int> open;
    for (int i = 0; i < length; ++i)
    {
        int kind = pick(20);
        if (copies && kind >= 9 && kind < 15 && pick(3) != 0)
            kind = 20; // a register copy instead of most operations
        if (wide && kind >= 16 && (!mixed || pick(3) != 0))
            kind = pick(15); // no stretch ends (few with `mixed`)
        if (kind == 20)
            text += "movaps " + xmm() + "," + xmm() + ";";
        else if (kind < 5)
            text += "movaps " + xmm() + "," + var() + ";";
        else if (kind < 9)
        {
            const std::string v = var();
            text += "movaps " + (v[0] == 'i' ? std::string("v0") : v) + "," + xmm() + ";";
        }
        else if (kind < 15)
            text += std::string(kOps[pick(static_cast<int>(std::size(kOps)))]) + " " + xmm() + "," +
                    operand() + ";";
        else if (kind == 15)
            text += "cmpps " + xmm() + "," + operand() + "," + std::to_string(pick(8)) + ";";
        else if (kind == 16)
            text += pick(2) ? "movss " + xmm() + "," + var() + ";"
                            : "shufps " + xmm() + "," + operand() + "," +
                                  std::to_string(pick(256)) + ";";
        else if (kind == 17)
            text += "mov eax,ecx;and eax," + std::to_string(1 + pick(7)) + ";";
        else if (kind == 18 && open.size() < 3)
        {
            open.push_back(labels);
            text += "cmp eax," + std::to_string(pick(4)) + ";jg L" + std::to_string(labels++) + ";";
        }
        else if (!open.empty())
        {
            text += "L" + std::to_string(open.back()) + ":";
            open.pop_back();
        }
        else
            text += "movaps " + xmm() + "," + xmm() + ";";
    }
    while (!open.empty())
    {
        text += "L" + std::to_string(open.back()) + ":";
        open.pop_back();
    }
    // The wide variables move along: each takes the next one's value and the last their sum,
    // which goes into the state too.
    if (wide)
    {
        text += "movaps xmm0,w0;";
        for (int k = 0; k + 1 < wide; ++k)
            text += "movaps xmm1,w" + std::to_string(k + 1) + ";movaps w" + std::to_string(k) +
                    ",xmm1;addps xmm0,xmm1;";
        text += "movaps w" + std::to_string(wide - 1) + ",xmm0;addps xmm0,v0;movaps v0,xmm0;";
    }
    // The registers as a stretch end leaves them become the state (and so the outputs).
    if (copies)
    {
        text += "mov eax,ecx;";
        for (int k = 0; k < kStateVars; ++k)
            text += "movaps v" + std::to_string(k) + ",xmm" + std::to_string(k) + ";";
    }
    return WithStateWatched(text);
}

// A template's text between its start, which sets every register the text reads first (what
// earlier code left in xmm0-7 differs from one engine to the next), and its end, which copies
// every state variable to an output of its own, so all of them are compared.
std::string WithStateWatched(const std::string& text)
{
    std::string start = "mov eax,ecx;";
    for (int k = 0; k < 8; ++k)
        start += "movaps xmm" + std::to_string(k) + "," +
                 (k < 2 ? "in" + std::to_string(k) : "v" + std::to_string(k)) + ";";
    std::string watched;
    for (int k = 0; k < kStateVars; ++k)
        watched += "movaps xmm" + std::to_string(k) + ",v" + std::to_string(k) + ";movaps out" +
                   std::to_string(k + 2) + ",xmm" + std::to_string(k) + ";";
    return start + text + watched;
}

// A random template shaped like delays and filters: each state variable's old value is read
// (sent to an output, or an operand of another value), and its new value is made by a short
// chain of operations from the inputs, constants and old values, then stored; the reads and the
// chains come in random order, so a new value is often made after its variable's old value was
// last read (it can then be made in the register that keeps the variable for a block) and
// sometimes before, and a chain may end in a register the next stretch reads (a scalar move
// ends some of them).
std::string RandomDelayTemplate(std::mt19937& rng)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto xmm = [&](int r) { return "xmm" + std::to_string(r); };
    auto var = [](int k) { return "v" + std::to_string(k); };
    static const char* const kOps[] = {"addps", "subps", "mulps", "minps", "maxps",
                                       "andps", "xorps", "paddd", "divps", "orps"};
    const int vars = 2 + pick(kStateVars - 1);
    std::vector<int> steps; // k: read v_k's old value; vars + k: make v_k's new value
    for (int k = 0; k < 2 * vars; ++k)
        steps.push_back(k);
    std::shuffle(steps.begin(), steps.end(), rng);
    std::string text;
    for (const int step : steps)
    {
        const int r = pick(8);
        if (step < vars)
        {
            text += "movaps " + xmm(r) + "," + var(step) + ";";
            if (pick(2))
                text += "movaps out" + std::to_string(pick(2)) + "," + xmm(r) + ";";
            else
                text += std::string(kOps[pick(10)]) + " " + xmm(pick(8)) + "," + xmm(r) + ";";
            continue;
        }
        const int k = step - vars;
        const int from = pick(4);
        text += "movaps " + xmm(r) + "," +
                (from < 2 ? "in" + std::to_string(from) : var(pick(vars))) + ";";
        for (int n = 1 + pick(3); n > 0; --n)
        {
            const int operand = pick(4);
            text += std::string(kOps[pick(10)]) + " " + xmm(r) + "," +
                    (operand == 0   ? xmm(pick(8))
                     : operand == 1 ? "in" + std::to_string(pick(2))
                                    : var(pick(vars))) +
                    ";";
        }
        text += "movaps " + var(k) + "," + xmm(r) + ";";
        if (pick(8) == 0)
            text += "movss xmm" + std::to_string(pick(8)) + "," + var(pick(vars)) + ";";
    }
    return WithStateWatched(text);
}

// A template component fed random signals, both ways. By `program`, blocks of one sample, of
// a few and of a whole block: the slots kept in registers go to memory and back around every
// run.
std::pair<Run, Run> TemplateBothWays(const std::string& key, const std::string& text, uint32_t seed,
                                     int program)
{
    static const int kBlocks[] = {256, 1, 7, 64};
    return CompareBothWays(
        [&](primtest::Harness& h) -> std::vector<CInst*>
        {
            auto* c = h.Place(new TextComponent(h.Root(), key, text, kStateVars + 2));
            EXPECT_FALSE(c->GetCode() == nullptr || c->GetCode()->HasError()) << text;
            FeedAll(h, c, seed);
            return {c};
        },
        text, Schedule{kBlocks[program % 4], {}});
}

TEST(StreamCodeOptimiser, RandomTemplatesGiveTodaysSamples)
{
    std::mt19937 rng(20261216);
    for (int program = 0; program < 500; ++program)
    {
        const bool copies = program >= 150 && program < 300;
        const int wide = program >= 300 ? 12 + program % 28 : 0;
        const bool mixed = program >= 400;
        const std::string text =
            RandomTemplate(rng, wide ? 60 + program % 200 : 10 + program % 60, copies, wide, mixed);
        const std::string key = "OptimiserRandom" + std::to_string(program);
        const uint32_t seed = rng();
        TemplateBothWays(key, text, seed, program);
    }
}

// Delay- and filter-shaped templates (RandomDelayTemplate), in blocks of every length.
TEST(StreamCodeOptimiser, RandomDelayTemplatesGiveTodaysSamples)
{
    std::mt19937 rng(20261217);
    int kept = 0;
    for (int program = 0; program < 200; ++program)
    {
        const std::string text = RandomDelayTemplate(rng);
        const std::string key = "OptimiserDelays" + std::to_string(program);
        const uint32_t seed = rng();
        kept += TemplateBothWays(key, text, seed, program).second.residents ? 1 : 0;
    }
    // Most of them keep their state in registers for a block, which is what they are for.
    EXPECT_GT(kept, 100);
}

// The pass itself, on machine code it must leave alone or shorten.
// Appends op xmm(reg),[rbp+disp32] (a load, a store or an operation by its opcode).
void AppendSlotOp(std::vector<uint8_t>& code, uint8_t opcode, int reg, int32_t disp)
{
    code.insert(code.end(), {0x0F, opcode, static_cast<uint8_t>(0x85 | (reg << 3))});
    for (int b = 0; b < 4; ++b)
        code.push_back(static_cast<uint8_t>(disp >> (8 * b)));
}

// Optimises `code` (ending in its ret) in place as a per-sample buffer that the block runner
// runs, with room to grow.
void OptimiseForBlocks(std::vector<uint8_t>& code, std::span<const int32_t> codeOnly,
                       StreamCodeStats& stats, StreamCodeBlockRoutines& block)
{
    const int32_t size = static_cast<int32_t>(code.size());
    code.resize(code.size() + 512, 0xCC);
    OptimiseStreamCode(code.data(), size, static_cast<int32_t>(code.size()), &stats, codeOnly,
                       &block);
}
TEST(StreamCodeOptimiser, LeavesWhatItCannotDecodeAsItIs)
{
    struct Row
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"a byte that starts no instruction", {0x0F, 0x28, 0x85, 0, 0, 0, 0, 0x06}},
        {"a cut instruction", {0x0F, 0x28, 0x85, 0, 0}},
        {"xmm8 already used", {0x44, 0x0F, 0x28, 0xC0, 0xC3}},
        {"a RIP-relative operand", {0x0F, 0x28, 0x05, 0, 0, 0, 0, 0xC3}},
        {"a jump out of the code", {0xE9, 0x00, 0x10, 0, 0, 0xC3}},
        {"a jump into an instruction", {0xEB, 0x01, 0x0F, 0x28, 0xC1, 0xC3}},
    };
    for (const Row& row : rows)
    {
        std::vector<uint8_t> code = row.bytes;
        code.resize(code.size() + 64, 0xCC);
        StreamCodeStats stats;
        const int32_t n = OptimiseStreamCode(code.data(), static_cast<int32_t>(row.bytes.size()),
                                             static_cast<int32_t>(code.size()), &stats);
        EXPECT_EQ(n, static_cast<int32_t>(row.bytes.size())) << row.what;
        EXPECT_FALSE(stats.optimised) << row.what;
        EXPECT_TRUE(std::equal(row.bytes.begin(), row.bytes.end(), code.begin())) << row.what;
    }
}

// Each slot s_k first copied to u_k, then given a new value, and only after all the new
// values are made its old value read back from u_k: every new value must wait in a register
// (its slot's memory still holds the old value, which only it holds, and u_k is written again
// at the end), so past sixteen there is nowhere to keep one and the stretch is left as it is;
// with twelve it is rewritten.
TEST(StreamCodeOptimiser, AStretchWithNowhereToKeepAValueStaysAsItIs)
{
    for (const int count : {20, 12})
    {
        std::vector<uint8_t> code;
        constexpr int32_t s = 0x1100, u = 0x1300, c = 0x1500, v = 0x1700, d = 0x1900;
        for (int k = 0; k < count; ++k)
        {
            AppendSlotOp(code, 0x28, 0, s + 16 * k); // movaps xmm0,[s_k]
            AppendSlotOp(code, 0x29, 0, u + 16 * k); // movaps [u_k],xmm0
        }
        for (int k = 0; k < count; ++k)
        {
            AppendSlotOp(code, 0x28, 0, c + 16 * k); // movaps xmm0,[c_k]
            AppendSlotOp(code, 0x59, 0, d);          // mulps xmm0,[d]
            AppendSlotOp(code, 0x29, 0, s + 16 * k); // movaps [s_k],xmm0
        }
        for (int k = 0; k < count; ++k)
        {
            AppendSlotOp(code, 0x28, 0, u + 16 * k); // movaps xmm0,[u_k]
            AppendSlotOp(code, 0x58, 0, d);          // addps xmm0,[d]
            AppendSlotOp(code, 0x29, 0, v + 16 * k); // movaps [v_k],xmm0
        }
        for (int k = 0; k < count; ++k)
            AppendSlotOp(code, 0x29, 1, u + 16 * k); // movaps [u_k],xmm1
        code.push_back(0xC3);
        const std::vector<uint8_t> original = code;
        const int32_t size = static_cast<int32_t>(code.size());
        code.resize(code.size() + 64, 0xCC);
        StreamCodeStats stats;
        const int32_t n =
            OptimiseStreamCode(code.data(), size, static_cast<int32_t>(code.size()), &stats);
        if (count > 16)
        {
            ASSERT_EQ(n, size);
            EXPECT_TRUE(std::equal(original.begin(), original.end(), code.begin()));
            EXPECT_EQ(stats.storesRemoved, 0);
            EXPECT_EQ(stats.loadsRemoved, 0);
        }
        else
        {
            EXPECT_LT(n, size);
            EXPECT_GT(stats.loadsRemoved, 0);
        }
    }
}

TEST(StreamCodeOptimiser, StoreThenReloadBecomesOneStore)
{
    // movaps [rbp+0x1100],xmm0; movaps xmm1,[rbp+0x1100]; ret
    std::vector<uint8_t> code = {0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0,   0x0F,
                                 0x28, 0x8D, 0x00, 0x11, 0,    0, 0xC3};
    const int32_t size = static_cast<int32_t>(code.size());
    code.resize(64);
    StreamCodeStats stats;
    const int32_t n = OptimiseStreamCode(code.data(), size, 64, &stats);
    // The store stays; the reload goes, and no copy takes its place: nothing reads xmm1 before
    // the code's next run sets it again.
    const std::vector<uint8_t> want = {0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, 0xC3};
    ASSERT_EQ(n, static_cast<int32_t>(want.size()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), code.begin()));
    EXPECT_EQ(stats.loadsRemoved, 1);
}
} // namespace

// Copies and reloads are not made where the value is already at hand: a value only stored is
// stored from where it is, and an operation on a value nothing reads again works in the value's
// register.
TEST(StreamCodeOptimiser, CopiesAreMadeOnlyWhereTheyAreRead)
{
    struct Row
    {
        const char* what;
        std::vector<uint8_t> code, want;
        int loadsRemoved;
    };
    const Row rows[] = {
        {"a copy that is only stored",
         {
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0x0F, 0x28, 0x8D, 0x00, 0x11, 0, 0, // movaps xmm1,[rbp+0x1100]
             0x0F, 0x29, 0x8D, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm1
             0x0F, 0x28, 0x8D, 0x20, 0x11, 0, 0, // movaps xmm1,[rbp+0x1120]
             0xC3,
         },
         {
             0x0F,
             0x29,
             0x85,
             0x00,
             0x11,
             0,
             0, // movaps [rbp+0x1100],xmm0
             0x0F,
             0x29,
             0x85,
             0x10,
             0x11,
             0,
             0, // movaps [rbp+0x1110],xmm0
             0xC3,
         },
         2},
        {"an operation on a copy of a value stored again",
         {
             0x0F, 0x28, 0x85, 0x00, 0x11, 0, 0, // movaps xmm0,[rbp+0x1100]
             0x0F, 0x58, 0x85, 0x10, 0x11, 0, 0, // addps xmm0,[rbp+0x1110]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0x0F, 0x28, 0x85, 0x20, 0x11, 0, 0, // movaps xmm0,[rbp+0x1120]
             0x0F, 0x28, 0x8D, 0x00, 0x11, 0, 0, // movaps xmm1,[rbp+0x1100]
             0x0F, 0x5C, 0xC8,                   // subps xmm1,xmm0
             0x0F, 0x29, 0x8D, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm1
             0x0F, 0x28, 0x8D, 0x20, 0x11, 0, 0, // movaps xmm1,[rbp+0x1120]
             0xC3,
         },
         {
             0x0F, 0x28, 0x85, 0x00, 0x11, 0, 0, // movaps xmm0,[rbp+0x1100]
             0x0F, 0x58, 0x85, 0x10, 0x11, 0, 0, // addps xmm0,[rbp+0x1110]
             0x0F, 0x5C, 0x85, 0x20, 0x11, 0, 0, // subps xmm0,[rbp+0x1120]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0xC3,
         },
         2},
        {"a bitwise operation works in its source's register when its destination is read on",
         {
             0x0F, 0x28, 0x85, 0x00, 0x11, 0, 0, // movaps xmm0,[rbp+0x1100]
             0x0F, 0x28, 0x8D, 0x10, 0x11, 0, 0, // movaps xmm1,[rbp+0x1110]
             0x0F, 0x58, 0x8D, 0x40, 0x11, 0, 0, // addps xmm1,[rbp+0x1140]
             0x0F, 0x28, 0xD0,                   // movaps xmm2,xmm0
             0x0F, 0x54, 0xD1,                   // andps xmm2,xmm1
             0x0F, 0x29, 0x95, 0x20, 0x11, 0, 0, // movaps [rbp+0x1120],xmm2
             0x0F, 0x29, 0x85, 0x30, 0x11, 0, 0, // movaps [rbp+0x1130],xmm0
             0xC3,
         },
         {
             0x0F, 0x28, 0x85, 0x10, 0x11, 0, 0, // movaps xmm0,[rbp+0x1110]
             0x0F, 0x58, 0x85, 0x40, 0x11, 0, 0, // addps xmm0,[rbp+0x1140]
             0x0F, 0x28, 0x8D, 0x00, 0x11, 0, 0, // movaps xmm1,[rbp+0x1100] (read again)
             0x0F, 0x54, 0xC1,                   // andps xmm0,xmm1 (operands swapped)
             0x0F, 0x29, 0x85, 0x20, 0x11, 0, 0, // movaps [rbp+0x1120],xmm0
             0x0F, 0x29, 0x8D, 0x30, 0x11, 0, 0, // movaps [rbp+0x1130],xmm1 (no second load)
             0xC3,
         },
         0},
        {"a delay line moves along with one load of each slot and of a constant read twice, "
         "each store made once its slot's old value is read",
         {
             0x0F, 0x28, 0x85, 0x00, 0x11, 0, 0, // movaps xmm0,[rbp+0x1100] (a ramp's state)
             0x0F, 0x58, 0x85, 0x40, 0x11, 0, 0, // addps xmm0,[rbp+0x1140]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0x0F, 0x28, 0x8D, 0x50, 0x11, 0, 0, // movaps xmm1,[rbp+0x1150] (a constant)
             0x0F, 0x59, 0x8D, 0x10, 0x11, 0, 0, // mulps xmm1,[rbp+0x1110] (x1)
             0x0F, 0x28, 0x95, 0x50, 0x11, 0, 0, // movaps xmm2,[rbp+0x1150]
             0x0F, 0x59, 0x95, 0x20, 0x11, 0, 0, // mulps xmm2,[rbp+0x1120] (x2)
             0x0F, 0x58, 0xCA,                   // addps xmm1,xmm2
             0x0F, 0x29, 0x8D, 0x30, 0x11, 0, 0, // movaps [rbp+0x1130],xmm1
             0x0F, 0x28, 0x95, 0x10, 0x11, 0, 0, // movaps xmm2,[rbp+0x1110]
             0x0F, 0x29, 0x95, 0x20, 0x11, 0, 0, // movaps [rbp+0x1120],xmm2 (x2 = x1)
             0x0F, 0x29, 0x85, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm0 (x1 = the ramp)
             0xC3,
         },
         {
             0x0F, 0x28, 0x85, 0x00, 0x11, 0, 0, // movaps xmm0,[rbp+0x1100]
             0x0F, 0x58, 0x85, 0x40, 0x11, 0, 0, // addps xmm0,[rbp+0x1140]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0x0F, 0x28, 0x8D, 0x50, 0x11, 0, 0, // movaps xmm1,[rbp+0x1150] (read again)
             0x0F, 0x28, 0x95, 0x10, 0x11, 0, 0, // movaps xmm2,[rbp+0x1110] (read again)
             0x0F, 0x28, 0xD9,                   // movaps xmm3,xmm1
             0x0F, 0x59, 0xDA,                   // mulps xmm3,xmm2
             0x0F, 0x29, 0x85, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm0 (x1 read: stored)
             0x0F, 0x59, 0x8D, 0x20, 0x11, 0, 0, // mulps xmm1,[rbp+0x1120]
             0x0F, 0x29, 0x95, 0x20, 0x11, 0, 0, // movaps [rbp+0x1120],xmm2 (x2 read: stored)
             0x0F, 0x58, 0xD9,                   // addps xmm3,xmm1
             0x0F, 0x29, 0x9D, 0x30, 0x11, 0, 0, // movaps [rbp+0x1130],xmm3
             0xC3,
         },
         2},
        {"a misaligned load nothing reads still runs, so it faults where the original does",
         {
             0x0F, 0x28, 0x85, 0x00, 0x11, 0, 0, // movaps xmm0,[rbp+0x1100]
             0x0F, 0x28, 0x8D, 0x08, 0x11, 0, 0, // movaps xmm1,[rbp+0x1108]
             0x0F, 0x29, 0x85, 0x00, 0x12, 0, 0, // movaps [rbp+0x1200],xmm0
             0xC3,
         },
         {
             0x0F, 0x28, 0x85, 0x00, 0x11, 0, 0, // movaps xmm0,[rbp+0x1100]
             0x0F, 0x28, 0x8D, 0x08, 0x11, 0, 0, // movaps xmm1,[rbp+0x1108]
             0x0F, 0x29, 0x85, 0x00, 0x12, 0, 0, // movaps [rbp+0x1200],xmm0
             0xC3,
         },
         0},
    };
    for (const Row& row : rows)
    {
        std::vector<uint8_t> code = row.code;
        const int32_t size = static_cast<int32_t>(code.size());
        code.resize(code.size() + 64, 0xCC);
        StreamCodeStats stats;
        const int32_t n =
            OptimiseStreamCode(code.data(), size, static_cast<int32_t>(code.size()), &stats);
        ASSERT_EQ(n, static_cast<int32_t>(row.want.size())) << row.what;
        EXPECT_TRUE(std::equal(row.want.begin(), row.want.end(), code.begin())) << row.what;
        EXPECT_EQ(stats.loadsRemoved, row.loadsRemoved) << row.what;
    }
}

// Stores to slots that only code reads, dropped where nothing reads them before the next
// write: a wire read later in the same sample's code goes, a value the next sample reads first
// (a delay's state) and a slot that is not code-only stay, and so does every store before an
// instruction that may read any slot (an array access, a call).
TEST(StreamCodeOptimiser, StoresNothingReadsBeforeTheNextWriteAreDropped)
{
    struct Row
    {
        const char* what;
        std::vector<uint8_t> code, want;
        int deadStores;
    };
    const std::vector<int32_t> codeOnly = {0x1100, 0x1110};
    const Row rows[] = {
        {"a wire read in the same sample",
         {
             0x0F, 0x28, 0x85, 0x00, 0x12, 0, 0, // movaps xmm0,[rbp+0x1200]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0 (code-only)
             0x0F, 0x28, 0x8D, 0x00, 0x11, 0, 0, // movaps xmm1,[rbp+0x1100]
             0x0F, 0x59, 0xC9,                   // mulps xmm1,xmm1
             0x0F, 0x29, 0x8D, 0x20, 0x12, 0, 0, // movaps [rbp+0x1220],xmm1
             0xC3,
         },
         {
             0x0F,
             0x28,
             0x85,
             0x00,
             0x12,
             0,
             0, // movaps xmm0,[rbp+0x1200]
             0x0F,
             0x59,
             0xC0, // mulps xmm0,xmm0 (the same value)
             0x0F,
             0x29,
             0x85,
             0x20,
             0x12,
             0,
             0, // movaps [rbp+0x1220],xmm0
             0xC3,
         },
         1},
        {"state the next sample reads first",
         {
             0x0F, 0x28, 0x85, 0x10, 0x11, 0, 0, // movaps xmm0,[rbp+0x1110] (code-only)
             0x0F, 0x29, 0x85, 0x20, 0x12, 0, 0, // movaps [rbp+0x1220],xmm0
             0x0F, 0x28, 0x8D, 0x00, 0x12, 0, 0, // movaps xmm1,[rbp+0x1200]
             0x0F, 0x29, 0x8D, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm1
             0xC3,
         },
         {
             0x0F, 0x28, 0x85, 0x10, 0x11, 0, 0, // movaps xmm0,[rbp+0x1110]
             0x0F, 0x29, 0x85, 0x20, 0x12, 0, 0, // movaps [rbp+0x1220],xmm0
             0x0F, 0x28, 0x85, 0x00, 0x12, 0, 0, // movaps xmm0,[rbp+0x1200]
             0x0F, 0x29, 0x85, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm0
             0xC3,
         },
         0},
        {"a delay's output read while its state is unchanged",
         {
             0x0F, 0x28, 0x85, 0x10, 0x11, 0, 0, // movaps xmm0,[rbp+0x1110] (state)
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0 (its output)
             0x0F, 0x28, 0x85, 0x00, 0x12, 0, 0, // movaps xmm0,[rbp+0x1200]
             0x0F, 0x58, 0x85, 0x00, 0x11, 0, 0, // addps xmm0,[rbp+0x1100]
             0x0F, 0x29, 0x85, 0x10, 0x12, 0, 0, // movaps [rbp+0x1210],xmm0
             0x0F, 0x28, 0x85, 0x20, 0x12, 0, 0, // movaps xmm0,[rbp+0x1220]
             0x0F, 0x29, 0x85, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm0 (the new state)
             0xC3,
         },
         {
             0x0F, 0x28, 0x85, 0x00, 0x12, 0, 0, // movaps xmm0,[rbp+0x1200]
             0x0F, 0x58, 0x85, 0x10, 0x11, 0, 0, // addps xmm0,[rbp+0x1110] (the state itself)
             0x0F, 0x29, 0x85, 0x10, 0x12, 0, 0, // movaps [rbp+0x1210],xmm0
             0x0F, 0x28, 0x85, 0x20, 0x12, 0, 0, // movaps xmm0,[rbp+0x1220]
             0x0F, 0x29, 0x85, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm0
             0xC3,
         },
         1},
        {"an array read may read any slot",
         {
             0x0F, 0x28, 0x85, 0x00, 0x12, 0, 0, // movaps xmm0,[rbp+0x1200]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0x8B, 0x84, 0x05, 0x00, 0x13, 0, 0, // mov eax,[rbp+rax+0x1300]
             0x0F, 0x28, 0x85, 0x00, 0x12, 0, 0, // movaps xmm0,[rbp+0x1200]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0xC3,
         },
         {
             0x0F, 0x28, 0x85, 0x00, 0x12, 0, 0, // movaps xmm0,[rbp+0x1200]
             0x0F, 0x29, 0x85, 0x00, 0x11, 0, 0, // movaps [rbp+0x1100],xmm0
             0x8B, 0x84, 0x05, 0x00, 0x13, 0, 0, // mov eax,[rbp+rax+0x1300]
             0xC3,                               // (xmm0 is set again before it is read)
         },
         1},
    };
    for (const Row& row : rows)
    {
        std::vector<uint8_t> code = row.code;
        const int32_t size = static_cast<int32_t>(code.size());
        code.resize(code.size() + 64, 0xCC);
        StreamCodeStats stats;
        const int32_t n = OptimiseStreamCode(code.data(), size, static_cast<int32_t>(code.size()),
                                             &stats, codeOnly);
        ASSERT_EQ(n, static_cast<int32_t>(row.want.size())) << row.what;
        EXPECT_TRUE(std::equal(row.want.begin(), row.want.end(), code.begin())) << row.what;
        EXPECT_EQ(stats.deadStores, row.deadStores) << row.what;
    }
}

// Random networks of arithmetic primitives and one-sample delays (feedback loops among them),
// fed from the harness, where only some outputs are watched: the wires between unwatched
// primitives are slots that only code reads, so their stores may go; every watched sample
// must stay today's.
TEST(StreamCodeOptimiser, RandomPrimitiveNetworksGiveTodaysSamples)
{
    constexpr int kAdd = 15, kSub = 295, kMul = 20, kGreater = 320, kSelect = 1139, kDelay = 30;
    // Seeds past 40 build larger networks with fewer outputs watched: more slots than the
    // registers kept for a block can hold, so the optimiser chooses among them and uses
    // xmm1-xmm5 too.
    for (uint32_t seed = 1; seed <= 60; ++seed)
        ExpectSameBothWays(
            [seed](primtest::Harness& h) -> std::vector<CInst*>
            {
                std::mt19937 rng(seed);
                auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
                std::vector<CInst*> nodes, watched, delays;
                for (int k = 0; k < 2; ++k)
                {
                    CInst* source = h.Add(kAdd);
                    FeedAll(h, source, seed * 10 + static_cast<uint32_t>(k));
                    nodes.push_back(source);
                }
                const bool large = seed > 40;
                const int count =
                    large ? 30 + static_cast<int>(pick(30)) : 6 + static_cast<int>(pick(20));
                for (int k = 0; k < count; ++k)
                {
                    static const int kTypes[] = {kAdd, kSub, kMul, kGreater, kSelect, kDelay};
                    const int type = kTypes[pick(std::size(kTypes))];
                    const bool watch = pick(large ? 10 : 4) == 0 || k == count - 1;
                    CInst* c = watch
                                   ? h.Add(type)
                                   : modeltest::Place(h.Root(), CreateComponent(h.Root(), type,
                                                                                &h.Engine(), 0, 0));
                    if (!c)
                        return {};
                    if (type == kDelay && pick(2) == 0)
                        delays.push_back(c); // its input is linked later: a feedback loop
                    else
                        for (int input = 0; input < c->GetInputCount(); ++input)
                            h.Connect(nodes[pick(nodes.size())], 0, c, input);
                    nodes.push_back(c);
                    if (watch)
                        watched.push_back(c);
                }
                for (CInst* delay : delays)
                    h.Connect(nodes[pick(nodes.size())], 0, delay, 0);
                return watched;
            },
            "random primitive network " + std::to_string(seed));
}

// Slots kept in registers from sample to sample, across blocks of a few samples and values the
// engine writes between them: a Float event value on a stream input (a slot the code only
// reads, loaded again before every block), and state the code reads and writes (its own
// variables, stored after every block).
TEST(StreamCodeOptimiser, SlotsKeptInRegistersFollowValuesSetBetweenBlocks)
{
    for (const int block : {1, 5, 256})
    {
        modeltest::TestSource* source = nullptr;
        const auto [reference, optimised] = CompareBothWays(
            [&](primtest::Harness& h) -> std::vector<CInst*>
            {
                CInstStreamCode* code = AddProgram(h, "streamin in; streamout y;\n"
                                                      "float s, t;\n"
                                                      "s = s*0.5 + in;\n"
                                                      "t = t + s;\n"
                                                      "y = s - t;\n");
                source = modeltest::Place(h.Root(),
                                          new modeltest::TestSource(h.Root(), kConnectorTypeFloat));
                h.Connect(source, 0, code, 0);
                source->f = 0.25f;
                source->Fire();
                return {code};
            },
            "an event value set between blocks of " + std::to_string(block),
            Schedule{block, [&](int k)
                     {
                         source->f = static_cast<float>(k % 7) - 2.5f;
                         source->Fire();
                     }});
        EXPECT_TRUE(optimised.residents) << block;
    }
}

// A state's new value made after its old value was last read is made in the register that
// keeps the state for a block: no copy into it at the end of the sample.
TEST(StreamCodeOptimiser, ANewStateIsMadeInTheRegisterThatKeepsIt)
{
    std::vector<uint8_t> code;
    constexpr int32_t s = 0x1100, y = 0x1110, in = 0x1120, c = 0x1130, c2 = 0x1140;
    AppendSlotOp(code, 0x28, 0, s);  // movaps xmm0,[s] (the state)
    AppendSlotOp(code, 0x29, 0, y);  // movaps [y],xmm0 (an output)
    AppendSlotOp(code, 0x28, 0, in); // movaps xmm0,[in]
    AppendSlotOp(code, 0x59, 0, c);  // mulps xmm0,[c]
    AppendSlotOp(code, 0x58, 0, c2); // addps xmm0,[c2]
    AppendSlotOp(code, 0x29, 0, s);  // movaps [s],xmm0
    code.push_back(0xC3);
    StreamCodeStats stats;
    StreamCodeBlockRoutines block;
    const int32_t codeOnly[] = {s};
    OptimiseForBlocks(code, codeOnly, stats, block);
    ASSERT_EQ(block.residents, 4); // s, in, c, c2 in xmm15 down to xmm12
    const std::vector<uint8_t> want = {
        0x44, 0x0F, 0x29, 0xBD, 0x10, 0x11, 0, 0, // movaps [rbp+0x1110],xmm15
        0x45, 0x0F, 0x28, 0xFE,                   // movaps xmm15,xmm14
        0x45, 0x0F, 0x59, 0xFD,                   // mulps xmm15,xmm13
        0x45, 0x0F, 0x58, 0xFC,                   // addps xmm15,xmm12
        0xC3,
    };
    ASSERT_EQ(block.enter, static_cast<int32_t>(want.size()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), code.begin()));
}

// xmm1-xmm5 keep slots for a block only where no stretch begins or ends with them live: here
// xmm5, the first of them to keep one, carries a value across an integer instruction from one
// stretch into the next, beside twelve state slots, enough for registers below xmm8 to keep
// some of them.
TEST(StreamCodeOptimiser, ALowRegisterLiveAcrossAStretchBoundaryKeepsNoSlot)
{
    std::vector<uint8_t> code;
    constexpr int32_t w = 0x1100, a = 0x1200, b = 0x1210, c = 0x1220, out = 0x1230;
    std::vector<int32_t> codeOnly;
    for (int k = 0; k < 12; ++k)
    {
        AppendSlotOp(code, 0x28, 0, w + 16 * k); // movaps xmm0,[w_k]
        AppendSlotOp(code, 0x58, 0, c);          // addps xmm0,[c]
        AppendSlotOp(code, 0x29, 0, w + 16 * k); // movaps [w_k],xmm0
        codeOnly.push_back(w + 16 * k);
    }
    AppendSlotOp(code, 0x28, 5, a);        // movaps xmm5,[a]
    AppendSlotOp(code, 0x58, 5, c);        // addps xmm5,[c]
    code.insert(code.end(), {0x89, 0xC8}); // mov eax,ecx: the stretch ends with xmm5 live
    AppendSlotOp(code, 0x58, 5, b);        // addps xmm5,[b]
    AppendSlotOp(code, 0x29, 5, out);      // movaps [out],xmm5
    code.push_back(0xC3);
    StreamCodeStats stats;
    StreamCodeBlockRoutines block;
    OptimiseForBlocks(code, codeOnly, stats, block);
    ASSERT_TRUE(stats.optimised);
    ASSERT_GT(block.residents, 8); // registers below xmm8 keep slots too
    // The registers `enter` loads: movups xmm(reg),[rdx+disp32], REX.R for xmm8-xmm15.
    std::vector<int> loaded;
    for (int32_t at = block.enter; code[static_cast<size_t>(at)] != 0xC3;)
    {
        const bool high = code[static_cast<size_t>(at)] == 0x44;
        at += high ? 1 : 0;
        loaded.push_back((code[static_cast<size_t>(at) + 2] >> 3 & 7) + (high ? 8 : 0));
        at += 7;
    }
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), 5), 0);
    EXPECT_GT(std::count_if(loaded.begin(), loaded.end(), [](int r) { return r < 8; }), 0);
}
