// Paths, files and toolbox module folders, on temporary trees.
#include "platform/files/PathUtils.h"

#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using utilstest::TempFolder;
using utilstest::WriteFile;

TEST(PathUtils, FolderAndFileNameOfPath)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\Modules\\Synth.hom", "C:\\Modules", "Synth.hom"},
        {"/home/u/Synth.hom", "/home/u", "Synth.hom"},
        {"a/b\\c", "a/b", "c"}, // both separators count
        {"Synth.hom", "", "Synth.hom"},
        {"folder\\", "folder", ""},
        {"folder/", "folder", ""},
        {"/x", "", "x"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << c.path;
    }
}

TEST(PathUtils, CutFileExtensionCutsAtTheLastDotAnywhere)
{
    struct Case
    {
        const char* path;
        const char* rest;
        const char* extension;
    } cases[] = {
        {"dir/name.hom", "dir/name", ".hom"},
        {"x.tar.gz", "x.tar", ".gz"},
        {"my.folder/README", "my", ".folder/README"}, // the dot in the folder name is the last one
        {"noext", "noext", ""},
        {".", "", "."},
    };
    for (const Case& c : cases)
    {
        CString path = c.path;
        EXPECT_EQ(CutFileExtension(path), c.extension) << c.path;
        EXPECT_EQ(path, c.rest) << c.path;
    }
}

TEST(PathUtils, AddTrailingBackslash)
{
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("a"), "a/");
    EXPECT_EQ(AddTrailingBackslash("a/"), "a/");
    EXPECT_EQ(AddTrailingBackslash("a\\"), "a\\");
}

TEST(PathUtils, UniqueNameForANameWithAColonGetsSuffixTwo)
{
    TempFolder t;
    WriteFile(t / "ab.hom", "");
    WriteFile(t / "ab-1.hom", "");
    CString name = "a:b";
    MakeUniqueFilePath(t.Path().c_str(), name, ".hom");
    EXPECT_EQ(name, "ab-2");

    CString free = "x?y";
    MakeUniqueFilePath(t.Path().c_str(), free, ".hom");
    EXPECT_EQ(free, "xy");
}

TEST(PathUtils, FileExistsWithWildcards)
{
    TempFolder t;
    WriteFile(t / "f[1].txt", "");
    WriteFile(t / "g1.txt", "");
    fs::create_directory(t / "sub");
    EXPECT_TRUE(FileExists((t / "f[1].txt").c_str()));
    EXPECT_TRUE(FileExists((t / "sub").c_str()));
    EXPECT_FALSE(FileExists((t / "missing").c_str()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(FileExists((t / "*.txt").c_str()));
    EXPECT_TRUE(FileExists((t / "g?.txt").c_str()));
    EXPECT_TRUE(FileExists((t / "f[1]*").c_str()));  // '[' is no wildcard here
    EXPECT_FALSE(FileExists((t / "g[1]*").c_str())); // so it does not match g1.txt
    EXPECT_FALSE(FileExists((t / "*.hom").c_str()));
}

TEST(PathUtils, CreateFolderPathAnswersWhetherTheFolderExisted)
{
    TempFolder t;
    CString path = (t / "a/b/c").c_str();
    EXPECT_FALSE(CreateFolderPath(path));
    EXPECT_TRUE(fs::is_directory(t / "a/b/c"));
    EXPECT_TRUE(CreateFolderPath(path));
}

TEST(PathUtils, CopyFolderRecursiveKeepsOrReplacesExistingFiles)
{
    TempFolder t;
    WriteFile(t / "src/top.txt", "new top");
    WriteFile(t / "src/sub/deep/file.bin", std::string("a\0b", 3));
    WriteFile(t / "dst/top.txt", "old top");
    CString src = (t / "src").c_str(), dst = (t / "dst").c_str();

    EXPECT_TRUE(CopyFolderRecursive(src, dst, false));
    EXPECT_EQ(utilstest::ReadFile(t / "dst/top.txt"), "old top");
    EXPECT_EQ(utilstest::ReadFile(t / "dst/sub/deep/file.bin"), std::string("a\0b", 3));

    EXPECT_TRUE(CopyFolderRecursive(src, dst, true));
    EXPECT_EQ(utilstest::ReadFile(t / "dst/top.txt"), "new top");

    EXPECT_FALSE(CopyFolderRecursive((t / "missing").c_str(), dst, true));
}

TEST(PathUtils, CanOpenFileDenyWrite)
{
    TempFolder t;
    WriteFile(t / "file", "x");
    EXPECT_TRUE(CanOpenFileDenyWrite((t / "file").c_str()));
    EXPECT_FALSE(CanOpenFileDenyWrite(t.Path().c_str())); // a folder is no file
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(CanOpenFileDenyWrite((t / "fifo").c_str())); // and opening a pipe must not hang
    try
    {
        CanOpenFileDenyWrite((t / "missing").c_str());
        ADD_FAILURE() << "no exception";
    }
    catch (const CString& text)
    {
        EXPECT_EQ(text, "Assumed existing file, actually doesn't exist");
    }
    if (::geteuid() != 0)
    {
        ::chmod((t / "file").c_str(), 0);
        EXPECT_FALSE(CanOpenFileDenyWrite((t / "file").c_str()));
    }
}

TEST(PathUtils, ReadFileToBuffer)
{
    TempFolder t;
    WriteFile(t / "file", "hello world");
    CString path = (t / "file").c_str();
    char buffer[64] = {};
    int32_t length = 5;
    ReadFileToBuffer(path, buffer, length);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    length = sizeof buffer;
    ReadFileToBuffer(path, buffer, length);
    EXPECT_EQ(length, 11);
    EXPECT_EQ(std::string(buffer, 11), "hello world");

    struct Refused
    {
        CString path;
        char* buffer;
        int32_t length;
    } refused[] = {
        {path, nullptr, 10},
        {path, buffer, 0},
        {path, buffer, -3},
        {(t / "missing").c_str(), buffer, 10},
        {t.Path().c_str(), buffer, 10},
    };
    for (Refused& r : refused)
    {
        ReadFileToBuffer(r.path, r.buffer, r.length);
        EXPECT_EQ(r.length, -1) << r.path.GetString();
    }
}

TEST(PathUtils, FreeSpaceSaturatesAtTheLargestInt)
{
    struct Case
    {
        uint64_t bytes;
        int32_t kib;
        int32_t mib;
        float gib;
    } cases[] = {
        {0, 0, 0, 0.0f},
        {1023, 0, 0, 0.0f},
        {3ull << 30, 3 << 20, 3 << 10, 3.0f},
        {(2ull << 40) - 1024, INT32_MAX, INT32_MAX / 1024, float(INT32_MAX / 1048576.0)}, // 2 TiB
        {3ull << 40, INT32_MAX, INT32_MAX / 1024, float(INT32_MAX / 1048576.0)},          // 3 TiB
    };
    for (const Case& c : cases)
    {
        int32_t kib = -1, mib = -1;
        float gib = -1;
        FreeSpaceToUnits(c.bytes, kib, mib, gib);
        EXPECT_EQ(kib, c.kib) << c.bytes;
        EXPECT_EQ(mib, c.mib) << c.bytes;
        EXPECT_FLOAT_EQ(gib, c.gib) << c.bytes;
    }
}

TEST(PathUtils, GetFreeDiskSpaceAgreesWithPythonStatvfs)
{
    TempFolder t;
    int32_t kib = 0, mib = 0;
    float gib = 0;
    ASSERT_TRUE(GetFreeDiskSpace(t.Path().c_str(), kib, mib, gib));
    long long python =
        std::stoll(utilstest::RunPython("import os, sys; s = os.statvfs(sys.argv[1]); "
                                        "print(min(s.f_bavail * s.f_frsize // 1024, 2**31 - 1))",
                                        {t.Path().string()}));
    // Other programs may write in between: allow 1% or 64 MiB of drift.
    long long tolerance = std::max(python / 100, 65536LL);
    EXPECT_NEAR(double(kib), double(python), double(tolerance));
    EXPECT_EQ(mib, kib / 1024);
    EXPECT_FALSE(GetFreeDiskSpace((t / "missing/folder").c_str(), kib, mib, gib));
}

TEST(PathUtils, ListSubfoldersRecursiveGivesDepthsDepthFirst)
{
    TempFolder t;
    fs::create_directories(t / "A/A1/A11");
    fs::create_directories(t / "A/A2");
    fs::create_directories(t / "B");
    WriteFile(t / "A/file.txt", "");
    fs::create_directory_symlink(t.Path(), t / "B/loop"); // a cycle that must not be walked

    CStringArray paths;
    std::vector<int> depths;
    int depth = 0;
    ListSubfoldersRecursive(t.Path().c_str(), paths, depths, depth);
    EXPECT_EQ(depth, -1);
    ASSERT_EQ(paths.size(), depths.size());

    const std::string root = t.Path().string() + "/";
    std::map<std::string, int> expected{
        {"A", 1}, {"A/A1", 2}, {"A/A1/A11", 3}, {"A/A2", 2}, {"B", 1}};
    std::map<std::string, int> found;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        std::string rel = paths[i].Str().substr(root.size());
        found[rel] = depths[i];
        // Depth first: each entry is a child of the nearest earlier entry one level up.
        if (depths[i] > 1)
        {
            size_t parent = i;
            while (parent > 0 && depths[--parent] != depths[i] - 1)
            {
            }
            EXPECT_EQ(paths[i].Str().rfind(paths[parent].Str() + "/", 0), 0u) << rel;
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(paths.size(), expected.size());
}

namespace
{
std::vector<CString> Names(const std::vector<ModuleSubcategory>& list)
{
    std::vector<CString> out;
    for (const ModuleSubcategory& e : list)
        out.push_back(e.name);
    return out;
}
} // namespace

class ModuleFolders : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char* f :
             {"(12)Late", "(3)Early/(2)B", "(3)Early/(2)A", "(3)Early/Z", "(3)Early/(10)C",
              "(3) Alpha", "Plain", "()xy", "(7)", "Deleted Modules", "System"})
            fs::create_directories(m_modules.Path() / f);
        WriteFile(m_modules / "notafolder.txt", "");
    }
    CString Modules() const { return m_modules.Path().c_str(); }
    CString UserModules() const { return m_user.Path().c_str(); }

    TempFolder m_modules;
    TempFolder m_user;
};

TEST_F(ModuleFolders, CategoriesSortByPrefixThenName)
{
    std::vector<ModuleCategory> categories = ListModuleCategories(Modules());
    std::vector<ModuleSubcategory> top(categories.begin(), categories.end());
    // (3) before (12); no prefix is 9999; same order by name; "()xy" and "(7)" carry no prefix.
    EXPECT_EQ(Names(top),
              (std::vector<CString>{"Alpha", "Early", "Late", "()xy", "(7)", "Plain", "System"}));
    EXPECT_EQ(top[0].order, 3);
    EXPECT_EQ(top[2].order, 12);
    EXPECT_EQ(top[3].order, kModuleCategoryNoOrder);
    EXPECT_EQ(top[1].path, Modules() + "/(3)Early");

    const ModuleCategory& early = categories[1];
    EXPECT_EQ(Names(early.subcategories), (std::vector<CString>{"A", "B", "C", "Z"}));
    EXPECT_EQ(early.subcategories[0].path, Modules() + "/(3)Early/(2)A");
    EXPECT_EQ(early.subcategories[2].order, 10);
}

TEST_F(ModuleFolders, FindModuleCategoryFolderLooksAtSubcategories)
{
    EXPECT_EQ(FindModuleCategoryFolder("B", Modules()), Modules() + "/(3)Early/(2)B");
    EXPECT_EQ(FindModuleCategoryFolder("b", Modules()), "");
    EXPECT_EQ(FindModuleCategoryFolder("Early", Modules()), "");
}

TEST_F(ModuleFolders, ToolboxModulePaths)
{
    struct Case
    {
        const char* name;
        const char* category;
        CString expected;
    } cases[] = {
        {"", "User", UserModules() + "/User/noname.hom"},
        {":*?", "User", UserModules() + "/User/noname.hom"},
        {"Synth", "Deleted Modules", UserModules() + "/Deleted Modules/Synth.hom"},
        {"Synth", "System", Modules() + "/System/Synth.hom"},
        {"My<Mod>", "B", Modules() + "/(3)Early/(2)B/MyMod.hom"},
        {"a/b", "Unknown", Modules() + "/ab.hom"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeToolboxModulePath(c.name, c.category, Modules(), UserModules()), c.expected)
            << c.name;

    WriteFile(m_modules / "System/Synth.hom", "");
    EXPECT_EQ(MakeToolboxModulePath("Synth", "System", Modules(), UserModules()),
              Modules() + "/System/Synth-1.hom");
}
