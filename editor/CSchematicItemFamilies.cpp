// The item-handle operations that reach component classes of the families (the Ruby
// component's deferred deletion, the teaching goal's rename): the handle itself lives with the
// schematic model below those families, so these two are defined here, with the editor.
#include "schematic/CSchematicItem.h"

#include "components/ruby/CInstRubyEdit.h"
#include "components/values/CInstAllSwitches.h"
#include "engine/CInst.h"
#include "engine/GeometryGeneration.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"

void CSchematicItem::SetEditName(const CString& text)
{
    if (!m_pInst)
        return;
    // The name is the label the hit tests measure.
    GeometryGeneration::Note();
    const int type = m_pInst->GetTypeId();
    CString* label = nullptr;
    if (type == CInstAllIn::kTypeId)
        label = &static_cast<CInstAllIn*>(m_pInst)->m_label;
    else if (type == CInstAllOut::kTypeId)
        label = &static_cast<CInstAllOut*>(m_pInst)->m_label;
    if (label)
    {
        const int split = text.Find("\\n");
        if (split < 0)
        {
            m_pInst->m_caption = text;
            label->Empty();
            return;
        }
        m_pInst->m_caption = text.Left(split);
        *label = text.Mid(split + 2);
        if (label->IsEmpty())
            *label = "<0>";
        return;
    }
    if (type == CInstAllTeachingGoal::kTypeId)
    {
        static_cast<CInstAllTeachingGoal*>(m_pInst)->SetCaption(text);
        return;
    }
    m_pInst->m_caption = text;
}

void CSchematicItem::DeleteComponent() const
{
    if (!m_pInst)
        return;
    if (m_pInst->GetTypeId() == kRubyEditTypeId)
    {
        if (auto* ruby = dynamic_cast<CInstRubyEdit*>(m_pInst))
        {
            ruby->ReleaseForDeletion();
            return;
        }
    }
    delete m_pInst;
}
