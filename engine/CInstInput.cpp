// The input connector: type and label, the ordered link list, pushes to the owner, combined
// pulls over the links, and the stream compile passes (direct read or own slot).
#include "engine/CInstInput.h"

#include "code/asm/CodeCache.h"
#include "code/asm/StreamCodeBuffer.h"
#include "engine/ArraySums.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CPrimitiveSymbol.h"
#include "engine/CSynth.h"
#include "engine/LinkList.h"
#include "schematic/CLink.h"

#include <algorithm>
#include <mutex>

namespace
{
constexpr link_list::OrderByte kOrder = &CLink::m_inputOrder;

// The engine's third mutex for a scope (nothing without an engine).
class ThirdMutexScope
{
  public:
    explicit ThirdMutexScope(CInst* owner) : m_owner(owner)
    {
        if (m_owner)
            m_owner->LockSynthMutex();
    }
    ~ThirdMutexScope()
    {
        if (m_owner)
            m_owner->UnlockSynthMutex();
    }
    ThirdMutexScope(const ThirdMutexScope&) = delete;
    ThirdMutexScope& operator=(const ThirdMutexScope&) = delete;

  private:
    CInst* m_owner;
};
} // namespace

CInstInput::CInstInput(CInst* owner, int16_t offsetX, int16_t offsetY)
    : CInstConnector(owner, offsetX, offsetY)
{
}

CInstInput::~CInstInput()
{
    // RemoveEverywhere deletes the link; take it out of the list first so the list stays valid.
    while (!m_links.empty())
    {
        CLink* link = m_links.back();
        m_links.pop_back();
        link->m_pInput = nullptr;
        link->RemoveEverywhere();
    }
    delete m_pBusMap;
    delete m_pSumBuffer;
}

// ---- type and place ----

int CInstInput::GetEffectiveType(uint32_t stamp)
{
    const int type = GetType();
    if (type != 0 && type != kConnectorTypeTemplate)
        return type;
    return m_pOwner ? m_pOwner->GetTemplateInputType(stamp, m_index) : 0;
}

int CInstInput::GetLinkedType() const
{
    if (m_links.empty() || !m_links.front()->m_pOutput)
        return 0;
    return m_links.front()->m_pOutput->GetType();
}

CString CInstInput::GetLabel() const
{
    return LabelOrDefinition(false);
}

// ---- link list ----

int CInstInput::AddLink(CLink* link, bool renumberAll, bool sortByPosition)
{
    return link_list::Add(m_links, link, renumberAll, sortByPosition, kOrder);
}

void CInstInput::RemoveLink(CLink* link)
{
    link_list::Remove(m_links, link, false, kOrder);
}
bool CInstInput::InsertLink(CLink* link)
{
    return link_list::Insert(m_links, link, kOrder);
}
bool CInstInput::MoveLink(int from, int to)
{
    return link_list::Move(m_links, from, to, kOrder);
}
void CInstInput::Renumber()
{
    link_list::Renumber(m_links, kOrder);
}

void CInstInput::DetachLinks()
{
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->UnhookFromOutput();
}

void CInstInput::RestoreLinks()
{
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->RehookOutput();
}

void CInstInput::NotifyLinkChanged()
{
    if (!m_pOwner || !m_pOwner->GetSynth())
        return;
    const int type = GetType();
    if (!IsConnectorTypeInClass(type, kTypeClassStream) && type != kConnectorTypeTemplate &&
        m_pOwner->TriggersOnInput(m_index) && !m_links.empty())
        m_pOwner->L2R_TriggerId(m_pOwner->NewStamp(), m_index);
    m_pOwner->InputUnlinked(m_index);
    m_pOwner->L2R_UpdateStreamType(m_pOwner->NewStamp(), m_index);
}

// ---- pushes arriving from a link ----

#define KESTRUNE_TO_OWNER(call)                                                                    \
    if (m_pOwner)                                                                                  \
    m_pOwner->call

void CInstInput::L2R_TriggerId(uint32_t stamp)
{
    KESTRUNE_TO_OWNER(L2R_TriggerId(stamp, m_index));
}
void CInstInput::L2R_BusTriggerId(CString name, uint32_t stamp)
{
    KESTRUNE_TO_OWNER(L2R_BusTriggerId(name, stamp, m_index));
}
void CInstInput::L2R_MidiEvent(uint32_t stamp, MidiMessage* message)
{
    KESTRUNE_TO_OWNER(L2R_MidiEvent(stamp, message, m_index));
}
void CInstInput::L2R_MidiAllNotesOff(uint32_t stamp)
{
    KESTRUNE_TO_OWNER(L2R_MidiAllNotesOff(stamp, m_index));
}
void CInstInput::L2R_MouseEvent(uint32_t stamp, CMouseEventInfo* event)
{
    KESTRUNE_TO_OWNER(L2R_MouseEvent(stamp, event, m_index));
}
void CInstInput::L2R_Draw(uint32_t stamp, Gdiplus::Graphics* g, float x, float y, float zoom,
                          const Gdiplus::RectF* clip)
{
    KESTRUNE_TO_OWNER(L2R_Draw(stamp, g, x, y, zoom, m_index, clip));
}
void CInstInput::L2R_GetGuiItems(uint32_t stamp, CInstList* items)
{
    KESTRUNE_TO_OWNER(L2R_GetGuiItems(stamp, items, m_index));
}
MousePositionInfo* CInstInput::L2R_GetMousePositionInfo(uint32_t stamp, Gdiplus::PointF* point)
{
    return m_pOwner ? m_pOwner->L2R_GetMousePositionInfo(stamp, point, m_index) : nullptr;
}
void CInstInput::L2R_GetPresetInsts(CInstList* items)
{
    KESTRUNE_TO_OWNER(L2R_GetPresetInsts(items, m_index));
}
GuiRule* CInstInput::L2R_GetRule(uint32_t stamp)
{
    return m_pOwner ? m_pOwner->L2R_GetRule(stamp, m_index) : nullptr;
}
void CInstInput::L2R_GetWirelessOuts(int level, CInstList* outs)
{
    KESTRUNE_TO_OWNER(L2R_GetWirelessOuts(level, outs, m_index));
}
void CInstInput::L2R_SetVstParameter(int parameter, int kind, double value)
{
    KESTRUNE_TO_OWNER(L2R_SetVstParameter(parameter, kind, value, m_index));
}
void CInstInput::L2R_SetNProgs(int count, bool flag)
{
    KESTRUNE_TO_OWNER(L2R_SetNProgs(count, m_index, flag));
}
void CInstInput::L2R_SetCurrentProg(int program, bool flag)
{
    KESTRUNE_TO_OWNER(L2R_SetCurrentProg(program, m_index, flag));
}
void CInstInput::L2R_ClearCurrentProg(bool flag)
{
    KESTRUNE_TO_OWNER(L2R_ClearCurrentProg(m_index, flag));
}
void CInstInput::L2R_SaveCurrentProg()
{
    KESTRUNE_TO_OWNER(L2R_SaveCurrentProg(m_index));
}
void CInstInput::L2R_SetLock(int lock)
{
    KESTRUNE_TO_OWNER(L2R_SetLock(lock, m_index));
}
void CInstInput::L2R_ReLink(uint32_t stamp)
{
    KESTRUNE_TO_OWNER(L2R_ReLink(stamp, m_index));
}
void CInstInput::L2R_OffsetChange(CInst* source)
{
    KESTRUNE_TO_OWNER(L2R_OffsetChange(source, m_index));
}
void CInstInput::L2R_UpdateStreamType(uint32_t stamp)
{
    KESTRUNE_TO_OWNER(L2R_UpdateStreamType(stamp, m_index));
}
void CInstInput::L2R_ViewAreaChanged(uint32_t stamp)
{
    KESTRUNE_TO_OWNER(L2R_ViewAreaChanged(stamp, m_index));
}
bool CInstInput::L2R_StreamIsActive(uint32_t stamp)
{
    return m_pOwner && m_pOwner->L2R_StreamIsActive(stamp, m_index);
}
void CInstInput::L2R_BusReLink(CString name, uint32_t stamp)
{
    KESTRUNE_TO_OWNER(L2R_BusReLink(name, stamp, m_index));
}
void CInstInput::L2R_BusOffsetChange(CInst* source, CString name)
{
    KESTRUNE_TO_OWNER(L2R_BusOffsetChange(source, name, m_index));
}
int CInstInput::L2R_BusGetInputType(CString name, uint32_t stamp)
{
    return m_pOwner ? m_pOwner->L2R_BusGetInputType(name, stamp, m_index) : 0;
}
void CInstInput::L2R_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    KESTRUNE_TO_OWNER(L2R_BusGetPolyStreamEndPoints(name, stamp, points, m_index));
}
void CInstInput::L2R_VoiceNew(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b,
                              VoiceList* voices)
{
    KESTRUNE_TO_OWNER(L2R_VoiceNew(stamp, voice, flag, a, b, voices, m_index));
}
void CInstInput::L2R_VoiceAttack(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_TO_OWNER(L2R_VoiceAttack(stamp, voice, flag, a, b, m_index));
}
void CInstInput::L2R_VoiceUpdate(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_TO_OWNER(L2R_VoiceUpdate(stamp, voice, flag, a, b, m_index));
}
void CInstInput::L2R_VoiceRelease(uint32_t stamp, VoiceRecord* voice, bool flag, int a, int b)
{
    KESTRUNE_TO_OWNER(L2R_VoiceRelease(stamp, voice, flag, a, b, m_index));
}
void CInstInput::L2R_VoiceNewFiltered(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                      int c, VoiceList* voices)
{
    KESTRUNE_TO_OWNER(L2R_VoiceNewFiltered(stamp, voice, value, a, b, c, voices, m_index));
}
void CInstInput::L2R_VoiceEndFiltered(uint32_t stamp, VoiceRecord* voice)
{
    KESTRUNE_TO_OWNER(L2R_VoiceEndFiltered(stamp, voice, m_index));
}
void CInstInput::L2R_VoiceRetrigger(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                    int c)
{
    KESTRUNE_TO_OWNER(L2R_VoiceRetrigger(stamp, voice, value, a, b, c, m_index));
}
void CInstInput::L2R_VoiceLegato(uint32_t stamp, VoiceRecord* voice, float value, int a, int b,
                                 int c)
{
    KESTRUNE_TO_OWNER(L2R_VoiceLegato(stamp, voice, value, a, b, c, m_index));
}
void CInstInput::T_Event(CTimedEventBase* event)
{
    KESTRUNE_TO_OWNER(T_Event(event, m_index));
}

void CInstInput::L2R_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (!IsConnectorTypeInClass(GetType(), kTypeClassStream))
        return;
    if (m_pOwner)
        m_pOwner->L2R_GetPolyStreamEndPoints(stamp, points, m_index);
    R2L_GetPolyStreamEndPoints(stamp, points);
}

#undef KESTRUNE_TO_OWNER

// ---- pulls from the owner ----

float CInstInput::R2L_GetFloat(uint32_t stamp)
{
    float sum = 0.0f;
    for (size_t i = 0; i < m_links.size(); ++i)
        sum += m_links[i]->R2L_GetFloat(stamp);
    return sum;
}

int CInstInput::R2L_GetInt(uint32_t stamp)
{
    uint32_t sum = 0; // wraps around as 32-bit addition does
    for (size_t i = 0; i < m_links.size(); ++i)
        sum += static_cast<uint32_t>(m_links[i]->R2L_GetInt(stamp));
    return static_cast<int32_t>(sum);
}

bool CInstInput::R2L_GetBoolean(uint32_t stamp)
{
    for (size_t i = 0; i < m_links.size(); ++i)
        if (m_links[i]->R2L_GetBoolean(stamp))
            return true;
    return false;
}

CString CInstInput::R2L_GetString(uint32_t stamp)
{
    if (m_links.size() == 1)
        return m_links.front()->R2L_GetString(stamp);
    CString text;
    for (size_t i = 0; i < m_links.size(); ++i)
        text += m_links[i]->R2L_GetString(stamp);
    return text;
}

InputSumBuffer& CInstInput::SumBuffer()
{
    if (!m_pSumBuffer)
        m_pSumBuffer = new InputSumBuffer;
    return *m_pSumBuffer;
}

using array_sums::AddFloat;
using array_sums::AddInt;
using array_sums::AppendText;

std::vector<float>* CInstInput::R2L_GetFloatArray(uint32_t stamp)
{
    auto pull = [stamp](CLink* link) { return link->R2L_GetFloatArray(stamp); };
    if (m_links.size() < 2)
        return m_links.empty() ? nullptr : pull(m_links.front());
    ThirdMutexScope lock(m_pOwner);
    return array_sums::Sum(m_links, SumBuffer().floatArray, pull, AddFloat);
}

std::vector<int32_t>* CInstInput::R2L_GetIntArray(uint32_t stamp)
{
    auto pull = [stamp](CLink* link) { return link->R2L_GetIntArray(stamp); };
    if (m_links.size() < 2)
        return m_links.empty() ? nullptr : pull(m_links.front());
    return array_sums::Sum(m_links, SumBuffer().intArray, pull, AddInt);
}

std::vector<CString>* CInstInput::R2L_GetStringArray(uint32_t stamp)
{
    auto pull = [stamp](CLink* link) { return link->R2L_GetStringArray(stamp); };
    if (m_links.size() < 2)
        return m_links.empty() ? nullptr : pull(m_links.front());
    return array_sums::Sum(m_links, SumBuffer().stringArray, pull, AppendText);
}

#define KESTRUNE_FIRST_LINK(call) return m_links.empty() ? nullptr : m_links.front()->call

AreaValue* CInstInput::R2L_GetArea(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetArea(stamp));
}
Gdiplus::Bitmap* CInstInput::R2L_GetBitmap(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetBitmap(stamp));
}
BitmapArray* CInstInput::R2L_GetBitmapArray(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetBitmapArray(stamp));
}
ColourValue* CInstInput::R2L_GetColor(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetColor(stamp));
}
ColourMatrix* CInstInput::R2L_GetColorMatrix(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetColorMatrix(stamp));
}
FontValue* CInstInput::R2L_GetFont(uint32_t stamp, float zoom)
{
    KESTRUNE_FIRST_LINK(R2L_GetFont(stamp, zoom));
}
PenValue* CInstInput::R2L_GetPen(uint32_t stamp, float zoom)
{
    KESTRUNE_FIRST_LINK(R2L_GetPen(stamp, zoom));
}
CInstCustom* CInstInput::R2L_GetInstCustom(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetInstCustom(stamp));
}
MemoryBlock* CInstInput::R2L_GetMem(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetMem(stamp));
}
MemoryBlockArray* CInstInput::R2L_GetMemArray(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetMemArray(stamp));
}
CInstModuleGui* CInstInput::R2L_GetModuleGui(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetModuleGui(stamp));
}
PointArrayValue* CInstInput::R2L_GetPointArray(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetPointArray(stamp));
}
StringFormatValue* CInstInput::R2L_GetStringFormat(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetStringFormat(stamp));
}
ViewArea* CInstInput::R2L_GetViewArea(uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_GetViewArea(stamp));
}
AreaValue* CInstInput::R2L_BusGetArea(CString name, uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_BusGetArea(name, stamp));
}
ColourValue* CInstInput::R2L_BusGetColor(CString name, uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_BusGetColor(name, stamp));
}
ColourMatrix* CInstInput::R2L_BusGetColorMatrix(CString name, uint32_t stamp)
{
    KESTRUNE_FIRST_LINK(R2L_BusGetColorMatrix(name, stamp));
}
PenValue* CInstInput::R2L_BusGetPen(CString name, uint32_t stamp, float zoom)
{
    KESTRUNE_FIRST_LINK(R2L_BusGetPen(name, stamp, zoom));
}

#undef KESTRUNE_FIRST_LINK

bool CInstInput::R2L_GetVstCanDo(uint32_t stamp, CString canDo)
{
    return !m_links.empty() && m_links.front()->R2L_GetVstCanDo(stamp, canDo);
}

WndArea* CInstInput::R2L_GetWndArea(uint32_t stamp, Gdiplus::RectF* rect, float zoom)
{
    CSynth* engine = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    CInst* active = engine ? engine->GetActiveModuleGui() : nullptr;
    WndArea* first = nullptr;
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        WndArea* area = m_links[i]->R2L_GetWndArea(stamp, rect, zoom);
        if (!area)
            continue;
        if (active && area->m_pModuleGui == active)
            return area;
        if (!first)
            first = area;
    }
    return first;
}

#define KESTRUNE_EVERY_LINK(call)                                                                  \
    for (size_t i = 0; i < m_links.size(); ++i)                                                    \
        m_links[i]->call;

void CInstInput::R2L_Invalidate(uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(R2L_Invalidate(stamp))
}
void CInstInput::R2L_InvalidateRect(uint32_t stamp, Gdiplus::RectF* rect)
{
    KESTRUNE_EVERY_LINK(R2L_InvalidateRect(stamp, rect))
}
void CInstInput::R2L_SetMouseCapture(uint32_t stamp, CLink* link)
{
    KESTRUNE_EVERY_LINK(R2L_SetMouseCapture(stamp, link))
}
void CInstInput::R2L_ClearMouseCapture(uint32_t stamp)
{
    KESTRUNE_EVERY_LINK(R2L_ClearMouseCapture(stamp))
}
void CInstInput::R2L_PresetFloatAutomation(int parameterIndex, float value)
{
    KESTRUNE_EVERY_LINK(R2L_PresetFloatAutomation(parameterIndex, value))
}
void CInstInput::R2L_PresetFloatAutomationRecording(int parameterIndex, int state)
{
    KESTRUNE_EVERY_LINK(R2L_PresetFloatAutomationRecording(parameterIndex, state))
}
void CInstInput::R2L_SetInOutType(uint32_t stamp, int type)
{
    KESTRUNE_EVERY_LINK(R2L_SetInOutType(stamp, type))
}
void CInstInput::R2L_GetPolyStreamEndPoints(uint32_t stamp, CInstList* points)
{
    if (IsConnectorTypeInClass(GetType(), kTypeClassStream))
        KESTRUNE_EVERY_LINK(R2L_GetPolyStreamEndPoints(stamp, points))
}
void CInstInput::R2L_BusGetNames(uint32_t stamp, std::vector<CString>* names)
{
    KESTRUNE_EVERY_LINK(R2L_BusGetNames(stamp, names))
}
void CInstInput::R2L_BusGetPolyStreamEndPoints(CString name, uint32_t stamp, CInstList* points)
{
    KESTRUNE_EVERY_LINK(R2L_BusGetPolyStreamEndPoints(name, stamp, points))
}
void CInstInput::R2L_BusSetInOutType(CString name, uint32_t stamp, int type)
{
    KESTRUNE_EVERY_LINK(R2L_BusSetInOutType(name, stamp, type))
}
void CInstInput::R2L_BusInitSound(CString name, uint32_t stamp, CSoundProcess* sound)
{
    KESTRUNE_EVERY_LINK(R2L_BusInitSound(name, stamp, sound))
}

float CInstInput::R2L_BusGetFloat(CString name, uint32_t stamp)
{
    float sum = 0.0f;
    for (size_t i = 0; i < m_links.size(); ++i)
        sum += m_links[i]->R2L_BusGetFloat(name, stamp);
    return sum;
}

int CInstInput::R2L_BusGetInt(CString name, uint32_t stamp)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < m_links.size(); ++i)
        sum += static_cast<uint32_t>(m_links[i]->R2L_BusGetInt(name, stamp));
    return static_cast<int32_t>(sum);
}

CString CInstInput::R2L_BusGetString(CString name, uint32_t stamp)
{
    CString text;
    for (size_t i = 0; i < m_links.size(); ++i)
        text += m_links[i]->R2L_BusGetString(name, stamp);
    return text;
}

// The bus array pulls combine like the plain ones, over the named element.
std::vector<float>* CInstInput::R2L_BusGetFloatArray(CString name, uint32_t stamp)
{
    auto pull = [&name, stamp](CLink* link) { return link->R2L_BusGetFloatArray(name, stamp); };
    if (m_links.size() < 2)
        return m_links.empty() ? nullptr : pull(m_links.front());
    ThirdMutexScope lock(m_pOwner);
    return array_sums::Sum(m_links, SumBuffer().floatArray, pull, AddFloat);
}

std::vector<int32_t>* CInstInput::R2L_BusGetIntArray(CString name, uint32_t stamp)
{
    auto pull = [&name, stamp](CLink* link) { return link->R2L_BusGetIntArray(name, stamp); };
    if (m_links.size() < 2)
        return m_links.empty() ? nullptr : pull(m_links.front());
    return array_sums::Sum(m_links, SumBuffer().intArray, pull, AddInt);
}

std::vector<CString>* CInstInput::R2L_BusGetStringArray(CString name, uint32_t stamp)
{
    auto pull = [&name, stamp](CLink* link) { return link->R2L_BusGetStringArray(name, stamp); };
    if (m_links.size() < 2)
        return m_links.empty() ? nullptr : pull(m_links.front());
    return array_sums::Sum(m_links, SumBuffer().stringArray, pull, AppendText);
}

// ---- stream compile passes ----

bool CInstInput::IsStreamInputType() const
{
    const int type = GetType();
    return !m_pType || type == kConnectorTypeTemplate ||
           IsConnectorTypeInClass(type, kTypeClassStream);
}

bool CInstInput::ReadsLinkDirectly() const
{
    if (!IsStreamInputType() || m_links.size() != 1)
        return false;
    const CInstOutput* output = m_links.front()->m_pOutput;
    return output && GetStreamValueKind(output->GetType()) == GetStreamValueKind(GetType());
}

bool CInstInput::UsesOwnSlot() const
{
    return IsStreamInputType() && !m_links.empty() && !ReadsLinkDirectly();
}

int CInstInput::GetStreamOffset()
{
    if (!IsStreamInputType() || m_links.empty())
        return 0;
    if (UsesOwnSlot())
        return m_pSumBuffer ? m_pSumBuffer->ownOffset : 0;
    return m_links.front()->R2L_GetOffset();
}

void CInstInput::R2L_AllocateOffsets(uint32_t stamp, int* next)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_AllocateOffsets(stamp, next);
        return;
    }
    InputSumBuffer& buffer = SumBuffer();
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &buffer.allocationStamp))
        return;
    buffer.ownOffset = *next;
    *next += 64;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_AllocateOffsets(stamp, next);
}

void CInstInput::R2L_Compile(uint32_t stamp, StreamCodeBuffer* code, int channel, uint8_t* data,
                             int* pos)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_Compile(stamp, code, channel, data, pos);
        return;
    }
    InputSumBuffer& buffer = SumBuffer();
    if (channel < 0 || channel > 3 ||
        !CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &buffer.compileStamps[channel]))
        return;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_Compile(stamp, code, channel, data, pos);
    if (!code)
        return;
    const int ownType = GetType();
    const int scratch = buffer.ownOffset + 32;
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        CLink* link = m_links[i];
        const int fromType = link->GetOutputType();
        const int source = link->R2L_GetOffset();
        code->Append(i == 0 ? GetStreamLoadCode(fromType, ownType, source, scratch).get()
                            : GetStreamAccumulateCode(fromType, ownType, source, scratch).get(),
                     pos);
    }
    code->Append(GetStreamStoreCode(ownType, buffer.ownOffset).get(), pos);
}

void CInstInput::R2L_InitData(uint32_t stamp, StreamInitContext* context)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_InitData(stamp, context);
        return;
    }
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &SumBuffer().initStamp))
        return;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_InitData(stamp, context);
}

void CInstInput::R2L_InitDataForProcess(uint32_t stamp, CSoundProcess* process, int processIndex)
{
    if (!IsStreamInputType() || m_links.empty())
        return;
    if (ReadsLinkDirectly())
    {
        m_links.front()->R2L_InitDataForProcess(stamp, process, processIndex);
        return;
    }
    InputSumBuffer& buffer = SumBuffer();
    if (buffer.initStamp == static_cast<int32_t>(stamp) && buffer.initProcessIndex == processIndex)
        return;
    buffer.initStamp = static_cast<int32_t>(stamp);
    buffer.initProcessIndex = processIndex;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_InitDataForProcess(stamp, process, processIndex);
}

void CInstInput::R2L_BusAllocateOffsets(CString name, uint32_t stamp, int* next)
{
    if (m_links.size() == 1)
    {
        m_links.front()->R2L_BusAllocateOffsets(name, stamp, next);
        return;
    }
    if (m_links.empty())
        return;
    if (!m_pBusMap)
        m_pBusMap = new InputBusMap;
    if (!CInst::SetIntIfChanged(static_cast<int32_t>(stamp), &m_pBusMap->allocationStamp))
        return;
    std::vector<CString> names;
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        m_links[i]->R2L_BusAllocateOffsets(name, stamp, next);
        m_links[i]->R2L_BusGetNames(stamp, &names);
    }
    m_pBusMap->offsetBase = *next;
    *next += 32;
    for (const CString& element : names)
        if (m_pBusMap->offsets.find(element) == m_pBusMap->offsets.end())
        {
            m_pBusMap->offsets[element] = *next;
            *next += 32;
        }
}

int CInstInput::R2L_BusGetOffset(CString name)
{
    if (m_links.empty())
        return 0;
    if (m_links.size() > 1 && m_pBusMap)
    {
        auto found = m_pBusMap->offsets.find(name);
        if (found != m_pBusMap->offsets.end())
            return found->second;
    }
    return m_links.front()->R2L_BusGetOffset(name);
}

void CInstInput::R2L_BusCompile(CString name, uint32_t stamp, StreamCodeBuffer* code, int channel,
                                uint8_t* data, int* pos)
{
    if (m_links.size() == 1)
    {
        m_links.front()->R2L_BusCompile(name, stamp, code, channel, data, pos);
        return;
    }
    if (m_links.empty())
        return;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusCompile(name, stamp, code, channel, data, pos);
    if (!code)
        return;
    int offset = 0;
    if (m_pBusMap)
    {
        auto found = m_pBusMap->offsets.find(name);
        if (found != m_pBusMap->offsets.end())
            offset = found->second;
    }
    const int type = m_pOwner ? m_pOwner->L2R_BusGetInputType(name, stamp, m_index) : 0;
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        const int source = m_links[i]->R2L_BusGetOffset(name);
        code->Append(i == 0 ? GetStreamLoadCode(type, type, source, -1).get()
                            : GetStreamAccumulateCode(type, type, source, -1).get(),
                     pos);
    }
    code->Append(GetStreamStoreCode(type, offset).get(), pos);
}

void CInstInput::R2L_BusInitData(CString name, uint32_t stamp, uint8_t* data, int lane)
{
    if (m_links.size() == 1)
    {
        m_links.front()->R2L_BusInitData(name, stamp, data, lane);
        return;
    }
    if (m_links.empty())
        return;
    if (!m_pBusMap)
        m_pBusMap = new InputBusMap;
    if (m_pBusMap->initStamp == static_cast<int32_t>(stamp) && m_pBusMap->initBusName == name)
        return;
    m_pBusMap->initStamp = static_cast<int32_t>(stamp);
    m_pBusMap->initBusName = name;
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->R2L_BusInitData(name, stamp, data, lane);
}
