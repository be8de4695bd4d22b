// Test main of the front-panel edit control's window tests.
#include "tests/support/XvfbTestMain.h"

int main(int argc, char** argv)
{
    return testx::RunTestsUnderXvfb(argc, argv, {"panel_edit_x"});
}
