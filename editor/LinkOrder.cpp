#include "editor/LinkOrder.h"

#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"

#include <algorithm>

void LinkOrder::RecordBefore(CInstCustom* module)
{
    m_module = module && module->m_pContents ? module : nullptr;
    m_before = m_module ? m_module->m_pContents->m_links : std::vector<CLink*>{};
    m_after = m_before;
}

void LinkOrder::RecordAfter()
{
    if (m_module)
        m_after = m_module->m_pContents->m_links;
}

void LinkOrder::Restore(const std::vector<CLink*>& order) const
{
    if (!m_module || !m_module->m_pContents)
        return;
    std::vector<CLink*>& links = m_module->m_pContents->m_links;
    if (links.size() == order.size() && links != order &&
        std::is_permutation(links.begin(), links.end(), order.begin()))
        links = order;
}

CInstCustom* LinkModuleOf(const CSchematicItem& item)
{
    return item.m_pInst ? item.m_pInst->GetParent() : nullptr;
}
