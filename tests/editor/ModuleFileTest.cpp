// Saved-module files: files of seven format versions and cut files written by a Python struct
// writer (tests/fixtures/toolbox/make_module_files.py), read by CModule; saves read back by
// the entry and by a Python reader; the temporary-file save keeps the old file on failure.
#include "tests/support/PythonOracle.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/TypedTestComponents.h"

#include "editor/CModule.h"
#include "engine/CInst.h"
#include "platform/gdiplus/Gdiplus.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <map>

namespace
{
struct ModuleFileTest : testing::Test
{
    void SetUp() override
    {
        modeltest::EnsureTypedTestComponents();
        const std::string out = pythonoracle::Run("toolbox/make_module_files.py", {Dir()});
        ASSERT_NE(out.find("v157.hom"), std::string::npos) << out;
    }
    std::string Dir() const { return folder.Path().string(); }
    CString File(const std::string& name) const { return CString(Dir() + "/" + name); }
    // Reads a file into a fresh entry; answers Load's result.
    bool Read(CModule& entry, const std::string& name, bool headerOnly, int16_t* version)
    {
        int16_t v = 0;
        const bool ok = entry.Load(File(name), headerOnly, v);
        if (version)
            *version = v;
        return ok;
    }
    utilstest::TempFolder folder;
};

// Lowers this process's file-size limit for a scope (writes past it fail with EFBIG).
class ScopedFileSizeLimit
{
  public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

std::map<std::string, std::string> PythonFacts(const std::string& path)
{
    std::map<std::string, std::string> facts;
    for (const std::string& line :
         pythonoracle::Lines(pythonoracle::Run("toolbox/read_toolbox_files.py", {"hom", path})))
    {
        const size_t space = line.find(' ');
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}
} // namespace

TEST_F(ModuleFileTest, EachVersionReadsTheFieldsItHolds)
{
    struct Row
    {
        const char* file;
        int16_t version;
        const char* name;
        const char* category;
        std::vector<int> types; // after the header, before anything loads the module
        const char* help;
        int variant;
        bool infoFromHeader;
    };
    const Row rows[] = {
        {"v8.hom", 8, "Eight", "", {}, "", 0, false},
        {"v76.hom", 76, "Seventy Six", "", {}, "", 0, false},
        {"v91.hom", 91, "Ninety One", "Filters", {3, 5, 8}, "old help", 0, true},
        {"v110.hom", 110, "One Ten", "Effects", {1}, "", 1, true},
        {"v120.hom", 120, "One Twenty", "Other", {3, 5, 8}, "", 0, true},
        {"v150.hom", 150, "One Fifty", "Mixing", {3, 6, 9}, "Makes it louder", 2, true},
        {"v156.hom", 156, "Gain Stage", "Other", {2, 2}, "A gain", 0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        CModule entry(CString(), CString(), nullptr);
        int16_t version = 0;
        ASSERT_TRUE(Read(entry, row.file, true, &version));
        EXPECT_EQ(version, row.version);
        EXPECT_EQ(entry.m_name, row.name);
        EXPECT_EQ(entry.m_category, row.category);
        EXPECT_EQ(entry.m_ioTypes, row.types);
        EXPECT_EQ(entry.m_helpText, row.help);
        EXPECT_EQ(entry.m_variant, row.variant);
        EXPECT_EQ(entry.m_path, File(row.file));
        // Files before 91 carry no header facts: the whole module is read for them; the others
        // stay unloaded after a header-only read.
        EXPECT_EQ(entry.m_pModule != nullptr, !row.infoFromHeader);
        EXPECT_TRUE(entry.m_bInfoValid);
    }
}

TEST_F(ModuleFileTest, VersionOneFiftyCarriesFlagsSizeAndTags)
{
    CModule entry(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(entry, "v150.hom", true, nullptr));
    EXPECT_EQ(entry.m_bHighLevel, 1);
    EXPECT_EQ(entry.m_bHasGui, 1);
    EXPECT_FLOAT_EQ(entry.m_width, 12.0f);
    EXPECT_FLOAT_EQ(entry.m_height, 7.5f);
    // Tags read go to the file's list, never to the shown one.
    EXPECT_TRUE(entry.m_tags.empty());
    EXPECT_EQ(entry.m_fileTags, (std::vector<CString>{"amp", "beta"}));
    // An entry that already has tags reads none from the file.
    CModule tagged(CString(), CString(), nullptr);
    tagged.AddTag("mine");
    tagged.AddTag("mine");
    ASSERT_TRUE(Read(tagged, "v150.hom", true, nullptr));
    EXPECT_EQ(tagged.m_tags, (std::vector<CString>{"mine"}));
    EXPECT_TRUE(tagged.m_fileTags.empty());
}

TEST_F(ModuleFileTest, AnOldFileLearnsItsConnectorsFromItsModule)
{
    CModule entry(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(entry, "v76.hom", false, nullptr));
    ASSERT_NE(entry.m_pModule, nullptr);
    // A source and a sink inside, no boundary: the module has no connectors.
    EXPECT_TRUE(entry.m_ioTypes.empty());
    EXPECT_EQ(entry.m_pModule->m_pContents->GetComponentCount(), 2);
    // The category of a file before 130 stands in for its tags.
    CModule category(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(category, "v120.hom", true, nullptr));
    EXPECT_EQ(category.m_fileTags, (std::vector<CString>{"Other"}));
    // A forced update takes the types from the loaded module's connectors.
    CModule boundaries(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(boundaries, "v156.hom", false, nullptr));
    boundaries.m_ioTypes.clear();
    boundaries.UpdateInfo(true);
    EXPECT_EQ(boundaries.m_ioTypes, (std::vector<int>{2, 2}));
    EXPECT_TRUE(boundaries.HasConnectorType(2));
    EXPECT_FALSE(boundaries.HasConnectorType(3));
}

TEST_F(ModuleFileTest, ANewerVersionIsRefusedForGood)
{
    CModule entry(CString(), CString(), nullptr);
    int16_t version = 0;
    EXPECT_FALSE(Read(entry, "v157.hom", false, &version));
    EXPECT_EQ(version, 157);
    EXPECT_EQ(entry.m_name, "Too New");
    EXPECT_TRUE(entry.m_bBadFile);
    EXPECT_EQ(entry.m_pModule, nullptr);
    EXPECT_TRUE(entry.m_ioTypes.empty());
    // The same file replaced by a valid one is still refused.
    std::filesystem::copy_file(Dir() + "/v156.hom", Dir() + "/v157.hom",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(Read(entry, "v157.hom", false, nullptr));
    EXPECT_EQ(entry.m_pModule, nullptr);
}

TEST_F(ModuleFileTest, CutFilesAndOtherNonFilesAnswerFalse)
{
    for (const char* name : {"cut.hom", "cut_header.hom", "missing.hom", ""})
    {
        SCOPED_TRACE(name);
        CModule entry(CString(), CString(), nullptr);
        EXPECT_FALSE(Read(entry, name, false, nullptr));
        EXPECT_EQ(entry.m_pModule, nullptr);
        EXPECT_TRUE(entry.m_path.IsEmpty());
    }
    // A folder and a named pipe are no module files (the pipe must not block the read).
    std::filesystem::create_directory(Dir() + "/folder.hom");
    ASSERT_EQ(::mkfifo((Dir() + "/pipe.hom").c_str(), 0600), 0);
    for (const char* name : {"folder.hom", "pipe.hom"})
    {
        CModule entry(CString(), CString(), nullptr);
        EXPECT_FALSE(Read(entry, name, false, nullptr)) << name;
    }
}

TEST_F(ModuleFileTest, NamesAndHostedCategories)
{
    CModule unnamed(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(unnamed, "empty_name.hom", true, nullptr));
    EXPECT_EQ(unnamed.m_name, "Unnamed Module");
    struct Row
    {
        int mode;
        const char* file;
        const char* category;
    };
    for (const Row& row : {Row{3, "vst_preset.hom", "Preset"}, Row{3, "vst_bank.hom", "Other"},
                           Row{3, "vst_lower.hom", "Other"}, Row{4, "vst_preset.hom", "Preset"},
                           Row{1, "vst_preset.hom", "VST"}, Row{1, "vst_bank.hom", "VST"}})
    {
        testenv::ScopedRunMode mode(row.mode);
        CModule entry(CString(), CString(), nullptr);
        ASSERT_TRUE(Read(entry, row.file, true, nullptr));
        EXPECT_EQ(entry.m_category, row.category) << row.mode << " " << row.file;
    }
}

TEST_F(ModuleFileTest, ASaveReadsBackEqual)
{
    CModule original(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(original, "v156.hom", true, nullptr));
    original.AddTag("loud");
    original.AddTag("warm");
    const CString saved = CString(Dir() + "/saved/deeper/copy.hom");
    ASSERT_TRUE(original.Save(saved)); // loads the module first, makes the folders
    EXPECT_EQ(original.m_path, saved);

    const auto facts = PythonFacts(saved.Str());
    EXPECT_EQ(facts.at("version"), "156");
    EXPECT_EQ(facts.at("name"), "Gain Stage");
    EXPECT_EQ(facts.at("preview"), "0");
    EXPECT_EQ(facts.at("types"), "2 2");
    EXPECT_EQ(facts.at("help"), "A gain");
    EXPECT_EQ(facts.at("category"), "Other");
    EXPECT_EQ(facts.at("size"), "6 3");
    EXPECT_EQ(facts.at("tags"), "loud warm");
    EXPECT_EQ(facts.at("record"), "1");
    EXPECT_EQ(facts.at("caption"), "Gain");

    CModule back(CString(), CString(), nullptr);
    int16_t version = 0;
    ASSERT_TRUE(back.Load(saved, false, version));
    EXPECT_EQ(back.m_name, original.m_name);
    EXPECT_EQ(back.m_category, original.m_category);
    EXPECT_EQ(back.m_helpText, original.m_helpText);
    EXPECT_EQ(back.m_ioTypes, original.m_ioTypes);
    EXPECT_EQ(back.m_bHighLevel, original.m_bHighLevel);
    EXPECT_EQ(back.m_bHasGui, original.m_bHasGui);
    EXPECT_EQ(back.m_variant, original.m_variant);
    EXPECT_EQ(back.m_width, original.m_width);
    EXPECT_EQ(back.m_height, original.m_height);
    EXPECT_EQ(back.m_fileTags, (std::vector<CString>{"loud", "warm"}));
    ASSERT_NE(back.m_pModule, nullptr);
    EXPECT_EQ(back.m_pModule->m_pContents->GetComponentCount(), 4);

    // Saved again, the bytes are the same.
    const CString again = CString(Dir() + "/again.hom");
    back.m_tags = {"loud", "warm"};
    ASSERT_TRUE(back.Save(again));
    EXPECT_EQ(utilstest::ReadFile(saved.Str()), utilstest::ReadFile(again.Str()));
}

TEST_F(ModuleFileTest, AFailedSaveKeepsTheOldFileAndAnswersFalse)
{
    CModule entry(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(entry, "v156.hom", false, nullptr));
    std::filesystem::create_directory(Dir() + "/kept");
    std::filesystem::copy_file(Dir() + "/v150.hom", Dir() + "/kept/old.hom");
    const std::string before = utilstest::ReadFile(Dir() + "/kept/old.hom");
    {
        // Files may grow to 64 bytes only: the new file (168 bytes) cannot be written whole.
        ScopedFileSizeLimit limit(64);
        EXPECT_FALSE(entry.Save(CString(Dir() + "/kept/old.hom")));
    }
    EXPECT_EQ(utilstest::ReadFile(Dir() + "/kept/old.hom"), before);
    EXPECT_EQ(testenv::ListTree(Dir() + "/kept"), (std::set<std::string>{"old.hom"}));
    EXPECT_EQ(entry.m_path, File("v156.hom"));
    // A path whose folder cannot be made (a file stands in its place) fails as well.
    EXPECT_FALSE(entry.Save(CString(Dir() + "/v150.hom/inner.hom")));
}

TEST_F(ModuleFileTest, AnEntryMadeFromAModulePlacesCopies)
{
    modeltest::TestEngine t;
    CModule loaded(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(loaded, "v156.hom", false, nullptr));
    CModule entry("Copy", "Other", loaded.m_pModule);
    ASSERT_NE(entry.m_pModule, nullptr);
    EXPECT_EQ(entry.m_pModule->m_x, 0);
    CInst* placed = entry.CreateInstance(t.root, 83, 44, 8.0f);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->m_pParent, t.root);
    EXPECT_EQ(placed->m_x, 10); // int(83 / 8 + 0.5)
    EXPECT_EQ(placed->m_y, 6);
    EXPECT_EQ(static_cast<CInstCustom*>(placed)->m_pContents->GetComponentCount(), 4);
    EXPECT_EQ(entry.CreateInstance(nullptr, 0, 0, 8.0f), nullptr);
    // Unloaded, the entry loads from its file again when asked for a copy.
    CModule fromFile(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(fromFile, "v156.hom", true, nullptr));
    EXPECT_EQ(fromFile.m_pModule, nullptr);
    EXPECT_NE(fromFile.CreateInstance(t.root, 0, 0, 8.0f), nullptr);
    fromFile.m_bKeepLoaded = 1;
    fromFile.Unload();
    EXPECT_NE(fromFile.m_pModule, nullptr);
    fromFile.m_bKeepLoaded = 0;
    fromFile.Unload();
    EXPECT_EQ(fromFile.m_pModule, nullptr);
}

TEST_F(ModuleFileTest, PreviewSizesRoundAndAreKept)
{
    CModule entry(CString(), CString(), nullptr);
    ASSERT_TRUE(Read(entry, "v156.hom", true, nullptr));
    EXPECT_TRUE(entry.EnsurePreview(Gdiplus::SizeF(80.4f, 40.6f)));
    ASSERT_NE(entry.m_pPreview, nullptr);
    EXPECT_EQ(entry.m_pPreview->GetWidth(), 90u);
    EXPECT_EQ(entry.m_pPreview->GetHeight(), 51u);
    EXPECT_FALSE(entry.EnsurePreview(Gdiplus::SizeF(80.2f, 40.9f)));
    EXPECT_TRUE(entry.EnsurePreview(Gdiplus::SizeF(20.0f, 10.0f)));
    EXPECT_EQ(entry.m_pPreview->GetWidth(), 30u);
}
