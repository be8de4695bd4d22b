// The preset manager (see CInstPresetManager.h).
#include "components/presets/CInstPresetManager.h"

#include "engine/CEngineState.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "platform/app/RunMode.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CStringArray.h"
#include "platform/text/StringUtils.h"
#include "resources/StringResources.h"
#include "schematic/CInstCustom.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

namespace
{
constexpr int kInCount = 0, kInProgram = 1, kInName = 2, kInLock = 3, kInStore = 4, kInNames = 5,
              kInFlags = 6, kInLowVersion = 7, kInHighVersion = 8, kInClear = 9, kInReset = 10;
constexpr int kOutPreset = 0, kOutProgram = 1, kOutName = 2, kOutNames = 3, kOutBefore = 4,
              kOutAfter = 5, kOutApplied = 6, kOutRefused = 7, kOutVersion = 8;
constexpr int kMaxPrograms = kMaxPresetPrograms;
// Name list length and program count in the payload from these format versions.
constexpr int16_t kLockVersion = 24;
constexpr int16_t kCountVersion = 64;
// The host callback request that says the programs changed (FL Studio's run modes).
constexpr int32_t kProgramsChangedRequest = 3;

bool IsLinked(CInst* c, int inIndex)
{
    CInstInput* in = c->GetInput(inIndex);
    return in && in->GetLinkCount() > 0;
}
} // namespace

CInstPresetManager::CInstPresetManager(int16_t typeId, CSynth* engine, CInstCustom* parent, int x,
                                       int y)
    : CInstPresetStorage(typeId, engine, parent, x, y)
{
    if (parent)
        parent->m_pPresetManager = this;
    if (CSynth* e = GetSynth())
        e->AddPresetManager(this);
    RegisterWithParentModule();
    QueueForAfterLoad();
}

CInstPresetManager::~CInstPresetManager()
{
    if (m_pParent && m_pParent->m_pPresetManager == this)
        m_pParent->m_pPresetManager = nullptr;
    if (CSynth* e = GetSynth())
        e->RemovePresetManager(this);
    UnregisterFromParentModule();
}

CString CInstPresetManager::GetName()
{
    return LoadResourceString(30592);
}
CString CInstPresetManager::GetHelp()
{
    return LoadResourceString(30592);
}

void CInstPresetManager::RegisterWithSynth()
{
    if (m_pParent)
        m_pParent->m_pPresetManager = this;
    if (CSynth* e = GetSynth())
    {
        e->RemovePresetManager(this);
        e->AddPresetManager(this);
    }
    if (GetSynth() && IsFLStudioMode() && !IsEngineShuttingDown())
        GetSynth()->SendFLHostRequest(kProgramsChangedRequest, nullptr);
}

void CInstPresetManager::UnregisterFromSynth()
{
    if (m_pParent && m_pParent->m_pPresetManager == this)
        m_pParent->m_pPresetManager = nullptr;
    if (CSynth* e = GetSynth())
        e->RemovePresetManager(this);
    CInst::UnregisterFromSynth();
}

bool CInstPresetManager::TriggersOnInput(int inIndex)
{
    return inIndex != kInClear && inIndex != kInReset;
}

void CInstPresetManager::SaveBinData(CArchive& ar)
{
    const int n = std::min(static_cast<int>(m_names.size()), m_programCount);
    ar << static_cast<int32_t>(std::max(n, 0));
    for (int i = 0; i < n; ++i)
        ar << m_names[static_cast<size_t>(i)];
    ar << static_cast<uint8_t>(m_lock);
    ar << m_programCount;
}

void CInstPresetManager::LoadBinData(CArchive& ar, int16_t version)
{
    m_names.clear();
    const int32_t n = ar.ReadValue<int32_t>();
    if (n < 0)
        throw CArchiveException(CArchiveException::badIndex);
    ar.RequireBytes(static_cast<uint64_t>(n));
    m_names.resize(static_cast<size_t>(n));
    for (CString& name : m_names)
        ar >> name;
    if (version >= kLockVersion)
        m_lock = ar.ReadValue<uint8_t>() != 0;
    if (version >= kCountVersion)
        m_programCount = ar.ReadValue<int32_t>();
}

void CInstPresetManager::ReLinkStreamInputs()
{
    SyncProgramCount(true);
}

void CInstPresetManager::OutputUnlinked(int outIndex)
{
    CInstOutput* out = GetOutput(kOutPreset);
    if (outIndex != kOutPreset || !out || out->GetLinkCount() == 0)
        return;
    out->L2R_SetNProgs(m_programCount, false);
    out->L2R_SetLock(m_lock);
}

void CInstPresetManager::SendToItems(auto&& send)
{
    if (CInstOutput* out = GetOutput(kOutPreset))
        send(out);
}

int CInstPresetManager::PresetFlags()
{
    CInstInput* in = GetInput(kInFlags);
    return in ? in->R2L_GetInt(NewStamp()) : 0;
}

void CInstPresetManager::NotifyNames()
{
    TriggerOutput(kOutName, NewStamp());
    TriggerOutput(kOutNames, NewStamp());
}

// ---- host bridge ----

void CInstPresetManager::BuildParameterList()
{
    m_parameterCount = -1;
    PresetItemList items;
    CollectItemsByParameterOrder(items);
    int total = 0, automatable = 0;
    for (CInstPresetBase* item : items)
    {
        item->SetFirstParameterIndex(total);
        const int values = item->GetNumValues();
        total += values;
        if (item->IsAutomatable())
            automatable += values;
    }
    m_parameters.clear();
    m_parameters.reserve(static_cast<size_t>(std::max(total, 0)));
    for (CInstPresetBase* item : items)
        for (int v = 0; v < item->GetNumValues(); ++v)
            m_parameters.push_back(item);
    m_parameterCount = automatable;
}

int CInstPresetManager::CountAutomatableValues()
{
    PresetItemList items;
    CollectPresetItems(items);
    int sum = 0;
    for (CInstPresetBase* item : items)
        if (item->IsAutomatable())
            sum += item->GetNumValues();
    return sum;
}

int CInstPresetManager::GetParameterCount()
{
    return m_parameterCount < 0 ? CountAutomatableValues() : m_parameterCount;
}

CInstPresetBase* CInstPresetManager::GetParameterItem(int index)
{
    if (index < 0 || index >= m_parameterCount || index >= static_cast<int>(m_parameters.size()))
        return nullptr;
    return m_parameters[static_cast<size_t>(index)];
}

CString CInstPresetManager::GetParameterName(int index)
{
    CInstPresetBase* item = GetParameterItem(index);
    return item ? item->GetParameterName(index) : CString();
}

CString CInstPresetManager::GetParameterDisplay(int index)
{
    CInstPresetBase* item = GetParameterItem(index);
    return item ? item->GetParameterDisplay(index) : CString();
}

CString CInstPresetManager::GetParameterLabel(int index)
{
    CInstPresetBase* item = GetParameterItem(index);
    return item ? item->GetParameterLabel(index) : CString();
}

float CInstPresetManager::GetParameterValue(int index)
{
    CInstPresetBase* item = GetParameterItem(index);
    return item ? item->GetParameterValue(index) : 0.0f;
}

void CInstPresetManager::SetParameter(int index, float value)
{
    if (CInstPresetBase* item = GetParameterItem(index))
        item->SetParameterValue(index, value);
}

CString CInstPresetManager::GetProgramName(int index)
{
    if (index >= 0 && index < static_cast<int>(m_names.size()) &&
        !m_names[static_cast<size_t>(index)].IsEmpty())
        return m_names[static_cast<size_t>(index)];
    // Counted in 64 bits: the host may ask for any index.
    return FormatString("Program %lld", static_cast<long long>(index) + 1);
}

CString CInstPresetManager::GetCurrentProgramName()
{
    return GetProgramName(m_currentProgram);
}

void CInstPresetManager::SetProgramName(int index, const CString& name)
{
    if (index < 0)
        return;
    if (static_cast<int>(m_names.size()) <= index)
        m_names.resize(static_cast<size_t>(index) + 1);
    m_names[static_cast<size_t>(index)] = name;
}

void CInstPresetManager::SetCurrentProgramName(const CString& name, bool notify)
{
    if (m_currentProgram < 0)
        return;
    SetProgramName(m_currentProgram, name);
    if (notify)
        NotifyNames();
}

void CInstPresetManager::SetProgram(int program, bool notify, bool redraw)
{
    CSynth* engine = GetSynth();
    bool wasChanging = false;
    if (engine)
    {
        CEngineState* state = engine->GetEngineState();
        if (state)
        {
            wasChanging = state->m_programChange;
            state->m_programChange = true;
        }
        const int f = PresetFlags();
        engine->BeginPresetChange(notify, (f & 1) == 0, (f & 2) == 0);
    }
    m_currentProgram = program;
    if (notify)
    {
        const uint32_t stamp = NewStamp();
        m_lastStamp = static_cast<int32_t>(stamp);
        TriggerOutput(kOutBefore, stamp);
    }
    SendToItems([&](CInstOutput* out) { out->L2R_SetCurrentProg(program, true); });
    if (notify)
    {
        TriggerOutput(kOutProgram, NewStamp());
        TriggerOutput(kOutName, NewStamp());
        if (engine)
        {
            EngineLock lock;
            engine->SetNoStreamRebuild(false);
            TriggerOutput(kOutAfter, NewStamp());
        }
        else
            TriggerOutput(kOutAfter, NewStamp());
    }
    if (engine)
    {
        const int f = PresetFlags();
        engine->EndPresetChange(notify, redraw, (f & 4) == 0);
        if (CEngineState* state = engine->GetEngineState())
            state->m_programChange = wasChanging;
    }
}

void CInstPresetManager::SyncProgramCount(bool unforced)
{
    if (!GetSynth())
        return;
    CInstInput* countIn = GetInput(kInCount);
    const int count = std::max(countIn ? countIn->R2L_GetInt(NewStamp()) : 0, 1);
    m_programCount = count;
    if (count > kMaxPrograms)
        return;
    SendToItems([&](CInstOutput* out) { out->L2R_SetNProgs(count, false); });
    CInstInput* programIn = GetInput(kInProgram);
    const int program = programIn ? programIn->R2L_GetInt(NewStamp()) : 0;
    m_currentProgram = program;
    if (program >= 0 && program < count)
        SendToItems([&](CInstOutput* out) { out->L2R_SetCurrentProg(program, !unforced); });
}

// ---- component behaviour ----

void CInstPresetManager::L2R_TriggerId(uint32_t stamp, int inIndex)
{
    int32_t* last = inIndex == kInStore ? &m_storeStamp : &m_lastStamp;
    if (!SetIntIfChanged(static_cast<int32_t>(stamp), last))
        return;
    CSynth* engine = GetSynth();
    auto notifyHost = [&]
    {
        if (engine && IsFLStudioMode() && !IsEngineShuttingDown())
            engine->SendFLHostRequest(kProgramsChangedRequest, nullptr);
    };
    const bool wasLocked = m_lock;
    CInstInput* lockIn = GetInput(kInLock);
    const bool lock = lockIn && lockIn->R2L_GetBoolean(NewStamp());
    CInstInput* nameIn = GetInput(kInName);
    switch (inIndex)
    {
    case kInCount:
    {
        if (!IsLinked(this, kInCount))
            return;
        const int old = m_programCount;
        const int t = GetInput(kInCount)->R2L_GetInt(NewStamp());
        m_programCount = t;
        if (static_cast<unsigned>(t - 1) > static_cast<unsigned>(kMaxPrograms - 1) || t == old)
            return;
        const int previous = m_currentProgram;
        m_currentProgram = std::clamp(m_currentProgram, 0, t - 1);
        SendToItems([&](CInstOutput* out) { out->L2R_SetNProgs(t, false); });
        if (m_currentProgram != previous)
            SetProgram(m_currentProgram, true, true);
        TriggerOutput(kOutProgram, NewStamp());
        NotifyNames();
        notifyHost();
        return;
    }
    case kInProgram:
    {
        if (!IsLinked(this, kInProgram))
            return;
        const int p = GetInput(kInProgram)->R2L_GetInt(NewStamp());
        if (p >= 0 && p < m_programCount && p != m_currentProgram)
            SetProgram(p, true, true);
        notifyHost();
        return;
    }
    case kInName:
    {
        if (!IsLinked(this, kInName) || m_currentProgram == -1)
            return;
        const CString name = nameIn->R2L_GetString(NewStamp()).Left(kMaxNameLength);
        const bool differs = name != GetCurrentProgramName();
        SetProgramName(m_currentProgram, name);
        if (differs)
        {
            NotifyNames();
            notifyHost();
        }
        return;
    }
    case kInLock:
        if (wasLocked && !lock)
        {
            SendToItems([&](CInstOutput* out) { out->L2R_SaveCurrentProg(); });
            if (IsLinked(this, kInName))
                SetCurrentProgramName(nameIn->R2L_GetString(NewStamp()), true);
        }
        SendToItems([&](CInstOutput* out) { out->L2R_SetLock(lock); });
        m_lock = lock;
        return;
    case kInStore:
    {
        SendToItems([&](CInstOutput* out) { out->L2R_SaveCurrentProg(); });
        if (IsLinked(this, kInName))
        {
            const CString name = nameIn->R2L_GetString(NewStamp());
            if (name != GetCurrentProgramName())
                SetCurrentProgramName(name, true);
        }
        return;
    }
    case kInNames:
    {
        if (!IsLinked(this, kInNames))
            return;
        CStringList parts;
        SplitString(GetInput(kInNames)->R2L_GetString(NewStamp()), parts, ",", false, false);
        m_names.assign(parts.begin(), parts.end());
        NotifyNames();
        notifyHost();
        return;
    }
    case kInClear:
    {
        const int f = PresetFlags();
        if (engine)
            engine->BeginPresetChange(true, (f & 1) == 0, (f & 2) == 0);
        TriggerOutput(kOutBefore, NewStamp());
        SendToItems([&](CInstOutput* out) { out->L2R_ClearCurrentProg(true); });
        if (engine)
        {
            EngineLock engineLock;
            engine->SetNoStreamRebuild(false);
            TriggerOutput(kOutAfter, NewStamp());
        }
        else
            TriggerOutput(kOutAfter, NewStamp());
        if (engine)
            engine->EndPresetChange(true, true, (f & 4) == 0);
        notifyHost();
        return;
    }
    case kInReset:
        SendToItems([&](CInstOutput* out) { out->L2R_SetNProgs(m_programCount, true); });
        SetProgram(m_currentProgram, true, true);
        notifyHost();
        return;
    default:
        return;
    }
}

int CInstPresetManager::R2L_GetInt(uint32_t, int outIndex)
{
    if (outIndex == kOutPreset || outIndex == kOutProgram)
        return m_currentProgram;
    if (outIndex == kOutVersion)
        return m_chunkVersion;
    return 0;
}

CString CInstPresetManager::R2L_GetString(uint32_t, int outIndex)
{
    switch (outIndex)
    {
    case kOutPreset:
        if (m_programCount < 1)
            return "PRESET no programs";
        return FormatString("PRESET prog=%d/%d total=%d", m_currentProgram, m_programCount - 1,
                            m_programCount);
    case kOutName:
        return GetCurrentProgramName();
    case kOutNames:
    {
        CString all;
        for (int i = 0; i < m_programCount; ++i)
        {
            if (i)
                all += "\r\n";
            all += GetProgramName(i);
        }
        return all;
    }
    default:
        return CString();
    }
}

void CInstPresetManager::R2L_PresetFloatAutomation(int parameterIndex, float value, int)
{
    if (parameterIndex >= 0 && parameterIndex < m_parameterCount)
        if (CSynth* engine = GetSynth())
            engine->AutomateHostParameter(parameterIndex, value);
}

void CInstPresetManager::R2L_PresetFloatAutomationRecording(int parameterIndex, int state, int)
{
    if (parameterIndex >= 0 && parameterIndex < m_parameterCount)
        if (CSynth* engine = GetSynth())
            engine->HostBeginEndEdit(parameterIndex, state != 0);
}

// ---- host chunk ----

int32_t CInstPresetManager::GetChunk(bool currentOnly, void** data)
{
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store);
        WriteChunkVersionTag(ar, GetOwnChunkVersion());
        PresetNameList names;
        if (currentOnly)
            names.push_back(GetCurrentProgramName());
        else
            for (int i = 0; i < m_programCount; ++i)
                names.push_back(GetProgramName(i));
        WritePresetChunk(ar, names, currentOnly, true);
        ar.Close();
    }
    m_chunk = file.Detach();
    if (data)
        *data = m_chunk.data();
    return static_cast<int32_t>(m_chunk.size());
}

bool CInstPresetManager::SetChunk(const void* data, int32_t size, bool currentOnly)
{
    CSynth* engine = GetSynth();
    if (engine)
        engine->HoldRedraws();
    const int fallback = m_currentProgram;
    int program = fallback;
    bool applied = false;
    {
        // The lock is released however the read ends: a block waiting on the audio thread
        // always gets it back.
        std::optional<EngineLock> lock;
        if (engine)
            lock.emplace();
        applied = ApplyChunk(data, size, currentOnly, program);
    }
    if (!applied)
        program = fallback;
    if (engine)
    {
        SetProgram(program, true, true);
        TriggerOutput(kOutNames, NewStamp());
        if (applied)
        {
            TriggerOutput(kOutVersion, NewStamp());
            TriggerOutput(kOutApplied, NewStamp());
        }
        else
            TriggerOutput(kOutRefused, NewStamp());
        engine->ReleaseRedraws();
        engine->RedrawItem(nullptr, false, nullptr, true, false);
    }
    return applied;
}

bool CInstPresetManager::ApplyChunk(const void* data, int32_t size, bool currentOnly, int& program)
{
    const int32_t own = GetOwnChunkVersion();
    CInstInput* lowIn = GetInput(kInLowVersion);
    const int32_t low = std::max(lowIn ? lowIn->R2L_GetInt(NewStamp()) : 0, 0);
    const int32_t high = IsLinked(this, kInHighVersion)
                             ? std::max(low, GetInput(kInHighVersion)->R2L_GetInt(NewStamp()))
                             : std::numeric_limits<int32_t>::max();
    m_chunkVersion = 0;
    if (!data || size <= 0)
        return false;
    try
    {
        CMemFile file(data, static_cast<size_t>(size));
        CArchive ar(&file, CArchive::load);
        int32_t version = 0;
        const bool tagged = ReadChunkVersionTag(ar, version);
        if (tagged && (version < low || version > high) && version != own)
            return false;
        PresetNameList names;
        const int selected = ReadPresetChunk(ar, names, currentOnly);
        if (selected < 0)
            return false;
        // Names go only to programs the manager has (the reader checked the count).
        if (currentOnly && !names.empty())
        {
            if (m_currentProgram >= 0 && m_currentProgram < std::max(m_programCount, 1))
                SetProgramName(m_currentProgram, names[0]);
        }
        else if (!currentOnly)
            for (size_t i = 0; i < names.size(); ++i)
                SetProgramName(static_cast<int>(i), names[i]);
        program = currentOnly ? m_currentProgram : selected;
        m_chunkVersion = tagged ? version : 0;
        return true;
    }
    catch (const CArchiveException&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        // Memory ran out while the chunk was read: it is refused like a damaged one.
        return false;
    }
}
