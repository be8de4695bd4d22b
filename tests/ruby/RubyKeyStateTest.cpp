// isKeyPressed on a real display: under an X server of its own (xvfb-run), keys held down
// with xdotool reach the scripts of an engine through its editor window's connection; an
// engine without an editor window sees no key down.
#include "components/ruby/CInstRubyEdit.h"
#include "editor/CSchematicWnd.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
void Xdotool(const std::vector<std::string>& args)
{
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdotool", args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}
} // namespace

TEST(RubyKeyState, ScriptsReadTheKeysOfTheirEditorWindowsServer)
{
    if (!std::getenv("KESTRUNE_KEYS_UNDER_XVFB"))
    {
        ::setenv("KESTRUNE_KEYS_UNDER_XVFB", "1", 1);
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
            "xvfb-run",
            {"-a", std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=RubyKeyState.ScriptsReadTheKeysOfTheirEditorWindowsServer"});
        ::unsetenv("KESTRUNE_KEYS_UNDER_XVFB");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    RubyTest::StartHost();
    EngineLock lock;
    modeltest::TestEngine t;
    auto* ruby = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    auto keys = [&]
    {
        ruby->SetCode("[isKeyPressed('shift'), isKeyPressed('a'), isKeyPressed(65), "
                      "isKeyPressed('space'), isKeyPressed(160), isKeyPressed('ctrl')].inspect");
        EXPECT_TRUE(ruby->PostRunCode(false, true));
        EXPECT_STREQ(ruby->GetErrorText().GetString(), "");
        return std::string(ruby->GetResultText().GetString());
    };
    const std::string none = "[false, false, false, false, false, false]";

    Xdotool({"keydown", "shift"});
    EXPECT_EQ(keys(), none); // no editor window: a headless engine sees no key
    {
        std::unique_ptr<CSchematicWnd> window;
        {
            kestrune::UiLock ui;
            window = std::make_unique<CSchematicWnd>();
            window->SetEngine(&t.engine);
            ASSERT_TRUE(window->CreateEx(DefaultRootWindow(display), 0, 0, 40, 30));
        }
        struct Row
        {
            std::vector<std::string> xdotool;
            const char* keys;
        };
        const Row rows[] = {
            {{}, "[true, false, false, false, true, false]"}, // the left Shift is 16 and 160
            {{"keydown", "a"}, "[true, true, true, false, true, false]"},
            {{"keyup", "a", "shift"}, "[false, false, false, false, false, false]"},
            {{"keydown", "space", "Control_R"}, "[false, false, false, true, false, true]"},
            {{"keyup", "space", "Control_R"}, "[false, false, false, false, false, false]"},
            {{"keydown", "shift"}, "[true, false, false, false, true, false]"},
        };
        for (const Row& row : rows)
        {
            if (!row.xdotool.empty())
                Xdotool(row.xdotool);
            EXPECT_EQ(keys(), row.keys) << testing::PrintToString(row.xdotool);
        }
        kestrune::UiLock ui;
        window.reset();
    }
    EXPECT_EQ(keys(), none); // the window is gone: the engine is headless again
    Xdotool({"keyup", "shift"});
    XCloseDisplay(display);
}
