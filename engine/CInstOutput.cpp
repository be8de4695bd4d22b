// The output connector: type and label, the ordered link list, pushes over the links (with the
// engine's fan-out depth), pulls to the owner with the type conversions, and the value slot
// that gives stream code the current value of an event output.
//
// Conversions, by the output's current type (the owner answers the pull of the same name
// unless noted; "word test": upper-cased text equal to TRUE, YES, T, Y or ON):
//
//   pull       String (1)        Float (2)          Int (3)    Trigger  Boolean  F/I/S arrays
//   (23/24/33) GetFloat   word ? 1 : strtod owner              int        0        1 / 0    element
//   count GetInt     word ? 1 : atol   +-0.00001, trunc   owner      0        1 / 0    count
//   (IntArray: owner's int) GetBoolean word               != 0 (NaN true)   != 0       false owner
//   non-empty (IntArray: owner) GetString  owner             %g / %.8g          %d         ""
//   True/False  one element per line
//
// Value (51) and every other type: the owner's answer of the same pull.
#include "engine/CInstOutput.h"

#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CMouseEventInfo.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSoundProcess.h"
#include "engine/CSynth.h"
#include "engine/CTimedEventBase.h"
#include "engine/EngineSettings.h"
#include "engine/LinkList.h"
#include "engine/StreamInitContext.h"
#include "platform/text/Numbers.h"
#include "schematic/CLink.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr link_list::OrderByte kOrder = &CLink::m_outputOrder;

enum : int
{
    kTypeString = 1,
    kTypeFloat = 2,
    kTypeInt = 3,
    kTypeTrigger = 9,
    kTypeBoolean = 15,
    kTypeFloatArray = 23,
    kTypeIntArray = 24,
    kTypeStringArray = 33,
    kTypeValue = 51,
};

// The board component whose "Unique..." outputs answer their own int whatever their type.
constexpr int kBoardTypeId = 1074;

const char* FloatFormat()
{
    return engine_settings::GetDisplayExactFloats() ? "%.8g" : "%g";
}

template <class T> int ElementCount(const std::vector<T>* array)
{
    return array ? static_cast<int>(array->size()) : 0;
}
} // namespace

bool IsTrueWord(const CString& text)
{
    CString upper = text;
    upper.MakeUpper();
    return upper == "TRUE" || upper == "YES" || upper == "T" || upper == "Y" || upper == "ON";
}

int32_t TruncateToInt32(double value)
{
    // cvttsd2si answers the "integer indefinite" value for NaN and out-of-range inputs.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

CInstOutput::CInstOutput(CInst* owner, int16_t offsetX, int16_t offsetY)
    : CInstConnector(owner, offsetX, offsetY)
{
}

CInstOutput::~CInstOutput()
{
    while (!m_links.empty())
    {
        CLink* link = m_links.back();
        m_links.pop_back();
        link->m_pOutput = nullptr;
        link->DeleteFromOutputSide();
    }
    delete m_pValueSlot;
}

// ---- type, place, links ----

CString CInstOutput::GetLabel() const
{
    return LabelOrDefinition(true);
}

int CInstOutput::AddLink(CLink* link, bool renumberAll, bool sortByPosition)
{
    return link_list::Add(m_links, link, renumberAll, sortByPosition, kOrder);
}

bool CInstOutput::InsertLink(CLink* link)
{
    return link_list::Insert(m_links, link, kOrder);
}
void CInstOutput::RemoveLink(CLink* link)
{
    link_list::Remove(m_links, link, true, kOrder);
}
void CInstOutput::Renumber()
{
    link_list::Renumber(m_links, kOrder);
}

void CInstOutput::RemoveAllLinks()
{
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->UnhookFromInput();
}

void CInstOutput::RestoreLinks()
{
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->RehookInput();
}

void CInstOutput::NotifyLinkChanged()
{
    if (!m_pOwner)
        return;
    m_pOwner->OutputUnlinked(m_index);
    L2R_UpdateStreamType(m_pOwner->NewStamp());
}

int CInstOutput::GetLinkedInputType(uint32_t stamp)
{
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        const int type = m_links[i]->GetEffectiveInputType(stamp);
        if (type != 0 && type != kConnectorTypeTemplate)
            return type;
    }
    return 0;
}

void CInstOutput::DetachSoundProcess(CSoundProcess* process)
{
    if (m_pValueSlot && m_pValueSlot->soundProcess == process)
        m_pValueSlot->soundProcess = nullptr;
}

// ---- pushes from the owner ----

void CInstOutput::L2R_TriggerId(uint32_t stamp)
{
    {
        FanOutScope fanOut(m_links.size() >= 2 && m_pOwner ? m_pOwner->GetSynth() : nullptr);
        for (size_t i = 0; i < m_links.size(); ++i)
            m_links[i]->L2R_TriggerId(stamp);
    }
    if (HasValueSlotType())
        RefreshValueSlot(stamp);
}

void CInstOutput::T_Event(CTimedEventBase* event)
{
    if (m_links.size() == 1)
        m_links.front()->T_Event(event);
    else
    {
        event->BeginFanOut();
        for (size_t i = 0; i < m_links.size(); ++i)
        {
            event->NextFanOutLink();
            m_links[i]->T_Event(event);
        }
    }
    if (GetType() == kTypeValue && m_pOwner)
        RefreshValueSlot(m_pOwner->NewStamp());
}

void CInstOutput::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event)
{
    for (size_t i = m_links.size(); i-- > 0;)
    {
        m_links[i]->L2R_MouseEvent(stamp, event);
        if (event && event->m_stop)
            break;
    }
}

MousePositionInfo* CInstOutput::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point)
{
    for (size_t i = m_links.size(); i-- > 0;)
        if (MousePositionInfo* info = m_links[i]->L2R_GetMousePositionInfo(stamp, point))
            return info;
    return nullptr;
}

bool CInstOutput::L2R_StreamIsActive(uint32_t stamp)
{
    for (size_t i = 0; i < m_links.size(); ++i)
        if (m_links[i]->L2R_StreamIsActive(stamp))
            return true;
    return false;
}

int CInstOutput::L2R_BusGetInputType(CString name, uint32_t stamp)
{
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        const int type = m_links[i]->L2R_BusGetInputType(name, stamp);
        if (type != 0 && type != kConnectorTypeTemplate)
            return type;
    }
    return 0;
}

GuiRule* CInstOutput::L2R_GetRule(uint32_t stamp)
{
    return m_links.empty() ? nullptr : m_links.front()->L2R_GetRule(stamp);
}

#define KESTRUNE_EVERY_LINK(call)                                                                  \
    for (size_t i = 0; i < m_links.size(); ++i)                                                    \
        m_links[i]->call;

void CInstOutput::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (IsConnectorTypeInClass(GetType(), kTypeClassStream))
        KESTRUNE_EVERY_LINK(L2R_GetPolyStreamEndPoints(stamp, points))
}
void CInstOutput::L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    if (GetType() == 21)
        KESTRUNE_EVERY_LINK(L2R_BusGetPolyStreamEndPoints(name, stamp, points))
}
void CInstOutput::L2R_BusTriggerId(CString name, uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(L2R_BusTriggerId(name, stamp))
}
void CInstOutput::L2R_MidiEvent(uint32_t stamp, MidiMessage* message)
{
    KESTRUNE_EVERY_LINK(L2R_MidiEvent(stamp, message))
}
void CInstOutput::L2R_MidiAllNotesOff(uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(L2R_MidiAllNotesOff(stamp))
}
void CInstOutput::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                           const Gdiplus::RectF* clip)
{
    KESTRUNE_EVERY_LINK(L2R_Draw(stamp, g, x, y, zoom, clip))
}
void CInstOutput::L2R_GetGuiItems(uint32_t stamp, CInstList* items)
{
    KESTRUNE_EVERY_LINK(L2R_GetGuiItems(stamp, items))
}
void CInstOutput::L2R_GetPresetInsts(CInstList* items)
{
    KESTRUNE_EVERY_LINK(L2R_GetPresetInsts(items))
}
void CInstOutput::L2R_GetWirelessOuts(int level, CInstList* outs)
{
    KESTRUNE_EVERY_LINK(L2R_GetWirelessOuts(level, outs))
}
void CInstOutput::L2R_SetVstParameter(int parameter, int kind, double value)
{
    KESTRUNE_EVERY_LINK(L2R_SetVstParameter(parameter, kind, value))
}
void CInstOutput::L2R_SetNProgs(int count, bool flag)
{
    KESTRUNE_EVERY_LINK(L2R_SetNProgs(count, flag))
}
void CInstOutput::L2R_SetCurrentProg(int program, bool flag)
{
    KESTRUNE_EVERY_LINK(L2R_SetCurrentProg(program, flag))
}
void CInstOutput::L2R_ClearCurrentProg(bool flag)
{
    KESTRUNE_EVERY_LINK(L2R_ClearCurrentProg(flag))
}
void CInstOutput::L2R_SaveCurrentProg()
{
    KESTRUNE_EVERY_LINK(L2R_SaveCurrentProg())
}
void CInstOutput::L2R_SetLock(int lock)
{
    KESTRUNE_EVERY_LINK(L2R_SetLock(lock))
}
void CInstOutput::L2R_ReLink(uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(L2R_ReLink(stamp))
}
void CInstOutput::L2R_OffsetChange(CInst* source)
{
    KESTRUNE_EVERY_LINK(L2R_OffsetChange(source))
}
void CInstOutput::L2R_UpdateStreamType(uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(L2R_UpdateStreamType(stamp))
}
void CInstOutput::L2R_ViewAreaChanged(uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(L2R_ViewAreaChanged(stamp))
}
void CInstOutput::L2R_BusReLink(CString name, uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(L2R_BusReLink(name, stamp))
}
void CInstOutput::L2R_BusOffsetChange(CInst* source, CString name)
{
    KESTRUNE_EVERY_LINK(L2R_BusOffsetChange(source, name))
}
void CInstOutput::L2R_VoiceNew(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                               VoiceList* voices)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceNew(stamp, voice, flag, a, b, voices))
}
void CInstOutput::L2R_VoiceAttack(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceAttack(stamp, voice, flag, a, b))
}
void CInstOutput::L2R_VoiceUpdate(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceUpdate(stamp, voice, flag, a, b))
}
void CInstOutput::L2R_VoiceRelease(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceRelease(stamp, voice, flag, a, b))
}
void CInstOutput::L2R_VoiceNewFiltered(uint32_t stamp, VoiceRecord* voice, float value, int a,
                                       int b, int c, VoiceList* voices)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceNewFiltered(stamp, voice, value, a, b, c, voices))
}
void CInstOutput::L2R_VoiceEndFiltered(uint32_t stamp, VoiceRecord* voice)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceEndFiltered(stamp, voice))
}
void CInstOutput::L2R_VoiceRetrigger(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                     int c)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceRetrigger(stamp, voice, value, a, b, c))
}
void CInstOutput::L2R_VoiceLegato(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                  int c)
{
    KESTRUNE_EVERY_LINK(L2R_VoiceLegato(stamp, voice, value, a, b, c))
}

#undef KESTRUNE_EVERY_LINK

// ---- conversions ----

float CInstOutput::R2L_GetFloat(uint32_t stamp)
{
    if (!m_pOwner)
        return 0.0f;
    switch (GetType())
    {
    case kTypeString:
    {
        const CString text = m_pOwner->R2L_GetString(stamp, m_index);
        return IsTrueWord(text) ? 1.0f
                                : static_cast<float>(kestrune::ParseDoubleC(text.GetString()));
    }
    case kTypeFloat:
        return m_pOwner->R2L_GetFloat(stamp, m_index);
    case kTypeInt:
        return static_cast<float>(m_pOwner->R2L_GetInt(stamp, m_index));
    case kTypeTrigger:
        return 0.0f;
    case kTypeBoolean:
        return m_pOwner->R2L_GetBoolean(stamp, m_index) ? 1.0f : 0.0f;
    case kTypeFloatArray:
        return static_cast<float>(ElementCount(m_pOwner->R2L_GetFloatArray(stamp, m_index)));
    case kTypeIntArray:
        return static_cast<float>(ElementCount(m_pOwner->R2L_GetIntArray(stamp, m_index)));
    case kTypeStringArray:
        return static_cast<float>(ElementCount(m_pOwner->R2L_GetStringArray(stamp, m_index)));
    default:
        return m_pOwner->R2L_GetFloat(stamp, m_index);
    }
}

int CInstOutput::R2L_GetInt(uint32_t stamp)
{
    if (!m_pOwner)
        return 0;
    if (m_pOwner->GetTypeId() == kBoardTypeId && GetLabel().Left(6) == "Unique")
        return m_pOwner->R2L_GetInt(stamp, m_index);
    switch (GetType())
    {
    case kTypeString:
        if (IsTrueWord(m_pOwner->R2L_GetString(stamp, m_index)))
            return 1;
        return kestrune::Atol32(m_pOwner->R2L_GetString(stamp, m_index).GetString());
    case kTypeFloat:
    {
        const double value = m_pOwner->R2L_GetFloat(stamp, m_index);
        return TruncateToInt32(value >= 0.0 ? value + 0.00001 : value - 0.00001);
    }
    case kTypeTrigger:
        return 0;
    case kTypeBoolean:
        return m_pOwner->R2L_GetBoolean(stamp, m_index) ? 1 : 0;
    case kTypeFloatArray:
        return ElementCount(m_pOwner->R2L_GetFloatArray(stamp, m_index));
    case kTypeStringArray:
        return ElementCount(m_pOwner->R2L_GetStringArray(stamp, m_index));
    default:
        return m_pOwner->R2L_GetInt(stamp, m_index); // Int, IntArray, Value and the rest
    }
}

bool CInstOutput::R2L_GetBoolean(uint32_t stamp)
{
    if (!m_pOwner)
        return false;
    switch (GetType())
    {
    case kTypeString:
        return IsTrueWord(m_pOwner->R2L_GetString(stamp, m_index));
    case kTypeFloat:
        return m_pOwner->R2L_GetFloat(stamp, m_index) != 0.0f;
    case kTypeInt:
        return m_pOwner->R2L_GetInt(stamp, m_index) != 0;
    case kTypeTrigger:
        return false;
    case kTypeFloatArray:
        return ElementCount(m_pOwner->R2L_GetFloatArray(stamp, m_index)) != 0;
    case kTypeStringArray:
        return ElementCount(m_pOwner->R2L_GetStringArray(stamp, m_index)) != 0;
    default:
        return m_pOwner->R2L_GetBoolean(stamp, m_index); // Boolean, IntArray, Value and the rest
    }
}

CString CInstOutput::R2L_GetString(uint32_t stamp)
{
    if (!m_pOwner)
        return CString();
    CString text;
    switch (GetType())
    {
    case kTypeFloat:
        text.Format(FloatFormat(), static_cast<double>(m_pOwner->R2L_GetFloat(stamp, m_index)));
        return text;
    case kTypeInt:
        text.Format("%d", m_pOwner->R2L_GetInt(stamp, m_index));
        return text;
    case kTypeTrigger:
        return text;
    case kTypeBoolean:
        return CString(m_pOwner->R2L_GetBoolean(stamp, m_index) ? "True" : "False");
    case kTypeFloatArray:
        if (const std::vector<float>* array = m_pOwner->R2L_GetFloatArray(stamp, m_index))
        {
            const CString format = CString(FloatFormat()) + "\r\n";
            for (float v : *array)
                text.AppendFormat(format.GetString(), static_cast<double>(v));
        }
        return text;
    case kTypeIntArray:
        if (const std::vector<int32_t>* array = m_pOwner->R2L_GetIntArray(stamp, m_index))
            for (int32_t v : *array)
                text.AppendFormat("%d\r\n", v);
        return text;
    case kTypeStringArray:
        if (const std::vector<CString>* array = m_pOwner->R2L_GetStringArray(stamp, m_index))
            for (const CString& v : *array)
                text += v + "\r\n";
        return text;
    default:
        return m_pOwner->R2L_GetString(stamp, m_index); // String, Value and the rest
    }
}

// ---- pulls answered by the owner unchanged ----

#define KESTRUNE_OWNER_ANSWERS(call, empty) return m_pOwner ? m_pOwner->call : empty

AreaValue* CInstOutput::R2L_GetArea(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetArea(stamp, m_index), nullptr);
}
Gdiplus::Bitmap* CInstOutput::R2L_GetBitmap(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetBitmap(stamp, m_index), nullptr);
}
BitmapArray* CInstOutput::R2L_GetBitmapArray(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetBitmapArray(stamp, m_index), nullptr);
}
ColourValue* CInstOutput::R2L_GetColor(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetColor(stamp, m_index), nullptr);
}
ColourMatrix* CInstOutput::R2L_GetColorMatrix(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetColorMatrix(stamp, m_index), nullptr);
}
std::vector<float>* CInstOutput::R2L_GetFloatArray(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetFloatArray(stamp, m_index), nullptr);
}
FontValue* CInstOutput::R2L_GetFont(uint32_t stamp, float zoom)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetFont(stamp, zoom, m_index), nullptr);
}
CInstCustom* CInstOutput::R2L_GetInstCustom(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetInstCustom(stamp, m_index), nullptr);
}
std::vector<int32_t>* CInstOutput::R2L_GetIntArray(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetIntArray(stamp, m_index), nullptr);
}
MemoryBlock* CInstOutput::R2L_GetMem(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetMem(stamp, m_index), nullptr);
}
MemoryBlockArray* CInstOutput::R2L_GetMemArray(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetMemArray(stamp, m_index), nullptr);
}
CInstModuleGui* CInstOutput::R2L_GetModuleGui(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetModuleGui(stamp, m_index), nullptr);
}
PenValue* CInstOutput::R2L_GetPen(uint32_t stamp, float zoom)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetPen(stamp, zoom, m_index), nullptr);
}
PointArrayValue* CInstOutput::R2L_GetPointArray(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetPointArray(stamp, m_index), nullptr);
}
std::vector<CString>* CInstOutput::R2L_GetStringArray(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetStringArray(stamp, m_index), nullptr);
}
StringFormatValue* CInstOutput::R2L_GetStringFormat(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetStringFormat(stamp, m_index), nullptr);
}
ViewArea* CInstOutput::R2L_GetViewArea(uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetViewArea(stamp, m_index), nullptr);
}
bool CInstOutput::R2L_GetVstCanDo(uint32_t stamp, CString canDo)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetVstCanDo(stamp, canDo, m_index), false);
}
WndArea* CInstOutput::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom)
{
    KESTRUNE_OWNER_ANSWERS(R2L_GetWndArea(stamp, rect, zoom, m_index), nullptr);
}
float CInstOutput::R2L_BusGetFloat(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetFloat(name, stamp, m_index), 0.0f);
}
int CInstOutput::R2L_BusGetInt(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetInt(name, stamp, m_index), 0);
}
CString CInstOutput::R2L_BusGetString(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetString(name, stamp, m_index), CString());
}
AreaValue* CInstOutput::R2L_BusGetArea(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetArea(name, stamp, m_index), nullptr);
}
ColourValue* CInstOutput::R2L_BusGetColor(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetColor(name, stamp, m_index), nullptr);
}
ColourMatrix* CInstOutput::R2L_BusGetColorMatrix(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetColorMatrix(name, stamp, m_index), nullptr);
}
PenValue* CInstOutput::R2L_BusGetPen(CString name, uint32_t stamp, float zoom)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetPen(name, stamp, zoom, m_index), nullptr);
}
std::vector<int32_t>* CInstOutput::R2L_BusGetIntArray(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetIntArray(name, stamp, m_index), nullptr);
}
std::vector<float>* CInstOutput::R2L_BusGetFloatArray(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetFloatArray(name, stamp, m_index), nullptr);
}
std::vector<CString>* CInstOutput::R2L_BusGetStringArray(CString name, uint32_t stamp)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetStringArray(name, stamp, m_index), nullptr);
}
int CInstOutput::R2L_BusGetOffset(CString name)
{
    KESTRUNE_OWNER_ANSWERS(R2L_BusGetOffset(name, m_index), 0);
}

#undef KESTRUNE_OWNER_ANSWERS

#define KESTRUNE_TO_OWNER(call)                                                                    \
    if (m_pOwner)                                                                                  \
    m_pOwner->call

void CInstOutput::R2L_Invalidate(uint32_t stamp)
{
    KESTRUNE_TO_OWNER(R2L_Invalidate(stamp, m_index));
}
void CInstOutput::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect)
{
    KESTRUNE_TO_OWNER(R2L_InvalidateRect(stamp, rect, m_index));
}
void CInstOutput::R2L_SetMouseCapture(uint32_t stamp, CLink* link)
{
    KESTRUNE_TO_OWNER(R2L_SetMouseCapture(stamp, link, m_index));
}
void CInstOutput::R2L_ClearMouseCapture(uint32_t stamp)
{
    KESTRUNE_TO_OWNER(R2L_ClearMouseCapture(stamp, m_index));
}
void CInstOutput::R2L_PresetFloatAutomation(int parameterIndex, float value)
{
    KESTRUNE_TO_OWNER(R2L_PresetFloatAutomation(parameterIndex, value, m_index));
}
void CInstOutput::R2L_PresetFloatAutomationRecording(int parameterIndex, int state)
{
    KESTRUNE_TO_OWNER(R2L_PresetFloatAutomationRecording(parameterIndex, state, m_index));
}
void CInstOutput::R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names)
{
    KESTRUNE_TO_OWNER(R2L_BusGetNames(stamp, names, m_index));
}
void CInstOutput::R2L_BusSetInOutType(CString name, uint32_t stamp, int type)
{
    KESTRUNE_TO_OWNER(R2L_BusSetInOutType(name, stamp, type, m_index));
}
void CInstOutput::R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next)
{
    KESTRUNE_TO_OWNER(R2L_BusAllocateOffsets(name, stamp, next, m_index));
}
void CInstOutput::R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                                 uint8_t* data, int* pos)
{
    KESTRUNE_TO_OWNER(R2L_BusCompile(name, stamp, code, channel, data, pos, m_index));
}
void CInstOutput::R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane)
{
    KESTRUNE_TO_OWNER(R2L_BusInitData(name, stamp, data, lane, m_index));
}
void CInstOutput::R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound)
{
    KESTRUNE_TO_OWNER(R2L_BusInitSound(name, stamp, sound, m_index));
}
void CInstOutput::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data,
                              int* pos)
{
    KESTRUNE_TO_OWNER(R2L_Compile(stamp, code, channel, data, pos, m_index));
}

void CInstOutput::R2L_SetInOutType(uint32_t stamp, int type)
{
    if (!m_links.empty())
        KESTRUNE_TO_OWNER(R2L_SetInOutType(stamp, type, m_index));
}

void CInstOutput::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (!IsConnectorTypeInClass(GetType(), kTypeClassStream))
        return;
    KESTRUNE_TO_OWNER(R2L_GetPolyStreamEndPoints(stamp, points, m_index));
    L2R_GetPolyStreamEndPoints(stamp, points);
}

void CInstOutput::R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    if (GetType() != 21)
        return;
    KESTRUNE_TO_OWNER(R2L_BusGetPolyStreamEndPoints(name, stamp, points, m_index));
    L2R_BusGetPolyStreamEndPoints(name, stamp, points);
}

// ---- the value slot ----

bool CInstOutput::HasValueSlotType() const
{
    const int type = GetType();
    return type == kTypeFloat || type == kTypeInt || type == kTypeBoolean || type == kTypeValue;
}

void CInstOutput::EnsureValueSlot()
{
    if (m_pValueSlot)
        return;
    m_pValueSlot = new ConnectorValueSlot;
    m_pValueSlot->value = R2L_GetFloat(m_pOwner ? m_pOwner->NewStamp() : 0);
}

void CInstOutput::R2L_AllocateOffsets(uint32_t stamp, int* next)
{
    if (!HasValueSlotType())
    {
        KESTRUNE_TO_OWNER(R2L_AllocateOffsets(stamp, next, m_index));
        return;
    }
    EnsureValueSlot();
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_pValueSlot->allocationStamp))
        return;
    m_pValueSlot->offset = *next;
    CSynth* engine = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    if (engine && engine->IsAllocatingOffsets())
        m_pValueSlot->secondOffset = *next;
    *next += 16;
}

int CInstOutput::R2L_GetOffset()
{
    if (!HasValueSlotType())
        return m_pOwner ? m_pOwner->R2L_GetOffset(m_index) : 0;
    EnsureValueSlot();
    return m_pValueSlot->offset;
}

void CInstOutput::R2L_InitData(uint32_t stamp, StreamInitContext* context)
{
    if (!HasValueSlotType())
    {
        KESTRUNE_TO_OWNER(R2L_InitData(stamp, context, m_index));
        return;
    }
    EnsureValueSlot();
    if (!context || m_pValueSlot->initStamp == static_cast<int32_t>(stamp) ||
        m_pValueSlot->initStamp == context->m_stamp)
        return;
    m_pValueSlot->initStamp = static_cast<int32_t>(stamp);
    context->m_valueOutputs.push_back(this);
    m_pValueSlot->valueReceiver = context->m_pValueReceiver;
}

void CInstOutput::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex)
{
    if (!HasValueSlotType())
    {
        KESTRUNE_TO_OWNER(R2L_InitDataForProcess(stamp, process, processIndex, m_index));
        return;
    }
    if (!m_pValueSlot ||
        !CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_pValueSlot->initStamp))
        return;
    m_pValueSlot->value = R2L_GetFloat(stamp);
    if (process != m_pValueSlot->soundProcess)
    {
        m_pValueSlot->soundProcess = process;
        if (process)
        {
            process->AddValueOutput(this);
            if (process->GetDataMemory())
                WriteValueTo(process->GetDataMemory(), false);
        }
    }
}

#undef KESTRUNE_TO_OWNER

void CInstOutput::RefreshValueSlot(uint32_t stamp)
{
    if (!m_pValueSlot || !m_pOwner)
        return;
    CSynth* engine = m_pOwner->GetSynth();
    if (!engine)
        return;
    m_pValueSlot->value = R2L_GetFloat(stamp);
    if (m_pValueSlot->soundProcess && m_pValueSlot->soundProcess->GetDataMemory())
        WriteValueTo(m_pValueSlot->soundProcess->GetDataMemory(), false);
    if (m_pValueSlot->secondOffset > 0 && m_pValueSlot->valueReceiver &&
        engine->IsLiveValueReceiver(m_pValueSlot->valueReceiver))
        m_pValueSlot->valueReceiver->SetValue(m_pValueSlot->secondOffset, m_pValueSlot->value);
}

void CInstOutput::WriteValueTo(void* data, bool second) const
{
    if (!m_pValueSlot || !data)
        return;
    auto* slot =
        static_cast<uint8_t*>(data) + (second ? m_pValueSlot->secondOffset : m_pValueSlot->offset);
    const float lanes[4] = {m_pValueSlot->value, m_pValueSlot->value, m_pValueSlot->value,
                            m_pValueSlot->value};
    std::memcpy(slot, lanes, sizeof lanes);
}
