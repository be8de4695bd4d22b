// Test main of the script-request tests: the editor window whose 10 ms tick delivers the
// requests needs an X server.
#include "tests/support/XvfbTestMain.h"

int main(int argc, char** argv)
{
    return testx::RunTestsUnderXvfb(argc, argv, {"ruby_requests"});
}
