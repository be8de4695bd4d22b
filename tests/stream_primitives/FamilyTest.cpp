// What every stream primitive shares, over every type id of the factory data whose component
// is a CInstStreamPrimitive (the walk grows by itself as classes are registered):
// - each template assembles without an error flag, keyed by class name (and ":" operation),
//   and the compiled component runs;
// - an old id builds the current id's component (symbol, connectors, texts, key) and is
//   saved under the current id;
// - two instances share the cached code, not their state variables;
// - without an engine a primitive has no code, and its outputs read zeros;
// - a template the assembler rejects flags every instance of its key, which emit nothing.
#include "catalogue/ComponentFactory.h"
#include "code/asm/CVar.h"
#include "code/asm/CodeCache.h"
#include "components/stream/primitives/CInstStreamPrimitive.h"
#include "engine/CInOutSymbol.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/StreamPrimitiveHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using primtest::Harness;

namespace
{
struct PrimitiveId
{
    int typeId;
    int createdAs;
    std::string key;
};

// Every id whose component is a stream primitive, with its template key.
const std::vector<PrimitiveId>& PrimitiveIds()
{
    static const std::vector<PrimitiveId> ids = []
    {
        std::vector<PrimitiveId> found;
        // Free-standing samples: no engine, no module (every class can be built so).
        for (const FactoryTableEntry& e : GetFactoryTableEntries())
        {
            std::unique_ptr<CInst> c(CreateComponentById(e.typeId, nullptr, nullptr, 0, 0));
            if (auto* p = dynamic_cast<CInstStreamPrimitive*>(c.get()))
                found.push_back({e.typeId, e.createdAs, p->TemplateKey().Str()});
        }
        return found;
    }();
    return ids;
}

CInstStreamPrimitive* AsPrimitive(CInst* c)
{
    return dynamic_cast<CInstStreamPrimitive*>(c);
}

int CodeBytes(const CompiledCode& code)
{
    int n = 0;
    for (int section = 0; section < 4; ++section)
        n += code.GetSectionSize(section);
    return n;
}

// The own variables' offsets (neither inputs nor outputs) of a compiled component.
std::set<int> OwnOffsets(const CInstStreamBase* c)
{
    std::set<int> offsets;
    for (const auto& var : c->GetCode()->Variables())
        if (!CInstStreamBase::IsInName(var->GetName().View()) &&
            !CInstStreamBase::IsOutName(var->GetName().View()))
            offsets.insert(var->GetOffset());
    return offsets;
}

// A primitive whose template the assembler rejects.
class RejectedPrimitive final : public CInstStreamPrimitive
{
  public:
    explicit RejectedPrimitive(CInstCustom* parent)
        : CInstStreamPrimitive(15, nullptr, parent, 0, 0, {21534, 21533})
    {
        TakeCode();
    }
    const char* GetRuntimeClassName() const override { return "RejectedPrimitive"; }
    CString TemplateKey() const override { return "RejectedPrimitive"; }

  protected:
    CString TemplateText() const override
    {
        return "movaps xmm0,in0;nosuchop xmm0,in1;movaps out0,xmm0;";
    }
};
} // namespace

TEST(StreamPrimitiveFamily, EveryTemplateAssemblesAndRuns)
{
    std::set<std::string> keys;
    for (const PrimitiveId& id : PrimitiveIds())
    {
        Harness h(16);
        CInstStreamBase* c = h.Add(id.typeId);
        ASSERT_NE(c, nullptr) << id.typeId;
        ASSERT_NE(c->GetCode(), nullptr) << id.typeId << " " << id.key;
        EXPECT_FALSE(c->HasErrorFlag()) << id.typeId << " " << id.key;
        EXPECT_FALSE(c->GetCode()->HasError()) << id.key;
        EXPECT_GT(CodeBytes(*c->GetCode()), 0) << id.key;
        const CompiledCode* cached = FindCachedCode(id.key.c_str());
        ASSERT_NE(cached, nullptr) << id.key;
        EXPECT_FALSE(cached->HasError()) << id.key;
        // The key is the class name, with the operation after a colon where the class has
        // several; the float-array end point's text differs by its channel count, which
        // follows the name.
        const std::string cls = c->GetRuntimeClassName();
        const bool byChannels = cls == "CInstStreamToFloatArray" &&
                                id.key == cls + std::to_string(c->GetInputCount() - 2);
        EXPECT_TRUE(id.key == cls || id.key.starts_with(cls + ":") || byChannels) << id.key;
        keys.insert(id.key);
        // Compiled with unlinked inputs (zeros), the code runs.
        h.Run(16);
        EXPECT_TRUE(h.Engine().HasStreamCode()) << id.key;
        for (int out = 0; out < c->GetOutputCount(); ++out)
        {
            if (h.Capture(c, out))
            {
                EXPECT_EQ(h.Recorded(c, out), 16) << id.key << " output " << out;
            }
        }
    }
    // The maths, comparison and rounding keys at least: 10 + 10 + 5 + 5 + 2 + 2, and the
    // eight single-template classes.
    EXPECT_GE(keys.size(), 42u);
    for (const char* key :
         {"CInstStreamMath:add", "CInstStreamMathDouble:sqrt", "CInstStreamCompare:lte",
          "CInstStreamRound:floor", "CInstStreamRoundDouble:nearest", "CInstStreamSelect",
          "CInstStreamUnpackDouble", "CInstStreamDoubleToStream"})
        EXPECT_TRUE(keys.count(key)) << key;
}

TEST(StreamPrimitiveFamily, OldIdsLoadAndSaveAsTheirCurrentIds)
{
    const int oldIds[] = {72, 157, 196, 78, 296, 297, 298, 307, 308, 322, 323, 324, 325, 534};
    int built = 0;
    for (int oldId : oldIds)
    {
        const int current = GetFactoryCreatedAs(oldId);
        ASSERT_NE(current, oldId) << oldId;
        if (!GetFactoryTable().slots[static_cast<size_t>(oldId)])
            continue; // its class is not registered in this build
        ++built;
        modeltest::TestEngine t;
        CInst* old = modeltest::Place(t.root, CreateComponent(t.root, oldId, &t.engine, 3, 4));
        CInst* now = modeltest::Place(t.root, CreateComponent(t.root, current, &t.engine, 3, 4));
        // The dezipper (534) is a module inside, not a template: the rest holds for it too.
        ASSERT_EQ(AsPrimitive(old) != nullptr, AsPrimitive(now) != nullptr) << oldId;
        ASSERT_TRUE(AsPrimitive(old) || oldId == 534) << oldId;
        EXPECT_EQ(old->GetTypeId(), current) << oldId;
        EXPECT_EQ(old->GetSymbol(), now->GetSymbol()) << oldId;
        if (AsPrimitive(old))
        {
            EXPECT_EQ(AsPrimitive(old)->TemplateKey(), AsPrimitive(now)->TemplateKey()) << oldId;
        }
        EXPECT_EQ(old->GetName(), now->GetName()) << oldId;
        EXPECT_EQ(old->GetHelp(), now->GetHelp()) << oldId;
        ASSERT_EQ(old->GetInputCount(), now->GetInputCount()) << oldId;
        ASSERT_EQ(old->GetOutputCount(), now->GetOutputCount()) << oldId;
        for (int i = 0; i < old->GetInputCount(); ++i)
            EXPECT_EQ(old->m_inputs[static_cast<size_t>(i)]->GetType(),
                      now->m_inputs[static_cast<size_t>(i)]->GetType());
        for (int i = 0; i < old->GetOutputCount(); ++i)
            EXPECT_EQ(old->m_outputs[static_cast<size_t>(i)]->GetType(),
                      now->m_outputs[static_cast<size_t>(i)]->GetType());
        // Saved under the current id, byte for byte the current id's record; loaded back, the
        // same record again.
        const std::vector<uint8_t> saved = SaveRecord(old);
        EXPECT_EQ(saved, SaveRecord(now)) << oldId;
        ASSERT_GE(saved.size(), 2u);
        EXPECT_EQ(saved[0] | saved[1] << 8, current) << oldId;
        modeltest::TestEngine other;
        CMemFile file(saved);
        CArchive ar(&file, CArchive::load);
        CInst* back = modeltest::Place(
            other.root, CreateComponent(other.root, ar.ReadValue<int16_t>(), &other.engine, 0, 0));
        ASSERT_NE(back, nullptr);
        back->LoadBin(ar, kSchematicFileVersion);
        EXPECT_EQ(back->GetTypeId(), current);
        EXPECT_EQ(SaveRecord(back), saved) << oldId;
    }
    // The maths and comparison ids are served here: 78, 296-298, 307, 308, 322-325.
    EXPECT_GE(built, 10);
}

TEST(StreamPrimitiveFamily, TwoInstancesShareTheCachedCodeNotTheirState)
{
    for (const PrimitiveId& id : PrimitiveIds())
    {
        if (id.typeId != id.createdAs)
            continue;
        Harness h(4);
        CInstStreamBase* first = h.Add(id.typeId);
        ASSERT_NE(first, nullptr);
        const CompiledCode* cached = FindCachedCode(id.key.c_str());
        CInstStreamBase* second = h.Add(id.typeId);
        ASSERT_NE(second, nullptr);
        // The second instance took the cache's code: the entry was not assembled again.
        EXPECT_EQ(FindCachedCode(id.key.c_str()), cached) << id.key;
        ASSERT_NE(first->GetCode(), second->GetCode());
        for (int section = 0; section < 4; ++section)
            EXPECT_EQ(first->GetCode()->GetSectionSize(section), cached->GetSectionSize(section));
        h.Run(1);
        // Each instance's own variables and outputs have places of their own.
        std::set<int> a = OwnOffsets(first), b = OwnOffsets(second);
        // An event output (the PPQ sources' Float) takes no place.
        auto places = [](CInstStreamBase* c, std::set<int>* set)
        {
            for (int i = 0; i < static_cast<int>(c->GetOutOffsets().size()); ++i)
                if (GetStreamSlotSize(c->GetOutput(i)->GetType()) > 0)
                    set->insert(c->GetOutOffsets()[static_cast<size_t>(i)]);
        };
        places(first, &a);
        places(second, &b);
        for (int o : a)
            EXPECT_FALSE(b.count(o)) << id.key << " offset " << o;
    }
}

TEST(StreamPrimitiveFamily, TheStateOfOneInstanceIsNotTheOther)
{
    // Two square roots fed different signals answer each their own.
    Harness h(8);
    CInstStreamBase* a = h.Add(1137);
    CInstStreamBase* b = h.Add(1137);
    h.Feed(a, 0, primtest::Same(std::vector<float>{4.0f}));
    h.Feed(b, 0, primtest::Same(std::vector<float>{9.0f}));
    h.Run(2);
    EXPECT_EQ(h.Lanes(a, 0, 1), (std::array<float, 4>{2, 2, 2, 2}));
    EXPECT_EQ(h.Lanes(b, 0, 1), (std::array<float, 4>{3, 3, 3, 3}));
}

TEST(StreamPrimitiveFamily, WithoutAnEngineAPrimitiveHasNoCodeAndOutputsZeros)
{
    for (const PrimitiveId& id : PrimitiveIds())
    {
        std::unique_ptr<CInst> c(CreateComponentById(id.typeId, nullptr, nullptr, 0, 0));
        ASSERT_NE(AsPrimitive(c.get()), nullptr) << id.typeId;
        EXPECT_EQ(AsPrimitive(c.get())->GetCode(), nullptr) << id.typeId;
        EXPECT_EQ(c->GetTypeId(), id.createdAs) << id.typeId;
    }
    // In a network, its outputs are allocated and stay zero whatever its inputs read.
    Harness h(16);
    CInstStreamBase* add = h.Place(AsPrimitive(CreateComponentById(15, nullptr, nullptr, 0, 0)));
    CInstStreamBase* sum = h.Add(15); // downstream of it
    h.Connect(add, 0, sum, 0);
    h.Feed(add, 0, primtest::Same(std::vector<float>{1.5f}));
    h.Feed(add, 1, primtest::Same(std::vector<float>{2.5f}));
    h.Feed(sum, 1, primtest::Same(std::vector<float>{-1.0f}));
    h.Run(16);
    EXPECT_EQ(add->GetCode(), nullptr);
    ASSERT_EQ(add->GetOutOffsets().size(), 1u);
    EXPECT_GE(add->GetOutOffsets()[0], KT_FIRST_VARIABLE_OFFSET);
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ(h.Lanes(add, 0, s), (std::array<float, 4>{})) << s;
        EXPECT_EQ(h.Lanes(sum, 0, s), (std::array<float, 4>{-1, -1, -1, -1})) << s;
    }
}

TEST(StreamPrimitiveFamily, ARejectedTemplateFlagsEveryInstanceOfItsKey)
{
    Harness h(4);
    auto* first = h.Place(new RejectedPrimitive(h.Root()));
    auto* second = h.Place(new RejectedPrimitive(h.Root()));
    EXPECT_TRUE(first->HasErrorFlag());
    EXPECT_TRUE(second->HasErrorFlag()); // from the cache
    ASSERT_NE(FindCachedCode("RejectedPrimitive"), nullptr);
    EXPECT_TRUE(FindCachedCode("RejectedPrimitive")->HasError());
    EXPECT_EQ(CodeBytes(*first->GetCode()), 0);
    h.Feed(first, 0, primtest::Same(std::vector<float>{1.0f}));
    h.Run(4);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(h.Lanes(first, 0, s), (std::array<float, 4>{})) << s;
}

TEST(StreamPrimitiveFamily, KeysFollowTheOperationOfTheCurrentId)
{
    const std::pair<int, const char*> rows[] = {
        {298, "CInstStreamMath:add"},
        {297, "CInstStreamMath:sub"},
        {78, "CInstStreamMath:mul"},
        {296, "CInstStreamMath:div"},
        {307, "CInstStreamMath:min"},
        {308, "CInstStreamMath:max"},
        {38, "CInstStreamMath:rcp"},
        {1133, "CInstStreamMath:abs"},
        {1136, "CInstStreamMathDouble:inv"},
        {1137, "CInstStreamMath:sqrt"},
        {322, "CInstStreamCompare:lt"},
        {323, "CInstStreamCompare:lte"},
        {324, "CInstStreamCompare:gt"},
        {325, "CInstStreamCompare:gte"},
        {1124, "CInstStreamCompareDouble:eq"},
        {1121, "CInstStreamRound:nearest"},
        {1122, "CInstStreamRound:floor"},
        {523, "CInstStreamRoundDouble:nearest"},
        {1120, "CInstStreamRoundDouble:floor"},
        {205, "CInstStreamPack"},
        {1140, "CInstStreamSelectDouble"},
    };
    for (const auto& [typeId, key] : rows)
    {
        std::unique_ptr<CInst> c(CreateComponentById(typeId, nullptr, nullptr, 0, 0));
        ASSERT_NE(AsPrimitive(c.get()), nullptr) << typeId;
        EXPECT_EQ(AsPrimitive(c.get())->TemplateKey(), key) << typeId;
    }
}

TEST(StreamPrimitiveFamily, NamesAndHelpTextsFollowTheOperationOfTheCurrentId)
{
    struct Row
    {
        int typeId;
        unsigned name;
        unsigned help;
    };
    const Row rows[] = {
        {15, 21534, 21533},   {298, 21534, 21533},  {522, 21536, 21535},  {296, 21550, 21549},
        {1114, 20072, 20071}, {307, 21576, 21575},  {38, 21580, 21579},   {1132, 21792, 21791},
        {1138, 21836, 21835}, {1123, 21609, 21608}, {325, 21562, 21561},  {1126, 21617, 21616},
        {1121, 21193, 21192}, {1120, 21191, 21190}, {1139, 21196, 21197}, {1140, 21201, 21202},
        {205, 25821, 25820},  {1131, 25845, 25844}, {520, 25131, 25130},  {521, 21207, 21206},
    };
    for (const Row& r : rows)
    {
        std::unique_ptr<CInst> c(CreateComponentById(r.typeId, nullptr, nullptr, 0, 0));
        ASSERT_NE(AsPrimitive(c.get()), nullptr) << r.typeId;
        EXPECT_EQ(AsPrimitive(c.get())->GetTexts().name, r.name) << r.typeId;
        EXPECT_EQ(AsPrimitive(c.get())->GetTexts().help, r.help) << r.typeId;
    }
}
