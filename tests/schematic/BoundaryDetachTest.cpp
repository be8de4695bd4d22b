// A module-output (139) or module-input (138) component taken out of its module with
// RemoveComponent holds the module connector it made, detached, so that putting it back
// restores the connector and its links; deleted while taken out, it deletes that connector
// and the links on it (the exporter removes components this way). A leak check (LSan, in
// scripts/test --asan) sees any left behind; the plain build compares the bytes in use
// across many rounds.
#include "catalogue/ComponentFactory.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

#include <malloc.h>

using namespace modeltest;

namespace
{
// One round: a module inside the root, its boundary component linked to a component outside
// through the module connector it made, the boundary component removed and deleted.
void RemoveAndDeleteBoundary(int typeId)
{
    TestEngine t;
    auto* module = static_cast<CInstCustom*>(CreateComponent(t.root, 1, &t.engine, 10, 10));
    Place(t.root, module);
    CInst* boundary = CreateComponent(module, typeId, &t.engine, 2, 2);
    Place(module, boundary);
    if (typeId == CInstAllOut::kTypeId)
    {
        ASSERT_EQ(module->GetOutputCount(), 1);
        auto* sink = Place(t.root, new TestSink(t.root, kConnectorTypeFloat));
        Wire(t.root, module, 0, sink, 0);
    }
    else
    {
        ASSERT_EQ(module->GetInputCount(), 1);
        auto* source = Place(t.root, new TestSource(t.root, kConnectorTypeFloat));
        Wire(t.root, source, 0, module, 0);
    }
    module->m_pContents->RemoveComponent(boundary);
    EXPECT_EQ(module->GetOutputCount() + module->GetInputCount(), 0);
    delete boundary;
}

size_t BytesInUse()
{
    return mallinfo2().uordblks;
}
} // namespace

TEST(BoundaryDetach, ARemovedBoundaryComponentDeletesTheConnectorItHolds)
{
    for (int typeId : {CInstAllOut::kTypeId, CInstAllIn::kTypeId})
    {
        SCOPED_TRACE(typeId);
        RemoveAndDeleteBoundary(typeId); // warms the allocator's caches
        const size_t before = BytesInUse();
        constexpr int kRounds = 200;
        for (int i = 0; i < kRounds; ++i)
            RemoveAndDeleteBoundary(typeId);
        // A connector left behind is at least a hundred bytes a round.
        EXPECT_LT(BytesInUse(), before + kRounds * 50);
    }
}
