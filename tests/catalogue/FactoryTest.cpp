// The factory table against the catalogue (two tables over the same ids, written separately):
// the published counts (over the published ids: the types this project adds, ids 662 to 999,
// are checked one by one instead, each with its row, its class, its name and its help), the old
// ids turned into catalogued ones, creation by id at the edges of the table, every built class
// creating the id its row promises, registration by class name, and the toolbox's gate.
#include "catalogue/ComponentFactory.h"
#include "engine/CInst.h"
#include "engine/CPrimitiveSymbol.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
const FactoryTableEntry* FindEntry(int id)
{
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
        if (e.typeId == id)
            return &e;
    return nullptr;
}

CInst* MakePlainComponent(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    return new CInst(static_cast<int16_t>(typeId), engine, parent, x, y);
}

// Puts a plain component's factory on some ids for one test and restores the slots after.
class ScopedFactories
{
  public:
    explicit ScopedFactories(std::initializer_list<int> ids)
    {
        for (int id : ids)
        {
            m_saved.emplace_back(id, GetFactoryTable().slots[static_cast<size_t>(id)]);
            RegisterComponentFactory(id, MakePlainComponent);
        }
    }
    ~ScopedFactories()
    {
        for (auto [id, fn] : m_saved)
            RegisterComponentFactory(id, fn);
    }

  private:
    std::vector<std::pair<int, ComponentFactoryFn>> m_saved;
};
} // namespace

TEST(FactoryData, CountsAndOrder)
{
    std::set<std::string> classes;
    int previous = 0, deprecated = 0, published = 0;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
    {
        EXPECT_GT(e.typeId, previous) << "ids ascend and appear once";
        EXPECT_LT(e.typeId, kComponentFactorySlots);
        previous = e.typeId;
        if (IsAddedTypeId(e.typeId))
            continue;
        ++published;
        classes.insert(e.className);
        deprecated += std::string(e.className) == "CInstDeprecated";
    }
    EXPECT_EQ(published, 756);
    EXPECT_EQ(classes.size(), 503u);
    EXPECT_EQ(deprecated, 71);
}

// An added type is whole: its factory row and its catalogue row come together, the id is its
// own, its class is registered and gives the type a name and a help text (from the string
// table: an id without a text answers empty).
TEST(FactoryData, EachAddedTypeHasItsRowItsClassANameAndAHelp)
{
    for (int id = kAddedTypeIdFirst; id <= kAddedTypeIdLast; ++id)
    {
        const FactoryTableEntry* e = FindEntry(id);
        const CPrimitiveSymbol* row = GetPrimitiveSymbol(id);
        EXPECT_EQ(e != nullptr, row != nullptr) << id << ": a factory row needs a catalogue row";
        if (!e)
            continue;
        EXPECT_EQ(e->createdAs, id) << id;
        std::unique_ptr<CInst> c(CreateComponentById(id, nullptr, nullptr, 0, 0));
        ASSERT_NE(c, nullptr) << id << ": " << e->className << " is not registered";
        EXPECT_FALSE(c->GetName().IsEmpty()) << id;
        EXPECT_FALSE(c->GetHelp().IsEmpty()) << id;
    }
}

TEST(FactoryData, OldIdsBecomeCataloguedIdsAndTheRestKeepTheirOwn)
{
    int withRow = 0, withoutRow = 0;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
    {
        const bool row = GetPrimitiveSymbol(e.typeId) != nullptr;
        if (!IsAddedTypeId(e.typeId))
            (row ? withRow : withoutRow)++;
        // An id without a row is created as another id, which has one; an id with a row
        // keeps it.
        if (row)
            EXPECT_EQ(e.createdAs, e.typeId) << e.typeId;
        else
            EXPECT_NE(e.createdAs, e.typeId) << e.typeId;
        EXPECT_NE(GetPrimitiveSymbol(e.createdAs), nullptr) << e.typeId << " as " << e.createdAs;
    }
    EXPECT_EQ(withRow, 559);
    EXPECT_EQ(withoutRow, 197);

    // Over every id: a row added without its class is one of these too.
    std::set<int> rowsWithoutFactory;
    for (int id = 1; id < kPrimitiveSymbolCount; ++id)
        if (GetPrimitiveSymbol(id) && !FindEntry(id))
            rowsWithoutFactory.insert(id);
    EXPECT_EQ(rowsWithoutFactory,
              (std::set<int>{429, 430, 462, 463, 594, 611, 651, 652, 654, 655, 656, 658, 1018}));
}

TEST(FactoryData, SampleRows)
{
    struct Case
    {
        int id;
        const char* cls;
        int createdAs;
    };
    for (Case c : {Case{56, "CInstAllMultiply", 1044},
                   {39, "CInstFloatMaths", 412},
                   {2, "CInstAllIn", 138},
                   {542, "CInstCustom", 1},
                   {7, "CInstDeprecated", 1},
                   {1190, "CInstDeprecated", 1},
                   {118, "CInstAllEdit", 11},
                   {314, "CInstAllCompare", 1048},
                   {309, "CInstAllCompare", 1049},
                   {8, "CInstStreamPolyToMono", 8},
                   {1199, "CInstAllHypot", 1199}})
    {
        const FactoryTableEntry* e = FindEntry(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_STREQ(e->className, c.cls) << c.id;
        EXPECT_EQ(e->createdAs, c.createdAs) << c.id;
    }
    EXPECT_EQ(FindEntry(0), nullptr);
}

TEST(Factory, TheModelAnswersTheIdEachIdIsCreatedAs)
{
    // The model's copy of the data's created-as column, which classes serving old ids ask.
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
        EXPECT_EQ(GetFactoryCreatedAs(e.typeId), e.createdAs) << e.typeId;
    EXPECT_EQ(GetFactoryCreatedAs(72), 27);
    EXPECT_EQ(GetFactoryCreatedAs(322), 318);
    // An id the data does not name, or one outside the table, is its own.
    for (int id : {0, 429, -1, 1200, 40000})
        EXPECT_EQ(GetFactoryCreatedAs(id), id);
    EXPECT_FALSE(SetFactoryCreatedAs(-1, 5));
    EXPECT_FALSE(SetFactoryCreatedAs(1200, 5));
}

TEST(Factory, IdsOutsideTheTableOrWithoutAClassCreateNothing)
{
    for (int id : {0, -1, 1200, 1200 + 65536, INT_MIN, INT_MAX, 429, 1018})
        EXPECT_EQ(CreateComponentById(id, nullptr, nullptr, 0, 0), nullptr) << id;
    // A row whose class is not built yet (the first one, as classes land).
    const ComponentFactoryTable& table = GetFactoryTable();
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
        if (!table.slots[static_cast<size_t>(e.typeId)])
        {
            EXPECT_EQ(CreateComponentById(e.typeId, nullptr, nullptr, 0, 0), nullptr) << e.typeId;
            break;
        }
    EXPECT_EQ(CreateComponent(nullptr, 0, nullptr, 0, 0), nullptr);
    EXPECT_FALSE(RegisterComponentFactory(-1, MakePlainComponent));
    EXPECT_FALSE(RegisterComponentFactory(1200, MakePlainComponent));
}

TEST(Factory, EveryRegisteredIdCreatesItsClassUnderTheIdItsRowPromises)
{
    int created = 0;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
    {
        std::unique_ptr<CInst> c(CreateComponentById(e.typeId, nullptr, nullptr, 7, 9));
        EXPECT_EQ(c != nullptr, GetFactoryTable().slots[static_cast<size_t>(e.typeId)] != nullptr)
            << e.typeId;
        if (!c)
            continue;
        ++created;
        EXPECT_STREQ(c->GetRuntimeClassName(), e.className) << e.typeId;
        EXPECT_EQ(c->GetTypeId(), e.createdAs) << e.typeId;
        EXPECT_EQ(c->GetX(), 7);
        EXPECT_EQ(c->GetY(), 9);
        EXPECT_EQ(c->GetParent(), nullptr);
    }
    EXPECT_EQ(created, CountFactoryIdsWithClass());
    EXPECT_GE(created, 12);
}

TEST(Factory, TableIsBuiltOnceAndAClassRegisteredByNameFillsEveryIdOfIt)
{
    const ComponentFactoryTable* first = &GetFactoryTable();
    EXPECT_EQ(&GetFactoryTable(), first);
    EXPECT_EQ(first->slots[0], nullptr);

    ComponentFactoryTable saved = *first;
    EXPECT_EQ(RegisterComponentClass("CInstAllCompare", MakePlainComponent), 16);
    EXPECT_EQ(RegisterComponentClass("CInstNoSuchClass", MakePlainComponent), 0);
    for (int id = 0; id < kComponentFactorySlots; ++id)
    {
        const FactoryTableEntry* e = FindEntry(id);
        const bool compare = e && std::string(e->className) == "CInstAllCompare";
        EXPECT_EQ(first->slots[static_cast<size_t>(id)],
                  compare ? MakePlainComponent : saved.slots[static_cast<size_t>(id)])
            << id;
    }
    for (int id = 0; id < kComponentFactorySlots; ++id)
        RegisterComponentFactory(id, saved.slots[static_cast<size_t>(id)]);
}

TEST(CreationGate, AdmitsOnlyReleasedAndBetaRows)
{
    // 102 is tagged alpha, 243 beta, 19 has no release tag, 2 has no row; all get a factory here.
    ScopedFactories factories{102, 243, 19, 2};
    struct Case
    {
        int16_t id;
        bool admitted;
    };
    for (Case c : {Case{102, false},
                   {243, true},
                   {19, false},
                   {2, false},
                   {595, false} /* sup */,
                   {596, true} /* rel */,
                   {0, false},
                   {-1, false},
                   {1018, false} /* row, no factory */})
    {
        std::unique_ptr<CInst> sample(CreatePrimitiveIfAllowed(c.id));
        EXPECT_EQ(sample != nullptr, c.admitted) << c.id;
        if (sample)
        {
            EXPECT_EQ(sample->GetTypeId(), c.id);
            EXPECT_EQ(sample->GetParent(), nullptr);
            EXPECT_EQ(sample->GetSynth(), nullptr);
            EXPECT_EQ(sample->GetX(), 0);
            EXPECT_EQ(sample->GetY(), 0);
        }
    }
}

// The families' class lists against the table's data: every registered class has rows, each
// is registered once, and every class of the data that the sources define is registered (a
// class built but left out of its family file would silently create nothing).
TEST(FactoryRegistration, FamiliesRegisterEachClassOfTheDataOnce)
{
    EXPECT_EQ(GetRegisteredClassesMissingFromTable(), std::vector<std::string>{});
    const std::vector<std::string>& names = GetRegisteredClassNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& name : names)
    {
        bool filled = false;
        for (const FactoryTableEntry& e : GetFactoryTableEntries())
            filled |= name == e.className && GetFactoryTable().slots[e.typeId] != nullptr;
        EXPECT_TRUE(filled) << name;
    }
}

TEST(FactoryRegistration, EveryClassOfTheDataThatTheSourcesDefineIsRegistered)
{
    std::set<std::string> tableClasses;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
        tableClasses.insert(e.className);
    const std::regex definition(R"(^\s*class\s+(\w+)(\s+final)?\s*:\s*public\b)");
    std::set<std::string> defined;
    for (const char* folder : {"engine", "schematic", "components", "catalogue"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(KESTRUNE_SOURCE_ROOT) / folder))
        {
            const auto ext = entry.path().extension();
            if (ext != ".h" && ext != ".cpp")
                continue;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, definition) && tableClasses.count(m[1]))
                    defined.insert(m[1]);
        }
    EXPECT_TRUE(defined.count("CInstCustom") && defined.count("CInstAllIn")) << "the scan works";
    const std::vector<std::string>& names = GetRegisteredClassNames();
    for (const std::string& cls : defined)
        EXPECT_NE(std::find(names.begin(), names.end(), cls), names.end())
            << cls << " is defined and named by the factory table but no family registers it";
}
