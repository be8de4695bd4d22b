// The host values' tests run the process as the VST plugin (run mode 2), so that their engines
// compile the plugin path. The values are process-wide: what they hold before any test ran is
// taken here, for the test of their first values.
#include "HostValuesTestSupport.h"

#include "platform/app/RunMode.h"

#include <gtest/gtest.h>

namespace hostvaluestest
{
FirstValues g_firstValues;
}

int main(int argc, char** argv)
{
    for (int kind = 0; kind < kHostValueKindCount; ++kind)
    {
        hostvaluestest::g_firstValues.doubles[kind] =
            hostvaluestest::DoubleBits(GetHostValue(kind));
        hostvaluestest::g_firstValues.floats[kind] = hostvaluestest::FloatBitsAt(kind);
    }
    SetRunMode(kRunModePlugin);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
