// The module component's share in the component model: contents ownership and the recursion
// warning.
#include "schematic/CInstCustom.h"

#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

CInstCustom::CInstCustom(CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(1, engine, parent, x, y), m_pSynth(engine), m_pContents(new CModuleContents)
{
}

CInstCustom::~CInstCustom()
{
    // The contents go first: their links end at the connectors of the children, and the
    // module's own connectors come from those children.
    delete m_pContents;
    m_pContents = nullptr;
}

void SetRecursionWarning(CInstCustom* module)
{
    for (; module && !module->m_recursionWarning; module = module->m_pParent)
        module->m_recursionWarning = true;
}

void CInstCustom::ClearRecursionWarning()
{
    if (!m_recursionWarning)
        return;
    if (m_pContents)
    {
        for (CLink* link : m_pContents->m_links)
            if (link->m_flags & (CLink::kFlagTriggerLimit | CLink::kFlagPullLimit))
                return;
        for (CInst* child : m_pContents->m_components)
            if (child && child->DrawsTexturedBorder())
                return;
    }
    m_recursionWarning = false;
    if (m_pParent)
        m_pParent->ClearRecursionWarning();
}
