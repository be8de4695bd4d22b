// The module contents' lists and their ownership.
#include "schematic/CModuleContents.h"

#include "engine/CInst.h"
#include "schematic/CLink.h"

#include <algorithm>

CModuleContents::~CModuleContents()
{
    // Deleting a component deletes its connectors, and they take their links out of m_links.
    while (!m_components.empty())
    {
        CInst* component = m_components.back();
        m_components.pop_back();
        delete component;
    }
    std::vector<CLink*> rest;
    rest.swap(m_links);
    for (CLink* link : rest)
        delete link;
}

CInst* CModuleContents::GetComponent(int position) const
{
    if (position < 0 || position >= GetComponentCount())
        return nullptr;
    return m_components[static_cast<size_t>(position)];
}

bool CModuleContents::HoldsComponent(const CInst* component) const
{
    return std::find(m_components.begin(), m_components.end(), component) != m_components.end();
}

void CModuleContents::RemoveLink(CLink* link)
{
    auto found = std::find(m_links.begin(), m_links.end(), link);
    if (found != m_links.end())
        m_links.erase(found);
}

bool CModuleContents::HoldsLink(const CLink* link) const
{
    return std::find(m_links.begin(), m_links.end(), link) != m_links.end();
}
