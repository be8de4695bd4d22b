// Test main of the schematic drawing tests: fonts from the picture tests' own fontconfig file
// (so pictures do not depend on the machine), and the Pango text measurer installed before the
// symbol table is built, as the plugin's start-up does.
#include "gui/TextStyles.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("FONTCONFIG_FILE", (KESTRUNE_SOURCE_ROOT + "/tests/gdiplus/fonts.conf").c_str(), 1);
    InstallDrawingTextMeasurer();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
