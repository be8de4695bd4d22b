// Test main of the gesture tests: an X server of our own (Xvfb) for the driver, the host and
// xdotool; the exit alarm makes a host that waits for ever a failure, not a hang.
#include "tests/support/XvfbTestMain.h"

int main(int argc, char** argv)
{
    return testx::RunTestsUnderXvfb(argc, argv, {"editor_gestures", "1024x768x24", 60});
}
