// The exported application's window under Xvfb, driven with xdotool: it shows with the
// application's name as its title, closing it ends the process with exit 0, and Escape ends
// it only when the export asked for that.
#include "engine/CSynth.h"
#include "platform/app/CAppSettings.h"
#include "platform/process/ChildProcess.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct ApplicationWindowTest : testing::Test
{
    void SetUp() override
    {
        if (!xvfb.IsRunning())
            GTEST_SKIP() << "no Xvfb";
    }
    // Exports the pass-through example as an application of that name.
    std::string Export(const char* name, bool escapeQuits)
    {
        CSynth engine;
        CString error;
        CInstCustom* module = LoadModuleFile(
            &engine, CString(std::string(KESTRUNE_SOURCE_ROOT) + "/examples/passthrough.module"),
            &error);
        EXPECT_NE(module, nullptr) << error.GetString();
        if (!module)
            return {};
        AppExportSettings record;
        record.m_name = name;
        record.m_escQuits = escapeQuits;
        const std::string path = dir / name;
        EXPECT_EQ(
            BuildApplication(module, CString(path), CString(KESTRUNE_APP_TEMPLATE), record, false),
            0);
        return path;
    }
    // xdotool's answer (its output), failing the test when it fails.
    std::string XDoTool(const std::vector<std::string>& args)
    {
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdotool", args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    // The window of the running application, once it shows.
    std::string WaitForWindow(const char* name)
    {
        std::string id = XDoTool({"search", "--sync", "--name", name});
        return id.substr(0, id.find('\n'));
    }

    testx::XvfbServer xvfb{"640x480x24"};
    utilstest::TempFolder dir;
};
} // namespace

TEST_F(ApplicationWindowTest, ClosingTheWindowEndsTheApplication)
{
    const std::string app = Export("Closing App", false);
    SpawnedProcess process({app});
    ASSERT_TRUE(process.Started());
    const std::string id = WaitForWindow("Closing App");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(XDoTool({"getwindowname", id}), "Closing App\n");
    XDoTool({"windowclose", id});
    int exitCode = -2;
    ASSERT_TRUE(process.WaitExit(&exitCode));
    EXPECT_EQ(exitCode, 0);
}

TEST_F(ApplicationWindowTest, EscapeEndsItOnlyWithTheOption)
{
    for (bool option : {true, false})
    {
        SCOPED_TRACE(option);
        const char* name = option ? "Escape App" : "Plain App";
        const std::string app = Export(name, option);
        SpawnedProcess process({app});
        ASSERT_TRUE(process.Started());
        const std::string id = WaitForWindow(name);
        ASSERT_FALSE(id.empty());
        XDoTool({"windowfocus", "--sync", id});
        XDoTool({"mousemove", "--window", id, "0", "0"});
        XDoTool({"key", "Escape"});
        int exitCode = -2;
        if (option)
        {
            ASSERT_TRUE(process.WaitExit(&exitCode));
            EXPECT_EQ(exitCode, 0);
            continue;
        }
        // Without the option the window stays until it is closed.
        EXPECT_EQ(XDoTool({"getwindowname", id}), std::string(name) + "\n");
        XDoTool({"windowclose", id});
        ASSERT_TRUE(process.WaitExit(&exitCode));
        EXPECT_EQ(exitCode, 0);
    }
}
