// Long chains of real stream primitives through the optimiser, whose per-sample code is one
// stretch of thousands of instructions (or, with glides among them, thousands of stretches):
// - the optimised code of each chain is the one the optimiser made before its passes were made
//   linear in the code's length, byte for byte (its size and FNV-1a hash, recorded then): a
//   change of what it emits for long code shows here even where the samples agree;
// - the samples of a long chain fed per lane are those of a scalar model of the chain written
//   here in plain float arithmetic, with the optimiser on and off.
#include "code/asm/StreamCodeOptimiser.h"
#include "engine/CSynthRooms.h"
#include "engine/ComponentFactory.h"
#include "platform/exec/ExecutableBuffer.h"
#include "tests/support/PrimitiveChain.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr int kAdd = 15, kMul = 20, kDelaySample = 30, kSub = 295;

using streamtest::OptimiserSwitch;

CInst* AddPrimitive(CInstCustom* root, CSynth& engine, int type)
{
    return modeltest::Place(root, CreateComponent(root, type, &engine, 0, 0));
}

uint64_t Fnv1a(const uint8_t* bytes, int32_t size, uint64_t hash = 14695981039346656037ull)
{
    for (int32_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

struct CodeCase
{
    const char* name;
    int primitives;
    int glideEvery; // every glideEvery-th primitive is a glide (0: none; see PrimitiveChain.h)
    int32_t size;   // of the per-sample buffer and the initialisation buffer together
    uint64_t hash;  // of both, the per-sample buffer first
};

TEST(LongChain, OptimisedCodeIsTheOneMadeBeforeThePassesWereLinear)
{
    // The longest is past the size at which the optimiser gives up its analysis of which slots
    // later code reads (every slot counts as read).
    const CodeCase cases[] = {
        {"arithmetic 2000", 2000, 0, 14681, 0xdb25dd7e7969c01bull},
        {"arithmetic 9000", 9000, 0, 128396, 0xd2306b9ef65e84c7ull},
        {"glides 1500", 1500, 6, 61135, 0x3a758d7955edfaeeull},
    };
    for (const CodeCase& c : cases)
    {
        modeltest::TestEngine t;
        streamtest::BuildPrimitiveChain(t, c.primitives, c.glideEvery);
        t.engine.CompilePluginStreams(false);
        const EngineStreamRunner& runner = CSynthRooms::Runner(t.engine);
        ASSERT_TRUE(runner.m_pStreamCode && runner.m_pInitCode) << c.name;
        const int32_t size = runner.m_streamCodeSize + runner.m_initCodeSize;
        const uint64_t hash = Fnv1a(runner.m_pInitCode->Data(), runner.m_initCodeSize,
                                    Fnv1a(runner.m_pStreamCode->Data(), runner.m_streamCodeSize));
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(hash, c.hash) << c.name << std::hex << " 0x" << hash;
    }
}

// The chain of the samples test: primitive i is a one-sample delay of the one before it where
// i % 16 == 15, else an adder, a multiplier or a subtracter (i % 4 == 0, 1, else) of the one
// before it and its group's feed (a per-lane signal; 240 primitives share a group's two
// feeds, one for the adders and subtracters, one in [0.9, 1.1] for the multipliers). The
// first takes its group's first feed as the value before it.
constexpr int kChain = 3000, kGroup = 240, kSamples = 300;

enum class Step
{
    Delay,
    Add,
    Mul,
    Sub
};
Step StepOf(int i)
{
    if (i % 16 == 15)
        return Step::Delay;
    return i % 4 == 0 ? Step::Add : i % 4 == 1 ? Step::Mul : Step::Sub;
}

struct Feeds
{
    // [group][lane][sample]
    std::vector<primtest::LaneSignals<float>> offset, scale;
};

Feeds MakeFeeds()
{
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> offset(-1.0f, 1.0f), scale(0.9f, 1.1f);
    Feeds f;
    const int groups = (kChain + kGroup - 1) / kGroup;
    f.offset.resize(groups);
    f.scale.resize(groups);
    for (int g = 0; g < groups; ++g)
        for (int lane = 0; lane < 4; ++lane)
            for (int s = 0; s < kSamples; ++s)
            {
                f.offset[g][lane].push_back(offset(rng));
                f.scale[g][lane].push_back(scale(rng));
            }
    return f;
}

// The last primitive's output, [lane][sample], in plain float arithmetic.
std::array<std::vector<float>, 4> Model(const Feeds& f)
{
    std::array<std::vector<float>, 4> out;
    for (int lane = 0; lane < 4; ++lane)
    {
        std::vector<float> state(kChain, 0.0f);
        for (int s = 0; s < kSamples; ++s)
        {
            float v = f.offset[0][lane][s];
            for (int i = 0; i < kChain; ++i)
            {
                const float a = f.offset[i / kGroup][lane][s];
                switch (StepOf(i))
                {
                case Step::Delay:
                    std::swap(v, state[i]);
                    break;
                case Step::Add:
                    v = v + a;
                    break;
                case Step::Mul:
                    v = v * f.scale[i / kGroup][lane][s];
                    break;
                case Step::Sub:
                    v = v - a;
                    break;
                }
            }
            out[lane].push_back(v);
        }
    }
    return out;
}

std::array<std::vector<float>, 4> Compiled(const Feeds& f, bool optimise)
{
    OptimiserSwitch mode(optimise);
    primtest::Harness h(kSamples);
    CInstCustom* root = h.Root();
    // A feed per group and kind, linked to its group's primitives (and the first one's input).
    std::vector<CInst*> offsets, scales;
    for (size_t g = 0; g < f.offset.size(); ++g)
    {
        CInst* feeds[2];
        for (CInst*& feed : feeds)
            feed = AddPrimitive(root, h.Engine(), kAdd); // in0 + 0: the feed's own value
        h.Feed(feeds[0], 0, f.offset[g]);
        h.Feed(feeds[1], 0, f.scale[g]);
        offsets.push_back(feeds[0]);
        scales.push_back(feeds[1]);
    }
    CInst* last = offsets[0];
    for (int i = 0; i < kChain; ++i)
    {
        const Step step = StepOf(i);
        const int type = step == Step::Delay ? kDelaySample
                         : step == Step::Add ? kAdd
                         : step == Step::Mul ? kMul
                                             : kSub;
        CInst* p = i + 1 < kChain ? AddPrimitive(root, h.Engine(), type)
                                  : h.Place(CreateComponent(root, type, &h.Engine(), 0, 0));
        h.Connect(last, 0, p, 0);
        if (step != Step::Delay)
            h.Connect((step == Step::Mul ? scales : offsets)[static_cast<size_t>(i / kGroup)], 0, p,
                      1);
        last = p;
    }
    h.Run(kSamples);
    std::array<std::vector<float>, 4> out;
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = h.Series(last, 0, lane);
    return out;
}

TEST(LongChain, SamplesAreThoseOfAScalarModel)
{
    const Feeds feeds = MakeFeeds();
    const auto expected = Model(feeds);
    for (const bool optimise : {true, false})
    {
        const auto got = Compiled(feeds, optimise);
        for (int lane = 0; lane < 4; ++lane)
        {
            ASSERT_EQ(got[lane].size(), expected[lane].size()) << "lane " << lane;
            for (int s = 0; s < kSamples; ++s)
                ASSERT_EQ(std::bit_cast<uint32_t>(got[lane][s]),
                          std::bit_cast<uint32_t>(expected[lane][s]))
                    << (optimise ? "optimised" : "as assembled") << ", lane " << lane << ", sample "
                    << s << ": " << got[lane][s] << " against " << expected[lane][s];
        }
    }
}
} // namespace
