// Text file load and save: Python-written fixtures come back byte for byte (as blocks of 100
// bytes cut at a zero byte), saves compare equal with cmp, names reach the file system as
// UTF-8, and folders, FIFOs and unreadable files fire nothing and never block.
#include "components/strings/CInstTextFile.h"
#include "components/strings/StringArrayRecord.h"
#include "engine/CSynth.h"
#include "platform/text/Win1252.h"
#include "tests/strings/StringsTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace stringstest;
using utilstest::TempFolder;

CString Stored(const std::string& utf8Path)
{
    return CString(kestrune::Utf8ToWin1252(utf8Path));
}

struct Loader
{
    explicit Loader(TestEngine& t)
    {
        load = Make<CInstTextLoad>(t, 288);
        path = Feed(t, load, 0, kString);
        text = Drain(t, load, 0, kString);
        fired = Drain(t, load, 1, kTrigger);
    }
    bool Load(const CString& p)
    {
        path->s = p;
        const int before = fired->triggers;
        load->L2R_TriggerId(1, 1);
        return fired->triggers > before;
    }
    CInstTextLoad* load;
    TestSource* path;
    TestSink* text;
    TestSink* fired;
};

std::vector<std::pair<std::string, std::string>> MakeFixtures(const TempFolder& dir)
{
    kestrune::ChildProcessResult r = kestrune::RunChildProcess(
        "/usr/bin/python3",
        {KESTRUNE_FIXTURES + "/text_files/make_text_files.py", dir.Path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::pair<std::string, std::string>> files;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
    {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            files.emplace_back(FromHex(line.substr(0, tab)), FromHex(line.substr(tab + 1)));
    }
    EXPECT_EQ(files.size(), 8u);
    return files;
}

TEST(TextFile, LoadsPythonWrittenFilesByteForByte)
{
    TempFolder dir;
    TestEngine t;
    Loader loader(t);
    for (const auto& [name, expected] : MakeFixtures(dir))
    {
        loader.load->m_text = "previous";
        EXPECT_TRUE(loader.Load(Stored(dir / name))) << name;
        EXPECT_EQ(loader.text->PullString().Str(), expected) << name;
    }
    // A stored path with backslashes, and the Windows-1252 e acute of a UTF-8 file name.
    std::string stored = (dir / "caf\xc3\xa9.txt");
    for (char& c : stored)
        if (c == '/')
            c = '\\';
    EXPECT_TRUE(loader.Load(Stored(stored)));
    EXPECT_EQ(loader.text->PullString(), "named in UTF-8");
}

TEST(TextFile, RelativeNamesAreTakenInTheSchematicFolder)
{
    TempFolder dir;
    utilstest::WriteFile(dir / "notes.txt", "beside");
    utilstest::WriteFile(dir / "sub/notes.txt", "below");
    TestEngine t;
    t.engine.SetSchematicPath(Stored(dir / "song.dat"));
    Loader loader(t);
    EXPECT_TRUE(loader.Load("notes.txt"));
    EXPECT_EQ(loader.text->PullString(), "beside");
    EXPECT_TRUE(loader.Load("sub\\notes.txt"));
    EXPECT_EQ(loader.text->PullString(), "below");
    EXPECT_TRUE(loader.Load("sub\\..\\notes.txt"));
    EXPECT_EQ(loader.text->PullString(), "beside");
    // A drive-letter path opens nothing; an unlinked path tries the folder itself.
    EXPECT_FALSE(loader.Load("C:\\x\\notes.txt"));
    EXPECT_FALSE(loader.Load(""));
    EXPECT_FALSE(loader.Load("missing.txt"));
    EXPECT_EQ(loader.text->PullString(), "beside");
    EXPECT_EQ(kestrune::ResolveTextPath("C:\\x\\notes.txt", nullptr), "C:\\x\\notes.txt");
}

TEST(TextFile, FoldersFifosAndUnreadableFilesFireNothingAndNeverBlock)
{
    TempFolder dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TestEngine t;
    Loader loader(t);
    loader.load->m_text = "kept";
    EXPECT_FALSE(loader.Load(Stored(dir.Path().string())));
    EXPECT_FALSE(loader.Load(Stored(fifo)));
    // Open succeeds, every read fails: an I/O error after the open fires nothing.
    EXPECT_FALSE(loader.Load("/proc/self/mem"));
    const std::string locked = dir / "locked.txt";
    utilstest::WriteFile(locked, "secret");
    ::chmod(locked.c_str(), 0);
    if (::access(locked.c_str(), R_OK) != 0) // root reads it anyway
        EXPECT_FALSE(loader.Load(Stored(locked)));
    EXPECT_EQ(loader.text->PullString(), "kept");
}

TEST(TextFile, FilesAboveTheCapAreRefused)
{
    TempFolder dir;
    const std::string big = dir / "big.txt";
    {
        std::ofstream f(big, std::ios::binary);
        f.seekp(kestrune::kMaxTextFileBytes);
        f.put('x');
    }
    TestEngine t;
    Loader loader(t);
    EXPECT_FALSE(loader.Load(Stored(big)));
}

TEST(TextFile, SavesCompareEqualAndReplaceTheFileWhole)
{
    TempFolder dir;
    TestEngine t;
    CInst* save = Make(t, 287);
    TestSource* text = Feed(t, save, 0, kString);
    TestSource* path = Feed(t, save, 1, kString);
    TestSink* fired = Drain(t, save, 0, kTrigger);
    std::string bytes;
    for (int i = 1; i < 256; ++i)
        bytes += static_cast<char>(i);
    bytes += "\r\nCR\rLF\nend";
    struct Case
    {
        std::string file;
        std::string content;
    } cases[] = {{"plain.txt", bytes}, {"new/deeper/made.txt", "made"}, {"caf\xc3\xa9.txt", ""}};
    for (const Case& c : cases)
    {
        text->s = CString(c.content);
        path->s = Stored(dir / c.file);
        const int before = fired->triggers;
        save->L2R_TriggerId(1, 2);
        EXPECT_EQ(fired->triggers, before + 1) << c.file;
        utilstest::WriteFile(dir / "expected", c.content);
        const std::string cmp = "cmp -s '" + (dir / "expected") + "' '" + (dir / c.file) + "'";
        EXPECT_EQ(std::system(cmp.c_str()), 0) << c.file;
    }
    // Saving over an existing file replaces it; a failed save (the target is a folder that
    // holds a file) fires nothing and leaves no temporary file behind.
    text->s = "second";
    path->s = Stored(dir / "plain.txt");
    save->L2R_TriggerId(2, 2);
    EXPECT_EQ(utilstest::ReadFile(dir / "plain.txt"), "second");
    utilstest::WriteFile(dir / "busy/inside", "x");
    path->s = Stored(dir / "busy");
    const int before = fired->triggers;
    save->L2R_TriggerId(3, 2);
    EXPECT_EQ(fired->triggers, before);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        entries += e.path().filename().string().find(".~") != std::string::npos;
    EXPECT_EQ(entries, 0);
    // A drive-letter path writes nothing.
    path->s = "C:\\x.txt";
    save->L2R_TriggerId(4, 2);
    EXPECT_EQ(fired->triggers, before);
}
} // namespace
