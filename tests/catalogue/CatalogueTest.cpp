// The catalogue as the plugin builds it: row counts per pass, the published counts of styles,
// tags and categories (over the published ids: the rows of added types, ids 662 to 999, are
// checked with their classes in FactoryTest.cpp), the geometry of rows that the layout leaves alone
// in this run mode, and the string ids the rows name.
#include "engine/CInOutSymbol.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/StaticTables.h"
#include "platform/app/RunMode.h"
#include "resources/StringResources.h"
#include "tests/support/CatalogueData.h"
#include "tests/support/SymbolTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
int CountRows(int from, int to)
{
    int n = 0;
    for (int id = from; id <= to; ++id)
        n += GetPrimitiveSymbol(id) != nullptr;
    return n;
}

// The rows of the published types only.
int CountRowsWithTag(const char* tag)
{
    int n = 0;
    for (int id = 1; id < kPrimitiveSymbolCount; ++id)
        if (auto* s = GetPrimitiveSymbol(id); s && !IsAddedTypeId(id) && s->HasTag(tag))
            ++n;
    return n;
}
} // namespace

TEST(Catalogue, BuildsInThePluginMode)
{
    ASSERT_EQ(GetRunMode(), 2);
}

TEST(Catalogue, RowsPerDefinitionPass)
{
    EXPECT_EQ(CountRows(1, 295), 169);
    EXPECT_EQ(CountRows(296, 302), 0);
    EXPECT_EQ(CountRows(303, 661), 227);
    EXPECT_EQ(CountRows(1000, 1199), 176);
    for (int id : {0, 1200, 2, 7, 296, -1})
        EXPECT_EQ(GetPrimitiveSymbol(id), nullptr) << id;
    for (int id = 1; id < kPrimitiveSymbolCount; ++id)
    {
        if (auto* s = GetPrimitiveSymbol(id))
        {
            EXPECT_EQ(s->GetTypeId(), id);
        }
    }
}

TEST(Catalogue, StyleColourAndWidthCountsOfTheData)
{
    std::map<std::string_view, int> styles;
    int greenOperators = 0, blueOperators = 0, width7 = 0, width8 = 0, labelExtras = 0, rows = 0;
    bool added = false; // the facts that follow belong to an added type's row
    for (const CatalogueFact& f : CatalogueFacts())
    {
        if (f.kind == "row")
            added = IsAddedTypeId(static_cast<int>(f.a));
        if (added)
            continue;
        rows += f.kind == "row";
        for (auto kind : {"standard", "custom", "operator", "conversion", "one-in-one-out",
                          "label icon", "edit", "module input", "module output"})
            if (f.kind == kind)
                ++styles[kind];
        if (f.kind == "operator")
        {
            greenOperators += f.a == 0xFF006000 && f.b == 0xFFFFFFFF;
            blueOperators += f.a == 0xFFFFFFFF && f.b == 0xFF0000FF;
        }
        if (f.kind == "conversion")
        {
            width7 += f.a == 7;
            width8 += f.a == 8;
        }
        if ((f.kind == "in" || f.kind == "out") && f.c == 2)
            ++labelExtras;
    }
    EXPECT_EQ(rows, 572);
    EXPECT_EQ(styles["standard"], 401);
    EXPECT_EQ(styles["operator"], 50);
    EXPECT_EQ(styles["conversion"], 59);
    EXPECT_EQ(styles["one-in-one-out"], 11);
    EXPECT_EQ(styles["label icon"], 4);
    EXPECT_EQ(styles["edit"], 4);
    EXPECT_EQ(styles["module input"], 2);
    EXPECT_EQ(styles["module output"], 4);
    EXPECT_EQ(styles["custom"], 37);
    EXPECT_EQ(greenOperators, 28);
    EXPECT_EQ(blueOperators, 22);
    EXPECT_EQ(width7, 50);
    EXPECT_EQ(width8, 9);
    EXPECT_EQ(labelExtras, 76);
}

TEST(Catalogue, ReleaseAndLevelTagCounts)
{
    EXPECT_EQ(CountRowsWithTag("rel"), 502);
    EXPECT_EQ(CountRowsWithTag("beta"), 20);
    EXPECT_EQ(CountRowsWithTag("sup"), 20);
    EXPECT_EQ(CountRowsWithTag("xp"), 11);
    EXPECT_EQ(CountRowsWithTag("alpha"), 5);
    EXPECT_EQ(CountRowsWithTag("high"), 3);
    EXPECT_EQ(CountRowsWithTag("low"), 126);

    std::vector<int> withoutRelease;
    for (int id = 1; id < kPrimitiveSymbolCount; ++id)
    {
        auto* s = GetPrimitiveSymbol(id);
        if (s && !s->HasTag("rel") && !s->HasTag("beta") && !s->HasTag("sup") && !s->HasTag("xp") &&
            !s->HasTag("alpha"))
            withoutRelease.push_back(id);
    }
    EXPECT_EQ(withoutRelease, (std::vector<int>{19, 37, 52, 126, 486, 487, 500, 516, 517, 518, 538,
                                                1019, 1069, 1189}));
    for (int id : {1, 138, 139})
        EXPECT_TRUE(GetPrimitiveSymbol(id)->HasTag("high")) << id;
}

TEST(Catalogue, CategoryCounts)
{
    // The category ids become tags through their texts.
    const std::map<unsigned, int> perId = {{19100, 86}, {19101, 29}, {19102, 98},  {19103, 17},
                                           {19104, 15}, {19105, 59}, {19106, 113}, {19107, 28},
                                           {19108, 69}, {19109, 37}};
    for (auto [id, rows] : perId)
        EXPECT_EQ(CountRowsWithTag(LoadResourceString(id).Str().c_str()), rows) << id;
    EXPECT_EQ(CountRowsWithTag("Other"), 19);
    EXPECT_EQ(CountRowsWithTag("Preset"), 6);
    for (int id : {536, 1159, 1160, 1161, 1163, 1164})
    {
        EXPECT_TRUE(GetPrimitiveSymbol(id)->HasTag("Preset")) << id;
        EXPECT_TRUE(GetPrimitiveSymbol(id)->HasTag(LoadResourceString(19106))) << id;
    }
    // Rows 52 and 1117 name no category: their last tag is no category text.
    EXPECT_EQ(GetPrimitiveSymbol(52)->GetLastTag(), "");
    EXPECT_EQ(GetPrimitiveSymbol(1117)->GetLastTag(), "rel");
}

TEST(Catalogue, CategoryTextsAreDistinctAndChosenForTheLevelTest)
{
    std::map<std::string, unsigned> seen;
    for (unsigned id = 19100; id <= 19109; ++id)
    {
        std::string text = LoadResourceString(id).Str();
        ASSERT_FALSE(text.empty()) << id;
        EXPECT_TRUE(seen.emplace(text, id).second) << text;
        EXPECT_NE(text, "Other");
        EXPECT_NE(text, "Preset");
    }
    // These categories make their untagged rows low level; the others leave it to the
    // connector types.
    for (unsigned id : {19102u, 19104u, 19107u, 19108u, 19109u})
        EXPECT_TRUE(LoadResourceString(id) == "Maths" || LoadResourceString(id) == "Flow" ||
                    LoadResourceString(id) == "Bitmap" || LoadResourceString(id) == "GUI" ||
                    LoadResourceString(id) == "System")
            << id;
}

TEST(Catalogue, TagOrderExceptions)
{
    const CString category19102 = LoadResourceString(19102);
    for (int id : {38, 1132, 1133, 1134, 1135, 1136, 1137, 1138})
    {
        auto* s = GetPrimitiveSymbol(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(s->GetLastTag(), "low") << id;
        EXPECT_TRUE(s->HasTag(category19102)) << id;
    }
    for (int id = 1035; id <= 1041; ++id)
        EXPECT_NE(GetPrimitiveSymbol(id)->GetLastTag(), "rel") << id;
    EXPECT_EQ(GetPrimitiveSymbol(12)->GetLastTag(), LoadResourceString(19108));
}

TEST(Catalogue, RowOneThousandThirtyThreeCarriesRelTwice)
{
    auto* s = GetPrimitiveSymbol(1033);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->HasTag("rel"));
    int rel = 0;
    for (const CatalogueFact* row = nullptr; const CatalogueFact& f : CatalogueFacts())
    {
        if (f.kind == "row")
            row = &f;
        else if (row && (row->a == 1033 || row->a == 1034) && f.kind == "tag")
            ++rel;
    }
    EXPECT_EQ(rel, 2 * 3); // "rel", "low", "rel" on each
}

TEST(Catalogue, StandardRowKeepsItsBoxInThePlugin)
{
    auto* s = GetPrimitiveSymbol(12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetBox().X, -1);
    EXPECT_EQ(s->GetBox().Y, 0);
    EXPECT_EQ(s->GetBox().Width, 11);
    EXPECT_EQ(s->GetBox().Height, 11);
    EXPECT_TRUE(s->GetShapes().empty());
    ASSERT_EQ(s->GetInputs().size(), 4u);
    const int types[] = {7, 2, 2, 9};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s->GetInputs()[i]->x, 0);
        EXPECT_EQ(s->GetInputs()[i]->y, 2 * i + 3);
        EXPECT_EQ(s->GetInputs()[i]->type->GetTypeId(), types[i]);
        EXPECT_FALSE(s->GetInputs()[i]->description.IsEmpty());
    }
    ASSERT_EQ(s->GetOutputs().size(), 1u);
    EXPECT_EQ(s->GetOutputs()[0]->x, 9);
    EXPECT_EQ(s->GetOutputs()[0]->y, 3);
}

TEST(Catalogue, PolyToMonoRowsGrowAndAddAStringOutput)
{
    for (int id : {8, 1173})
    {
        auto* s = GetPrimitiveSymbol(id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetBox().Height, 4) << id;
        EXPECT_EQ(s->GetBox().Width, 6) << id;
        ASSERT_EQ(s->GetOutputs().size(), 2u) << id;
        EXPECT_EQ(s->GetOutputs()[0]->y, 1);
        EXPECT_EQ(s->GetOutputs()[1]->type->GetTypeId(), 1);
        EXPECT_EQ(s->GetOutputs()[1]->x, 4); // box width 6 - 2 when it was added
        EXPECT_EQ(s->GetOutputs()[1]->y, 3);
        EXPECT_EQ(s->GetName(), "poly");
    }
    EXPECT_EQ(GetPrimitiveSymbol(8)->GetOutputs()[0]->type->GetTypeId(), 6);
    EXPECT_EQ(GetPrimitiveSymbol(1173)->GetOutputs()[0]->type->GetTypeId(), 28);
}

TEST(Catalogue, ConnectorIndexIsTheOrderNotTheSlot)
{
    auto* s = GetPrimitiveSymbol(1013);
    ASSERT_EQ(s->GetInputs().size(), 27u);
    EXPECT_EQ(s->GetInputs()[8]->y, 2 * 9 + 1);
    EXPECT_EQ(s->GetInputs()[9]->y, 2 * 11 + 1); // slot 10 is a gap
    EXPECT_EQ(s->GetInputs()[11]->type->GetTypeId(), 50);
    ASSERT_EQ(s->GetOutputs().size(), 22u);
    EXPECT_EQ(s->GetOutputs()[1]->y, 5);
    EXPECT_EQ(s->GetOutputs()[2]->y, 2 * 9 + 1);
}

TEST(Catalogue, BuilderAndCustomRows)
{
    auto* add = GetPrimitiveSymbol(15);
    EXPECT_EQ(add->GetName(), "Add");
    EXPECT_EQ(add->GetBox().Width, 6);
    EXPECT_EQ(add->GetInputs()[1]->y, 3);
    EXPECT_EQ(add->GetOutputs()[0]->y, 2);
    EXPECT_EQ(GetPrimitiveSymbol(1199)->GetName(), "Hypot");

    auto* edit = GetPrimitiveSymbol(406);
    EXPECT_EQ(edit->GetBox().Width, 10);
    ASSERT_NE(edit->GetNamedArea("editArea"), nullptr);
    EXPECT_EQ(edit->GetNamedArea("editArea")->Width, 6);

    for (int id : {22, 154, 236, 1110})
    {
        auto* area = GetPrimitiveSymbol(id)->GetNamedArea("editArea");
        ASSERT_NE(area, nullptr) << id;
        EXPECT_EQ(area->Width, 32);
        EXPECT_EQ(area->Height, 38);
    }
    auto* select = GetPrimitiveSymbol(1057);
    EXPECT_EQ(select->GetBox().Height, 6);
    EXPECT_EQ(select->GetInputs()[2]->y, 5);
    EXPECT_EQ(select->GetOutputs()[0]->x, 4);
    EXPECT_TRUE(select->GetShapes().empty());
    EXPECT_EQ(GetPrimitiveSymbol(138)->GetName(), "In");
    EXPECT_EQ(GetPrimitiveSymbol(1085)->GetName(), LoadResourceString(22553));
}

TEST(Catalogue, ConnectorNamesFollowTheHelpOrLabelRule)
{
    // 472 names its output by a label id alone; 556 gives label and help.
    EXPECT_EQ(GetPrimitiveSymbol(472)->GetOutputs()[0]->description, LoadResourceString(25148));
    EXPECT_EQ(GetPrimitiveSymbol(556)->GetInputs()[0]->description, LoadResourceString(25291));
    EXPECT_EQ(GetPrimitiveSymbol(1085)->GetInputs()[0]->description, "");
    EXPECT_EQ(GetPrimitiveSymbol(495)->GetOutputs().size(), 2u);
    EXPECT_EQ(GetPrimitiveSymbol(495)->GetOutputs()[1]->description, LoadResourceString(25781));
}

TEST(Catalogue, EveryStringIdTheRowsNameHasAText)
{
    int checked = 0;
    for (const CatalogueFact& f : CatalogueFacts())
    {
        std::vector<std::int64_t> ids;
        if (f.kind == "standard" || f.kind == "custom" || f.kind == "group id" ||
            f.kind == "tag id")
            ids = {f.a};
        else if (f.kind == "in" || f.kind == "out")
            ids = {f.a, f.b};
        for (auto id : ids)
            if (id != 0)
            {
                EXPECT_FALSE(LoadResourceString(unsigned(id)).IsEmpty()) << id;
                ++checked;
            }
    }
    EXPECT_GT(checked, 5000);
}

TEST(Catalogue, AnOwnTableBuiltInRunModeThreeTakesTheHostVariants)
{
    SetRunMode(kRunModeFLStudio);
    SymbolTable table;
    BuildPrimitiveSymbols(table.slots);
    SetRunMode(kRunModePlugin);

    auto* signature = table.slots[495];
    ASSERT_EQ(signature->GetOutputs().size(), 3u);
    EXPECT_EQ(signature->GetOutputs()[2]->type->GetTypeId(), 3);
    EXPECT_EQ(signature->GetOutputs()[0]->description, LoadResourceString(25775));
    for (int id : {180, 453, 467, 469, 470, 472, 474, 475, 476, 495, 1142, 1152, 1153, 1155, 1156})
    {
        EXPECT_EQ(table.slots[id]->GetLastTag(), LoadResourceString(19100)) << id;
        EXPECT_EQ(GetPrimitiveSymbol(id)->GetLastTag(), LoadResourceString(19106)) << id;
    }
    for (int id : {189, 190, 409})
    {
        EXPECT_EQ(table.slots[id]->GetLastTag(), "Preset") << id;
        EXPECT_EQ(GetPrimitiveSymbol(id)->GetLastTag(), LoadResourceString(19106)) << id;
    }
    for (int id : {469, 1155})
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(table.slots[id]->GetOutputs()[i]->description,
                      GetPrimitiveSymbol(id)->GetOutputs()[i]->description)
                << id;
}

TEST(Catalogue, EveryShortcutLetterPlacesACataloguedType)
{
    for (auto [id, letter] : PrimitiveShortcutMap)
    {
        EXPECT_NE(GetPrimitiveSymbol(id), nullptr) << id;
        EXPECT_EQ(GetPrimitiveForShortcutKey(letter), id) << letter;
    }
}
