// The tool's command line as a user meets it: every bad use exits non-zero, names its problem
// and leaves no file behind; every command answers --help; the top-level help lists each
// command's options; an export into a folder names its file after the plugin and derives a
// stable ID; the catalogue tells its types apart.
#include "platform/audio/WavFile.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace
{
kestrune::ChildProcessResult Tool(const std::vector<std::string>& arguments)
{
    return kestrune::RunChildProcess(KESTRUNE_TOOL, arguments);
}

const std::string kModule = KESTRUNE_SOURCE_ROOT + "/examples/passthrough.module";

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

TEST(CommandLine, EveryBadUseFailsNamesItsProblemAndLeavesNoFile)
{
    utilstest::TempFolder dir;
    const std::string work = dir / "work", text = dir / "work/notes.txt", in = dir / "work/in.wav",
                      out = dir / "work/out", plugin = dir / "plugin.so";
    utilstest::WriteFile(text, "not a library\n");
    kestrune::WavAudio audio;
    audio.channels = {std::vector<float>(64, 0.5f)};
    kestrune::WriteWavFile(in, audio, kestrune::WavSampleFormat::Float32);
    std::filesystem::create_directory(out);
    // A plugin to render through (the pass-through, two inputs and two outputs).
    ASSERT_EQ(Tool({"export", kModule, "-o", plugin, "--id", "KtPT"}).exitCode, 0);
    const std::vector<std::string> before = Names(work);

    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string missing = dir / "work/missing";
    const Case cases[] = {
        {{"bogus"}, "unknown command 'bogus'"},
        {{"export", "--bogus"}, "kestrune export: unknown option '--bogus'"},
        {{"export", kModule}, "no output given"},
        {{"export", "-o", out}, "no module given"},
        {{"export", kModule, "-o"}, "-o wants a value"},
        {{"export", kModule, kModule, "-o", out}, "more than one module given"},
        {{"export", kModule, "-o", out, "--id", "ABC"},
         "--id wants exactly four characters, not 'ABC' (3)"},
        {{"export", kModule, "-o", out, "--id", "ABCDE"},
         "--id wants exactly four characters, not 'ABCDE' (5)"},
        {{"export", kModule, "-o", out, "--version", "x"}, "--version wants a whole number"},
        {{"export", kModule, "-o", out, "--template", text},
         "the template " + text + " is no x86-64 ELF file"},
        {{"export", kModule, "-o", out, "--template", KESTRUNE_TOOL},
         "the template " + std::string(KESTRUNE_TOOL) +
             " is not the plugin library (libkestrune.so) of this run-time"},
        {{"export", kModule, "-o", out, "--template", missing},
         "cannot read the template " + missing + ": No such file or directory"},
        {{"export", kModule, "-o", missing + "/x.so"}, "the folder " + missing + " does not exist"},
        {{"export", missing, "-o", out}, missing},
        {{"export-app", "--bogus"}, "kestrune export-app: unknown option '--bogus'"},
        {{"export-app", kModule, "-o", out, "--template", text}, "is no x86-64 ELF file"},
        {{"export-app", kModule, "-o", out, "--template", std::string(KESTRUNE_PLUGIN_LIBRARY)},
         "is not the application (kestrune-app) of this run-time"},
        {{"info"}, "kestrune info: no file given"},
        {{"info", "--bogus"}, "kestrune info: unknown option '--bogus'"},
        {{"info", missing}, "cannot read " + missing + ": No such file or directory"},
        {{"render", plugin, "--in", in, "--out", out + "/o.wav", "--block", "100000000"},
         "--block wants a positive whole number from 1 to 8192 frames, not '100000000'"},
        {{"render", plugin, "--in", in, "--out", out + "/o.wav", "--rate", "1"},
         "--rate wants a positive whole number from 8000 to 384000 Hz, not '1'"},
        {{"render", plugin, "--midi", in, "--out", out + "/o.wav", "--rate", "10000000"},
         "--rate wants a positive whole number from 8000 to 384000 Hz"},
        {{"render", plugin, "--in", in, "--out", out}, "cannot write " + out + ": it is a folder"},
        {{"render", plugin, "--in", in, "--out", missing + "/o.wav"},
         "the folder " + missing + " does not exist"},
        {{"render", plugin, "--in", in, "--out", out + "/o.wav", "--bogus"},
         "unknown option '--bogus'"},
        {{"catalogue", "--bogus"}, "kestrune catalogue: unknown option '--bogus'"},
        {{"catalogue", "--type", "0"}, "--type wants a positive whole number from 1 to 1199"},
        {{"catalogue", "--type", "300"}, "the catalogue has no type 300"},
        {{"catalogue", "extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases)
    {
        const auto r = Tool(c.arguments);
        std::string line;
        for (const std::string& a : c.arguments)
            line += " " + a;
        EXPECT_NE(r.exitCode, 0) << line << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << line << "\n" << r.output;
        EXPECT_EQ(Names(work), before) << line;
        EXPECT_TRUE(std::filesystem::is_empty(out)) << line;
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
          "8000 to 384000 Hz"})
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
