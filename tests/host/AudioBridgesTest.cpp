// The plugin's audio bridges in an engine of the plugin's run mode: audio inputs (207) linked
// to audio outputs (332), compiled by the engine and run through its block with host buffers.
// What the host hands in comes back sample for sample; outputs feed the host's channels in the
// order they registered; a block longer than an input's ring buffer fills only its first
// 16384 samples, and the code then reads the ring from its start again.
#include "components/host/CInstStreamVstInput.h"
#include "components/host/CInstStreamVstOutput.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSoundProcess.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace hosttest;

namespace
{
constexpr int kRing = CInstStreamVstInput::kBufferSamples;

// A host channel of n samples that no two channels share: a different ramp for each seed,
// with values that are no small integers (a lane mix-up or an off-by-one would show).
std::vector<float> Channel(int n, int seed)
{
    std::vector<float> samples(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        samples[static_cast<size_t>(j)] = std::sin(0.001f * static_cast<float>(j * (seed + 1))) +
                                          0.25f * static_cast<float>(seed);
    return samples;
}

// A plugin engine with `inputs` audio inputs and `outputs` audio outputs; output k is linked
// from input wiring[k]. Built as the plugin builds its bridges, then compiled.
struct AudioPlugin
{
    AudioPlugin(int inputs, const std::vector<int>& wiring)
    {
        for (int i = 0; i < inputs; ++i)
            in.push_back(Create<CInstStreamVstInput>(t.root, CInstStreamVstInput::kTypeId));
        for (int source : wiring)
        {
            auto* output = Create<CInstStreamVstOutput>(t.root, CInstStreamVstOutput::kTypeId);
            Wire(t.root, in[static_cast<size_t>(source)], 0, output, 0);
            output->L2R_UpdateStreamType(t.engine.NewStamp(), 0);
            out.push_back(output);
        }
        t.engine.RebuildStreams(true);
    }

    // Runs one host block: each input channel i holds hostIn[i]; answers the output channels.
    std::vector<std::vector<float>> Run(const std::vector<std::vector<float>>& hostIn, int frames)
    {
        std::vector<float*> inputs;
        for (const std::vector<float>& channel : hostIn)
            inputs.push_back(const_cast<float*>(channel.data()));
        std::vector<std::vector<float>> hostOut(out.size(),
                                                std::vector<float>(static_cast<size_t>(frames)));
        std::vector<float*> outputs;
        for (std::vector<float>& channel : hostOut)
            outputs.push_back(channel.data());
        t.engine.ProcessBlock(inputs.data(), outputs.data(), frames, 0, false, true);
        return hostOut;
    }

    TestEngine t;
    std::vector<CInstStreamVstInput*> in;
    std::vector<CInstStreamVstOutput*> out;
};

TEST(AudioBridges, TheCompiledCodeRunsAndEveryInputReachesItsOutputSampleExact)
{
    AudioPlugin plugin(1, {0});
    ASSERT_TRUE(plugin.t.engine.HasStreamCode());
    ASSERT_NE(plugin.in[0]->GetCode(), nullptr);
    EXPECT_FALSE(plugin.in[0]->GetCode()->HasError());
    EXPECT_FALSE(plugin.in[0]->DrawsTexturedBorder());
    // The output's cell is the input's output slot, past the data-memory header.
    EXPECT_GE(plugin.out[0]->GetDataOffset(), KT_FIRST_VARIABLE_OFFSET);
    EXPECT_EQ(plugin.out[0]->GetDataOffset(), plugin.in[0]->GetOutOffsets().at(0));

    struct Case
    {
        int frames;
        int seed;
    };
    // Blocks one after another: each starts reading its own samples from the start.
    for (const Case& c : {Case{1, 1}, Case{64, 2}, Case{256, 3}, Case{4096, 4}, Case{17, 5}})
    {
        const std::vector<float> host = Channel(c.frames, c.seed);
        const std::vector<std::vector<float>> result = plugin.Run({host}, c.frames);
        EXPECT_EQ(result[0], host) << c.frames << " frames";
        EXPECT_EQ(plugin.in[0]->GetCounter(), c.frames % kRing) << c.frames << " frames";
        // All four lanes of the input's output slot hold the block's last sample.
        const float* slot =
            reinterpret_cast<const float*>(plugin.t.engine.GetMainSoundProcess()->GetDataMemory() +
                                           plugin.out[0]->GetDataOffset());
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(slot[lane], host.back()) << c.frames << " frames, lane " << lane;
    }
}

TEST(AudioBridges, OutputsFeedTheHostChannelsInTheOrderTheyRegistered)
{
    struct Case
    {
        const char* name;
        std::vector<int> wiring; // output k reads input wiring[k]
    };
    const Case cases[] = {
        {"straight", {0, 1}},
        {"crossed", {1, 0}},
        {"one input twice", {1, 1}},
    };
    constexpr int kFrames = 300;
    const std::vector<std::vector<float>> host = {Channel(kFrames, 7), Channel(kFrames, 8)};
    for (const Case& c : cases)
    {
        AudioPlugin plugin(2, c.wiring);
        ASSERT_EQ(plugin.t.engine.CountPluginOutputs(), 2u) << c.name;
        const std::vector<std::vector<float>> result = plugin.Run(host, kFrames);
        for (size_t k = 0; k < c.wiring.size(); ++k)
            EXPECT_EQ(result[k], host[static_cast<size_t>(c.wiring[k])])
                << c.name << ", host channel " << k;
    }
}

TEST(AudioBridges, ABlockLongerThanTheRingFillsItsFirst16384SamplesAndReadsThemAgain)
{
    AudioPlugin plugin(1, {0});
    constexpr int kFrames = kRing + 3000;
    const std::vector<float> host = Channel(kFrames, 9);
    const std::vector<std::vector<float>> result = plugin.Run({host}, kFrames);
    for (int j = 0; j < kFrames; ++j)
        ASSERT_EQ(result[0][static_cast<size_t>(j)], host[static_cast<size_t>(j % kRing)])
            << "sample " << j;
    for (int j = 0; j < kRing; ++j)
        ASSERT_EQ(plugin.in[0]->GetBuffer()[j], host[static_cast<size_t>(j)]) << "buffer " << j;
}

TEST(AudioBridges, FillBufferCopiesWhatThereIsAndAlwaysRestartsTheCounter)
{
    TestEngine t;
    auto* input = Create<CInstStreamVstInput>(t.root, CInstStreamVstInput::kTypeId);
    const std::vector<float> first = Channel(kRing + 10, 1);
    const std::vector<float> second = Channel(100, 2);
    struct Case
    {
        const char* name;
        const float* samples;
        int frames;
        int changed; // samples at the buffer's start that now hold `samples`
    };
    const Case cases[] = {
        {"more than the ring", first.data(), kRing + 10, kRing},
        {"no samples", nullptr, 50, 0},
        {"no frames", second.data(), 0, 0},
        {"negative frames", second.data(), -5, 0},
        {"a short block", second.data(), 100, 100},
    };
    std::vector<float> expected(static_cast<size_t>(kRing), 0.0f);
    for (const Case& c : cases)
    {
        for (int j = 0; j < c.changed; ++j)
            expected[static_cast<size_t>(j)] = c.samples[j];
        input->FillBuffer(c.samples, c.frames);
        EXPECT_EQ(input->GetCounter(), 0) << c.name;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), input->GetBuffer())) << c.name;
    }
}

TEST(AudioBridges, BridgesJoinAndLeaveTheEnginesListsWithTheirLifeAndRegistration)
{
    TestEngine t;
    auto* input = Create<CInstStreamVstInput>(t.root, CInstStreamVstInput::kTypeId);
    auto* first = Create<CInstStreamVstOutput>(t.root, CInstStreamVstOutput::kTypeId);
    auto* second = Create<CInstStreamVstOutput>(t.root, CInstStreamVstOutput::kTypeId);
    const auto& inputs = CSynthRooms::Listeners(t.engine).m_vstInputs;
    const auto& outputs = CSynthRooms::Listeners(t.engine).m_vstOutputs;
    EXPECT_EQ(inputs, std::vector<CInst*>({input}));
    EXPECT_EQ(outputs, std::vector<CInst*>({first, second}));

    first->Detach();
    EXPECT_EQ(outputs, std::vector<CInst*>({second}));
    first->Reattach(); // back, behind the other: it now feeds the second host channel
    EXPECT_EQ(outputs, std::vector<CInst*>({second, first}));

    input->UnregisterFromSynth();
    EXPECT_TRUE(inputs.empty());
    input->RegisterWithSynth();
    EXPECT_EQ(inputs, std::vector<CInst*>({input}));

    t.root->m_pContents->RemoveComponent(second);
    delete second;
    EXPECT_EQ(outputs, std::vector<CInst*>({first}));
    t.root->m_pContents->RemoveComponent(input);
    delete input;
    EXPECT_TRUE(inputs.empty());
}

// The source of a stream whose type the output's input fixes: records the types it is told.
class TypedStreamSource : public CInst
{
  public:
    explicit TypedStreamSource(CInstCustom* parent) : CInst(0, nullptr, parent, 0, 0)
    {
        AppendOutput(kConnectorTypeMono, 2, 3);
    }
    void R2L_SetInOutType(uint32_t stamp, int type, int) override
    {
        stamps.push_back(stamp);
        types.push_back(type);
    }
    std::vector<uint32_t> stamps;
    std::vector<int> types;
};

TEST(AudioBridges, AStreamTypeChangeFixesTheOutputsInputToMonoWithANewStamp)
{
    TestEngine t;
    auto* source = Place(t.root, new TypedStreamSource(t.root));
    auto* output = Create<CInstStreamVstOutput>(t.root, CInstStreamVstOutput::kTypeId);
    Wire(t.root, source, 0, output, 0);
    source->types.clear();
    source->stamps.clear();
    const uint32_t stamp = t.engine.NewStamp();
    output->L2R_UpdateStreamType(stamp, 0);
    ASSERT_EQ(source->types, std::vector<int>({kConnectorTypeMono}));
    EXPECT_GT(source->stamps[0], stamp);
    // Every change is passed on, each with its own stamp.
    output->L2R_UpdateStreamType(stamp, 0);
    EXPECT_EQ(source->types.size(), 2u);
}

TEST(AudioBridges, ARelinkReachingAnOutputRecompilesThePluginStreamsOncePerStamp)
{
    AudioPlugin plugin(1, {0});
    const uint32_t stamp = plugin.t.engine.NewStamp();
    plugin.out[0]->L2R_ReLink(stamp, 0);
    EXPECT_EQ(CSynthRooms::Runner(plugin.t.engine).m_lastRelinkStamp, static_cast<int32_t>(stamp));
    // The code still runs after the relink.
    const std::vector<float> host = Channel(128, 3);
    EXPECT_EQ(plugin.Run({host}, 128)[0], host);
}
} // namespace

namespace
{
// The plugin's own shape: the bridges sit in the root module beside the exported module, whose
// Mono input reaches its Mono output through its boundary components; the bridges link to
// the module's connectors as the plugin links them.
TEST(AudioBridges, TheStreamCrossesTheExportedModuleBetweenTheBridges)
{
    TestEngine t;
    auto* module = new CInstCustom(&t.engine, t.root, 10, 10);
    Place(t.root, module);
    CInst* in = module->AddNewComponent(0, 3, CInstAllIn::kTypeId, 1.0f);
    CInst* out = module->AddNewComponent(20, 3, CInstAllOut::kTypeId, 1.0f);
    in->SetOutputType(0, kConnectorTypeMono);
    out->SetInputType(0, kConnectorTypeMono);
    module->LinkOutputToInput(in, out, 0, 0);
    module->UpdateInOuts();
    module->SyncInputTypes();
    module->SyncOutputTypes();
    ASSERT_EQ(module->GetInputCount(), 1);
    ASSERT_EQ(module->GetOutputCount(), 1);

    auto* input = Create<CInstStreamVstInput>(t.root, CInstStreamVstInput::kTypeId);
    t.root->LinkOutputToInput(input, module, 0, 0);
    auto* output = Create<CInstStreamVstOutput>(t.root, CInstStreamVstOutput::kTypeId);
    t.root->LinkOutputToInput(module, output, 0, 0);
    output->L2R_UpdateStreamType(t.engine.NewStamp(), 0);
    t.engine.RebuildStreams(true);

    constexpr int kFrames = 512;
    std::vector<float> host = Channel(kFrames, 11);
    std::vector<float> result(kFrames);
    float* inputs[] = {host.data()};
    float* outputs[] = {result.data()};
    t.engine.ProcessBlock(inputs, outputs, kFrames, 0, false, true);
    EXPECT_EQ(result, host);
}
} // namespace
