// Module records, contents records and the boundary components against fixtures written by
// tests/fixtures/modules/make_modules.py (Python struct): a three-level schematic with pulls
// and triggers across module edges, byte-identical save, placeholders, the stop after a type
// without a class, old versions, every truncation of a fixture, and the boundary rules.
#include "tests/support/TestPaths.h"
#include "tests/support/TypedTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CPrimitiveSymbolBuilders.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstAllOut.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace modeltest;

namespace
{
// Fills only empty slots of the symbol table, so it can run before each test: a second run finds
// both boundary symbols in place and leaves them as the first built them.
void EnsureSymbols()
{
    EnsureTypedTestComponents();
    // The accessor hands the table out as const; the cast is what lets the new symbols be written
    // into that same table.
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    if (!table[CInstAllIn::kTypeId])
        BuildModuleInputSymbol(*NewPrimitiveSymbol(table, CInstAllIn::kTypeId), 20, "in");
    if (!table[CInstAllOut::kTypeId])
        BuildModuleOutputSymbol(*NewPrimitiveSymbol(table, CInstAllOut::kTypeId), 20, "out");
}

// Binary mode keeps bytes that a text stream may translate, such as line ends, as they are. A file
// that cannot be opened gives an empty vector, not an error at this point.
std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/modules/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Loads a module record (type id first) as a child of the root module.
CInstCustom* LoadModule(TestEngine& t, const std::vector<uint8_t>& bytes, int16_t version)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    // LoadBin starts after the type id, so the id has to be consumed first.
    EXPECT_EQ(ar.ReadValue<int16_t>(), 1);
    auto* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0));
    t.root->m_pContents->AddComponent(module);
    module->LoadBin(ar, version);
    // The record must be used up exactly: a field read with the wrong width can still give
    // plausible values, but leaves bytes over.
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    return module;
}

// Gives null when the component at i is of another class, so a test can check the class and fetch
// the component in one step.
template <class T> T* At(CInstCustom* m, int i)
{
    return dynamic_cast<T*>(m->m_pContents->GetComponent(i));
}

// Members are built in order and destroyed in reverse, so the message capture is in place for the
// whole life of the engine. SetUp runs after both exist.
class ModuleRecordTest : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureSymbols(); }
    kestrune::MessageCapture messages;
    TestEngine t;
};

TEST_F(ModuleRecordTest, ThreeLevelsLoadAndCarryPullsAndTriggersAcrossModuleEdges)
{
    const auto bytes = ReadFixture("three_levels.bin");
    CInstCustom* outer = LoadModule(t, bytes, 156);
    ASSERT_EQ(outer->m_pContents->GetComponentCount(), 3);
    auto* middle = At<CInstCustom>(outer, 1);
    ASSERT_NE(middle, nullptr);
    auto* inner = At<CInstCustom>(middle, 1);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(middle->m_caption, "Middle");
    EXPECT_EQ(middle->m_moduleId, 7);
    // A module record stores no connectors of its own; these come from the boundary components
    // among the module's contents.
    EXPECT_EQ(inner->GetInputCount(), 1);
    EXPECT_EQ(inner->GetOutputCount(), 1);
    EXPECT_EQ(inner->m_inputs[0]->GetType(), kFloat);
    EXPECT_EQ(inner->m_inputs[0]->m_offsetY, 2);
    EXPECT_EQ(outer->m_pContents->m_links.size(), 2u);

    auto* sink = At<TypedSink>(outer, 2);
    auto* source = At<TypedSource>(outer, 0);
    EXPECT_FLOAT_EQ(sink->PullFloat(), 3.5f); // 2.5 through two module edges each way, +1 inside
    // The trigger runs forward from the source, where the pull worked back from the sink. The
    // count in the innermost module shows that it went through both levels, and a count of 1 that
    // no edge doubled it.
    source->Fire();
    EXPECT_EQ(sink->triggers, 1);
    EXPECT_EQ(At<TypedPass>(inner, 1)->triggers, 1);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ModuleRecordTest, SaveLoadSaveIsByteIdenticalToTheFixture)
{
    const auto bytes = ReadFixture("three_levels.bin");
    CInstCustom* first = LoadModule(t, bytes, 156);
    const auto saved = SaveRecord(first);
    // The fixture was written by separate code, so this catches a reader and a writer that share
    // the same mistake; the round trip below could not, since it compares the program only with
    // itself.
    EXPECT_EQ(saved, bytes);
    EXPECT_EQ(SaveRecord(LoadModule(t, saved, 156)), saved);
}

// Links name components by their position in the stored list, placeholders included. Were the
// placeholders removed first, a link naming 3 would point beyond the two components that remain,
// so the indexes are closed up to 0 and 1 only afterwards.
TEST_F(ModuleRecordTest, PlaceholdersGoOnlyAfterTheLinksAreRead)
{
    CInstCustom* m = LoadModule(t, ReadFixture("placeholders.bin"), 156);
    ASSERT_EQ(m->m_pContents->GetComponentCount(), 2);
    EXPECT_EQ(m->m_pContents->GetComponent(0)->m_index, 0);
    EXPECT_EQ(m->m_pContents->GetComponent(1)->m_index, 1);
    // links naming 1 and 3 kept; the one naming placeholder 2 dropped, the next took its place
    ASSERT_EQ(m->m_pContents->m_links.size(), 2u);
    EXPECT_FLOAT_EQ(At<TypedSink>(m, 1)->PullFloat(), 2.0f);
    EXPECT_EQ(messages.Texts().size(), 1u);
}

TEST_F(ModuleRecordTest, TypeNotFoundStopsTheLoadAndKeepsWhatWasRead)
{
    const auto bytes = ReadFixture("type_not_found.bin");
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    ar.ReadValue<int16_t>();
    // Built by hand instead of through LoadModule: the exception would leave that helper before it
    // returned the module, and the checks below need the pointer.
    auto* module = new CInstCustom(&t.engine, t.root, 0, 0);
    t.root->m_pContents->AddComponent(module);
    EXPECT_THROW(module->LoadBin(ar, 156), CArchiveException);
    EXPECT_EQ(messages.Texts(), std::vector<CString>{"Schematic Load: Type not found"});
    ASSERT_EQ(module->m_pContents->GetComponentCount(), 1);
    EXPECT_NE(At<TypedSource>(module, 0), nullptr);
    // The link count follows the component entries in the record, so a load that stops among the
    // entries never reaches it.
    EXPECT_TRUE(module->m_pContents->m_links.empty());
}

// The refusal names the type and the modules around its record, outermost first (the engine's
// root left out, an empty caption as "[noname]"), for whoever reports it; every level on the
// way out keeps what it read.
TEST_F(ModuleRecordTest, TypeNotFoundNamesTheTypeAndTheModulesAroundIt)
{
    struct Case
    {
        const char* fixture;
        // Each module name is followed by a backslash, the last one too, so a single module
        // captioned T gives T and one backslash.
        const char* path;
    };
    for (const Case& c : {Case{"type_not_found.bin", "T\\"},
                          Case{"type_not_found_nested.bin", "Outer\\[noname]\\Inner\\"}})
    {
        // The capture is shared by both cases, and the check below expects exactly one text, so
        // the first case's message has to go.
        messages.Clear();
        CMemFile file(ReadFixture(c.fixture));
        CArchive ar(&file, CArchive::load);
        ar.ReadValue<int16_t>();
        auto* module = new CInstCustom(&t.engine, t.root, 0, 0);
        t.root->m_pContents->AddComponent(module);
        try
        {
            module->LoadBin(ar, 156);
            // Reached only if LoadBin returns normally; the checks in the handler would then be
            // skipped without a sign.
            ADD_FAILURE() << c.fixture << " loaded";
        }
        catch (const UnknownTypeException& e)
        {
            EXPECT_EQ(e.m_cause, CArchiveException::badClass);
            EXPECT_EQ(e.m_typeId, 32000);
            EXPECT_EQ(e.m_modulePath, CString(c.path)) << c.fixture;
        }
        EXPECT_EQ(messages.Texts(), std::vector<CString>{"Schematic Load: Type not found"});
        ASSERT_EQ(module->m_pContents->GetComponentCount(), 1) << c.fixture;
    }
}

// The record does not state its version, so each fixture must be loaded with the number whose
// layout it was written in.
TEST_F(ModuleRecordTest, OldVersionsReadTheirLayouts)
{
    CInstCustom* v77 = LoadModule(t, ReadFixture("v77.bin"), 77);
    EXPECT_EQ(v77->m_x, 1);
    EXPECT_EQ(v77->m_y, 2);
    EXPECT_FLOAT_EQ(At<TypedSink>(v77, 1)->PullFloat(), 3.0f);
    CInstCustom* v106 = LoadModule(t, ReadFixture("v106_255.bin"), 106);
    EXPECT_EQ(v106->m_pContents->GetComponentCount(), 255);
}

TEST_F(ModuleRecordTest, CountsOf255AndMoreUseTheWideForm)
{
    // 254 is the largest count the single byte can hold, because 0xFF in that place announces the
    // wide form. 255 is therefore written as 0xFF followed by the count with its low byte first,
    // 0xFF 0x00.
    for (int n : {254, 255})
    {
        auto* m = new CInstCustom(&t.engine, t.root, 0, 0);
        t.root->m_pContents->AddComponent(m);
        for (int i = 0; i < n; ++i)
            m->m_pContents->AddComponent(new TypedSource(m));
        const auto bytes = SaveRecord(m);
        // Comes to 19. The 12 are three 4-byte floats, and the caption takes one byte only while
        // it is empty, so a module with a caption would move the count further back.
        const size_t head = 2 + 12 + 1 + 4; // type, zoom, scroll, caption "", x, y
        if (n == 254)
            EXPECT_EQ(bytes[head], 254);
        else
            EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + head, bytes.begin() + head + 3)),
                      (std::vector<uint8_t>{0xFF, 0xFF, 0x00}));
        EXPECT_EQ(LoadModule(t, bytes, 156)->m_pContents->GetComponentCount(), n);
    }
}

TEST_F(ModuleRecordTest, EveryTruncationGivesAnArchiveErrorAndAConsistentTree)
{
    const auto bytes = ReadFixture("three_levels.bin");
    // Starts at 2 because the type id is read outside the expected throw, and stops one byte short
    // of the full record, which loads.
    for (size_t len = 2; len < bytes.size(); ++len)
    {
        // A fresh engine for each length keeps the partly loaded trees from piling up under one
        // root.
        TestEngine engine;
        CMemFile file(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
        CArchive ar(&file, CArchive::load);
        ar.ReadValue<int16_t>();
        auto* module = new CInstCustom(&engine.engine, engine.root, 0, 0);
        engine.root->m_pContents->AddComponent(module);
        EXPECT_THROW(module->LoadBin(ar, 156), CArchiveException) << len;
        // Whatever was kept must be whole entries, each with its place in the list as its index,
        // wherever the stream was cut.
        for (int i = 0; i < module->m_pContents->GetComponentCount(); ++i)
        {
            ASSERT_NE(module->m_pContents->GetComponent(i), nullptr);
            EXPECT_EQ(module->m_pContents->GetComponent(i)->m_index, i);
        }
    }
}

TEST_F(ModuleRecordTest, ExportLeavesOutExcludedModulesAndTheirLinks)
{
    const auto bytes = ReadFixture("three_levels.bin");
    CInstCustom* outer = LoadModule(t, bytes, 156);
    // Component 1 is the middle module, which both outer links touch. Leaving it out takes the
    // count from 3 to 2 and leaves no link with two ends.
    At<CInstCustom>(outer, 1)->m_excludedFromExport = true;
    t.engine.GetEngineState()->m_exportInProgress = true;
    const auto exported = SaveRecord(outer);
    // The flag belongs to the engine, not to the save, so it is reset before the same engine loads
    // the record back.
    t.engine.GetEngineState()->m_exportInProgress = false;
    CInstCustom* back = LoadModule(t, exported, 156);
    EXPECT_EQ(back->m_pContents->GetComponentCount(), 2);
    EXPECT_TRUE(back->m_pContents->m_links.empty());
}

TEST_F(ModuleRecordTest, BoundaryPayloadsBelowVersion127)
{
    CInstCustom* m = LoadModule(t, ReadFixture("v120_boundary.bin"), 120);
    auto* in = At<CInstAllIn>(m, 0);
    auto* out = At<CInstAllOut>(m, 1);
    auto* legacy = At<CInstAllIn>(m, 2);
    ASSERT_TRUE(in && out && legacy);
    // Seen from inside, a module input is a source, so its connector is an output; a module output
    // has an input instead. That is why the types are read from opposite sides.
    EXPECT_EQ(in->m_outputs[0]->GetType(), 5); // 26 translated
    EXPECT_EQ(in->m_label, "B");
    EXPECT_EQ(in->m_caption, "A");
    EXPECT_EQ(out->m_inputs[0]->GetType(), 23); // 10 translated
    EXPECT_EQ(out->m_typeFlags, 1);
    EXPECT_EQ(out->m_caption, "Gain");
    EXPECT_EQ(out->m_label, "dB");
    EXPECT_EQ(legacy->m_outputs[0]->GetType(), 6);
    EXPECT_EQ(legacy->m_typeFlags, 1);
    // The legacy component at 2 is a module input as well and counts beside the one at 0.
    EXPECT_EQ(m->GetInputCount(), 2);
    EXPECT_EQ(m->GetOutputCount(), 1);
}

TEST_F(ModuleRecordTest, LegacyIdSavesAsModuleInputAndKeepsItsType)
{
    auto* m = new CInstCustom(&t.engine, t.root, 0, 0);
    t.root->m_pContents->AddComponent(m);
    CInst* c = CreateComponent(m, 75, &t.engine, 0, 0);
    m->m_pContents->AddComponent(c);
    const auto bytes = SaveRecord(c);
    // Puts the id together from its two bytes, low byte first. The record no longer holds 75, so
    // type 6 and the flag value 1 have to travel in the payload.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), CInstAllIn::kTypeId);
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    ar.ReadValue<int16_t>();
    auto* back = static_cast<CInstAllIn*>(CreateComponent(m, CInstAllIn::kTypeId, &t.engine, 0, 0));
    m->m_pContents->AddComponent(back);
    back->LoadBin(ar, 156);
    EXPECT_EQ(back->m_outputs[0]->GetType(), 6);
    EXPECT_EQ(back->m_typeFlags, 1);
}

// Neither component is ever added to a module, so their boundary index is -1. Each call then
// returns a neutral value or does nothing, and reports one message; the texts are compared exactly
// and in call order.
TEST_F(ModuleRecordTest, UnplacedBoundaryComponentsAnswerEmptyWithTheirMessages)
{
    CInstAllIn in(CInstAllIn::kTypeId, nullptr, nullptr, 0, 0);
    CInstAllOut out(CInstAllOut::kTypeId, nullptr, nullptr, 0, 0);
    EXPECT_EQ(in.R2L_GetInt(1, 0), 0);
    EXPECT_EQ(in.R2L_GetFloat(1, 0), 0.0f);
    in.R2L_PresetFloatAutomation(0, 1.0f, 0);
    EXPECT_EQ(out.L2R_GetRule(1, 0), nullptr);
    out.L2R_UpdateStreamType(1, 0);
    EXPECT_EQ(messages.Texts(),
              (std::vector<CString>{"CInstAllIn::R2L_GetFloat> m_inIndex==-1",
                                    "CInstAllIn::R2L_GetFloat> m_inIndex==-1",
                                    "CInstAllIn::]R2L_PresetFloatAutomation> m_inIndex==-1",
                                    "CInstAllOut::L2R_GetRule> m_outIndex==-1",
                                    "CInstAllOut::L2R_ReLink> m_outIndex==-1"}));
}

TEST_F(ModuleRecordTest, InputsAreOrderedByTopThenLeftAndPullsBeyondTheEndAreEmpty)
{
    auto* m = new CInstCustom(&t.engine, t.root, 0, 0);
    t.root->m_pContents->AddComponent(m);
    // Positions are x, then y. c comes first with y 1 although it is furthest right; a and b tie
    // at y 4, so x 3 goes before x 9. Adding them as a, b, c makes a list left in insertion order
    // fail.
    CInst* a = CreateComponent(m, CInstAllIn::kTypeId, &t.engine, 9, 4);
    CInst* b = CreateComponent(m, CInstAllIn::kTypeId, &t.engine, 3, 4);
    CInst* c = CreateComponent(m, CInstAllIn::kTypeId, &t.engine, 20, 1);
    for (CInst* x : {a, b, c})
        m->m_pContents->AddComponent(x);
    m->UpdateInOuts();
    EXPECT_EQ(m->GetInnerInput(0), c);
    EXPECT_EQ(m->GetInnerInput(1), b);
    EXPECT_EQ(m->GetInnerInput(2), a);
    // Input 0 sits at row 2 in the three-level test and input 2 at row 6 here, which is two rows
    // for each input.
    EXPECT_EQ(m->m_inputs[2]->m_offsetY, 6);
    EXPECT_GE(m->GetGridHeight(), 8);
    EXPECT_EQ(m->R2L_GetFloat(1, 0), 0.0f); // no outputs
    // 65536 has only zeros in its low 16 bits, so an argument cut to 16 bits would look like the 0
    // of the call above.
    EXPECT_EQ(m->R2L_GetFloat(1, 65536), 0.0f);
}
} // namespace

// A fixed-type output whose stored type reads as none (a legacy type the table maps to 0) keeps
// it through the load's type sync, so the module saves as it was loaded: turning it into
// Template would make the next load read a template output. A fixed-type input of type none
// does serve as a template.
TEST_F(ModuleRecordTest, AFixedOutputOfTypeNoneStaysNoneOverLoadAndSave)
{
    auto* m = new CInstCustom(&t.engine, t.root, 0, 0);
    t.root->m_pContents->AddComponent(m);
    auto* out =
        static_cast<CInstAllOut*>(CreateComponent(m, CInstAllOut::kTypeId, &t.engine, 4, 2));
    m->m_pContents->AddComponent(out);
    out->m_inputs[0]->SetType(kConnectorTypeNone);
    out->m_typeFlags = kBoundaryFixedType;
    // Type and flag are set before this call, so the module's outer connector is worked out from
    // their final values.
    m->UpdateInOuts();
    const auto saved = SaveRecord(m);

    CInstCustom* back = LoadModule(t, saved, 156);
    // Both faces are checked, the boundary component's own connector inside and the module's
    // connector outside, since a sync could change either one.
    EXPECT_EQ(back->GetInnerOutput(0)->m_inputs[0]->GetType(), kConnectorTypeNone);
    EXPECT_EQ(back->m_outputs[0]->GetType(), kConnectorTypeNone);
    EXPECT_EQ(SaveRecord(back), saved);

    auto* in =
        static_cast<CInstAllIn*>(CreateComponent(back, CInstAllIn::kTypeId, &t.engine, 4, 2));
    back->m_pContents->AddComponent(in);
    in->m_outputs[0]->SetType(kConnectorTypeNone);
    in->m_typeFlags = kBoundaryFixedType;
    // The input was added after the load, so the module first needs an outer connector for it;
    // SyncInputTypes then settles that connector's type.
    back->UpdateInOuts();
    back->SyncInputTypes();
    EXPECT_EQ(back->m_inputs[0]->GetType(), kConnectorTypeTemplate);
}
