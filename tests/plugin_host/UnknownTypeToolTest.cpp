// A module file, and an exported plugin, holding a component type this build has no class for
// (tests/fixtures/plugin/unknown_type.module: type 32000 inside "Synth", "Filter" and a module
// without a caption): `kestrune export` refuses it with the load's message and writes nothing,
// `kestrune info` prints the header it could read; both then name the type id and the modules
// around its record, in the one line that holds the load's message, and fail.
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
const std::string kModule = std::string(KESTRUNE_FIXTURES) + "/plugin/unknown_type.module";
const std::string kNamed =
    ": Schematic Load: Type not found: type 32000 in module \"Synth\\Filter\\[noname]\" has "
    "no component class in this build";

bool Holds(const std::string& output, const std::string& text)
{
    return output.find(text) != std::string::npos;
}

int TimesTheLoadsMessage(const std::string& output)
{
    int n = 0;
    for (size_t at = output.find("Type not found"); at != std::string::npos;
         at = output.find("Type not found", at + 1))
        ++n;
    return n;
}
} // namespace

TEST(UnknownTypeTool, ExportNamesTheTypeAndTheModulesAroundIt)
{
    utilstest::TempFolder dir;
    const std::string out = dir / "refused.so";
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        KESTRUNE_TOOL, {"export", kModule, "-o", out, "--template", KESTRUNE_PLUGIN_LIBRARY});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Holds(r.output, "kestrune export: " + kModule + kNamed + "\n")) << r.output;
    EXPECT_EQ(TimesTheLoadsMessage(r.output), 1) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(UnknownTypeTool, InfoPrintsTheHeaderThenNamesTheType)
{
    utilstest::TempFolder dir;
    const std::string plugin = dir / "unknown.so";
    const kestrune::ChildProcessResult made = kestrune::RunChildProcess(
        "/usr/bin/python3", {std::string(KESTRUNE_FIXTURES) + "/plugin/make_plugin.py", "--module",
                             kModule, "--out", plugin, "--name", "Unknown inside"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const kestrune::ChildProcessResult r =
        kestrune::RunChildProcess(KESTRUNE_TOOL, {"info", plugin});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Holds(r.output, "  name                \"Unknown inside\"\n")) << r.output;
    EXPECT_TRUE(Holds(r.output, "kestrune info: " + plugin + kNamed + "\n")) << r.output;
    EXPECT_EQ(TimesTheLoadsMessage(r.output), 1) << r.output;
}

// The plugin entry says it as the tools do: a host that loads the plugin hears it once.
TEST(UnknownTypeTool, APluginThatHoldsItSaysSoOnceWhenAHostLoadsIt)
{
    utilstest::TempFolder dir;
    const std::string plugin = dir / "unknown.so";
    const kestrune::ChildProcessResult made = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {std::string(KESTRUNE_FIXTURES) + "/plugin/make_plugin.py", "--module", kModule, "--out",
         plugin, "--name", "Unknown inside", "--synth", "--template", KESTRUNE_PLUGIN_LIBRARY});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        KESTRUNE_TOOL, {"render", plugin, "--out", dir / "out.wav", "--midi",
                        std::string(KESTRUNE_FIXTURES) + "/vst/a4_note.mid"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Holds(r.output, plugin + kNamed)) << r.output;
    EXPECT_EQ(TimesTheLoadsMessage(r.output), 1) << r.output;
}
