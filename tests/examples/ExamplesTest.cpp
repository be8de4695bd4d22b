// Every bundled example (examples/*.module, written by examples/make_examples.py) exported and
// rendered as the README says, its sound checked against a numpy model
// (tests/examples/example_models.py: the pass-through sample for sample, the gain by its level
// ratio and sample for sample, the one-pole low-pass by its recursion and by its response at
// two frequencies measured by FFT).
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kModels = KESTRUNE_SOURCE_ROOT + "/tests/examples/example_models.py";

kestrune::ChildProcessResult Start(const std::string& program, const std::vector<std::string>& args)
{
    return kestrune::RunChildProcess(program, args);
}
} // namespace

TEST(Examples, EachExportsRendersAndSoundsAsItsModel)
{
    utilstest::TempFolder dir;
    const std::string in = dir / "in.wav";
    ASSERT_EQ(Start("/usr/bin/python3", {kModels, "input", in}).exitCode, 0);
    for (const char* name : {"passthrough", "dsp_gain", "onepole_lowpass"})
    {
        SCOPED_TRACE(name);
        const std::string module = KESTRUNE_SOURCE_ROOT + "/examples/" + name + ".module";
        const std::string plugin = dir / (std::string(name) + ".so");
        const std::string out = dir / (std::string(name) + ".wav");
        const auto exported = Start(KESTRUNE_TOOL, {"export", module, "-o", plugin});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        const auto rendered = Start(KESTRUNE_TOOL, {"render", plugin, "--in", in, "--out", out});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
        const auto model = Start("/usr/bin/python3", {kModels, "check", name, in, out});
        EXPECT_EQ(model.exitCode, 0) << model.output;
        EXPECT_EQ(model.output.find("FAIL"), std::string::npos) << model.output;
    }
}
