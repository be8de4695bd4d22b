// The module-output component: legacy ids, its payload by version, the pushes it passes across
// the module edge (each with the message shown while it serves no module output) and the
// stream typing of its input.
#include "schematic/CInstAllOut.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/BoundaryPayload.h"
#include "schematic/CInstCustom.h"

#include <algorithm>

namespace
{
// Forms the inner end of a module output: what reaches the component's input is carried to the
// entry of the module's output list that m_outIndex names. The module's m_outputs and
// m_innerOutputs must therefore keep the same order, also across Detach and Reattach. A stream
// update normally travels outward, but a pending mono or poly type turns it round and is announced
// back through the input. Stored stamps stop a walk from being handled twice, so each new walk
// needs a fresh stamp.
const char kSplitMark[] = "{$ss$}";
} // namespace

CInst* CInstAllOut::Create(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    auto* c = new CInstAllOut(typeId, engine, parent, x, y);
    if (parent)
    {
        // Taken before the component joins m_innerOutputs, so it is the position it will have.
        // With three outputs present the index is 3, and the last argument of AppendOutput is 2 *
        // (3 + 1) = 8.
        c->m_outIndex = static_cast<int32_t>(parent->m_innerOutputs.size());
        CInstInput* own = c->GetInput(0);
        parent->AppendOutput(own ? own->GetType() : kConnectorTypeTemplate, 5,
                             static_cast<int16_t>(2 * (c->m_outIndex + 1)));
        parent->m_innerOutputs.push_back(c);
    }
    return c;
}

CInstAllOut::CInstAllOut(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y), m_createdType(static_cast<int16_t>(typeId))
{
    if (m_inputs.empty())
        AppendInput(kConnectorTypeTemplate, 0, 3);
    if (const int fixedType = GetFactoryFixedType(typeId); fixedType != kNoFixedConnectorType)
    {
        // Calling the base setter bypasses SetInputTypeEx, so the fixed bit is set by hand.
        CInst::SetInputType(0, fixedType);
        m_typeFlags = kBoundaryFixedType;
        if (parent && parent->GetParent())
            parent->SyncOutputTypes();
    }
    QueueForAfterLoad();
}

CInstAllOut::~CInstAllOut()
{
    // Holds an output only between Detach and Reattach; at other times this deletes null.
    delete m_detachedOutput;
}

void CInstAllOut::LoadBinData(CArchive& ar, int16_t version)
{
    BoundaryPayload p{m_inputs[0]->GetType(), m_typeFlags, m_label};
    // The two false arguments select the output form of old records: a four-byte type and no
    // label.
    if (ReadBoundaryPayload(ar, version, m_createdType == kTypeId, false, false, &p))
    {
        m_inputs[0]->SetType(p.type);
        m_typeFlags = p.flags;
        m_label = p.label;
    }
    SwapOldLabel(version, &m_label, &m_caption);
    // The split follows the swap because, below version 127, the text holding the mark may only
    // now have become the caption.
    const int mark = m_caption.Find(kSplitMark);
    if (mark >= 0)
    {
        // The label must be taken first, as the next line cuts off the tail it comes from. For
        // "Out{$ss$}Left" the mark is at 3 and is 6 characters long, so Mid(9) gives "Left" and
        // the caption becomes "Out". sizeof counts the closing zero, hence the minus one.
        m_label = m_caption.Mid(mark + static_cast<int>(sizeof kSplitMark - 1));
        m_caption = m_caption.Left(mark);
    }
}

void CInstAllOut::SaveBinData(CArchive& ar)
{
    WriteBoundaryPayload(ar, m_inputs[0]->GetType(), m_typeFlags, m_label);
}

CInst* CInstAllOut::Clone(CInstCustom* module)
{
    CInst* copy = CInst::Clone(module);
    if (copy && copy->GetInput(0))
    {
        // The copy does not keep a type that was only followed from links, and a fixed stream
        // returns from mono or poly to its stream form.
        if (!(m_typeFlags & kBoundaryFixedType))
            copy->GetInput(0)->SetType(kConnectorTypeTemplate);
        else if (int stream = BoundaryStreamTypeFor(m_typeFlags))
            copy->GetInput(0)->SetType(stream);
    }
    return copy;
}

void CInstAllOut::Detach()
{
    CInst::Detach();
    CInstCustom* module = m_pParent;
    if (m_outIndex == -1 || !module || m_outIndex >= module->GetOutputCount())
        return;
    // The component holds the output from here on. Its links are removed while it is still in the
    // module, and UpdateInOuts runs once both lists have lost their entry.
    m_detachedOutput = module->m_outputs[static_cast<size_t>(m_outIndex)];
    m_detachedOutput->RemoveAllLinks();
    module->m_outputs.erase(module->m_outputs.begin() + m_outIndex);
    std::erase(module->m_innerOutputs, this);
    module->UpdateInOuts();
}

void CInstAllOut::Reattach()
{
    CInstCustom* module = m_pParent;
    if (m_outIndex != -1 && m_detachedOutput && module)
    {
        // Clamped because the list may have shrunk since Detach: index 5 with three outputs left
        // inserts at 3, the end.
        const size_t at = std::min(static_cast<size_t>(m_outIndex), module->m_outputs.size());
        module->m_outputs.insert(module->m_outputs.begin() + static_cast<long>(at),
                                 m_detachedOutput);
        const size_t inner =
            std::min(static_cast<size_t>(m_outIndex), module->m_innerOutputs.size());
        module->m_innerOutputs.insert(module->m_innerOutputs.begin() + static_cast<long>(inner),
                                      this);
        module->UpdateInOuts();
        // The output must be back in the module before its links are restored. The pointer is then
        // cleared so that the destructor does not delete it.
        m_detachedOutput->RestoreLinks();
        m_detachedOutput = nullptr;
    }
    CInst::Reattach();
}

bool CInstAllOut::IsInputStream(int i)
{
    // True for a remembered float mode too, even if the input's current type is mono or poly.
    return CInst::IsInputStream(i) || (m_typeFlags & kBoundaryFloatStream);
}
bool CInstAllOut::IsInputBoolStream(int i)
{
    return CInst::IsInputBoolStream(i) || (m_typeFlags & kBoundaryBoolStream);
}
bool CInstAllOut::IsInputDoubleStream(int i)
{
    return CInst::IsInputDoubleStream(i) || (m_typeFlags & kBoundaryDoubleStream);
}
bool CInstAllOut::IsInputTemplate(int i)
{
    return CInst::IsInputTemplate(i) || !(m_typeFlags & kBoundaryFixedType);
}

bool CInstAllOut::IsPendingFloatStream() const
{
    return IsPendingStream(m_typeFlags, m_inputs[0]->GetType(), kBoundaryFloatStream,
                           kTypeClassFloatMonoPoly);
}
bool CInstAllOut::IsPendingBoolStream() const
{
    return IsPendingStream(m_typeFlags, m_inputs[0]->GetType(), kBoundaryBoolStream,
                           kTypeClassBoolMonoPoly);
}
bool CInstAllOut::IsPendingDoubleStream() const
{
    return IsPendingStream(m_typeFlags, m_inputs[0]->GetType(), kBoundaryDoubleStream,
                           kTypeClassDoubleMonoPoly);
}

CInstOutput* CInstAllOut::ServedOutput() const
{
    // Null without an index or a parent, and silent in both cases. ModuleOutput adds a message for
    // the missing index only.
    return m_outIndex != -1 && m_pParent ? m_pParent->GetOutput(m_outIndex) : nullptr;
}

CInstOutput* CInstAllOut::ModuleOutput(const char* message)
{
    if (m_outIndex == -1)
    {
        kestrune::ShowMessage(message);
        return nullptr;
    }
    return ServedOutput();
}

void CInstAllOut::SetInputType(int inIndex, int type)
{
    SetInputTypeEx(inIndex, type, true);
}

void CInstAllOut::SetInputTypeEx(int inIndex, int type, bool setFlags)
{
    CInst::SetInputType(inIndex, type);
    // With setFlags false the type changes but the fixed bit and the remembered stream mode stay.
    if (setFlags)
        m_typeFlags = BoundaryFlagsForType(type);
    if (IsConnectorTypeInClass(type, kTypeClassPlainStream))
    {
        // The update starts at the module's output, so it runs outward from there and not through
        // this component again.
        if (CInstOutput* out = ServedOutput())
            out->L2R_UpdateStreamType(NewStamp());
    }
    else if (type == kConnectorTypeTemplate && inIndex == 0)
    {
        // A freed input takes the type of its existing link at once. The flags are not touched
        // here, so it can still follow a later link.
        const int linked = m_inputs[0]->GetLinkedType();
        if (linked != kConnectorTypeNone)
            m_inputs[0]->SetType(linked);
    }
    if (m_pParent && m_pParent->GetParent())
        m_pParent->SyncOutputTypes();
}

void CInstAllOut::InputUnlinked(int)
{
    CInstInput* input = m_inputs[0];
    CInstOutput* out = ServedOutput();
    if (input->GetType() == kConnectorTypeTemplate)
    {
        const int linked = input->GetLinkedType();
        if (linked != kConnectorTypeNone && linked != kConnectorTypeTemplate)
            m_typeFlags |= BoundaryStreamBitFor(linked);
    }
    else if (input->GetLinkCount() == 0 && !(m_typeFlags & kBoundaryFixedType) &&
             (!out || out->GetLinkCount() == 0))
    {
        input->SetType(kConnectorTypeTemplate);
        m_typeFlags = 0;
    }
    if (m_pParent && m_pParent->GetParent())
        m_pParent->SyncOutputTypes();
}

void CInstAllOut::R2L_SetInOutType(uint32_t stamp, int type, int)
{
    // A walk that returns here under the same stamp ends, which keeps looped links from recursing
    // without end.
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_setTypeStamp))
        return;
    const int current = m_inputs[0]->GetType();
    // An input that is neither a plain stream nor remembers a stream mode ends the walk with its
    // type unchanged.
    if (!IsConnectorTypeInClass(current, kTypeClassPlainStream) &&
        !(m_typeFlags & (kBoundaryFloatStream | kBoundaryBoolStream | kBoundaryDoubleStream)))
        return;
    // The input and the module's output take the type together, then the walk goes on to whatever
    // feeds the input.
    m_inputs[0]->SetType(type);
    if (CInstOutput* out = ServedOutput())
        out->SetType(type);
    m_inputs[0]->R2L_SetInOutType(stamp, type);
}

void CInstAllOut::L2R_UpdateStreamType(uint32_t stamp, int)
{
    CInstOutput* out = ModuleOutput("CInstAllOut::L2R_ReLink> m_outIndex==-1");
    // The null check on out comes later because a component without a parent has no output yet may
    // still have a pending type to announce.
    if (m_outIndex == -1 || !SetIntIfChanged(static_cast<int32_t>(stamp), &m_stamp))
        return;
    if (!HasPendingStreamType())
    {
        if (out)
            out->L2R_UpdateStreamType(stamp);
    }
    else
        m_inputs[0]->R2L_SetInOutType(NewStamp(), m_inputs[0]->GetType());
}

void CInstAllOut::ReLinkStreamInputs()
{
    if (GetSynth() && HasPendingStreamType())
        L2R_UpdateStreamType(NewStamp(), 0);
}

bool CInstAllOut::L2R_StreamIsActive(uint32_t stamp, int)
{
    CInstOutput* out = ModuleOutput("CInstAllOut::L2R_StreamIsActive> m_outIndex==-1");
    if (m_outIndex == -1)
        return false;
    // The first question under a stamp is passed outward and its answer kept, and repeats under
    // that stamp reuse it. If looped links lead back here before the answer is known, the previous
    // m_active is returned.
    if (SetIntIfChanged(static_cast<int32_t>(stamp), &m_activeStamp))
        m_active = out && out->L2R_StreamIsActive(stamp);
    return m_active;
}
