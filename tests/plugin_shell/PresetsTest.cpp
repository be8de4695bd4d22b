// Programs, parameters and chunks through the plugin's entry: a plugin file written by the
// independent writer from a module holding a preset manager and three items
// (tests/fixtures/plugin/presets.module). The host's parameter values and chunks reach the
// items, a chunk from effGetChunk restores every value and the program name through
// effSetChunk, a program change is applied at once with the output silenced, and the host's
// own parameter changes are not reported back to it.
#include "platform/msgbox/MessageSink.h"
#include "plugin/VstSynth.h"
#include "tests/plugin_shell/PluginShellSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace shelltest;

namespace
{
struct PresetsTest : testing::Test
{
    std::string Plugin(const std::vector<std::string>& extra = {})
    {
        const std::string path = dir / "presets.so";
        std::vector<std::string> args{"--programs", "1", "--parameters",  "3",
                                      "--version",  "4", "--preset-path", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        MakePlugin(Fixture("plugin/presets.module"), path, args);
        return path;
    }
    static std::vector<uint8_t> Chunk(AEffect* e, bool program)
    {
        void* data = nullptr;
        const intptr_t size = Dispatch(e, effGetChunk, program ? 1 : 0, 0, &data);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return size > 0 && bytes ? std::vector<uint8_t>(bytes, bytes + size)
                                 : std::vector<uint8_t>();
    }
    static intptr_t SetChunk(AEffect* e, std::vector<uint8_t> chunk, bool program)
    {
        return Dispatch(e, effSetChunk, program ? 1 : 0, static_cast<intptr_t>(chunk.size()),
                        chunk.data());
    }
    static std::string ProgramName(AEffect* e)
    {
        char name[kVstMaxProgNameLen + 1] = {};
        Dispatch(e, effGetProgramName, 0, 0, name);
        return name;
    }
    utilstest::TempFolder dir;
    TestHost host;
    kestrune::MessageCapture messages;
};
} // namespace

TEST_F(PresetsTest, TheHostSeesTheItemsAsParametersAutomatableFirst)
{
    OpenedPlugin p(Plugin());
    AEffect* e = p.get();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(e->numParams, 3);
    // The float (order 0), then the array's two elements; the string is no parameter.
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.25f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.125f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 2), 0.5f);
    EXPECT_EQ(e->getParameter(e, 3), 0.0f);
    EXPECT_EQ(Dispatch(e, effCanBeAutomated, 2), 1);
    EXPECT_EQ(Dispatch(e, effCanBeAutomated, 3), 0);
    EXPECT_EQ(ProgramName(e), "Soft");
    EXPECT_EQ(Dispatch(e, effGetProgram), 0);
}

TEST_F(PresetsTest, BankAndProgramChunksRoundTripThroughTheEntry)
{
    OpenedPlugin p(Plugin());
    AEffect* e = p.get();
    ASSERT_NE(e, nullptr);
    for (bool program : {false, true})
    {
        char name[] = "Loud";
        Dispatch(e, effSetProgramName, 0, 0, name);
        e->setParameter(e, 0, 0.75f);
        e->setParameter(e, 2, 0.875f);
        const std::vector<uint8_t> chunk = Chunk(e, program);
        ASSERT_GE(chunk.size(), 11u) << program;
        // The plugin's version tag, then the chunk's magic.
        EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 3), "/C/");
        EXPECT_EQ(chunk[3], 4);
        EXPECT_EQ(std::string(chunk.begin() + 7, chunk.begin() + 11), program ? "KtCc" : "KtCa");

        char other[] = "Other";
        Dispatch(e, effSetProgramName, 0, 0, other);
        e->setParameter(e, 0, 0.0f);
        e->setParameter(e, 2, 0.0f);
        ASSERT_EQ(SetChunk(e, chunk, program), 1) << program;
        EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.75f) << program;
        EXPECT_FLOAT_EQ(e->getParameter(e, 2), 0.875f) << program;
        EXPECT_EQ(ProgramName(e), "Loud") << program;

        // A cut chunk is refused and changes nothing.
        std::vector<uint8_t> cut(chunk.begin(), chunk.end() - 2);
        e->setParameter(e, 0, 0.5f);
        EXPECT_EQ(SetChunk(e, cut, program), 0) << program;
        EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.5f) << program;
    }
}

TEST_F(PresetsTest, AProgramChangeIsAppliedAtOnceWithTheOutputSilenced)
{
    OpenedPlugin p(Plugin());
    AEffect* e = p.get();
    ASSERT_NE(e, nullptr);
    auto* synth = static_cast<VstSynth*>(static_cast<AudioEffect*>(e->object));
    std::vector<bool> silentDuringChange;
    host.onUpdateDisplay = [&] { silentDuringChange.push_back(synth->IsSilent()); };
    Dispatch(e, effSetProgram, 0, 0);
    host.onUpdateDisplay = nullptr;
    ASSERT_FALSE(silentDuringChange.empty());
    EXPECT_TRUE(silentDuringChange.front());
    EXPECT_FALSE(synth->IsSilent());
    EXPECT_EQ(Dispatch(e, effGetProgram), 0);
}

TEST_F(PresetsTest, TheHostsOwnParameterChangesAreNotReportedBack)
{
    OpenedPlugin p(Plugin());
    AEffect* e = p.get();
    ASSERT_NE(e, nullptr);
    const int before = host.automate;
    e->setParameter(e, 0, 0.3f);
    e->setParameter(e, 1, 0.6f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.3f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.6f);
    EXPECT_EQ(host.automate, before);
}

// A bank chunk whose current program lies far outside the programs (the index field patched
// in the plugin's own chunk) is refused with every value as it was; the program chunk after
// it is applied, and the next block on another thread finishes: no lock is left taken and
// nothing grows with the index.
TEST_F(PresetsTest, ABankChunkNamingAProgramOutsideThePluginIsRefused)
{
    OpenedPlugin p(Plugin());
    AEffect* e = p.get();
    ASSERT_NE(e, nullptr);
    for (int32_t index : {2147483000, 50000000, -1})
    {
        e->setParameter(e, 0, 0.75f);
        std::vector<uint8_t> bank = Chunk(e, false);
        // Tag (7 bytes), magic, version, program count, then the current program.
        ASSERT_GE(bank.size(), 23u);
        std::memcpy(bank.data() + 19, &index, 4);
        e->setParameter(e, 0, 0.5f);
        EXPECT_EQ(SetChunk(e, bank, false), 0) << index;
        EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.5f) << index;
        EXPECT_EQ(Dispatch(e, effGetProgram), 0) << index;

        const std::vector<uint8_t> program = Chunk(e, true);
        e->setParameter(e, 0, 0.25f);
        EXPECT_EQ(SetChunk(e, program, true), 1) << index;
        EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.5f) << index;
        std::thread audio(
            [&]
            {
                std::vector<std::vector<float>> in(static_cast<size_t>(e->numInputs),
                                                   std::vector<float>(64)),
                    out(static_cast<size_t>(e->numOutputs), std::vector<float>(64));
                ProcessReplacing(e, in, out, 64);
            });
        audio.join();
    }
}
