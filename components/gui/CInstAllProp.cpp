// The properties-panel boundary components (see CInstAllProp.h).
#include "components/gui/CInstAllProp.h"

#include "components/gui/CInstProperty.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLink.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace
{
// The string a panel input answers for its module connector index.
enum PanelStringSource : int32_t
{
    kBoundValueText = 0,
    kOwnerCaption = 1,
    kEmptyText = 2,
};

template <class Connector> void MoveLinks(Connector* from, Connector* to)
{
    if (!from || !to)
        return;
    // The loop runs over a copy, so it does not depend on what moving a link does to the list it
    // is leaving.
    const std::vector<CLink*> links = from->m_links;
    for (CLink* link : links)
    {
        if constexpr (std::is_same_v<Connector, CInstOutput>)
            link->SetOutput(to);
        else
            link->SetInput(to);
    }
}

// What the two replacements share: the record of the replaced component, its place in the
// contents and in the module's boundary list, and its links.
template <class Prop, class Plain>
void Replace(CInstCustom* module, size_t position, Plain* old, PropertiesPanel* panel,
             std::vector<Plain*>& boundaries)
{
    // The new component takes the created type id and position of the old one; the fields its
    // constructor is not given are copied below.
    auto* prop =
        new Prop(old->m_createdType, module->GetSynth(), module, old->m_x, old->m_y, panel);
    prop->m_caption = old->m_caption;
    prop->m_label = old->m_label;
    prop->m_typeFlags = old->m_typeFlags;
    prop->m_index = old->m_index;
    if constexpr (std::is_same_v<Plain, CInstAllIn>)
    {
        prop->m_inIndex = old->m_inIndex;
        // The connector gets its type before the links arrive, so they never join one of another
        // type.
        prop->GetOutput(0)->SetType(old->GetOutput(0)->GetType());
        MoveLinks(old->GetOutput(0), prop->GetOutput(0));
    }
    else
    {
        prop->m_outIndex = old->m_outIndex;
        prop->GetInput(0)->SetType(old->GetInput(0)->GetType());
        MoveLinks(old->GetInput(0), prop->GetInput(0));
    }
    // The pointer is overwritten in its slot, so the order and the count of the components stay
    // the same and the caller's index loop remains valid.
    module->m_pContents->m_components[position] = prop;
    // The cast is needed because std::replace takes the old and the new value as one type. The
    // boundary keeps its position in the list.
    std::replace(boundaries.begin(), boundaries.end(), old, static_cast<Plain*>(prop));
    // The engine is told to forget the old component while the pointer is still valid; the delete
    // must come last, after the links and both lists have let go of it.
    if (CSynth* engine = module->GetSynth())
        engine->ForgetRelink(old);
    delete old;
}
} // namespace

CInstAllInProp::CInstAllInProp(int typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                               PropertiesPanel* panel)
    : CInstAllIn(typeId, engine, parent, x, y), m_pPanel(panel)
{
}

bool CInstAllInProp::R2L_GetBoolean(uint32_t stamp, int)
{
    // This and the other pulls ignore the output index, as the panel decides what is read. With no
    // panel bound they answer false, 0, null or an empty string.
    return m_pPanel ? m_pPanel->ReadBoolean(stamp) : false;
}

float CInstAllInProp::R2L_GetFloat(uint32_t stamp, int)
{
    return m_pPanel ? m_pPanel->ReadFloat(stamp) : 0.0f;
}

int CInstAllInProp::R2L_GetInt(uint32_t stamp, int)
{
    return m_pPanel ? m_pPanel->ReadInt(stamp) : 0;
}

ColourValue* CInstAllInProp::R2L_GetColor(uint32_t stamp, int)
{
    return m_pPanel ? m_pPanel->ReadColour(stamp) : nullptr;
}

CString CInstAllInProp::R2L_GetString(uint32_t stamp, int)
{
    if (!m_pPanel)
        return CString();
    // The choice depends on the component's own m_inIndex and not on the output pulled: with
    // m_inIndex 5 the default case reads the owner's string 5.
    switch (m_inIndex)
    {
    case kBoundValueText:
        return m_pPanel->ReadString(stamp);
    case kOwnerCaption:
        return m_pPanel->ReadCaption();
    case kEmptyText:
        return CString();
    default:
        return m_pPanel->ReadOwnerString(stamp, m_inIndex);
    }
}

CInstAllOutProp::CInstAllOutProp(int typeId, CSynth* engine, CInstCustom* parent, int x, int y,
                                 PropertiesPanel* panel)
    : CInstAllOut(typeId, engine, parent, x, y), m_pPanel(panel)
{
}

void CInstAllOutProp::L2R_TriggerId(uint32_t stamp, int)
{
    // Once the module is unbound the panel is null and triggers end here.
    if (m_pPanel)
        m_pPanel->OnPanelTrigger(stamp);
}

void UsePropertyBoundaries(CInstCustom* module, PropertiesPanel* panel)
{
    if (!module || !module->m_pContents)
        return;
    // A reference to the live list, since Replace writes the new component into it.
    std::vector<CInst*>& components = module->m_pContents->m_components;
    for (size_t p = 0; p < components.size(); ++p)
    {
        // The panel forms derive from the plain classes, so they must be tested first. Otherwise a
        // second call would match them as plain ones and replace them again instead of just
        // binding them to the new panel.
        if (auto* prop = dynamic_cast<CInstAllInProp*>(components[p]))
            prop->m_pPanel = panel;
        else if (auto* prop = dynamic_cast<CInstAllOutProp*>(components[p]))
            prop->m_pPanel = panel;
        else if (!panel)
            continue;
        else if (auto* in = dynamic_cast<CInstAllIn*>(components[p]))
            Replace<CInstAllInProp>(module, p, in, panel, module->m_innerInputs);
        else if (auto* out = dynamic_cast<CInstAllOut*>(components[p]))
            Replace<CInstAllOutProp>(module, p, out, panel, module->m_innerOutputs);
    }
}
