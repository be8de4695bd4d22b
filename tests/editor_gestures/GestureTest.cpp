// The editor window's gestures under Xvfb: Debian's python3 runs tests/editor_gestures/drive.py,
// which starts the editor test host, moves the pointer and types with xdotool, and checks the
// host's answers and the module records it saves (a Python struct reader reads them).
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
void Drive(int runMode, const std::string& part = "gestures")
{
    // The host's export windows build with these templates; the driver reads the results with
    // the tool.
    setenv("KESTRUNE_PLUGIN_TEMPLATE", KESTRUNE_PLUGIN_LIBRARY, 1);
    setenv("KESTRUNE_APP_TEMPLATE", KESTRUNE_APP_TEMPLATE, 1);
    setenv("KESTRUNE_TOOL", KESTRUNE_TOOL, 1);
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {KESTRUNE_SOURCE_ROOT + "/tests/editor_gestures/drive.py", KESTRUNE_EDITOR_TEST_HOST,
         KESTRUNE_FIXTURES, std::to_string(runMode), part});
    ASSERT_EQ(r.outcome, kestrune::ChildOutcome::Exited) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(EditorGestures, ClickShiftClickBandMoveDeleteZoomAndUndoInTheEditor)
{
    Drive(0);
}

TEST(EditorGestures, TheRubyAndExternalDllBoxesEditUnderThePointerAndUndo)
{
    Drive(0, "bodies");
}

TEST(EditorGestures, ThePluginsPanelEditsNothing)
{
    Drive(2);
}
} // namespace
