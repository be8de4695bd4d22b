// The exported application's window under Xvfb, driven with xdotool: it shows with the
// application's name as its title, closing it ends the process with exit 0, Escape ends it
// only when the export asked for that, and a module GUI resized at run time resizes it.
#include "components/values/CInstAllEdit.h"
#include "engine/CSynth.h"
#include "engine/ComponentFactory.h"
#include "platform/app/CAppSettings.h"
#include "platform/process/ChildProcess.h"
#include "plugin/PluginExport.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kModuleGuiType = 1191, kMouseLDownType = 89, kFloatEditType = 11,
              kViewResizeType = 12;

struct ApplicationWindowTest : testing::Test
{
    void SetUp() override
    {
        if (!xvfb.IsRunning())
            GTEST_SKIP() << "no Xvfb";
    }
    // The pass-through example, loaded into the engine.
    CInstCustom* LoadPassthrough(CSynth& engine)
    {
        CString error;
        CInstCustom* module = LoadModuleFile(
            &engine, CString(std::string(KESTRUNE_SOURCE_ROOT) + "/examples/passthrough.module"),
            &error);
        EXPECT_NE(module, nullptr) << error.GetString();
        return module;
    }
    // The module exported as an application of the record's name.
    std::string Build(CInstCustom* module, const AppExportSettings& record)
    {
        const std::string path = dir / record.m_name.Str();
        EXPECT_EQ(
            BuildApplication(module, CString(path), CString(KESTRUNE_APP_TEMPLATE), record, false),
            0);
        return path;
    }
    // Exports the pass-through example as an application of that name.
    std::string Export(const char* name, bool escapeQuits)
    {
        CSynth engine;
        CInstCustom* module = LoadPassthrough(engine);
        if (!module)
            return {};
        AppExportSettings record;
        record.m_name = name;
        record.m_escQuits = escapeQuits;
        return Build(module, record);
    }
    // The passthrough example with a front panel of 60 x 40 units at zoom 4, whose left press
    // (a Mouse L Down) triggers a view resize to the width and height of two Float boxes;
    // exported as an application of that name.
    std::string ExportResizingPanel(const char* name, float width, float height)
    {
        CSynth engine;
        CInstCustom* module = LoadPassthrough(engine);
        if (!module)
            return {};
        engine.GetRootModule()->m_zoom = 4;
        const auto make = [&](int type, int x, int y)
        {
            CInst* c = CreateComponent(module, type, &engine, x, y);
            EXPECT_NE(c, nullptr) << type;
            return c ? modeltest::Place(module, c) : nullptr;
        };
        const auto floatBox = [&](float value, int y)
        {
            auto* box = dynamic_cast<CInstAllEdit*>(make(kFloatEditType, 40, y));
            if (box)
                box->m_floatValue = value;
            return box;
        };
        auto* gui = static_cast<CInstModuleGui*>(make(kModuleGuiType, 0, 0));
        CInst* press = make(kMouseLDownType, 46, 2);
        CInst* resize = make(kViewResizeType, 52, 2);
        if (!gui || !press || !resize)
            return {};
        gui->m_moduleWidth = 64;
        gui->m_moduleHeight = 42;
        gui->SetBodyRect(Gdiplus::RectF(1, 1, 60, 40), false);
        gui->SetViewRect(true, Gdiplus::RectF(0, 0, 60, 40));
        module->LinkOutputToInput(gui, press, 0, 0);
        module->LinkOutputToInput(gui, resize, 0, 0);
        module->LinkOutputToInput(floatBox(width, 10), resize, 0, 1);
        module->LinkOutputToInput(floatBox(height, 14), resize, 0, 2);
        module->LinkOutputToInput(press, resize, 0, 3);
        AppExportSettings record;
        record.m_name = name;
        return Build(module, record);
    }
    // "WxH" of the window as xwininfo sees it.
    std::string Size(const std::string& id)
    {
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess("xwininfo", {"-id", id});
        std::smatch w, h;
        if (!std::regex_search(r.output, w, std::regex(R"(Width: (\d+))")) ||
            !std::regex_search(r.output, h, std::regex(R"(Height: (\d+))")))
            return "";
        return w[1].str() + "x" + h[1].str();
    }
    // Waits up to ten seconds for the window to be `size`; answers the last size seen.
    std::string WaitForSize(const std::string& id, const std::string& size)
    {
        std::string now;
        for (int i = 0; i < 200 && (now = Size(id)) != size; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return now;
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

// The application's window follows its module GUI: a press on the panel resizes the GUI to
// 30 x 20 units, and at zoom 4 the window becomes 120 x 80 pixels.
TEST_F(ApplicationWindowTest, AModuleGuiResizedWhileItRunsResizesTheWindow)
{
    const std::string app = ExportResizingPanel("Resizing App", 30, 20);
    ASSERT_FALSE(app.empty());
    SpawnedProcess process({app});
    ASSERT_TRUE(process.Started());
    const std::string id = WaitForWindow("Resizing App");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(WaitForSize(id, "240x160"), "240x160");
    XDoTool({"windowfocus", "--sync", id});
    XDoTool({"mousemove", "--window", id, "100", "50", "click", "1"});
    EXPECT_EQ(WaitForSize(id, "120x80"), "120x80");
    XDoTool({"windowclose", id});
    int exitCode = -2;
    ASSERT_TRUE(process.WaitExit(&exitCode));
    EXPECT_EQ(exitCode, 0);
}
