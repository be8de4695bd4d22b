// The entry and the plugin object's construction from plugin files written by the independent
// Python writer: the counts read ahead of the plugin, plain and zipped schematic streams,
// several instances, the host's VST version, the unique ID, the synth flag, the pins and their
// bridges, and plugin files that are truncated or corrupt.
#include "PluginShellSupport.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/msgbox/MessageSink.h"
#include "plugin/VstSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace shelltest;

namespace
{
struct EntryTest : testing::Test
{
    std::string Plugin(const std::vector<std::string>& args = {},
                       const std::string& module = Example("passthrough.module"))
    {
        const std::string path = dir / ("plugin" + std::to_string(++count) + ".so");
        MakePlugin(module, path, args);
        return path;
    }
    VstSynth* Synth(AEffect* e) const
    {
        return static_cast<VstSynth*>(static_cast<AudioEffect*>(e->object));
    }
    int CountRootComponentsOfType(AEffect* e, int type) const
    {
        const auto& list = Synth(e)->GetEngine()->GetRootModule()->m_pContents->m_components;
        return static_cast<int>(std::count_if(
            list.begin(), list.end(), [&](CInst* c) { return c && c->GetTypeId() == type; }));
    }
    utilstest::TempFolder dir;
    TestHost host;
    kestrune::MessageCapture messages;
    int count = 0;
};
} // namespace

TEST_F(EntryTest, PlainAndZippedStreamsGiveTheSameCounts)
{
    for (const bool zip : {false, true})
    {
        std::vector<std::string> args{"--programs", "3", "--parameters", "5"};
        if (zip)
            args.push_back("--zip");
        OpenedPlugin p(Plugin(args));
        ASSERT_TRUE(p) << "zip " << zip;
        EXPECT_EQ(p->numPrograms, 3);
        EXPECT_EQ(p->numParams, 5);
        EXPECT_EQ(Synth(p.get())->GetProgramCount(), 3);
        EXPECT_EQ(p->numInputs, 2);
        EXPECT_EQ(p->numOutputs, 2);
    }
}

TEST_F(EntryTest, EveryInstanceReadsTheArchiveAfresh)
{
    const std::string path = Plugin();
    const int32_t before = GetPluginStartState().instanceCount;
    OpenedPlugin first(path);
    ASSERT_TRUE(first);
    // The first plugin consumed the stream it found.
    EXPECT_FALSE(GetPluginStartState().embeddedSchematic);
    EXPECT_FALSE(GetPluginStartState().embeddedFilesLoaded);
    OpenedPlugin second(path);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(GetPluginStartState().instanceCount, before + 2);
    EXPECT_EQ(second->numOutputs, 2);
}

TEST_F(EntryTest, AHostWithoutAVstVersionGetsNoPlugin)
{
    host.version = 0;
    EXPECT_EQ(OpenPlugin(Plugin()), nullptr);
    EXPECT_EQ(GetPluginStartState().lastPlugin, nullptr);
    // The archive was read all the same; the next call takes the stream it holds.
    EXPECT_TRUE(GetPluginStartState().embeddedFilesLoaded);
    host.version = 2400;
    OpenedPlugin p(GetPluginStartState().pluginFilePath.Str());
    EXPECT_TRUE(p);
}

TEST_F(EntryTest, ProgramCountZeroGivesTheHostOneProgramAndNoNames)
{
    OpenedPlugin p(Plugin({"--programs", "0", "--parameters", "0"}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->numPrograms, 1);
    EXPECT_EQ(p->numParams, 1);
    char name[kVstMaxProgNameLen + 8];
    std::memset(name, 'x', sizeof name);
    Dispatch(p.get(), effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "<no programs>");
    EXPECT_EQ(name[kVstMaxProgNameLen], 'x'); // nothing written past the host's buffer
    EXPECT_EQ(Dispatch(p.get(), effGetProgramNameIndexed, 0, 0, name), 0);
    EXPECT_STREQ(name, "<no programs>");
}

TEST_F(EntryTest, UniqueIdTakesTheFirstFourCharactersOfLongEnoughTexts)
{
    struct Case
    {
        std::string text;
        int32_t id;
    };
    const int32_t sdkDefault = ('N' << 24) | ('o' << 16) | ('E' << 8) | 'f';
    for (const Case& c : {Case{"abc", sdkDefault}, Case{"ABCD", 0x41424344},
                          Case{"ABCDE", 0x41424344}, Case{"", sdkDefault}})
    {
        OpenedPlugin p(Plugin({"--id", c.text}));
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->uniqueID, c.id) << c.text;
    }
}

TEST_F(EntryTest, SynthFlagMakesAnInstrument)
{
    for (const bool synth : {false, true})
    {
        OpenedPlugin p(
            Plugin(synth ? std::vector<std::string>{"--synth"} : std::vector<std::string>{}));
        ASSERT_TRUE(p);
        EXPECT_EQ((p->flags & effFlagsIsSynth) != 0, synth);
        EXPECT_EQ(Dispatch(p.get(), effGetPlugCategory),
                  synth ? kPlugCategSynth : kPlugCategEffect);
        EXPECT_TRUE(p->flags & effFlagsCanReplacing);
        EXPECT_TRUE(p->flags & effFlagsProgramChunks);
    }
}

TEST_F(EntryTest, NamesAndPinsComeFromTheHeaderAndTheModule)
{
    OpenedPlugin p(Plugin({"--name", "A name of more than thirty-two characters", "--vendor",
                           "Vendor", "--version", "1234"}));
    ASSERT_TRUE(p);
    char text[80];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(Dispatch(p.get(), effGetEffectName, 0, 0, text), 1);
    EXPECT_EQ(std::string(text), std::string("A name of more than thirty-two characters")
                                     .substr(0, kVstMaxEffectNameLen - 1));
    EXPECT_EQ(text[kVstMaxEffectNameLen], 'x');
    EXPECT_EQ(Dispatch(p.get(), effGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Vendor");
    EXPECT_EQ(Dispatch(p.get(), effGetVendorVersion), 1234);
    EXPECT_EQ(Dispatch(p.get(), effGetVstVersion), 2400);

    VstPinProperties pin{};
    ASSERT_EQ(Dispatch(p.get(), effGetInputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Right");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    ASSERT_EQ(Dispatch(p.get(), effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Left");
    EXPECT_EQ(Dispatch(p.get(), effGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(CountRootComponentsOfType(p.get(), 207), 2);
    EXPECT_EQ(CountRootComponentsOfType(p.get(), 332), 2);
}

TEST_F(EntryTest, StreamConnectorsBecomeMonoPinsWithOneBridgeEach)
{
    OpenedPlugin p(Plugin({}, Fixture("plugin/stream_passthrough.module")));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->numInputs, 2);
    EXPECT_EQ(p->numOutputs, 2);
    EXPECT_EQ(CountRootComponentsOfType(p.get(), 332), 2);
    CInstCustom* module = Synth(p.get())->GetExportedModule();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(module->m_outputs[static_cast<size_t>(i)]->GetType(), kConnectorTypeMono);
}

TEST_F(EntryTest, CanDoAnswersByTheBridges)
{
    OpenedPlugin audio(Plugin());
    OpenedPlugin midi(Plugin({}, Fixture("plugin/midi_thru.module")));
    ASSERT_TRUE(audio && midi);
    struct Case
    {
        const char* text;
        intptr_t audio, midi;
    };
    for (const Case& c : {Case{"receiveVstEvents", 1, 1}, Case{"sendVstEvents", 1, 1},
                          Case{"receiveVstTimeInfo", 1, 1}, Case{"receiveVstMidiEvent", -1, 1},
                          Case{"sendVstMidiEvent", -1, 1}, Case{"bypass", -1, -1}})
    {
        EXPECT_EQ(Dispatch(audio.get(), effCanDo, 0, 0, const_cast<char*>(c.text)), c.audio)
            << c.text;
        EXPECT_EQ(Dispatch(midi.get(), effCanDo, 0, 0, const_cast<char*>(c.text)), c.midi)
            << c.text;
    }
    // One MIDI-input bridge serves every Midi input.
    EXPECT_EQ(CountRootComponentsOfType(midi.get(), 6), 1);
}

TEST_F(EntryTest, IndexPathsFindTheDelayCompensationOrSayWhatTheyFound)
{
    {
        OpenedPlugin p(Plugin({"--delay-path", "0"}, Fixture("plugin/delay.module")));
        ASSERT_TRUE(p);
        EXPECT_EQ(Synth(p.get())->GetInitialDelay(), 0);
        EXPECT_TRUE(messages.Texts().empty());
    }
    {
        OpenedPlugin p(
            Plugin({"--delay-path", "1", "--preset-path", "1"}, Fixture("plugin/delay.module")));
        ASSERT_TRUE(p);
        EXPECT_EQ(messages.Texts(), (std::vector<CString>{"Could not find preset manager",
                                                          "Could not find delay compensation"}));
    }
    {
        // A path that does not resolve is ignored without a message.
        messages.Clear();
        OpenedPlugin p(Plugin({"--delay-path", "9"}, Fixture("plugin/delay.module")));
        ASSERT_TRUE(p);
        EXPECT_TRUE(messages.Texts().empty());
    }
}

// Plugin files cut short or damaged anywhere: the entry answers null with a message, and
// never crashes (the ASan build runs this too).
TEST_F(EntryTest, DamagedPluginFilesGiveNullAndAMessage)
{
    const std::string good = Plugin();
    const std::string bytes = utilstest::ReadFile(good);
    struct Case
    {
        std::string name, bytes, message;
    };
    std::vector<Case> cases{
        {"no archive", bytes.substr(0, bytes.size() - 4) + "XXXX", "File corrupted!"},
        {"empty file", "", "File corrupted!"},
    };
    // Cut the schematic entry short: the directory is kept, the entry's bytes are not all
    // there, or the stream ends inside the module.
    for (size_t cut : {size_t{20}, size_t{60}, bytes.size() / 2})
    {
        std::string b = bytes;
        b.erase(b.size() - 40 - cut, cut);
        cases.push_back({"cut " + std::to_string(cut), b, ""});
    }
    for (size_t at : {size_t{15}, size_t{30}, size_t{50}, size_t{90}})
    {
        std::string b = bytes;
        b[at] = static_cast<char>(b[at] ^ 0x5A);
        cases.push_back({"flip " + std::to_string(at), b, ""});
    }
    for (const Case& c : cases)
    {
        messages.Clear();
        const std::string path = dir / ("bad" + std::to_string(++count) + ".so");
        utilstest::WriteFile(path, c.bytes);
        AEffect* e = OpenPlugin(path);
        if (e)
        {
            // A flipped byte may leave a loadable schematic; it must still run.
            std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.5f)),
                out(2, std::vector<float>(64));
            ProcessReplacing(e, in, out, 64);
            Dispatch(e, effClose);
            continue;
        }
        EXPECT_FALSE(messages.Texts().empty()) << c.name;
        if (!c.message.empty() && !messages.Texts().empty())
        {
            EXPECT_EQ(messages.Texts().front(), CString(c.message)) << c.name;
        }
    }
}
