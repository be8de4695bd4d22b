// Test main of the editor program's tests: an X server of our own (Xvfb) for the driver, the
// editor and xdotool; the exit alarm makes a run that waits for ever a failure, not a hang.
#include "tests/support/XvfbTestMain.h"

int main(int argc, char** argv)
{
    return testx::RunTestsUnderXvfb(argc, argv, {"edit_program", "1400x900x24", 240});
}
