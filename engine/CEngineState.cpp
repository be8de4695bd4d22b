// The engine state: trigger-limit application, the shared-library map (dlopen handles), timer
// callbacks and the playing state.
#include "engine/CEngineState.h"

#include "platform/app/CAppSettings.h"

#include "engine/CSynth.h"
#include "engine/EngineSettings.h"
#include "platform/app/RunMode.h"
#include "platform/files/PathUtils.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <algorithm>
#include <ctime>
#include <dlfcn.h>

namespace link_limits
{
std::atomic<int32_t> g_recursionLimit{20};
std::atomic<int32_t> g_recursionMargin{1};
} // namespace link_limits

namespace
{
CEngineState::DllFreedHandler g_dllFreedHandler = nullptr;

// The folder of the library this code is in: the plugin's folder in run modes 1 and 2.
CString GetOwnLibraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetOwnLibraryFolder), &info) == 0 || !info.dli_fname)
        return CString();
    return GetFolderOfPath(CString(info.dli_fname));
}

void* OpenLibrary(const CString& path)
{
    return path.IsEmpty() ? nullptr : dlopen(path.GetString(), RTLD_NOW);
}

void CallDllFreedHandler(CInstCustom* module, const CString& dllName)
{
    CModuleContents* contents = module->m_pContents;
    if (!contents)
        return;
    for (CInst* component : contents->m_components)
    {
        if (!component)
            continue;
        if (component->GetTypeId() == 1070 && g_dllFreedHandler)
            g_dllFreedHandler(component, dllName);
        if (component->IsModule())
            CallDllFreedHandler(static_cast<CInstCustom*>(component), dllName);
    }
}
} // namespace

CEngineState::CEngineState()
{
    ApplyTriggerLimit();
}

CEngineState::~CEngineState()
{
    for (auto& entry : m_loadedDlls)
        if (entry.second)
            dlclose(entry.second);
}

void CEngineState::ApplyLinkLimits(int value)
{
    const TriggerLimits limits = TriggerLimitsForSetting(value);
    link_limits::g_recursionLimit.store(limits.limit, std::memory_order_relaxed);
    link_limits::g_recursionMargin.store(limits.margin, std::memory_order_relaxed);
}

void CEngineState::ApplyTriggerLimit()
{
    m_triggerLimit = engine_settings::GetTriggerLimit();
    ApplyLinkLimits(m_triggerLimit);
    m_programChange = false;
    m_loading = false;
    m_panelBuilding = false;
    m_voicesReleased = false;
    m_playing = false;
    m_pEditorNavigationA = nullptr;
    m_pEditorNavigationB = nullptr;
    m_pEditorNavigationObject = nullptr;
    m_editorNavigationCounter = 0;
    m_loadTime = static_cast<int64_t>(std::time(nullptr));
}

void CEngineState::SetTriggerLimit(int value)
{
    m_triggerLimit = value;
    ApplyLinkLimits(value);
}

void*& CEngineState::FindOrInsertDll(const CString& name)
{
    return m_loadedDlls[name];
}

void* CEngineState::GetDllProc(const CString& dllName, const CString& procName, bool* loaded)
{
    void* handle = nullptr;
    auto found = m_loadedDlls.find(dllName);
    if (found != m_loadedDlls.end())
        handle = found->second;
    else
    {
        handle = OpenLibrary(dllName);
        if (!handle && IsExportedRunMode())
            handle = OpenLibrary(AddTrailingBackslash(GetOwnLibraryFolder()) +
                                 GetFileNameOfPath(dllName));
        if (handle)
            m_loadedDlls[dllName] = handle;
    }
    if (loaded)
        *loaded = handle != nullptr;
    if (!handle)
        return nullptr;
    // Libraries mapped from memory register their exports with the in-memory loader, which
    // answers through the same handle once it exists.
    return dlsym(handle, procName.GetString());
}

bool CEngineState::FreeDll(const CString& dllName, CSynth* engine)
{
    if (IsExportedRunMode())
        return false;
    auto found = m_loadedDlls.find(dllName);
    if (found != m_loadedDlls.end())
    {
        if (found->second)
            dlclose(found->second);
        m_loadedDlls.erase(found);
    }
    if (engine && engine->GetRootModule())
        CallDllFreedHandler(engine->GetRootModule(), dllName);
    return false;
}

void CEngineState::SetDllFreedHandler(DllFreedHandler handler)
{
    g_dllFreedHandler = handler;
}

bool CEngineState::FileExistsWithFallback(const CString& path)
{
    if (FileExists(path))
        return true;
    return IsExportedRunMode() && FileExists(GetFileNameOfPath(path));
}

bool CEngineState::ProbeDllExport(const CString& path, const CString& procName)
{
    void* handle = OpenLibrary(path);
    if (!handle && IsExportedRunMode())
        handle = OpenLibrary(GetFileNameOfPath(path));
    if (!handle)
        return false;
    const bool found = dlsym(handle, procName.GetString()) != nullptr;
    dlclose(handle);
    return found;
}

bool CEngineState::AddTimerCallback(ITimerCallback* callback)
{
    if (!callback)
        return false;
    std::lock_guard lock(m_callbackMutex);
    m_timerCallbacks.push_back(callback);
    return true;
}

bool CEngineState::RemoveTimerCallback(ITimerCallback* callback)
{
    if (!callback)
        return false;
    std::lock_guard lock(m_callbackMutex);
    std::erase(m_timerCallbacks, callback);
    return true;
}

void CEngineState::PollTimerCallbacks()
{
    std::lock_guard lock(m_callbackMutex);
    for (size_t i = 0; i < m_timerCallbacks.size();)
    {
        if (m_timerCallbacks[i]->OnTimerCallback())
            m_timerCallbacks.erase(m_timerCallbacks.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void CEngineState::SetPlaying(bool playing)
{
    EngineLock lock;
    if (playing == m_playing)
        return;
    m_playing = playing;
    m_voicesReleased = false;
    for (IPlayingStateListener* listener : m_playingListeners)
        listener->OnPlayingChanged(playing);
}

void CEngineState::NotifyPlayingListeners()
{
    EngineLock lock;
    for (IPlayingStateListener* listener : m_playingListeners)
        listener->UpdatePlayingState();
}

void CEngineState::AddPlayingListener(IPlayingStateListener* listener)
{
    if (listener && std::find(m_playingListeners.begin(), m_playingListeners.end(), listener) ==
                        m_playingListeners.end())
        m_playingListeners.push_back(listener);
}

void CEngineState::RemovePlayingListener(IPlayingStateListener* listener)
{
    std::erase(m_playingListeners, listener);
}
