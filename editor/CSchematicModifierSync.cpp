// The copies of an edit for the synchronised modules of the one it was made in.
#include "editor/CSchematicModifier.h"
#include "editor/UndoStack.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

namespace
{
// Appends a clone for each match in the tree below in. Matches are searched further too, so copies
// nested in copies are found.
void CollectCopies(const CAction& action, const CSchematicItem& module, CInstCustom* in,
                   std::vector<std::unique_ptr<CAction>>* out)
{
    if (!in || !in->m_pContents)
        return;
    for (int i = 0; i < in->m_pContents->GetComponentCount(); ++i)
    {
        const CSchematicItem c(in->m_pContents->GetComponent(i));
        if (!c.HasRules())
            continue;
        // The same id is not enough: the structure must match as well, and the edited module
        // itself is left out.
        if (!(c == module) && c.GetModuleId() == module.GetModuleId() && c.HasSameStructure(module))
        {
            // An action may give no clone for a module, which is then skipped.
            if (std::unique_ptr<CAction> copy = action.CloneForModule(module, c))
            {
                copy->SetJoinFlag(true);
                out->push_back(std::move(copy));
            }
        }
        CollectCopies(action, module, c.AsModule(), out);
    }
}
} // namespace

// The caller owns the clones. A module without a positive id gets an empty list.
std::vector<std::unique_ptr<CAction>>
CSchematicModifier::CreateSyncActions(const CAction& action, const CSchematicItem& module) const
{
    std::vector<std::unique_ptr<CAction>> copies;
    if (module.GetModuleId() > 0)
        CollectCopies(action, module, GetRootModule().AsModule(), &copies);
    return copies;
}
