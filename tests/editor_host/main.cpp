// Test main of the editor host tests. The process ends through its exit handlers and the
// plugin copy's unload hook; the exit alarm makes one that waits for ever a failure, not a
// hang.
#include "tests/support/XvfbTestMain.h"

int main(int argc, char** argv)
{
    return testx::RunTestsUnderXvfb(argc, argv, {"editor_host", "800x600x24", 20});
}
