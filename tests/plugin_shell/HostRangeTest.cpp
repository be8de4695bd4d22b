// Host values outside their range, through the plugin's entry: sample positions and rates that
// do not fit the engine's 32-bit values, program numbers the plugin does not have, the name of
// the last int32 program and a speaker-arrangement call without its pointers. Each is refused
// or clamped; nothing is stored out of range and nothing overflows.
#include "PluginShellSupport.h"

#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "plugin/VstSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace shelltest;

namespace
{
struct HostRangeTest : testing::Test
{
    void SetUp() override
    {
        host.time.sampleRate = 48000.0;
        host.time.tempo = 120.0;
        host.time.flags = kVstTempoValid;
    }
    std::string Plugin(const std::string& module, const std::vector<std::string>& args = {})
    {
        const std::string path = dir / "range.so";
        MakePlugin(module, path, args);
        return path;
    }
    static CSynth* Engine(AEffect* e)
    {
        return static_cast<VstSynth*>(static_cast<AudioEffect*>(e->object))->GetEngine();
    }
    static void Block(AEffect* e)
    {
        std::vector<std::vector<float>> in(2, std::vector<float>(64)), out = in;
        ProcessReplacing(e, in, out, 64);
    }
    utilstest::TempFolder dir;
    TestHost host;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST_F(HostRangeTest, SamplePositionsOutsideTheFrameRangeAreClamped)
{
    OpenedPlugin p(Plugin(Example("passthrough.module")));
    ASSERT_TRUE(p);
    struct Case
    {
        double samplePos;
        int32_t frame;
    };
    for (const Case& c :
         {Case{1000.0, 1000}, Case{2147483648.0, 2147483647}, Case{1e300, 2147483647},
          Case{kNaN, 0}, Case{-5.0, 0}, Case{-kInf, 0}, Case{kInf, 2147483647}})
    {
        host.time.samplePos = c.samplePos;
        Block(p.get());
        // Not playing: the position stays where the block's time information put it.
        EXPECT_EQ(CSynthRooms::Runner(*Engine(p.get())).m_framePosition, c.frame) << c.samplePos;
    }
}

TEST_F(HostRangeTest, SampleRatesThatAreNoRateLeaveTheRateAsItWas)
{
    OpenedPlugin p(Plugin(Example("passthrough.module")));
    ASSERT_TRUE(p);
    Block(p.get());
    ASSERT_FLOAT_EQ(Engine(p.get())->GetSampleRate(), 48000.0f);
    for (double rate : {kNaN, kInf, 1e12, -44100.0, 0.0})
    {
        host.time.sampleRate = rate;
        Block(p.get());
        EXPECT_FLOAT_EQ(Engine(p.get())->GetSampleRate(), 48000.0f) << rate;
    }
    // The same through effSetSampleRate and a resume.
    host.giveTimeInfo = false;
    for (float rate :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e12f})
    {
        Dispatch(p.get(), effMainsChanged, 0, 0);
        Dispatch(p.get(), effSetSampleRate, 0, 0, nullptr, rate);
        Dispatch(p.get(), effMainsChanged, 0, 1);
        EXPECT_FLOAT_EQ(Engine(p.get())->GetSampleRate(), 48000.0f) << rate;
    }
    host.time.sampleRate = 96000.0;
    host.giveTimeInfo = true;
    Block(p.get());
    EXPECT_FLOAT_EQ(Engine(p.get())->GetSampleRate(), 96000.0f);
}

TEST_F(HostRangeTest, ProgramsThePluginDoesNotHaveAreRefused)
{
    OpenedPlugin p(Plugin(Fixture("plugin/presets.module"),
                          {"--programs", "1", "--parameters", "3", "--preset-path", "0"}));
    ASSERT_TRUE(p);
    for (intptr_t program : {intptr_t{-5}, intptr_t{std::numeric_limits<int32_t>::min()},
                             intptr_t{1}, intptr_t{std::numeric_limits<int32_t>::max()}})
    {
        Dispatch(p.get(), effSetProgram, 0, program);
        EXPECT_EQ(Dispatch(p.get(), effGetProgram), 0) << program;
    }
    char name[kVstMaxProgNameLen + 1] = "x";
    for (int32_t index : {std::numeric_limits<int32_t>::max(), -1, 1})
    {
        EXPECT_EQ(Dispatch(p.get(), effGetProgramNameIndexed, index, 0, name), 0) << index;
        EXPECT_STREQ(name, "") << index;
    }
    EXPECT_EQ(Dispatch(p.get(), effGetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_STRNE(name, "");
}

TEST_F(HostRangeTest, ASpeakerArrangementCallWithoutPointersIsRefused)
{
    OpenedPlugin p(Plugin(Example("passthrough.module")));
    ASSERT_TRUE(p);
    VstSpeakerArrangement* in = nullptr;
    EXPECT_EQ(Dispatch(p.get(), effGetSpeakerArrangement, 0, 0, nullptr), 0);
    EXPECT_EQ(
        Dispatch(p.get(), effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), nullptr),
        0);
    EXPECT_EQ(Dispatch(p.get(), effGetSpeakerArrangement, 0, 0, &in), 0);
}
