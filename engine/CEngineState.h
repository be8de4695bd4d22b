// CEngineState: per-engine state and small services that the engine creates and owns: the
// trigger-limit mode (how triggers are stamped and how deep they may recurse through a link),
// the map of shared libraries components load by name, the timer callbacks edit components
// register to be polled, the host's playing state with its listeners, the redraw-request
// mutex and flags the engine, the editor and some components share.
//
// The link recursion limit L and margin M are one pair for the whole process (last applied
// wins): "Trigger Limit" 1 gives L = 1000, M = 10; every other value gives L = 20, M = 1.
#pragma once

#include "platform/dll/MemoryDll.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CString.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class CInst;
class CSynth;

// Edit components that need polling (answer true when they no longer do).
class ITimerCallback
{
  public:
    virtual ~ITimerCallback() = default;
    virtual bool OnTimerCallback() = 0;
};

// A component told when the host's playing state changes (the is-playing component).
class IPlayingStateListener
{
  public:
    virtual ~IPlayingStateListener() = default;
    // The state changed: mark the update pending and post the new state (2 playing, 0 stopped)
    // to the listener's second output through its engine.
    virtual void OnPlayingChanged(bool playing) = 0;
    // The engine released all voices: update now.
    virtual void UpdatePlayingState() = 0;
};

// Hidden: every hop reads them, and a hidden variable is read straight from its address instead
// of through the global offset table (one load fewer; the library is one linked unit, and the
// plugin exports none of its symbols anyway).
namespace link_limits
{
extern std::atomic<int32_t> g_recursionLimit;
extern std::atomic<int32_t> g_recursionMargin;
// L - 1, kept with L: the depth below which a trigger or pull through a link changes no flag
// and cannot be cut off (a hop's quick test is one comparison).
extern std::atomic<int32_t> g_quietDepthBound;
} // namespace link_limits

inline int32_t GetLinkRecursionLimit()
{
    return link_limits::g_recursionLimit.load(std::memory_order_relaxed);
}
inline int32_t GetLinkRecursionMargin()
{
    return link_limits::g_recursionMargin.load(std::memory_order_relaxed);
}
// A link whose depth count is below this, with its flag clear, takes a trigger or a pull one
// level deeper without reaching the limit (depth + 1 < L).
inline int32_t GetLinkQuietDepthBound()
{
    return link_limits::g_quietDepthBound.load(std::memory_order_relaxed);
}

// A library of the loaded-DLL map: one the dynamic loader opened (an ELF shared object), or a
// Windows DLL image mapped from memory (its functions follow the Windows x64 convention).
struct LoadedDll
{
    void* native = nullptr;
    MemoryDllPtr memory;
    bool IsLoaded() const { return native || memory; }
};

class CEngineState
{
  public:
    CEngineState();
    ~CEngineState();
    CEngineState(const CEngineState&) = delete;
    CEngineState& operator=(const CEngineState&) = delete;

    // Takes "Trigger Limit" from the settings and applies it; clears the flags and the editor
    // navigation state; records the load time.
    void ApplyTriggerLimit();
    void SetTriggerLimit(int value);
    int32_t GetTriggerLimit() const { return m_triggerLimit; }
    // The process-wide pair for a value: 1 gives 1000/10, anything else 20/1.
    static void ApplyLinkLimits(int value);

    // ---- shared libraries ----
    // A library name resolves only this way, never through the current folder: '\\' counts
    // as '/'; a bare file name goes to the dynamic loader's own search (LD_LIBRARY_PATH, the
    // cache, the system folders); an absolute path is opened as it is (a file starting with
    // "MZ" is mapped from memory, anything else goes to the dynamic loader); a relative path
    // with a folder part is refused. In run modes 1 and 2 a name that does not load is tried
    // once more as the file of the same name in the plugin's own folder.
    LoadedDll& FindOrInsertDll(const CString& name);
    // *windowsCalls (when given) tells whether the function follows the Windows convention.
    // An inert engine opens no library: null, *loaded false.
    void* GetDllProc(const CString& dllName, const CString& procName, bool* loaded,
                     bool* windowsCalls = nullptr);
    bool FreeDll(const CString& dllName, CSynth* engine);
    static bool FileExistsWithFallback(const CString& path);
    static bool ProbeDllExport(const CString& path, const CString& procName);
    // Run for every external-DLL component (type 1070) whose library FreeDll released; that
    // component's class installs it.
    using DllFreedHandler = void (*)(CInst* component, const CString& dllName);
    static void SetDllFreedHandler(DllFreedHandler handler);
    // The DLLs of the plugin's archive, shared with the start-up state and every other engine
    // of the plugin file, so none is unmapped while this engine lives. They are deferred
    // handles: each is mapped from memory at the first lookup of one of its functions
    // (GetDllProc), not here. Each one present (not an image that would not map) also enters
    // the loaded-DLL map under its entry name.
    void SetEmbeddedDlls(const EmbeddedDllMap& dlls);
    const EmbeddedDllMap& GetEmbeddedDlls() const { return m_embeddedDlls; }

    // ---- timer callbacks ----
    bool AddTimerCallback(ITimerCallback* callback);
    bool RemoveTimerCallback(ITimerCallback* callback);
    void PollTimerCallbacks();

    // ---- playing state ----
    void SetPlaying(bool playing);
    void NotifyPlayingListeners();
    void AddPlayingListener(IPlayingStateListener* listener);
    void RemovePlayingListener(IPlayingStateListener* listener);
    bool IsPlaying() const { return m_playing; }

    bool m_programChange = false;
    int32_t m_triggerLimit = 1000;
    std::recursive_mutex m_redrawRequestMutex;
    // Read by redraw requests from any thread while the UI thread loads.
    std::atomic<bool> m_loading{false};
    std::vector<IPlayingStateListener*> m_playingListeners;
    bool m_voicesReleased = false;
    // Queued redraw rectangles per view, in grid units of the view; guarded by
    // m_redrawRequestMutex (CSynth::QueueRedraw and DrainRedrawQueue).
    std::map<CInst*, std::vector<Gdiplus::RectF>> m_redrawRequests;
    // The nodes of drained requests, their lists emptied but keeping their capacity, under the
    // same mutex: a request for a view not queued takes one (its own view's first) instead of
    // allocating, so requests from the audio thread allocate nothing once the queue has grown.
    std::map<CInst*, std::vector<Gdiplus::RectF>> m_spareRedrawRequests;
    bool m_panelBuilding = false;
    CInst* m_pEditorNavigationA = nullptr;
    CInst* m_pEditorNavigationB = nullptr;
    void* m_pEditorNavigationObject = nullptr;
    int32_t m_editorNavigationCounter = 0;
    std::map<CString, LoadedDll> m_loadedDlls; // byte-wise order of the names
    EmbeddedDllMap m_embeddedDlls;
    // The editor's kinds list (CSchematicModifier::CollectDistinctKinds) and whether the
    // toolbox shows it as its rows.
    std::vector<CInst*> m_editorSelection;
    bool m_editorSelectionInToolbox = false;
    int64_t m_loadTime = 0;
    std::recursive_mutex m_callbackMutex;
    bool m_playing = false;
    bool m_exportInProgress = false;
    // Inert: the engine's schematic is read, checked and saved but none of its code runs. Its
    // Ruby components start no interpreter and post nothing (they save the state block they
    // read), its library components open, map and call no library. For the engines that only
    // inspect or export a file; set before anything is loaded into the engine.
    bool m_codeInert = false;
    std::vector<ITimerCallback*> m_timerCallbacks;
};
