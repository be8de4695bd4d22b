// The module's connectors: UpdateInOuts keeps them in step with the boundary components inside,
// SyncInputTypes / SyncOutputTypes give them their types, and every push arriving at input i
// goes to output 0 of m_innerInputs[i], every pull arriving at output i to input 0 of
// m_innerOutputs[i]. A forward costs one bounds test and two pointer reads per module edge.
#include "schematic/CInstCustom.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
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

// The template rules shared by both directions. insideUnlinked / outsideUnlinked: the inside
// connector (of the boundary component) and the module's connector have no links.
int TemplateType(bool isTemplate, int t, bool insideUnlinked, bool outsideUnlinked, bool engine,
                 uint8_t* flags, int outsideLinked, auto insideLinked)
{
    if (!isTemplate)
        return t == kConnectorTypeNone ? kConnectorTypeTemplate : t;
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
        return engine && !outsideUnlinked && IsSet(outsideLinked) ? outsideLinked
                                                                  : kConnectorTypeTemplate;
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
        const bool isTemplate = c->IsOutputTemplate(0);
        if (!isTemplate && c->HasPendingStreamType())
            in->R2L_SetInOutType(NewStamp(), t);
        t = TemplateType(isTemplate, t, o->GetLinkCount() == 0, in->GetLinkCount() == 0,
                         m_pSynth != nullptr, &c->m_typeFlags, in->GetLinkedType(),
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
        t = TemplateType(c->IsInputTemplate(0), t, inner->GetLinkCount() == 0,
                         u->GetLinkCount() == 0, m_pSynth != nullptr, &c->m_typeFlags,
                         u->GetLinkedInputType(NewStamp()), [&] { return inner->GetLinkedType(); });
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

#define KESTRUNE_MODULE_PUSH(Ret, Name, Params, Args)                                              \
    Ret CInstCustom::Name Params                                                                   \
    {                                                                                              \
        CInstAllIn* inner_ = GetInnerInput(i);                                                     \
        CInstOutput* to_ = inner_ ? inner_->GetOutput(0) : nullptr;                                \
        if (!to_)                                                                                  \
            return Empty<Ret>();                                                                   \
        return to_->Name Args;                                                                     \
    }

KESTRUNE_MODULE_PUSH(MousePositionInfo*, L2R_GetMousePositionInfo,
                     (uint32_t s, Gdiplus::PointF* p, int i), (s, p))
KESTRUNE_MODULE_PUSH(void, L2R_TriggerId, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PUSH(void, L2R_BusTriggerId, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PUSH(void, L2R_MidiEvent, (uint32_t s, MidiMessage* m, int i), (s, m))
KESTRUNE_MODULE_PUSH(void, L2R_MidiAllNotesOff, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PUSH(void, L2R_GetGuiItems, (uint32_t s, CInstList* l, int i), (s, l))
KESTRUNE_MODULE_PUSH(void, L2R_GetPresetInsts, (CInstList * l, int i), (l))
KESTRUNE_MODULE_PUSH(void, L2R_MouseEvent, (uint32_t s, CMouseEventInfo* e, int i), (s, e))
KESTRUNE_MODULE_PUSH(void, L2R_Draw,
                     (uint32_t s, Gdiplus::Graphics* g, float x, float y, float z, int i,
                      const Gdiplus::RectF* c),
                     (s, g, x, y, z, c))
KESTRUNE_MODULE_PUSH(void, L2R_SetVstParameter, (int p, int k, double v, int i), (p, k, v))
KESTRUNE_MODULE_PUSH(void, L2R_SetNProgs, (int n, int i, bool f), (n, f))
KESTRUNE_MODULE_PUSH(void, L2R_SetCurrentProg, (int p, int i, bool f), (p, f))
KESTRUNE_MODULE_PUSH(void, L2R_ClearCurrentProg, (int i, bool f), (f))
KESTRUNE_MODULE_PUSH(void, L2R_SaveCurrentProg, (int i), ())
KESTRUNE_MODULE_PUSH(void, L2R_SetLock, (int l, int i), (l))
KESTRUNE_MODULE_PUSH(GuiRule*, L2R_GetRule, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PUSH(void, L2R_ReLink, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PUSH(void, L2R_OffsetChange, (CInst * src, int i), (src))
KESTRUNE_MODULE_PUSH(void, L2R_BusReLink, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PUSH(void, L2R_BusOffsetChange, (CInst * src, CString b, int i), (src, b))
KESTRUNE_MODULE_PUSH(void, L2R_GetWirelessOuts, (int l, CInstList* o, int i), (l, o))
KESTRUNE_MODULE_PUSH(void, L2R_ViewAreaChanged, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PUSH(void, L2R_VoiceNew,
                     (uint32_t s, VoiceRecord* v, bool f, int a, int b, VoiceList* l, int i),
                     (s, v, f, a, b, l))
KESTRUNE_MODULE_PUSH(void, L2R_VoiceAttack,
                     (uint32_t s, VoiceRecord* v, bool f, int a, int b, int i), (s, v, f, a, b))
KESTRUNE_MODULE_PUSH(void, L2R_VoiceUpdate,
                     (uint32_t s, VoiceRecord* v, bool f, int a, int b, int i), (s, v, f, a, b))
KESTRUNE_MODULE_PUSH(void, L2R_VoiceRelease,
                     (uint32_t s, VoiceRecord* v, bool f, int a, int b, int i), (s, v, f, a, b))
KESTRUNE_MODULE_PUSH(int, L2R_BusGetInputType, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PUSH(void, T_Event, (CTimedEventBase * e, int16_t i), (e))
KESTRUNE_MODULE_PUSH(bool, L2R_StreamIsActive, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PUSH(void, L2R_GetPolyStreamEndPoints, (uint32_t s, CInstList* p, int i), (s, p))
KESTRUNE_MODULE_PUSH(void, L2R_BusGetPolyStreamEndPoints,
                     (CString b, uint32_t s, CInstList* p, int i), (b, s, p))
#undef KESTRUNE_MODULE_PUSH

#define KESTRUNE_MODULE_PULL(Ret, Name, Params, Args)                                              \
    Ret CInstCustom::Name Params                                                                   \
    {                                                                                              \
        CInstAllOut* inner_ = GetInnerOutput(i);                                                   \
        CInstInput* to_ = inner_ ? inner_->GetInput(0) : nullptr;                                  \
        if (!to_)                                                                                  \
            return Empty<Ret>();                                                                   \
        return to_->Name Args;                                                                     \
    }

KESTRUNE_MODULE_PULL(WndArea*, R2L_GetWndArea, (uint32_t s, Gdiplus::RectF* r, float z, int i),
                     (s, r, z))
KESTRUNE_MODULE_PULL(void, R2L_AllocateOffsets, (uint32_t s, int* n, int i), (s, n))
KESTRUNE_MODULE_PULL(void, R2L_BusAllocateOffsets, (CString b, uint32_t s, int* n, int i),
                     (b, s, n))
KESTRUNE_MODULE_PULL(void, R2L_Compile,
                     (uint32_t s, StreamCodeBuffer* c, int ch, uint8_t* d, int* p, int i),
                     (s, c, ch, d, p))
KESTRUNE_MODULE_PULL(void, R2L_BusCompile,
                     (CString b, uint32_t s, StreamCodeBuffer* c, int ch, uint8_t* d, int* p,
                      int i),
                     (b, s, c, ch, d, p))
KESTRUNE_MODULE_PULL(void, R2L_InitData, (uint32_t s, StreamInitContext* c, int i), (s, c))
KESTRUNE_MODULE_PULL(void, R2L_InitDataForProcess, (uint32_t s, CSoundProcess* p, int k, int i),
                     (s, p, k))
KESTRUNE_MODULE_PULL(void, R2L_BusInitData, (CString b, uint32_t s, uint8_t* d, int l, int i),
                     (b, s, d, l))
KESTRUNE_MODULE_PULL(void, R2L_BusInitSound, (CString b, uint32_t s, CSoundProcess* p, int i),
                     (b, s, p))
KESTRUNE_MODULE_PULL(int, R2L_BusGetOffset, (CString b, int i), (b))
KESTRUNE_MODULE_PULL(void, R2L_SetMouseCapture, (uint32_t s, CLink* l, int i), (s, l))
KESTRUNE_MODULE_PULL(void, R2L_ClearMouseCapture, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(bool, R2L_GetBoolean, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(int, R2L_GetInt, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(float, R2L_GetFloat, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(CString, R2L_GetString, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(AreaValue*, R2L_GetArea, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(StringFormatValue*, R2L_GetStringFormat, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(ColourValue*, R2L_GetColor, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(PenValue*, R2L_GetPen, (uint32_t s, float z, int i), (s, z))
KESTRUNE_MODULE_PULL(FontValue*, R2L_GetFont, (uint32_t s, float z, int i), (s, z))
KESTRUNE_MODULE_PULL(Gdiplus::Bitmap*, R2L_GetBitmap, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(MemoryBlock*, R2L_GetMem, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(std::vector<int32_t>*, R2L_GetIntArray, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(std::vector<float>*, R2L_GetFloatArray, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(std::vector<CString>*, R2L_GetStringArray, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(BitmapArray*, R2L_GetBitmapArray, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(MemoryBlockArray*, R2L_GetMemArray, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(float, R2L_BusGetFloat, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PULL(int, R2L_BusGetInt, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PULL(CString, R2L_BusGetString, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PULL(AreaValue*, R2L_BusGetArea, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PULL(ColourValue*, R2L_BusGetColor, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PULL(PenValue*, R2L_BusGetPen, (CString b, uint32_t s, float z, int i), (b, s, z))
KESTRUNE_MODULE_PULL(std::vector<int32_t>*, R2L_BusGetIntArray, (CString b, uint32_t s, int i),
                     (b, s))
KESTRUNE_MODULE_PULL(std::vector<float>*, R2L_BusGetFloatArray, (CString b, uint32_t s, int i),
                     (b, s))
KESTRUNE_MODULE_PULL(std::vector<CString>*, R2L_BusGetStringArray, (CString b, uint32_t s, int i),
                     (b, s))
KESTRUNE_MODULE_PULL(bool, R2L_GetVstCanDo, (uint32_t s, CString c, int i), (s, c))
KESTRUNE_MODULE_PULL(CInstCustom*, R2L_GetInstCustom, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(void, R2L_Invalidate, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(void, R2L_InvalidateRect, (uint32_t s, Gdiplus::RectF* r, int i), (s, r))
KESTRUNE_MODULE_PULL(void, R2L_PresetFloatAutomation, (int p, float v, int i), (p, v))
KESTRUNE_MODULE_PULL(void, R2L_PresetFloatAutomationRecording, (int p, int st, int i), (p, st))
KESTRUNE_MODULE_PULL(ViewArea*, R2L_GetViewArea, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(void, R2L_BusSetInOutType, (CString b, uint32_t s, int t, int i), (b, s, t))
KESTRUNE_MODULE_PULL(ColourMatrix*, R2L_GetColorMatrix, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(ColourMatrix*, R2L_BusGetColorMatrix, (CString b, uint32_t s, int i), (b, s))
KESTRUNE_MODULE_PULL(void, R2L_BusGetNames, (uint32_t s, std::vector<CString>* n, int i), (s, n))
KESTRUNE_MODULE_PULL(CInstModuleGui*, R2L_GetModuleGui, (uint32_t s, int i), (s))
KESTRUNE_MODULE_PULL(void, R2L_GetPolyStreamEndPoints, (uint32_t s, CInstList* p, int i), (s, p))
KESTRUNE_MODULE_PULL(void, R2L_BusGetPolyStreamEndPoints,
                     (CString b, uint32_t s, CInstList* p, int i), (b, s, p))
#undef KESTRUNE_MODULE_PULL
