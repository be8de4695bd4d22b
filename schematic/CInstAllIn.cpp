// The module-input component: legacy ids, its payload by version, the pulls it passes across
// the module edge (each with the message shown while it serves no module input) and the
// stream typing of its output.
#include "schematic/CInstAllIn.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/ComponentFactory.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/BoundaryPayload.h"
#include "schematic/CInstCustom.h"

#include <algorithm>

// Forms the inner end of a module input and holds the payload and flag helpers shared with its
// output counterpart. The component and the module's input are paired by m_inIndex, so the
// module's m_inputs and m_innerInputs must keep the same order. Calls arriving from the right at
// the component's output are looked up through that index and repeated on the module input.
// m_typeFlags outlives the connector's current type: it decides whether the type may follow the
// links and which stream form returns after unlinking. Type changes end by having the parent
// module sync its input types, if that module is itself nested.
int TranslateBoundaryType(int type)
{
    return CurrentConnectorType(type);
}

uint8_t BoundaryStreamBitFor(int type)
{
    if (IsConnectorTypeInClass(type, kTypeClassFloatStream))
        return kBoundaryFloatStream;
    if (IsConnectorTypeInClass(type, kTypeClassBoolStream))
        return kBoundaryBoolStream;
    if (IsConnectorTypeInClass(type, kTypeClassDoubleStream))
        return kBoundaryDoubleStream;
    return 0;
}

int BoundaryStreamTypeFor(uint8_t flags)
{
    // The first bit found wins, so flags 0x06 give the boolean stream type and the rest is
    // ignored. The fixed bit alone gives kConnectorTypeNone, which callers test as zero.
    if (flags & kBoundaryFloatStream)
        return kConnectorTypeStream;
    if (flags & kBoundaryBoolStream)
        return kConnectorTypeStreamBoolean;
    if (flags & kBoundaryDoubleStream)
        return kConnectorTypeStreamDouble;
    return kConnectorTypeNone;
}

uint8_t BoundaryFlagsForType(int type)
{
    switch (type)
    {
    case kConnectorTypeTemplate:
        return 0;
    case kConnectorTypeStream:
        return kBoundaryFixedType | kBoundaryFloatStream;
    case kConnectorTypeStreamBoolean:
        return kBoundaryFixedType | kBoundaryBoolStream;
    case kConnectorTypeStreamDouble:
        return kBoundaryFixedType | kBoundaryDoubleStream;
    // Any other type is fixed without a stream mode, so retyping a connector from a stream to mono
    // drops the mode it remembered.
    default:
        return kBoundaryFixedType;
    }
}

bool ReadBoundaryPayload(CArchive& ar, int16_t version, bool createdAsBase, bool byteType,
                         bool readsLabel, BoundaryPayload* p)
{
    // From version 145 on, the record has one form, and createdAsBase, byteType and readsLabel
    // play no part. Every field is read, for legacy ids too.
    if (version > 144)
    {
        p->type = ar.ReadValue<int32_t>();
        p->flags = ar.ReadValue<uint8_t>();
        ar >> p->label;
    }
    else if (createdAsBase)
    {
        p->type = byteType ? ar.ReadValue<uint8_t>() : ar.ReadValue<int32_t>();
        // Fields the version did not store are left untouched, so the caller must fill p with its
        // current values first.
        if (version >= 6)
        {
            p->flags = ar.ReadValue<uint8_t>();
            // Before version 60 the byte was a plain yes or no. Folding it to 0 or 1 keeps a
            // stored 2, for example, from being taken for the float stream bit.
            if (version < 60)
                p->flags = p->flags ? 1 : 0;
        }
        if (readsLabel && version >= 11)
            ar >> p->label;
    }
    else
        return false;
    p->type = TranslateBoundaryType(p->type);
    return true;
}

void SwapOldLabel(int16_t version, CString* label, CString* caption)
{
    // An empty label leaves the caption alone, as swapping would blank it.
    if (version < 127 && !label->IsEmpty())
        std::swap(*label, *caption);
}

void WriteBoundaryPayload(CArchive& ar, int type, uint8_t flags, const CString& label)
{
    ar << static_cast<int32_t>(type) << flags << label;
}

// ---- CInstAllIn ----

CInst* CInstAllIn::Create(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
{
    auto* c = new CInstAllIn(typeId, engine, parent, x, y);
    if (parent)
    {
        // The index is taken before the component joins m_innerInputs, so it equals its future
        // position. With two inputs present it becomes 2, and the last argument of AppendInput is
        // 2 * (2 + 1) = 6.
        c->m_inIndex = static_cast<int32_t>(parent->m_innerInputs.size());
        CInstOutput* own = c->GetOutput(0);
        parent->AppendInput(own ? own->GetType() : kConnectorTypeTemplate, -1,
                            static_cast<int16_t>(2 * (c->m_inIndex + 1)));
        parent->m_innerInputs.push_back(c);
    }
    return c;
}

CInstAllIn::CInstAllIn(int typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(kTypeId, engine, parent, x, y), m_createdType(static_cast<int16_t>(typeId))
{
    // Until the catalogue describes the component, it makes its template output itself.
    if (m_outputs.empty())
        AppendOutput(kConnectorTypeTemplate, 7, 3);
    if (const int fixedType = GetFactoryFixedType(typeId); fixedType != kNoFixedConnectorType)
    {
        // The base setter is named explicitly, which bypasses this class's override with its flag
        // derivation and stream walk. The flags are set by hand to the fixed bit.
        CInst::SetOutputType(0, fixedType);
        m_typeFlags = kBoundaryFixedType;
        if (parent && parent->GetParent())
            parent->SyncInputTypes();
    }
}

CInstAllIn::~CInstAllIn()
{
    // Non-null only between Detach and Reattach, while the module's list no longer holds the
    // input.
    delete m_detachedInput;
}

void CInstAllIn::LoadBinData(CArchive& ar, int16_t version)
{
    // Starts from the current values, so a field missing in an old record keeps what the
    // constructor gave it.
    BoundaryPayload p{m_outputs[0]->GetType(), m_typeFlags, m_label};
    if (ReadBoundaryPayload(ar, version, m_createdType == kTypeId, true, true, &p))
    {
        m_outputs[0]->SetType(p.type);
        m_typeFlags = p.flags;
        m_label = p.label;
    }
    // Runs even when a legacy id read no payload, and must follow the label's reading.
    SwapOldLabel(version, &m_label, &m_caption);
}

void CInstAllIn::SaveBinData(CArchive& ar)
{
    WriteBoundaryPayload(ar, m_outputs[0]->GetType(), m_typeFlags, m_label);
}

CInst* CInstAllIn::Clone(CInstCustom* module)
{
    CInst* copy = CInst::Clone(module);
    if (copy && copy->GetOutput(0))
    {
        // A type that was only followed from links is reset to Template, and a fixed stream that
        // had settled on a mono or poly form returns to its stream type. Other fixed types stay as
        // the base clone made them.
        if (!(m_typeFlags & kBoundaryFixedType))
            copy->GetOutput(0)->SetType(kConnectorTypeTemplate);
        else if (int stream = BoundaryStreamTypeFor(m_typeFlags))
            copy->GetOutput(0)->SetType(stream);
    }
    return copy;
}

void CInstAllIn::Detach()
{
    CInst::Detach();
    CInstCustom* module = m_pParent;
    // Without a matching module input there is nothing to take out, and the module's lists stay as
    // they are.
    if (m_inIndex == -1 || !module || m_inIndex >= module->GetInputCount())
        return;
    // From here this component holds the input. Its links are detached before it leaves the list,
    // and both lists are shortened before UpdateInOuts sees them.
    m_detachedInput = module->m_inputs[static_cast<size_t>(m_inIndex)];
    m_detachedInput->DetachLinks();
    module->m_inputs.erase(module->m_inputs.begin() + m_inIndex);
    std::erase(module->m_innerInputs, this);
    module->UpdateInOuts();
}

void CInstAllIn::Reattach()
{
    CInstCustom* module = m_pParent;
    if (m_inIndex != -1 && m_detachedInput && module)
    {
        // Other inputs may have gone in the meantime, so the position is clamped: index 4 in a
        // list of two inserts at 2, the end.
        const size_t at = std::min(static_cast<size_t>(m_inIndex), module->m_inputs.size());
        module->m_inputs.insert(module->m_inputs.begin() + static_cast<long>(at), m_detachedInput);
        const size_t inner = std::min(static_cast<size_t>(m_inIndex), module->m_innerInputs.size());
        module->m_innerInputs.insert(module->m_innerInputs.begin() + static_cast<long>(inner),
                                     this);
        module->UpdateInOuts();
        // Links come back only once the input is in the module's list again. Clearing the pointer
        // then keeps the destructor from deleting an input the module holds.
        m_detachedInput->RestoreLinks();
        m_detachedInput = nullptr;
    }
    CInst::Reattach();
}

bool CInstAllIn::IsOutputStream(int i)
{
    // The remembered mode counts as well as the current type, so an output that has settled on
    // mono or poly still answers as a stream.
    return CInst::IsOutputStream(i) || (m_typeFlags & kBoundaryFloatStream);
}
bool CInstAllIn::IsOutputBoolStream(int i)
{
    return CInst::IsOutputBoolStream(i) || (m_typeFlags & kBoundaryBoolStream);
}
bool CInstAllIn::IsOutputDoubleStream(int i)
{
    return CInst::IsOutputDoubleStream(i) || (m_typeFlags & kBoundaryDoubleStream);
}
bool CInstAllIn::IsOutputTemplate(int i)
{
    // An unfixed output counts as a template even while it carries a type taken from its links.
    return CInst::IsOutputTemplate(i) || !(m_typeFlags & kBoundaryFixedType);
}

bool IsPendingStream(uint8_t flags, int type, uint8_t bit, int cls)
{
    // With bit 0x02 and a type in cls, flags 0x01 give true. Flags 0x03 give false because the
    // mode is already recorded, and flags 0x00 give false because the type is merely followed.
    return (flags & kBoundaryFixedType) && !(flags & bit) && IsConnectorTypeInClass(type, cls);
}

bool CInstAllIn::IsPendingFloatStream() const
{
    return IsPendingStream(m_typeFlags, m_outputs[0]->GetType(), kBoundaryFloatStream,
                           kTypeClassFloatMonoPoly);
}
bool CInstAllIn::IsPendingBoolStream() const
{
    return IsPendingStream(m_typeFlags, m_outputs[0]->GetType(), kBoundaryBoolStream,
                           kTypeClassBoolMonoPoly);
}
bool CInstAllIn::IsPendingDoubleStream() const
{
    return IsPendingStream(m_typeFlags, m_outputs[0]->GetType(), kBoundaryDoubleStream,
                           kTypeClassDoubleMonoPoly);
}

CInstInput* CInstAllIn::ServedInput() const
{
    return m_inIndex != -1 && m_pParent ? m_pParent->GetInput(m_inIndex) : nullptr;
}

CInstInput* CInstAllIn::ModuleInput(const char* message)
{
    // Only the index -1 brings the message. A component without a parent yields null silently, so
    // callers must still test the result.
    if (m_inIndex == -1)
    {
        kestrune::ShowMessage(message);
        return nullptr;
    }
    return ServedInput();
}

void CInstAllIn::SetOutputType(int outIndex, int type)
{
    // The flags come from the requested type, before a linked type may replace it below. Asking
    // for Template while linked to a mono input gives flags 0 with type mono, so the output stays
    // free to follow.
    m_typeFlags = BoundaryFlagsForType(type);
    CInstOutput* output = GetOutput(outIndex);
    if (type == kConnectorTypeTemplate && outIndex == 0 && output)
    {
        const int linked = output->GetLinkedInputType(NewStamp());
        if (linked != kConnectorTypeNone && linked != kConnectorTypeTemplate)
            type = linked;
    }
    CInst::SetOutputType(outIndex, type);
    if (outIndex == 0 && output && IsConnectorTypeInClass(type, kTypeClassPlainStream))
    {
        output->L2R_UpdateStreamType(NewStamp());
        // The update walk can come back through R2L_SetInOutType and change this output. The type
        // is passed outward only if it still stands, so that a newer one is not overwritten.
        if (output->GetType() == type)
            if (CInstInput* in = ServedInput())
                in->R2L_SetInOutType(NewStamp(), type);
    }
    if (m_pParent && m_pParent->GetParent())
        m_pParent->SyncInputTypes();
}

void CInstAllIn::OutputUnlinked(int)
{
    CInstOutput* output = m_outputs[0];
    CInstInput* in = ServedInput();
    // A template output that still has a typed link remembers that link's stream mode. The bits
    // are added, so earlier ones stay.
    if (output->GetType() == kConnectorTypeTemplate)
    {
        const int linked = output->GetLinkedInputType(NewStamp());
        if (linked != kConnectorTypeNone && linked != kConnectorTypeTemplate)
            m_typeFlags |= BoundaryStreamBitFor(linked);
    }
    else if (output->GetLinkCount() == 0)
    {
        // With its last link gone, a stream that had settled on mono or poly returns to its stream
        // form, and the module input and whatever feeds it are told the same.
        if (int stream = BoundaryStreamTypeFor(m_typeFlags))
        {
            output->SetType(stream);
            if (in)
            {
                in->SetType(stream);
                in->R2L_SetInOutType(NewStamp(), stream);
            }
        }
        else if (!(m_typeFlags & kBoundaryFixedType) && (!in || in->GetLinkCount() == 0))
        {
            output->SetType(kConnectorTypeTemplate);
            m_typeFlags = 0;
        }
    }
    if (m_pParent && m_pParent->GetParent())
        m_pParent->SyncInputTypes();
}

void CInstAllIn::R2L_SetInOutType(uint32_t stamp, int type, int outIndex)
{
    CInstOutput* output = GetOutput(outIndex);
    if (!output)
        return;
    // Only outputs that are streams, or remember a stream mode, accept a type from the right.
    // Float takes it unchanged, while boolean and double map mono and poly to their own variants:
    // poly becomes PolyBoolean on a boolean stream. A type outside the family falls back to the
    // stream form.
    const int c = output->GetType();
    if (c == kConnectorTypeStream || (m_typeFlags & kBoundaryFloatStream))
    {
    }
    else if (c == kConnectorTypeStreamBoolean || (m_typeFlags & kBoundaryBoolStream))
        type = type == kConnectorTypePoly                             ? kConnectorTypePolyBoolean
               : type == kConnectorTypeMono                           ? kConnectorTypeMonoBoolean
               : IsConnectorTypeInClass(type, kTypeClassBoolMonoPoly) ? type
                                                                      : kConnectorTypeStreamBoolean;
    else if (c == kConnectorTypeStreamDouble || (m_typeFlags & kBoundaryDoubleStream))
        type = type == kConnectorTypePoly   ? kConnectorTypePolyDouble
               : type == kConnectorTypeMono ? kConnectorTypeMonoDouble
               : IsConnectorTypeInClass(type, kTypeClassDoubleMonoPoly)
                   ? type
                   : kConnectorTypeStreamDouble;
    else
        return;
    output->SetType(type);
    if (m_inIndex == -1)
    {
        kestrune::ShowMessage("CInstAllIn::R2L_SetInOutType> m_inIndex==-1");
        return;
    }
    if (CInstInput* in = ServedInput())
    {
        // The converted type goes on, not the one received, and under the same stamp because it is
        // still the same walk.
        in->SetType(type);
        in->R2L_SetInOutType(stamp, type);
    }
}

int CInstAllIn::R2L_GetOffset(int)
{
    CInstInput* in = ModuleInput("CInstAllIn::R2L_GetOffset> m_inIndex==-1");
    // Offset 0 stands for a missing module input.
    return in ? in->GetStreamOffset() : 0;
}

// Passed on without the index test.
CInstModuleGui* CInstAllIn::R2L_GetModuleGui(uint32_t stamp, int)
{
    CInstInput* in = ServedInput();
    return in ? in->R2L_GetModuleGui(stamp) : nullptr;
}
