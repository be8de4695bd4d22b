// The document container against zips made and checked by Python's zipfile
// (tests/fixtures/plugin/zip_document.py): any first entry is read whole in both modes; what
// we store is one deflated "schematic.qtv" (or the plain stream when that is smaller). Sizes
// stated by the zip are not believed, and a failed store is reported.
#include "plugin/SchematicDocument.h"

#include "platform/msgbox/MessageSink.h"
#include "tests/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using filestest::Pattern;

namespace
{
// The data of zip_document.py's entries.
std::vector<uint8_t> ZipData(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((i * 31 + (i >> 8)) & 255);
    return out;
}

void MakeZip(const std::string& out, size_t size, std::vector<std::string> options = {})
{
    options.insert(options.begin(), {"make", out, std::to_string(size)});
    filestest::RunScript("zip_document.py", options);
}

bool PythonChecks(const utilstest::TempFolder& tmp, const std::vector<uint8_t>& zip,
                  const std::vector<uint8_t>& expected, bool scrambled = false)
{
    utilstest::WriteFile(tmp / "check.zip", std::string(zip.begin(), zip.end()));
    utilstest::WriteFile(tmp / "expected", std::string(expected.begin(), expected.end()));
    std::vector<std::string> args{"check", tmp / "check.zip", tmp / "expected"};
    if (scrambled)
        args.push_back("scrambled");
    return filestest::RunScript("zip_document.py", args) == "ok\n";
}

// Everything the document's archive gives, to its end.
std::vector<uint8_t> ReadAll(SchematicDocument& doc)
{
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    while (uint32_t n = doc.GetArchive().Read(buffer, sizeof buffer))
        out.insert(out.end(), buffer, buffer + n);
    return out;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::string s = utilstest::ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void StoreThrough(SchematicDocument& doc, const std::vector<uint8_t>& plain)
{
    doc.GetArchive().Write(plain.data(), plain.size());
}

struct LimitScope
{
    explicit LimitScope(size_t bytes) : previous(SchematicDocument::SetMaxUnpackedBytes(bytes)) {}
    ~LimitScope() { SchematicDocument::SetMaxUnpackedBytes(previous); }
    size_t previous;
};
} // namespace

TEST(SchematicDocument, ReadsTheFirstEntryWhateverItsNameInBothModes)
{
    struct Case
    {
        size_t size;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {5000, {}}, {5000, {"name=other.bin", "stored"}}, {3000, {"name=first.qtv", "second"}},
        {0, {}},    {SchematicDocument::kChunkBytes, {}}, {2500000, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size) + (c.options.empty() ? "" : " " + c.options[0]));
        utilstest::TempFolder tmp;
        MakeZip(tmp / "doc.zip", c.size, c.options);
        {
            SchematicDocument doc(CString(tmp / "doc.zip"), true);
            EXPECT_TRUE(doc.IsValid());
            EXPECT_TRUE(doc.GetArchive().IsLoading());
            EXPECT_EQ(ReadAll(doc), ZipData(c.size));
        }
        std::vector<uint8_t> zip = FileBytes(tmp / "doc.zip");
        CMemFile target(zip.data(), zip.size());
        SchematicDocument doc(&target, true, false);
        EXPECT_TRUE(doc.IsValid());
        EXPECT_EQ(ReadAll(doc), ZipData(c.size));
        EXPECT_TRUE(doc.Close());
    }
}

TEST(SchematicDocument, ScrambledMemoryZipIsUnscrambledFromTheZipsFirstByte)
{
    utilstest::TempFolder tmp;
    MakeZip(tmp / "doc.zip", 4000, {"scrambled"});
    std::vector<uint8_t> zip = FileBytes(tmp / "doc.zip");
    CMemFile target(zip.data(), zip.size());
    SchematicDocument doc(&target, true, true);
    EXPECT_EQ(ReadAll(doc), ZipData(4000));
}

TEST(SchematicDocument, NotAZipLeavesTheStreamEmpty)
{
    utilstest::TempFolder tmp;
    utilstest::WriteFile(tmp / "plain.bin", "plain stream, not a zip");
    kestrune::MessageCapture messages;
    SchematicDocument fromPath(CString(tmp / "plain.bin"), true);
    EXPECT_FALSE(fromPath.IsValid());
    EXPECT_THROW(fromPath.GetArchive().ReadValue<int16_t>(), CArchiveException);
    SchematicDocument missing(CString(tmp / "absent.zip"), true);
    EXPECT_THROW(missing.GetArchive().ReadValue<int16_t>(), CArchiveException);
    CMemFile target("PK junk", 7);
    SchematicDocument fromMemory(&target, true, false);
    EXPECT_THROW(fromMemory.GetArchive().ReadValue<int16_t>(), CArchiveException);
    SchematicDocument none(static_cast<CFile*>(nullptr), true, false);
    EXPECT_THROW(none.GetArchive().ReadValue<int16_t>(), CArchiveException);
}

// A zip bomb unpacks only up to the limit; the stream then stays empty, with a message.
TEST(SchematicDocument, UnpackingStopsAtTheLimit)
{
    utilstest::TempFolder tmp;
    MakeZip(tmp / "bomb.zip", 5000000, {"zeros"});
    LimitScope limit(3000000);
    kestrune::MessageCapture messages;
    SchematicDocument doc(CString(tmp / "bomb.zip"), true);
    EXPECT_FALSE(doc.IsValid());
    EXPECT_TRUE(ReadAll(doc).empty());
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].Find("more than 3000000 bytes"), -1) << messages.Texts()[0];
    EXPECT_FALSE(doc.Close());
}

// The stated size is not believed: a bigger one gives what the data really holds, a smaller
// one fails the check sum.
TEST(SchematicDocument, AStatedSizeThatLiesIsNotBelieved)
{
    utilstest::TempFolder tmp;
    MakeZip(tmp / "big.zip", 5000, {"state_size=2147483000"});
    kestrune::MessageCapture messages;
    {
        SchematicDocument doc(CString(tmp / "big.zip"), true);
        EXPECT_EQ(ReadAll(doc), ZipData(5000));
    }
    EXPECT_TRUE(messages.Texts().empty());
    MakeZip(tmp / "small.zip", 5000, {"state_size=10"});
    SchematicDocument doc(CString(tmp / "small.zip"), true);
    EXPECT_FALSE(doc.IsValid());
    EXPECT_TRUE(ReadAll(doc).empty());
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].Find("check sum"), -1) << messages.Texts()[0];
}

TEST(SchematicDocument, StoresOneDeflatedEntryInAFile)
{
    utilstest::TempFolder tmp;
    const std::vector<uint8_t> plain = ZipData(300000);
    {
        SchematicDocument doc(CString(tmp / "out.zip"), false);
        EXPECT_TRUE(doc.GetArchive().IsStoring());
        StoreThrough(doc, plain);
        EXPECT_FALSE(std::filesystem::exists(tmp / "out.zip")); // only at the close
        EXPECT_TRUE(doc.Close());
    }
    EXPECT_TRUE(SchematicDocument::IsZipFile(CString(tmp / "out.zip")));
    EXPECT_TRUE(PythonChecks(tmp, FileBytes(tmp / "out.zip"), plain));
    SchematicDocument back(CString(tmp / "out.zip"), true);
    EXPECT_EQ(ReadAll(back), plain);
}

// A store that cannot be made says so and answers false, instead of losing the file quietly.
TEST(SchematicDocument, AFailedStoreIsReported)
{
    utilstest::TempFolder tmp;
    kestrune::MessageCapture messages;
    SchematicDocument doc(CString(tmp / "no/such/folder/out.zip"), false);
    StoreThrough(doc, ZipData(1000));
    EXPECT_FALSE(doc.Close());
    EXPECT_FALSE(doc.IsValid());
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].Find("could not be saved"), -1) << messages.Texts()[0];
    EXPECT_FALSE(doc.Close()); // once only
    EXPECT_EQ(messages.Texts().size(), 1u);
}

TEST(SchematicDocument, MemoryTargetGetsTheZipOnlyWhenItIsSmaller)
{
    struct Case
    {
        std::vector<uint8_t> plain;
        bool zipped;
        bool scrambled;
    };
    const Case cases[] = {
        {ZipData(100000), true, false}, {ZipData(100000), true, true},
        {Pattern(1000), false, false}, // deflate cannot shrink it
        {Pattern(1000), false, true},   {{}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.plain.size()) + (c.scrambled ? " scrambled" : ""));
        utilstest::TempFolder tmp;
        CMemFile target(100000u);
        {
            SchematicDocument doc(&target, false, c.scrambled);
            StoreThrough(doc, c.plain);
        }
        EXPECT_EQ(target.GetPosition(), target.GetLength());
        if (!c.zipped)
        {
            EXPECT_EQ(target.Data(), c.plain);
            EXPECT_FALSE(SchematicDocument::IsZipStream(&target));
            continue;
        }
        EXPECT_LT(target.GetLength(), c.plain.size());
        EXPECT_EQ(SchematicDocument::IsZipStream(&target), !c.scrambled);
        EXPECT_TRUE(PythonChecks(tmp, target.Data(), c.plain, c.scrambled));
        target.Seek(0, CFile::begin);
        SchematicDocument back(&target, true, c.scrambled);
        EXPECT_EQ(ReadAll(back), c.plain);
    }
}

TEST(SchematicDocument, ZipTestsLookAtTheFirstTwoBytes)
{
    utilstest::TempFolder tmp;
    utilstest::WriteFile(tmp / "pk", "PK\x03\x04");
    utilstest::WriteFile(tmp / "p", "P");
    utilstest::WriteFile(tmp / "plain", "plain");
    EXPECT_TRUE(SchematicDocument::IsZipFile(CString(tmp / "pk")));
    EXPECT_FALSE(SchematicDocument::IsZipFile(CString(tmp / "p")));
    EXPECT_FALSE(SchematicDocument::IsZipFile(CString(tmp / "plain")));
    EXPECT_FALSE(SchematicDocument::IsZipFile(CString(tmp / "absent")));
    EXPECT_FALSE(SchematicDocument::IsZipStream(nullptr));
    CMemFile zip("PKxyz", 5);
    zip.Seek(3, CFile::begin);
    EXPECT_TRUE(SchematicDocument::IsZipStream(&zip));
    EXPECT_EQ(zip.GetPosition(), 0u);
    CMemFile shortFile("P", 1);
    EXPECT_FALSE(SchematicDocument::IsZipStream(&shortFile));
    EXPECT_EQ(shortFile.GetPosition(), 0u);
}
