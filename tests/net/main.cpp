// The network tests run in a network of their own (tests/support/PrivateNetwork.h): peers on
// 127.0.0.1 only, and names that must not resolve never reach the machine's resolver.
#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    privatenet::Enter();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
