// The engine root: the engine lock, construction and destruction in their fixed order, module
// ids, statistics, export settings, teaching goals and the goal list of saved schematics, the
// trigger-queue seam, live value receivers, the editor-open components and the listener lists
// with their notifications (the about-to-close handshake among them).
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"
#include "engine/CSynthStreams.h"

#include "code/asm/Wavetables.h"
#include "engine/CInst.h"
#include "engine/CInstOutput.h"
#include "engine/CTimedEventBase.h"
#include "engine/EngineHeaderValues.h"
#include "engine/EngineListeners.h"
#include "engine/EngineLoading.h"
#include "engine/StreamInitContext.h"
#include "engine/StreamTypeBatch.h"
#include "engine/TimedEventScheduler.h"
#include "engine/WindowsTimer.h"
#include "platform/app/AppFolders.h"
#include "platform/app/RunMode.h"
#include "platform/files/PathUtils.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/runloop/RecursiveTimedMutex.h"
#include "platform/runloop/RunLoop.h"
#include "platform/zip/SingleEntryZip.h"
#include "schematic/CInstCustom.h"
#include "schematic/CInstWirelessOut.h"
#include "schematic/CModuleContents.h"
#include "schematic/PluginHeader.h"

#include <algorithm>
#include <atomic>

namespace
{
// Never destroyed: timer threads and the plugin's unload hook may take it while the process
// exits, after the static objects' destructors ran.
kestrune::RecursiveTimedMutex& EngineMutex()
{
    // Made on the first call, which C++ does once even when several threads arrive together, so
    // the lock works however early in start-up it is first taken.
    static kestrune::RecursiveTimedMutex* m = new kestrune::RecursiveTimedMutex;
    return *m;
}

// Holds one pump for the whole process, shared by all engines. It is empty until
// SetAboutToCloseMessagePump fills it, and NotifyAboutToClose runs due timers while it is empty.
std::function<bool()>& AboutToClosePump()
{
    static std::function<bool()> pump;
    return pump;
}

// Appends only when the pointer is not listed yet, so the list keeps its order of registration and
// one removal is enough however often an item was added.
template <class T> void AddUnique(std::vector<T*>& list, T* item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// Takes out one entry and closes the gap, keeping the order of the rest; an item that is not
// listed is ignored. In a list that may hold duplicates, each call undoes a single add.
template <class T> void RemoveFirst(std::vector<T*>& list, T* item)
{
    auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end())
        list.erase(found);
}
} // namespace

// The mutex is recursive: a thread that holds it may lock again, but every LockEngine needs its
// own UnlockEngine on the same thread before others can get in.
void LockEngine()
{
    EngineMutex().lock();
}
void UnlockEngine()
{
    EngineMutex().unlock();
}
// Waits at most `ms` milliseconds. Only after a true answer does the caller hold the lock and owe
// an UnlockEngine; after false it must not unlock.
bool TryLockEngineFor(int ms)
{
    return EngineMutex().try_lock_for(std::chrono::milliseconds(ms));
}
bool EngineLockHeldHere()
{
    return EngineMutex().HeldHere();
}

// The members start empty, cleared or at their first values (the mutexes, maps and lists,
// the phase flags, editor open, last relink stamp -1, loaded, 44100 Hz, stamp counter 0).
CSynth::CSynth() : CSynth(nullptr) {}

CSynth::CSynth(const EngineHeaderValues& header) : CSynth(&header) {}

// Does the work for both public constructors; a null header leaves the settings at their defaults.
// The header's values go in at two points: the process-wide ones first, before InitStreams, and
// the trigger limit last, because it is stored in the engine state made in between.
CSynth::CSynth(const EngineHeaderValues* header)
{
    // The code generator, the code buffers and the Ruby interpreter are one per process: the
    // header's values for them are the process's from here on, as the engine's own settings.
    if (header)
    {
        SetNoWavetableFiles(header->noWavetableFiles);
        SetLastMaxCodeSize(header->lastMaxCodeSize);
        // Without application settings the header's Ruby timeout is dropped.
        if (CAppSettings* settings = GetAppSettings())
            settings->m_rubyTimeout = header->rubyTimeout;
    }
    InitMidiTables();
    // The scheduler and the engine state are made before the root module, whose constructor is
    // handed this engine, so that calls such as PostTimedEvent already have their objects to work
    // on.
    m_core.m_pScheduler = new TimedEventScheduler(this);
    m_core.m_pEngineState = new CEngineState;
    m_core.m_pRootModule = new CInstCustom(0, this, nullptr, 10, 10);
    // A second pointer to the root module, not a second owner: the destructor deletes the module
    // once and clears both pointers.
    m_editor.m_pViewedModule = m_core.m_pRootModule;
    // The main sound process and the code buffers do not depend on the root module; the
    // first stream rebuild does, so all three come here.
    InitStreams();
    // Ids begin at 1 because AllocateModuleId answers 0 when no id is free.
    m_document.m_nextModuleId = 1;
    m_editor.m_holdRedrawCount = 0;
    m_document.m_fileVersion = kSchematicFileVersion;
    if (header)
        m_core.m_pEngineState->SetTriggerLimit(header->triggerLimitMode);
}

// Each call is to be matched by a ReleaseStreamTypeUpdates. The batch is made at the first hold
// and then kept for later ones.
void CSynth::HoldStreamTypeUpdates()
{
    if (!m_editor.m_pStreamTypes)
        m_editor.m_pStreamTypes = std::make_unique<StreamTypeBatch>();
    m_editor.m_pStreamTypes->Hold();
}

void CSynth::ReleaseStreamTypeUpdates()
{
    // The flush runs only when Release answers true; with no batch made yet the call does nothing.
    if (m_editor.m_pStreamTypes && m_editor.m_pStreamTypes->Release())
        m_editor.m_pStreamTypes->Flush();
}

StreamTypeBatch* CSynth::GetStreamTypeBatch() const
{
    // A batch object that exists but is neither held nor flushing counts as none, so callers get
    // null and need not ask for its state themselves.
    StreamTypeBatch* batch = m_editor.m_pStreamTypes.get();
    return batch && (batch->IsHeld() || batch->IsFlushing()) ? batch : nullptr;
}

// Takes the engine down from its users to its services: the scheduler stops first, then voices,
// streams and the component tree go under the engine lock, and the engine state and the scheduler
// object are deleted last, since components may still call on them while they are being deleted.
CSynth::~CSynth()
{
    m_core.m_pScheduler->Stop();
    m_core.m_shuttingDown = true;
    DisconnectAllWireless();
    ReleaseDevices();
    {
        EngineLock lock;
        m_runner.m_silenced = true;
        // The host's voices (the FL voices component, when present), then every poly start
        // point's.
        ReleasePolyVoices(*this);
        // Voices and streams go while the components still exist: a sound process that is detached
        // tells its holders and its owner, which are components of the tree deleted next.
        ReleaseStreams();
        delete m_core.m_pRootModule;
        m_core.m_pRootModule = nullptr;
        m_editor.m_pViewedModule = nullptr;
    }
    // Must outlive the root module: RemoveTeachingGoal, for one, ends in UpdateGoalProgress, which
    // may read the engine state without a null check.
    delete m_core.m_pEngineState;
    m_core.m_pEngineState = nullptr;
    // Stopped at the top but deleted only here, so that CancelTimedEvents still finds a scheduler
    // while the components are being deleted.
    delete m_core.m_pScheduler;
    m_core.m_pScheduler = nullptr;
    // An engine destroyed inside a load no longer counts as loading.
    SetLoadingPlugin(false);
}

// ---- the engine root ----

namespace
{
// Engines whose loading-plugin flag is set, for the callers without an engine.
std::atomic<int> g_loadingEngines{0};
} // namespace

// True while at least one engine in the process is loading. With two engines loading the count is
// 2; when one finishes it is 1 and the answer stays true.
bool AnyEngineLoading()
{
    return g_loadingEngines.load() > 0;
}

void CSynth::SetLoadingPlugin(bool loading)
{
    // Only a real change reaches the counter. Without this test, setting true twice and false once
    // would leave the count at 1 and AnyEngineLoading true for good.
    if (loading == m_core.m_loadingPlugin)
        return;
    m_core.m_loadingPlugin = loading;
    if (loading)
        ++g_loadingEngines;
    else
        --g_loadingEngines;
}

// Sets the loading flag for the lifetime of the scope and remembers what it was. `loading` may be
// false, which suspends a surrounding load. With a null engine the scope does nothing; otherwise
// the engine must outlive it.
ModuleLoadScope::ModuleLoadScope(CSynth* engine, bool loading) : m_pEngine(engine)
{
    if (!m_pEngine)
        return;
    m_previous = m_pEngine->IsLoadingPlugin();
    m_pEngine->SetLoadingPlugin(loading);
}

ModuleLoadScope::~ModuleLoadScope()
{
    // Puts back the remembered value rather than false, so an inner scope does not end the load of
    // an outer one.
    if (m_pEngine)
        m_pEngine->SetLoadingPlugin(m_previous);
}

// Removes every entry of the component, as it may have been queued more than once. It has to run
// before a queued component is deleted, or RelinkQueuedComponents would call a dead object.
void CSynth::ForgetRelink(CInst* component)
{
    std::erase(m_core.m_relinkList, component);
}

void CSynth::RelinkQueuedComponents()
{
    // Taken from the front one at a time: a component deleted by an earlier relink has left
    // the list (ForgetRelink) before its turn.
    while (!m_core.m_relinkList.empty())
    {
        CInst* component = m_core.m_relinkList.front();
        // Removed before the call, so that the relink may itself change the queue. Components
        // queued meanwhile are handled in the same run, which ends only when the queue is empty.
        m_core.m_relinkList.erase(m_core.m_relinkList.begin());
        component->ReLinkStreamInputs();
    }
}

void CSynth::SetHostCallback(intptr_t (*callback)(void* user, int32_t request, void* data),
                             void* user)
{
    m_runner.m_pHostCallback = callback;
    m_runner.m_pHostUserData = user;
}

// True means the user cancelled and the caller should stop; without a progress counter the answer
// is false. A cancel that arrives while Step pumps messages is reported by the next call, because
// the flag is read before the step.
bool CSynth::StepProgress(bool pumpMessages)
{
    IProgressCounter* progress = m_document.m_pProgress;
    if (!progress)
        return false;
    if (progress->IsCancelled())
        return true;
    progress->Step(pumpMessages);
    return false;
}

bool CSynth::IsProgressCancelled() const
{
    return m_document.m_pProgress && m_document.m_pProgress->IsCancelled();
}

void CSynth::ForgetActiveModuleGui(CInst* moduleGui)
{
    // Clears the pointer only if it still names this component; another one that has become active
    // since stays.
    if (m_editor.m_pActiveModuleGui == moduleGui)
        m_editor.m_pActiveModuleGui = nullptr;
}

void CSynth::AddWirelessOut(CInstWirelessOut* sender)
{
    AddUnique(m_listeners.m_wirelessOuts, sender);
}

void CSynth::RemoveWirelessOut(CInstWirelessOut* sender)
{
    std::erase(m_listeners.m_wirelessOuts, sender);
}

bool CSynth::IsWirelessOutListed(const CInstWirelessOut* sender) const
{
    return std::find(m_listeners.m_wirelessOuts.begin(), m_listeners.m_wirelessOuts.end(),
                     sender) != m_listeners.m_wirelessOuts.end();
}

// ---- module ids, statistics, document ----

int16_t CSynth::AllocateModuleId()
{
    // Serves as the end mark of the counter and is not handed out itself: ids run from 1 to 32766.
    constexpr int16_t kLast = 32767;
    // Until the counter first reaches the end, ids are simply counted up without looking at the
    // schematic. From then on low numbers may still be in use, so every call searches the module
    // tree for a free one.
    if (m_document.m_nextModuleId == kLast || m_document.m_moduleIdsWrapped)
    {
        if (m_document.m_nextModuleId == kLast)
            m_document.m_nextModuleId = 1;
        m_document.m_moduleIdsWrapped = true;
        // Answers the first id in the range that no module under the root has, or 0 when there is
        // none or the range is empty.
        auto freeIn = [&](int from, int to) -> int16_t
        {
            for (int id = from; id <= to; ++id)
                if (!FindModuleWithId(static_cast<int16_t>(id), m_core.m_pRootModule, nullptr))
                    return static_cast<int16_t>(id);
            return 0;
        };
        // Searches upwards from the counter first, then the part below it. If the counter stands
        // at 6, this tries 6 to 32766 and the next search tries 1 to 5. With the counter at 1 the
        // second range is empty.
        int16_t id = freeIn(m_document.m_nextModuleId, kLast - 1);
        if (id == 0)
            id = freeIn(1, m_document.m_nextModuleId - 1);
        // The found id becomes the counter, so the return below hands it out and moves one past
        // it: with 5 found, 5 is returned and the next search starts at 6.
        m_document.m_nextModuleId = id;
    }
    // With every id taken this answers 0 and the next call searches again from 1.
    return m_document.m_nextModuleId++;
}

// Clears the ids in the module tree only; the counter and the wrapped flag stay as they are.
void CSynth::ClearModuleIds()
{
    if (m_core.m_pRootModule)
        m_core.m_pRootModule->ClearModuleIds();
}

// Clears `counts`, fills in the kinds asked for and returns the same pointer, which must not be
// null. Kinds not asked for stay at their cleared values. Modules, primitives, links and duplicate
// ids come from walking the tree, wireless receivers from the list of senders.
SchematicCounts* CSynth::CountSchematicItems(SchematicCounts* counts, bool modules, bool primitives,
                                             bool links, bool wireless, bool duplicateIds)
{
    *counts = SchematicCounts{};
    if ((modules || primitives || links || duplicateIds) && m_core.m_pRootModule)
        m_core.m_pRootModule->m_pContents->CountStatistics(counts, modules, primitives, links,
                                                           duplicateIds);
    if (wireless)
    {
        // Receivers made while the count runs stay out of it.
        // A count inside a panel pass keeps that pass's flag.
        const bool wasBuilding = m_core.m_pEngineState->m_panelBuilding;
        m_core.m_pEngineState->m_panelBuilding = true;
        for (const CInstWirelessOut* out : m_listeners.m_wirelessOuts)
            counts->wirelessReceivers += out->CountReceivers();
        m_core.m_pEngineState->m_panelBuilding = wasBuilding;
    }
    return counts;
}

// There is no main window in this build to show the modified state; the flag is kept.
void CSynth::SetModified(bool modified)
{
    m_document.m_modified = modified;
}

void CSynth::RefreshPresetManagers()
{
    // A counter rather than a flag, so this hold can lie inside another one: the decrement at the
    // end gives back only its own share.
    ++m_editor.m_holdRedrawCount;
    // Every preset manager re-reads its program count and program inputs: a manager's
    // after-load step (ReLinkStreamInputs) is exactly that re-read.
    const std::vector<CInst*> managers = m_listeners.m_presetManagers;
    // Walks a copy, because the relink of a manager may add managers to the list or remove them
    // and so invalidate a walk over the list itself.
    for (CInst* manager : managers)
        manager->ReLinkStreamInputs();
    if (IsFLStudioMode() && m_core.m_pRootModule)
    {
        // The FL host reads the parameter list anew after request 2, so the root module's
        // preset storage is found again and rebuilds its list first.
        CInstPresetManager* manager = m_core.m_pRootModule->FindPresetStorage();
        // Stored even when the search finds nothing, so the root module does not keep a pointer to
        // a former storage. Request 2 is sent in that case too.
        m_core.m_pRootModule->m_pPresetManager = manager;
        const PresetManagerQueries& presets = GetPresetManagerQueries();
        if (manager && presets.buildParameterList)
            presets.buildParameterList(manager);
        SendHostRequest(2);
    }
    --m_editor.m_holdRedrawCount;
}

CString CSynth::GetSchematicFolder() const
{
    // An exported product uses the plugin's folder whatever the document path says. Otherwise a
    // saved schematic gives its own folder, and one without a path falls back to the install
    // folder.
    if (IsExportedRunMode())
        return GetPluginFolder();
    if (!m_document.m_schematicPath.IsEmpty())
        return GetFolderOfPath(m_document.m_schematicPath);
    return GetInstallFolder();
}

void CSynth::SetBeatsPerSample(double beatsPerSample)
{
    m_runner.m_beatsPerSample = beatsPerSample;
}

// ---- export settings ----

namespace
{
// Looks the module up without adding anything, where operator[] would create an empty entry. Null
// tells the caller that no settings were stored.
template <class Map> const typename Map::mapped_type* FindIn(const Map& map, CInstCustom* module)
{
    auto found = map.find(module);
    return found == map.end() ? nullptr : &found->second;
}
} // namespace

const AppExportSettings* CSynth::FindExeExportSettings(CInstCustom* module) const
{
    return FindIn(m_document.m_exeExportSettings, module);
}
const VstExportSettings* CSynth::FindVstExportSettings(CInstCustom* module) const
{
    return FindIn(m_document.m_vstExportSettings, module);
}
void CSynth::SetExeExportSettings(CInstCustom* module, const AppExportSettings& settings)
{
    // Replaces the settings already stored for the module, or adds an entry if there are none.
    m_document.m_exeExportSettings[module] = settings;
}
void CSynth::SetVstExportSettings(CInstCustom* module, const VstExportSettings& settings)
{
    m_document.m_vstExportSettings[module] = settings;
}
void CSynth::EraseExeExportSettings(CInstCustom* module)
{
    // Entries are keyed by the module's address, so a module's entry has to go before another
    // module can come to lie at that address. Erasing a missing entry does nothing.
    m_document.m_exeExportSettings.erase(module);
}
void CSynth::EraseVstExportSettings(CInstCustom* module)
{
    m_document.m_vstExportSettings.erase(module);
}

// ---- teaching goals ----

void CSynth::AddTeachingGoal(ITeachingGoal* goal)
{
    AddUnique(m_document.m_goals, goal);
    UpdateGoalProgress();
}

void CSynth::RemoveTeachingGoal(ITeachingGoal* goal)
{
    RemoveFirst(m_document.m_goals, goal);
    UpdateGoalProgress();
}

void CSynth::SetGoalProgress(IGoalProgress* progress)
{
    m_document.m_pGoalProgress = progress;
}

void CSynth::ForgetGoalProgress(IGoalProgress* progress)
{
    // Only the current display is cleared: one that was replaced through SetGoalProgress and goes
    // away later does not unhook its successor.
    if (m_document.m_pGoalProgress == progress)
        m_document.m_pGoalProgress = nullptr;
}

void CSynth::UpdateGoalProgress()
{
    // Silent while a document loads, so goals added one after the other during a load do not each
    // cause an update.
    if (m_document.m_pGoalProgress && !m_core.m_pEngineState->m_loading)
        m_document.m_pGoalProgress->Update();
}

int CSynth::CountCompletedGoals()
{
    return static_cast<int>(std::count_if(m_document.m_goals.begin(), m_document.m_goals.end(),
                                          [](ITeachingGoal* g) { return g->IsGoalCompleted(); }));
}

void CSynth::ClearCompletedGoals()
{
    for (ITeachingGoal* goal : m_document.m_goals)
        goal->ClearGoalCompleted();
}

// Builds one line per goal in list order, with the completion time added for goals that are
// completed.
CStringArray CSynth::GetGoalTexts()
{
    CStringArray texts;
    for (size_t i = 0; i < m_document.m_goals.size(); ++i)
    {
        ITeachingGoal* goal = m_document.m_goals[i];
        CString text = goal->GetGoalCaption();
        // A goal without a caption is named by its place in the list, counted from 1, so its name
        // changes when an earlier goal is removed.
        if (text.IsEmpty())
            text.Format("Goal%d", static_cast<int>(i + 1));
        if (goal->IsGoalCompleted())
        {
            const int32_t s = goal->GetCompletionSeconds();
            // Splits the seconds into hours, minutes and seconds: 3725 gives 01:02:05. Hours are
            // not wrapped at 24.
            text.AppendFormat(", Completed in %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        }
        texts.push_back(text);
    }
    return texts;
}

// Reads the goal list from the start of a document stream; the archive must stand at the version
// number. Each goal becomes one text of name and kind, with a further number for kind 1.
CStringArray CSynth::ReadGoalList(CArchive& ar)
{
    int16_t version = ar.ReadValue<int16_t>();
    // Versions from 5001 up carry an offset of 5000, which is taken off before the comparison
    // below: 5136 is treated as 136.
    if (version >= 5001)
        version = static_cast<int16_t>(version - 5000);
    CStringArray goals;
    // Streams below version 136 are taken to have no goal list, so nothing more is read from them.
    if (version < 136)
        return goals;
    // No room is reserved for the count: a corrupt count ends at the end of the stream.
    const int32_t count = ar.ReadValue<int32_t>();
    for (int32_t i = 0; i < count; ++i)
    {
        CString name;
        ar >> name;
        const int32_t kind = ar.ReadValue<int32_t>();
        CString text = name;
        text.AppendFormat(",%d", kind);
        // Only kind 1 has another number in the stream. It must be read here, or the next name
        // would start in the wrong place. A goal named Gain of kind 1 with the number 30 becomes
        // "Gain,1,30".
        if (kind == 1)
            text.AppendFormat(",%d", ar.ReadValue<int32_t>());
        goals.push_back(text);
    }
    return goals;
}

// Answers an empty list for a file that is missing, cannot be opened or is damaged, so the caller
// cannot tell these cases from a document without goals.
CStringArray CSynth::ReadGoalDataFromFile(const CString& path)
{
    if (!FileExists(path))
        return {};
    try
    {
        // The content of the file decides, not its extension.
        if (kestrune::FileStartsWithZipMark(path))
        {
            // A zipped document: its first entry is the stream. An entry that is damaged, too
            // big or fails its check sum gives no goals.
            CMemFile stream;
            // Appends each piece it is given to the memory file, so the unpacked entry need not
            // arrive in one call.
            const auto into = [&](const uint8_t* data, size_t size)
            { stream.Write(data, static_cast<uint32_t>(size)); };
            if (kestrune::UnzipFirstEntry(path, kestrune::GetMaxUnpackedZipBytes(), into) !=
                kestrune::UnzipResult::Unpacked)
                return {};
            // Writing left the position at the end; without going back to the start the archive
            // would find nothing to read.
            stream.Seek(0, CFile::begin);
            CArchive ar(&stream, CArchive::load);
            return ReadGoalList(ar);
        }
        CFile file;
        if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
            return {};
        CArchive ar(&file, CArchive::load);
        return ReadGoalList(ar);
    }
    catch (const CException&)
    {
        // A stream that ends early or cannot be read lands here. The goals read up to that point
        // are lost with ReadGoalList's local list, so a partial list is not returned.
        return {};
    }
}

// ---- editor-open components ----

void CSynth::AddEditorOpenComponent(CInst* component)
{
    // Adds without looking for an earlier entry: a component added twice is triggered twice and
    // needs two removals.
    m_editor.m_editorOpenComponents.push_back(component);
}
void CSynth::RemoveEditorOpenComponent(CInst* component)
{
    RemoveFirst(m_editor.m_editorOpenComponents, component);
}

// Stores the new state and, only if it differs from the old one, triggers the first output of each
// listed component. A null engine is ignored.
void SetEditorOpen(CSynth* engine, bool open)
{
    if (!engine)
        return;
    const bool changed = open != CSynthRooms::Editor(*engine).m_editorOpen;
    // Stored before the triggers go out, so a handler that asks finds the new state, and stored
    // even when no component is listed.
    CSynthRooms::Editor(*engine).m_editorOpen = open;
    auto& list = CSynthRooms::Editor(*engine).m_editorOpenComponents;
    if (!changed || list.empty())
        return;
    // One stamp serves the whole round, so all the components are triggered as parts of the same
    // event.
    const uint32_t stamp = list.front()->NewStamp();
    // A trigger handler may take a component off the list (or delete it): walk a copy and
    // call only those still listed.
    const std::vector<CInst*> listed = list;
    // `list` refers to the live list, so the test sees removals made by earlier handlers. It
    // compares addresses only and does not touch a component that may be gone.
    for (CInst* component : listed)
        if (std::ranges::find(list, component) != list.end())
            if (CInstOutput* out = component->GetOutput(0))
                out->L2R_TriggerId(stamp);
}

// While a deferred-event queue is set the event goes there; otherwise it goes straight to the
// scheduler.
void CSynth::DeferEvent(CTimedEventBase* event)
{
    if (m_core.m_pDeferredEvents)
        m_core.m_pDeferredEvents->DeferEvent(event);
    else
        m_core.m_pScheduler->PostEvent(event);
}

double CSynth::GetSchedulerTime() const
{
    return m_core.m_pScheduler->GetTime();
}
void CSynth::PostTimedEvent(CTimedEventBase* event)
{
    m_core.m_pScheduler->PostEvent(event);
}
void CSynth::PostTimedTrigger(CTimedEventBase* event)
{
    m_core.m_pScheduler->PostTrigger(event);
}
void CSynth::CancelTimedEvents(CInst* component)
{
    // The pointer is null once the destructor has deleted the scheduler; there is nothing left to
    // cancel then.
    if (m_core.m_pScheduler)
        m_core.m_pScheduler->CancelEventsInside(component, true);
}

// Compares addresses without using the object, so it may be asked about a receiver that has
// already been deleted.
bool CSynth::IsLiveValueReceiver(IValueReceiver* receiver) const
{
    return std::find(m_listeners.m_valueReceivers.begin(), m_listeners.m_valueReceivers.end(),
                     receiver) != m_listeners.m_valueReceivers.end();
}
void CSynth::AddValueReceiver(IValueReceiver* receiver)
{
    AddUnique(m_listeners.m_valueReceivers, receiver);
}
void CSynth::RemoveValueReceiver(IValueReceiver* receiver)
{
    RemoveFirst(m_listeners.m_valueReceivers, receiver);
}

// Defines an add and a remove method for one listener list. Adding twice keeps a single entry, so
// one remove takes the item out completely. This form takes no lock.
#define KESTRUNE_LIST_OPS(Add, Remove, Type, list)                                                 \
    void CSynth::Add(Type* item)                                                                   \
    {                                                                                              \
        AddUnique(list, item);                                                                     \
    }                                                                                              \
    void CSynth::Remove(Type* item)                                                                \
    {                                                                                              \
        RemoveFirst(list, item);                                                                   \
    }
// The lists the audio thread walks during a block change only under the engine lock: an add
// may move the list's storage as surely as a remove closes a gap.
#define KESTRUNE_LOCKED_LIST_OPS(Add, Remove, Type, list)                                          \
    void CSynth::Add(Type* item)                                                                   \
    {                                                                                              \
        EngineLock lock;                                                                           \
        AddUnique(list, item);                                                                     \
    }                                                                                              \
    void CSynth::Remove(Type* item)                                                                \
    {                                                                                              \
        EngineLock lock;                                                                           \
        RemoveFirst(list, item);                                                                   \
    }

KESTRUNE_LIST_OPS(AddAboutToCloseListener, RemoveAboutToCloseListener, IAboutToCloseListener,
                  m_listeners.m_aboutToCloseListeners)
KESTRUNE_LIST_OPS(AddAfterLoadListener, RemoveAfterLoadListener, IAfterLoadListener,
                  m_listeners.m_afterLoadListeners)
KESTRUNE_LIST_OPS(AddAudioDeviceListener, RemoveAudioDeviceListener, IAudioDeviceListener,
                  m_listeners.m_audioDeviceListeners)
KESTRUNE_LIST_OPS(AddSampleRateListener, RemoveSampleRateListener, ISampleRateListener,
                  m_listeners.m_sampleRateListeners)
KESTRUNE_LIST_OPS(AddMainSoundProcessListener, RemoveMainSoundProcessListener,
                  IMainSoundProcessListener, m_listeners.m_mainSoundProcessListeners)
KESTRUNE_LIST_OPS(AddMidiInputListener, RemoveMidiInputListener, IMidiInputListener,
                  m_listeners.m_midiInputListeners)
KESTRUNE_LIST_OPS(AddMidiOutputListener, RemoveMidiOutputListener, IMidiOutputListener,
                  m_listeners.m_midiOutputListeners)
KESTRUNE_LIST_OPS(AddPreCompileListener, RemovePreCompileListener, IPreCompileListener,
                  m_listeners.m_preCompileListeners)
KESTRUNE_LOCKED_LIST_OPS(AddBufferedInput, RemoveBufferedInput, IBufferedInput,
                         m_listeners.m_bufferedInputs)
KESTRUNE_LOCKED_LIST_OPS(AddStreamEndPoint, RemoveStreamEndPoint, IStreamEndPoint,
                         m_listeners.m_streamEndPoints)
KESTRUNE_LIST_OPS(AddPolyStreamStartPoint, RemovePolyStreamStartPoint, IPolyStreamStartPoint,
                  m_listeners.m_polyStreamStartPoints)
KESTRUNE_LIST_OPS(AddPolyStreamEndPoint, RemovePolyStreamEndPoint, IPolyStreamEndPoint,
                  m_listeners.m_polyStreamEndPoints)
KESTRUNE_LIST_OPS(AddKeyDownListener, RemoveKeyDownComponent, CInst,
                  m_listeners.m_keyDownComponents)
KESTRUNE_LIST_OPS(AddKeyUpListener, RemoveKeyUpComponent, CInst, m_listeners.m_keyUpComponents)
KESTRUNE_LOCKED_LIST_OPS(AddVstInput, RemoveVstInput, CInst, m_listeners.m_vstInputs)
KESTRUNE_LOCKED_LIST_OPS(AddVstOutput, RemoveVstOutput, CInst, m_listeners.m_vstOutputs)

void CSynth::TruncatePluginInputs(size_t n)
{
    // Shortens the list to its first `n` entries in order of registration and leaves a shorter
    // list alone. The components dropped from it are not deleted.
    EngineLock lock;
    if (m_listeners.m_vstInputs.size() > n)
        m_listeners.m_vstInputs.resize(n);
}

// Detach already holds the engine lock when it takes a process off this list; that works because
// the lock is recursive.
KESTRUNE_LOCKED_LIST_OPS(AddVoiceSoundProcess, RemoveSoundProcess, CSoundProcess,
                         m_listeners.m_voiceSoundProcesses)

void CSynth::ForgetPolyStreamEndPoint(IPolyStreamEndPoint* endPoint)
{
    // Has every start point drop its reference to the end point. The end point's own entry in the
    // engine's list is not touched; RemovePolyStreamEndPoint takes that out.
    EngineLock lock;
    for (IPolyStreamStartPoint* start : m_listeners.m_polyStreamStartPoints)
        start->ForgetEndPoint(endPoint);
}

bool CSynth::IsPolyStreamStartPoint(IPolyStreamStartPoint* l) const
{
    return std::find(m_listeners.m_polyStreamStartPoints.begin(),
                     m_listeners.m_polyStreamStartPoints.end(),
                     l) != m_listeners.m_polyStreamStartPoints.end();
}

bool CSynth::AddPresetManager(CInst* manager)
{
    if (!manager)
        return false;
    // Appended without a check for duplicates, so a manager added twice is refreshed twice, while
    // a single RemovePresetManager takes out all its entries.
    m_listeners.m_presetManagers.push_back(manager);
    return true;
}

bool CSynth::RemovePresetManager(CInst* manager)
{
    if (!manager)
        return false;
    std::erase(m_listeners.m_presetManagers, manager);
    return true;
}

// `pumpOne` should handle one pending message and answer false when there is none. Passing an
// empty function brings back the default, which runs due timers.
void CSynth::SetAboutToCloseMessagePump(std::function<bool()> pumpOne)
{
    AboutToClosePump() = std::move(pumpOne);
}

// Tells every listener first and only then waits, so that all of them can finish their work side
// by side. It returns once no listener asks for a delay; there is no time limit, so each listener
// must stop delaying in the end.
void CSynth::NotifyAboutToClose()
{
    if (m_listeners.m_aboutToCloseListeners.empty())
        return;
    for (IAboutToCloseListener* l : m_listeners.m_aboutToCloseListeners)
        l->OnAboutToClose();
    for (;;)
    {
        bool delaying = false;
        // Every pass walks the list afresh, and no walk is open while messages are pumped, so a
        // handler run by the pump may remove its listener, which then no longer holds up the
        // close.
        for (IAboutToCloseListener* l : m_listeners.m_aboutToCloseListeners)
            if (l->IsDelayingClose())
            {
                delaying = true;
                break;
            }
        if (!delaying)
            return;
        // At most ten pending timer messages per pass, then ask again.
        auto& pump = AboutToClosePump();
        // The pass ends at ten messages or at the first false answer. With 25 pending it takes 10,
        // 10 and 5, and the listeners are asked again after each pass.
        for (int pumped = 0;
             pumped < 10 && (pump ? pump() : GetWindowsTimerLoop().RunOneDueTimer()); ++pumped)
        {
        }
    }
}

// Like the other notifications below, this walks the live list, so a callback must not add to or
// remove from the list that is being walked.
void CSynth::NotifyAfterLoad()
{
    for (IAfterLoadListener* l : m_listeners.m_afterLoadListeners)
        l->OnAfterLoad();
}
void CSynth::NotifyAudioDeviceListChanged()
{
    for (IAudioDeviceListener* l : m_listeners.m_audioDeviceListeners)
        l->OnAudioDeviceListChanged();
}
// Uses the same listeners as NotifyAudioDeviceListChanged: one registration brings both kinds of
// news.
void CSynth::NotifyAudioStateChanged()
{
    for (IAudioDeviceListener* l : m_listeners.m_audioDeviceListeners)
        l->OnAudioStateChanged();
}
void CSynth::NotifySampleRateChanged()
{
    for (ISampleRateListener* l : m_listeners.m_sampleRateListeners)
        l->OnSampleRateChanged();
}
void CSynth::NotifyMainSoundProcessChanged()
{
    for (IMainSoundProcessListener* l : m_listeners.m_mainSoundProcessListeners)
        l->OnMainSoundProcessChanged();
}
void CSynth::NotifyMidiInDevicesChanged()
{
    for (IMidiInputListener* l : m_listeners.m_midiInputListeners)
        l->OnMidiInDevicesChanged();
}
void CSynth::NotifyMidiOutDevicesChanged()
{
    for (IMidiOutputListener* l : m_listeners.m_midiOutputListeners)
        l->OnMidiOutDevicesChanged();
}
// The rebuild comes after the last listener has been told, so it works with whatever the listeners
// changed.
void CSynth::NotifyPreCompile()
{
    for (IPreCompileListener* l : m_listeners.m_preCompileListeners)
        l->OnPreCompile();
    RebuildAfterPreCompile();
}
void CSynth::NotifyBlockStart(int frames)
{
    for (IBufferedInput* l : m_listeners.m_bufferedInputs)
        l->OnBlockStart(frames);
}
// Passes the same running offset to each end point in order of registration, so each can take its
// space behind those before it.
void CSynth::AllocateStreamEndPointOffsets(uint32_t stamp, int* offset)
{
    for (IStreamEndPoint* l : m_listeners.m_streamEndPoints)
        l->AllocateOffsets(stamp, offset);
}
// `position` is handed on in the same way, so each end point can add its code after that of the
// one before. One call covers one section.
void CSynth::CompileStreamEndPoints(uint32_t stamp, uint8_t* data, int section,
                                    StreamCodeBuffer* code, int* position)
{
    for (IStreamEndPoint* l : m_listeners.m_streamEndPoints)
        l->Compile(stamp, data, section, code, position);
}
// Covers a single lane; a process with several lanes needs a call for each.
void CSynth::InitStreamEndPointData(uint32_t stamp, CSoundProcess* process, int lane)
{
    for (IStreamEndPoint* l : m_listeners.m_streamEndPoints)
        l->InitData(stamp, process, lane);
}
void CSynth::NotifyBeforeBlockEvents(int frames)
{
    for (IStreamEndPoint* l : m_listeners.m_streamEndPoints)
        l->BeforeBlockEvents(frames);
}
// Runs in the same order as NotifyBeforeBlockEvents, first registered first, not in reverse.
void CSynth::NotifyAfterBlockEvents(int frames)
{
    for (IStreamEndPoint* l : m_listeners.m_streamEndPoints)
        l->AfterBlockEvents(frames);
}
