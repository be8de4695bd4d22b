// The shell file-copy record: the double-zero-terminated lists and the copy itself.
#include "platform/files/ShellFileOperation.h"

#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = std::filesystem;
using utilstest::ReadFile;
using utilstest::TempFolder;
using utilstest::WriteFile;

// Fills the source and destination lists of a ShellFileOperation with AddPath, then checks either
// the raw list memory or the outcome of RunCopy. The lists can be seen both through the getters
// and through the m_op record, and the two views have to agree. The copy tests work on real files
// in a temporary folder and read the results back; RunCopy returns 0 for success and an error
// number otherwise.
TEST(ShellFileOperation, ListsAreZeroTerminatedPathsClosedByOneMoreZero)
{
    ShellFileOperation op;
    // Before the first path there is no buffer at all, not an empty list.
    EXPECT_EQ(op.GetListBuffer(ShellFileOperation::kSourceList), nullptr);
    op.AddPath(ShellFileOperation::kSourceList, "ab");
    op.AddPath(ShellFileOperation::kSourceList, "c");
    op.AddPath(ShellFileOperation::kDestinationList, "/d");
    const char* from = op.GetListBuffer(ShellFileOperation::kSourceList);
    EXPECT_EQ(std::string(from, 6), std::string("ab\0c\0\0", 6));
    // "ab" and its zero take 3 bytes, "c" and its zero 2, so 5 are used. The closing zero is not
    // counted here but needs a sixth byte of capacity.
    EXPECT_EQ(op.GetUsedLength(ShellFileOperation::kSourceList), 5);
    EXPECT_EQ(op.GetCapacity(ShellFileOperation::kSourceList), 6);
    EXPECT_EQ(op.m_op.pFrom, from);
    EXPECT_EQ(std::string(op.m_op.pTo, 4), std::string("/d\0\0", 4));
    EXPECT_EQ(op.GetUsedLength(ShellFileOperation::kDestinationList), 3);
    // 7 names neither list; the call changes nothing.
    op.AddPath(7, "ignored");
    EXPECT_EQ(op.GetUsedLength(ShellFileOperation::kSourceList), 5);
}

TEST(ShellFileOperation, CopiesAFileToAPathReplacingWhatIsThere)
{
    TempFolder t;
    // The literal is in two pieces because the hex escape would otherwise take the E as one more
    // digit. The length 9 (1 + 3 + 1 + 4) keeps the zero byte inside, so the copy is checked on
    // binary content.
    WriteFile(t / "template.so", std::string("\x7f"
                                             "ELF\0data",
                                             9));
    WriteFile(t / "out.so", "old");
    ShellFileOperation op;
    op.m_op.fFlags = ShellFileOperation::kFilesOnly | ShellFileOperation::kNoConfirmation;
    // Set to true beforehand so that the check below proves RunCopy clears it.
    op.m_op.fAnyOperationsAborted = true;
    // The list packs its own copy of the characters, so the path built here need not outlive the
    // call.
    op.AddPath(ShellFileOperation::kSourceList, (t / "template.so").c_str());
    op.AddPath(ShellFileOperation::kDestinationList, (t / "out.so").c_str());
    EXPECT_EQ(op.RunCopy(), 0);
    EXPECT_EQ(ReadFile(t / "out.so"), ReadFile(t / "template.so"));
    EXPECT_FALSE(op.m_op.fAnyOperationsAborted);
    EXPECT_EQ(op.m_op.wFunc, ShellFileOperation::kOperationCopy);
}

TEST(ShellFileOperation, CopiesIntoAFolder)
{
    TempFolder t;
    WriteFile(t / "a.dll", "A");
    WriteFile(t / "b.dll", "B");
    fs::create_directory(t / "existing");

    // With an existing folder as the destination, the file goes into it under its own name.
    ShellFileOperation one;
    one.AddPath(ShellFileOperation::kSourceList, (t / "a.dll").c_str());
    one.AddPath(ShellFileOperation::kDestinationList, (t / "existing").c_str());
    EXPECT_EQ(one.RunCopy(), 0);
    EXPECT_EQ(ReadFile(t / "existing/a.dll"), "A");

    // With two sources the destination "new" is taken as a folder and created, although nothing of
    // that name exists yet.
    ShellFileOperation two;
    two.AddPath(ShellFileOperation::kSourceList, (t / "a.dll").c_str());
    two.AddPath(ShellFileOperation::kSourceList, (t / "b.dll").c_str());
    two.AddPath(ShellFileOperation::kDestinationList, (t / "new").c_str());
    EXPECT_EQ(two.RunCopy(), 0);
    EXPECT_EQ(ReadFile(t / "new/a.dll"), "A");
    EXPECT_EQ(ReadFile(t / "new/b.dll"), "B");
}

TEST(ShellFileOperation, FailuresAreNotZero)
{
    TempFolder t;
    fs::create_directory(t / "folder");
    // The last case has a folder as its source but expects EINVAL, not EISDIR: a missing list is
    // reported before the source is looked at. The test never sets kFilesOnly, and a folder is
    // refused all the same.
    struct Case
    {
        const char* source; // relative to the temp folder, or null for none
        const char* destination;
        int expected;
    } cases[] = {
        {"missing", "out", ENOENT},
        {"folder", "out", EISDIR}, // files only
        {nullptr, "out", EINVAL},
        {"folder", nullptr, EINVAL},
    };
    for (const Case& c : cases)
    {
        ShellFileOperation op;
        if (c.source)
            op.AddPath(ShellFileOperation::kSourceList, (t / c.source).c_str());
        if (c.destination)
            op.AddPath(ShellFileOperation::kDestinationList, (t / c.destination).c_str());
        EXPECT_EQ(op.RunCopy(), c.expected) << (c.source ? c.source : "(none)");
    }
    WriteFile(t / "file", "x");
    ShellFileOperation blocked;
    blocked.AddPath(ShellFileOperation::kSourceList, (t / "file").c_str());
    // "file" is a regular file, so nothing can be created below it. Only a result other than 0 is
    // asked for, not a certain error number.
    blocked.AddPath(ShellFileOperation::kDestinationList, (t / "file/below").c_str());
    EXPECT_NE(blocked.RunCopy(), 0);
}
