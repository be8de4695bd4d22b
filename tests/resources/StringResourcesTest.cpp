#include "resources/StringResources.h"

#include <gtest/gtest.h>

TEST(StringResources, TextsByNumber)
{
    EXPECT_EQ(LoadResourceString(0), "");
    EXPECT_EQ(LoadResourceString(999999), "");
    EXPECT_EQ(LoadResourceString(4294967295u), "");
    EXPECT_EQ(LoadResourceString(1), "Level");
    EXPECT_EQ(LoadResourceString(2), "The level of the signal");
}

TEST(StringResources, TextsAreWindows1252WithEscapesResolved)
{
    // Python: 'Délai – ½ €'.encode('cp1252')
    EXPECT_EQ(LoadResourceString(3).Str(), std::string("D\xe9lai \x96 \xbd \x80"));
    EXPECT_EQ(LoadResourceString(4), "Two\r\nlines \\ and a\ttab");
}
