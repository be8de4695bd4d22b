// Runs one of this folder's Python drivers (python3 DRIVER ARGS...) with the tool, the
// templates and the source tree in its environment; the driver starts `kestrune edit` under
// the test's X server (editor_driver.py) and exits 0 when every check held.
#pragma once

#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace edittest
{
inline void Drive(const std::string& driver, std::vector<std::string> args = {})
{
    setenv("KESTRUNE_TOOL", KESTRUNE_TOOL, 1);
    setenv("KESTRUNE_PLUGIN_TEMPLATE", KESTRUNE_PLUGIN_LIBRARY, 1);
    setenv("KESTRUNE_APP_TEMPLATE", KESTRUNE_APP_TEMPLATE, 1);
    setenv("KESTRUNE_SOURCE_ROOT", KESTRUNE_SOURCE_ROOT.c_str(), 1);
    args.insert(args.begin(), KESTRUNE_SOURCE_ROOT + "/tests/edit_program/" + driver);
    const kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", args);
    ASSERT_EQ(r.outcome, kestrune::ChildOutcome::Exited) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
}
} // namespace edittest
