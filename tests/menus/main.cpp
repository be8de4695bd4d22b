// Test main of the menu and list tests, on a 1280 x 1024 screen: the drop lists break their
// columns by the screen's height.
#include "tests/support/XvfbTestMain.h"

int main(int argc, char** argv)
{
    return testx::RunTestsUnderXvfb(argc, argv, {"menus", "1280x1024x24"});
}
