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
    default:
        return kBoundaryFixedType;
    }
}

bool ReadBoundaryPayload(CArchive& ar, int16_t version, bool createdAsBase, bool byteType,
                         bool readsLabel, BoundaryPayload* p)
{
    if (version > 144)
    {
        p->type = ar.ReadValue<int32_t>();
        p->flags = ar.ReadValue<uint8_t>();
        ar >> p->label;
    }
    else if (createdAsBase)
    {
        p->type = byteType ? ar.ReadValue<uint8_t>() : ar.ReadValue<int32_t>();
        if (version >= 6)
        {
            p->flags = ar.ReadValue<uint8_t>();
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
        CInst::SetOutputType(0, fixedType);
        m_typeFlags = kBoundaryFixedType;
        if (parent && parent->GetParent())
            parent->SyncInputTypes();
    }
}

void CInstAllIn::LoadBinData(CArchive& ar, int16_t version)
{
    BoundaryPayload p{m_outputs[0]->GetType(), m_typeFlags, m_label};
    if (ReadBoundaryPayload(ar, version, m_createdType == kTypeId, true, true, &p))
    {
        m_outputs[0]->SetType(p.type);
        m_typeFlags = p.flags;
        m_label = p.label;
    }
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
    if (m_inIndex == -1 || !module || m_inIndex >= module->GetInputCount())
        return;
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
        const size_t at = std::min(static_cast<size_t>(m_inIndex), module->m_inputs.size());
        module->m_inputs.insert(module->m_inputs.begin() + static_cast<long>(at), m_detachedInput);
        const size_t inner = std::min(static_cast<size_t>(m_inIndex), module->m_innerInputs.size());
        module->m_innerInputs.insert(module->m_innerInputs.begin() + static_cast<long>(inner),
                                     this);
        module->UpdateInOuts();
        m_detachedInput->RestoreLinks();
        m_detachedInput = nullptr;
    }
    CInst::Reattach();
}

bool CInstAllIn::IsOutputStream(int i)
{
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
    return CInst::IsOutputTemplate(i) || !(m_typeFlags & kBoundaryFixedType);
}

bool IsPendingStream(uint8_t flags, int type, uint8_t bit, int cls)
{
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
    if (m_inIndex == -1)
    {
        kestrune::ShowMessage(message);
        return nullptr;
    }
    return ServedInput();
}

void CInstAllIn::SetOutputType(int outIndex, int type)
{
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
    if (output->GetType() == kConnectorTypeTemplate)
    {
        const int linked = output->GetLinkedInputType(NewStamp());
        if (linked != kConnectorTypeNone && linked != kConnectorTypeTemplate)
            m_typeFlags |= BoundaryStreamBitFor(linked);
    }
    else if (output->GetLinkCount() == 0)
    {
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
        in->SetType(type);
        in->R2L_SetInOutType(stamp, type);
    }
}

// Every pull below: the same call on the module input, or the empty answer after the message.
#define KESTRUNE_ALLIN_PULL(Ret, Name, Message, Params, Args)                                      \
    Ret CInstAllIn::Name Params                                                                    \
    {                                                                                              \
        CInstInput* in = ModuleInput("CInstAllIn::" Message "> m_inIndex==-1");                    \
        if (!in)                                                                                   \
            return Empty<Ret>();                                                                   \
        return in->Name Args;                                                                      \
    }

KESTRUNE_ALLIN_PULL(WndArea*, R2L_GetWndArea, "R2L_GetWndArea",
                    (uint32_t s, Gdiplus::RectF* r, float z, int), (s, r, z))
KESTRUNE_ALLIN_PULL(void, R2L_AllocateOffsets, "R2L_AllocateOffsets", (uint32_t s, int* n, int),
                    (s, n))
KESTRUNE_ALLIN_PULL(void, R2L_BusAllocateOffsets, "R2L_AllocateOffsets",
                    (CString b, uint32_t s, int* n, int), (b, s, n))
KESTRUNE_ALLIN_PULL(void, R2L_Compile, "R2L_Compile",
                    (uint32_t s, StreamCodeBuffer* c, int ch, uint8_t* d, int* p, int),
                    (s, c, ch, d, p))
KESTRUNE_ALLIN_PULL(void, R2L_BusCompile, "R2L_Compile",
                    (CString b, uint32_t s, StreamCodeBuffer* c, int ch, uint8_t* d, int* p, int),
                    (b, s, c, ch, d, p))
KESTRUNE_ALLIN_PULL(void, R2L_InitData, "R2L_InitData", (uint32_t s, StreamInitContext* c, int),
                    (s, c))
KESTRUNE_ALLIN_PULL(void, R2L_InitDataForProcess, "R2L_InitData",
                    (uint32_t s, CSoundProcess* p, int i, int), (s, p, i))
KESTRUNE_ALLIN_PULL(void, R2L_BusInitData, "R2L_InitData",
                    (CString b, uint32_t s, uint8_t* d, int l, int), (b, s, d, l))
KESTRUNE_ALLIN_PULL(void, R2L_BusInitSound, "R2L_InitSound",
                    (CString b, uint32_t s, CSoundProcess* p, int), (b, s, p))
KESTRUNE_ALLIN_PULL(int, R2L_BusGetOffset, "R2L_GetOffset", (CString b, int), (b))
KESTRUNE_ALLIN_PULL(void, R2L_SetMouseCapture, "R2L_Compile", (uint32_t s, CLink* l, int), (s, l))
KESTRUNE_ALLIN_PULL(void, R2L_ClearMouseCapture, "R2L_Compile", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(bool, R2L_GetBoolean, "R2L_GetBoolean", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(int, R2L_GetInt, "R2L_GetFloat", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(float, R2L_GetFloat, "R2L_GetFloat", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(CString, R2L_GetString, "R2L_GetString", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(AreaValue*, R2L_GetArea, "R2L_GetArea", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(StringFormatValue*, R2L_GetStringFormat, "R2L_BusGetArea", (uint32_t s, int),
                    (s))
KESTRUNE_ALLIN_PULL(ColourValue*, R2L_GetColor, "R2L_GetColor", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(PenValue*, R2L_GetPen, "R2L_GetPen", (uint32_t s, float z, int), (s, z))
KESTRUNE_ALLIN_PULL(FontValue*, R2L_GetFont, "R2L_GetFloat", (uint32_t s, float z, int), (s, z))
KESTRUNE_ALLIN_PULL(Gdiplus::Bitmap*, R2L_GetBitmap, "R2L_GetBitmap", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(MemoryBlock*, R2L_GetMem, "R2L_GetMemArray", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(std::vector<int32_t>*, R2L_GetIntArray, "R2L_GetIntArray", (uint32_t s, int),
                    (s))
KESTRUNE_ALLIN_PULL(std::vector<float>*, R2L_GetFloatArray, "R2L_GetFloatArray", (uint32_t s, int),
                    (s))
KESTRUNE_ALLIN_PULL(std::vector<CString>*, R2L_GetStringArray, "R2L_GetStringArray",
                    (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(BitmapArray*, R2L_GetBitmapArray, "R2L_GetBitmapArray", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(MemoryBlockArray*, R2L_GetMemArray, "R2L_GetMemArray", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(float, R2L_BusGetFloat, "R2L_BusGetFloat", (CString b, uint32_t s, int), (b, s))
KESTRUNE_ALLIN_PULL(int, R2L_BusGetInt, "R2L_BusGetInt", (CString b, uint32_t s, int), (b, s))
KESTRUNE_ALLIN_PULL(CString, R2L_BusGetString, "R2L_BusGetString", (CString b, uint32_t s, int),
                    (b, s))
KESTRUNE_ALLIN_PULL(AreaValue*, R2L_BusGetArea, "R2L_BusGetArea", (CString b, uint32_t s, int),
                    (b, s))
KESTRUNE_ALLIN_PULL(ColourValue*, R2L_BusGetColor, "R2L_BusGetArea", (CString b, uint32_t s, int),
                    (b, s))
KESTRUNE_ALLIN_PULL(PenValue*, R2L_BusGetPen, "R2L_BusGetPen",
                    (CString b, uint32_t s, float z, int), (b, s, z))
KESTRUNE_ALLIN_PULL(std::vector<int32_t>*, R2L_BusGetIntArray, "R2L_BusGetIntArray",
                    (CString b, uint32_t s, int), (b, s))
KESTRUNE_ALLIN_PULL(std::vector<float>*, R2L_BusGetFloatArray, "R2L_BusGetFloatArray",
                    (CString b, uint32_t s, int), (b, s))
KESTRUNE_ALLIN_PULL(std::vector<CString>*, R2L_BusGetStringArray, "R2L_BusGetStringArray",
                    (CString b, uint32_t s, int), (b, s))
KESTRUNE_ALLIN_PULL(bool, R2L_GetVstCanDo, "R2L_GetVstCanDo", (uint32_t s, CString c, int), (s, c))
KESTRUNE_ALLIN_PULL(CInstCustom*, R2L_GetInstCustom, "R2L_GetInstCustom", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(void, R2L_Invalidate, "R2L_GetFloat", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(void, R2L_InvalidateRect, "R2L_GetFloat", (uint32_t s, Gdiplus::RectF* r, int),
                    (s, r))
KESTRUNE_ALLIN_PULL(void, R2L_PresetFloatAutomation, "]R2L_PresetFloatAutomation",
                    (int p, float v, int), (p, v))
KESTRUNE_ALLIN_PULL(void, R2L_PresetFloatAutomationRecording, "]R2L_PresetFloatAutomationRecording",
                    (int p, int st, int), (p, st))
KESTRUNE_ALLIN_PULL(ViewArea*, R2L_GetViewArea, "R2L_GetViewArea", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(void, R2L_BusSetInOutType, "R2L_BusSetInOutType",
                    (CString b, uint32_t s, int t, int), (b, s, t))
KESTRUNE_ALLIN_PULL(ColourMatrix*, R2L_GetColorMatrix, "R2L_GetColor", (uint32_t s, int), (s))
KESTRUNE_ALLIN_PULL(ColourMatrix*, R2L_BusGetColorMatrix, "R2L_BusGetArea",
                    (CString b, uint32_t s, int), (b, s))
KESTRUNE_ALLIN_PULL(void, R2L_BusGetNames, "R2L_BusGetNames",
                    (uint32_t s, std::vector<CString>* n, int), (s, n))
KESTRUNE_ALLIN_PULL(void, R2L_GetPolyStreamEndPoints, "R2L_GetPolyStreamEndPoints",
                    (uint32_t s, CInstList* p, int), (s, p))
KESTRUNE_ALLIN_PULL(void, R2L_BusGetPolyStreamEndPoints, "R2L_AllocateOffsets",
                    (CString b, uint32_t s, CInstList* p, int), (b, s, p))
#undef KESTRUNE_ALLIN_PULL

int CInstAllIn::R2L_GetOffset(int)
{
    CInstInput* in = ModuleInput("CInstAllIn::R2L_GetOffset> m_inIndex==-1");
    return in ? in->GetStreamOffset() : 0;
}

// Passed on without the index test.
CInstModuleGui* CInstAllIn::R2L_GetModuleGui(uint32_t stamp, int)
{
    CInstInput* in = ServedInput();
    return in ? in->R2L_GetModuleGui(stamp) : nullptr;
}
