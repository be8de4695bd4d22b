// isKeyPressed reads the process's key table, the keys our own windows saw: fed directly here
// (as the windows' key events feed it), both Shift keys hold 16, the left one 160 as well, and
// the focus leaving our windows clears it. Under an X server of its own (xvfb-run), keys held
// with xdotool while another client's window has the focus are never seen, even with an
// editor window of ours open and its events read: nothing polls the server's global key map.
#include "components/gui/CInstIsKeyPressed.h"
#include "components/ruby/CInstRubyEdit.h"
#include "editor/CSchematicWnd.h"
#include "platform/keyboard/KeyStateTable.h"
#include "platform/process/ChildProcess.h"
#include "platform/runloop/RunLoop.h"
#include "tests/ruby/RubyTestSupport.h"
#include "tests/support/ModelTestComponents.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
void Xdotool(const std::vector<std::string>& args)
{
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("xdotool", args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

const char* const kKeysScript =
    "[isKeyPressed('shift'), isKeyPressed('a'), isKeyPressed(65), isKeyPressed('space'), "
    "isKeyPressed(160), isKeyPressed('ctrl')].inspect";
const std::string kNone = "[false, false, false, false, false, false]";

struct KeyScript
{
    KeyScript()
    {
        RubyTest::StartHost();
        InstallKeyTableReaders();
        kestrune::ProcessKeyStateTable().ReleaseAll();
        EngineLock lock;
        ruby = modeltest::Place(t.root, new CInstRubyEdit(1110, &t.engine, t.root, 0, 0));
    }
    ~KeyScript() { kestrune::ProcessKeyStateTable().ReleaseAll(); }
    // Not under the engine lock between runs: the UI loop may need it (lock order UI, engine).
    std::string Keys()
    {
        EngineLock lock;
        ruby->SetCode(kKeysScript);
        EXPECT_TRUE(ruby->PostRunCode(false, true));
        EXPECT_STREQ(ruby->GetErrorText().GetString(), "");
        return std::string(ruby->GetResultText().GetString());
    }
    modeltest::TestEngine t;
    CInstRubyEdit* ruby = nullptr;
};
} // namespace

TEST(RubyKeyState, ScriptsReadTheKeysOurWindowsSaw)
{
    KeyScript s;
    kestrune::KeyStateTable& table = kestrune::ProcessKeyStateTable();
    struct Row
    {
        std::vector<uint32_t> press;
        std::vector<uint32_t> release;
        bool focusOut;
        const char* keys;
    };
    const Row rows[] = {
        {{}, {}, false, "[false, false, false, false, false, false]"},
        {{XK_Shift_L}, {}, false, "[true, false, false, false, true, false]"},
        {{XK_a}, {}, false, "[true, true, true, false, true, false]"},
        // released under Shift, the key reports its capital: the same key goes up
        {{}, {XK_A, XK_Shift_L}, false, "[false, false, false, false, false, false]"},
        {{XK_space, XK_Control_R}, {}, false, "[false, false, false, true, false, true]"},
        {{}, {XK_space, XK_Control_R}, false, "[false, false, false, false, false, false]"},
        // the right Shift is 16 but not 160; both down, one up: still 16
        {{XK_Shift_R, XK_Shift_L},
         {XK_Shift_L},
         false,
         "[true, false, false, false, false, false]"},
        {{XK_a, XK_Control_L}, {}, true, "[false, false, false, false, false, false]"},
    };
    for (const Row& row : rows)
    {
        for (uint32_t keysym : row.press)
            table.Press(keysym);
        for (uint32_t keysym : row.release)
            table.Release(keysym);
        if (row.focusOut)
            table.ReleaseAll();
        EXPECT_EQ(s.Keys(), row.keys) << testing::PrintToString(row.press);
    }
}

TEST(RubyKeyState, KeysTypedIntoAnotherClientsWindowAreNeverSeen)
{
    if (!std::getenv("KESTRUNE_KEYS_UNDER_XVFB"))
    {
        ::setenv("KESTRUNE_KEYS_UNDER_XVFB", "1", 1);
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
            "xvfb-run",
            {"-a", std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=RubyKeyState.KeysTypedIntoAnotherClientsWindowAreNeverSeen"});
        ::unsetenv("KESTRUNE_KEYS_UNDER_XVFB");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
        return;
    }
    // The other client: a connection and a focused window of its own.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window focused =
        XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 100, 60, 40, 0, 0, 0);
    XSelectInput(other, focused, KeyPressMask | KeyReleaseMask);
    XMapWindow(other, focused);
    XSync(other, False);
    XSetInputFocus(other, focused, RevertToParent, CurrentTime);
    XSync(other, False);
    Window now = 0;
    int revert = 0;
    XGetInputFocus(other, &now, &revert);
    ASSERT_EQ(now, focused);

    KeyScript s;
    std::unique_ptr<CSchematicWnd> window;
    {
        kestrune::UiLock ui;
        window = std::make_unique<CSchematicWnd>();
        window->SetEngine(&s.t.engine);
        ASSERT_TRUE(window->CreateEx(DefaultRootWindow(other), 0, 0, 40, 30));
        window->StartEngineTimer(); // its events are read every 10 ms on the UI loop
    }
    for (const char* key : {"shift", "a", "space", "Control_R", "Shift_L"})
        Xdotool({"keydown", key});
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // ticks that read the events
    {
        kestrune::UiLock ui;
        window->KillEngineTimer();
    }
    EXPECT_EQ(s.Keys(), kNone);
    Xdotool({"keyup", "shift", "a", "space", "Control_R", "Shift_L"});
    {
        kestrune::UiLock ui;
        window.reset();
    }
    XDestroyWindow(other, focused);
    XCloseDisplay(other);
}
