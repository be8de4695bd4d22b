// CSynth, the engine of one loaded schematic. It owns the root module (the outermost module,
// created by the constructor at grid (10, 10) and deleted first by the destructor), the
// timed-event scheduler, the engine state and the listener lists, and it keeps the counters
// and phase flags the rest of the program tests: the trigger stamp counter, the loading flag,
// the hold-redraw counter, the silence flag. It hands out module ids, keeps the teaching goals
// and their progress display, the per-module export settings and the editor-open components,
// reads the goal list of a saved schematic, and links the schematic to its editor window:
// redraw requests are queued from any thread and drained on the UI side (CSynthRedraw.cpp).
// The stream runner, the MIDI tables and the audio devices are built onto this class in files
// of their own; the constructor and destructor call them at their steps (InitStreams,
// ReleaseStreams, InitMidiTables, ReleaseDevices).
//
// The state lives in private rooms, one per concern (EngineCore, EngineDocument,
// EngineEditorLink, EngineListenerLists, EngineStreamRunner, EngineMidiTables, EngineDevices);
// other files call the operations. Three scoped guards change state for a scope:
// ModuleLoadScope (the loading flag), FanOutScope (a send over several links) and EngineLock.
//
// LockEngine/UnlockEngine: the one recursive engine lock of the process. Lock order: UI lock ->
// engine lock -> redraw mutex -> the engine state's redraw-request mutex.
#pragma once

#include "engine/BitmapStore.h"
#include "engine/CEngineState.h"
#include "engine/ISchematicWnd.h"
#include "engine/LoadMeter.h"
#include "engine/MidiDeviceTables.h"
#include "platform/app/CAppSettings.h"
#include "platform/audio/AudioDevices.h"
#include "platform/gdiplus/GdiPlusTypes.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CStringArray.h"
#include "platform/midi/MidiDevices.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CArchive;
class CInst;
class CInstCustom;
class CSoundProcess;
class CTimedEventBase;
class IValueReceiver;
class IAboutToCloseListener;
class IAfterLoadListener;
class IAudioDeviceListener;
class ISampleRateListener;
class IMainSoundProcessListener;
class IMidiInputListener;
class IMidiOutputListener;
class IPreCompileListener;
class IBufferedInput;
class IStreamEndPoint;
class IPolyStreamStartPoint;
struct SchematicCounts;
struct EngineHeaderValues;
struct StreamCodeBuffer;
class StreamTypeBatch;
class TimedEventScheduler;
class IStreamOutputDevice;
class IHostVoices;
namespace kestrune
{
class ExecutableBuffer;
}

void LockEngine();
void UnlockEngine();
// Waits at most ms for the engine lock; true when it is now held.
bool TryLockEngineFor(int ms);
// Whether the calling thread holds the engine lock.
bool EngineLockHeldHere();
// Holds the engine lock for a scope.
struct EngineLock
{
    EngineLock() { LockEngine(); }
    ~EngineLock() { UnlockEngine(); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
};

// The load or save progress counter a component record honours.
class IProgressCounter
{
  public:
    virtual ~IProgressCounter() = default;
    virtual bool IsCancelled() = 0;
    virtual void Step(bool pumpMessages) = 0;
};

// Where the events a component defers go in place of the scheduler (a test's seam); it takes
// ownership.
class IDeferredEvents
{
  public:
    virtual ~IDeferredEvents() = default;
    virtual void DeferEvent(CTimedEventBase* event) = 0;
};

// A teaching goal as the engine's goal list sees it (the teaching-goal components implement it).
class ITeachingGoal
{
  public:
    virtual ~ITeachingGoal() = default;
    virtual CString GetGoalCaption() = 0;
    virtual bool IsGoalCompleted() = 0;
    virtual void ClearGoalCompleted() = 0;
    // Whole seconds from the engine state's load time to the completion.
    virtual int32_t GetCompletionSeconds() = 0;
};

// The schematic's one display of goal progress (the goal progress component implements it).
class IGoalProgress
{
  public:
    virtual ~IGoalProgress() = default;
    // Goals were added, removed or completed: show the new numbers.
    virtual void Update() = 0;
};

// ---- the engine's rooms ----
// CSynth keeps its state in the rooms below, one per concern; the rooms are private to the
// engine. The engine root's own files and the tests reach them through CSynthRooms
// (engine/CSynthRooms.h); every other file calls CSynth's operations.

// The root: the root module, the scheduler, the engine state, the counters and phase flags.
struct EngineCore
{
    // Taken by the audio thread, the UI side and the host's threads, with or without the engine
    // lock. A stamp only has to differ from the stamps before it: it publishes no data (what it
    // marks is guarded by the engine lock), so relaxed read-modify-writes are enough.
    std::atomic<uint32_t> m_stampCounter{0};
    // Sends over two or more links in progress (FanOutScope).
    int32_t m_fanOutDepth = 0;
    std::recursive_mutex m_thirdMutex;
    CEngineState* m_pEngineState = nullptr; // owned
    bool m_loadingContents = false;
    // Set while a plugin's schematic is read (ModuleLoadScope).
    bool m_loadingPlugin = false;
    std::vector<CInst*> m_relinkList;
    bool m_shuttingDown = false;          // the closing flag: set at the start of destruction
    CInstCustom* m_pRootModule = nullptr; // owned
    IDeferredEvents* m_pDeferredEvents = nullptr;
    TimedEventScheduler* m_pScheduler = nullptr; // owned
};

// The document: path and format version, module ids, export settings, teaching goals, the
// progress counter of a load or save and the bitmap store.
struct EngineDocument
{
    std::map<CInstCustom*, AppExportSettings> m_exeExportSettings;
    std::map<CInstCustom*, VstExportSettings> m_vstExportSettings;
    bool m_modified = false;
    CString m_schematicPath;
    int16_t m_fileVersion = 0; // the current format version, set by the constructor
    int16_t m_nextModuleId = 1;
    bool m_moduleIdsWrapped = false;
    IGoalProgress* m_pGoalProgress = nullptr;
    std::vector<ITeachingGoal*> m_goals;
    IProgressCounter* m_pProgress = nullptr;
    // The images of the bitmap components; destroyed after the root module, whose
    // components release their entries.
    BitmapStore m_bitmapStore;
};

// The editor link: the editor window, the editor-open state, the viewed module, the queued
// whole-view redraws, the mouse captures and the redraw hold.
struct EngineEditorLink
{
    ISchematicWnd* m_pEditorWindow = nullptr; // not owned
    bool m_editorOpen = true;
    std::vector<CInst*> m_editorOpenComponents;
    // Views queued for a whole redraw; guarded by the engine state's redraw-request mutex.
    std::set<CInst*> m_wholeViewRedraws;
    // Drained nodes of that set, reused as the engine state's spare redraw requests are.
    std::set<CInst*> m_spareWholeViewRedraws;
    bool m_drawingSuspended = false;
    bool m_panelPainting = false;
    bool m_dragPainting = false;
    std::vector<CInst*> m_mouseCaptureList;
    CInst* m_pMouseCaptureComponent = nullptr;
    int32_t m_holdRedrawCount = 0;
    // The stream-type updates held during a batch of link changes; made at the first hold.
    std::unique_ptr<StreamTypeBatch> m_pStreamTypes;
    CInstCustom* m_pViewedModule = nullptr; // the module the editor shows
    CInst* m_pActiveModuleGui = nullptr;    // the module GUI that last had a schematic mouse event
    // Orders ticks against redraws; taken after the engine lock, never before it.
    std::recursive_mutex m_redrawMutex;
    // Cleared while a plugin header is read, set again after the plugin's load: module GUIs
    // tell their panels about view-area changes only while it is set.
    bool m_loaded = true;
    // The editor window's host interface for in-place controls; null while no editor window
    // shows the schematic (module GUIs then answer no window area of their own).
    class ISchematicControlParent* m_pSchematicControlParent = nullptr;
};

// The listener and component lists. Buffered inputs, stream end points, voice processes and
// plugin bridges change under the engine lock: the audio thread walks those lists.
struct EngineListenerLists
{
    std::vector<IValueReceiver*> m_valueReceivers;
    std::vector<IAboutToCloseListener*> m_aboutToCloseListeners;
    std::vector<IAfterLoadListener*> m_afterLoadListeners;
    std::vector<IAudioDeviceListener*> m_audioDeviceListeners;
    std::vector<ISampleRateListener*> m_sampleRateListeners;
    std::vector<IMainSoundProcessListener*> m_mainSoundProcessListeners;
    std::vector<IMidiInputListener*> m_midiInputListeners;
    std::vector<IMidiOutputListener*> m_midiOutputListeners;
    std::vector<IPreCompileListener*> m_preCompileListeners;
    std::vector<IBufferedInput*> m_bufferedInputs;
    std::vector<IStreamEndPoint*> m_streamEndPoints;
    std::vector<IPolyStreamStartPoint*> m_polyStreamStartPoints;
    std::vector<class IPolyStreamEndPoint*> m_polyStreamEndPoints;
    std::vector<CInst*> m_keyDownComponents;
    std::vector<CInst*> m_keyUpComponents;
    std::vector<CSoundProcess*> m_voiceSoundProcesses;
    std::vector<CInst*> m_vstInputs;
    std::vector<CInst*> m_vstOutputs;
    std::vector<CInst*> m_presetManagers;
    // Every wireless sender of the schematic, in registration order (schematic/CInstWirelessOut.h;
    // the code is in schematic/CInstWirelessSearch.cpp).
    std::vector<class CInstWirelessOut*> m_wirelessOuts;
};

// The stream runner: the code buffers, the main sound process, the output cells, the block
// counters, the rebuild and preset-change state, the crash state and the host callbacks.
struct EngineStreamRunner
{
    // The code buffers, their sizes and the main sound process are replaced only by compiles,
    // which hold the engine lock, and read by the block, which holds it from start to end
    // (ProcessBlock): a buffer is never freed while a block runs it.
    kestrune::ExecutableBuffer* m_pStreamCode = nullptr; // per-sample code
    int32_t m_streamCodeSize = 0;
    // The routines the block runner calls before and after a run of the per-sample code
    // (offsets into it), -1 for none (code/asm/StreamCodeOptimiser.h).
    int32_t m_streamEnter = -1;
    int32_t m_streamLeave = -1;
    // The per-sample code does nothing per sample: the compile put nothing between the glue
    // entry and exit (a schematic without stream code), or it left only the return. The block
    // runner then does what the per-sample loop would do around such code without calling it.
    bool m_streamCodeIdle = true;
    // The stamp of the compile that made the per-sample code, -1 while it is only a return (the
    // poly end points whose routine that compile emitted may run their voices ahead).
    int64_t m_streamCodeStamp = -1;
    // The per-sample code with every replacement stretch in its second form (the poly end
    // points' routines taking up their voices' sums), its routines and how many stretches it
    // replaced; null when the code has none or the copy could not be made.
    kestrune::ExecutableBuffer* m_pAheadCode = nullptr;
    int32_t m_aheadCodeSize = 0;
    int32_t m_aheadEnter = -1;
    int32_t m_aheadLeave = -1;
    int m_aheadForms = 0;
    int64_t m_aheadCodeRuns = 0;                       // runs of that copy (tests and benchmarks)
    kestrune::ExecutableBuffer* m_pInitCode = nullptr; // initialisation code
    int32_t m_initCodeSize = 0;
    CSoundProcess* m_pMainSoundProcess = nullptr;
    std::vector<float*> m_outputCells;     // per plugin output; null for an output without data
    std::vector<const float*> m_readCells; // the same, a zero cell in place of null
    int32_t m_sampleCounter = 0;
    int32_t m_framePosition = 0;
    double m_beatsPerSample = 0.0;
    bool m_silenced = false;
    bool m_allocatingOffsets = false;
    // A component of the current compile had no offset to give (or take): its code may hold a
    // made-up offset, so the compiled code must not run. Cleared when a compile begins.
    bool m_streamCompileFailed = false;
    bool m_noRebuild = false;
    bool m_noEditRebuild = false;
    int32_t m_lastRelinkStamp = -1;
    int32_t m_presetChangeCount = 0;
    bool m_streamCodeCrashed = false;     // this engine's code faulted: it is not run again
    const void* m_pCrashedCode = nullptr; // the buffer that faulted, until a compile replaces it
    CString m_crashReport;
    std::recursive_mutex m_transportMutex;
    // Host requests (5 before a batch preset change, 6 after it, 0 update display).
    intptr_t (*m_pHostCallback)(void* user, int32_t request, void* data) = nullptr;
    void* m_pHostUserData = nullptr;
    intptr_t (*m_pFLHostCallback)(void* user, int32_t request, void* data) = nullptr;
    void* m_pFLHostUserData = nullptr;
    // The compile that serves the device paths: the device-less output, else the running
    // ASIO output, else the running DirectSound output; null while none of them exists.
    IStreamOutputDevice* m_pStreamOutputDevice = nullptr;
};

// The MIDI tables: the device tables, the host MIDI bridges and the computer-keyboard state.
struct EngineMidiTables
{
    MidiDeviceTable<IMidiInputListener> m_midiInTable;
    MidiDeviceTable<IMidiOutputListener> m_midiOutTable;
    // Held while an input entry's listener changes and while a message is handed to it, so a
    // listener that was released gets no message afterwards.
    mutable std::recursive_mutex m_midiInTableMutex;
    CInst* m_pMidiVstInput = nullptr;  // type 6, in the root module
    CInst* m_pMidiVstOutput = nullptr; // type 331, in the root module
    // The cross-cast of m_pMidiVstInput, made once for the component it was made for: a cast
    // per host message cost more than the rest of its delivery.
    CInst* m_pHostMidiInputOf = nullptr;
    IHostMidiInput* m_pHostMidiInput = nullptr;
    uint8_t m_keyState[256] = {};
};

// The audio devices: the device selectors, the device-less output, the load meter and the
// sample rate.
struct EngineDevices
{
    int32_t m_sampleRate = 44100;
    IAsioInputSelector* m_pAsioInSelector = nullptr;
    IAsioOutputSelector* m_pAsioOutSelector = nullptr;
    IDirectSoundOutputSelector* m_pDirectSoundOutSelector = nullptr;
    IDirectSoundInputSelector* m_pDirectSoundInSelector = nullptr;
    IAudioStreamSource* m_pDevicelessOutput = nullptr;
    // The FL Studio host side: the component its host fills with audio and the one it drives
    // with its voices (each one pointer; null while none exists).
    CInst* m_pHostAudioInput = nullptr;
    IHostVoices* m_pHostVoices = nullptr;
    LoadMeter m_loadMeter;
};

class CSynth : public CObject, public IMIDIInReceiver
{
  public:
    CSynth();
    // The engine of an exported plugin: the header's values are in place before the first
    // compile, which the constructor runs and whose buffers their code size sizes.
    explicit CSynth(const EngineHeaderValues& header);
    ~CSynth() override;
    const char* GetRuntimeClassName() const override { return "CSynth"; }
    CSynth(const CSynth&) = delete;
    CSynth& operator=(const CSynth&) = delete;

    // Increments the stamp counter and answers the new value.
    uint32_t NewStamp()
    {
        return m_core.m_stampCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    CEngineState* GetEngineState() const { return m_core.m_pEngineState; }
    // Whether none of the schematic's code may run here (CEngineState::m_codeInert).
    bool IsCodeInert() const { return m_core.m_pEngineState->m_codeInert; }
    void SetCodeInert(bool inert) { m_core.m_pEngineState->m_codeInert = inert; }
    // What a component defers to an event of its own (the MIDI it handles after the delivery
    // that brought it): onto the scheduler's event heap, due now, so the pass that is
    // delivering (a block's or the clock's) delivers it next, in posting order, whatever the
    // render speed and whether or not an editor window exists. The trigger heap, which only
    // the window drains, keeps what the UI side defers. To the seam when one is set.
    void DeferEvent(CTimedEventBase* event);
    double GetSchedulerTime() const;
    TimedEventScheduler* GetScheduler() const { return m_core.m_pScheduler; }
    // The scheduler takes ownership.
    void PostTimedEvent(CTimedEventBase* event);
    void PostTimedTrigger(CTimedEventBase* event);
    // Removes the events aimed at a component that goes away, or at one of its outputs, and
    // for a module also those aimed at anything inside it (one pass over the queue); each is
    // handed off as discarded.
    void CancelTimedEvents(CInst* component);
    void SetBeatsPerSample(double beatsPerSample);
    float GetSampleRate() const { return static_cast<float>(m_devices.m_sampleRate); }

    // ---- the engine root ----
    CInstCustom* GetRootModule() const { return m_core.m_pRootModule; }
    // The closing flag: set at the start of destruction.
    bool IsShuttingDown() const { return m_core.m_shuttingDown; }
    // Set while a plugin's schematic is read (ModuleLoadScope).
    bool IsLoadingPlugin() const { return m_core.m_loadingPlugin; }
    // Components that relink their streams once the plugin's load is over.
    void QueueForRelink(CInst* component) { m_core.m_relinkList.push_back(component); }
    void ForgetRelink(CInst* component); // every equal entry
    // True inside a send over two or more links (FanOutScope).
    bool IsFanningOut() const { return m_core.m_fanOutDepth > 0; }
    // The engine mutex the input connectors hold around a value change.
    void LockThirdMutex() { m_core.m_thirdMutex.lock(); }
    void UnlockThirdMutex() { m_core.m_thirdMutex.unlock(); }

    // ---- what the plugin object sets while it reads its schematic ----
    // The plugin's host requests (engine/CSynthStreams.cpp, SendHostRequest) go to `callback`
    // with `user` as its first argument.
    void SetHostCallback(intptr_t (*callback)(void* user, int32_t request, void* data), void* user);
    void SetLoaded(bool loaded) { m_editor.m_loaded = loaded; }
    void SetLoadingContents(bool loading) { m_core.m_loadingContents = loading; }
    bool IsLoadingContents() const { return m_core.m_loadingContents; }
    // While set, RebuildStreams does nothing.
    void SetNoStreamRebuild(bool noRebuild) { m_runner.m_noRebuild = noRebuild; }
    bool IsStreamRebuildHeld() const { return m_runner.m_noRebuild; }
    void SetSchematicPath(const CString& path) { m_document.m_schematicPath = path; }
    const CString& GetSchematicPath() const { return m_document.m_schematicPath; }
    // The host's position of the block's first frame (the per-block time information).
    void SetFramePosition(int32_t position) { m_runner.m_framePosition = position; }
    // Every component queued with QueueForRelink relinks its stream inputs; the queue empties.
    void RelinkQueuedComponents();

    // ---- the load or save progress counter ----
    void SetProgressCounter(IProgressCounter* progress) { m_document.m_pProgress = progress; }
    IProgressCounter* GetProgressCounter() const { return m_document.m_pProgress; }
    // True when the counter was cancelled; else it advances by one step. False without one.
    bool StepProgress(bool pumpMessages);
    bool IsProgressCancelled() const;

    // ---- the editor link ----
    ISchematicWnd* GetEditorWindow() const { return m_editor.m_pEditorWindow; }
    // The editor host sets the window it shows the schematic in, and clears it (null).
    void SetEditorWindow(ISchematicWnd* window) { m_editor.m_pEditorWindow = window; }
    // Set while a front panel is painted: modules then leave out their decorations.
    bool IsPanelPainting() const { return m_editor.m_panelPainting; }
    void SetPanelPainting(bool on) { m_editor.m_panelPainting = on; }
    // Set while the schematic is painted during a drag: module GUIs reuse their caches.
    bool IsDragPainting() const { return m_editor.m_dragPainting; }
    void SetDragPainting(bool on) { m_editor.m_dragPainting = on; }
    CInstCustom* GetViewedModule() const { return m_editor.m_pViewedModule; }
    // The module GUI that last had a schematic mouse event.
    CInst* GetActiveModuleGui() const { return m_editor.m_pActiveModuleGui; }
    void SetActiveModuleGui(CInst* moduleGui) { m_editor.m_pActiveModuleGui = moduleGui; }
    // Clears it when it is moduleGui (a module GUI that goes away).
    void ForgetActiveModuleGui(CInst* moduleGui);
    class ISchematicControlParent* GetSchematicControlParent() const
    {
        return m_editor.m_pSchematicControlParent;
    }
    // The editor window sets itself while it shows this engine.
    void SetSchematicControlParent(class ISchematicControlParent* parent)
    {
        m_editor.m_pSchematicControlParent = parent;
    }
    // Cleared while a plugin header is read, set again after the plugin's load: module GUIs
    // tell their panels about view-area changes only while it is set.
    bool IsLoaded() const { return m_editor.m_loaded; }
    // Redraws wait while the hold count is above 0.
    int32_t GetHoldRedrawCount() const { return m_editor.m_holdRedrawCount; }
    void HoldRedraws() { ++m_editor.m_holdRedrawCount; }
    void ReleaseRedraws() { --m_editor.m_holdRedrawCount; }
    // While held, link changes note their stream-type updates and the last release sends
    // them, each once (engine/StreamTypeBatch.h). Holds nest.
    void HoldStreamTypeUpdates();
    void ReleaseStreamTypeUpdates();
    // The batch while it is held or being sent; null otherwise.
    StreamTypeBatch* GetStreamTypeBatch() const;
    // Orders ticks against redraws; taken after the engine lock, never before it.
    std::recursive_mutex& RedrawMutex() { return m_editor.m_redrawMutex; }

    // ---- what the block and the device paths ask ----
    // Set while a batch preset change runs and from the start of destruction: blocks are
    // silent.
    bool IsSilenced() const { return m_runner.m_silenced; }
    // Set while a batch preset change holds rebuilds back.
    bool IsRebuildHeld() const { return m_runner.m_noRebuild; }
    // This engine's code faulted: it is not run again.
    bool HasStreamCodeCrashed() const { return m_runner.m_streamCodeCrashed; }
    // Set while the stream end points reserve their data cells.
    bool IsAllocatingOffsets() const { return m_runner.m_allocatingOffsets; }
    // A stream component found no offset: the current compile leaves only a return.
    void FailStreamCompile() { m_runner.m_streamCompileFailed = true; }
    bool HasStreamCompileFailed() const { return m_runner.m_streamCompileFailed; }
    size_t CountPluginOutputs() const { return m_listeners.m_vstOutputs.size(); }
    IDirectSoundOutputSelector* GetDirectSoundOutSelector() const
    {
        return m_devices.m_pDirectSoundOutSelector;
    }

    // ---- module ids, statistics, document ----
    // The next free module id (1 .. 32766); after the counter wrapped, the first id that no
    // module of the root module's tree carries; 0 when every id is taken.
    int16_t AllocateModuleId();
    // Every module of the tree gets module id 0.
    void ClearModuleIds();
    // Zeroes the record, then counts what the flags ask for; answers counts.
    SchematicCounts* CountSchematicItems(SchematicCounts* counts, bool modules, bool primitives,
                                         bool links, bool wireless, bool duplicateIds);
    void SetModified(bool modified);
    // Every preset manager re-reads its program count and inputs, with redraws held.
    void RefreshPresetManagers();
    // The plugin's folder in run modes 1 and 2; else the loaded schematic's folder; else the
    // install folder.
    CString GetSchematicFolder() const;
    // The format version savers write (156 at construction); where it is lower, a saver writes
    // the older layout of its record.
    int16_t GetSchematicWriteVersion() const { return m_document.m_fileVersion; }
    void SetSchematicWriteVersion(int16_t version) { m_document.m_fileVersion = version; }

    // The images of this engine's bitmap components.
    BitmapStore& GetBitmapStore() { return m_document.m_bitmapStore; }
    // Bitmap components save their image as an index into the store while this is set (1 from
    // construction) and the store record is written beside them; the toolbox clears it while
    // it copies a module, so that the copy embeds its images.
    uint8_t m_bSaveBitmapIndexes = 1;

    // ---- per-module export settings (the last export of each module) ----
    const AppExportSettings* FindExeExportSettings(CInstCustom* module) const;
    const VstExportSettings* FindVstExportSettings(CInstCustom* module) const;
    void SetExeExportSettings(CInstCustom* module, const AppExportSettings& settings);
    void SetVstExportSettings(CInstCustom* module, const VstExportSettings& settings);
    void EraseExeExportSettings(CInstCustom* module);
    void EraseVstExportSettings(CInstCustom* module);

    // ---- teaching goals ----
    int CountGoals() const { return static_cast<int>(m_document.m_goals.size()); }
    void AddTeachingGoal(ITeachingGoal* goal);    // unless listed
    void RemoveTeachingGoal(ITeachingGoal* goal); // the first equal entry
    void SetGoalProgress(IGoalProgress* progress);
    void ForgetGoalProgress(IGoalProgress* progress); // only when it is the stored one
    void UpdateGoalProgress();                        // nothing while the engine state loads
    int CountCompletedGoals();
    void ClearCompletedGoals();
    // Per goal its caption, or "Goal<n>" (1-based) when empty; completed goals get
    // ", Completed in hh:mm:ss".
    CStringArray GetGoalTexts();
    // The version word (5001 and above stand for the value minus 5000) and, from version 136
    // on, the goal list: per goal "name,kind", with ",value" for kind 1.
    static CStringArray ReadGoalList(CArchive& ar);
    // The goal list of a schematic file, plain or a zipped document (its first two bytes
    // "PK"). Empty for a missing file, one that cannot be opened, a zip that does not unpack
    // whole, or a stream that ends too early.
    static CStringArray ReadGoalDataFromFile(const CString& path);

    // ---- the editor-open components ----
    void AddEditorOpenComponent(CInst* component);    // appends
    void RemoveEditorOpenComponent(CInst* component); // the first equal entry
    bool IsEditorOpen() const { return m_editor.m_editorOpen; }

    // ---- editor link and redraw requests (CSynthRedraw.cpp) ----
    // Any thread. A rectangle (grid units of the view) that is empty queues the whole view;
    // with merge, it is united into every queued rectangle it overlaps.
    void QueueRedraw(CInst* view, const Gdiplus::RectF& rect, bool merge);
    // Takes the queue and redraws it, under the engine lock (the scheduler's trigger pass).
    void DrainRedrawQueue();
    // A deleted or unregistered view is never drawn, and never asked to release a capture.
    void DropRedrawRequests(CInst* view);
    void RedrawQueuedItem(CInst* view, const Gdiplus::RectF& rect);
    void RedrawItem(CInst* component, bool inArea, const PixelRect* rect, bool refreshNavigator,
                    bool forceNavigator);
    void RedrawItemConnectors(CInst* component, bool arg, bool refreshNavigator);
    int SetViewedModule(CInstCustom* module);
    void ResizeWindowToModuleGui(CInst* moduleGui);
    void CaptureMouseToEditor();
    void ReleaseMouseCapture();
    void AddMouseCapture(CInst* component); // appended, also when listed already
    void ReleaseMouseCaptures();
    // The component that took the mouse last (a script's captureMouse), null for none, and the
    // components that ReleaseMouseCaptures releases.
    void SetMouseCaptureComponent(CInst* component)
    {
        m_editor.m_pMouseCaptureComponent = component;
    }
    CInst* GetMouseCaptureComponent() const { return m_editor.m_pMouseCaptureComponent; }
    const std::vector<CInst*>& GetMouseCaptureList() const { return m_editor.m_mouseCaptureList; }
    // Takes every entry of the component off the list.
    void RemoveMouseCapture(CInst* component)
    {
        std::erase(m_editor.m_mouseCaptureList, component);
    }

    // ---- the stream-code runner as the scheduler's block sees it (engine/CSynthStreams.cpp) ----
    // The block's caller holds the engine lock for all four.
    virtual bool HasStreamCode() const;
    // RunStreamCode(n) for a stretch does what n calls of RunStreamCode(1) do: the scheduler
    // then runs a stretch between two events in one call.
    bool IsStreamCodeIdle() const { return m_runner.m_streamCodeIdle; }
    virtual void RunStreamCode(int frames, float** outputs, int offset, bool playing, bool replace);
    virtual void CheckVoiceSoundProcesses(int frames);
    // Around one run of the per-sample code: the poly end points that can run their voices
    // ahead do (IPolyStreamEndPoint::RunVoicesAhead); false after a fault in voice code, which
    // is recorded as the engine's. *aheadCode tells whether the run may take the per-sample
    // code's copy with the end points' routines in their second form (every end point whose
    // routine has one ran ahead). Then every end point goes back to running them itself.
    bool RunVoicesAhead(int32_t counter, int frames, bool* aheadCode);
    void EndVoicesAhead();
    // How many runs of the per-sample code took that copy.
    int64_t GetAheadCodeRuns() const { return m_runner.m_aheadCodeRuns; }

    bool IsLiveValueReceiver(IValueReceiver* receiver) const;
    void AddValueReceiver(IValueReceiver* receiver);
    void RemoveValueReceiver(IValueReceiver* receiver);

    // ---- listener lists: add appends unless listed, remove takes out the first equal entry ----
    void AddAboutToCloseListener(IAboutToCloseListener* l);
    void RemoveAboutToCloseListener(IAboutToCloseListener* l);
    void AddAfterLoadListener(IAfterLoadListener* l);
    void RemoveAfterLoadListener(IAfterLoadListener* l);
    void AddAudioDeviceListener(IAudioDeviceListener* l);
    void RemoveAudioDeviceListener(IAudioDeviceListener* l);
    void AddSampleRateListener(ISampleRateListener* l);
    void RemoveSampleRateListener(ISampleRateListener* l);
    void AddMainSoundProcessListener(IMainSoundProcessListener* l);
    void RemoveMainSoundProcessListener(IMainSoundProcessListener* l);
    void AddMidiInputListener(IMidiInputListener* l);
    void RemoveMidiInputListener(IMidiInputListener* l);
    void AddMidiOutputListener(IMidiOutputListener* l);
    void RemoveMidiOutputListener(IMidiOutputListener* l);
    void AddPreCompileListener(IPreCompileListener* l);
    void RemovePreCompileListener(IPreCompileListener* l);
    void AddBufferedInput(IBufferedInput* l);
    // Buffered inputs, stream end points, voice processes and plugin bridges change under the
    // engine lock: the audio thread walks those lists.
    void RemoveBufferedInput(IBufferedInput* l);
    void AddStreamEndPoint(IStreamEndPoint* l);
    void RemoveStreamEndPoint(IStreamEndPoint* l);
    void AddPolyStreamStartPoint(IPolyStreamStartPoint* l);
    void RemovePolyStreamStartPoint(IPolyStreamStartPoint* l);
    bool IsPolyStreamStartPoint(IPolyStreamStartPoint* l) const;
    // Every start point lets go of an end point that goes away.
    void ForgetPolyStreamEndPoint(class IPolyStreamEndPoint* endPoint);
    void AddPolyStreamEndPoint(class IPolyStreamEndPoint* c);
    void RemovePolyStreamEndPoint(class IPolyStreamEndPoint* c);
    void AddKeyDownListener(CInst* c);
    void RemoveKeyDownComponent(CInst* c);
    void AddKeyUpListener(CInst* c);
    void RemoveKeyUpComponent(CInst* c);
    void AddVoiceSoundProcess(CSoundProcess* p);
    void RemoveSoundProcess(CSoundProcess* p);
    void AddVstInput(CInst* c);
    void RemoveVstInput(CInst* c);
    void AddVstOutput(CInst* c);
    void RemoveVstOutput(CInst* c);
    // Keeps the first n entries of the plugin-input list (a host that narrows the inputs).
    void TruncatePluginInputs(size_t n);
    // No duplicate test; false for null. Remove takes out every equal entry.
    bool AddPresetManager(CInst* manager);
    bool RemovePresetManager(CInst* manager);

    // ---- notifications, in list order ----
    void NotifyAboutToClose();
    void NotifyAfterLoad();
    void NotifyAudioDeviceListChanged();
    void NotifyAudioStateChanged();
    void NotifySampleRateChanged();
    void NotifyMainSoundProcessChanged();
    void NotifyMidiInDevicesChanged();
    void NotifyMidiOutDevicesChanged();
    // The listeners' slot, then the rebuild (RebuildAfterPreCompile).
    void NotifyPreCompile();
    void NotifyBlockStart(int frames);
    void AllocateStreamEndPointOffsets(uint32_t stamp, int* offset);
    void CompileStreamEndPoints(uint32_t stamp, uint8_t* data, int section, StreamCodeBuffer* code,
                                int* position);
    void InitStreamEndPointData(uint32_t stamp, CSoundProcess* process, int lane);
    void NotifyBeforeBlockEvents(int frames);
    void NotifyAfterBlockEvents(int frames);

    // The about-to-close handshake lets pending timer messages through while a listener delays
    // the close: the pump handles one message and answers false when none is pending. Without
    // one set, the due timers of the window-timer loop run on the calling thread.
    static void SetAboutToCloseMessagePump(std::function<bool()> pumpOne);

    // ---- stream code ----
    // Block processing and the stream-code runner (engine/CSynthStreams.cpp, which says how
    // they fit together). InitStreams belongs to construction, ReleaseStreams to destruction.
    void InitStreams();
    void ReleaseStreams();
    // The host's block: takes the engine lock once for the whole block. ProcessBlockHeld is
    // the same block for a caller that holds the engine lock already (the plugin's sub-blocks).
    void ProcessBlock(float** inputs, float** outputs, int frames, int offset, bool playing,
                      bool replace);
    void ProcessBlockHeld(float** inputs, float** outputs, int frames, int offset, bool playing,
                          bool replace);
    void RunInitCode();
    void RebuildStreams(bool releaseVoices);
    void RecompileStreams(bool releaseVoices);
    void CompilePluginStreams(bool releaseVoices);
    void ReLinkOutputs(uint32_t stamp);
    void RelinkPluginStreams(uint32_t stamp);
    void BuildOutputCells();
    bool ReleaseAllVoices();
    void ClearSilencedFlag() { m_core.m_pEngineState->m_voicesReleased = false; }
    // Above 0 while an uncounted batch preset change runs: the items hold back their notices.
    int32_t GetPresetChangeCount() const { return m_runner.m_presetChangeCount; }
    void BeginPresetChange(bool counted, bool tellHost, bool releaseVoices);
    void EndPresetChange(bool apply, bool redraw, bool precompile);
    void RebuildAfterEdit(bool precompile, bool wireless, bool refreshGui);
    // Rebuilds after the pre-compile listeners had their say, when something plays the code.
    void RebuildAfterPreCompile();
    void ReportStreamCodeCrash();
    CSoundProcess* GetMainSoundProcess() const { return m_runner.m_pMainSoundProcess; }
    // The stamp the next compile passes on (the compile counter as it stands).
    uint32_t GetStampCounter() const
    {
        return m_core.m_stampCounter.load(std::memory_order_relaxed);
    }
    // The report of a crash in the stream code; empty unless one happened.
    const CString& GetCrashReport() const { return m_runner.m_crashReport; }
    LoadMeter& GetLoadMeter() { return m_devices.m_loadMeter; }
    void SendHostRequest(int32_t request);
    // Requests with data to the host (engine/CSynthHostRequests.cpp, codes in
    // engine/HostRequests.h): each goes out only when its callback and user data are set.
    // The plugin's callback in run mode 2 only; true when sent.
    bool SendPluginHostRequest(int32_t request, void* data);
    // The FL Studio callback in run modes 3 and 4 only; true when sent.
    bool SendFLHostRequest(int32_t request, void* data);
    // Run mode 2: the plugin's request 2; run modes 3 and 4: the FL request 7.
    void AutomateHostParameter(int index, float value);
    // Run mode 2: request 9.
    void HostBeginEndEdit(int index, bool begin);
    // Run mode 2: request 4 (the plugin reports the delay to its host).
    void SetHostInitialDelay(int samples);

    // ---- MIDI and audio devices ----
    // MIDI device tables, host MIDI and computer-keyboard MIDI (engine/CSynthMidi.cpp); audio
    // devices and the sample rate (engine/CSynthAudio.cpp). InitMidiTables belongs to
    // construction, ReleaseDevices to destruction (before the schematic is deleted).
    void InitMidiTables();
    void ReleaseDevices();
    void FillMidiInTable();
    void FillMidiOutTable();
    bool ClaimMidiInDevice(int index, IMidiInputListener* listener);
    bool ClaimMidiOutDevice(int index, IMidiOutputListener* listener);
    bool ReleaseMidiInDevice(int index, IMidiInputListener* listener);
    bool ReleaseMidiOutDevice(int index, IMidiOutputListener* listener);
    bool ReleaseMidiInListener(IMidiInputListener* listener);
    bool ReleaseMidiOutListener(IMidiOutputListener* listener);
    bool IsMidiInDeviceFree(int index) const;
    bool IsMidiOutDeviceFree(int index) const;
    void ListMidiInDevices(std::vector<CString>* list) const;
    void ListMidiOutDevices(std::vector<CString>* list) const;
    bool SendMidiOut(int index, MidiMessage* message);
    void SendMidiToHost(MidiMessage* message);
    void SendMidiToModules(MidiMessage* message);
    void OnMidiIn(int deviceIndex, MidiMessage* message) override;
    void ReopenMidiDevices();
    void CreateMidiVstInput();
    void CreateMidiVstOutput();
    void ForgetMidiVstInput(CInst* component);
    void ForgetMidiVstOutput(CInst* component);
    bool HasMidiVstInput() const { return m_midi.m_pMidiVstInput != nullptr; }
    CInst* GetMidiVstInput() const { return m_midi.m_pMidiVstInput; }
    CInst* GetMidiVstOutput() const { return m_midi.m_pMidiVstOutput; }
    bool HasMidiVstOutput() const { return m_midi.m_pMidiVstOutput != nullptr; }
    bool IsKeyboardMidiInput() const;
    void ToggleKeyboardMidi();
    void OnKeyDown(int virtualKey, int repeat, int flags);
    void OnKeyUp(int virtualKey, int repeat, int flags);

    // The compiles that serve the device paths, in rebuild order: the device-less output, the
    // ASIO output while the driver runs, the DirectSound output while the duplex stream runs
    // (each once). Answers how many it wrote.
    static constexpr int kStreamOutputDeviceKinds = 3;
    int CollectStreamOutputDevices(IStreamOutputDevice** devices) const;
    bool HasStreamOutputDevice() const;
    // The FL Studio host side's three slots, each set under the engine lock and cleared only
    // while it still names the component that clears it. The device-less output is both the
    // active source of the device paths and the first compile of their rebuilds.
    void SetDevicelessOutput(IAudioStreamSource* source, IStreamOutputDevice* device);
    void ClearDevicelessOutput(IAudioStreamSource* source, IStreamOutputDevice* device);
    IAudioStreamSource* GetDevicelessOutput() const { return m_devices.m_pDevicelessOutput; }
    void SetHostAudioInput(CInst* input);
    void ClearHostAudioInput(CInst* input);
    CInst* GetHostAudioInput() const { return m_devices.m_pHostAudioInput; }
    void SetHostVoices(IHostVoices* voices);
    void ClearHostVoices(IHostVoices* voices);
    IHostVoices* GetHostVoices() const { return m_devices.m_pHostVoices; }
    // The device selector components set and clear their own slot (null: none).
    void SetAsioInSelector(IAsioInputSelector* s) { m_devices.m_pAsioInSelector = s; }
    void SetAsioOutSelector(IAsioOutputSelector* s) { m_devices.m_pAsioOutSelector = s; }
    void SetDirectSoundInSelector(IDirectSoundInputSelector* s)
    {
        m_devices.m_pDirectSoundInSelector = s;
    }
    void SetDirectSoundOutSelector(IDirectSoundOutputSelector* s)
    {
        m_devices.m_pDirectSoundOutSelector = s;
    }
    IAsioInputSelector* GetAsioInSelector() const { return m_devices.m_pAsioInSelector; }
    IAsioOutputSelector* GetAsioOutSelector() const { return m_devices.m_pAsioOutSelector; }
    IDirectSoundInputSelector* GetDirectSoundInSelector() const
    {
        return m_devices.m_pDirectSoundInSelector;
    }
    // The driver asked for a reset (its buffer size changed, or it went away): the driver is
    // closed and opened again with the same choice; when that fails the selections are
    // cleared. Runs on the UI side.
    void HandleAsioResetRequest();
    void StartAsio(bool preferInput);
    void StopAsio(bool resetSelectors);
    void StartDirectSound();
    void StopDirectSound(bool resetSelectors);
    bool SetSampleRate(int rate, bool force);
    bool SyncSampleRateToDevice(bool force);
    bool HasAsioDevice() const;
    bool HasDirectSoundDevice() const;
    int GetAsioDeviceIndex() const;
    int GetDirectSoundOutDevice() const;
    int GetDirectSoundInDevice() const;
    CSoundProcess* GetActiveSoundProcess() const;
    bool IsStreamRunning() const;
    int GetSampleCounter() const;
    // The two halves of the DirectSound duplex callback (its device thread).
    int RenderDirectSoundOutput(int count, int16_t* samples);
    void ReceiveDirectSoundInput(int count, const int16_t* samples);

    // ---- wireless senders ----
    void AddWirelessOut(class CInstWirelessOut* sender);    // unless listed
    void RemoveWirelessOut(class CInstWirelessOut* sender); // every equal entry
    bool IsWirelessOutListed(const class CInstWirelessOut* sender) const;
    // After the whole schematic is read: every sender takes the receivers its saved paths
    // name, or searches them.
    void ResolveWirelessPaths();
    // Every sender searches its receivers again, under the engine lock (the edit rebuild).
    void RefreshWireless();
    // Every sender lets go of its receivers (the start of the engine's destruction).
    void DisconnectAllWireless();

  private:
    // The engine's own source files and the tests reach the rooms through CSynthRooms
    // (engine/CSynthRooms.h); every other file goes through the operations above.
    friend struct CSynthRooms;
    friend class ModuleLoadScope;
    friend class FanOutScope;

    // Both public constructors: a header's values when there is one.
    explicit CSynth(const EngineHeaderValues* header);
    // Sets the loading-plugin flag and keeps the count of loading engines up to date.
    void SetLoadingPlugin(bool loading);

    EngineCore m_core;
    EngineDocument m_document;
    EngineEditorLink m_editor;
    EngineListenerLists m_listeners;
    EngineStreamRunner m_runner;
    EngineMidiTables m_midi;
    EngineDevices m_devices;
};

// Stores the editor-open flag; when it changes and editor-open components are listed, output 0
// of each, in list order, triggers with one stamp drawn from the first. Nothing without an
// engine.
void SetEditorOpen(CSynth* engine, bool open);

// Sets an engine's loading-plugin flag (true: a plugin's schematic is being read) for a
// scope and puts the previous value back when the scope ends, also when the load throws.
// While any engine's flag is set, the window timers drop their ticks (engine/EngineLoading.h).
// Nothing without an engine.
class ModuleLoadScope
{
  public:
    explicit ModuleLoadScope(CSynth* engine, bool loading = true);
    ~ModuleLoadScope();
    ModuleLoadScope(const ModuleLoadScope&) = delete;
    ModuleLoadScope& operator=(const ModuleLoadScope&) = delete;

  private:
    CSynth* m_pEngine;
    bool m_previous = false;
};

// Counts a send over two or more links for its scope (CSynth::IsFanningOut). Nothing without
// an engine.
class FanOutScope
{
  public:
    explicit FanOutScope(CSynth* engine) : m_pEngine(engine)
    {
        if (m_pEngine)
            ++m_pEngine->m_core.m_fanOutDepth;
    }
    ~FanOutScope()
    {
        if (m_pEngine && m_pEngine->m_core.m_fanOutDepth >= 1)
            --m_pEngine->m_core.m_fanOutDepth;
    }
    FanOutScope(const FanOutScope&) = delete;
    FanOutScope& operator=(const FanOutScope&) = delete;

  private:
    CSynth* m_pEngine;
};
