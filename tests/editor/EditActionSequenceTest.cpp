// Seeded random sequences of edit actions on a module of 30 linked components: every push is
// undone back to the save before it, byte for byte, and redone to the final save; each save
// loads in a fresh engine and saves the same. The seed is in the failure's trace.
#include "tests/support/SavedRecords.h"
#include "tests/support/SchematicViewSupport.h"

#include "editor/CSchematicModifier.h"
#include "editor/ConnectorActions.h"
#include "editor/LinkActions.h"
#include "editor/SelectionActions.h"
#include "editor/UndoStack.h"
#include "engine/CInstInput.h"
#include "engine/ComponentFactory.h"
#include "schematic/CLink.h"

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

using namespace savedrecords;

namespace
{
// Counts actions that were pushed; draws that fit nothing are repeated and do not count.
constexpr int kSteps = 200;

class Sequence
{
  public:
    explicit Sequence(unsigned seed) : m_random(seed)
    {
        EnsureFixtureTypes();
        m_modifier.AttachSynth(&m_t.engine);
        // The module is placed in the root like any other component, and the actions work on its
        // contents, so its record alone is saved and compared.
        m_module = modeltest::Place(m_t.root, new CInstCustom(&m_t.engine, m_t.root, 2, 2));
        // ten sources, ten pass-throughs, ten sinks, in three columns
        for (int i = 0; i < 30; ++i)
        {
            // For i = 23 this gives type 902 at x = 4 + 16 * 2 = 36 and y = 4 + 6 * 3 = 22, the
            // fourth sink.
            const int type = 900 + i / 10;
            modeltest::Place(m_module, CreateComponent(m_module, type, &m_t.engine,
                                                       4 + 16 * (i / 10), 4 + 6 * (i % 10)));
        }
        for (int i = 0; i < 10; ++i)
        {
            Item(i).CreateLink(0, Item(10 + i), 0, false);
            // A pass-through has its input at 0 and its output at 1, as CreateLink counts the
            // inputs first. A source has no input, so its output above is 0.
            Item(10 + i).CreateLink(1, Item(20 + i), 0, false);
        }
    }

    CInstCustom* Module() const { return m_module; }
    CUndoStack& Stack() { return m_stack; }

    // A random action that the current schematic can take; null when the draw fits nothing.
    std::unique_ptr<CAction> Next()
    {
        // Never zero, which Pick needs: no action here adds components, and a delete takes one and
        // only while at least ten are left, so the count stays at nine or more.
        const int n = m_module->m_pContents->GetComponentCount();
        // Both draws are independent, so a and b can be the same component.
        const CSchematicItem a = Item(Pick(n));
        const CSchematicItem b = Item(Pick(n));
        // Two of the nine numbers create links, which makes up for the links that deletions take
        // away.
        switch (Pick(9))
        {
        case 0:
        case 1:
            if (a.GetOutputCount() == 0 || b.GetInputCount() == 0)
                return nullptr;
            // The last argument makes the output index relative, so 0 is the first output of a
            // source and of a pass-through alike.
            return std::make_unique<CActionCreateNewLink>(nullptr, a, 0, b, 0, false, true);
        case 2:
            if (!b.IsInputLinked(0))
                return nullptr;
            return std::make_unique<CActionDeleteTopLink>(nullptr, b, 0);
        case 3:
        {
            const std::vector<CSchematicLink> links = b.GetLinks(true, false);
            if (links.empty())
                return nullptr;
            const LinkEnds e = links[Pick(static_cast<int>(links.size()))].GetEnds();
            return std::make_unique<CActionDeleteLink>(nullptr, e.m_source, e.m_nSourceIndex,
                                                       e.m_target, e.m_nTargetIndex);
        }
        case 4:
            if (!a.IsInputLinked(0) || b.GetInputCount() == 0)
                return nullptr;
            return std::make_unique<CActionMoveLink>(nullptr, a, 0, b, 0);
        case 5:
        {
            // The input is looked at only if there is one; a source has none and counts as zero
            // links.
            const int count =
                a.GetInputCount() ? static_cast<int>(a.InputAt(0)->m_links.size()) : 0;
            if (count < 2)
                return nullptr;
            return std::make_unique<CActionMoveLinkPos>(nullptr, a, 0, Pick(count), -1);
        }
        case 6:
            // The action works on the modifier's selection, so the selection must be set before
            // the action is built.
            Select(a);
            return std::make_unique<CActionOffsetSelected>(
                &m_modifier, static_cast<float>(Pick(5)) * m_modifier.GetZoom(),
                static_cast<float>(Pick(3)) * m_modifier.GetZoom());
        case 7:
            if (n < 10)
                return nullptr;
            Select(a);
            return std::make_unique<CActionDeleteSelected>(&m_modifier);
        default:
        {
            const std::vector<CSchematicLink> links = a.GetLinks(false, true);
            // Without a link to bend, the draw falls through to the rename, so this case always
            // yields an action.
            if (!links.empty())
                return std::make_unique<CActionChangeLinkPoints>(
                    nullptr, links.front(), links.front().GetBendPoints(1.0f),
                    std::vector<Gdiplus::PointF>{Gdiplus::PointF(static_cast<float>(Pick(40)),
                                                                 static_cast<float>(Pick(40)))});
            return std::make_unique<CActionRenameComponent>(
                nullptr, a, CString(std::to_string(Pick(100)).c_str()));
        }
        }
    }

  private:
    CSchematicItem Item(int i) const
    {
        return CSchematicItem(m_module->m_pContents->GetComponent(i));
    }
    // Gives 0 to n - 1, so n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    void Select(const CSchematicItem& item)
    {
        // Clearing first leaves exactly one item selected, which the lower bound on the component
        // count relies on.
        m_modifier.ClearSelection(false);
        m_modifier.SetSelected(item, true);
    }

    std::mt19937 m_random;
    modeltest::TestEngine m_t;
    viewtest::RecordingViewWindow m_window;
    CSchematicModifier m_modifier{&m_window};
    CInstCustom* m_module = nullptr;
    // Declared last so that it is destroyed first, while the engine and modifier that its actions
    // may use still exist.
    CUndoStack m_stack;
};
} // namespace

TEST(EditActionSequenceTest, EveryPushUndoesToTheSaveBeforeItAndRedoesToTheLast)
{
    for (const unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Sequence s(seed);
        // saves[0] is the start and saves[i] the state after push i. The empty first entry of
        // kinds keeps both lists on the same index, and the loop ends with 201 saves for 200
        // pushes.
        std::vector<Bytes> saves{SaveLoadSave(s.Module())};
        std::vector<std::string> kinds{""};
        while (static_cast<int>(saves.size()) <= kSteps)
        {
            std::unique_ptr<CAction> action = s.Next();
            if (!action)
                continue;
            // The name is read before the move below, which leaves the pointer null.
            kinds.push_back(typeid(*action).name());
            s.Stack().Push(std::move(action));
            saves.push_back(SaveLoadSave(s.Module()));
        }
        bool same = true;
        // Undoing push i must give saves[i - 1]. The loop stops at the first mismatch, because the
        // undos after it would start from a wrong state and blame other actions.
        for (int i = kSteps; i > 0 && same; --i)
        {
            ASSERT_TRUE(s.Stack().Undo());
            same = SaveRecord(s.Module()) == saves[static_cast<size_t>(i - 1)];
            if (!same)
            {
                std::string records;
                for (const std::string& line :
                     DiffRecords(saves[static_cast<size_t>(i - 1)], SaveRecord(s.Module())))
                    records += " [" + line + "]";
                ADD_FAILURE() << "undo of push " << i << " (" << kinds[static_cast<size_t>(i)]
                              << "):" << records;
            }
        }
        if (!same)
            continue;
        // Redo returns false once nothing is left to redo, so this replays all 200 pushes; only
        // the final state is compared.
        while (s.Stack().Redo())
        {
        }
        EXPECT_EQ(SaveRecord(s.Module()), saves.back());
    }
}
