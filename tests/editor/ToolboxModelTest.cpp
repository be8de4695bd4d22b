// The toolbox model: search scores and order, the filters, insertion through the editor with
// its limit, the recent list and its file, tag files (read back by a Python reader), modules
// added from a selection, and the item list's layout and scrolling.
#include "tests/support/PythonOracle.h"
#include "tests/support/SettingsTestSupport.h"
#include "tests/support/TypedTestComponents.h"

#include "editor/CGOToolboxItem.h"
#include "editor/CModule.h"
#include "editor/CToolboxItemsWnd.h"
#include "editor/ToolboxFrameLayout.h"
#include "editor/ToolboxModel.h"
#include "platform/app/AppFolders.h"
#include "platform/app/CAppSettings.h"
#include "platform/gdiplus/Gdiplus.h"
#include "schematic/CInstCustom.h"
#include "schematic/CSchematicItem.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
class FakeEditor : public IToolboxEditor
{
  public:
    int CanPlaceToolboxItem(const ToolboxEntry&) override { return limit; }
    void DropToolboxItems(const std::vector<CGOToolboxItem*>& rows) override
    {
        drops.push_back(rows);
    }
    void SetToolbox(ToolboxModel* toolbox) override { attached = toolbox; }

    int limit = -1;
    std::vector<std::vector<CGOToolboxItem*>> drops;
    ToolboxModel* attached = nullptr;
};

struct ToolboxTest : testing::Test
{
    void SetUp() override
    {
        modeltest::EnsureTypedTestComponents();
        savedRecent = GetAppSettings()->m_recentToolboxItemsSize;
    }
    void TearDown() override { GetAppSettings()->m_recentToolboxItemsSize = savedRecent; }

    CGOToolboxItem* AddModuleRow(const char* name, const char* help = "",
                                 const char* path = nullptr)
    {
        auto* entry = new CModule(name, "Other", nullptr);
        entry->m_helpText = help;
        entry->m_path = path ? CString(path) : CString("/modules/") + name + ".hom";
        entry->m_bInfoValid = 1;
        auto* row = new CGOToolboxItem(&model, entry);
        model.AddPrimitiveRow(row); // joins the list without a file
        return row;
    }
    std::vector<std::string> ShownNames() const
    {
        std::vector<std::string> names;
        for (CGOToolboxItem* row : model.GetShownRows())
            names.push_back(row->GetName().Str());
        return names;
    }
    void Search(const char* text)
    {
        model.m_filter.m_text = text;
        model.Refilter();
    }

    testenv::ScopedSettingsEnv env;
    FakeEditor editor; // outlives the model, which detaches from it
    ToolboxModel model;
    int savedRecent = 0;
};
} // namespace

TEST(ToolboxScore, TheScoresOfTheSearchTable)
{
    const std::vector<CString> amp{"amp"};
    EXPECT_EQ(ScoreToolboxName("Amp", "Amp", amp), 800664);
    EXPECT_EQ(ScoreToolboxName("Stereo Amp", "", amp), 264);
    EXPECT_EQ(ScoreToolboxName("Clamp", "", amp), 336);
    EXPECT_EQ(ScoreToolboxName("Filter", "", amp), 0); // first word nowhere: help decides
    // Two words weigh 12 and 8; a second word found nowhere fails the row.
    EXPECT_EQ(ScoreToolboxName("Amp Env", "", {"amp", "env"}),
              (1 + 1 + 81) * 12 + (1 + 1 + 31) * 8);
    EXPECT_EQ(ScoreToolboxName("Amp", "", {"amp", "zzz"}), -1);
    // The search name is tried when the name lacks the word, and stays for later words.
    EXPECT_EQ(ScoreToolboxName("Float Add", "add", {"add"}), (1 + 1 + 31) * 8);
    EXPECT_EQ(ScoreToolboxName("Plus", "add", {"add"}), (1 + 10 + 1 + 81) * 8);
}

TEST(ToolboxScore, SearchWordsSplitAtEverySpace)
{
    EXPECT_EQ(SplitToolboxSearchWords("  amp  "), (std::vector<CString>{"amp"}));
    EXPECT_EQ(SplitToolboxSearchWords("a b"), (std::vector<CString>{"a", "b"}));
    EXPECT_EQ(SplitToolboxSearchWords("a  b"), (std::vector<CString>{"a", "", "b"}));
    EXPECT_TRUE(SplitToolboxSearchWords("   ").empty());
}

TEST_F(ToolboxTest, SearchOrdersByScoreThenName)
{
    AddModuleRow("Stereo Amp");
    AddModuleRow("Clamp");
    AddModuleRow("Amp");
    AddModuleRow("Filter", "shapes the amp tone");
    AddModuleRow("Delay", "an echo");
    Search("amp");
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Amp", "Clamp", "Stereo Amp", "Filter"}));
    EXPECT_EQ(model.FindRowByName("Filter")->m_score, 1);
    EXPECT_EQ(model.FindRowByName("Amp")->m_score, 800664);
    // The help decides only when the first word matched no name.
    Search("amp echo");
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{}));
    Search("echo an");
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Delay"}));
    // Without words every row, by name.
    Search("");
    EXPECT_EQ(ShownNames(),
              (std::vector<std::string>{"Amp", "Clamp", "Delay", "Filter", "Stereo Amp"}));
    // The list makes the first row current.
    EXPECT_EQ(model.GetList()->m_pCurrent, model.FindRowByName("Amp"));
}

TEST_F(ToolboxTest, FiltersByModeKindTagsAndTypes)
{
    CGOToolboxItem* a = AddModuleRow("A");
    CGOToolboxItem* b = AddModuleRow("B");
    b->m_pModuleEntry->m_bHasGui = 1;
    b->m_pModuleEntry->m_tags = {"loud"};
    a->m_pModuleEntry->m_ioTypes = {2, 6};
    a->m_favouriteBtn.SetSelected(true);
    model.m_filter.m_mode = 1;
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"A"}));
    model.m_filter.m_mode = 0;
    model.m_filter.m_kindMask = 4;
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"B"}));
    model.m_filter.m_kindMask = 0;
    model.m_filter.m_tags = {"quiet", "loud"};
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"B"}));
    model.m_filter.m_tags.clear();
    model.m_filter.m_types = {6, 2};
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"A"}));
    model.ClearFilters();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"A", "B"}));
    // Variants: 1 hidden outside the hosted run modes, 2 inside them.
    a->m_pModuleEntry->m_variant = 1;
    b->m_pModuleEntry->m_variant = 2;
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"B"}));
    testenv::ScopedRunMode hosted(3);
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"A"}));
}

TEST_F(ToolboxTest, InsertionFollowsTheEditorsLimit)
{
    CGOToolboxItem* row = AddModuleRow("Voices");
    // Without an editor nothing is placed and every row counts as refused.
    model.InsertRow(row, 3);
    EXPECT_TRUE(model.GetRecentRows().empty());
    EXPECT_FALSE(model.CanPlace(row));
    EXPECT_TRUE(row->IsDisabled());

    model.AttachEditor(&editor);
    EXPECT_EQ(editor.attached, &model);
    editor.limit = 1;
    model.InsertRow(row, 3);
    ASSERT_EQ(editor.drops.size(), 1u);
    EXPECT_EQ(editor.drops[0].size(), 1u);
    EXPECT_EQ(model.GetRecentRows().size(), 1u);
    editor.limit = -1;
    model.InsertRow(row, 3);
    EXPECT_EQ(editor.drops[1].size(), 3u);
    EXPECT_EQ(model.GetRecentRows(), (std::vector<CGOToolboxItem*>{row, row, row}));
    editor.limit = 0;
    model.InsertRow(row, 1);
    EXPECT_EQ(editor.drops.size(), 2u);
    EXPECT_TRUE(row->IsDisabled());
    model.AttachEditor(nullptr);
    EXPECT_EQ(editor.attached, nullptr);
}

TEST_F(ToolboxTest, TheRecentListIsCappedAndWritten)
{
    GetAppSettings()->m_recentToolboxItemsSize = 250;
    std::vector<CGOToolboxItem*> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back(AddModuleRow(("M" + std::to_string(i)).c_str()));
    for (CGOToolboxItem* row : rows)
        model.AddToRecent({row});
    ASSERT_EQ(model.GetRecentRows().size(), 100u);
    EXPECT_EQ(model.GetRecentRows().front(), rows.back());
    // Adding a row again moves it to the front.
    model.AddToRecent({rows[110]});
    EXPECT_EQ(model.GetRecentRows().front(), rows[110]);
    EXPECT_EQ(model.GetRecentRows().size(), 100u);

    const std::string file = (GetAppDataFolder() + "/recent.dat").Str();
    const auto lines =
        pythonoracle::Lines(pythonoracle::Run("toolbox/read_toolbox_files.py", {"recent", file}));
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines.front(), "version 156");
    EXPECT_EQ(lines[1], "110 module /modules/M110.hom");
    EXPECT_EQ(lines[2], "119 module /modules/M119.hom");
    EXPECT_EQ(lines.back(), "end 0");

    // A second model with the same rows reads the list back.
    ToolboxModel other;
    for (int i = 0; i < 120; ++i)
    {
        auto* entry = new CModule(CString(), CString(), nullptr);
        entry->m_path = CString("/modules/M") + std::to_string(i).c_str() + ".hom";
        other.AddPrimitiveRow(new CGOToolboxItem(&other, entry));
    }
    other.ReadRecentFile();
    ASSERT_EQ(other.GetRecentRows().size(), 100u);
    EXPECT_EQ(other.GetRecentRows()[0]->m_pModuleEntry->m_path, "/modules/M110.hom");
}

TEST_F(ToolboxTest, TagFilesOnePerTagWithoutBeta)
{
    CGOToolboxItem* a = AddModuleRow("A", "", "/m/a.hom");
    CGOToolboxItem* b = AddModuleRow("B", "", "/m/b.hom");
    a->m_pModuleEntry->m_tags = {"beta", "Beta", "warm"};
    b->m_pModuleEntry->m_tags = {"warm", "../up", "con:trol\x01"};
    model.WriteTagFiles();
    const std::string tags = (GetAppDataFolder() + "/Tags").Str();
    EXPECT_EQ(testenv::ListTree(tags),
              (std::set<std::string>{"beta.tag", "warm.tag", "..up.tag", "control.tag"}));
    const auto warm = pythonoracle::Lines(
        pythonoracle::Run("toolbox/read_toolbox_files.py", {"tag", tags + "/warm.tag"}));
    EXPECT_EQ(warm, (std::vector<std::string>{"version 156", "module /m/a.hom", "module /m/b.hom",
                                              "end 0"}));
    // Old tag files go before the new ones are written.
    b->m_pModuleEntry->m_tags = {"warm"};
    model.WriteTagFiles();
    EXPECT_EQ(testenv::ListTree(tags), (std::set<std::string>{"beta.tag", "warm.tag"}));
}

TEST(ToolboxTagFileName, UnsafeTagsAreCleanedOrRefused)
{
    struct Row
    {
        const char* tag;
        const char* file;
    };
    for (const Row& row :
         {Row{"warm", "warm"}, Row{"a/b\\c", "abc"}, Row{"..", ""}, Row{".", ""}, Row{"./.", ""},
          Row{"*?\"<>|:", ""}, Row{"tab\there", "tabhere"}, Row{"...", "..."}})
    {
        // "./." leaves "..": refused too.
        EXPECT_EQ(ToolboxModel::TagFileName(row.tag), row.file) << row.tag;
    }
}

TEST_F(ToolboxTest, ModulesFromASelectionGetRowsAndFiles)
{
    modeltest::TestEngine t;
    auto* module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 4, 4));
    module->m_caption = "Mixer";
    auto* unnamed = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 20, 4));
    CInst* source = modeltest::Place(
        t.root, CreateComponent(t.root, modeltest::kTestSourceType, &t.engine, 30, 4));
    model.m_filter.m_tags = {"mine"};
    model.m_filter.m_text = "zzz";
    model.AddModulesFromSelection(
        {CSchematicItem(module), CSchematicItem(source), CSchematicItem(unnamed)});
    ASSERT_EQ(model.GetAllRows().size(), 2u);
    CGOToolboxItem* mixer = model.FindRowByName("Mixer");
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(model.FindRowByName("New Module"), nullptr);
    EXPECT_EQ(mixer->m_pModuleEntry->m_category, "Other");
    EXPECT_EQ(mixer->GetTags(), (std::vector<CString>{"mine"}));
    EXPECT_TRUE(model.m_filter.m_text.IsEmpty());
    const std::string user = (GetUserModulesFolder() + "/User").Str();
    EXPECT_EQ(testenv::ListTree(user), (std::set<std::string>{"Mixer.hom", "New Module.hom"}));
    EXPECT_EQ(mixer->m_pModuleEntry->m_path, CString(user + "/Mixer.hom"));
    EXPECT_TRUE(std::filesystem::exists((GetAppDataFolder() + "/Tags/mine.tag").Str()));
    // The file reads back as a module entry.
    CModule back(CString(), CString(), nullptr);
    int16_t version = 0;
    ASSERT_TRUE(back.Load(CString(user + "/Mixer.hom"), false, version));
    EXPECT_EQ(back.m_name, "Mixer");
    // A second module of the same name gets a file of its own.
    model.AddModulesFromSelection({CSchematicItem(module)});
    EXPECT_EQ(testenv::ListTree(user),
              (std::set<std::string>{"Mixer.hom", "Mixer-1.hom", "New Module.hom"}));
    // The loader finds the three.
    ToolboxModel loaded;
    loaded.LoadModuleFolder(CString(user));
    EXPECT_EQ(loaded.GetAllRows().size(), 3u);
}

TEST_F(ToolboxTest, TransientRowsReplaceTheListUntilCleared)
{
    modeltest::TestEngine t;
    auto* module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 4, 4));
    module->m_caption = "Picked";
    AddModuleRow("Kept");
    model.SetTransientRows({CSchematicItem(module)});
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Picked"}));
    EXPECT_TRUE(model.GetTransientRows()[0]->m_pModuleEntry->m_bKeepLoaded);
    model.ClearTransientRows();
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Kept"}));
}

TEST_F(ToolboxTest, TheListScrollsWithinItsRows)
{
    for (int i = 0; i < 20; ++i)
        AddModuleRow(("Row " + std::to_string(i)).c_str());
    model.Refilter();
    CToolboxItemsWnd* list = model.GetList();
    list->SetClientSize(200.0f, 100.0f);
    // Rows without a preview are 21 pixels high: 420 pixels of rows.
    EXPECT_FLOAT_EQ(model.GetShownRows()[1]->GetRect().Y, 21.0f);
    EXPECT_FLOAT_EQ(list->ScrollBy(-1000.0f), -320.0f);
    EXPECT_FLOAT_EQ(list->m_scrollFraction, 1.0f);
    EXPECT_FLOAT_EQ(list->ScrollBy(500.0f), 320.0f);
    // Selecting the last row with animation scrolls in ten steps of 32 pixels.
    list->m_scrollSteps = 0;
    list->SelectRow(model.GetShownRows().back(), true);
    EXPECT_EQ(list->m_scrollSteps, 10);
    EXPECT_FLOAT_EQ(list->m_offset, -320.0f);
    EXPECT_EQ(list->m_insertCount, 1);
    // A move of 8 pixels jumps at once.
    list->ScrollBy(8.0f);
    list->m_scrollSteps = 0;
    list->SelectRow(model.GetShownRows().back(), true);
    EXPECT_EQ(list->m_scrollSteps, 1);
    // A short list cannot scroll.
    list->SetRows({model.GetShownRows().front()}, false);
    EXPECT_FLOAT_EQ(list->ScrollBy(-50.0f), 0.0f);
    EXPECT_FLOAT_EQ(list->m_scrollFraction, 0.0f);
}

TEST(ToolboxFrame, TagBarAndFilterPaneNumbers)
{
    EXPECT_FLOAT_EQ(ToolboxTagBarItemHeight(18, 300.0f), 30.0f);  // 20 items, 2 columns of 10
    EXPECT_FLOAT_EQ(ToolboxTagBarItemHeight(100, 300.0f), 17.0f); // 6 columns of 17
    EXPECT_FLOAT_EQ(ToolboxTagBarItemHeight(198, 300.0f), 16.0f); // 15.8, raised to 16
    EXPECT_EQ(ToolboxFilterPaneMargin(100), 17);
    EXPECT_EQ(100 - ToolboxFilterPaneMargin(100), 83);
}

TEST(ToolboxFrame, TheLayoutAnimatesAndANestedCallRunsAfterIt)
{
    ToolboxFrameLayout layout;
    std::vector<ToolboxFrameLayout::Placement> placed;
    int dispatched = 0;
    layout.place = [&](const ToolboxFrameLayout::Placement& p) { placed.push_back(p); };
    // A message dispatched during the first pass asks for another layout.
    layout.dispatch = [&]
    {
        if (++dispatched == 1)
            layout.Relayout(400.0f, 306.0f, 0.0f, 60.0f);
    };
    layout.Relayout(400.0f, 306.0f, 100.0f, 60.0f);
    ASSERT_GE(placed.size(), 2u);
    EXPECT_FLOAT_EQ(placed[0].tagBar.Width, 75.0f); // 0.75 of the way in the first pass
    EXPECT_FLOAT_EQ(placed[0].list.Y, 39.0f + 45.0f);
    // The nested call did not run inside the first pass: the layout started over with its
    // targets and ended on them.
    EXPECT_FLOAT_EQ(layout.m_tagBarWidth, 0.0f);
    EXPECT_FLOAT_EQ(layout.m_filterPaneHeight, 60.0f);
    EXPECT_FLOAT_EQ(placed.back().list.Height, 300.0f - 39.0f - 60.0f);
    EXPECT_LE(layout.m_passes, 2 * ToolboxFrameLayout::kMaxPasses);
}

TEST(ToolboxRow, HeightsFollowThePreviewScale)
{
    ToolboxModel model;
    auto* entry = new CModule("Wide", "Other", nullptr);
    entry->m_width = 10.0f;
    entry->m_height = 5.0f;
    CGOToolboxItem row(&model, entry);
    Gdiplus::Bitmap surface(1, 1);
    Gdiplus::Graphics g(&surface);
    // min(40, (200 - 24) / 10) = 17.6 pixels a unit: an image 88 high, the row 118.
    row.LayoutRow(&g, Gdiplus::PointF(0, 0), 200.0f, 40.0f);
    EXPECT_FLOAT_EQ(row.GetRect().Height, 118.0f);
    EXPECT_FLOAT_EQ(row.m_imageRect.Height, 88.0f);
    EXPECT_EQ(row.m_bNoImage, 0);
    row.LayoutRow(&g, Gdiplus::PointF(0, 0), 200.0f, 10.0f);
    EXPECT_FLOAT_EQ(row.GetRect().Height, 80.0f);
    // No size: 21 pixels and no image.
    CGOToolboxItem empty(&model, new CModule("Empty", "Other", nullptr));
    empty.m_pModuleEntry->m_width = empty.m_pModuleEntry->m_height = 0.0f;
    empty.LayoutRow(&g, Gdiplus::PointF(0, 0), 200.0f, 40.0f);
    EXPECT_FLOAT_EQ(empty.GetRect().Height, 21.0f);
    EXPECT_EQ(empty.m_bNoImage, 1);
}

TEST(ToolboxRow, ALongNameIsCutWithDots)
{
    ToolboxModel model;
    CGOToolboxItem row(&model, new CModule("A rather long module name", "Other", nullptr));
    Gdiplus::Bitmap surface(1, 1);
    Gdiplus::Graphics g(&surface);
    const Gdiplus::SizeF whole = row.MeasureLabel(&g, {-1, -1}, {1000, 100});
    EXPECT_EQ(row.GetShownLabel(), "A rather long module name");
    row.MeasureLabel(&g, {-1, -1}, {whole.Width / 2, 100});
    const CString cut = row.GetShownLabel();
    EXPECT_TRUE(cut.View().ends_with("...")) << cut.GetString();
    EXPECT_LT(cut.GetLength(), 25);
    EXPECT_LE(row.m_labelSize.Width, whole.Width / 2);
    // When even "..." does not fit, the label keeps what it showed.
    row.MeasureLabel(&g, {-1, -1}, {1, 100});
    EXPECT_EQ(row.GetShownLabel(), cut);
}

TEST_F(ToolboxTest, TheListPaintsTheArmedRowBlueAndTheOthersGrey)
{
    AddModuleRow("Alpha");
    AddModuleRow("Beta row");
    AddModuleRow("Gamma");
    model.AttachEditor(&editor); // without an editor every row is hatched as refused
    model.Refilter();            // makes Alpha current: it is armed
    CToolboxItemsWnd* list = model.GetList();
    list->SetClientSize(200.0f, 100.0f);
    Gdiplus::Bitmap picture(200, 100);
    Gdiplus::Graphics g(&picture);
    list->Paint(&g);
    auto pixel = [&](int x, int y)
    {
        Gdiplus::Color c;
        picture.GetPixel(x, y, &c);
        return c.GetValue() & 0xFFFFFFu;
    };
    // The armed row's gradient starts 0.93 of the way from 0xFF0064FA to white.
    const uint32_t armed = pixel(150, 1);
    EXPECT_GT(armed & 0xFF, (armed >> 16) & 0xFF) << std::hex << armed; // more blue than red
    // The other rows are a light grey (0.98 of the way from black to white).
    const uint32_t plain = pixel(150, 22);
    EXPECT_EQ(plain & 0xFF, (plain >> 16) & 0xFF) << std::hex << plain;
    EXPECT_GE(plain & 0xFF, 0xF5u);
    // Each row ends in a 0xE6E6E6 line; below the last row the list's background shows.
    EXPECT_EQ(pixel(150, 20), 0xE6E6E6u);
    EXPECT_EQ(pixel(150, 90), 0xF5F5F5u);
}

TEST_F(ToolboxTest, PrimitiveRowsComeFromTheCatalogue)
{
    model.LoadPrimitiveRows();
    ASSERT_GT(model.GetAllRows().size(), 100u);
    const int floatInv = model.FindPrimitiveRowIndex(305); // Float Inv: Float in, Float out
    ASSERT_GE(floatInv, 0);
    CGOToolboxItem* row = model.GetAllRows()[static_cast<size_t>(floatInv)];
    EXPECT_EQ(row->GetTypeId(), 305);
    EXPECT_EQ(row->GetKindBits(), 1);
    EXPECT_TRUE(row->HasConnectorTypes({2}));
    EXPECT_FALSE(row->HasConnectorTypes({2, 4}));
    // The kind filter keeps primitives apart from modules.
    AddModuleRow("Some Module");
    model.m_filter.m_kindMask = 2;
    model.Refilter();
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Some Module"}));
    // A primitive in the recent list is written with its type id.
    model.AddPrimitiveToRecent(305);
    const auto lines = pythonoracle::Lines(pythonoracle::Run(
        "toolbox/read_toolbox_files.py", {"recent", (GetAppDataFolder() + "/recent.dat").Str()}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], std::to_string(floatInv) + " primitive 305");
    // Tagging a primitive row tags its type: it gets a tag file with a primitive record.
    row->AddTags({"inverters"});
    model.WriteTagFiles();
    const auto tag = pythonoracle::Lines(
        pythonoracle::Run("toolbox/read_toolbox_files.py",
                          {"tag", (GetAppDataFolder() + "/Tags/inverters.tag").Str()}));
    EXPECT_EQ(tag, (std::vector<std::string>{"version 156", "primitive 305", "end 0"}));
    row->AddTags({});
}
