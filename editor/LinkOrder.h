// The order of a module's link list around an edit. Links are saved and drawn in that order,
// but reattaching a link or a connector's links appends them: an edit that takes links out and
// puts them back records the list before and after its first application and puts the order
// back after each undo and redo, so that the schematic saves as it did before.
#pragma once

#include <vector>

class CInstCustom;
class CLink;

class LinkOrder
{
  public:
    // Records the list of `module` (null: nothing is kept) as it is before the edit.
    void RecordBefore(CInstCustom* module);
    // Records the list as it is after the edit.
    void RecordAfter();
    // Gives the module the recorded order when it holds the same links in another order.
    void RestoreBefore() const { Restore(m_before); }
    void RestoreAfter() const { Restore(m_after); }
    bool IsRecorded() const { return m_module != nullptr; }

  private:
    void Restore(const std::vector<CLink*>& order) const;

    CInstCustom* m_module = nullptr;
    std::vector<CLink*> m_before;
    std::vector<CLink*> m_after;
};

class CSchematicItem;
// The module that holds an item's links (its parent), null for none.
CInstCustom* LinkModuleOf(const CSchematicItem& item);
