// The preset items (see CInstPresetBase.h).
#include "components/presets/CInstPresetBase.h"

#include "components/presets/PresetText.h"
#include "components/system/FloatVector.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/ExternalEvent.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "resources/StringResources.h"

#include <algorithm>
#include <type_traits>

namespace
{
// Format versions from which the float item's payload carries each field.
constexpr int16_t kLockVersion = 23;
constexpr int16_t kLiveVersion = 72;
constexpr int16_t kOrderVersion = 83;
constexpr int16_t kEditGestureVersion = 101;
constexpr int16_t kFloatOrderVersion = 147;

float ReadOrder(CArchive& ar, int16_t version)
{
    if (version >= kFloatOrderVersion)
        return ar.ReadValue<float>();
    return static_cast<float>(ar.ReadValue<int32_t>());
}

// A count read from a stream, checked against the bytes left for `unit` bytes per entry.
int32_t ReadCount(CArchive& ar, uint64_t unit)
{
    const int32_t n = ar.ReadValue<int32_t>();
    if (n < 0)
        throw CArchiveException(CArchiveException::badIndex);
    ar.RequireBytes(static_cast<uint64_t>(n) * unit);
    return n;
}

void ReadFloats(CArchive& ar, std::vector<float>& values, int32_t n)
{
    values.resize(static_cast<size_t>(n));
    if (n > 0)
        ar.ReadExact(values.data(), static_cast<size_t>(n) * sizeof(float));
}

} // namespace

// ---- base ----

CInstPresetBase::CInstPresetBase(int16_t typeId, CSynth* engine, CInstCustom* parent, int x, int y)
    : CInst(typeId, engine, parent, x, y)
{
}

void CInstPresetBase::L2R_GetPresetInsts(CInstList* items, int)
{
    if (items && IsInPreset())
        items->push_back(this);
}

void CInstPresetBase::L2R_SetLock(int lock, int)
{
    m_lock = lock != 0;
}

int CInstPresetBase::GetFirstParameterIndex(int valueIndex)
{
    if (m_firstParameter == -1)
        return -1;
    if (valueIndex < 0 || valueIndex >= GetNumValues())
        return m_firstParameter;
    return m_firstParameter + valueIndex;
}

int CInstPresetBase::GetValueIndex(int parameterIndex)
{
    if (m_firstParameter == -1)
        return -1;
    int v = parameterIndex - m_firstParameter;
    v = std::min(v, GetNumValues() - 1);
    return v < 0 ? -1 : v;
}

bool CInstPresetBase::PullBooleanOr(int inIndex, bool unlinked)
{
    CInstInput* in = GetInput(inIndex);
    if (!in || in->GetLinkCount() == 0)
        return unlinked;
    return in->R2L_GetBoolean(NewStamp());
}

float CInstPresetBase::PullFloat(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetFloat(NewStamp()) : 0.0f;
}

int CInstPresetBase::PullInt(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetInt(NewStamp()) : 0;
}

CString CInstPresetBase::PullString(int inIndex)
{
    CInstInput* in = GetInput(inIndex);
    return in ? in->R2L_GetString(NewStamp()) : CString();
}

void CInstPresetBase::Trigger(int outIndex, uint32_t stamp)
{
    if (CInstOutput* out = GetOutput(outIndex))
        out->L2R_TriggerId(stamp);
}

bool CInstPresetBase::MayNotify()
{
    CSynth* engine = GetSynth();
    return engine && engine->GetPresetChangeCount() == 0;
}

void CInstPresetBase::RefreshManagers()
{
    if (CSynth* engine = GetSynth())
        engine->RefreshPresetManagers();
}

// ---- one value per program ----

namespace
{
template <class T> constexpr uint64_t kChunkUnit = std::is_same_v<T, float> ? sizeof(float) : 1;
} // namespace

template <class T> void CInstPresetSingle<T>::L2R_SetNProgs(int count, int, bool clear)
{
    if (clear)
        m_stored.clear();
    m_stored.resize(static_cast<size_t>(std::max(count, 1)), Default());
}

template <class T> void CInstPresetSingle<T>::L2R_SetCurrentProg(int program, int, bool force)
{
    if (!IsInPreset() || program < 0 || program >= static_cast<int>(m_stored.size()) ||
        (!force && program == m_currentProgram))
        return;
    m_currentProgram = program;
    m_live = m_stored[static_cast<size_t>(program)];
    if (MayNotify())
        Trigger(0, NewStamp());
}

template <class T> void CInstPresetSingle<T>::L2R_ClearCurrentProg(int, bool notify)
{
    ResetToDefault(true);
    if (CurrentInside())
        m_live = CurrentStored();
    if (notify && MayNotify())
        Trigger(0, NewStamp());
}

template <class T> void CInstPresetSingle<T>::L2R_SaveCurrentProg(int)
{
    if (CurrentInside())
        CurrentStored() = m_live;
}

template <class T> void CInstPresetSingle<T>::ResetToDefault(bool currentOnly)
{
    const T d = Default();
    if (!currentOnly)
        std::ranges::fill(m_stored, d);
    else if (CurrentInside())
        CurrentStored() = d;
}

template <class T>
void CInstPresetSingle<T>::SaveChunkData(CArchive& ar, bool currentOnly, bool liveCurrent)
{
    if (currentOnly)
    {
        ar << m_live;
        return;
    }
    ar << static_cast<int32_t>(m_stored.size());
    for (size_t i = 0; i < m_stored.size(); ++i)
        ar << (liveCurrent && static_cast<int>(i) == m_currentProgram ? m_live : m_stored[i]);
}

template <class T>
void CInstPresetSingle<T>::LoadChunkData(CArchive& ar, bool currentOnly, int, bool apply)
{
    if (currentOnly)
    {
        if (!CurrentInside())
            throw CArchiveException(CArchiveException::badIndex);
        T v{};
        ar >> v;
        if (apply)
            CurrentStored() = v;
        return;
    }
    const int32_t n = ReadCount(ar, kChunkUnit<T>);
    for (int32_t i = 0; i < n; ++i)
    {
        T v{};
        ar >> v;
        if (apply && i < static_cast<int32_t>(m_stored.size()))
            m_stored[static_cast<size_t>(i)] = v;
    }
    if (!apply)
        return;
    const T d = Default();
    for (size_t i = static_cast<size_t>(n); i < m_stored.size(); ++i)
        m_stored[i] = d;
}

template class CInstPresetSingle<float>;
template class CInstPresetSingle<CString>;

// ---- float ----

namespace
{
namespace pf
{
constexpr int kPreset = 0, kValue = 1, kName = 2, kDisplay = 3, kLabel = 4, kAutomatable = 5,
              kInPreset = 6, kDefault = 7, kEditGesture = 8, kOrder = 9;
constexpr int kOut = 0, kBefore = 1, kAfter = 2;
} // namespace pf
} // namespace

CInstPresetFloat::CInstPresetFloat(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                   int y)
    : CInstPresetSingle(typeId, engine, parent, x, y)
{
}

CString CInstPresetFloat::GetName()
{
    return LoadResourceString(30565);
}
CString CInstPresetFloat::GetHelp()
{
    return LoadResourceString(30565);
}

float CInstPresetFloat::Default()
{
    return PullFloat(pf::kDefault);
}

void CInstPresetFloat::SaveBinData(CArchive& ar)
{
    WriteFloatVector(ar, m_stored);
    ar << static_cast<uint8_t>(m_lock);
    ar << m_live;
    ar << m_order;
    ar << static_cast<uint8_t>(m_editGesture);
}

void CInstPresetFloat::LoadBinData(CArchive& ar, int16_t version)
{
    ReadFloats(ar, m_stored, ReadCount(ar, sizeof(float)));
    if (m_stored.empty())
        m_stored.push_back(0.0f);
    if (version >= kLockVersion)
        m_lock = ar.ReadValue<uint8_t>() != 0;
    if (version >= kLiveVersion)
        m_live = ar.ReadValue<float>();
    else
        m_live = CurrentInside() ? m_stored[static_cast<size_t>(m_currentProgram)] : 0.0f;
    if (version >= kOrderVersion)
        m_order = ReadOrder(ar, version);
    if (version >= kEditGestureVersion)
        m_editGesture = ar.ReadValue<uint8_t>() != 0;
    else
    {
        m_reRead = true;
        QueueForAfterLoad();
    }
}

void CInstPresetFloat::ReLinkStreamInputs()
{
    if (m_reRead)
    {
        m_reRead = false;
        m_editGesture = PullBooleanOr(pf::kEditGesture, false);
    }
}

CString CInstPresetFloat::GetPresetName()
{
    return PullString(pf::kName);
}
bool CInstPresetFloat::IsInPreset()
{
    return PullBooleanOr(pf::kInPreset, true);
}
bool CInstPresetFloat::IsAutomatable()
{
    return PullBooleanOr(pf::kAutomatable, true);
}
CString CInstPresetFloat::GetParameterDisplay(int)
{
    return PullString(pf::kDisplay);
}
CString CInstPresetFloat::GetParameterLabel(int)
{
    return PullString(pf::kLabel);
}

float CInstPresetFloat::R2L_GetFloat(uint32_t, int outIndex)
{
    return outIndex == pf::kOut && CurrentInside() ? m_live : 0.0f;
}

void CInstPresetFloat::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == pf::kEditGesture)
    {
        m_editGesture = PullBooleanOr(pf::kEditGesture, false);
        if (IsAutomatable())
            if (CInstInput* in = GetInput(pf::kPreset))
                in->R2L_PresetFloatAutomationRecording(GetFirstParameterIndex(0), m_editGesture);
        RefreshManagers();
        return;
    }
    if (inIndex == pf::kOrder)
    {
        m_order = PullFloat(pf::kOrder);
        RefreshManagers();
        return;
    }
    if (inIndex != pf::kValue || !CurrentInside() ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    Trigger(pf::kBefore, stamp);
    m_live = PullFloat(pf::kValue);
    if (!m_lock && CurrentInside())
        m_stored[static_cast<size_t>(m_currentProgram)] = m_live;
    if (!m_busy)
    {
        m_busy = true;
        Trigger(pf::kOut, stamp);
        m_busy = false;
    }
    Trigger(pf::kAfter, stamp);
    if (IsAutomatable() && !m_busy)
    {
        m_busy = true;
        if (CInstInput* in = GetInput(pf::kPreset))
            in->R2L_PresetFloatAutomation(GetFirstParameterIndex(0), m_live);
        m_busy = false;
    }
}

void CInstPresetFloat::SetParameterValue(int, float value)
{
    if (m_busy || m_editGesture || value == m_live)
        return;
    // The host's value reaches the components on the host's thread: an external event.
    const ExternalEventScope automation;
    m_busy = true;
    const uint32_t stamp = NewStamp();
    m_lastStamp = static_cast<int32_t>(stamp);
    Trigger(pf::kBefore, stamp);
    m_live = value;
    if (!m_lock && CurrentInside())
        m_stored[static_cast<size_t>(m_currentProgram)] = value;
    Trigger(pf::kOut, stamp);
    Trigger(pf::kAfter, stamp);
    m_busy = false;
}

void CInstPresetFloat::SaveText(CString& text, bool currentOnly)
{
    if (currentOnly)
        AppendTextFloat(text, m_live);
    else
        AppendTextFloats(text, m_stored);
}

void CInstPresetFloat::LoadText(CString& text, bool currentOnly, bool)
{
    const float d = Default();
    if (currentOnly)
    {
        if (!CurrentInside())
            throw CArchiveException(CArchiveException::badIndex);
        ReadTextFloat(text, m_stored[static_cast<size_t>(m_currentProgram)], d);
    }
    else
        for (float& v : m_stored)
            ReadTextFloat(text, v, d);
    ReadTextLine(text);
}

// ---- float array ----

namespace
{
namespace pa
{
constexpr int kPreset = 0, kCount = 1, kSelect = 2, kValue = 3, kName = 4, kDisplay = 5, kLabel = 6,
              kAutomatable = 7, kInPreset = 8, kDefault = 9, kArray = 10, kReset = 11,
              kEditGesture = 12, kOrder = 13;
constexpr int kOutArray = 0, kOutValue = 1, kOutSelected = 2, kBefore = 3, kAfter = 4;
} // namespace pa
} // namespace

CInstPresetFloatArray::CInstPresetFloatArray(int16_t typeId, CSynth* engine, CInstCustom* parent,
                                             int x, int y)
    : CInstPresetBase(typeId, engine, parent, x, y)
{
    QueueForAfterLoad();
}

CString CInstPresetFloatArray::GetName()
{
    return LoadResourceString(31765);
}
CString CInstPresetFloatArray::GetHelp()
{
    return LoadResourceString(31765);
}

bool CInstPresetFloatArray::CurrentInside() const
{
    return m_currentProgram >= 0 && m_currentProgram < static_cast<int>(m_stored.size());
}

float CInstPresetFloatArray::Default()
{
    return PullFloat(pa::kDefault);
}

int CInstPresetFloatArray::GetNumValues()
{
    return m_stored.empty() ? 0 : static_cast<int>(m_stored[0].size());
}

CString CInstPresetFloatArray::GetPresetName()
{
    return PullString(pa::kName);
}
bool CInstPresetFloatArray::IsInPreset()
{
    return PullBooleanOr(pa::kInPreset, true);
}
bool CInstPresetFloatArray::IsAutomatable()
{
    return PullBooleanOr(pa::kAutomatable, true);
}
CString CInstPresetFloatArray::GetParameterDisplay(int)
{
    return PullString(pa::kDisplay);
}
CString CInstPresetFloatArray::GetParameterLabel(int)
{
    return PullString(pa::kLabel);
}

CString CInstPresetFloatArray::GetParameterName(int parameterIndex)
{
    const int v = GetValueIndex(parameterIndex);
    CString name = GetPresetName();
    if (v < 0)
        return name;
    CString text;
    text.Format("%s-%d", static_cast<const char*>(name), v + 1);
    return text;
}

float CInstPresetFloatArray::GetParameterValue(int parameterIndex)
{
    const int v = GetValueIndex(parameterIndex);
    if (v < 0)
        return Default();
    return v < static_cast<int>(m_live.size()) ? m_live[static_cast<size_t>(v)] : 0.0f;
}

std::vector<float>* CInstPresetFloatArray::R2L_GetFloatArray(uint32_t, int outIndex)
{
    return outIndex == pa::kOutArray ? &m_live : nullptr;
}

float CInstPresetFloatArray::R2L_GetFloat(uint32_t, int outIndex)
{
    if (outIndex != pa::kOutValue || m_selected < 0 ||
        m_selected >= static_cast<int>(m_live.size()))
        return 0.0f;
    return m_live[static_cast<size_t>(m_selected)];
}

int CInstPresetFloatArray::R2L_GetInt(uint32_t, int outIndex)
{
    return outIndex == pa::kOutSelected ? m_selected : 0;
}

void CInstPresetFloatArray::Send(uint32_t stamp)
{
    if (!MayNotify())
        return;
    Trigger(pa::kOutArray, stamp);
    Trigger(pa::kOutValue, stamp);
}

void CInstPresetFloatArray::AutomateAll()
{
    if (!IsAutomatable() || m_busy)
        return;
    m_busy = true;
    if (CInstInput* in = GetInput(pa::kPreset))
        for (size_t i = 0; i < m_live.size(); ++i)
            in->R2L_PresetFloatAutomation(GetFirstParameterIndex(static_cast<int>(i)), m_live[i]);
    m_busy = false;
}

int CInstPresetFloatArray::SelectedLimited(int selected)
{
    return std::max(std::min(selected, GetNumValues() - 1), 0);
}

void CInstPresetFloatArray::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == pa::kSelect)
    {
        if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_selectStamp))
            return;
        m_selected = SelectedLimited(PullInt(pa::kSelect));
        Trigger(pa::kOutSelected, stamp);
        return;
    }
    if (inIndex == pa::kEditGesture)
    {
        m_editGesture = PullBooleanOr(pa::kEditGesture, false);
        if (IsAutomatable())
            if (CInstInput* in = GetInput(pa::kPreset))
                in->R2L_PresetFloatAutomationRecording(GetFirstParameterIndex(m_selected),
                                                       m_editGesture);
        RefreshManagers();
        return;
    }
    if (inIndex == pa::kOrder)
    {
        m_order = PullFloat(pa::kOrder);
        RefreshManagers();
        return;
    }
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    if (inIndex == pa::kCount)
    {
        if (IsExportedRunMode())
            return;
        Trigger(pa::kBefore, stamp);
        const int count = std::max(PullInt(pa::kCount), 0);
        const float d = Default();
        for (auto& program : m_stored)
            program.resize(static_cast<size_t>(count), d);
        m_live.resize(static_cast<size_t>(count), d);
        Send(stamp);
        Trigger(pa::kAfter, stamp);
        return;
    }
    if ((inIndex != pa::kValue && inIndex != pa::kArray && inIndex != pa::kReset) ||
        !CurrentInside() || GetNumValues() <= 0)
        return;
    const size_t e = static_cast<size_t>(GetNumValues());
    m_live.resize(e, Default());
    auto& stored = m_stored[static_cast<size_t>(m_currentProgram)];
    Trigger(pa::kBefore, stamp);
    if (inIndex == pa::kValue)
    {
        const float v = PullFloat(pa::kValue);
        if (m_selected >= 0 && static_cast<size_t>(m_selected) < e)
        {
            m_live[static_cast<size_t>(m_selected)] = v;
            if (!m_lock && static_cast<size_t>(m_selected) < stored.size())
                stored[static_cast<size_t>(m_selected)] = v;
        }
        if (!m_busy)
        {
            m_busy = true;
            Send(stamp);
            m_busy = false;
        }
        if (IsAutomatable() && !m_busy)
        {
            m_busy = true;
            if (CInstInput* in = GetInput(pa::kPreset))
                in->R2L_PresetFloatAutomation(GetFirstParameterIndex(m_selected), v);
            m_busy = false;
        }
    }
    else
    {
        if (inIndex == pa::kArray)
        {
            CInstInput* in = GetInput(pa::kArray);
            std::vector<float>* pulled = in ? in->R2L_GetFloatArray(NewStamp()) : nullptr;
            if (!pulled || pulled->empty())
            {
                Trigger(pa::kAfter, stamp);
                return;
            }
            m_live = *pulled;
            m_live.resize(e, Default());
        }
        else
            std::ranges::fill(m_live, Default());
        if (!m_lock)
            stored = m_live;
        Send(stamp);
        AutomateAll();
    }
    Trigger(pa::kAfter, stamp);
}

void CInstPresetFloatArray::ReLinkStreamInputs()
{
    if (!GetSynth())
        return;
    m_editGesture = PullBooleanOr(pa::kEditGesture, false);
    m_selected = SelectedLimited(PullInt(pa::kSelect));
    Send(NewStamp());
}

void CInstPresetFloatArray::SetParameterValue(int parameterIndex, float value)
{
    const int v = GetValueIndex(parameterIndex);
    if (m_busy || m_editGesture || v < 0)
        return;
    const size_t i = static_cast<size_t>(v);
    if (i < m_live.size() && m_live[i] == value)
        return;
    const ExternalEventScope automation; // as for the float item
    m_busy = true;
    const uint32_t stamp = NewStamp();
    m_lastStamp = static_cast<int32_t>(stamp);
    Trigger(pa::kBefore, stamp);
    if (m_live.size() <= i)
        m_live.resize(i + 1, Default());
    m_live[i] = value;
    if (!m_lock && CurrentInside())
    {
        auto& stored = m_stored[static_cast<size_t>(m_currentProgram)];
        if (i < stored.size())
            stored[i] = value;
    }
    Send(stamp);
    Trigger(pa::kAfter, stamp);
    m_busy = false;
}

void CInstPresetFloatArray::L2R_SetNProgs(int count, int, bool clear)
{
    count = std::max(count, 1);
    const size_t n = static_cast<size_t>(count);
    if (!clear && m_stored.size() >= n)
    {
        m_stored.resize(n);
        return;
    }
    const int e = GetNumValues();
    size_t first = m_stored.size();
    if (clear)
    {
        m_stored.clear();
        first = 0;
    }
    m_stored.resize(n);
    if (e >= 1)
    {
        const float d = Default();
        for (size_t p = first; p < n; ++p)
            m_stored[p].assign(static_cast<size_t>(e), d);
    }
}

void CInstPresetFloatArray::L2R_SetCurrentProg(int program, int, bool force)
{
    if (!IsInPreset() || program < 0 || program >= static_cast<int>(m_stored.size()) ||
        (!force && program == m_currentProgram))
        return;
    m_currentProgram = program;
    m_live = m_stored[static_cast<size_t>(program)];
    Send(NewStamp());
}

void CInstPresetFloatArray::L2R_ClearCurrentProg(int, bool notify)
{
    ResetToDefault(true);
    if (CurrentInside())
        m_live = m_stored[static_cast<size_t>(m_currentProgram)];
    if (notify && MayNotify())
        Trigger(pa::kOutArray, NewStamp());
}

void CInstPresetFloatArray::L2R_SaveCurrentProg(int)
{
    if (CurrentInside())
        m_stored[static_cast<size_t>(m_currentProgram)] = m_live;
}

void CInstPresetFloatArray::ResetToDefault(bool currentOnly)
{
    const float d = Default();
    if (!currentOnly)
        for (auto& program : m_stored)
            std::ranges::fill(program, d);
    else if (CurrentInside())
        std::ranges::fill(m_stored[static_cast<size_t>(m_currentProgram)], d);
}

void CInstPresetFloatArray::SaveBinData(CArchive& ar)
{
    const int e = GetNumValues();
    const float d = Default();
    ar << static_cast<int32_t>(m_stored.size()) << static_cast<int32_t>(e);
    for (const auto& program : m_stored)
        for (int i = 0; i < e; ++i)
            ar << (i < static_cast<int>(program.size()) ? program[static_cast<size_t>(i)] : d);
    ar << static_cast<uint8_t>(m_lock);
    for (int i = 0; i < e; ++i)
        ar << (i < static_cast<int>(m_live.size()) ? m_live[static_cast<size_t>(i)] : d);
    ar << m_order;
}

void CInstPresetFloatArray::LoadBinData(CArchive& ar, int16_t version)
{
    const int32_t p = ReadCount(ar, 0);
    const int32_t e = ReadCount(ar, 0);
    // Every element read is in the bytes: each program's, and the live array's (stored from
    // one version on, made from nothing when there is no program). Programs without elements
    // cost no bytes, so their number is bounded by the most programs a manager holds.
    const uint64_t arrays = static_cast<uint64_t>(p) + (version >= kLiveVersion || p == 0 ? 1 : 0);
    ar.RequireBytes(arrays * static_cast<uint64_t>(e) * sizeof(float));
    if (e == 0 && p > kMaxPresetPrograms)
        throw CArchiveException(CArchiveException::badIndex);
    m_stored.assign(static_cast<size_t>(p), std::vector<float>());
    for (auto& program : m_stored)
        ReadFloats(ar, program, e);
    m_lock = ar.ReadValue<uint8_t>() != 0;
    if (p > 0)
        m_live = m_stored[0];
    m_live.resize(static_cast<size_t>(e), 0.0f);
    if (version >= kLiveVersion && e > 0)
        ReadFloats(ar, m_live, e);
    if (version >= kOrderVersion)
        m_order = ReadOrder(ar, version);
    if (m_stored.empty())
        m_stored.emplace_back();
}

void CInstPresetFloatArray::ReadVector(CArchive& ar, std::vector<float>* values)
{
    // Without a vector the record is read and dropped.
    std::vector<float> dropped;
    ReadFloatVector(ar, values ? *values : dropped, values ? Default() : 0.0f);
}

void CInstPresetFloatArray::SaveChunkData(CArchive& ar, bool currentOnly, bool liveCurrent)
{
    if (currentOnly)
    {
        WriteFloatVector(ar, m_live);
        return;
    }
    ar << static_cast<int32_t>(m_stored.size());
    for (size_t p = 0; p < m_stored.size(); ++p)
        WriteFloatVector(ar, liveCurrent && static_cast<int>(p) == m_currentProgram ? m_live
                                                                                    : m_stored[p]);
}

void CInstPresetFloatArray::LoadChunkData(CArchive& ar, bool currentOnly, int, bool apply)
{
    if (currentOnly)
    {
        if (!CurrentInside())
            throw CArchiveException(CArchiveException::badIndex);
        ReadVector(ar, apply ? &m_stored[static_cast<size_t>(m_currentProgram)] : nullptr);
        return;
    }
    int32_t n = ReadCount(ar, sizeof(int32_t));
    const float d = apply ? Default() : 0.0f;
    for (auto& program : m_stored)
    {
        if (n <= 0)
        {
            if (apply)
                std::ranges::fill(program, d);
        }
        else
        {
            ReadVector(ar, apply ? &program : nullptr);
            --n;
        }
    }
    for (; n > 0; --n)
        ReadVector(ar, nullptr);
}

void CInstPresetFloatArray::SaveText(CString& text, bool currentOnly)
{
    const int e = GetNumValues();
    const float d = Default();
    CString part;
    part.Format("(%d)", e);
    text += part;
    for (int i = 0; i < e; ++i)
    {
        if (currentOnly)
        {
            part.Format("\r\n%d\t\t", i + 1);
            text += part;
            AppendTextFloat(
                text, i < static_cast<int>(m_live.size()) ? m_live[static_cast<size_t>(i)] : d);
            continue;
        }
        part.Format("\r\n%d\t", i + 1);
        text += part;
        for (const auto& program : m_stored)
        {
            text += "\t";
            AppendTextFloat(
                text, i < static_cast<int>(program.size()) ? program[static_cast<size_t>(i)] : d);
        }
    }
}

void CInstPresetFloatArray::LoadText(CString& text, bool currentOnly, bool)
{
    SkipSpacesAndTabs(text);
    if (!ConsumePrefix(text, "("))
        throw CArchiveException(CArchiveException::generic);
    int rows = 0;
    ReadTextInt(text, rows, 0);
    if (!ConsumePrefix(text, ")"))
        throw CArchiveException(CArchiveException::generic);
    const float d = Default();
    if (currentOnly && !CurrentInside())
        throw CArchiveException(CArchiveException::badIndex);
    const int e = GetNumValues();
    for (int i = 0; i < e; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        if (rows <= 0)
        {
            for (size_t p = 0; p < m_stored.size(); ++p)
                if ((!currentOnly || static_cast<int>(p) == m_currentProgram) &&
                    k < m_stored[p].size())
                    m_stored[p][k] = d;
            continue;
        }
        SkipBlanks(text);
        int row = 0;
        ReadTextInt(text, row, 0);
        --rows;
        for (size_t p = 0; p < m_stored.size(); ++p)
        {
            if (currentOnly && static_cast<int>(p) != m_currentProgram)
                continue;
            float v = d;
            ReadTextFloat(text, v, d);
            if (k < m_stored[p].size())
                m_stored[p][k] = v;
        }
        ReadTextLine(text);
    }
}

// ---- string ----

namespace
{
namespace ps
{
constexpr int kPreset = 0, kValue = 1, kName = 2, kDefault = 3, kOrder = 4, kInPreset = 5;
constexpr int kOut = 0, kBefore = 1, kAfter = 2;
} // namespace ps
} // namespace

CInstPresetString::CInstPresetString(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                     int y)
    : CInstPresetSingle(typeId, engine, parent, x, y)
{
}

CString CInstPresetString::GetName()
{
    return LoadResourceString(32281);
}
CString CInstPresetString::GetHelp()
{
    return LoadResourceString(32281);
}

CString CInstPresetString::Default()
{
    return PullString(ps::kDefault);
}

CString CInstPresetString::GetPresetName()
{
    return PullString(ps::kName);
}
bool CInstPresetString::IsInPreset()
{
    return PullBooleanOr(ps::kInPreset, true);
}

CString CInstPresetString::R2L_GetString(uint32_t, int outIndex)
{
    return outIndex == ps::kOut && CurrentInside() ? m_live : CString();
}

void CInstPresetString::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    if (inIndex == ps::kOrder)
    {
        m_order = PullFloat(ps::kOrder);
        RefreshManagers();
        return;
    }
    if (inIndex != ps::kValue || !CurrentInside() ||
        !SetIntIfChanged(static_cast<int32_t>(stamp), &m_lastStamp))
        return;
    Trigger(ps::kBefore, stamp);
    m_live = PullString(ps::kValue);
    if (!m_lock)
        m_stored[static_cast<size_t>(m_currentProgram)] = m_live;
    Trigger(ps::kOut, stamp);
    Trigger(ps::kAfter, stamp);
}

void CInstPresetString::SaveBinData(CArchive& ar)
{
    ar << static_cast<int32_t>(m_stored.size());
    for (const CString& s : m_stored)
        ar << s;
    ar << static_cast<uint8_t>(m_lock);
    ar << m_live;
    ar << m_order;
}

void CInstPresetString::LoadBinData(CArchive& ar, int16_t version)
{
    const int32_t n = ReadCount(ar, 1);
    m_stored.assign(static_cast<size_t>(n), CString());
    for (CString& s : m_stored)
        ar >> s;
    m_lock = ar.ReadValue<uint8_t>() != 0;
    ar >> m_live;
    m_order = ReadOrder(ar, version);
    if (m_stored.empty())
        m_stored.emplace_back();
}

void CInstPresetString::SaveText(CString& text, bool currentOnly)
{
    if (currentOnly)
        AppendTextString(text, m_live);
    else
        AppendTextStrings(text, m_stored);
}

void CInstPresetString::LoadText(CString& text, bool currentOnly, bool)
{
    const CString d = Default();
    if (currentOnly)
    {
        if (!CurrentInside())
            throw CArchiveException(CArchiveException::badIndex);
        ReadTextField(text, m_stored[static_cast<size_t>(m_currentProgram)], d);
    }
    else
        for (CString& v : m_stored)
            ReadTextField(text, v, d);
    ReadTextLine(text);
}
