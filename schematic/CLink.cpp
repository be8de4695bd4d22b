// Links: wiring and unwiring, the recursion guards, mouse capture, the poly end-point filter,
// forwarding to the far end and the LinkRecord.
#include "schematic/CLink.h"

#include "engine/CEngineState.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CMouseEventInfo.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/msgbox/MessageSink.h"
#include "schematic/CInstCustom.h"
#include "schematic/CLinkPoints.h"
#include "schematic/CModuleContents.h"

namespace
{
constexpr int16_t kEndSentinel = -999;
constexpr int16_t kMaxStoredCoordinate = 1020;

bool InStoredRange(int16_t v)
{
    return v >= 0 && v <= kMaxStoredCoordinate;
}
} // namespace

CLink::CLink(CInstCustom* module) : m_pParentInstCustom(module)
{
    if (!module)
        kestrune::ShowMessage("CLink::CLink>pParentInstCustom==NULL");
}

CLink::~CLink()
{
    delete m_pPoints;
}

// ---- life and wiring ----

bool CLink::SetOutput(CInstOutput* output)
{
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    m_pOutput = output;
    if (!output)
        return true;
    const int order = output->AddLink(this, true, false);
    if (order < 0)
    {
        m_pOutput = nullptr;
        return false;
    }
    m_outputOrder = static_cast<uint8_t>(order);
    return true;
}

bool CLink::SetInput(CInstInput* input)
{
    if (m_pInput)
        m_pInput->RemoveLink(this);
    m_pInput = input;
    if (!input)
        return true;
    const int order = input->AddLink(this, true, false);
    if (order < 0)
    {
        m_pInput = nullptr;
        return false;
    }
    m_inputOrder = static_cast<uint8_t>(order);
    return true;
}

void CLink::RemoveFromModule()
{
    if (m_pParentInstCustom && m_pParentInstCustom->m_pContents)
        m_pParentInstCustom->m_pContents->RemoveLink(this);
}

void CLink::AddToModule()
{
    if (m_pParentInstCustom && m_pParentInstCustom->m_pContents)
        m_pParentInstCustom->m_pContents->AddLink(this);
}

void CLink::NotifyEnds()
{
    if (m_pOutput)
        m_pOutput->NotifyLinkChanged();
    if (m_pInput)
        m_pInput->NotifyLinkChanged();
}

void CLink::Disconnect(bool notify)
{
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    if (m_pInput)
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    m_flags |= kFlagOutputDropped | kFlagInputDropped;
    if (!notify)
        return;
    NotifyEnds();
    if ((m_flags & (kFlagTriggerLimit | kFlagPullLimit)) && m_pParentInstCustom)
    {
        CInst* owner = m_pInput ? m_pInput->m_pOwner : (m_pOutput ? m_pOutput->m_pOwner : nullptr);
        const uint32_t stamp = owner ? owner->NewStamp() : m_pParentInstCustom->NewStamp();
        if (m_pInput)
            m_pInput->L2R_TriggerId(stamp);
        if (m_pOutput)
            m_pOutput->R2L_GetString(stamp);
        m_pParentInstCustom->ClearRecursionWarning();
    }
}

void CLink::Reconnect()
{
    if (m_pOutput)
        m_pOutput->InsertLink(this);
    if (m_pInput)
        m_pInput->InsertLink(this);
    AddToModule();
    m_flags &= static_cast<uint8_t>(~(kFlagOutputDropped | kFlagInputDropped));
    NotifyEnds();
    if ((m_flags & (kFlagTriggerLimit | kFlagPullLimit)) && m_pParentInstCustom)
        SetRecursionWarning(m_pParentInstCustom);
}

void CLink::UnhookFromOutput()
{
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    RemoveFromModule();
    m_flags |= kFlagInputDropped;
    NotifyEnds();
}

void CLink::UnhookFromInput()
{
    if (m_pInput)
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    m_flags |= kFlagOutputDropped;
    NotifyEnds();
}

void CLink::RehookOutput()
{
    if (m_pOutput)
        m_pOutput->InsertLink(this);
    if (m_flags & (kFlagOutputDropped | kFlagInputDropped))
        AddToModule();
    m_flags &= static_cast<uint8_t>(~(kFlagOutputDropped | kFlagInputDropped));
    NotifyEnds();
}

void CLink::RehookInput()
{
    if (m_pInput)
        m_pInput->InsertLink(this);
    if (m_flags & (kFlagOutputDropped | kFlagInputDropped))
        AddToModule();
    m_flags &= static_cast<uint8_t>(~(kFlagOutputDropped | kFlagInputDropped));
    NotifyEnds();
}

void CLink::RemoveEverywhere()
{
    if (m_pOutput && !(m_flags & kFlagInputDropped))
        m_pOutput->RemoveLink(this);
    if (m_pParentInstCustom)
        RemoveFromModule();
    else
        kestrune::ShowMessage("CLink::RemoveEverywhere>m_pParentInstCustom==NULL");
    delete this;
}

void CLink::DeleteFromOutputSide()
{
    if (m_pInput && !(m_flags & kFlagOutputDropped))
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    delete this;
}

void CLink::UpdateRecursionFlag(uint8_t flag, bool on)
{
    const bool was = (m_flags & flag) != 0;
    if (was == on)
        return;
    if (on)
        m_flags |= flag;
    else
        m_flags &= static_cast<uint8_t>(~flag);
    if (!m_pParentInstCustom)
        return;
    if (on)
        SetRecursionWarning(m_pParentInstCustom);
    else
        m_pParentInstCustom->ClearRecursionWarning();
}

bool CLink::SetRecursionFlag(bool on, bool pullSide)
{
    UpdateRecursionFlag(pullSide ? kFlagPullLimit : kFlagTriggerLimit, on);
    return on;
}

bool CLink::TouchesExcludedModule() const
{
    for (CInst* end :
         {m_pInput ? m_pInput->m_pOwner : nullptr, m_pOutput ? m_pOutput->m_pOwner : nullptr})
        if (end && end->IsModule() && static_cast<CInstCustom*>(end)->m_excludedFromExport)
            return true;
    return false;
}

int CLink::GetOutputType() const
{
    return m_pOutput ? m_pOutput->GetType() : 0;
}

int CLink::GetEffectiveInputType(uint32_t stamp) const
{
    return m_pInput ? m_pInput->GetEffectiveType(stamp) : 0;
}

// ---- the LinkRecord ----

void CLink::LoadBin(CArchive& ar, int16_t version)
{
    const bool keepsPoints = !IsExportedRunMode();
    if (version > 1 || (m_pParentInstCustom && m_pParentInstCustom->m_version >= 3))
    {
        const uint8_t count = ar.ReadValue<uint8_t>();
        for (int i = 0; i < count; ++i)
        {
            int16_t x;
            int16_t y;
            bool store;
            if (version >= 126)
            {
                x = ar.ReadValue<int16_t>();
                y = ar.ReadValue<int16_t>();
                if (x == kEndSentinel && y == kEndSentinel)
                {
                    m_flags |= kFlagEndSentinel;
                    continue;
                }
                store = InStoredRange(x) && InStoredRange(y);
            }
            else
            {
                x = ar.ReadValue<uint8_t>();
                y = ar.ReadValue<uint8_t>();
                store = true;
            }
            if (!store || !keepsPoints)
                continue;
            if (!m_pPoints)
                m_pPoints = new CLinkPoints;
            m_pPoints->AddPoint(x, y);
        }
    }
    else
        ar.ReadValue<uint16_t>();

    const int16_t sourcePosition = ar.ReadValue<int16_t>();
    const uint8_t outputIndex = ar.ReadValue<uint8_t>();
    const int16_t destinationPosition = ar.ReadValue<int16_t>();
    const uint8_t inputIndex = ar.ReadValue<uint8_t>();
    if (version > 61)
    {
        m_outputOrder = ar.ReadValue<uint8_t>();
        m_inputOrder = ar.ReadValue<uint8_t>();
    }

    CModuleContents* contents = m_pParentInstCustom ? m_pParentInstCustom->m_pContents : nullptr;
    const int count = contents ? contents->GetComponentCount() : 0;
    if (sourcePosition < 0 || sourcePosition >= count || destinationPosition < 0 ||
        destinationPosition >= count)
    {
        CString text;
        text.Format("A link of the module \"%s\" names a component that the module does not hold; "
                    "it was left out.",
                    m_pParentInstCustom ? m_pParentInstCustom->m_caption.GetString() : "");
        kestrune::ShowMessage(text);
        return;
    }
    CInst* source = contents->GetComponent(sourcePosition);
    CInst* destination = contents->GetComponent(destinationPosition);
    if (!source)
    {
        CString text;
        text.Format("CLink::LoadBin> pStart==NULL startArrayPosition=%d", sourcePosition);
        kestrune::ShowMessage(text);
        return;
    }
    if (!destination)
    {
        CString text;
        text.Format("CLink::LoadBin> pEnd==NULL startCaption=%s endArrayPosition=%d",
                    source->m_caption.GetString(), destinationPosition);
        kestrune::ShowMessage(text);
        return;
    }
    CInstOutput* output = source->GetLinkOutput(static_cast<int16_t>(outputIndex));
    CInstInput* input = destination->GetLinkInput(static_cast<int16_t>(inputIndex));
    if (!output || !input || inputIndex >= destination->GetInputCount() ||
        outputIndex >= source->GetOutputCount())
        return;
    const bool sort = version > 61;
    if (output->AddLink(this, false, sort) < 0)
        return;
    if (input->AddLink(this, false, sort) < 0)
    {
        output->RemoveLink(this);
        return;
    }
    m_pOutput = output;
    m_pInput = input;
}

void CLink::SaveBin(CArchive& ar)
{
    if (!m_pInput || !m_pOutput)
        return;
    const int stored = m_pPoints ? m_pPoints->GetPointCount() : 0;
    // The count is one byte: a link with 255 points has no room for the end sentinel, which
    // only straightens the drawing, so the points win.
    const bool sentinel = (m_flags & kFlagEndSentinel) != 0 && stored < CLinkPoints::kMaxPoints;
    ar << static_cast<uint8_t>(stored + (sentinel ? 1 : 0));
    for (int i = 0; i < stored; ++i)
        ar << m_pPoints->GetX(i) << m_pPoints->GetY(i);
    if (sentinel)
        ar << kEndSentinel << kEndSentinel;
    ar << static_cast<int16_t>(m_pOutput->m_pOwner ? m_pOutput->m_pOwner->m_index : -1);
    ar << m_pOutput->m_index;
    ar << static_cast<int16_t>(m_pInput->m_pOwner ? m_pInput->m_pOwner->m_index : -1);
    ar << m_pInput->m_index;
    ar << m_outputOrder << m_inputOrder;
}

void CLink::Draw(Gdiplus::Graphics*, float, bool, Gdiplus::PointF*, int) {}

// ---- guarded calls ----

void CLink::L2R_TriggerId(uint32_t stamp)
{
    if (!m_pInput)
        return;
    const int depth = ++m_triggerDepth;
    const int32_t limit = GetLinkRecursionLimit();
    UpdateRecursionFlag(kFlagTriggerLimit, depth >= limit);
    if (depth < limit + GetLinkRecursionMargin())
        m_pInput->L2R_TriggerId(stamp);
    --m_triggerDepth;
}

template <class T, class Pull> T CLink::GuardedPull(Pull pull)
{
    if (!m_pOutput)
        return T();
    const int depth = ++m_pullDepth;
    const int32_t limit = GetLinkRecursionLimit();
    UpdateRecursionFlag(kFlagPullLimit, depth >= limit);
    T answer{};
    if (depth < limit + GetLinkRecursionMargin())
        answer = pull(m_pOutput);
    --m_pullDepth;
    return answer;
}

template <class T, class Pull> T* CLink::GuardedArrayPull(Pull pull)
{
    if (!m_pOutput)
        return nullptr;
    const int b = m_pullDepth;
    m_pullDepth = static_cast<int16_t>(b + 1);
    const int32_t limit = GetLinkRecursionLimit();
    T* answer = nullptr;
    if (b < limit + GetLinkRecursionMargin())
    {
        answer = pull(m_pOutput);
        // Only pulls below the limit give their level back: the depth left over at the
        // outermost pull tells that a nested pull went as deep as the limit.
        if (b < limit)
            --m_pullDepth;
    }
    if (b != 0)
        return answer;
    UpdateRecursionFlag(kFlagPullLimit, m_pullDepth > 0);
    m_pullDepth = 0;
    return answer;
}

bool CLink::R2L_GetBoolean(uint32_t stamp)
{
    return GuardedPull<bool>([stamp](CInstOutput* o) { return o->R2L_GetBoolean(stamp); });
}
float CLink::R2L_GetFloat(uint32_t stamp)
{
    return GuardedPull<float>([stamp](CInstOutput* o) { return o->R2L_GetFloat(stamp); });
}
int CLink::R2L_GetInt(uint32_t stamp)
{
    return GuardedPull<int>([stamp](CInstOutput* o) { return o->R2L_GetInt(stamp); });
}
CString CLink::R2L_GetString(uint32_t stamp)
{
    return GuardedPull<CString>([stamp](CInstOutput* o) { return o->R2L_GetString(stamp); });
}
std::vector<float>* CLink::R2L_GetFloatArray(uint32_t stamp)
{
    return GuardedArrayPull<std::vector<float>>([stamp](CInstOutput* o)
                                                { return o->R2L_GetFloatArray(stamp); });
}
std::vector<int32_t>* CLink::R2L_GetIntArray(uint32_t stamp)
{
    return GuardedArrayPull<std::vector<int32_t>>([stamp](CInstOutput* o)
                                                  { return o->R2L_GetIntArray(stamp); });
}
std::vector<CString>* CLink::R2L_GetStringArray(uint32_t stamp)
{
    return GuardedArrayPull<std::vector<CString>>([stamp](CInstOutput* o)
                                                  { return o->R2L_GetStringArray(stamp); });
}

// ---- mouse capture and the poly end-point filter ----

void CLink::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event)
{
    if (!m_pInput || !event)
        return;
    if (event->m_kind == kMouseCaptureRelease || event->m_kind == kMouseMove)
    {
        if (!(m_flags & kFlagMouseCapture))
            return;
    }
    else if (event->m_kind == kMouseLeftDown)
        m_flags &= static_cast<uint8_t>(~kFlagMouseCapture);
    m_pInput->L2R_MouseEvent(stamp, event);
}

void CLink::R2L_SetMouseCapture(uint32_t stamp, CLink*)
{
    m_flags |= kFlagMouseCapture;
    if (m_pOutput)
        m_pOutput->R2L_SetMouseCapture(stamp, this);
}

void CLink::R2L_ClearMouseCapture(uint32_t stamp)
{
    m_flags &= static_cast<uint8_t>(~kFlagMouseCapture);
    if (m_pOutput)
        m_pOutput->R2L_ClearMouseCapture(stamp);
}

void CLink::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastPassStamp))
        return;
    if (m_pInput)
        m_pInput->L2R_GetPolyStreamEndPoints(stamp, points);
}

void CLink::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastPassStamp))
        return;
    if (m_pOutput)
        m_pOutput->R2L_GetPolyStreamEndPoints(stamp, points);
}

// ---- plain forwarding towards the input end ----

#define KESTRUNE_TO_INPUT(call)                                                                    \
    if (m_pInput)                                                                                  \
    m_pInput->call

int CLink::L2R_BusGetInputType(CString name, uint32_t stamp)
{
    return m_pInput ? m_pInput->L2R_BusGetInputType(name, stamp) : 0;
}
void CLink::L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    KESTRUNE_TO_INPUT(L2R_BusGetPolyStreamEndPoints(name, stamp, points));
}
void CLink::L2R_BusOffsetChange(CInst* source, CString name)
{
    KESTRUNE_TO_INPUT(L2R_BusOffsetChange(source, name));
}
void CLink::L2R_BusReLink(CString name, uint32_t stamp)
{
    KESTRUNE_TO_INPUT(L2R_BusReLink(name, stamp));
}
void CLink::L2R_BusTriggerId(CString name, uint32_t stamp)
{
    KESTRUNE_TO_INPUT(L2R_BusTriggerId(name, stamp));
}
void CLink::L2R_ClearCurrentProg(bool flag)
{
    KESTRUNE_TO_INPUT(L2R_ClearCurrentProg(flag));
}
void CLink::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                     const Gdiplus::RectF* clip)
{
    KESTRUNE_TO_INPUT(L2R_Draw(stamp, g, x, y, zoom, clip));
}
void CLink::L2R_GetGuiItems(uint32_t stamp, CInstList* items)
{
    KESTRUNE_TO_INPUT(L2R_GetGuiItems(stamp, items));
}
MousePositionInfo* CLink::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point)
{
    return m_pInput ? m_pInput->L2R_GetMousePositionInfo(stamp, point) : nullptr;
}
void CLink::L2R_GetPresetInsts(CInstList* items)
{
    KESTRUNE_TO_INPUT(L2R_GetPresetInsts(items));
}
GuiRule* CLink::L2R_GetRule(uint32_t stamp)
{
    return m_pInput ? m_pInput->L2R_GetRule(stamp) : nullptr;
}
void CLink::L2R_GetWirelessOuts(int level, CInstList* outs)
{
    KESTRUNE_TO_INPUT(L2R_GetWirelessOuts(level, outs));
}
void CLink::L2R_MidiAllNotesOff(uint32_t stamp)
{
    KESTRUNE_TO_INPUT(L2R_MidiAllNotesOff(stamp));
}
void CLink::L2R_MidiEvent(uint32_t stamp, MidiMessage* message)
{
    KESTRUNE_TO_INPUT(L2R_MidiEvent(stamp, message));
}
void CLink::L2R_OffsetChange(CInst* source)
{
    KESTRUNE_TO_INPUT(L2R_OffsetChange(source));
}
void CLink::L2R_ReLink(uint32_t stamp)
{
    KESTRUNE_TO_INPUT(L2R_ReLink(stamp));
}
void CLink::L2R_SaveCurrentProg()
{
    KESTRUNE_TO_INPUT(L2R_SaveCurrentProg());
}
void CLink::L2R_SetCurrentProg(int program, bool flag)
{
    KESTRUNE_TO_INPUT(L2R_SetCurrentProg(program, flag));
}
void CLink::L2R_SetLock(int lock)
{
    KESTRUNE_TO_INPUT(L2R_SetLock(lock));
}
void CLink::L2R_SetNProgs(int count, bool flag)
{
    KESTRUNE_TO_INPUT(L2R_SetNProgs(count, flag));
}
void CLink::L2R_SetVstParameter(int parameter, int kind, double value)
{
    KESTRUNE_TO_INPUT(L2R_SetVstParameter(parameter, kind, value));
}
bool CLink::L2R_StreamIsActive(uint32_t stamp)
{
    return m_pInput && m_pInput->L2R_StreamIsActive(stamp);
}
void CLink::L2R_UpdateStreamType(uint32_t stamp)
{
    KESTRUNE_TO_INPUT(L2R_UpdateStreamType(stamp));
}
void CLink::L2R_ViewAreaChanged(uint32_t stamp)
{
    KESTRUNE_TO_INPUT(L2R_ViewAreaChanged(stamp));
}
void CLink::L2R_VoiceAttack(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_TO_INPUT(L2R_VoiceAttack(stamp, voice, flag, a, b));
}
void CLink::L2R_VoiceRetrigger(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c)
{
    KESTRUNE_TO_INPUT(L2R_VoiceRetrigger(stamp, voice, value, a, b, c));
}
void CLink::L2R_VoiceNew(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                         VoiceList* voices)
{
    KESTRUNE_TO_INPUT(L2R_VoiceNew(stamp, voice, flag, a, b, voices));
}
void CLink::L2R_VoiceNewFiltered(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                 int c, VoiceList* voices)
{
    KESTRUNE_TO_INPUT(L2R_VoiceNewFiltered(stamp, voice, value, a, b, c, voices));
}
void CLink::L2R_VoiceRelease(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_TO_INPUT(L2R_VoiceRelease(stamp, voice, flag, a, b));
}
void CLink::L2R_VoiceEndFiltered(uint32_t stamp, VoiceRecord* voice)
{
    KESTRUNE_TO_INPUT(L2R_VoiceEndFiltered(stamp, voice));
}
void CLink::L2R_VoiceUpdate(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_TO_INPUT(L2R_VoiceUpdate(stamp, voice, flag, a, b));
}
void CLink::L2R_VoiceLegato(uint32_t stamp, VoiceRecord* voice, float value, int a, int b, int c)
{
    KESTRUNE_TO_INPUT(L2R_VoiceLegato(stamp, voice, value, a, b, c));
}
void CLink::T_Event(CTimedEventBase* event)
{
    KESTRUNE_TO_INPUT(T_Event(event));
}

#undef KESTRUNE_TO_INPUT

// ---- plain forwarding towards the output end ----

#define KESTRUNE_TO_OUTPUT(call)                                                                   \
    if (m_pOutput)                                                                                 \
    m_pOutput->call
#define KESTRUNE_OUTPUT_ANSWERS(call, empty) return m_pOutput ? m_pOutput->call : empty

void CLink::R2L_AllocateOffsets(uint32_t stamp, int* next)
{
    KESTRUNE_TO_OUTPUT(R2L_AllocateOffsets(stamp, next));
}
void CLink::R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next)
{
    KESTRUNE_TO_OUTPUT(R2L_BusAllocateOffsets(name, stamp, next));
}
void CLink::R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                           uint8_t* data, int* pos)
{
    KESTRUNE_TO_OUTPUT(R2L_BusCompile(name, stamp, code, channel, data, pos));
}
AreaValue* CLink::R2L_BusGetArea(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetArea(name, stamp), nullptr);
}
ColourValue* CLink::R2L_BusGetColor(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetColor(name, stamp), nullptr);
}
ColourMatrix* CLink::R2L_BusGetColorMatrix(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetColorMatrix(name, stamp), nullptr);
}
float CLink::R2L_BusGetFloat(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetFloat(name, stamp), 0.0f);
}
std::vector<float>* CLink::R2L_BusGetFloatArray(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetFloatArray(name, stamp), nullptr);
}
int CLink::R2L_BusGetInt(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetInt(name, stamp), 0);
}
std::vector<int32_t>* CLink::R2L_BusGetIntArray(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetIntArray(name, stamp), nullptr);
}
void CLink::R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names)
{
    KESTRUNE_TO_OUTPUT(R2L_BusGetNames(stamp, names));
}
int CLink::R2L_BusGetOffset(CString name)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetOffset(name), 0);
}
PenValue* CLink::R2L_BusGetPen(CString name, uint32_t stamp, float zoom)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetPen(name, stamp, zoom), nullptr);
}
void CLink::R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    KESTRUNE_TO_OUTPUT(R2L_BusGetPolyStreamEndPoints(name, stamp, points));
}
CString CLink::R2L_BusGetString(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetString(name, stamp), CString());
}
std::vector<CString>* CLink::R2L_BusGetStringArray(CString name, uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_BusGetStringArray(name, stamp), nullptr);
}
void CLink::R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane)
{
    KESTRUNE_TO_OUTPUT(R2L_BusInitData(name, stamp, data, lane));
}
void CLink::R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound)
{
    KESTRUNE_TO_OUTPUT(R2L_BusInitSound(name, stamp, sound));
}
void CLink::R2L_BusSetInOutType(CString name, uint32_t stamp, int type)
{
    KESTRUNE_TO_OUTPUT(R2L_BusSetInOutType(name, stamp, type));
}
void CLink::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data,
                        int* pos)
{
    KESTRUNE_TO_OUTPUT(R2L_Compile(stamp, code, channel, data, pos));
}
AreaValue* CLink::R2L_GetArea(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetArea(stamp), nullptr);
}
Gdiplus::Bitmap* CLink::R2L_GetBitmap(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetBitmap(stamp), nullptr);
}
BitmapArray* CLink::R2L_GetBitmapArray(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetBitmapArray(stamp), nullptr);
}
ColourValue* CLink::R2L_GetColor(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetColor(stamp), nullptr);
}
ColourMatrix* CLink::R2L_GetColorMatrix(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetColorMatrix(stamp), nullptr);
}
FontValue* CLink::R2L_GetFont(uint32_t stamp, float zoom)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetFont(stamp, zoom), nullptr);
}
CInstCustom* CLink::R2L_GetInstCustom(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetInstCustom(stamp), nullptr);
}
MemoryBlock* CLink::R2L_GetMem(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetMem(stamp), nullptr);
}
MemoryBlockArray* CLink::R2L_GetMemArray(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetMemArray(stamp), nullptr);
}
CInstModuleGui* CLink::R2L_GetModuleGui(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetModuleGui(stamp), nullptr);
}
int CLink::R2L_GetOffset()
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetOffset(), 0);
}
PenValue* CLink::R2L_GetPen(uint32_t stamp, float zoom)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetPen(stamp, zoom), nullptr);
}
PointArrayValue* CLink::R2L_GetPointArray(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetPointArray(stamp), nullptr);
}
StringFormatValue* CLink::R2L_GetStringFormat(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetStringFormat(stamp), nullptr);
}
ViewArea* CLink::R2L_GetViewArea(uint32_t stamp)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetViewArea(stamp), nullptr);
}
bool CLink::R2L_GetVstCanDo(uint32_t stamp, CString canDo)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetVstCanDo(stamp, canDo), false);
}
WndArea* CLink::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom)
{
    KESTRUNE_OUTPUT_ANSWERS(R2L_GetWndArea(stamp, rect, zoom), nullptr);
}
void CLink::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex)
{
    KESTRUNE_TO_OUTPUT(R2L_InitDataForProcess(stamp, process, processIndex));
}
void CLink::R2L_InitData(uint32_t stamp, StreamInitContext* context)
{
    KESTRUNE_TO_OUTPUT(R2L_InitData(stamp, context));
}
void CLink::R2L_Invalidate(uint32_t stamp)
{
    KESTRUNE_TO_OUTPUT(R2L_Invalidate(stamp));
}
void CLink::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect)
{
    KESTRUNE_TO_OUTPUT(R2L_InvalidateRect(stamp, rect));
}
void CLink::R2L_PresetFloatAutomation(int parameterIndex, float value)
{
    KESTRUNE_TO_OUTPUT(R2L_PresetFloatAutomation(parameterIndex, value));
}
void CLink::R2L_PresetFloatAutomationRecording(int parameterIndex, int state)
{
    KESTRUNE_TO_OUTPUT(R2L_PresetFloatAutomationRecording(parameterIndex, state));
}
void CLink::R2L_SetInOutType(uint32_t stamp, int type)
{
    KESTRUNE_TO_OUTPUT(R2L_SetInOutType(stamp, type));
}

#undef KESTRUNE_TO_OUTPUT
#undef KESTRUNE_OUTPUT_ANSWERS
