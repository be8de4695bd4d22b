// CModuleContents: a module's components and links, in saved order. A component's position in
// the component list is its index (CInst::m_index), by which link records name link ends;
// entries may be null while a load still holds placeholders. The contents own both lists:
// the destructor deletes the components (each connector deletes the links that end at it)
// and then whatever links are left. The modules work adds the contents record and the rest.
#pragma once

#include <vector>

class CInst;
class CLink;

class CModuleContents
{
public:
    CModuleContents() = default;
    ~CModuleContents();
    CModuleContents(const CModuleContents&) = delete;
    CModuleContents& operator=(const CModuleContents&) = delete;

    int GetComponentCount() const { return static_cast<int>(m_components.size()); }
    // Null for a position outside the list (and for a placeholder).
    CInst* GetComponent(int position) const;
    void AddComponent(CInst* component) { m_components.push_back(component); }
    bool HoldsComponent(const CInst* component) const;

    void AddLink(CLink* link) { m_links.push_back(link); }
    // Removes the first occurrence; nothing when the link is not listed.
    void RemoveLink(CLink* link);
    bool HoldsLink(const CLink* link) const;

    std::vector<CInst*> m_components;
    std::vector<CLink*> m_links;
};
