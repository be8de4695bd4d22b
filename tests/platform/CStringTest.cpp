/*
 * Checks the string class at its edges: positions and counts out of range, replacement that
 * lengthens the text, trimming and comparison.
 */
#include "platform/mfc/CString.h"

#include <gtest/gtest.h>

TEST(CString, SubstringsClampInsteadOfReadingPastTheEnd)
{
    CString s("abcdef");
    EXPECT_EQ(s.Mid(4, 10), "ef");
    // The negative start becomes 0 while the count stays 2.
    EXPECT_EQ(s.Mid(-3, 2), "ab");
    EXPECT_EQ(s.Left(99), "abcdef");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.GetAt(6), '\0');
    EXPECT_EQ(s.Find('c', 99), -1);
}

TEST(CString, ReplaceCountsAndHandlesGrowth)
{
    CString s("a\\b\\c");
    EXPECT_EQ(s.Replace("\\", "\\\\"), 2);
    EXPECT_EQ(s, "a\\\\b\\\\c");
    // An empty search text matches nowhere, so nothing is replaced.
    EXPECT_EQ(s.Replace("", "x"), 0);
}

TEST(CString, TrimUsesTheCWhiteSpaceSet)
{
    CString s(" \t\r\n a b \v\f");
    s.Trim();
    EXPECT_EQ(s, "a b");
}

TEST(CString, CompareNoCaseFoldsAsciiOnly)
{
    EXPECT_EQ(CString("Rel").CompareNoCase("rEL"), 0);
    EXPECT_NE(CString("\xC4").CompareNoCase("\xE4"), 0); // no locale folding of 1252 letters
    EXPECT_LT(CString("a").Compare("b"), 0);
}
