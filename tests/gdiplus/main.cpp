// Test main of the drawing tests: fonts come from our own fontconfig file, so pictures and
// text measures do not depend on the fonts or settings of the machine.
#include "tests/support/TestPaths.h"
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("FONTCONFIG_FILE", (KESTRUNE_SOURCE_ROOT + "/tests/gdiplus/fonts.conf").c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
