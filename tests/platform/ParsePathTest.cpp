// Stored paths split into drive, directory, title and extension; relative paths resolved;
// arguments split into records; the mapping of a stored path to the file system.
#include "platform/files/CParsePath.h"
#include "tests/support/TestPaths.h"

#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
struct SplitCase
{
    const char* text;
    bool folder;
    const char* drive;
    const char* directory;
    const char* title;
    const char* extension;
    bool relative;
};

constexpr SplitCase kSplitCases[] = {
    {"C:\\Music\\song.wav", false, "C:", "\\Music\\", "song", "wav", false},
    {"sub/data.txt", false, "", "sub\\", "data", "txt", true},
    {"data.txt", false, "", "", "data", "txt", false},
    {"/data.txt", false, "", "\\", "data", "txt", false},
    {"C:\\A\\My.Folder", true, "C:", "\\A\\My.Folder\\", "", "", false},
    {"x", true, "", "x\\", "", "", false},
    {"archive.tar.gz", false, "", "", "archive.tar", "gz", false},
    {"C:\\x\\.txt", false, "C:", "\\x\\", "", "", false},
    {"\"C:\\a b\\c.d\"", false, "C:", "\\a b\\", "c", "d", false},
    {"", false, "", "", "", "", false},
    {"C:rel\\f", false, "C:", "rel\\", "f", "", true},
};

TEST(ParsePath, SplitsTheTableOfPaths)
{
    for (const SplitCase& c : kSplitCases)
    {
        CParsePath p(c.text, c.folder);
        EXPECT_EQ(p.GetSource(), c.text);
        EXPECT_EQ(p.GetDrive(), c.drive) << c.text;
        EXPECT_EQ(p.GetDirectory(), c.directory) << c.text;
        EXPECT_EQ(p.GetTitle(), c.title) << c.text;
        EXPECT_EQ(p.GetRawExtension(), c.extension) << c.text;
        EXPECT_EQ(p.IsRelative(), c.relative) << c.text;
    }
    CParsePath song("C:\\Music\\song.wav");
    EXPECT_EQ(song.GetFolder(), "C:\\Music\\");
    EXPECT_EQ(song.GetFileName(), "song.wav");
    EXPECT_EQ(song.GetExtension(), ".wav");
    EXPECT_EQ(song.GetPath(), "C:\\Music\\song.wav");
    EXPECT_EQ(CParsePath("data.txt").GetFolder(), "");
}

TEST(ParsePath, ResolvesRelativePathsAgainstABase)
{
    struct Case
    {
        const char* path;
        const char* base;
        const char* absolute;
    } cases[] = {
        {"sub/data.txt", "C:\\Base", "C:\\Base\\sub\\data.txt"},
        {"..\\x.txt", "C:\\Base\\In", "C:\\Base\\x.txt"},
        {"..\\x.txt", "C:\\Base\\In\\", "C:\\Base\\x.txt"},
        {".\\a\\.\\b\\..\\c.txt", "C:\\B", "C:\\B\\a\\c.txt"},
        {"..\\..\\..\\x.txt", "C:\\B", "C:\\x.txt"},
        {"..\\x.txt", "/home/u/proj", "\\home\\u\\x.txt"},
        {"sub\\x.txt", "", ""},
        {"C:\\abs\\x.txt", "C:\\B", ""},
        {"data.txt", "C:\\B", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CParsePath(c.path).GetAbsolutePath(c.base), c.absolute) << c.path;
}

TEST(ParsePath, SplitsFolders)
{
    CParsePath a("C:\\a\\b\\f.txt");
    EXPECT_EQ(a.GetFolderParts(), (std::vector<CString>{"a", "b"}));
    EXPECT_EQ(a.GetFolderPart(-1), "\\a\\b\\");
    EXPECT_EQ(a.GetFolderPart(1), "b");
    EXPECT_EQ(a.GetFolderPart(2), "");
    CParsePath network("\\\\srv\\share\\f.txt");
    EXPECT_EQ(network.GetFolderParts(), (std::vector<CString>{"srv", "share"}));
    // A rooted path without a drive skips its one backslash, not the first letter of its
    // first folder.
    CParsePath rooted("/home/u/f.txt");
    EXPECT_EQ(rooted.GetFolderParts(), (std::vector<CString>{"home", "u"}));
    CParsePath relative("x\\\\y\\f");
    EXPECT_EQ(relative.GetFolderParts(), (std::vector<CString>{"x", "", "y"}));
    EXPECT_TRUE(CParsePath("f").GetFolderParts().empty());
}

TEST(ParsePath, SplitsArguments)
{
    CParsePath p("\"C:\\Program Files\\x.exe\" /a x -b \"c d\" /e", false, true);
    EXPECT_EQ(p.GetPath(), "C:\\Program Files\\x.exe");
    EXPECT_EQ(p.GetArgument(-1), "/a x -b \"c d\" /e");
    const std::vector<CParsePath::CArgument>& args = p.GetArguments();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].m_switch, '/');
    EXPECT_EQ(args[0].m_name, "a");
    EXPECT_EQ(args[0].m_value, "x");
    EXPECT_EQ(args[1].m_switch, '-');
    EXPECT_EQ(args[1].m_name, "b");
    EXPECT_EQ(args[1].m_value, "c d");
    EXPECT_EQ(args[2].m_switch, '/');
    EXPECT_EQ(args[2].m_name, "e");
    EXPECT_EQ(args[2].m_value, "");
    EXPECT_EQ(p.GetArgument(1, true), "b");
    EXPECT_EQ(p.GetArgument(1), "c d");
    EXPECT_EQ(p.GetArgument(5), "");
    EXPECT_EQ(p.GetPath(true), "C:\\Program Files\\x.exe/a x -b \"c d\" /e");

    // A value without a switch has no name, and the switch character carries over.
    CParsePath q("x.exe v -n w", false, true);
    ASSERT_EQ(q.GetArguments().size(), 2u);
    EXPECT_EQ(q.GetArguments()[0].m_name, "");
    EXPECT_EQ(q.GetArguments()[0].m_switch, '/');
    EXPECT_EQ(q.GetArguments()[1].m_switch, '-');

    CParsePath::CArgument a;
    a.SetName("/-x y");
    EXPECT_EQ(a.m_switch, '-');
    EXPECT_EQ(a.m_name, "xy");
    a.m_value = "p q";
    EXPECT_EQ(a.GetText(), " -xy \"p q\"");
}

TEST(ParsePath, LongTextsParseWhole)
{
    std::string folder = "C:";
    for (int i = 0; i < 40; ++i)
        folder += "\\folder" + std::to_string(i);
    const std::string name(300, 'n');
    const std::string text = folder + "\\" + name + ".extension";
    ASSERT_GT(text.size(), 260u);
    CParsePath p{CString(text)};
    EXPECT_EQ(p.GetDrive(), "C:");
    EXPECT_EQ(p.GetDirectory().Str(), folder.substr(2) + "\\");
    EXPECT_EQ(p.GetTitle().Str(), name);
    EXPECT_EQ(p.GetRawExtension(), "extension");
    EXPECT_EQ(p.GetPath().Str(), text);
    EXPECT_EQ(p.GetFolderParts().size(), 40u);
    CParsePath rel{CString("..\\" + name)};
    EXPECT_EQ(rel.GetAbsolutePath(CString(folder)).Str(),
              folder.substr(0, folder.rfind('\\')) + "\\" + name);
}

// Python's ntpath splits the same texts into the same drive, folder and name.
TEST(ParsePath, AgreesWithNtpath)
{
    const std::vector<std::string> paths = {
        "C:\\Music\\song.wav", "sub/data.txt",
        "C:/a/b/c.d.e",        "\\x\\y",
        "D:name.ext",          "a\\b\\c",
        "archive.tar.gz",      "C:\\" + std::string(280, 'q') + "\\" + std::string(10, 'r') + ".s",
    };
    std::vector<std::string> args{KESTRUNE_FIXTURES + "/paths/ntpath_split.py"};
    args.insert(args.end(), paths.begin(), paths.end());
    kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    for (const std::string& path : paths)
    {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << path;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');)
            f.push_back(x);
        f.resize(5);
        CParsePath p{CString(path)};
        EXPECT_EQ(p.GetDrive().Str(), f[0]) << path;
        std::string folder = p.GetFolder().Str();
        while (folder.size() > size_t(p.GetDrive().GetLength()) + 1 && folder.back() == '\\')
            folder.pop_back();
        std::string head = f[1];
        for (char& c : head)
            if (c == '/')
                c = '\\';
        EXPECT_EQ(folder, head) << path;
        EXPECT_EQ(p.GetFileName().Str(), f[2]) << path;
        EXPECT_EQ(p.GetTitle().Str(), f[3]) << path;
        EXPECT_EQ(p.GetExtension().Str(), f[4]) << path;
    }
}

TEST(ParsePath, StoredPathsMapOnlyWhenAbsolutePosix)
{
    EXPECT_EQ(kestrune::StoredPathToNative("/tmp/a b/x.txt"), "/tmp/a b/x.txt");
    EXPECT_EQ(kestrune::StoredPathToNative("\\tmp\\sub\\x.txt"), "/tmp/sub/x.txt");
    EXPECT_EQ(kestrune::StoredPathToNative("/tmp/caf\xe9"), "/tmp/caf\xc3\xa9");
    EXPECT_EQ(kestrune::StoredPathToNative("C:\\x\\notes.txt"), "");
    EXPECT_EQ(kestrune::StoredPathToNative("\\\\srv\\share\\x"), "");
    EXPECT_EQ(kestrune::StoredPathToNative("sub\\x.txt"), "");
    EXPECT_EQ(kestrune::StoredPathToNative(""), "");
}
} // namespace
