// The bitmap store with PNG images written by hand in Python (tests/fixtures/plugin/
// bitmap_record.py), which also reads the records the store writes and decodes their PNGs.
#include "engine/BitmapStore.h"

#include "engine/CSynth.h"
#include "gui/CVXBitmap.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "tests/files/FilesTestSupport.h"

#include <gtest/gtest.h>

namespace
{
std::string Script(const std::vector<std::string>& args)
{
    return filestest::RunScript("bitmap_record.py", args);
}

// Python's images, seeds 1, 2 and 3, each 4 x 3 pixels.
struct Images
{
    utilstest::TempFolder tmp;
    std::string png[3];
    Images()
    {
        for (int i = 0; i < 3; ++i)
        {
            png[i] = tmp / ("image" + std::to_string(i) + ".png");
            Script({"png", png[i], "4", "3", std::to_string(i + 1)});
        }
    }
};

struct RunModeScope
{
    explicit RunModeScope(int mode) : previous(GetRunMode()) { SetRunMode(mode); }
    ~RunModeScope()
    {
        SetRunMode(previous);
        SetBitmapReleaseFlag(false);
    }
    int previous;
};

void LoadRecord(BitmapStore& store, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    store.LoadBitmaps(ar, 156);
}

std::vector<uint8_t> RecordOf(const std::string& path)
{
    std::string s = utilstest::ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Save(BitmapStore& store)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    store.BeginSave();
    store.SaveBitmaps(ar);
    store.EndSave();
    return file.Data();
}

std::string ParseRecord(const utilstest::TempFolder& tmp, const std::vector<uint8_t>& record)
{
    utilstest::WriteFile(tmp / "saved.bin", std::string(record.begin(), record.end()));
    return Script({"parse", tmp / "saved.bin"});
}
} // namespace

TEST(BitmapStore, EqualImagesShareOneEntry)
{
    Images images;
    BitmapStore store;
    CVXBitmap* a = store.AddFromFile(CString(images.png[0]));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->m_pBitmap, nullptr);
    EXPECT_EQ(a->m_nWidth, 4u);
    EXPECT_EQ(a->m_nHeight, 3u);
    EXPECT_EQ(store.AddFromFile(CString(images.png[0])), a);
    EXPECT_EQ(a->m_nUseCount, 2);
    CVXBitmap* b = store.AddFromFile(CString(images.png[1]));
    EXPECT_NE(b, a);
    EXPECT_EQ(store.GetCount(), 2);
    EXPECT_EQ(store.IndexOf(b), 1);
    EXPECT_EQ(store.FindEqualBitmap(b->m_pBitmap), 1);
    EXPECT_EQ(store.GetDrawBitmapAt(0), a->m_pBitmap);
    EXPECT_EQ(store.AddShared(nullptr), nullptr);
    EXPECT_EQ(store.AddFromFile(CString(images.tmp / "absent.png")), nullptr);
    EXPECT_EQ(store.GetCount(), 2);
}

TEST(BitmapStore, OutOfRangeAndAbsentAnswers)
{
    Images images;
    BitmapStore store;
    CVXBitmap* a = store.AddFromFile(CString(images.png[0]));
    CVXBitmap other(CString(images.png[1]));
    EXPECT_EQ(store.IndexOf(&other), 0); // the same as the first entry
    EXPECT_EQ(store.AcquireAt(-1), nullptr);
    EXPECT_EQ(store.AcquireAt(1), nullptr);
    EXPECT_EQ(store.GetDrawBitmapAt(1), nullptr);
    EXPECT_EQ(store.FindEqualBitmap(other.m_pBitmap), -1);
    EXPECT_FALSE(store.Release(&other));
    EXPECT_EQ(a->m_nUseCount, 1);
    EXPECT_EQ(store.AcquireAt(0), a);
    EXPECT_EQ(a->m_nUseCount, 2);
}

TEST(BitmapStore, ReleaseKeepsOrDeletesByRunMode)
{
    struct Case
    {
        int runMode;
        bool releaseFlag;
        bool stays;
    };
    const Case cases[] = {{0, false, true}, {1, false, false}, {2, false, false}, {0, true, false}};
    Images images;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.runMode);
        RunModeScope mode(c.runMode);
        SetBitmapReleaseFlag(c.releaseFlag);
        BitmapStore store;
        CVXBitmap* a = store.AddFromFile(CString(images.png[0]));
        store.AcquireAt(0);
        EXPECT_FALSE(store.Release(a)); // count 2 -> 1
        EXPECT_TRUE(store.Release(a));
        EXPECT_EQ(store.GetCount(), c.stays ? 1 : 0);
        if (c.stays)
        {
            EXPECT_EQ(a->m_nUseCount, 0);
            EXPECT_EQ(store.AcquireAt(0), a);
        }
    }
}

TEST(BitmapStore, SaveLeavesUnusedEntriesOutAndEndSaveBringsThemBack)
{
    Images images;
    RunModeScope mode(0);
    BitmapStore store;
    CVXBitmap* used[3];
    for (int i = 0; i < 3; ++i)
        used[i] = store.AddFromFile(CString(images.png[i]));
    EXPECT_TRUE(store.Release(used[1]));
    const std::vector<uint8_t> record = Save(store);
    EXPECT_EQ(store.GetCount(), 3);
    EXPECT_EQ(store.IndexOf(used[1]), 1);

    Script({"record", images.tmp / "expected.bin", images.png[0], images.png[2]});
    const std::string expected = Script({"parse", images.tmp / "expected.bin"});
    EXPECT_EQ(ParseRecord(images.tmp, record), expected);
    EXPECT_EQ(expected.substr(0, 2), "2\n");
}

TEST(BitmapStore, LoadAppendsImagesAndSkipsEmptyOnes)
{
    Images images;
    Script({"record", images.tmp / "r.bin", images.png[0], "-", images.png[2]});
    BitmapStore store;
    LoadRecord(store, RecordOf(images.tmp / "r.bin"));
    ASSERT_EQ(store.GetCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(store.GetAt(i)->m_nUseCount, 0);
        EXPECT_EQ(store.GetAt(i)->m_nWidth, 4u);
    }
    CVXBitmap third(CString(images.png[2]));
    EXPECT_EQ(store.FindEqualBitmap(third.m_pBitmap), 1);
    Gdiplus::Color c;
    ASSERT_EQ(store.GetDrawBitmapAt(0)->GetPixel(3, 2, &c), Gdiplus::Ok);
    EXPECT_EQ(c.GetR(), (3 * 40 + 1) & 255);
    EXPECT_EQ(c.GetG(), (2 * 50) & 255);
    EXPECT_EQ(c.GetB(), ((3 + 2) * 20 + 1) & 255);
    // Loaded entries are unused until a component acquires them.
    EXPECT_EQ(ParseRecord(images.tmp, Save(store)), "0\n");
    store.PurgeUnused(true);
    EXPECT_EQ(store.GetCount(), 0);
}

TEST(BitmapStore, AnImageThatCannotBeDecodedIsAnEntryWithoutPixels)
{
    Images images;
    Script({"record", images.tmp / "r.bin", "junk", images.png[1]});
    BitmapStore store;
    LoadRecord(store, RecordOf(images.tmp / "r.bin"));
    ASSERT_EQ(store.GetCount(), 2);
    EXPECT_EQ(store.GetAt(0)->m_pBitmap, nullptr);
    store.AcquireAt(0);
    store.AcquireAt(1);
    Script({"record", images.tmp / "expected.bin", "-", images.png[1]});
    EXPECT_EQ(ParseRecord(images.tmp, Save(store)), Script({"parse", images.tmp / "expected.bin"}));
}

// An image length from the record is checked against the bytes left before it is allocated.
TEST(BitmapStore, ImpossibleLengthsRaiseTheArchiveException)
{
    const std::vector<std::vector<uint8_t>> records = {
        {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}, // 2 GiB announced, 3 bytes there
        {1, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 1, 2, 3}, // negative
        {2, 0, 0, 0, 0, 0, 0, 0},                      // the second length is missing
        {1, 0},                                        // the count is cut
    };
    for (const auto& record : records)
    {
        BitmapStore store;
        EXPECT_THROW(LoadRecord(store, record), CArchiveException);
        EXPECT_EQ(store.GetCount(), 0);
    }
}

TEST(BitmapStore, EveryEngineOwnsOneAndTheProcessHasAShared)
{
    CSynth a, b;
    EXPECT_NE(&a.GetBitmapStore(), &b.GetBitmapStore());
    EXPECT_EQ(a.GetBitmapStore().GetCount(), 0);
    EXPECT_EQ(&SharedBitmapStore(), &SharedBitmapStore());
}
