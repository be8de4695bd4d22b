// The cursor component: the shared shown flag and the saved position with a recording
// desktop, and the real X11 cursor under xvfb-run (xdotool reads the pointer).
#include "components/system/CInstShowCursor.h"
#include "engine/ComponentFactory.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace modeltest;

namespace
{
std::vector<std::string> g_calls;
int g_x = 0;
int g_y = 0;

const CInstShowCursor::CursorBackend kRecorder{
    [](bool visible) { g_calls.push_back(visible ? "show" : "hide"); },
    [](int& x, int& y)
    {
        x = g_x;
        y = g_y;
        g_calls.push_back("get");
        return true;
    },
    [](int x, int y) { g_calls.push_back("set " + std::to_string(x) + " " + std::to_string(y)); }};

struct CursorRig
{
    TestEngine t;
    CInstShowCursor* c = nullptr;
    TestSource* show = nullptr;
    TestSource* restore = nullptr;
    CLink* showLink = nullptr;
    CursorRig()
    {
        c = dynamic_cast<CInstShowCursor*>(CreateComponentById(329, &t.engine, t.root, 0, 0));
        Place(t.root, c);
        show = Place(t.root, new TestSource(t.root, kBoolean));
        restore = Place(t.root, new TestSource(t.root, kBoolean));
        showLink = Wire(t.root, show, 0, c, 0);
        Wire(t.root, restore, 0, c, 1);
    }
    void Set(bool visible)
    {
        show->b = visible;
        c->L2R_TriggerId(c->NewStamp(), 0);
    }
};

TEST(ShowCursor, AtMostOneCallPerChangeAndThePositionComesBack)
{
    CInstShowCursor::SetBackend(&kRecorder);
    g_calls.clear();
    {
        CursorRig r;
        ASSERT_NE(r.c, nullptr);
        r.restore->b = true;
        g_x = 40;
        g_y = 50;
        r.Set(false);
        r.Set(false); // hidden already
        EXPECT_FALSE(CInstShowCursor::IsCursorShown());
        r.Set(true);
        r.Set(true);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"get", "hide", "set 40 50", "show"}));
        g_calls.clear();
        r.restore->b = false;
        r.Set(false);
        r.Set(true);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"hide", "show"}));
        g_calls.clear();
        // Unlinked: a hidden cursor comes back, a shown one stays.
        r.Set(false);
        r.t.root->m_pContents->RemoveLink(r.showLink);
        r.showLink->SetInput(nullptr);
        r.showLink->SetOutput(nullptr);
        delete r.showLink;
        r.c->L2R_TriggerId(r.c->NewStamp(), 0);
        r.c->L2R_TriggerId(r.c->NewStamp(), 0);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"hide", "show"}));
    }
    CInstShowCursor::SetBackend(nullptr);
}

std::string RunTool(const std::string& program, const std::vector<std::string>& args)
{
    kestrune::ChildProcessResult r = kestrune::RunChildProcess(program, args);
    EXPECT_EQ(r.exitCode, 0) << program << ": " << r.output;
    return r.output;
}

// Run by itself under xvfb-run: the real cursor comes back where it was hidden.
TEST(ShowCursor, RestoresThePositionOnARealDisplay)
{
    if (!std::getenv("KESTRUNE_CURSOR_UNDER_XVFB"))
    {
        ::setenv("KESTRUNE_CURSOR_UNDER_XVFB", "1", 1);
        const std::string out =
            RunTool("xvfb-run", {"-a", std::filesystem::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=ShowCursor.RestoresThePositionOnARealDisplay"});
        ::unsetenv("KESTRUNE_CURSOR_UNDER_XVFB");
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    // This Xvfb moves no pointer for xdotool, so the test checks that the XFixes calls run and
    // the pointer ends where it was hidden; moving it in between is the recording test's part.
    CInstShowCursor::SetBackend(nullptr);
    const std::string before = RunTool("xdotool", {"getmouselocation"});
    CursorRig r;
    ASSERT_NE(r.c, nullptr);
    r.restore->b = true;
    r.Set(false);
    EXPECT_FALSE(CInstShowCursor::IsCursorShown());
    r.Set(true);
    EXPECT_TRUE(CInstShowCursor::IsCursorShown());
    const std::string after = RunTool("xdotool", {"getmouselocation"});
    EXPECT_EQ(after.substr(0, after.find(" screen")), before.substr(0, before.find(" screen")));
    EXPECT_EQ(r.c->m_savedX, std::stoi(before.substr(2)));
}
} // namespace
