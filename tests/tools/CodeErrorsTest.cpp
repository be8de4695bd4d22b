// Code components whose text does not assemble, and records that do not load, as the tool
// reports them: export names the component (caption, type, module path), the line and the
// assembler's words and writes nothing; render refuses a plugin that reports such code at its
// load instead of rendering silence; a record cut short names itself and says so.
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "platform/audio/WavFile.h"
#include "platform/process/ChildProcess.h"
#include "plugin/PluginExport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::string Fixture(const char* name)
{
    return KESTRUNE_FIXTURES + "/tools/" + name;
}

kestrune::ChildProcessResult Tool(const std::vector<std::string>& arguments)
{
    return kestrune::RunChildProcess(KESTRUNE_TOOL, arguments);
}
} // namespace

TEST(CodeErrors, ExportNamesTheComponentTheLineAndTheAssemblersWordsAndWritesNothing)
{
    struct Case
    {
        const char* module;
        const char* message;
    };
    const Case cases[] = {
        {"dsp_broken.module", "code component \"Gain code\" (type 154) in module \"Outer\\Inner\" "
                              "does not assemble: line 3: DSP Code Error near: out = in * ;"},
        {"asm_broken.module", "code component \"Asm code\" (type 22) in module \"Outer\\Inner\" "
                              "does not assemble: line 4: ASM Code Error near: "
                              "mulps xmm0,xmm0,xmm0;"},
        {"cut_short.module", "Schematic Load: the record of component \"Gain code\" (type 154) in "
                             "module \"Outer\\Inner\" ends early: the file is cut short or "
                             "damaged"},
    };
    utilstest::TempFolder dir;
    const std::string plugin = dir / "plugin.so";
    for (const Case& c : cases)
        for (const char* command : {"export", "export-app"})
        {
            const auto r = Tool({command, Fixture(c.module), "-o", plugin});
            EXPECT_EQ(r.exitCode, 1) << command << " " << c.module << "\n" << r.output;
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
            EXPECT_FALSE(std::filesystem::exists(plugin)) << command << " " << c.module;
        }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A plugin whose code does not assemble, as an export made before the check (or by other
// means) would be: render says which code and stops, and writes no output.
TEST(CodeErrors, RenderRefusesAPluginThatReportsCodeThatDoesNotAssemble)
{
    utilstest::TempFolder dir;
    const std::string plugin = dir / "broken.so", in = dir / "in.wav", out = dir / "out.wav";
    {
        CSynth engine;
        CString error;
        CInstCustom* module =
            LoadModuleFile(&engine, CString(Fixture("dsp_broken.module").c_str()), &error);
        ASSERT_NE(module, nullptr) << error.GetString();
        VstExportSettings record;
        record.m_name = "Broken";
        record.m_uniqueId = "KtBr";
        ASSERT_EQ(BuildVstPlugin(module, CString(plugin.c_str()), CString(KESTRUNE_PLUGIN_LIBRARY),
                                 record, false),
                  0);
    }
    kestrune::WavAudio audio;
    audio.channels = {std::vector<float>(4410, 0.25f)};
    kestrune::WriteWavFile(in, audio, kestrune::WavSampleFormat::Float32);
    const auto r = Tool({"render", plugin, "--in", in, "--out", out});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("kestrune render: the plugin's code does not compile"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("code component \"Gain code\" (type 154) in module "
                            "\"Outer\\Inner\" does not assemble: line 3: DSP Code Error near: "
                            "out = in * ;"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}
