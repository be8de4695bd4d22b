// CSchematicItem: the value that names one component of a schematic (the component and a
// highlight byte), and the index paths that lead to a component from a module above it. A
// path is {n, element 1 .. element n}: element 1 is the component's index in its own module,
// each further element the index of the module that holds the previous level, element n an
// index inside the root. Saved wireless senders name their receivers by such paths.
//
// An element at or above a module's component count n addresses the components of its automatic
// panels (CInstCustom::GetPairComponent): n the front-panel GUI, n + 1 the properties GUI,
// n + 2 and n + 3 the front panel's receiver and sender, n + 4 the properties sender. The open
// properties panels of components are not modules of their own yet, so paths do not pass through
// them.
#pragma once

#include "platform/mfc/CString.h"

#include <cstdint>
#include <vector>

class CInst;
class CInstCustom;

class CSchematicItem
{
  public:
    CSchematicItem() = default;
    explicit CSchematicItem(CInst* component) : m_pInst(component) {}

    CInst* GetInst() const { return m_pInst; }
    // The component's caption (empty for no item).
    CString GetName() const;
    // The item of the component's parent module (no item when unparented).
    CSchematicItem GetParentModule() const;
    // The component's type id, 0 for no item.
    int16_t GetTypeId() const;
    // The path elements (without the count) from the root module to this item; false when
    // the item does not lie below the root.
    bool BuildPathTo(const CSchematicItem& root, std::vector<int32_t>& path) const;

    CInst* m_pInst = nullptr;
    uint8_t m_highlight = 0;
};

// Follows path = {n, element 1 .. element n} from the root, element n first; false for a null
// path, a count below 1, a missing component or an index out of range.
bool ResolveItemPath(CSchematicItem* out, const CSchematicItem& root, const int32_t* path);
