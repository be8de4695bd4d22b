// Module records nested inside each other: a load reads contents down to the nesting limit
// and refuses a stream that goes deeper with a message and an archive error, instead of
// recursing until the stack runs out; what was read stays a consistent tree.
#include "tests/support/ModelTestComponents.h"

#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/msgbox/MessageSink.h"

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
    const uint8_t head[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    const uint8_t tail[] = {0, 0, 6, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i)
    {
        bytes.insert(bytes.end(), std::begin(head), std::end(head));
        bytes.push_back(i + 1 < n ? 1 : 0); // one component, the next module; the innermost is empty
    }
    for (int i = 0; i < n; ++i)
        bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
    return bytes;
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

TEST(ModuleNesting, LoadsDownToTheLimitAndRefusesDeeperStreams)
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
                      std::vector<CString>{"Schematic Load: modules are nested more than 1000 deep; the rest cannot be read."});
            EXPECT_EQ(Depth(outer), kLimit); // every level above the refused contents is kept
        }
    }
}
