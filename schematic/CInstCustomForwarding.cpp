// The module's connectors: UpdateInOuts keeps them in step with the boundary components inside,
// SyncInputTypes / SyncOutputTypes give them their types, and every push arriving at input i
// goes to output 0 of m_innerInputs[i], every pull arriving at output i to input 0 of
// m_innerOutputs[i]. A forward costs one bounds test and two pointer reads per module edge.
// The boundary components' generated forwards (from inside a module out to its connectors)
// are defined here too, so that both directions across a module edge are in one place.
#include "schematic/CInstCustom.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/GeometryGeneration.h"
#include "schematic/BoundaryPayload.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstModuleGui.h"

#include <algorithm>

bool g_moduleLoadSync = false;

namespace
{

// Orders the (boundary component, connector) pairs by the component's top, then its left
// edge; equal places keep their order. Null entries of either list are dropped first.
template <class Inner, class Connector>
void OrderPairs(std::vector<Inner*>& inner, std::vector<Connector*>& connectors)
{
    std::erase(inner, nullptr);
    std::erase(connectors, nullptr);
    const size_t n = std::min(inner.size(), connectors.size());
    std::vector<std::pair<Inner*, Connector*>> pairs;
    for (size_t i = 0; i < n; ++i)
        pairs.emplace_back(inner[i], connectors[i]);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b)
                     {
                         const Gdiplus::RectF ra = a.first->GetRect(1.0f);
                         const Gdiplus::RectF rb = b.first->GetRect(1.0f);
                         return ra.Y < rb.Y || (ra.Y == rb.Y && ra.X < rb.X);
                     });
    for (size_t i = 0; i < n; ++i)
    {
        inner[i] = pairs[i].first;
        connectors[i] = pairs[i].second;
    }
}

bool IsSet(int t)
{
    return t != kConnectorTypeNone && t != kConnectorTypeTemplate;
}

// The template rules shared by both directions, for a boundary component whose inside
// connector is of Template kind. insideUnlinked / outsideUnlinked: the inside connector (of the
// boundary component) and the module's connector have no links; outsideLinked and insideLinked
// give the type across the links of the connector that has them, asked only when needed (they
// take a new stamp and walk the links).
int TemplateType(int t, bool insideUnlinked, bool outsideUnlinked, bool engine, uint8_t* flags,
                 auto outsideLinked, auto insideLinked)
{
    if (t != kConnectorTypeTemplate)
    {
        if (insideUnlinked && outsideUnlinked && !g_moduleLoadSync)
        {
            *flags = 0;
            return kConnectorTypeTemplate;
        }
        return t == kConnectorTypeNone ? kConnectorTypeTemplate : t;
    }
    if (insideUnlinked)
    {
        if (!engine || outsideUnlinked)
            return kConnectorTypeTemplate;
        const int linked = outsideLinked();
        return IsSet(linked) ? linked : kConnectorTypeTemplate;
    }
    if (outsideUnlinked && engine)
    {
        const int linked = insideLinked();
        return IsSet(linked) ? linked : kConnectorTypeTemplate;
    }
    return kConnectorTypeTemplate;
}
} // namespace

CInstAllIn* CInstCustom::GetInnerInput(int index) const
{
    index = static_cast<int16_t>(index);
    return index >= 0 && index < static_cast<int>(m_innerInputs.size())
               ? m_innerInputs[static_cast<size_t>(index)]
               : nullptr;
}

CInstAllOut* CInstCustom::GetInnerOutput(int index) const
{
    index = static_cast<int16_t>(index);
    return index >= 0 && index < static_cast<int>(m_innerOutputs.size())
               ? m_innerOutputs[static_cast<size_t>(index)]
               : nullptr;
}

CInstOutput* CInstCustom::GetInnerPushTarget(int index) const
{
    CInstAllIn* inner = GetInnerInput(index);
    return inner ? inner->GetOutput(0) : nullptr;
}

CInstInput* CInstCustom::GetInnerPullTarget(int index) const
{
    CInstAllOut* inner = GetInnerOutput(index);
    return inner ? inner->GetInput(0) : nullptr;
}

CInstInput* CInstCustom::FindModuleInputFor(CInstAllIn* allIn)
{
    auto found = std::find(m_innerInputs.begin(), m_innerInputs.end(), allIn);
    return found == m_innerInputs.end() ? nullptr
                                        : GetInput(static_cast<int>(found - m_innerInputs.begin()));
}

CInstOutput* CInstCustom::FindModuleOutputFor(CInstAllOut* allOut)
{
    auto found = std::find(m_innerOutputs.begin(), m_innerOutputs.end(), allOut);
    return found == m_innerOutputs.end()
               ? nullptr
               : GetOutput(static_cast<int>(found - m_innerOutputs.begin()));
}

void CInstCustom::UpdateInOuts()
{
    GeometryGeneration::Note();
    OrderPairs(m_innerInputs, m_inputs);
    OrderPairs(m_innerOutputs, m_outputs);
    for (size_t i = 0; i < m_inputs.size(); ++i)
    {
        m_inputs[i]->m_index = static_cast<uint8_t>(i);
        m_inputs[i]->m_offsetX = -1;
        m_inputs[i]->m_offsetY = static_cast<int16_t>(2 * i + 2);
        if (i < m_innerInputs.size())
            m_innerInputs[i]->SetInIndex(static_cast<int>(i));
    }
    for (size_t i = 0; i < m_outputs.size(); ++i)
    {
        m_outputs[i]->m_index = static_cast<uint8_t>(i);
        m_outputs[i]->m_offsetX =
            static_cast<int16_t>(int64_t{GetGridWidth()} - 1); // a loaded width may be INT32_MIN
        m_outputs[i]->m_offsetY = static_cast<int16_t>(2 * i + 2);
        if (i < m_innerOutputs.size())
            m_innerOutputs[i]->SetOutIndex(static_cast<int>(i));
    }
    const int height = GetGridHeight();
    const int raised = std::max(height, 2 * std::max(GetInputCount(), GetOutputCount()) + 2);
    if (raised == height)
        return;
    if (!m_guiComponent)
    {
        m_height = raised;
        return;
    }
    m_guiComponent->m_moduleHeight = static_cast<float>(raised);
    m_guiComponent->Refresh();
}

void CInstCustom::SyncInputTypes()
{
    const size_t n = std::min(m_innerInputs.size(), m_inputs.size());
    for (size_t i = 0; i < n; ++i)
    {
        CInstAllIn* c = m_innerInputs[i];
        CInstOutput* o = c->GetOutput(0);
        CInstInput* in = m_inputs[i];
        if (!o)
            continue;
        int t = o->GetType();
        if (!c->IsOutputTemplate(0))
        {
            if (c->HasPendingStreamType())
                in->R2L_SetInOutType(NewStamp(), t);
            // A fixed-type input that reads as none (a legacy type) serves as a template.
            if (t == kConnectorTypeNone)
                t = kConnectorTypeTemplate;
        }
        else
            t = TemplateType(
                t, o->GetLinkCount() == 0, in->GetLinkCount() == 0, m_pSynth != nullptr,
                &c->m_typeFlags, [&] { return in->GetLinkedType(); },
                [&] { return o->GetLinkedInputType(NewStamp()); });
        in->SetType(t);
        o->SetType(t);
    }
}

void CInstCustom::SyncOutputTypes()
{
    const size_t n = std::min(m_innerOutputs.size(), m_outputs.size());
    for (size_t i = 0; i < n; ++i)
    {
        CInstAllOut* c = m_innerOutputs[i];
        CInstInput* inner = c->GetInput(0);
        CInstOutput* u = m_outputs[i];
        if (!inner)
            continue;
        int t = inner->GetType();
        const int stream = c->IsInputStream(0)         ? kConnectorTypeStream
                           : c->IsInputBoolStream(0)   ? kConnectorTypeStreamBoolean
                           : c->IsInputDoubleStream(0) ? kConnectorTypeStreamDouble
                                                       : kConnectorTypeNone;
        if (stream)
        {
            inner->SetType(stream);
            u->L2R_UpdateStreamType(NewStamp());
            t = inner->GetType();
            if (m_pSynth && (u->GetLinkCount() == 0 || t == stream))
                inner->R2L_SetInOutType(NewStamp(), t);
        }
        else if (c->HasPendingStreamType())
            inner->R2L_SetInOutType(NewStamp(), t);
        // A fixed-type output keeps its type as it reads, none included: only the input pass
        // turns none into Template, and doing it here would make the next load read the
        // output as a template one.
        if (c->IsInputTemplate(0))
            t = TemplateType(
                t, inner->GetLinkCount() == 0, u->GetLinkCount() == 0, m_pSynth != nullptr,
                &c->m_typeFlags, [&] { return u->GetLinkedInputType(NewStamp()); },
                [&] { return inner->GetLinkedType(); });
        u->SetType(t);
        inner->SetType(t);
    }
}

void CInstCustom::InputUnlinked(int inIndex)
{
    CInstAllIn* c = GetInnerInput(inIndex);
    CInstInput* in = GetInput(inIndex);
    if (c && in && IsInputTemplate(inIndex) && c->GetOutput(0)->GetType() == kConnectorTypeTemplate)
    {
        const int linked = in->GetLinkedType();
        if (IsSet(linked))
        {
            c->GetOutput(0)->SetType(linked);
            c->m_typeFlags |= BoundaryStreamBitFor(linked);
        }
    }
    SyncInputTypes();
}

void CInstCustom::OutputUnlinked(int outIndex)
{
    CInstAllOut* c = GetInnerOutput(outIndex);
    CInstOutput* out = GetOutput(outIndex);
    if (c && out)
    {
        const int stream = IsOutputStream(outIndex)                ? kConnectorTypeStream
                           : CInst::IsOutputBoolStream(outIndex)   ? kConnectorTypeStreamBoolean
                           : CInst::IsOutputDoubleStream(outIndex) ? kConnectorTypeStreamDouble
                                                                   : kConnectorTypeNone;
        if (stream)
        {
            c->SetInputTypeEx(0, stream, false);
            return;
        }
        if (IsOutputTemplate(outIndex) && c->GetInput(0)->GetType() == kConnectorTypeTemplate)
        {
            const int linked = out->GetLinkedInputType(NewStamp());
            if (IsSet(linked))
            {
                c->GetInput(0)->SetType(linked);
                c->m_typeFlags |= BoundaryStreamBitFor(linked);
            }
        }
    }
    SyncOutputTypes();
}

bool CInstCustom::IsInputTemplate(int i)
{
    CInstAllIn* c = GetInnerInput(i);
    return c && c->IsOutputTemplate(0);
}
bool CInstCustom::IsOutputTemplate(int i)
{
    CInstAllOut* c = GetInnerOutput(i);
    return c && c->IsInputTemplate(0);
}
bool CInstCustom::IsInputStream(int i)
{
    CInstAllIn* c = GetInnerInput(i);
    return c && c->IsOutputStream(0);
}
bool CInstCustom::IsOutputStream(int i)
{
    CInstAllOut* c = GetInnerOutput(i);
    return c && c->IsInputStream(0);
}

// ---- the two operations that are not plain forwards ----

void CInstCustom::L2R_UpdateStreamType(uint32_t stamp, int inIndex)
{
    CInstAllIn* c = GetInnerInput(inIndex);
    if (!c)
        return;
    if (c->HasPendingStreamType())
    {
        if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_streamTypeStamp))
            return;
        if (CInstInput* in = GetInput(inIndex))
            in->R2L_SetInOutType(NewStamp(), in->GetType());
        return;
    }
    if (CInstOutput* o = c->GetOutput(0))
        o->L2R_UpdateStreamType(stamp);
}

void CInstCustom::R2L_SetInOutType(uint32_t stamp, int type, int outIndex)
{
    if (CInstAllOut* c = GetInnerOutput(outIndex))
        c->R2L_SetInOutType(stamp, type, outIndex);
}

int CInstCustom::R2L_GetOffset(int outIndex)
{
    CInstAllOut* c = GetInnerOutput(outIndex);
    CInstInput* in = c ? c->GetInput(0) : nullptr;
    return in ? in->GetStreamOffset() : 0;
}

// ---- plain forwards ----
// The rows of the table whose module column is PLAIN: a push on to the output of the
// module-input component of that index, a pull on to the input of the module-output
// component; the empty answer when there is none.
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, Link, Edge, Wire, Module, ...)                              \
    KESTRUNE_OP_DEFINE_##Module(                                                                   \
        Ret, CInstCustom::Name, (KESTRUNE_OP_WITH_INDEX(Lead, IndexType index, Tail)),             \
        KESTRUNE_OP_SELECT_##Kind(GetInnerPushTarget, GetInnerPullTarget)(index),                  \
        Name(KESTRUNE_OP_JOIN(LeadArgs, TailArgs)), , , )
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP

// ---- the boundary components' forwards ----
// The rows whose edge column is PLAIN: a push arriving inside at a module-output component goes
// on to the module's output it serves, a pull arriving inside at a module-input component to
// the module's input; without one, the empty answer after the row's message.
#define KESTRUNE_CONNECTOR_OP(Kind, Ret, Name, Lead, LeadArgs, IndexType, Tail, TailArgs, Base,    \
                              In, Out, Link, Edge, Wire, Module, Message)                          \
    KESTRUNE_OP_DEFINE_##Edge(                                                                     \
        Ret, KESTRUNE_OP_SELECT_##Kind(CInstAllOut, CInstAllIn)::Name,                             \
        (KESTRUNE_OP_WITH_INDEX(Lead, [[maybe_unused]] IndexType index, Tail)),                    \
        KESTRUNE_OP_SELECT_##Kind(ModuleOutput, ModuleInput)(                                      \
            KESTRUNE_OP_SELECT_##Kind("CInstAllOut::", "CInstAllIn::")                             \
                Message KESTRUNE_OP_SELECT_##Kind("> m_outIndex==-1", "> m_inIndex==-1")),         \
        Name(KESTRUNE_OP_JOIN(LeadArgs, TailArgs)), , , )
#include "engine/ConnectorOps.def"
#undef KESTRUNE_CONNECTOR_OP
