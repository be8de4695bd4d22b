// The catalogue tests of the editor (run mode 0): the fake text measurer is installed before
// anything builds the process-wide symbol table, so the standard rows are laid out with it.
#include "gui/ITextMeasurer.h"
#include "tests/support/FakeTextMeasurer.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SetTextMeasurerFactory(&MakeCountedFakeMeasurer);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
