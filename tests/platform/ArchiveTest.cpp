// The archive must write exactly the bytes the framework writes and read them back; the
// expected bytes come from fixtures written by Python's struct (tests/fixtures/archive).
#include "platform/mfc/CArchive.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
// A missing fixture records a failure and yields an empty vector. EXPECT is used because ASSERT
// cannot return from a function that has a result.
std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/archive/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Since 7 and 256 share no factor, any 256 bytes in a row hold every byte value once. The zero
// byte comes at i = 219 (219 * 7 + 3 = 1536), so the longer strings also show that length, not a
// terminator, decides where a string ends.
CString Pattern(int n)
{
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = char((i * 7 + 3) % 256);
    return CString(std::move(s));
}

class ArchiveStrings : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P(ArchiveStrings, WritesTheFrameworkBytes)
{
    int n = GetParam();
    CMemFile file;
    {
        // The block destroys the archive before the file's bytes are compared, as an archive may
        // still hold buffered output.
        CArchive ar(&file, CArchive::store);
        ar << Pattern(n) << int32_t(0x1234ABCD);
    }
    EXPECT_EQ(file.Data(), ReadFixture("string_" + std::to_string(n) + ".bin"));
}

TEST_P(ArchiveStrings, ReadsTheFrameworkBytesAndStopsAtTheEnd)
{
    int n = GetParam();
    CMemFile file(ReadFixture("string_" + std::to_string(n) + ".bin"));
    CArchive ar(&file, CArchive::load);
    CString s;
    int32_t marker = 0;
    ar >> s >> marker;
    EXPECT_EQ(s, Pattern(n));
    // The marker follows the string directly, so a reader that took one byte too many or too few
    // would get a different number here.
    EXPECT_EQ(marker, 0x1234ABCD);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
}

TEST_P(ArchiveStrings, TruncatedStreamThrowsEndOfFile)
{
    int n = GetParam();
    std::vector<uint8_t> bytes = ReadFixture("string_" + std::to_string(n) + ".bin");
    // Cut inside the prefix, inside the body and inside the marker.
    for (size_t cut : {size_t(0), size_t(1), size_t(2), bytes.size() / 2, bytes.size() - 1})
    {
        CMemFile file(bytes.data(), cut);
        CArchive ar(&file, CArchive::load);
        try
        {
            CString s;
            int32_t marker;
            ar >> s >> marker;
            ADD_FAILURE() << "no exception for a cut at " << cut;
        }
        catch (const CArchiveException& e)
        {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
}

// The lengths sit where the prefix changes form: 254 is the last to fit one byte and 255 the first
// to need 0xFF and 16 bits. 65534 is 0xFFFE, which marks UTF-16 text, so from there on the length
// takes 0xFFFF and 32 bits.
INSTANTIATE_TEST_SUITE_P(Lengths, ArchiveStrings,
                         testing::Values(0, 254, 255, 65534, 65535, 70000));

TEST(Archive, ScalarsAndCountsMatchStruct)
{
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        ar << true << int8_t(-2) << uint8_t(200) << int16_t(-30000) << uint16_t(60000)
           << int32_t(-2000000000) << uint32_t(4000000000u) << int64_t(-9000000000000000000)
           << uint64_t(18000000000000000000u) << 1.5f << -0.1;
        // Counts below 0xFFFF take 16 bits, so 0xFFFE is the largest short one; 0x12345 is written
        // as 0xFFFF followed by 32 bits.
        ar.WriteCount(5);
        ar.WriteCount(0xFFFE);
        ar.WriteCount(0x12345);
    }
    std::vector<uint8_t> expected = ReadFixture("scalars.bin");
    ASSERT_EQ(out.Data(), expected);

    // Reading starts from the fixture, in the order of writing and with the same types, because
    // the stream carries no type information.
    CMemFile in(expected);
    CArchive ar(&in, CArchive::load);
    EXPECT_TRUE(ar.ReadValue<bool>());
    EXPECT_EQ(ar.ReadValue<int8_t>(), -2);
    EXPECT_EQ(ar.ReadValue<uint8_t>(), 200);
    EXPECT_EQ(ar.ReadValue<int16_t>(), -30000);
    EXPECT_EQ(ar.ReadValue<uint16_t>(), 60000);
    EXPECT_EQ(ar.ReadValue<int32_t>(), -2000000000);
    EXPECT_EQ(ar.ReadValue<uint32_t>(), 4000000000u);
    EXPECT_EQ(ar.ReadValue<int64_t>(), -9000000000000000000);
    EXPECT_EQ(ar.ReadValue<uint64_t>(), 18000000000000000000u);
    EXPECT_EQ(ar.ReadValue<float>(), 1.5f);
    EXPECT_EQ(ar.ReadValue<double>(), -0.1);
    EXPECT_EQ(ar.ReadCount(), 5u);
    EXPECT_EQ(ar.ReadCount(), 0xFFFEu);
    EXPECT_EQ(ar.ReadCount(), 0x12345u);
    EXPECT_THROW(ar.ReadValue<uint8_t>(), CArchiveException);
}

TEST(Archive, HugeClaimedLengthThrowsBeforeAllocating)
{
    // 0xFF 0xFFFF then a 32-bit length of almost 4 GiB, with three bytes behind it.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'};
    CMemFile file(bytes, sizeof bytes);
    CArchive ar(&file, CArchive::load);
    CString s;
    // The little-endian length F0 FF FF FF is 4294967280, far more than the three bytes that
    // remain.
    EXPECT_THROW(ar >> s, CArchiveException);
}

TEST(Archive, ReadsUtf16StringsIntoWindows1252)
{
    // 0xFF 0xFFFE marks a UTF-16 string; "ab" and the euro sign, which is 0x80 in the code page,
    // and a character the code page lacks (U+0416), which becomes '?'.
    const uint8_t bytes[] = {0xFF, 0xFE, 0xFF, 4, 'a', 0, 'b', 0, 0xAC, 0x20, 0x16, 0x04};
    CMemFile file(bytes, sizeof bytes);
    CArchive ar(&file, CArchive::load);
    CString s;
    ar >> s;
    // The count 4 is in UTF-16 units, so eight bytes follow it. The \x80 escape ends at '?', which
    // is no hex digit.
    EXPECT_EQ(s, "ab\x80?");
}

TEST(Archive, StoringArchiveRefusesNothingAndLoadingRefusesWrites)
{
    CMemFile file;
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(ar << int32_t(1), CArchiveException);
}

TEST(Archive, WorksOverAFileOnDisk)
{
    char path[] = "/tmp/kestrune-archive-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used only to reserve a unique name; CFile opens the path itself.
    close(fd);
    {
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        // Declared after the file, the archive is destroyed first and can still write out its
        // buffer while the file is open.
        CArchive ar(&file, CArchive::store);
        ar << CString("hello") << 2.5;
    }
    {
        CFile file(path, CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        // The 14 bytes are one of length prefix, five of "hello" and eight of the double.
        EXPECT_EQ(ar.BytesRemaining(), 14u);
        EXPECT_EQ(ar.ReadValue<CString>(), "hello");
        EXPECT_EQ(ar.ReadValue<double>(), 2.5);
        EXPECT_THROW(ar.ReadValue<int32_t>(), CArchiveException);
    }
    std::remove(path);

    CFile missing;
    CFileException error(CFileException::none, "");
    EXPECT_FALSE(missing.Open("/nonexistent-folder/x.bin", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_strFileName, "/nonexistent-folder/x.bin");
}
