// Schematic items and their index paths through the module tree.
#include "schematic/CSchematicItem.h"

#include "engine/CInst.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

CString CSchematicItem::GetName() const
{
    return m_pInst ? m_pInst->m_caption : CString();
}

CSchematicItem CSchematicItem::GetParentModule() const
{
    return CSchematicItem(m_pInst ? m_pInst->GetParent() : nullptr);
}

int16_t CSchematicItem::GetTypeId() const
{
    return m_pInst ? static_cast<int16_t>(m_pInst->GetTypeId()) : 0;
}

bool CSchematicItem::BuildPathTo(const CSchematicItem& root, std::vector<int32_t>& path) const
{
    path.clear();
    if (!m_pInst || !root.m_pInst || !root.m_pInst->IsModule())
        return false;
    for (CInst* level = m_pInst; level; level = level->GetParent())
    {
        CInstCustom* module = level->GetParent();
        if (!module)
            break;
        if (module->m_pContents->HoldsComponent(level))
            path.push_back(level->m_index);
        else if (const int k = module->GetPairComponentIndex(level); k >= 0)
            path.push_back(module->m_pContents->GetComponentCount() + k);
        else
            break;
        if (module == root.m_pInst)
            return true;
    }
    path.clear();
    return false;
}

bool ResolveItemPath(CSchematicItem* out, const CSchematicItem& root, const int32_t* path)
{
    if (!path || path[0] < 1 || !root.m_pInst)
        return false;
    CInst* at = root.m_pInst;
    for (int32_t i = path[0]; i >= 1; --i)
    {
        if (!at->IsModule())
            return false;
        auto* module = static_cast<CInstCustom*>(at);
        const int count = module->m_pContents->GetComponentCount();
        at = path[i] < count ? module->m_pContents->GetComponent(path[i])
                             : module->GetPairComponent(path[i] - count, true);
        if (!at)
            return false;
    }
    *out = CSchematicItem(at);
    return true;
}
