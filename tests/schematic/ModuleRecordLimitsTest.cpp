// Module records at the edges of what a stream can hold. Records nested inside each other: a
// load reads contents down to the nesting limit and refuses a stream that goes deeper with a
// message and an archive error, instead of recursing until the stack runs out; what was read
// stays a consistent tree. Widths: any int32 in the record loads (no overflow on the way,
// which the sanitizer build checks), sane ones as they are, and saves back unchanged.
#include "tests/support/ModelTestComponents.h"

#include "engine/CPrimitiveSymbol.h"
#include "engine/CPrimitiveSymbolBuilders.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstAllOut.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace modeltest;

namespace
{
// n module records, each the only component of the one around it, in the layout of
// tests/fixtures/modules/make_modules.py: type id 1, zoom 8, scroll 0, 0 (f32), caption "",
// x, y (i16), contents (count u8, entries, link count i16), width, height (i32), flags, GUI
// mode, two pair bytes, view flags, relink byte (u8 each).
std::vector<uint8_t> NestedModules(int n)
{
    const uint8_t head[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x41, 0, 0, 0, 0,
                            0,    0,    0,    0,    0,    1,    0, 1, 0};
    const uint8_t tail[] = {0, 0, 6, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i)
    {
        bytes.insert(bytes.end(), std::begin(head), std::end(head));
        bytes.push_back(i + 1 < n ? 1
                                  : 0); // one component, the next module; the innermost is empty
    }
    for (int i = 0; i < n; ++i)
        bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
    return bytes;
}

// One module record holding a float module output (boundary payload: type i32, flags u8,
// label), with the given width and height 3.
std::vector<uint8_t> ModuleWithOutput(int32_t width)
{
    std::vector<uint8_t> bytes = {0x01, 0x00, 0x00, 0x00, 0x00, 0x41, 0, 0, 0, 0,
                                  0,    0,    0,    0,    0,    1,    0, 1, 0};
    const uint8_t contents[] = {1, 0x8B, 0x00, 20, 0,   2,   0,   0, 2, 0,
                                0, 0,    1,    3,  'o', 'u', 't', 0, 0};
    bytes.insert(bytes.end(), std::begin(contents), std::end(contents));
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(width) >> shift));
    const uint8_t tail[] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
    return bytes;
}

CInstCustom* LoadModule(TestEngine& t, const std::vector<uint8_t>& bytes)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    EXPECT_EQ(ar.ReadValue<int16_t>(), 1);
    auto* module = new CInstCustom(&t.engine, t.root, 0, 0);
    t.root->m_pContents->AddComponent(module);
    module->LoadBin(ar, 156);
    EXPECT_EQ(ar.BytesRemaining(), 0u);
    return module;
}

int Depth(CInstCustom* module)
{
    int depth = 0;
    while (module->m_pContents->GetComponentCount() == 1)
    {
        module = static_cast<CInstCustom*>(module->m_pContents->GetComponent(0));
        ++depth;
    }
    return depth;
}
} // namespace

TEST(ModuleRecordLimits, LoadsDownToTheNestingLimitAndRefusesDeeperStreams)
{
    constexpr int kLimit = CModuleContents::kMaxLoadNesting;
    struct Case
    {
        int modules;
        bool loads;
    };
    // 100000 levels would run the stack out long before the end of the stream.
    for (Case c : {Case{kLimit, true}, {kLimit + 1, false}, {100000, false}})
    {
        kestrune::MessageCapture messages;
        TestEngine t;
        CMemFile file(NestedModules(c.modules));
        CArchive ar(&file, CArchive::load);
        ASSERT_EQ(ar.ReadValue<int16_t>(), 1);
        auto* outer = new CInstCustom(&t.engine, t.root, 0, 0);
        t.root->m_pContents->AddComponent(outer);
        if (c.loads)
        {
            outer->LoadBin(ar, 156);
            EXPECT_EQ(ar.BytesRemaining(), 0u);
            EXPECT_TRUE(messages.Texts().empty());
            EXPECT_EQ(Depth(outer), kLimit - 1);
        }
        else
        {
            EXPECT_THROW(outer->LoadBin(ar, 156), CArchiveException) << c.modules;
            EXPECT_EQ(messages.Texts(),
                      std::vector<CString>{"Schematic Load: modules are nested more than 1000 "
                                           "deep; the rest cannot be read."});
            EXPECT_EQ(Depth(outer), kLimit); // every level above the refused contents is kept
        }
    }
}

TEST(ModuleRecordLimits, AnyStoredWidthLoadsAndSaneWidthsStayAsTheyAre)
{
    auto** table = const_cast<CPrimitiveSymbol**>(GetPrimitiveSymbolTable());
    if (!table[CInstAllOut::kTypeId])
        BuildModuleOutputSymbol(*NewPrimitiveSymbol(table, CInstAllOut::kTypeId), 20, "out");
    struct Case
    {
        int32_t stored;
        int32_t loaded; // 0: whatever it is, as long as it saves back unchanged
    };
    for (Case c : {Case{20, 20},
                   {2, 2},
                   {-5, 2},
                   {0, 2},
                   {INT32_MIN, 0},
                   {INT32_MAX, 0},
                   {INT32_MAX - 2, 0}})
    {
        TestEngine t;
        CInstCustom* m = LoadModule(t, ModuleWithOutput(c.stored));
        ASSERT_EQ(m->GetOutputCount(), 1) << c.stored;
        const int32_t width = m->GetGridWidth();
        if (c.loaded)
        {
            EXPECT_EQ(width, c.loaded) << c.stored;
        }
        EXPECT_GE(width, 2) << c.stored;
        EXPECT_EQ(m->m_outputs[0]->m_offsetX, static_cast<int16_t>(int64_t{width} - 1)) << c.stored;
        EXPECT_EQ(LoadModule(t, SaveRecord(m))->GetGridWidth(), width) << c.stored;
    }
}
