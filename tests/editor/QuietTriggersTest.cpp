// Taking many components out and putting them back: the links put back trigger what lies
// behind them as before wherever a trigger does more than keep its stamp (a counter counts
// every one and saves its count), while a tail of Float Invs that leads to nothing else takes
// none of those triggers on. The counts are worked out by hand from the rules of the links:
// a link hooked back into its input tells the input, whose owner is triggered when it passes
// triggers on; a Float Inv passes each new stamp on over its output once; a counter counts
// every trigger at input 0 and passes none at a link change.
#include "catalogue/ComponentFactory.h"
#include "components/values/CInstCounter.h"
#include "components/values/CInstFloatOps.h"
#include "editor/CSchematicModifier.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "schematic/CModuleContents.h"
#include "schematic/QuietTriggerBatch.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/SchematicViewSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct Chain
{
    explicit Chain(int invs)
    {
        modifier.AttachSynth(&t.engine);
        module = modeltest::Place(t.root, new CInstCustom(&t.engine, t.root, 2, 2));
        for (int i = 0; i < invs; ++i)
        {
            items.emplace_back(modeltest::Place(
                module, CreateComponent(module, CInstFloatInv::kTypeId, &t.engine, 4 + 10 * i, 4)));
            if (i > 0)
                items[static_cast<size_t>(i - 1)].CreateLink(1, items.back(), 0, true);
        }
        counter = static_cast<CInstCounter*>(modeltest::Place(
            module, CreateComponent(module, CInstCounter::kTypeId, &t.engine, 4 + 10 * invs, 4)));
    }
    void LinkCounter() { items.back().CreateLink(1, CSchematicItem(counter), 0, true); }
    void DeleteAndUndo()
    {
        modifier.m_selection = items;
        stack.Push(std::make_unique<CActionDeleteSelected>(&modifier));
        stack.Undo();
    }
    CInstFloatInv* Inv(int i) const { return static_cast<CInstFloatInv*>(items[i].m_pInst); }

    modeltest::TestEngine t;
    viewtest::RecordingViewWindow window;
    CSchematicModifier modifier{&window};
    CInstCustom* module = nullptr;
    std::vector<CSchematicItem> items;
    CInstCounter* counter = nullptr;
    CUndoStack stack;
};
} // namespace

TEST(QuietTriggersTest, ACounterBehindTheChainCountsEveryTriggerOfTheLinksPutBack)
{
    // Taking the Invs out (first to last) leaves each input without its link: nothing is
    // triggered. Putting them back (last to first), Inv k hooks its output link back into
    // Inv k+1, which passes the trigger down to the counter: one count per link of the chain.
    for (const int invs : {1, 2, 5, 40})
    {
        Chain c(invs);
        c.LinkCounter();
        c.counter->m_count = 7;
        c.DeleteAndUndo();
        EXPECT_EQ(c.counter->m_count, 7 + invs - 1) << invs << " Invs";
        const std::vector<uint8_t> once = SaveRecord(c.module);
        c.DeleteAndUndo();
        EXPECT_EQ(c.counter->m_count, 7 + 2 * (invs - 1)) << invs << " Invs";
        // The record differs from the first only by the count.
        c.counter->m_count = 7 + invs - 1;
        EXPECT_EQ(SaveRecord(c.module), once);
    }
}

TEST(QuietTriggersTest, AChainThatLeadsToNothingTakesNoTriggerOnAndComesBackWhole)
{
    Chain c(50);
    const std::vector<uint8_t> saved = SaveRecord(c.module);
    c.DeleteAndUndo();
    EXPECT_EQ(SaveRecord(c.module), saved);
    // Each Inv took the trigger of its own input's link when the Inv before it came back, and
    // none of the later ones: put back last to first, the stamps fall along the chain (had
    // the triggers run down the tail, the last Inv would hold the newest).
    for (int i = 1; i + 1 < 50; ++i)
        EXPECT_GT(c.Inv(i)->m_lastStamp, c.Inv(i + 1)->m_lastStamp) << i;
    EXPECT_NE(c.Inv(49)->m_lastStamp, -1);
    // After the edit every trigger runs the whole way again.
    c.LinkCounter();
    c.Inv(0)->L2R_TriggerId(c.Inv(0)->NewStamp(), 0);
    EXPECT_EQ(c.counter->m_count, 1);
    for (const CSchematicItem& item : c.items)
        EXPECT_FALSE(item.m_pInst->IsTriggerQuiet());
}

TEST(QuietTriggersTest, ALinkMadeDuringTheEditToSomethingThatCountsWakesTheChainAboveIt)
{
    // Marked quiet at the start, the chain must pass triggers on again as soon as a link
    // joins its end to the counter, and so must every Inv above that end.
    Chain c(6);
    {
        QuietTriggerBatch batch({c.module});
        quiet_triggers::Prepare(); // as the first trigger of a link change does
        for (const CSchematicItem& item : c.items)
            EXPECT_TRUE(item.m_pInst->IsTriggerQuiet());
        EXPECT_FALSE(c.counter->IsTriggerQuiet());
        c.LinkCounter();
        for (const CSchematicItem& item : c.items)
            EXPECT_FALSE(item.m_pInst->IsTriggerQuiet());
        c.Inv(0)->L2R_TriggerId(c.Inv(0)->NewStamp(), 0);
        EXPECT_EQ(c.counter->m_count, 1);
    }
    // The marks are made at the first trigger of a link change, from the links as they are
    // then: a link made before that leaves the chain loud.
    Chain late(4);
    {
        QuietTriggerBatch batch({late.module});
        late.LinkCounter();
        quiet_triggers::Prepare();
        for (const CSchematicItem& item : late.items)
            EXPECT_FALSE(item.m_pInst->IsTriggerQuiet());
        late.Inv(0)->L2R_TriggerId(late.Inv(0)->NewStamp(), 0);
        EXPECT_EQ(late.counter->m_count, 1);
    }
    // A cycle of Invs leads to nothing else: quiet; a branch to the counter wakes all of it.
    Chain ring(3);
    ring.items[2].CreateLink(1, ring.items[0], 0, true);
    {
        QuietTriggerBatch batch({ring.module});
        quiet_triggers::Prepare();
        for (const CSchematicItem& item : ring.items)
            EXPECT_TRUE(item.m_pInst->IsTriggerQuiet());
        ring.items[1].CreateLink(1, CSchematicItem(ring.counter), 0, true);
        for (const CSchematicItem& item : ring.items)
            EXPECT_FALSE(item.m_pInst->IsTriggerQuiet());
    }
}

TEST(QuietTriggersTest, AComponentDeletedDuringTheEditLeavesTheMarks)
{
    Chain c(3);
    {
        QuietTriggerBatch batch({c.module});
        quiet_triggers::Prepare();
        CInst* middle = c.Inv(1);
        c.module->m_pContents->RemoveComponent(middle);
        delete middle;
        // The link from Inv 0 to the counter turns Inv 0 loud; the deleted Inv is not visited.
        c.items[0].CreateLink(1, CSchematicItem(c.counter), 0, true);
        EXPECT_FALSE(c.Inv(0)->IsTriggerQuiet());
        EXPECT_TRUE(c.Inv(2)->IsTriggerQuiet());
    }
    EXPECT_FALSE(c.Inv(2)->IsTriggerQuiet());
}

// A trigger runs along the links an output lists, whether or not the input at the other end
// lists them too: a link the counter's input dropped still carries it, one the Inv's output
// dropped does not. The marks see the same, so the counter counts with them what it counts
// without.
TEST(QuietTriggersTest, TheMarksFollowTheLinksTheOutputsList)
{
    enum class Dropped
    {
        none,
        byTheInput,
        byTheOutput
    };
    struct Row
    {
        Dropped dropped;
        int32_t counted;
    };
    for (const Row& row :
         {Row{Dropped::none, 1}, Row{Dropped::byTheInput, 1}, Row{Dropped::byTheOutput, 0}})
        for (const bool marked : {false, true})
        {
            Chain c(3);
            c.LinkCounter();
            if (row.dropped == Dropped::byTheInput)
                c.Inv(2)->m_outputs[0]->RemoveAllLinks();
            else if (row.dropped == Dropped::byTheOutput)
                c.counter->m_inputs[0]->DetachLinks();
            c.counter->m_count = 0;
            std::optional<QuietTriggerBatch> batch;
            if (marked)
            {
                batch.emplace(std::vector<CInstCustom*>{c.module});
                quiet_triggers::Prepare();
            }
            c.Inv(0)->L2R_TriggerId(c.Inv(0)->NewStamp(), 0);
            EXPECT_EQ(c.counter->m_count, row.counted)
                << static_cast<int>(row.dropped) << (marked ? " marked" : "");
            if (marked)
                EXPECT_EQ(c.Inv(2)->IsTriggerQuiet(), row.counted == 0);
        }
}
