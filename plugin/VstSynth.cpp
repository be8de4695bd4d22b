#include "plugin/VstSynth.h"

#include "plugin/VstEditor.h"

#include "catalogue/ComponentFactory.h"
#include "components/host/CInstVSTDelayCompensation.h"
#include "components/host/CInstVstHostInfo.h"
#include "components/presets/CInstPresetManager.h"
#include "engine/BitmapStore.h"
#include "engine/CEngineState.h"
#include "engine/CInOutSymbol.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "engine/CSynth.h"
#include "engine/CSynthStreams.h"
#include "engine/EngineHeaderValues.h"
#include "engine/HostRequests.h"
#include "engine/HostValues.h"
#include "engine/TimedEventScheduler.h"
#include "engine/WindowsTimer.h"
#include "platform/app/AppFolders.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/midi/MidiDevices.h"
#include "platform/midi/MidiMessage.h"
#include "platform/midi/ProcessMidiSystem.h"
#include "platform/msgbox/MessageSink.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Numbers.h"
#include "platform/text/Win1252.h"
#include "platform/vst/LoadReportCall.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginExport.h"
#include "plugin/VstEditor.h"
#include "schematic/CInstAllIn.h"
#include "schematic/CInstAllOut.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"
#include "schematic/CSchematicItem.h"
#include "schematic/PluginHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr int kStreamVstInputType = 207;
constexpr int kStreamVstOutputType = 332;
constexpr int32_t kTimeInfoFilter = 0x2E03;
constexpr char kNoPrograms[] = "<no programs>";
constexpr char kNoParameters[] = "<no parameters>";

// Parameter labels, displays and names: the program texts' length, as hosts size them.
constexpr size_t kParameterTextLength = kVstMaxProgNameLen;

// Copies text into a host buffer of `size` bytes (the VST length of that text), cut so that
// the terminating zero always fits.
void CopyToHost(char* buffer, const CString& text, size_t size)
{
    if (!buffer || size == 0)
        return;
    const std::string& bytes = text.Str();
    const size_t length = std::min(bytes.size(), size - 1);
    std::memcpy(buffer, bytes.data(), length);
    buffer[length] = '\0';
}

// The effect name and the product string share the effect name; both answer false when empty.
bool CopyNonEmpty(char* buffer, const CString& text, size_t n)
{
    if (text.IsEmpty())
        return false;
    CopyToHost(buffer, text, n);
    return true;
}

// A sample rate from the host that the engine can run at: finite and from 1 Hz to 1 GHz
// (the bounds the engine's devices use). Other rates leave the engine's rate as it is.
bool IsUsableRate(double rate)
{
    return std::isfinite(rate) && rate >= 1.0 && rate <= 1e9;
}

// The host's sample position as the engine's 32-bit frame position: a position that is no
// number or below 0 counts as 0, one past the 32-bit range as its largest value.
int32_t FramePositionOf(double samplePos)
{
    if (!(samplePos > 0.0))
        return 0;
    if (samplePos >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(samplePos);
}

// The UI lock of a host parameter call: waited for off the audio thread, taken on it only
// when it is free (the audio thread never waits for it).
class ParameterLock
{
  public:
    explicit ParameterLock(bool audioThread)
        : m_held(audioThread ? kestrune::TryLockUi() : (kestrune::LockUi(), true))
    {
    }
    ~ParameterLock()
    {
        if (m_held)
            kestrune::UnlockUi();
    }
    ParameterLock(const ParameterLock&) = delete;
    ParameterLock& operator=(const ParameterLock&) = delete;
    bool Held() const { return m_held; }

  private:
    const bool m_held;
};

MidiMessage ToMidiMessage(const VstMidiEvent& event)
{
    const auto byte = [&](int i) { return static_cast<uint8_t>(event.midiData[i]); };
    return MidiMessage(byte(0) & 0xF0, (byte(0) & 0x0F) + 1, byte(1) & 0x7F, byte(2) & 0x7F);
}

} // namespace

// The host's parameter values for every index (answered while the UI lock is taken
// elsewhere), with a flag per value still waiting to be applied.
struct VstSynth::PendingParameters
{
    explicit PendingParameters(VstSynth* plugin, int count)
        : owner(plugin), size(std::max(count, 0)), values(new std::atomic<float>[size]),
          waiting(new std::atomic<bool>[size])
    {
        for (int i = 0; i < size; ++i)
        {
            values[i].store(0.0f);
            waiting[i].store(false);
        }
    }
    bool Holds(int32_t index) const { return index >= 0 && index < size; }

    VstSynth* owner; // read and cleared under the UI lock
    const int size;
    std::unique_ptr<std::atomic<float>[]> values;
    std::unique_ptr<std::atomic<bool>[]> waiting;
    std::atomic<bool> posted{false};
};

// ---- construction and destruction ----

VstSynth::VstSynth(audioMasterCallback host, int programs, int parameters)
    : AudioEffectX(host, programs == 0 ? 1 : programs, parameters == 0 ? 1 : parameters)
{
    m_pendingMidi.reserve(256);
    m_pendingParameters = std::make_shared<PendingParameters>(this, cEffect.numParams);
    PluginStartState& start = GetPluginStartState();
    if (!start.embeddedSchematic)
        throw CArchiveException(CArchiveException::endOfFile);
    try
    {
        ReadSchematicStream(start.embeddedSchematic.get(),
                            [&](CArchive& ar) { ReadPluginHeader(ar); });
    }
    catch (...)
    {
        // The destructor does not run for a constructor that throws: the engine (and with its
        // root module whatever the load had read) goes here.
        m_pLoading.reset();
        delete m_pEngine;
        m_pEngine = nullptr;
        start.embeddedSchematic.reset();
        start.embeddedFilesLoaded = false;
        throw;
    }
    start.embeddedSchematic.reset();
    start.embeddedFilesLoaded = false;

    MapConnectors();
    setNumInputs(static_cast<int32_t>(m_audioInputs.size()));
    setNumOutputs(static_cast<int32_t>(m_audioOutputs.size()));
    m_pEngine->RelinkQueuedComponents();
    m_pLoading.reset();
    m_pEngine->SetLoaded(true);
    m_pEngine->GetBitmapStore().PurgeUnused(true);
    if (CInstPresetManager* manager = PresetManager())
        manager->BuildParameterList();
    m_pEngine->SetNoStreamRebuild(false);
    m_pEngine->RebuildStreams(true);
    m_pEngine->NotifyAfterLoad();
    for (const CString& line : DescribeCodeTextErrors(m_pExportedModule))
    {
        kestrune::ShowMessage(line);
        m_loadReport += kestrune::Win1252ToUtf8(line.View()) + "\n";
    }
    canProcessReplacing(true);
    if (m_programCount > 0)
        if (CInstPresetManager* manager = PresetManager())
        {
            manager->SetProgram(0, true, false);
            m_pEngine->QueueRedraw(m_pExportedModule, Gdiplus::RectF(), true);
        }

    char text[128] = {};
    getHostProductString(text);
    m_hostProduct = CString(text);
    char vendor[128] = {};
    getHostVendorString(vendor);
    SetHostInfo(m_hostProduct, CString(vendor), getHostVendorVersion());

    // The editor shows the exported module's front panel: a module without a GUI has none.
    if (m_pExportedModule &&
        (m_pExportedModule->m_guiComponent || m_pExportedModule->HasModuleGui()))
    {
        // Without its editor the plugin is not offered to the host: the entry refuses it.
        if (auto* editor = new (std::nothrow) VstEditor(this, m_pEngine, m_pExportedModule))
            setEditor(editor);
        else
        {
            kestrune::ShowMessage("oome=true");
            GetPluginStartState().refuse = true;
        }
    }
    m_pEngine->ReleaseRedraws();
    m_hostTakesMidi = canHostDo(const_cast<char*>("receiveVstMidiEvent"));
    programsAreChunks(true);
    SyncHostSampleRate();
    setInitialDelay(m_initialDelay);
    m_pEngine->ReopenMidiDevices();
    m_resumePending = true;
    m_firstBlock = true;
    m_pEngine->GetScheduler()->SetAudioRunning(false);
}

void VstSynth::ReadPluginHeader(CArchive& ar)
{
    const PluginHeaderFields f = ReadPluginHeaderFields(ar);
    m_programCount = f.programCount;
    m_parameterCount = f.parameterCount;
    m_effectName = f.effectName;
    m_vendor = f.vendor;
    m_vendorVersion = f.vendorVersion;
    m_reservedHeaderByte = f.reserved;
    if (f.synth)
    {
        isSynth(true);
        m_category = kPlugCategSynth;
    }
    else
        m_category = kPlugCategEffect;
    setUniqueID(PackPluginUniqueId(f.uniqueId, getAeffect()->uniqueID));
    SetPluginPath(GetPluginStartState().pluginFilePath);

    InstallProcessMidiSystem();
    m_pEngine = new CSynth(EngineHeaderValues{f.noWavetableFiles != 0, f.lastMaxCodeSize,
                                              f.rubyTimeout, f.triggerLimitMode});
    m_pEngine->SetHostCallback(&VstSynth::HostRequest, this);
    CInstCustom* root = m_pEngine->GetRootModule();
    root->m_zoom = f.zoom;
    m_pEngine->SetNoStreamRebuild(true);
    m_pEngine->HoldRedraws();
    m_pEngine->SetLoaded(false);

    m_pEngine->GetBitmapStore().LoadBitmaps(ar, kPluginHeaderFileVersion);

    CEngineState* state = m_pEngine->GetEngineState();
    state->SetEmbeddedDlls(GetPluginStartState().embeddedDlls);
    m_pEngine->SetSchematicPath(GetPluginStartState().pluginFilePath);
    m_pLoading = std::make_unique<ModuleLoadScope>(m_pEngine);
    m_pEngine->SetLoadingContents(true);
    state->m_loading = true;

    int16_t moduleTypeId = 0;
    ar >> moduleTypeId;
    auto* module = new CInstCustom(0, m_pEngine, root, 10, 10);
    m_pExportedModule = module;
    root->m_pContents->AddComponent(module);
    module->LoadBin(ar, kPluginHeaderFileVersion);
    state->m_loading = false;
    m_pEngine->SetLoadingContents(false);

    const std::vector<int32_t> presetPath = ReadPluginIndexPath(ar);
    if (presetPath[0] > 0)
    {
        CSchematicItem found;
        if (ResolveItemPath(&found, CSchematicItem(module), presetPath.data()))
        {
            auto* manager = found.GetTypeId() == kPresetManagerTypeId
                                ? dynamic_cast<CInstPresetManager*>(found.GetInst())
                                : nullptr;
            if (manager)
                module->m_pPresetManager = manager;
            else
                kestrune::ShowMessage("Could not find preset manager");
        }
    }
    const std::vector<int32_t> delayPath = ReadPluginIndexPath(ar);
    if (delayPath[0] > 0)
    {
        CSchematicItem found;
        if (ResolveItemPath(&found, CSchematicItem(module), delayPath.data()))
        {
            if (auto* delay = dynamic_cast<CInstVSTDelayCompensation*>(found.GetInst()))
                m_initialDelay = delay->GetDelay();
            else
                kestrune::ShowMessage("Could not find delay compensation");
        }
    }
    m_pEngine->ResolveWirelessPaths();
}

void VstSynth::MapConnectors()
{
    CInstCustom* root = m_pEngine->GetRootModule();
    CInstCustom* module = m_pExportedModule;
    for (int i = 0; i < module->GetInputCount(); ++i)
    {
        if (module->m_inputs[static_cast<size_t>(i)]->GetType() == kConnectorTypeStream)
            module->SetInputType(i, kConnectorTypeMono);
        const int type = module->m_inputs[static_cast<size_t>(i)]->GetType();
        if (type == kConnectorTypeMono)
        {
            m_audioInputs.push_back(module->m_inputs[static_cast<size_t>(i)]);
            if (CInst* bridge = CreateComponent(root, kStreamVstInputType, m_pEngine, 1, 10))
            {
                root->m_pContents->AddComponent(bridge);
                root->LinkOutputToInput(bridge, module, 0, i);
            }
        }
        else if (type == kConnectorTypeMidi)
        {
            if (!m_pEngine->HasMidiVstInput())
                m_pEngine->CreateMidiVstInput();
            if (CInst* bridge = m_pEngine->GetMidiVstInput())
                root->LinkOutputToInput(bridge, module, 0, i);
        }
    }
    for (int i = 0; i < module->GetOutputCount(); ++i)
    {
        if (module->m_outputs[static_cast<size_t>(i)]->GetType() == kConnectorTypeStream)
            module->SetOutputType(i, kConnectorTypeMono);
        const int type = module->m_outputs[static_cast<size_t>(i)]->GetType();
        if (type == kConnectorTypeMono)
        {
            m_audioOutputs.push_back(module->m_outputs[static_cast<size_t>(i)]);
            if (CInst* bridge = CreateComponent(root, kStreamVstOutputType, m_pEngine, 200, 10))
            {
                root->m_pContents->AddComponent(bridge);
                root->LinkOutputToInput(module, bridge, i, 0);
                bridge->L2R_UpdateStreamType(m_pEngine->NewStamp(), 0);
            }
        }
        else if (type == kConnectorTypeMidi)
        {
            if (!m_pEngine->HasMidiVstOutput())
                m_pEngine->CreateMidiVstOutput();
            if (CInst* bridge = m_pEngine->GetMidiVstOutput())
                root->LinkOutputToInput(module, bridge, i, 0);
        }
    }
}

VstSynth::~VstSynth()
{
    // The host's close deletes the plugin after its dispatcher call: the UI loop's deliveries
    // must not overlap the engine going away.
    kestrune::UiLock ui;
    // A message of the UI loop that still holds the pending table finds no plugin.
    m_pendingParameters->owner = nullptr;
    // The editor's window and timers go before the engine they draw and drive.
    delete editor;
    setEditor(nullptr);
    if (m_pEngine)
    {
        CSynth* engine = nullptr;
        {
            // A block in progress on the audio thread ends before the engine goes away.
            EngineLock lock;
            engine = m_pEngine;
            m_pEngine = nullptr;
        }
        delete engine;
    }
    m_pExportedModule = nullptr;
    if (GetPluginStartState().lastPlugin == this)
        GetPluginStartState().lastPlugin = nullptr;
    CloseAllMidiInDevices();
    CloseAllMidiOutDevices();
}

// ---- the engine's requests ----

intptr_t VstSynth::HostRequest(void* user, int32_t code, void* data)
{
    auto* self = static_cast<VstSynth*>(user);
    if (!self || code > host_request::kResizeToModuleGui)
        return 0;
    switch (code)
    {
    case host_request::kUpdateDisplay:
        self->updateDisplay();
        break;
    case host_request::kMidiOut:
        if (data)
            self->QueueMidiOut(*static_cast<MidiMessage*>(data));
        break;
    case host_request::kAutomateParameter:
        if (data && !self->InAutomation())
        {
            const auto* pair = static_cast<const HostParameterValue*>(data);
            self->m_automatingThread.store(std::this_thread::get_id());
            self->setParameterAutomated(*pair->index, *pair->value);
            self->m_automatingThread.store(std::thread::id());
        }
        break;
    case host_request::kSetInitialDelay:
        if (data)
        {
            self->m_initialDelay = *static_cast<int*>(data);
            self->setInitialDelay(self->m_initialDelay);
        }
        break;
    case host_request::kBeginPresetChange:
        self->m_silence = true;
        break;
    case host_request::kEndPresetChange:
        self->m_silence = false;
        break;
    case host_request::kBeginEndEdit:
        if (data)
        {
            const auto* pair = static_cast<const HostParameterEdit*>(data);
            if (*pair->begin)
                self->beginEdit(*pair->index);
            else
                self->endEdit(*pair->index);
        }
        break;
    case host_request::kResizeToModuleGui:
        self->ResizeEditor();
        break;
    default:
        break;
    }
    return 0;
}

void VstSynth::ResizeEditor()
{
    // Without an editor (or an engine) there is nothing to size.
    if (!editor || !m_pEngine)
        return;
    ERect* rect = nullptr;
    if (editor->getRect(&rect) && rect)
        sizeWindow(rect->right - rect->left, rect->bottom - rect->top);
}

void VstSynth::QueueMidiOut(const MidiMessage& message)
{
    if (m_hostTakesMidi == -1)
        return;
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent) - 2 * sizeof(int32_t);
    const bool hasChannel = message.m_channel >= 1 && message.m_channel <= 16;
    event.midiData[0] = static_cast<char>(hasChannel ? (message.m_status | (message.m_channel - 1))
                                                     : message.m_status);
    event.midiData[1] = static_cast<char>(message.m_data1);
    event.midiData[2] = static_cast<char>(message.m_data2);
    // The frame at which the block's delivery produced it; what another thread sends goes out
    // at the start of the next block.
    if (m_pEngine && OnAudioThread())
        event.deltaFrames = m_pEngine->GetScheduler()->GetDeliveryFrame();
    m_outgoingMidi.Append(event);
}

void VstSynth::FlushMidiOut(int32_t frames)
{
    if (!m_outgoingMidi.TakeAll(&m_sentMidi))
        return;
    const size_t n = m_sentMidi.size();
    VstEvents* block = m_eventBlock.Prepare(n);
    // A host takes the events of a block in frame order and inside the block: what another
    // thread queued between two deliveries keeps the place it was queued in, and what a
    // delivery at the block's very end produced goes out on its last frame.
    int32_t last = 0;
    for (size_t i = 0; i < n; ++i)
    {
        VstMidiEvent& event = m_sentMidi[i];
        event.deltaFrames = std::clamp(event.deltaFrames, last, std::max(0, frames - 1));
        last = event.deltaFrames;
        block->events[i] = reinterpret_cast<VstEvent*>(&event);
    }
    sendVstEventsToHost(block);
}

// ---- dispatcher ----

intptr_t VstSynth::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Audio-thread calls never wait for the UI lock; every other call holds it, so it never
    // overlaps a delivery of the UI loop. No exception may unwind into the host: a call that
    // throws (a damaged chunk, memory running out) answers 0.
    try
    {
        if (opcode == effProcessEvents)
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
        kestrune::UiLock ui;
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

void VstSynth::close()
{
    if (m_pEngine)
        m_pEngine->NotifyAboutToClose();
}

void VstSynth::suspend()
{
    m_resumePending = true;
    m_firstBlock = true;
    if (m_pEngine)
        m_pEngine->GetScheduler()->SetAudioRunning(false);
}

// The rate the host set with effSetSampleRate, when it is one the engine can run at.
void VstSynth::SyncHostSampleRate()
{
    const double rate = getSampleRate();
    if (rate == m_lastSampleRate || !IsUsableRate(rate))
        return;
    m_pEngine->SetSampleRate(static_cast<int>(rate), false);
    m_lastSampleRate = rate;
}

void VstSynth::resume()
{
    AudioEffectX::resume();
    if (!m_resumePending || !m_pEngine)
        return;
    m_resumePending = false;
    m_pEngine->GetScheduler()->SetAudioRunning(true);
    SyncHostSampleRate();
}

// Programs, parameters and chunks are answered by the exported module's preset manager; a
// module without one (or a header with program count 0) answers the defaults below.
CInstPresetManager* VstSynth::PresetManager() const
{
    return m_pExportedModule ? m_pExportedModule->m_pPresetManager : nullptr;
}

CInstPresetManager* VstSynth::ProgramManager() const
{
    return m_programCount > 0 ? PresetManager() : nullptr;
}

// A program change from the host is applied at once on the calling thread; the manager's
// batch change silences the output meanwhile.
void VstSynth::setProgram(int32_t program)
{
    if (!m_pExportedModule || m_programCount <= 0)
        return;
    // A program the manager does not have is refused, as the host's own range check would.
    if (CInstPresetManager* manager = PresetManager();
        manager && program >= 0 && program < manager->GetProgramCount())
    {
        manager->SetProgram(program, true, false);
        m_pEngine->QueueRedraw(m_pExportedModule, Gdiplus::RectF(), true);
    }
}

int32_t VstSynth::getProgram()
{
    CInstPresetManager* manager = ProgramManager();
    return manager ? manager->GetCurrentProgram() : 0;
}

void VstSynth::setProgramName(char* name)
{
    if (CInstPresetManager* manager = ProgramManager(); manager && name)
        manager->SetCurrentProgramName(CString(name), true);
}

void VstSynth::getProgramName(char* name)
{
    if (!name)
        return;
    std::memset(name, 0, kVstMaxProgNameLen);
    CInstPresetManager* manager = ProgramManager();
    CopyToHost(name, manager ? manager->GetCurrentProgramName() : CString(kNoPrograms),
               kVstMaxProgNameLen);
}

// A program outside the programs gets an empty name and false.
bool VstSynth::getProgramNameIndexed(int32_t, int32_t index, char* text)
{
    CInstPresetManager* manager = PresetManager();
    const bool known = manager && m_programCount > 0 && index >= 0 && index < m_programCount;
    if (text)
    {
        std::memset(text, 0, kVstMaxProgNameLen);
        if (known || !manager)
            CopyToHost(text, manager ? manager->GetProgramName(index) : CString(kNoPrograms),
                       kVstMaxProgNameLen);
    }
    return known;
}

namespace
{
// A parameter text of the manager, written only when it is not empty.
void CopyParameterText(char* buffer, CInstPresetManager* manager, int32_t index,
                       CString (CInstPresetManager::*text)(int))
{
    if (!manager)
    {
        CopyToHost(buffer, CString(kNoParameters), kParameterTextLength);
        return;
    }
    const CString value = (manager->*text)(index);
    if (!value.IsEmpty())
        CopyToHost(buffer, value, kParameterTextLength);
}
} // namespace

void VstSynth::getParameterLabel(int32_t index, char* label)
{
    CopyParameterText(label, PresetManager(), index, &CInstPresetManager::GetParameterLabel);
}

void VstSynth::getParameterDisplay(int32_t index, char* text)
{
    CopyParameterText(text, PresetManager(), index, &CInstPresetManager::GetParameterDisplay);
}

void VstSynth::getParameterName(int32_t index, char* text)
{
    CopyParameterText(text, PresetManager(), index, &CInstPresetManager::GetParameterName);
}

bool VstSynth::OnAudioThread() const
{
    return m_audioThread.load() == std::this_thread::get_id();
}

bool VstSynth::InAutomation() const
{
    return m_automatingThread.load() == std::this_thread::get_id();
}

void VstSynth::ApplyPendingParameters()
{
    PendingParameters& pending = *m_pendingParameters;
    pending.posted.store(false);
    for (int32_t i = 0; i < pending.size; ++i)
        if (pending.waiting[i].exchange(false))
            setParameter(i, pending.values[i].load());
}

// The automation guard keeps a value the plugin reported to the host from coming back in.
// Off the audio thread the call waits for the UI lock; on it, a value that finds the lock
// taken waits in the pending table for the UI loop.
void VstSynth::setParameter(int32_t index, float value)
{
    // The plugin's own value on its way to the host comes back here: it is not applied again.
    if (InAutomation())
        return;
    PendingParameters& pending = *m_pendingParameters;
    const ParameterLock lock(OnAudioThread());
    if (!lock.Held())
    {
        if (!pending.Holds(index))
            return;
        pending.values[index].store(value);
        pending.waiting[index].store(true);
        if (!pending.posted.exchange(true))
            GetWindowsTimerLoop().Post(
                [table = m_pendingParameters]
                {
                    if (table->owner)
                        table->owner->ApplyPendingParameters();
                });
        return;
    }
    if (pending.Holds(index))
        pending.waiting[index].store(false);
    if (!m_pExportedModule)
        return;
    m_automatingThread.store(std::this_thread::get_id());
    if (CInstPresetManager* manager = PresetManager())
        manager->SetParameter(index, value);
    m_automatingThread.store(std::thread::id());
    if (pending.Holds(index))
        pending.values[index].store(getParameter(index));
}

float VstSynth::getParameter(int32_t index)
{
    PendingParameters& pending = *m_pendingParameters;
    const ParameterLock lock(OnAudioThread());
    if (!lock.Held() || (pending.Holds(index) && pending.waiting[index].load()))
        return pending.Holds(index) ? pending.values[index].load() : 0.0f;
    CInstPresetManager* manager = PresetManager();
    const float value = manager ? manager->GetParameterValue(index) : 0.0f;
    if (pending.Holds(index))
        pending.values[index].store(value);
    return value;
}

int32_t VstSynth::getChunk(void** data, bool isPreset)
{
    CInstPresetManager* manager = ProgramManager();
    if (!manager)
        return 0;
    // Chunks carry the version this plugin reports to its host.
    SetPluginVendorVersion(m_vendorVersion);
    return manager->GetChunk(isPreset, data);
}

int32_t VstSynth::setChunk(void* data, int32_t size, bool isPreset)
{
    CInstPresetManager* manager = PresetManager();
    if (!manager)
        return 0;
    SetPluginVendorVersion(m_vendorVersion);
    return manager->SetChunk(data, size, isPreset) ? 1 : 0;
}

bool VstSynth::canParameterBeAutomated(int32_t index)
{
    CInstPresetManager* manager = PresetManager();
    return manager && index >= 0 && index < manager->GetParameterCount();
}

bool VstSynth::string2parameter(int32_t index, char* text)
{
    if (text)
        setParameter(index, static_cast<float>(kestrune::ParseDoubleC(text)));
    return true;
}

bool VstSynth::getParameterProperties(int32_t index, VstParameterProperties* p)
{
    if (!p)
        return false;
    std::memset(p, 0, sizeof *p);
    p->stepFloat = 0.01f;
    p->smallStepFloat = 0.001f;
    p->largeStepFloat = 0.01f;
    CInstPresetManager* manager = PresetManager();
    const CString name = manager ? manager->GetParameterName(index) : CString(kNoParameters);
    CopyToHost(p->label, name, sizeof p->label);
    CopyToHost(p->shortLabel, name, sizeof p->shortLabel);
    p->flags = kVstParameterUsesFloatStep;
    return true;
}

// ---- pins, names and capabilities ----

namespace
{
// The pin's label is the caption of the module boundary component that serves its connector.
template <class Connector, class Boundary>
bool PinProperties(const std::vector<Connector*>& pins, const std::vector<Connector*>& connectors,
                   const std::vector<Boundary*>& boundaries, int32_t index, VstPinProperties* p)
{
    if (!p || index < 0 || static_cast<size_t>(index) >= pins.size())
        return false;
    std::memset(p, 0, sizeof *p);
    const auto at =
        std::find(connectors.begin(), connectors.end(), pins[static_cast<size_t>(index)]);
    const size_t i = static_cast<size_t>(at - connectors.begin());
    CopyToHost(p->label,
               i < boundaries.size() && boundaries[i] ? boundaries[i]->m_caption : CString(),
               sizeof p->label);
    p->flags = pins.size() < 2 ? kVstPinIsActive : (kVstPinIsActive | kVstPinIsStereo);
    return true;
}
} // namespace

bool VstSynth::getInputProperties(int32_t index, VstPinProperties* p)
{
    return PinProperties(m_audioInputs, m_pExportedModule->m_inputs,
                         m_pExportedModule->m_innerInputs, index, p);
}

bool VstSynth::getOutputProperties(int32_t index, VstPinProperties* p)
{
    return PinProperties(m_audioOutputs, m_pExportedModule->m_outputs,
                         m_pExportedModule->m_innerOutputs, index, p);
}

int32_t VstSynth::getPlugCategory()
{
    return m_category;
}

bool VstSynth::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    if (m_hostProduct.Str().find("WaveLab") == std::string::npos || !input || !output ||
        input->numChannels != 2 || output->numChannels != 2)
        return false;
    if (!(input->numChannels < static_cast<int32_t>(m_audioInputs.size()) ||
          output->numChannels < static_cast<int32_t>(m_audioOutputs.size())))
        return false;
    {
        EngineLock lock;
        m_pEngine->TruncatePluginInputs(2);
        setNumInputs(2);
        setNumOutputs(2);
        m_inputArrangement = *input;
        m_outputArrangement = *output;
    }
    ioChanged();
    return true;
}

bool VstSynth::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    if (!input || !output)
        return false;
    if (m_inputArrangement.numChannels >= 1 && m_outputArrangement.numChannels >= 1)
    {
        *input = &m_inputArrangement;
        *output = &m_outputArrangement;
        return true;
    }
    *input = nullptr;
    *output = nullptr;
    return false;
}

bool VstSynth::getEffectName(char* name)
{
    return CopyNonEmpty(name, m_effectName, kVstMaxEffectNameLen);
}

bool VstSynth::getProductString(char* text)
{
    return CopyNonEmpty(text, m_effectName, kVstMaxProductStrLen);
}

bool VstSynth::getVendorString(char* text)
{
    return CopyNonEmpty(text, m_vendor, kVstMaxVendorStrLen);
}

int32_t VstSynth::getVendorVersion()
{
    return m_vendorVersion;
}

int32_t VstSynth::getVstVersion()
{
    return kVstVersion;
}

intptr_t VstSynth::vendorSpecific(int32_t lArg, intptr_t lArg2, void* ptrArg, float)
{
    if (lArg != kLoadReportCall)
        return 0;
    if (ptrArg && lArg2 > 0)
    {
        const size_t n = std::min(m_loadReport.size(), static_cast<size_t>(lArg2) - 1);
        std::memcpy(ptrArg, m_loadReport.data(), n);
        static_cast<char*>(ptrArg)[n] = '\0';
    }
    return static_cast<intptr_t>(m_loadReport.size());
}

int32_t VstSynth::canDo(char* text)
{
    if (!text)
        return -1;
    if (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "sendVstEvents") ||
        !std::strcmp(text, "receiveVstTimeInfo"))
        return 1;
    if (!std::strcmp(text, "receiveVstMidiEvent"))
        return m_pEngine && m_pEngine->HasMidiVstInput() ? 1 : -1;
    if (!std::strcmp(text, "sendVstMidiEvent"))
        return m_pEngine && m_pEngine->HasMidiVstOutput() ? 1 : -1;
    return -1;
}

// ---- audio ----

void VstSynth::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    ProcessWithMidi(inputs, outputs, frames, true);
}

void VstSynth::process(float** inputs, float** outputs, int32_t frames)
{
    ProcessWithMidi(inputs, outputs, frames, false);
}

void VstSynth::NoteAudioThread()
{
    const std::thread::id me = std::this_thread::get_id();
    if (m_audioThread.load(std::memory_order_relaxed) != me)
        m_audioThread.store(me);
}

void VstSynth::ProcessWithMidi(float** inputs, float** outputs, int32_t frames, bool replace)
{
    NoteAudioThread();
    RunSubBlocks(inputs, outputs, frames, replace);
    FlushMidiOut(frames);
}

void VstSynth::RunSubBlocks(float** inputs, float** outputs, int32_t frames, bool replace)
{
    // One engine lock for the time update, every sub-block and the deliveries between them
    // (each of them would take it again); the host gets the outgoing events after it is let go.
    EngineLock lock;
    SyncTimeInfo();
    int done = 0;
    while (done < frames)
    {
        if (m_pendingMidi.empty())
        {
            ProcessSubBlock(inputs, outputs, frames - done, done, replace);
            break;
        }
        const VstMidiEvent event = m_pendingMidi.front();
        if (event.deltaFrames < frames)
        {
            if (event.deltaFrames > done)
                ProcessSubBlock(inputs, outputs, event.deltaFrames - done, done, replace);
            done = std::max(done, static_cast<int>(event.deltaFrames));
            m_pendingMidi.erase(m_pendingMidi.begin());
            DeliverMidi(event);
            continue;
        }
        // The event lies beyond this block: the rest of the block runs, and every event that
        // waits counts from the next block's start.
        ProcessSubBlock(inputs, outputs, frames - done, done, replace);
        for (VstMidiEvent& waiting : m_pendingMidi)
            waiting.deltaFrames -= frames;
        break;
    }
}

void VstSynth::ProcessSubBlock(float** inputs, float** outputs, int n, int offset, bool replace)
{
    if (n <= 0 || !m_pEngine)
        return;
    if (!m_silence)
    {
        m_pEngine->ProcessBlockHeld(inputs, outputs, n, offset, m_playing, replace);
        return;
    }
    SilenceOutputs(outputs,
                   std::min<size_t>(m_pEngine->CountPluginOutputs(),
                                    static_cast<size_t>(std::max(0, cEffect.numOutputs))),
                   n, offset, replace);
}

void VstSynth::DeliverMidi(const VstMidiEvent& event)
{
    if (!m_pEngine)
        return;
    MidiMessage message = ToMidiMessage(event);
    m_pEngine->SendMidiToModules(&message);
}

int32_t VstSynth::processEvents(VstEvents* events)
{
    NoteAudioThread();
    EngineLock lock; // as for a block: once for the update and the deliveries
    SyncTimeInfo();
    if (!events)
        return 1;
    for (int32_t i = 0; i < events->numEvents; ++i)
    {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
        if (midi->deltaFrames <= 0)
            DeliverMidi(*midi);
        else
            m_pendingMidi.push_back(*midi);
    }
    return 1;
}

// ---- host playback information ----

void VstSynth::SyncTimeInfo()
{
    // The request is made under the engine lock, which the callers hold for the whole update.
    VstTimeInfo info{};
    {
        const VstTimeInfo* host = getTimeInfo(kTimeInfoFilter);
        if (!host)
            return;
        info = *host;
    }
    bool playing = m_playing;
    const bool offline = getCurrentProcessLevel() == kVstProcessLevelOffline;
    double tempo = m_lastTempo;
    // A host that reports no usable sample rate leaves the rate and the beats per sample as
    // they are.
    const bool rateUsable = IsUsableRate(info.sampleRate);
    if (info.flags & kVstTransportChanged)
        playing = (info.flags & kVstTransportPlaying) != 0;
    if (info.flags & kVstTempoValid)
    {
        tempo = info.tempo;
        SetHostTempo(tempo);
    }
    if (m_pEngine)
    {
        m_pEngine->SetFramePosition(FramePositionOf(info.samplePos));
        if (info.sampleRate != m_lastSampleRate && rateUsable)
            m_pEngine->SetSampleRate(static_cast<int>(info.sampleRate), false);
        if (playing != m_playing)
        {
            m_pEngine->GetEngineState()->SetPlaying(playing);
            SetHostPlaying(playing);
        }
        else if (!playing && m_firstBlock)
        {
            MidiMessage allSoundOff(0xB0, 1, 120, 0);
            m_pEngine->SendMidiToModules(&allSoundOff);
        }
        m_firstBlock = false;
        if ((tempo != m_lastTempo || info.sampleRate != m_lastSampleRate) && rateUsable)
            m_pEngine->SetBeatsPerSample(tempo / (info.sampleRate * 60.0));
    }
    SetHostOffline(offline);
    if (info.flags & kVstPpqPosValid)
        SetHostPpqPosition(info.ppqPos);
    if (info.flags & kVstBarsValid)
        SetHostBarStart(info.barStartPos);
    if (info.flags & kVstTimeSigValid)
    {
        SetHostTimeSigDenominator(info.timeSigDenominator);
        SetHostTimeSigNumerator(info.timeSigNumerator);
    }
    if (rateUsable)
        m_lastSampleRate = info.sampleRate;
    m_lastTempo = tempo;
    m_playing = playing;
    NotifyHostValueListeners();
}
