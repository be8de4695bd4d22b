// The tool's command line as a user meets it: every bad use exits 2 (a file that cannot be used
// 1), names its problem (a file by its kind, told from its content, with what to do) and leaves
// no file behind; a missing default template names the build target that makes it; render
// reports the parameters `info` reports and sets a host parameter before the first block;
// every command answers --help; the top-level help lists each command's options; an export
// into a folder names its file after the plugin and derives a stable ID; the catalogue tells
// its types apart.
#include "platform/audio/WavFile.h"
#include "platform/midi/MidiFile.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace
{
kestrune::ChildProcessResult Tool(const std::vector<std::string>& arguments)
{
    return kestrune::RunChildProcess(KESTRUNE_TOOL, arguments);
}

const std::string kModule = KESTRUNE_SOURCE_ROOT + "/examples/passthrough.module";
const std::string kExamples = KESTRUNE_SOURCE_ROOT + "/examples/";

// The module file zipped, as the editor saves it with "File Compression" on: one entry holding
// the whole stream, written by Python's zipfile.
void ZipModule(const std::string& module, const std::string& zipped)
{
    const auto r = kestrune::RunChildProcess(
        "/usr/bin/python3", {"-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    z.write(sys.argv[1], 'schematic.qtv')\n",
                             module, zipped});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// The files a folder holds, by name.
std::vector<std::string> Names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// The files the command line tables use, each made by the tool itself: a plugin to render
// through (the pass-through, two inputs and two outputs), one with a host parameter, the MIDI
// effect (MIDI out, no audio outputs), an application, the module zipped; a text file, a WAV
// file, a MIDI file and an empty folder for the outputs.
class CommandLineFiles : public testing::Test
{
  protected:
    void SetUp() override
    {
        utilstest::WriteFile(text, "not a library\n");
        kestrune::WavAudio audio;
        audio.channels = {std::vector<float>(64, 0.5f)};
        kestrune::WriteWavFile(in, audio, kestrune::WavSampleFormat::Float32);
        std::filesystem::create_directory(out);
        ASSERT_EQ(Tool({"export", kModule, "-o", plugin, "--id", "KtPT"}).exitCode, 0);
        ASSERT_EQ(Tool({"export", kExamples + "parameter_gain.module", "-o", gain}).exitCode, 0);
        ASSERT_EQ(Tool({"export", kExamples + "channel_filter.module", "-o", midiEffect}).exitCode,
                  0);
        ASSERT_EQ(Tool({"export-app", kModule, "-o", app}).exitCode, 0);
        ZipModule(kModule, zipped);
        kestrune::WriteMidiFile(notes, {}, 44100);
    }

    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode; // 2 a bad use of the command line, 1 a file that cannot be used
        std::string message;
    };
    // Each case exits with its code, prints its message and leaves no file behind.
    void Check(const std::vector<Case>& cases)
    {
        const std::vector<std::string> before = Names(work);
        for (const Case& c : cases)
        {
            const auto r = Tool(c.arguments);
            std::string line;
            for (const std::string& a : c.arguments)
                line += " " + a;
            EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.output;
            EXPECT_NE(r.output.find(c.message), std::string::npos) << line << "\n" << r.output;
            EXPECT_EQ(Names(work), before) << line;
            EXPECT_TRUE(std::filesystem::is_empty(out)) << line;
        }
    }

    utilstest::TempFolder dir;
    const std::string work = dir / "work", text = dir / "work/notes.txt", in = dir / "work/in.wav",
                      out = dir / "work/out", plugin = dir / "plugin.so", gain = dir / "gain.so",
                      midiEffect = dir / "midi.so", app = dir / "app",
                      zipped = dir / "zipped.module", notes = dir / "notes.mid";
    const std::string missing = dir / "work/missing", o = out + "/o.wav";
    const std::string library = KESTRUNE_PLUGIN_LIBRARY, appTemplate = KESTRUNE_APP_TEMPLATE,
                      tool = KESTRUNE_TOOL;
};

TEST_F(CommandLineFiles, EveryBadUseFailsNamesItsProblemAndLeavesNoFile)
{
    Check({
        {{}, 2, "usage: kestrune <command>"},
        {{"bogus"}, 2, "unknown command 'bogus'"},
        {{"edit", "--bogus"}, 2, "kestrune edit: unknown option --bogus"},
        {{"export", "--bogus"}, 2, "kestrune export: unknown option '--bogus'"},
        {{"export", kModule}, 2, "no output given"},
        {{"export", "-o", out}, 2, "no module given"},
        {{"export", kModule, "-o"}, 2, "-o wants a value"},
        {{"export", kModule, kModule, "-o", out}, 2, "more than one module given"},
        {{"export", kModule, "-o", out, "--id", "ABC"},
         2,
         "--id wants exactly four characters, not 'ABC' (3)"},
        {{"export", kModule, "-o", out, "--id", "ABCDE"},
         2,
         "--id wants exactly four characters, not 'ABCDE' (5)"},
        {{"export", kModule, "-o", out, "--version", "x"}, 2, "--version wants a whole number"},
        {{"export", kModule, "-o", out, "--name", ""},
         2,
         "kestrune export: --name wants a name, not an empty text"},
        {{"export", kModule, "-o", out, "--name", "  "}, 2, "--name wants a name"},
        {{"export", kModule, "-o", out, "--template", missing},
         1,
         "cannot read the template " + missing + ": No such file or directory\n"},
        {{"export", kModule, "-o", missing + "/x.so"},
         1,
         "the folder " + missing + " does not exist"},
        {{"export", missing, "-o", out}, 1, missing},
        {{"export-app", "--bogus"}, 2, "kestrune export-app: unknown option '--bogus'"},
        {{"export-app", kModule, "-o", out, "--name", ""},
         2,
         "kestrune export-app: --name wants a name, not an empty text"},
        {{"export-app", kModule, "-o", out, "--template", text}, 1, "is no x86-64 ELF file"},
        {{"info"}, 2, "kestrune info: no file given"},
        {{"info", "--bogus"}, 2, "kestrune info: unknown option '--bogus'"},
        {{"info", plugin, plugin}, 2, "kestrune info: more than one file given"},
        {{"info", missing}, 1, "cannot read " + missing + ": No such file or directory"},
        {{"render"}, 2, "kestrune render: no plugin given (kestrune render --help lists"},
        {{"render", plugin, "--in", in}, 2, "no output given (--out OUT.wav, --midi-out OUT.mid"},
        {{"render", plugin, "--out", o}, 2, "nothing to render: give --in, --midi or both"},
        {{"render", plugin, plugin, "--in", in, "--out", o}, 2, "more than one plugin given"},
        {{"render", plugin, "--in", in, "--out", o, "--midi-out", o},
         2,
         "--out and --midi-out name the same file"},
        {{"render", plugin, "--in", in, "--out", o, "--block", "100000000"},
         2,
         "--block wants a positive whole number from 1 to 8192 frames, not '100000000'"},
        {{"render", plugin, "--in", in, "--out", o, "--rate", "1"},
         2,
         "--rate wants a positive whole number from 8000 to 384000 Hz, not '1'"},
        {{"render", plugin, "--midi", in, "--out", o, "--rate", "10000000"},
         2,
         "--rate wants a positive whole number from 8000 to 384000 Hz"},
        {{"render", plugin, "--in", in, "--out", o, "--bogus"}, 2, "unknown option '--bogus'"},
        {{"render", gain, "--in", in, "--out", o, "--param", "0"},
         2,
         "--param wants INDEX=VALUE (a parameter's index from 0 and its value from 0 to 1), "
         "not '0'"},
        {{"render", gain, "--in", in, "--out", o, "--param", "0=1.5"},
         2,
         "--param wants INDEX=VALUE"},
        {{"render", gain, "--in", in, "--out", o, "--param", "0=x"}, 2, "not '0=x'"},
        {{"render", gain, "--in", in, "--out", o, "--param", "-1=0.5"},
         2,
         "--param's INDEX wants a whole number from 0"},
        {{"render", gain, "--in", in, "--out", o, "--param", "1=0.5"},
         2,
         "--param 1=...: the plugin's parameters are 0 to 0"},
        {{"render", plugin, "--in", in, "--out", o, "--param", "0=0.5"},
         2,
         "--param 0=...: the plugin has no parameters"},
        {{"render", plugin, "--in", in, "--out", out},
         1,
         "cannot write " + out + ": it is a folder"},
        {{"render", plugin, "--in", in, "--out", missing + "/o.wav"},
         1,
         "the folder " + missing + " does not exist"},
        {{"catalogue", "--bogus"}, 2, "kestrune catalogue: unknown option '--bogus'"},
        {{"catalogue", "--type", "0"}, 2, "--type wants a positive whole number from 1 to 1199"},
        {{"catalogue", "--type", "300"}, 2, "the catalogue has no type 300"},
        {{"catalogue", "extra"}, 2, "unexpected argument 'extra'"},
    });
}

// A file a command cannot take is named by its kind, told from its content (a module file
// plain or zipped, the bare library or application template, an exported application, a
// plugin that sends MIDI and no audio, another ELF file, a text), with what to do instead.
TEST_F(CommandLineFiles, AFileACommandCannotTakeIsNamedByItsKindWithWhatToDo)
{
    const std::string exportIt = " is a module file: export it first (kestrune export ";
    Check({
        {{"export", kModule, "-o", out, "--template", text},
         1,
         "the template " + text + " is no x86-64 ELF file"},
        {{"export", kModule, "-o", out, "--template", tool},
         1,
         "the template " + tool + " is not the plugin library (libkestrune.so) of this run-time"},
        {{"export", plugin, "-o", out},
         1,
         plugin + " is not a module file but an exported plugin: export takes a module file"},
        {{"export", text, "-o", out},
         1,
         text + " is not a module file: export takes a module file, as the editor saves it"},
        {{"export-app", kModule, "-o", out, "--template", library},
         1,
         "is not the application (kestrune-app) of this run-time"},
        {{"info", out}, 1, "cannot read " + out + ": it is a folder"},
        {{"info", kModule}, 1, kModule + exportIt + kModule + " -o PLUGIN.so"},
        {{"info", zipped}, 1, zipped + exportIt + zipped + " -o PLUGIN.so"},
        {{"info", library},
         1,
         library + " is the bare plugin library (the template exports copy), with no module in "
                   "it: export a module with it first (kestrune export MODULE -o PLUGIN.so)"},
        {{"info", appTemplate},
         1,
         appTemplate + " is the bare application template, with no module in it: export a "
                       "module with it first (kestrune export-app MODULE -o APP)"},
        {{"info", tool}, 1, tool + " is an ELF file that holds no module"},
        {{"info", text},
         1,
         text + " is neither a plugin or an application (it is no ELF file) nor a module file"},
        {{"render", kModule, "--in", in, "--out", o},
         1,
         "kestrune render: " + kModule + exportIt + kModule + " -o PLUGIN.so"},
        {{"render", zipped, "--in", in, "--out", o}, 1, zipped + exportIt},
        {{"render", library, "--in", in, "--out", o},
         1,
         library + " is the bare plugin library (the template exports copy), with no module in "
                   "it: export a module with it first (kestrune export MODULE -o PLUGIN.so)"},
        {{"render", appTemplate, "--in", in, "--out", o},
         1,
         appTemplate + " is the bare application template"},
        {{"render", app, "--in", in, "--out", o},
         1,
         app + " is an exported application, not a plugin: run it (" + app + " --check"},
        {{"render", text, "--in", in, "--out", o},
         1,
         text + " is neither a plugin or an application (it is no ELF file) nor a module file"},
        {{"render", midiEffect, "--midi", notes, "--out", o},
         1,
         "the plugin sends MIDI, not audio (it has no audio outputs): give --midi-out OUT.mid in "
         "place of --out"},
        {{"render", midiEffect, "--midi", notes, "--out", o, "--midi-out", out + "/o.mid"},
         1,
         "the plugin sends MIDI, not audio (it has no audio outputs): give --midi-out alone"},
    });
}

// The default templates live beside the tool: a tool without them names the build target that
// makes each, with the tool's own folder.
TEST(CommandLine, AMissingDefaultTemplateNamesTheBuildTargetThatMakesIt)
{
    utilstest::TempFolder dir;
    const std::string tool = dir / "kestrune", out = dir / "out";
    std::filesystem::copy_file(KESTRUNE_TOOL, tool);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const std::string folder = dir.Path().string();
    for (const auto& [command, file, target] : {std::tuple<const char*, const char*, const char*>{
                                                    "export", "libkestrune.so", "kestrune_plugin"},
                                                {"export-app", "kestrune-app", "kestrune_app"}})
    {
        const auto r = kestrune::RunChildProcess(tool, {command, kModule, "-o", out});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("cannot read the template " + folder + "/" + file +
                                ": No such file or directory (the build target " + target +
                                " makes "),
                  std::string::npos)
            << r.output;
        EXPECT_NE(
            r.output.find(std::string("scripts/build --target ") + target + " " + folder + ")"),
            std::string::npos)
            << r.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A plugin of this run-time without parameters gives hosts one placeholder; render reports
// what info reports: none.
TEST(CommandLine, RenderAndInfoAgreeOnAPluginWithoutParameters)
{
    utilstest::TempFolder dir;
    const std::string plugin = dir / "pt.so", in = dir / "in.wav";
    kestrune::WavAudio audio;
    audio.channels = {std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f)};
    kestrune::WriteWavFile(in, audio, kestrune::WavSampleFormat::Float32);
    ASSERT_EQ(Tool({"export", kModule, "-o", plugin}).exitCode, 0);
    const auto info = Tool({"info", plugin});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("  parameters          0\n"), std::string::npos) << info.output;
    const auto r = Tool({"render", plugin, "--in", in, "--out", dir / "out.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\nparameters: 0\nrendered:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("<no parameters>"), std::string::npos) << r.output;
}

// The parameter gain multiplies both channels by its host parameter (out = in*gain in its DSP
// code): --param 0=V sets it through the plugin's setParameter before the first block, so
// every sample of the output, the first block's too, is V times the input's.
TEST(CommandLine, RenderSetsAHostParameterBeforeTheFirstBlock)
{
    utilstest::TempFolder dir;
    const std::string plugin = dir / "gain.so", in = dir / "in.wav", out = dir / "out.wav";
    kestrune::WavAudio audio;
    audio.channels.assign(2, std::vector<float>(1000));
    for (size_t i = 0; i < 1000; ++i)
    {
        audio.channels[0][i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        audio.channels[1][i] = static_cast<float>(i % 7) / 7.0f - 0.5f;
    }
    kestrune::WriteWavFile(in, audio, kestrune::WavSampleFormat::Float32);
    ASSERT_EQ(Tool({"export", kExamples + "parameter_gain.module", "-o", plugin}).exitCode, 0);
    for (const float value : {0.5f, 0.125f, 1.0f})
    {
        const std::string setting = "0=" + std::to_string(value);
        SCOPED_TRACE(setting);
        const auto r =
            Tool({"render", plugin, "--in", in, "--out", out, "--param", setting, "--block", "64"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("parameters: 1\n    0  Gain = "), std::string::npos) << r.output;
        const kestrune::WavAudio rendered = kestrune::ReadWavFile(out);
        ASSERT_EQ(rendered.channels.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ(rendered.channels[c].size(), 1000u);
            for (size_t i = 0; i < 1000; ++i)
                ASSERT_NEAR(rendered.channels[c][i], audio.channels[c][i] * value, 1e-6)
                    << "channel " << c << ", sample " << i;
        }
    }
}

TEST(CommandLine, EveryCommandAnswersHelpAndTheTopLevelHelpListsTheirOptions)
{
    for (const char* command : {"catalogue", "export", "export-app", "info", "render"})
    {
        const auto r = Tool({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
        EXPECT_EQ(r.output.rfind(std::string("usage: kestrune ") + command, 0), 0u) << r.output;
    }
    const auto r = Tool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option :
         {"catalogue [--type N]", "--vendor VENDOR", "--id ABCD", "--version N", "--synth",
          "--plain", "--embed-dlls", "--template LIBRARY", "--icon FILE.ico", "--full-screen",
          "--template PROGRAM", "info FILE", "--midi IN.mid", "--block N", "--rate R", "1 to 8192",
          "8000 to 384000 Hz", "--param INDEX=VALUE"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option << "\n" << r.output;
}

// -o naming a folder writes FOLDER/<name>.so; without --id the ID comes from the module's name,
// the same at every export, four letters and digits, and the summary shows it.
TEST(CommandLine, AnExportIntoAFolderNamesItsFileAfterThePluginWithAStableId)
{
    utilstest::TempFolder dir;
    std::string ids[2];
    for (std::string& id : ids)
    {
        const auto r = Tool({"export", kModule, "-o", dir.Path().string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.output, m, std::regex("ID '([^']{4})' \\((-?[0-9]+)\\)")))
            << r.output;
        id = m[1];
        EXPECT_NE(r.output.find("-> " + (dir / "Pass-through.so")), std::string::npos) << r.output;
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_TRUE(std::regex_match(ids[0], std::regex("[A-Za-z0-9]{4}"))) << ids[0];
    // Only the plugin: no temporary copy of the template stays beside it.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Pass-through.so"});
    const auto info = Tool({"info", dir / "Pass-through.so"});
    EXPECT_NE(info.output.find("unique ID           \"" + ids[0] + "\""), std::string::npos)
        << info.output;
    // An application into a folder is named after it as well.
    const auto app = Tool({"export-app", kModule, "-o", dir.Path().string()});
    ASSERT_EQ(app.exitCode, 0) << app.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "Pass-through"));
}

// An application shows its module's front panel and plays through its audio output
// components: export-app warns of a module with neither (and writes the application all the
// same), of no module with either.
TEST(CommandLine, ExportAppWarnsOfAModuleThatWouldShowAndPlayNothing)
{
    utilstest::TempFolder dir;
    // A panel alone and a multichannel output alone, written with the examples' writer.
    const std::string panelOnly = dir / "panel.module", outputOnly = dir / "output.module";
    const auto written = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {"-c",
         "import struct, sys; sys.path.insert(0, sys.argv[1]); import make_examples as m\n"
         "open(sys.argv[2], 'wb').write(m.panel_module('P', m.Parts(), [], 4, 4, 2, 2))\n"
         "p = m.Parts(); p.add(m.audio_device(160, 2, 2, 2))\n"
         "open(sys.argv[3], 'wb').write(struct.pack('<h', m.VERSION) + m.make_modules.module("
         "'O', 10, 10, "
         "m.make_modules.contents(p.entries, p.links), 8, 6))\n",
         KESTRUNE_SOURCE_ROOT + "/examples", panelOnly, outputOnly});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    struct Case
    {
        std::string module;
        bool warns;
    };
    for (const Case& c : {Case{kModule, true},
                          Case{KESTRUNE_SOURCE_ROOT + "/examples/parameter_gain.module", false},
                          Case{panelOnly, false}, Case{outputOnly, false}})
    {
        SCOPED_TRACE(c.module);
        const std::string app = dir / "app";
        const auto r = Tool({"export-app", c.module, "-o", app});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(std::filesystem::exists(app));
        const std::string warning = "kestrune export-app: warning: " + c.module +
                                    " has neither a front panel nor an audio device component "
                                    "(a multichannel or DirectSound output): the application "
                                    "will show nothing and play nothing\n";
        EXPECT_EQ(r.output.find(warning) != std::string::npos, c.warns) << r.output;
        std::filesystem::remove(app);
    }
}

TEST(CommandLine, TheCatalogueTellsTheCodeTypesApartAndPrintsOneTypeInFull)
{
    const auto list = Tool({"catalogue"});
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_NE(list.output.find("\n22\tStream Code\tkind(CInstStreamCode, assembler code)\t"),
              std::string::npos);
    EXPECT_NE(list.output.find("\n154\tStream Code\tkind(CInstStreamCode, DSP code)\t"),
              std::string::npos);
    EXPECT_NE(list.output.find("kind(no class)"), std::string::npos);
    const auto one = Tool({"catalogue", "--type", "11"});
    ASSERT_EQ(one.exitCode, 0) << one.output;
    for (const char* line : {"type 11: Float\n", "  kind     CInstAllEdit\n", "  inputs   1\n",
                             "  outputs  1\n", "  help:\n    Shows a float value"})
        EXPECT_NE(one.output.find(line), std::string::npos) << line << "\n" << one.output;
}

// A connector is named by the label its class gives it or its row's own text; the string
// table's placeholders (the type's name, "<type>: input N (T)", "Input N: T") are shown as
// "-", also where a class changed the connector's type.
TEST(CommandLine, TheCatalogueNamesConnectorsOnlyByRealNames)
{
    const auto list = Tool({"catalogue"});
    ASSERT_EQ(list.exitCode, 0);
    for (const char* row :
         {"\n137\tSelector\tkind(CInstSelector)\tin[Index:Int, -:Template]\tout[-:Template]\t",
          "\n1085\tTrigger To Index\tkind(CInstTriggerToIndex)\tin[-:Trigger]\tout[Index:Int]\t",
          "\n199\tMidi Event\tkind(CInstMidiEvent)\tin[-:Int, -:Int, -:Int, -:Int, -:Trigger]\t"
          "out[-:Midi]\t"})
        EXPECT_NE(list.output.find(row), std::string::npos) << row;
    for (const char* placeholder : {"Input 1: ", ": input 1 (", "String:String", "Float:"})
        EXPECT_EQ(list.output.find(placeholder), std::string::npos) << placeholder;
    const auto one = Tool({"catalogue", "--type", "137"});
    ASSERT_EQ(one.exitCode, 0) << one.output;
    EXPECT_NE(one.output.find("\n     0  Index                        Int\n"), std::string::npos)
        << one.output;
    EXPECT_NE(one.output.find("\n     1  -                            Template\n"),
              std::string::npos)
        << one.output;
}
