// The link record (fixtures written by tests/fixtures/links/make_links.py with Python's
// struct) and the component record head: versions 61/62 and 125/126, the end sentinel, points
// outside 0..1020, byte-identical round trips, run mode 2, coordinate folding and cloning.
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"

#include "catalogue/ComponentFactory.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/EngineSettings.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CLinkPoints.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace modeltest;

namespace
{
// A fixture that cannot be opened gives an empty vector, not an error. Load then returns no links,
// and the test fails at its size check.
std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(std::string(KESTRUNE_FIXTURES) + "/links/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A module holding a source with two outputs (position 0) and a sink with two inputs (1).
struct LinkModule
{
    LinkModule()
    {
        src = Place(t.root, new TestSource(t.root, kFloat, 2));
        dst = Place(t.root, new TestAdder(t.root, 2));
        // The bad-position test looks for this caption, in quotes, in the message that loading
        // gives.
        t.root->m_caption = "Main";
    }
    // Reads records until the file ends; links without ends are deleted, the rest kept.
    std::vector<CLink*> Load(const char* fixture, int16_t version)
    {
        CMemFile file(ReadFixture(fixture));
        CArchive ar(&file, CArchive::load);
        std::vector<CLink*> links;
        // The fixture holds no record count, so each LoadBin must consume exactly one record. A
        // byte too few or too many would make the next pass start in the wrong place.
        while (ar.BytesRemaining() > 0)
        {
            auto* link = new CLink(t.root);
            link->LoadBin(ar, version);
            // Both ends are required. A link with only one end is deleted here too, and it never
            // reaches the module's contents.
            if (link->m_pInput && link->m_pOutput)
            {
                t.root->m_pContents->AddLink(link);
                links.push_back(link);
            }
            else
                delete link;
        }
        return links;
    }
    static std::vector<uint8_t> Save(CLink* link)
    {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        link->SaveBin(ar);
        return file.Data();
    }
    // src and dst are plain pointers to components placed in t's root; this struct deletes
    // neither.
    TestEngine t;
    TestSource* src;
    TestAdder* dst;
};
} // namespace

// The second record carries no points, and that leaves m_pPoints null rather than pointing to an
// empty list. Code that reads points has to check for null first.
TEST(LinkRecord, Version61HasNoOrderBytesAndAttachesInReadOrder)
{
    LinkModule m;
    auto links = m.Load("link_v61.bin", 61);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->m_pOutput, m.src->m_outputs[0]);
    EXPECT_EQ(links[1]->m_pInput, m.dst->m_inputs[1]);
    ASSERT_NE(links[0]->m_pPoints, nullptr);
    EXPECT_EQ(links[0]->m_pPoints->GetX(0), 3);
    EXPECT_EQ(links[0]->m_pPoints->GetY(0), 4);
    EXPECT_EQ(links[1]->m_pPoints, nullptr);
}

// Both links start at output 0. The one read first ends up at index 1 and the one read second at
// index 0, so the stored order wins over the order in the file.
TEST(LinkRecord, Version62RestoresTheSavedOrderOnEachConnector)
{
    LinkModule m;
    auto links = m.Load("link_v62.bin", 62);
    ASSERT_EQ(links.size(), 2u);
    CInstOutput* out = m.src->m_outputs[0];
    ASSERT_EQ(out->GetLinkCount(), 2);
    EXPECT_EQ(out->GetLink(0), links[1]); // saved with order 0
    EXPECT_EQ(out->GetLink(1), links[0]);
    EXPECT_EQ(m.dst->m_inputs[0]->GetLink(0), links[1]);
}

TEST(LinkRecord, Version125ReadsPointsAsBytes)
{
    LinkModule m;
    auto links = m.Load("link_v125.bin", 125);
    ASSERT_EQ(links.size(), 1u);
    ASSERT_NE(links[0]->m_pPoints, nullptr);
    EXPECT_EQ(links[0]->m_pPoints->GetPointCount(), 2);
    // 250 and 251 lie above 127 on purpose: read as signed bytes they would come back as -6 and
    // -5.
    EXPECT_EQ(links[0]->m_pPoints->GetX(1), 250);
    EXPECT_EQ(links[0]->m_pPoints->GetY(1), 251);
    EXPECT_FALSE(links[0]->m_flags & CLink::kFlagEndSentinel);
}

TEST(LinkRecord, Version126DropsOutOfRangePointsAndKeepsTheSentinelAsAFlag)
{
    LinkModule m;
    auto links = m.Load("link_v126.bin", 126);
    ASSERT_EQ(links.size(), 1u);
    ASSERT_NE(links[0]->m_pPoints, nullptr);
    EXPECT_EQ(links[0]->m_pPoints->GetPointCount(), 1);
    EXPECT_TRUE(links[0]->m_flags & CLink::kFlagEndSentinel);
    // Dropped points do not come back on saving, so the result is compared with a fixture of its
    // own and not with the file that was loaded.
    EXPECT_EQ(LinkModule::Save(links[0]), ReadFixture("link_v126_saved.bin"));
}

TEST(LinkRecord, ACurrentRecordSavesBackByteForByte)
{
    LinkModule m;
    auto links = m.Load("link_current.bin", kSchematicFileVersion);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(LinkModule::Save(links[0]), ReadFixture("link_current.bin"));
}

TEST(LinkRecord, RunModesOneAndTwoStoreNoPoints)
{
    LinkModule m;
    const int previous = GetRunMode();
    SetRunMode(kRunModePlugin);
    auto links = m.Load("link_current.bin", kSchematicFileVersion);
    // The mode is put back before the first ASSERT, because a failing ASSERT leaves the function
    // and would keep plugin mode on for the tests that follow.
    SetRunMode(previous);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->m_pPoints, nullptr);
    EXPECT_EQ(links[0]->m_pOutput, m.src->m_outputs[1]);
}

TEST(LinkRecord, PositionsOutsideTheModuleGiveAMessageAndNoEnds)
{
    LinkModule m;
    // The capture must exist before Load runs, since the message is given during loading.
    kestrune::MessageCapture capture;
    auto links = m.Load("link_bad_position.bin", 126);
    EXPECT_TRUE(links.empty());
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_NE(capture.Texts()[0].Find("\"Main\""), -1);
    EXPECT_EQ(m.src->m_outputs[0]->GetLinkCount(), 0);
}

TEST(LinkRecord, APlaceholderEndGivesTheNamedMessage)
{
    LinkModule m;
    // The slot stays in the list, so position 1 is still in range and the load takes a different
    // path from the one for positions outside the module.
    m.t.root->m_pContents->m_components[1] = nullptr; // a placeholder at position 1
    kestrune::MessageCapture capture;
    EXPECT_TRUE(m.Load("link_v126.bin", 126).empty());
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0], "CLink::LoadBin> pEnd==NULL startCaption= endArrayPosition=1");
    // Puts dst back so that the module is torn down with the component it was given.
    m.t.root->m_pContents->m_components[1] = m.dst;
}

TEST(LinkRecord, ATruncatedRecordThrowsTheArchiveError)
{
    LinkModule m;
    std::vector<uint8_t> bytes = ReadFixture("link_current.bin");
    bytes.resize(bytes.size() - 3);
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    // Declared after m, the link is destroyed first, while its parent module still exists. LoadBin
    // is called directly because the exception would make Load lose its link.
    CLink link(m.t.root);
    EXPECT_THROW(link.LoadBin(ar, 126), CArchiveException);
    // The ends are still unset after the failure, so a half-read record has attached nothing.
    EXPECT_EQ(link.m_pInput, nullptr);
}

// The count is one byte: a 256th point would store it as 0. AddPoint reports a full list by
// returning false, while InsertPoint ignores the new point silently, which is why GetX(0) is still
// the 0 added first. Removing one point frees the slot, and the next insert of (9, 9) then works.
TEST(LinkPoints, KeepAtMost255PointsSoTheCountByteNeverWraps)
{
    CLinkPoints points;
    for (int i = 0; i < 255; ++i)
        EXPECT_TRUE(points.AddPoint(static_cast<int16_t>(i), 1));
    EXPECT_FALSE(points.AddPoint(1, 1));
    points.InsertPoint(0, 9, 9);
    EXPECT_EQ(points.GetPointCount(), 255);
    EXPECT_EQ(points.GetX(0), 0);
    EXPECT_EQ(points.GetX(255), 0); // no such point
    points.RemovePoint(0);
    points.InsertPoint(0, 9, 9);
    EXPECT_EQ(points.GetX(0), 9);
    points.Offset(1, -1);
    EXPECT_EQ(points.GetX(0), 10);
    EXPECT_EQ(points.GetY(0), 8);
}

// ---- the component record ----

namespace
{
// 990 is 0x03DE, the bytes DE 03 in the saved record below. It must stay under the factory's limit
// of 1200, and its neighbour 991 must stay unregistered for the factory test.
constexpr int kCloneType = 990;

// Adds four bytes of its own after the common record head. A payload that arrives intact shows
// that everything before it was read at the right width.
class RecordComponent : public CInst
{
  public:
    RecordComponent(int typeId, CInstCustom* parent, int x, int y)
        : CInst(static_cast<int16_t>(typeId), nullptr, parent, x, y)
    {
    }
    void LoadBinData(CArchive& ar, int16_t) override { ar >> payload; }
    void SaveBinData(CArchive& ar) override { ar << payload; }
    int32_t payload = 0;
};

CInst* MakeRecordComponent(int typeId, CSynth*, CInstCustom* parent, int x, int y)
{
    return new RecordComponent(typeId, parent, x, y);
}

// The symbol table and factory are shared by the whole program, so the first test to call this
// fills the entry and later calls return early. Call it before constructing a component of this
// type, whose input and output come from the symbol.
void EnsureCloneSymbol()
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    if (table[kCloneType])
        return;
    CPrimitiveSymbol* symbol = NewPrimitiveSymbol(table, kCloneType);
    symbol->SetBox(0, 0, 6, 4);
    symbol->AddInput(3, kFloat, "In");
    symbol->AddOutput(3, kFloat, "Out");
    RegisterComponentFactory(kCloneType, MakeRecordComponent);
}

// Builds what LoadBin reads, which starts after the type id: position as two bytes or two int16
// values, then caption, then payload 42.
std::vector<uint8_t> Head(bool bytes, int x, int y)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    if (bytes)
        ar << static_cast<uint8_t>(x) << static_cast<uint8_t>(y);
    else
        ar << static_cast<int16_t>(x) << static_cast<int16_t>(y);
    ar << CString("cap") << int32_t{42};
    return file.Data();
}
} // namespace

struct FoldCase
{
    int stored;
    int16_t version;
    uint16_t read;
};

class PositionFolding : public testing::TestWithParam<FoldCase>
{
};

TEST_P(PositionFolding, ReadsUint16AndSubtracts1020WhileAbove)
{
    const FoldCase c = GetParam();
    TestEngine t;
    RecordComponent component(0, t.root, 0, 0);
    // Versions below 121 store the position as bytes. A wrong width here would shift the caption
    // and payload, which the checks below would notice.
    CMemFile file(Head(c.version < 121, c.stored, c.stored));
    CArchive ar(&file, CArchive::load);
    component.LoadBin(ar, c.version);
    EXPECT_EQ(component.m_x, c.read);
    EXPECT_EQ(component.m_y, c.read);
    EXPECT_EQ(component.m_caption, "cap");
    EXPECT_EQ(component.payload, 42);
}

// 2041 folds twice: 2041 - 1020 = 1021, still above 1020, then 1. Exactly 1020 stays, as the
// comparison is strict. -1 is read as 65535, and taking off 1020 sixty-four times (65280) leaves
// 255. The byte rows show that 200 and 255 are read unsigned.
INSTANTIATE_TEST_SUITE_P(Table, PositionFolding,
                         testing::Values(FoldCase{2041, 156, 1}, FoldCase{1021, 156, 1},
                                         FoldCase{1020, 156, 1020}, FoldCase{0, 156, 0},
                                         FoldCase{-1, 156, 255}, FoldCase{200, 120, 200},
                                         FoldCase{255, 120, 255}));

TEST(ComponentRecord, PositionsAsBytesNeedAVersionBelow121)
{
    EnsureCloneSymbol();
    TestEngine t;
    RecordComponent component(kCloneType, t.root, 12, 34);
    engine_settings::SetSavePositionsAsBytes(true);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // SaveBin writes nine bytes: two for the type id, one each for x and y, one zero length
        // byte for the empty caption and four for the payload.
        component.SaveBin(ar);
    }
    engine_settings::SetSavePositionsAsBytes(false);
    // type id, two bytes of position, caption, payload
    EXPECT_EQ(file.Data(), (std::vector<uint8_t>{0xDE, 0x03, 12, 34, 0, 0, 0, 0, 0}));
    // Skips the two-byte type id, which LoadBin does not read. Version 120 selects byte positions;
    // a version from 121 on would take 12 and 34 together as the single value 8716.
    file.Seek(2, CFile::begin);
    CArchive in(&file, CArchive::load);
    RecordComponent back(kCloneType, t.root, 0, 0);
    back.LoadBin(in, 120);
    EXPECT_EQ(back.m_x, 12);
    EXPECT_EQ(back.m_y, 34);
}

TEST(ComponentRecord, CloneCopiesThroughTheRecordIntoTheModule)
{
    EnsureCloneSymbol();
    TestEngine t;
    // Takes index 0, so the original gets 1 and the copy must be appended at 2.
    Place(t.root, new TestSink(t.root));
    auto* original = Place(t.root, static_cast<RecordComponent*>(
                                       MakeRecordComponent(kCloneType, nullptr, t.root, 7, 9)));
    original->m_caption = "orig";
    original->payload = 1234;
    ASSERT_EQ(original->GetInputCount(), 1);
    ASSERT_EQ(original->GetOutputCount(), 1);

    CInst* copy = original->Clone(t.root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeId(), kCloneType);
    EXPECT_EQ(copy->m_index, 2);
    EXPECT_EQ(t.root->m_pContents->GetComponent(2), copy);
    EXPECT_EQ(copy->m_x, 7);
    EXPECT_EQ(copy->m_y, 9);
    EXPECT_EQ(copy->m_caption, "orig");
    EXPECT_EQ(static_cast<RecordComponent*>(copy)->payload, 1234);
    // At scale 2 the position (7, 9) becomes (14, 18) and the symbol's 6 by 4 box becomes 12 by 8.
    EXPECT_EQ(copy->GetRect(2.0f), Gdiplus::RectF(14, 18, 12, 8));

    // A null target and a component that cannot be cloned both answer null, and the count of 3
    // below shows that neither attempt added anything to the module.
    EXPECT_EQ(original->Clone(nullptr), nullptr);
    TestSink noDescription(t.root);
    EXPECT_EQ(noDescription.Clone(t.root), nullptr);
    EXPECT_EQ(t.root->m_pContents->GetComponentCount(), 3);
}

TEST(ComponentFactory, AnswersNullAbove1199AndForUnregisteredIds)
{
    EXPECT_EQ(CreateComponentById(1200, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(CreateComponentById(-1, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(CreateComponentById(991, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_FALSE(RegisterComponentFactory(1200, MakeRecordComponent));
}

// This program names none of the component classes: their factories are there all the same,
// so nothing depends on the linker keeping an object file that nobody references.
TEST(ComponentFactory, FamiliesAreRegisteredInEveryProgram)
{
    // The factories are called with a null synth and a null parent, so these constructors must
    // cope with both. The caller owns the result and deletes it.
    for (int id : {242, 422, 423, 424, 425, 476, 1072})
    {
        CInst* made = CreateComponentById(id, nullptr, nullptr, 0, 0);
        EXPECT_NE(made, nullptr) << id;
        delete made;
    }
}
