// The processing-load meter on a machine with two processors.
#include "engine/LoadMeter.h"

#include <gtest/gtest.h>

TEST(LoadMeter, AveragesOnceTheSpanPassesHalfASecond)
{
    LoadMeter meter(2);
    EXPECT_FLOAT_EQ(meter.GetLoad(), -1.0f);
    meter.AddMeasurement(0.1f, 0.3f);
    EXPECT_FLOAT_EQ(meter.GetLoad(), -1.0f);
    meter.AddMeasurement(0.1f, 0.3f);
    EXPECT_FLOAT_EQ(meter.GetLoad(), 0.2f * 0.5f / 0.6f);
    EXPECT_EQ(meter.m_busySum, 0.0f);
    EXPECT_EQ(meter.m_spanSum, 0.0f);

    // Exactly half a second is not above it.
    meter.AddMeasurement(0.5f, 0.25f);
    meter.AddMeasurement(0.5f, 0.25f);
    EXPECT_FLOAT_EQ(meter.GetLoad(), 0.2f * 0.5f / 0.6f);
    EXPECT_FLOAT_EQ(meter.m_spanSum, 0.5f);

    meter.Reset();
    EXPECT_FLOAT_EQ(meter.GetLoad(), -1.0f);
    EXPECT_EQ(meter.m_busySum, 0.0f);
    EXPECT_EQ(meter.m_spanSum, 0.0f);
}

TEST(LoadMeter, FactorComesFromTheProcessorCount)
{
    EXPECT_FLOAT_EQ(LoadMeter(4).m_factor, 0.25f);
    EXPECT_FLOAT_EQ(LoadMeter(0).m_factor, 1.0f); // an unknown count counts as one
    EXPECT_GT(LoadMeter().m_factor, 0.0f);
}
