// A module whose code component carries a compiled-code record with a variable tag no class
// reads (tests/fixtures/fuzz/module_load/unknown-variable-tag.bin, found by the module-load
// fuzz target, which reads the same layout as a module file: format version, then the module's
// record) is refused by `kestrune export` and `kestrune export-app`, naming the component whose
// record failed and the loader's words; it once ended both on an uncaught exception.
#include "platform/process/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(RecordErrorTool, ExportsRefuseAnUnknownVariableTagWithTheLoadersMessage)
{
    const std::string module =
        std::string(KESTRUNE_FIXTURES) + "/fuzz/module_load/unknown-variable-tag.bin";
    utilstest::TempFolder dir;
    struct Case
    {
        const char* command;
        const char* templatePath;
    };
    for (const Case& c :
         {Case{"export", KESTRUNE_PLUGIN_LIBRARY}, Case{"export-app", KESTRUNE_APP_TEMPLATE}})
    {
        SCOPED_TRACE(c.command);
        const std::string out = dir / (std::string(c.command) + ".out");
        const kestrune::ChildProcessResult r = kestrune::RunChildProcess(
            KESTRUNE_TOOL, {c.command, module, "-o", out, "--template", c.templatePath});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(std::string("kestrune ") + c.command + ": " + module +
                                ": Schematic Load: the record of component \"\" (type 154)"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("cannot be read: Missing Loader for VarType\n"), std::string::npos)
            << r.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}
