// The engine state: trigger-limit application, the shared-library map (dlopen handles), timer
// callbacks and the playing state.
#include "engine/CEngineState.h"

#include "platform/app/CAppSettings.h"

#include "engine/CSynth.h"
#include "engine/EngineSettings.h"
#include "platform/app/RunMode.h"
#include "platform/dll/MemoryDllMapping.h"
#include "platform/files/PathUtils.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include "platform/files/WholeFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <string>

namespace link_limits
{
std::atomic<int32_t> g_recursionLimit{20};
std::atomic<int32_t> g_recursionMargin{1};
std::atomic<int32_t> g_quietDepthBound{19};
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

bool StartsWithMz(const std::string& path)
{
    char magic[2] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool mz = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    std::fclose(f);
    return mz;
}

LoadedDll OpenOneLibrary(const CString& name)
{
    LoadedDll dll;
    std::string path = name.Str();
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty())
        return dll;
    if (path.find('/') == std::string::npos)
    {
        dll.native = dlopen(path.c_str(), RTLD_NOW);
        return dll;
    }
    if (path[0] != '/')
        return dll; // relative to the current folder: never
    if (StartsWithMz(path))
    {
        try
        {
            const std::vector<uint8_t> image = kestrune::ReadWholeFile(path);
            dll.memory = ShareMemoryDll(LoadDllFromMemory(image.data(), image.size()));
        }
        catch (const kestrune::FileAccessError&)
        {
        }
        return dll;
    }
    dll.native = dlopen(path.c_str(), RTLD_NOW);
    return dll;
}

LoadedDll OpenLibrary(const CString& name)
{
    // A process that only reads schematics opens no library: opening one runs its code.
    if (!MemoryDllCodeRuns())
        return LoadedDll();
    LoadedDll dll = OpenOneLibrary(name);
    if (!dll.IsLoaded() && IsExportedRunMode())
    {
        const CString folder = GetOwnLibraryFolder();
        if (!folder.IsEmpty())
            dll = OpenOneLibrary(AddTrailingBackslash(folder) + GetFileNameOfPath(name));
    }
    return dll;
}

void CloseLibrary(LoadedDll& dll)
{
    if (dll.native)
        dlclose(dll.native);
    dll.native = nullptr;
    dll.memory.reset();
}

void* FindProc(const LoadedDll& dll, const CString& procName)
{
    if (dll.native)
        return dlsym(dll.native, procName.GetString());
    return GetMemoryDllProc(dll.memory.get(), procName.GetString());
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
        CloseLibrary(entry.second);
}

void CEngineState::ApplyLinkLimits(int value)
{
    const TriggerLimits limits = TriggerLimitsForSetting(value);
    link_limits::g_recursionLimit.store(limits.limit, std::memory_order_relaxed);
    link_limits::g_recursionMargin.store(limits.margin, std::memory_order_relaxed);
    link_limits::g_quietDepthBound.store(limits.limit - 1, std::memory_order_relaxed);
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

LoadedDll& CEngineState::FindOrInsertDll(const CString& name)
{
    return m_loadedDlls[name];
}

void CEngineState::SetEmbeddedDlls(const EmbeddedDllMap& dlls)
{
    m_embeddedDlls = dlls;
    for (const auto& [name, dll] : dlls)
        if (dll)
        {
            LoadedDll& slot = m_loadedDlls[name];
            CloseLibrary(slot);
            slot.memory = dll;
        }
}

void* CEngineState::GetDllProc(const CString& dllName, const CString& procName, bool* loaded,
                               bool* windowsCalls)
{
    LoadedDll dll;
    if (m_codeInert)
    {
        if (loaded)
            *loaded = false;
        if (windowsCalls)
            *windowsCalls = false;
        return nullptr;
    }
    auto found = m_loadedDlls.find(dllName);
    if (found != m_loadedDlls.end())
        dll = found->second;
    else
    {
        dll = OpenLibrary(dllName);
        if (dll.IsLoaded())
            m_loadedDlls[dllName] = dll;
    }
    if (loaded)
        *loaded = dll.IsLoaded();
    if (windowsCalls)
        *windowsCalls = MemoryDllUsesWindowsCalls(dll.memory.get());
    if (!dll.IsLoaded())
        return nullptr;
    return FindProc(dll, procName);
}

bool CEngineState::FreeDll(const CString& dllName, CSynth* engine)
{
    if (IsExportedRunMode())
        return false;
    auto found = m_loadedDlls.find(dllName);
    if (found != m_loadedDlls.end())
    {
        CloseLibrary(found->second);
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
    // The same resolution as the loading, so that "found" never names a file that a load
    // would not open (a relative path would be looked up in the current folder).
    std::string name = path.Str();
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.find('/') == std::string::npos)
    {
        // A bare name: whether the dynamic loader's search finds it.
        LoadedDll dll = OpenLibrary(path);
        const bool found = dll.IsLoaded();
        CloseLibrary(dll);
        return found;
    }
    if (name[0] == '/' && FileExists(CString(name.c_str())))
        return true;
    if (!IsExportedRunMode())
        return false;
    const CString folder = GetOwnLibraryFolder();
    return !folder.IsEmpty() && FileExists(AddTrailingBackslash(folder) + GetFileNameOfPath(path));
}

bool CEngineState::ProbeDllExport(const CString& path, const CString& procName)
{
    LoadedDll dll = OpenLibrary(path);
    const bool found = dll.IsLoaded() && FindProc(dll, procName) != nullptr;
    CloseLibrary(dll);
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
