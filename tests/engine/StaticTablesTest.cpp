/*
 * Checks that a primitive's shortcut letter and a letter's primitive are found from each other,
 * and that each lookup has its own answer for a miss: 0 for a letter, -1 for an id. The name
 * tables are checked by position, so a moved entry shows up as a changed index.
 */
#include "engine/StaticTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

TEST(StaticTables, ShortcutLetters)
{
    const std::pair<int, char> pairs[] = {
        {1, 'M'},   {11, 'F'},   {17, 'Z'},   {22, 'Q'},   {29, 'D'},  {88, 'S'},
        {138, 'I'}, {139, 'O'},  {154, 'C'},  {236, 'A'},  {401, 'T'}, {402, 'R'},
        {406, 'B'}, {1110, 'E'}, {1191, 'G'}, {1192, 'P'},
    };
    for (auto [id, letter] : pairs)
    {
        EXPECT_EQ(GetPrimitiveShortcutKey(id), letter) << id;
        EXPECT_EQ(GetPrimitiveForShortcutKey(letter), id) << letter;
    }
    for (int id : {2, 0, -1, 1193, 1200})
        EXPECT_EQ(GetPrimitiveShortcutKey(id), 0) << id;
    // 300 is 0x12C with the low byte 0x2C, a comma, so it misses as well.
    for (int letter : {int('X'), int('m'), int('a'), int('H'), 0, int('Y'), 300})
        EXPECT_EQ(GetPrimitiveForShortcutKey(letter), -1) << letter;
    // Only the low byte of the key code counts.
    EXPECT_EQ(GetPrimitiveForShortcutKey(0x14D), 1);
    // 0x75A ends in 0x5A, which is 'Z', as 0x14D above ends in 0x4D, 'M'.
    EXPECT_EQ(GetPrimitiveForShortcutKey(0x75A), 17);
    // -256 + 'M' is -179, and its low byte is still 0x4D.
    EXPECT_EQ(GetPrimitiveForShortcutKey(-256 + 'M'), 1);
}

TEST(StaticTables, CodeLanguageNames)
{
    auto find = [](const char* name)
    {
        auto it = std::find_if(CodeConstantNames.begin(), CodeConstantNames.end(),
                               [name](const char* n) { return std::strcmp(n, name) == 0; });
        return it == CodeConstantNames.end() ? -1
                                             : static_cast<int>(it - CodeConstantNames.begin());
    };
    EXPECT_EQ(find("DPI"), 8);
    EXPECT_EQ(find("E"), 9);
    EXPECT_EQ(find("DE"), 10);
    EXPECT_EQ(find("KT_CHANNEL_GATE_OFFSET"), 0);
    EXPECT_EQ(find("KT_IS_POLY_PROCESS"), 6);
    EXPECT_EQ(find("DSQRT2"), 12);
    EXPECT_EQ(WaveShapeNames.size(), 8u);
    EXPECT_STREQ(WaveShapeNames[0], "sine");
    EXPECT_STREQ(WaveShapeNames[7], "dtriangle");
}
