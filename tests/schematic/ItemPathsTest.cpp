// Index paths of items (leaf first), the export rule that leaves excluded modules out of the
// count, and mapping an item into a synchronised copy of its module.
#include "tests/support/SchematicViewSupport.h"

#include "engine/CEngineState.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CSchematicItem.h"

#include <gtest/gtest.h>

using viewtest::PlaceBox;

namespace
{
// Builds small module trees and checks the index paths that BuildPathTo gives from an item up to
// an enclosing module, then uses MapToModuleCopy to find the same position in a second module. The
// helpers add components one after another, and the expected paths rely on an item's index being
// its place in that order. The export flag sits in the engine state that the whole tree shares, so
// one test switches it on and off around its checks.
struct PathsTest : testing::Test
{
    CInstCustom* Module(CInstCustom* parent)
    {
        return modeltest::Place(parent, new CInstCustom(&t.engine, parent, 2, 2));
    }
    // A module holding `count` boxes.
    CInstCustom* ModuleOfBoxes(CInstCustom* parent, int count)
    {
        CInstCustom* m = Module(parent);
        for (int i = 0; i < count; ++i)
            PlaceBox(m, 4 * i, 0, 3, 3);
        return m;
    }
    std::vector<int32_t> PathOf(CInst* target, CInstCustom* start)
    {
        // Starts with a value no path contains, so a BuildPathTo that appended instead of
        // replacing would show up in the comparison.
        std::vector<int32_t> path{-99};
        EXPECT_TRUE(CSchematicItem(target).BuildPathTo(CSchematicItem(start), path));
        return path;
    }
    modeltest::TestEngine t;
};
} // namespace

TEST_F(PathsTest, PathsAreLeafFirstAndTheStartItselfHasTheEmptyPath)
{
    PlaceBox(t.root, 0, 0, 3, 3);
    CInstCustom* m = ModuleOfBoxes(t.root, 4);
    CInst* leaf = m->m_pContents->GetComponent(3);
    // The leaf is component 3 of m, and m is component 1 of the root because the box was placed
    // first: {3, 1}.
    EXPECT_EQ(PathOf(leaf, t.root), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(PathOf(t.root, t.root), std::vector<int32_t>{});
    std::vector<int32_t> path;
    // The root does not lie below m, so there is no path between them in this direction.
    EXPECT_FALSE(CSchematicItem(t.root).BuildPathTo(CSchematicItem(m), path));
}

TEST_F(PathsTest, WhileExportingExcludedModulesDoNotCount)
{
    CInstCustom* s = Module(t.root);
    // Braced initialisers run left to right, so these modules get indexes 0 and 1 and the four
    // boxes below get 2 to 5.
    CInstCustom* excluded[2] = {ModuleOfBoxes(s, 1), ModuleOfBoxes(s, 1)};
    PlaceBox(s, 0, 0, 3, 3);
    PlaceBox(s, 4, 0, 3, 3);
    PlaceBox(s, 8, 0, 3, 3);
    CInst* fifth = PlaceBox(s, 12, 0, 3, 3);
    for (CInstCustom* e : excluded)
        e->m_excludedFromExport = true;
    CInst* inside = excluded[1]->m_pContents->GetComponent(0);
    EXPECT_EQ(PathOf(fifth, s), std::vector<int32_t>{5});
    EXPECT_EQ(PathOf(inside, s), (std::vector<int32_t>{0, 1}));

    t.engine.GetEngineState()->m_exportInProgress = true;
    // The two excluded modules before it drop out of the count: 5 - 2 = 3.
    EXPECT_EQ(PathOf(fifth, s), std::vector<int32_t>{3});
    std::vector<int32_t> path;
    // An excluded module has no path during export, and neither has anything inside it; both
    // failed calls leave the vector empty.
    EXPECT_FALSE(CSchematicItem(inside).BuildPathTo(CSchematicItem(s), path));
    EXPECT_FALSE(CSchematicItem(excluded[0]).BuildPathTo(CSchematicItem(s), path));
    EXPECT_TRUE(path.empty());
    t.engine.GetEngineState()->m_exportInProgress = false;
}

TEST_F(PathsTest, MappingIntoACopyFindsTheSamePlace)
{
    CInstCustom* original = Module(t.root);
    CInstCustom* copy = Module(t.root);
    for (CInstCustom* m : {original, copy})
    {
        // The box goes first in both modules, so the nested module is component 1 in each, as the
        // casts below require.
        PlaceBox(m, 0, 0, 3, 3);
        ModuleOfBoxes(m, 4);
    }
    const CSchematicItem e(original), c(copy);
    // The enclosing module itself maps to the copy itself.
    EXPECT_EQ(e.MapToModuleCopy(e, c), c);
    CInst* leaf = static_cast<CInstCustom*>(original->m_pContents->GetComponent(1))
                      ->m_pContents->GetComponent(3);
    CInst* twin =
        static_cast<CInstCustom*>(copy->m_pContents->GetComponent(1))->m_pContents->GetComponent(3);
    EXPECT_EQ(CSchematicItem(leaf).MapToModuleCopy(e, c).GetInst(), twin);
    // Not below the enclosing module, or a place the copy lacks: no item.
    EXPECT_TRUE(CSchematicItem(twin).MapToModuleCopy(e, c).IsNone());
    // Added to the original alone, at index 2; the copy ends at index 1, so the lookup there finds
    // nothing.
    PlaceBox(original, 8, 8, 3, 3);
    CInst* extra = original->m_pContents->GetComponent(2);
    EXPECT_TRUE(CSchematicItem(extra).MapToModuleCopy(e, c).IsNone());
    EXPECT_TRUE(CSchematicItem(extra).MapToModuleCopy(e, CSchematicItem()).IsNone());
}
