// Retired component types: every one of the 71 ids builds its replacement module; schematics
// written by tests/fixtures/modres/make_deprecated.py (Python struct) load the retired
// component through its replacement with the links on the right connectors, consume the old
// payload (the retired GUI's goes into the replacement's module GUI) so that the component
// after it loads, and save again as an ordinary module.
#include "engine/CSynthRooms.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TypedTestComponents.h"

#include "catalogue/ComponentFactory.h"
#include "components/retired/CInstDeprecated.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CPrimitiveSymbolBuilders.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "resources/ModuleResources.h"
#include "schematic/CInstModuleGui.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

using namespace modeltest;

namespace
{
std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/modres/" + name + ".bin", std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int> DeprecatedIds()
{
    std::vector<int> ids;
    for (const FactoryTableEntry& e : GetFactoryTableEntries())
        if (std::strcmp(e.className, "CInstDeprecated") == 0)
            ids.push_back(e.typeId);
    return ids;
}

CString ResourceCaption(int id)
{
    CInstCustom m(nullptr, nullptr, 0, 0);
    m.LoadFromResource(id);
    return m.m_caption;
}

class DeprecatedTest : public ::testing::Test
{
  protected:
    void SetUp() override { EnsureTypedTestComponents(); }

    // Loads a module record (type id first) as a child of the root module; the whole
    // record must be consumed.
    CInstCustom* LoadHolder(const std::vector<uint8_t>& bytes, int16_t version)
    {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        EXPECT_EQ(ar.ReadValue<int16_t>(), 1);
        auto* holder = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 0, 0));
        t.root->m_pContents->AddComponent(holder);
        holder->LoadBin(ar, version);
        EXPECT_EQ(ar.BytesRemaining(), 0u);
        return holder;
    }

    kestrune::MessageCapture messages;
    TestEngine t;
};

TEST_F(DeprecatedTest, ReplacementTableAndItsDefault)
{
    const int rows[][2] = {{7, 4549},    {31, 4500},  {201, 4500}, {50, 4501},  {146, 4556},
                           {178, 4561},  {479, 4557}, {504, 4559}, {608, 4546}, {621, 4538},
                           {1190, 4555}, {2, 4500},   {0, 4500},   {-1, 4500}};
    for (const auto& row : rows)
        EXPECT_EQ(CInstDeprecated::GetReplacementModuleId(row[0]), row[1]) << row[0];
}

TEST_F(DeprecatedTest, EveryRetiredIdBuildsItsReplacementModuleAtTheGivenPlace)
{
    const std::vector<int> ids = DeprecatedIds();
    ASSERT_EQ(ids.size(), 71u);
    for (int id : ids)
    {
        SCOPED_TRACE(id);
        CInst* c = CreateComponentById(id, &t.engine, t.root, 7, 9);
        auto* dep = dynamic_cast<CInstDeprecated*>(c);
        ASSERT_NE(dep, nullptr);
        t.root->m_pContents->AddComponent(dep);
        EXPECT_EQ(dep->GetTypeId(), 1);
        EXPECT_TRUE(dep->IsModule());
        EXPECT_EQ(dep->m_deprecatedType, id);
        EXPECT_EQ(dep->m_x, 7);
        EXPECT_EQ(dep->m_y, 9);
        EXPECT_EQ(dep->m_moduleId, 0);
        const int resource = dep->GetReplacementModuleId();
        EXPECT_FALSE(FindModuleResource(resource).empty());
        EXPECT_EQ(dep->m_caption, ResourceCaption(resource));
    }
    EXPECT_TRUE(messages.Texts().empty());
}

// Each fixture: source -> input IN of the retired component, its output OUT -> sink.
TEST_F(DeprecatedTest, RetiredComponentsLoadInStepWithTheirLinksOnTheRightConnectors)
{
    struct Case
    {
        const char* fixture;
        int16_t version;
        const char* caption;
        int in;
        int out;
    };
    const Case cases[] = {
        {"dep26", 156, "FFT Display", 1, 0},
        {"dep50", 156, "My ADSR", 4, 0},
        {"dep71", 156, "Slider - Horizontal", 1, 1},
        {"dep120", 156, "Dead", -1, -1}, // the dead primitive has no connectors: links dropped
        {"dep156", 156, "WFile", 2, 0},
        {"dep146", 156, "GUI (deprecated)", 0, 0},
        {"dep146_v154", 154, "GUI (deprecated)", 1, 0},
        {"dep178", 156, "GraphFFT", 0, 1},
        {"dep479", 156, "FFT", 2, 1},
        {"dep480", 156, "iFFT", 0, 1},
        {"dep503", 156, "MagPhase", 1, 0},
        {"dep504", 156, "RealImg", 2, 0},
        {"dep7", 156, "", -1, -1},
        {"dep640", 156, "Int Add", 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        CInstCustom* holder = LoadHolder(ReadFixture(c.fixture), c.version);
        ASSERT_EQ(holder->m_pContents->GetComponentCount(), 3);
        auto* source = dynamic_cast<TypedSource*>(holder->m_pContents->GetComponent(0));
        auto* dep = dynamic_cast<CInstDeprecated*>(holder->m_pContents->GetComponent(1));
        auto* sink = dynamic_cast<TypedSink*>(holder->m_pContents->GetComponent(2));
        ASSERT_NE(source, nullptr);
        ASSERT_NE(dep, nullptr);
        ASSERT_NE(sink, nullptr);
        EXPECT_FLOAT_EQ(source->f, 2.5f);
        EXPECT_EQ(dep->m_caption, c.caption);
        EXPECT_EQ(dep->m_x, 10);
        EXPECT_EQ(dep->m_y, 4);
        EXPECT_EQ(sink->m_caption, "sink");
        if (c.in < 0)
        {
            EXPECT_TRUE(holder->m_pContents->m_links.empty());
            continue;
        }
        ASSERT_EQ(holder->m_pContents->m_links.size(), 2u);
        ASSERT_LT(c.in, dep->GetInputCount());
        ASSERT_EQ(dep->m_inputs[static_cast<size_t>(c.in)]->GetLinkCount(), 1);
        EXPECT_EQ(dep->m_inputs[static_cast<size_t>(c.in)]->GetLink(0)->m_pOutput,
                  source->GetOutput(0));
        ASSERT_EQ(sink->m_inputs[0]->GetLinkCount(), 1);
        EXPECT_EQ(sink->m_inputs[0]->GetLink(0)->m_pOutput, dep->GetOutput(c.out));
    }
    EXPECT_TRUE(messages.Texts().empty());
}

CInstModuleGui* InnerGui(CInstCustom* holder)
{
    auto* dep = dynamic_cast<CInstDeprecated*>(holder->m_pContents->GetComponent(1));
    EXPECT_NE(dep, nullptr);
    return dep ? dynamic_cast<CInstModuleGui*>(
                     dep->FindComponentByType(CInstModuleGui::kFrontPanelTypeId))
               : nullptr;
}

// The retired GUI's record (see make_deprecated.py) lands in the replacement's module GUI,
// in both of its layouts.
TEST_F(DeprecatedTest, RetiredGuiPayloadIsReadByTheReplacementsModuleGui)
{
    struct Case
    {
        const char* fixture;
        int16_t version;
        uint8_t followEdges;
        bool offsets;
    };
    const Case cases[] = {{"dep146", 156, 0x03, true}, {"dep146_v154", 154, 0x00, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        CInstCustom* holder = LoadHolder(ReadFixture(c.fixture), c.version);
        CInstModuleGui* gui = InnerGui(holder);
        ASSERT_NE(gui, nullptr);
        EXPECT_EQ(gui->GetParent()->m_guiComponent, gui);
        EXPECT_FLOAT_EQ(gui->m_panelX, 1.0f);
        EXPECT_FLOAT_EQ(gui->m_panelY, 2.0f);
        EXPECT_FLOAT_EQ(gui->m_moduleWidth, 12.0f);
        EXPECT_FLOAT_EQ(gui->m_moduleHeight, 8.0f);
        EXPECT_EQ(gui->m_followEdges.m_bits, c.followEdges);
        ASSERT_EQ(gui->m_followOffsets.has_value(), c.offsets);
        if (c.offsets)
        {
            EXPECT_FLOAT_EQ(gui->m_followOffsets->X, 1.0f);
            EXPECT_FLOAT_EQ(gui->m_followOffsets->Height, 4.0f);
        }
        EXPECT_EQ(gui->m_attachedEdges.m_bits, RectEdgeBool::kLeft);
        const Gdiplus::RectF body = gui->GetBodyRect();
        EXPECT_FLOAT_EQ(body.X, 1.0f);
        EXPECT_FLOAT_EQ(body.Y, 1.0f);
        EXPECT_FLOAT_EQ(body.Width, 8.0f);
        EXPECT_FLOAT_EQ(body.Height, 6.0f);
        EXPECT_FALSE(gui->m_shown);
        EXPECT_EQ(holder->m_pContents->GetComponent(2)->m_caption, "sink");
    }
}

// Once the load ends, the retired GUI's panel is the area at its input 1 and its module grows
// by the old margins: an area of 10 x 5 at (1, 1) gives a 14 x 7 module whose panel fills it.
// Without an area the GUI keeps what it loaded.
TEST_F(DeprecatedTest, RetiredGuiTakesTheAreaAtItsSecondInputOnceLoadingEnds)
{
    struct Case
    {
        const char* fixture;
        float width, height;
        Gdiplus::RectF body;
    };
    const Case cases[] = {{"dep146_area", 14, 7, {1, 1, 10, 5}}, {"dep146", 12, 8, {1, 1, 8, 6}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        CSynthRooms::Core(t.engine).m_relinkList.clear();
        std::optional<ModuleLoadScope> loading(std::in_place, &t.engine);
        CInstCustom* holder = LoadHolder(ReadFixture(c.fixture), 156);
        CInst* dep = holder->m_pContents->GetComponent(1);
        CInstModuleGui* gui = InnerGui(holder);
        ASSERT_NE(gui, nullptr);
        ASSERT_EQ(std::count(CSynthRooms::Core(t.engine).m_relinkList.begin(),
                             CSynthRooms::Core(t.engine).m_relinkList.end(), dep),
                  1);
        EXPECT_FLOAT_EQ(gui->m_moduleWidth, 12.0f); // not before the load ends
        // The end of the load.
        loading.reset();
        for (CInst* queued : std::vector<CInst*>(CSynthRooms::Core(t.engine).m_relinkList))
            queued->ReLinkStreamInputs();

        EXPECT_FLOAT_EQ(gui->m_moduleWidth, c.width);
        EXPECT_FLOAT_EQ(gui->m_moduleHeight, c.height);
        EXPECT_EQ(static_cast<CInstCustom*>(dep)->GetGridWidth(), static_cast<int>(c.width));
        EXPECT_EQ(static_cast<CInstCustom*>(dep)->GetGridHeight(), static_cast<int>(c.height));
        const Gdiplus::RectF body = gui->GetBodyRect();
        EXPECT_FLOAT_EQ(body.X, c.body.X);
        EXPECT_FLOAT_EQ(body.Y, c.body.Y);
        EXPECT_FLOAT_EQ(body.Width, c.body.Width);
        EXPECT_FLOAT_EQ(body.Height, c.body.Height);
        EXPECT_FLOAT_EQ(gui->m_panelX, 1.0f); // the panel's place above is the record's
        EXPECT_EQ(holder->m_pContents->GetComponent(2)->m_caption, "sink");
    }
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DeprecatedTest, SavedAgainItIsAnOrdinaryModuleWithTheSameInside)
{
    CInstCustom* first = LoadHolder(ReadFixture("dep50"), 156);
    const std::vector<uint8_t> saved = SaveRecord(first);
    CInstCustom* second = LoadHolder(saved, 156);
    CInst* module = second->m_pContents->GetComponent(1);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(dynamic_cast<CInstDeprecated*>(module), nullptr);
    ASSERT_NE(dynamic_cast<CInstCustom*>(module), nullptr);
    EXPECT_EQ(module->m_caption, "My ADSR");
    EXPECT_EQ(module->GetInputCount(), first->m_pContents->GetComponent(1)->GetInputCount());
    EXPECT_EQ(module->m_inputs[4]->GetLinkCount(), 1);
    EXPECT_EQ(SaveRecord(second), saved);
}

// A payload cut short, or one whose count claims more than the stream holds, ends the load
// with the archive's error instead of reading on out of step.
TEST_F(DeprecatedTest, CutOrOverlongPayloadsEndTheLoadWithAnArchiveError)
{
    auto expectFailure = [this](std::vector<uint8_t> bytes)
    {
        CMemFile file(std::move(bytes));
        CArchive ar(&file, CArchive::load);
        ar.ReadValue<int16_t>();
        auto* holder = new CInstCustom(&t.engine, t.root, 0, 0);
        t.root->m_pContents->AddComponent(holder);
        EXPECT_THROW(holder->LoadBin(ar, 156), CArchiveException);
    };
    for (const char* name : {"dep120", "dep146", "dep479"})
    {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        for (size_t len = 2; len < bytes.size(); ++len)
        {
            SCOPED_TRACE(testing::Message() << name << " cut to " << len);
            expectFailure(
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
        }
    }
    expectFailure(ReadFixture("dep156_huge"));
}
} // namespace
