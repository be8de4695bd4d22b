// Test main of the in-place edit tests: the cases that open windows need an X server.
#include "tests/support/XvfbTestMain.h"

int main(int argc, char** argv)
{
    return testx::RunTestsUnderXvfb(argc, argv, {"inplace_edit"});
}
