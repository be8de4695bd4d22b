// The order of a module's link list around an edit. Links are saved and drawn in that order,
// but reattaching a link or a connector's links appends them: an edit that takes links out and
// puts them back records the list before and after its first application and puts the order
// back after each undo and redo, so that the schematic saves as it did before. The recursion
// warning of the module and the modules above it (saved with each) goes with it: a link that
// closes a trigger loop raises it, and taking the link back does not lower it. So do the link
// lists of the module's connectors: components put back rehook their links one by one, which
// can leave two links of one connector in each other's places.
#pragma once

#include <utility>
#include <vector>

class CInstConnector;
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
    void RestoreBefore() const { Restore(m_before, m_warningsBefore, m_listsBefore); }
    void RestoreAfter() const { Restore(m_after, m_warningsAfter, m_listsAfter); }
    bool IsRecorded() const { return m_module != nullptr; }

  private:
    void Restore(const std::vector<CLink*>& order, const std::vector<bool>& warnings,
                 const std::vector<std::pair<CInstConnector*, std::vector<CLink*>>>& lists) const;
    std::vector<bool> Warnings() const;
    std::vector<std::pair<CInstConnector*, std::vector<CLink*>>> ConnectorLists() const;

    CInstCustom* m_module = nullptr;
    std::vector<CLink*> m_before;
    std::vector<CLink*> m_after;
    std::vector<bool> m_warningsBefore; // the module's, then each parent's
    std::vector<bool> m_warningsAfter;
    std::vector<std::pair<CInstConnector*, std::vector<CLink*>>> m_listsBefore;
    std::vector<std::pair<CInstConnector*, std::vector<CLink*>>> m_listsAfter;
};

class CSchematicItem;
// The module that holds an item's links (its parent), null for none.
CInstCustom* LinkModuleOf(const CSchematicItem& item);
