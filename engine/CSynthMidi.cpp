// The engine's MIDI: its two device tables (filled once at construction by run mode), the
// claims of MIDI device components on table entries, incoming device MIDI (OnMidiIn, on the
// device layer's thread) and host MIDI (SendMidiToModules) into the schematic, outgoing MIDI
// to devices and to the host, the host MIDI bridges, and the computer keyboard as MIDI input 0.
//
// Locks: claims, releases and the key handlers run on the UI side. OnMidiIn runs on a device
// thread and takes no engine lock; it holds the input table's mutex while it hands a message
// to the entry's listener, and the releases take that mutex, so a released listener (possibly
// about to be deleted) is never called afterwards. Listeners queue what they get as timed
// events, so they take no engine lock inside that mutex.
#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"

#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/EngineListeners.h"
#include "engine/ExternalEvent.h"
#include "platform/app/CAppSettings.h"
#include "platform/app/RunMode.h"
#include "platform/midi/MidiMessage.h"
#include "schematic/CInstCustom.h"
#include "schematic/CModuleContents.h"

#include <array>
#include <atomic>
#include <mutex>

namespace
{
constexpr int kMidiVstInputType = 6;
constexpr int kMidiVstOutputType = 331;
constexpr int kMidiInputSelectorType = 144;
constexpr int kStatusNoteOff = 0x80;
constexpr int kStatusNoteOn = 0x90;
constexpr int kStatusControlChange = 0xB0;
constexpr int kAllSoundOff = 120;
constexpr int kKeyboardVelocity = 127;
constexpr int kHostRequestMidiOut = 1;
constexpr int kNavigatorUpdatesDuringMidi = 2;

// The note table of the computer keyboard, indexed by set-1 scan code.
constexpr std::array<int8_t, 51> kKeyboardNotes = []
{
    std::array<int8_t, 51> notes{};
    for (auto& n : notes)
        n = -1;
    constexpr int pairs[][2] = {
        {3, 61},  {4, 63},  {6, 66},  {7, 68},  {8, 70},  {16, 60}, {17, 62}, {18, 64}, {19, 65},
        {20, 67}, {21, 69}, {22, 71}, {23, 72}, {31, 49}, {32, 51}, {34, 54}, {35, 56}, {36, 58},
        {44, 48}, {45, 50}, {46, 52}, {47, 53}, {48, 55}, {49, 57}, {50, 59}};
    for (const auto& p : pairs)
        notes[static_cast<size_t>(p[0])] = static_cast<int8_t>(p[1]);
    return notes;
}();

// "Navigator Updates" during MIDI deliveries. Deliveries may run on several device threads
// and the audio thread at once; the first to begin raises the setting and the last to end
// restores it, so overlapping deliveries never leave it raised. The raise and the restore
// happen under the mutex; a delivery that raises nothing (the host's MIDI, one per message on
// the audio thread) only counts itself, and takes the mutex at its end only when the setting
// is up (the restore looks at the count again under it).
struct MidiDeliveryState
{
    std::mutex m_mutex;
    std::atomic<int> m_depth{0};
    std::atomic<bool> m_raised{false}; // written under m_mutex
    int32_t m_savedNavigatorUpdates = 0;
};

MidiDeliveryState& DeliveryState()
{
    static MidiDeliveryState state;
    return state;
}

// Marks one delivery of a MIDI message to the schematic as an external event;
// raiseNavigatorUpdates for device MIDI.
class MidiDeliveryScope
{
  public:
    explicit MidiDeliveryScope(bool raiseNavigatorUpdates)
    {
        MidiDeliveryState& state = DeliveryState();
        if (!raiseNavigatorUpdates)
        {
            ++state.m_depth;
            return;
        }
        std::lock_guard lock(state.m_mutex);
        ++state.m_depth;
        CAppSettings* settings = GetAppSettings();
        if (!state.m_raised && settings->m_navigatorUpdates < kNavigatorUpdatesDuringMidi)
        {
            state.m_savedNavigatorUpdates = settings->m_navigatorUpdates;
            settings->m_navigatorUpdates = kNavigatorUpdatesDuringMidi;
            state.m_raised = true;
        }
    }
    ~MidiDeliveryScope()
    {
        MidiDeliveryState& state = DeliveryState();
        if (--state.m_depth > 0 || !state.m_raised)
            return;
        std::lock_guard lock(state.m_mutex);
        // A delivery that began since is the last one now.
        if (state.m_depth > 0 || !state.m_raised)
            return;
        GetAppSettings()->m_navigatorUpdates = state.m_savedNavigatorUpdates;
        state.m_raised = false;
    }
    MidiDeliveryScope(const MidiDeliveryScope&) = delete;
    MidiDeliveryScope& operator=(const MidiDeliveryScope&) = delete;

  private:
    // Up before the setting is raised and down after it is restored.
    ExternalEventScope m_externalEvent;
};

bool IsAllSoundOff(const MidiMessage& message)
{
    return message.m_status == kStatusControlChange && message.m_data1 == kAllSoundOff &&
           !message.GetSysEx();
}

// The virtual device of input entry 0, or null when the table has none.
const char* VirtualInputName()
{
    switch (GetRunMode())
    {
    case kRunModeEditor:
    case kRunModeApplication:
        return "PC Keyboard";
    case kRunModeFLStudio:
    case kRunModeFLStudioAlt:
        return "FL Studio";
    default:
        return nullptr;
    }
}

template <class Listener>
bool ReleaseEntry(MidiDeviceTable<Listener>& table, int index, Listener* listener)
{
    if (!table.IsValidIndex(index) ||
        table.m_entries[static_cast<size_t>(index)].m_pListener != listener)
        return false;
    table.m_entries[static_cast<size_t>(index)].m_pListener = nullptr;
    return true;
}

template <class Listener>
bool ReleaseEverywhere(MidiDeviceTable<Listener>& table, Listener* listener)
{
    bool any = false;
    for (auto& entry : table.m_entries)
        if (entry.m_pListener == listener)
        {
            entry.m_pListener = nullptr;
            any = true;
        }
    return any;
}

template <class Listener> bool IsEntryFree(const MidiDeviceTable<Listener>& table, int index)
{
    if (!table.IsValidIndex(index))
        return false;
    const auto& entry = table.m_entries[static_cast<size_t>(index)];
    return !entry.m_pListener && entry.m_available;
}

template <class Listener>
void ListEntries(const MidiDeviceTable<Listener>& table, std::vector<CString>* list)
{
    list->clear();
    for (int i = 0; i < table.m_count; ++i)
    {
        const auto& entry = table.m_entries[static_cast<size_t>(i)];
        list->push_back(entry.m_available ? entry.m_name : CString("<not available>"));
    }
}

// The checks before a claim opens anything: -1 refused, 1 already this listener's, 0 free.
template <class Listener>
int CheckClaim(const MidiDeviceTable<Listener>& table, int index, Listener* listener)
{
    if (!table.IsValidIndex(index))
        return -1;
    const auto& entry = table.m_entries[static_cast<size_t>(index)];
    if (entry.m_pListener == listener)
        return 1;
    if (entry.m_pListener || !entry.m_available)
        return -1;
    return 0;
}
} // namespace

int KeyboardNoteForScanCode(int scanCode)
{
    if (scanCode < 0 || scanCode >= static_cast<int>(kKeyboardNotes.size()))
        return -1;
    return kKeyboardNotes[static_cast<size_t>(scanCode)];
}

bool IsKeyboardNoteKey(int virtualKey)
{
    return virtualKey == 0x32 || virtualKey == 0x33 || (virtualKey >= 0x35 && virtualKey <= 0x4B) ||
           virtualKey == 0x4D || virtualKey == 0x4E || (virtualKey >= 0x51 && virtualKey <= 0x5A);
}

int ScanCodeOfVirtualKey(int virtualKey)
{
    // US layout: the digit row from '1' (scan code 2) to '0' (11), then the three letter rows.
    static constexpr char kDigits[] = "1234567890";
    static constexpr const char* kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr int kRowStarts[] = {16, 30, 44};
    for (int i = 0; kDigits[i]; ++i)
        if (virtualKey == kDigits[i])
            return 2 + i;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; kRows[row][i]; ++i)
            if (virtualKey == kRows[row][i])
                return kRowStarts[row] + i;
    return 0;
}

void CSynth::InitMidiTables()
{
    FillMidiInTable();
    FillMidiOutTable();
}

void CSynth::FillMidiInTable()
{
    m_midi.m_midiInTable.Fill(VirtualInputName(), GetMidiInDeviceCount(), GetMidiInDeviceName);
}

void CSynth::FillMidiOutTable()
{
    m_midi.m_midiOutTable.Fill(IsFLStudioMode() ? "FL Studio" : nullptr, GetMidiOutDeviceCount(),
                               GetMidiOutDeviceName);
}

bool CSynth::ClaimMidiInDevice(int index, IMidiInputListener* listener)
{
    const int check = CheckClaim(m_midi.m_midiInTable, index, listener);
    if (check != 0)
        return check > 0;
    if (!m_midi.m_midiInTable.IsVirtual(index) &&
        !OpenMidiInDevice(this, m_midi.m_midiInTable.DeviceIndexOf(index)))
        return false;
    {
        std::lock_guard lock(m_midi.m_midiInTableMutex);
        m_midi.m_midiInTable.m_entries[static_cast<size_t>(index)].m_pListener = listener;
    }
    NotifyMidiInDevicesChanged();
    return true;
}

bool CSynth::ClaimMidiOutDevice(int index, IMidiOutputListener* listener)
{
    const int check = CheckClaim(m_midi.m_midiOutTable, index, listener);
    if (check != 0)
        return check > 0;
    if (!m_midi.m_midiOutTable.IsVirtual(index) &&
        !OpenMidiOutDevice(this, m_midi.m_midiOutTable.DeviceIndexOf(index)))
        return false;
    m_midi.m_midiOutTable.m_entries[static_cast<size_t>(index)].m_pListener = listener;
    NotifyMidiOutDevicesChanged();
    return true;
}

bool CSynth::ReleaseMidiInDevice(int index, IMidiInputListener* listener)
{
    {
        std::lock_guard lock(m_midi.m_midiInTableMutex);
        if (!ReleaseEntry(m_midi.m_midiInTable, index, listener))
            return false;
    }
    NotifyMidiInDevicesChanged();
    return true;
}

bool CSynth::ReleaseMidiOutDevice(int index, IMidiOutputListener* listener)
{
    if (!ReleaseEntry(m_midi.m_midiOutTable, index, listener))
        return false;
    NotifyMidiOutDevicesChanged();
    return true;
}

bool CSynth::ReleaseMidiInListener(IMidiInputListener* listener)
{
    {
        std::lock_guard lock(m_midi.m_midiInTableMutex);
        if (!ReleaseEverywhere(m_midi.m_midiInTable, listener))
            return false;
    }
    NotifyMidiInDevicesChanged();
    return true;
}

bool CSynth::ReleaseMidiOutListener(IMidiOutputListener* listener)
{
    if (!ReleaseEverywhere(m_midi.m_midiOutTable, listener))
        return false;
    NotifyMidiOutDevicesChanged();
    return true;
}

bool CSynth::IsMidiInDeviceFree(int index) const
{
    return IsEntryFree(m_midi.m_midiInTable, index);
}
bool CSynth::IsMidiOutDeviceFree(int index) const
{
    return IsEntryFree(m_midi.m_midiOutTable, index);
}
void CSynth::ListMidiInDevices(std::vector<CString>* list) const
{
    ListEntries(m_midi.m_midiInTable, list);
}
void CSynth::ListMidiOutDevices(std::vector<CString>* list) const
{
    ListEntries(m_midi.m_midiOutTable, list);
}

bool CSynth::SendMidiOut(int index, MidiMessage* message)
{
    if (!m_midi.m_midiOutTable.IsValidIndex(index))
        return false;
    if (!IsFLStudioMode())
    {
        SendMidiOutMessage(index, message);
        return true;
    }
    if (index > 0)
    {
        SendMidiOutMessage(index - 1, message);
        return true;
    }
    if (!m_runner.m_pFLHostCallback || !m_runner.m_pFLHostUserData)
        return false;
    m_runner.m_pFLHostCallback(m_runner.m_pFLHostUserData, kHostRequestMidiOut, message);
    return true;
}

void CSynth::SendMidiToHost(MidiMessage* message)
{
    if (GetRunMode() == kRunModePlugin && m_runner.m_pHostCallback)
        m_runner.m_pHostCallback(m_runner.m_pHostUserData, kHostRequestMidiOut, message);
}

void CSynth::SendMidiToModules(MidiMessage* message)
{
    if (!message)
        return;
    MidiDeliveryScope delivery(false);
    if (IsAllSoundOff(*message))
        ReleaseAllVoices();
    if (m_midi.m_pHostMidiInputOf != m_midi.m_pMidiVstInput)
    {
        m_midi.m_pHostMidiInputOf = m_midi.m_pMidiVstInput;
        m_midi.m_pHostMidiInput = dynamic_cast<IHostMidiInput*>(m_midi.m_pMidiVstInput);
    }
    if (IHostMidiInput* bridge = m_midi.m_pHostMidiInput)
        bridge->PostMidi(message);
}

void CSynth::OnMidiIn(int deviceIndex, MidiMessage* message)
{
    const int index = m_midi.m_midiInTable.m_hasVirtualEntry ? deviceIndex + 1 : deviceIndex;
    if (!message || !m_midi.m_midiInTable.IsValidIndex(index))
        return;
    MidiDeliveryScope delivery(true);
    if (IsAllSoundOff(*message))
        ReleaseAllVoices();
    std::lock_guard lock(m_midi.m_midiInTableMutex);
    if (IMidiInputListener* listener =
            m_midi.m_midiInTable.m_entries[static_cast<size_t>(index)].m_pListener)
        listener->OnMidiInput(message);
}

void CSynth::ReopenMidiDevices()
{
    // A virtual entry has no device to open again.
    for (int i = 0; i < m_midi.m_midiInTable.m_count; ++i)
        if (IMidiInputListener* listener =
                m_midi.m_midiInTable.m_entries[static_cast<size_t>(i)].m_pListener)
            if (!m_midi.m_midiInTable.IsVirtual(i) &&
                !OpenMidiInDevice(this, m_midi.m_midiInTable.DeviceIndexOf(i)))
                listener->OnMidiInDeviceOpenFailed(i);
    for (int i = 0; i < m_midi.m_midiOutTable.m_count; ++i)
        if (IMidiOutputListener* listener =
                m_midi.m_midiOutTable.m_entries[static_cast<size_t>(i)].m_pListener)
            if (!m_midi.m_midiOutTable.IsVirtual(i) &&
                !OpenMidiOutDevice(this, m_midi.m_midiOutTable.DeviceIndexOf(i)))
                listener->OnMidiOutDeviceOpenFailed(i);
}

namespace
{
// A host MIDI bridge in the root module, where the plugin's other host bridges sit.
CInst* CreateBridge(CSynth* engine, int typeId)
{
    if (!CSynthRooms::Core(*engine).m_pRootModule)
        return nullptr;
    CInst* bridge =
        CreateComponent(CSynthRooms::Core(*engine).m_pRootModule, typeId, engine, 1, 10);
    if (bridge)
        CSynthRooms::Core(*engine).m_pRootModule->m_pContents->AddComponent(bridge);
    return bridge;
}
} // namespace

void CSynth::CreateMidiVstInput()
{
    if (CInst* bridge = CreateBridge(this, kMidiVstInputType))
        m_midi.m_pMidiVstInput = bridge;
}

void CSynth::CreateMidiVstOutput()
{
    if (CInst* bridge = CreateBridge(this, kMidiVstOutputType))
        m_midi.m_pMidiVstOutput = bridge;
}

void CSynth::ForgetMidiVstInput(CInst* component)
{
    if (m_midi.m_pMidiVstInput == component)
        m_midi.m_pMidiVstInput = nullptr;
    if (m_midi.m_pHostMidiInputOf == component)
    {
        m_midi.m_pHostMidiInputOf = nullptr;
        m_midi.m_pHostMidiInput = nullptr;
    }
}

void CSynth::ForgetMidiVstOutput(CInst* component)
{
    if (m_midi.m_pMidiVstOutput == component)
        m_midi.m_pMidiVstOutput = nullptr;
}

bool CSynth::IsKeyboardMidiInput() const
{
    return GetRunMode() != kRunModePlugin && m_midi.m_midiInTable.m_count > 0 &&
           m_midi.m_midiInTable.m_entries[0].m_pListener;
}

void CSynth::ToggleKeyboardMidi()
{
    if (GetRunMode() == kRunModePlugin)
        return;
    if (IMidiInputListener* listener = m_midi.m_midiInTable.m_entries[0].m_pListener)
    {
        listener->OnMidiInDeviceOpenFailed(0);
        return;
    }
    if (!m_core.m_pRootModule)
        return;
    std::vector<CInst*> selectors;
    m_core.m_pRootModule->CollectComponentsOfType(&selectors, kMidiInputSelectorType);
    if (!selectors.empty())
        if (auto* selector = dynamic_cast<IMidiInputListener*>(selectors.front()))
            selector->SelectMidiInDevice(0);
}

namespace
{
// The keyboard's note for the key, or -1 when the key plays none or nothing listens on entry 0.
int KeyboardNote(const MidiDeviceTable<IMidiInputListener>& table, int virtualKey)
{
    if (table.m_count == 0 || !table.m_entries[0].m_pListener || !IsKeyboardNoteKey(virtualKey))
        return -1;
    return KeyboardNoteForScanCode(ScanCodeOfVirtualKey(virtualKey));
}

void FireKeyComponents(const std::vector<CInst*>& components, int virtualKey, int repeat, int flags)
{
    for (CInst* c : components)
        if (auto* key = dynamic_cast<IKeyEventComponent*>(c))
            key->FireKey(virtualKey, repeat, flags);
}

bool IsHostedRunMode()
{
    return GetRunMode() == kRunModePlugin || IsFLStudioMode();
}

void SendKeyboardNote(IMidiInputListener* listener, int status, int note)
{
    MidiMessage message(status, GetAppSettings()->m_pcKeyboardMidiChannel, note, kKeyboardVelocity);
    listener->OnMidiInput(&message);
}
} // namespace

void CSynth::OnKeyDown(int virtualKey, int repeat, int flags)
{
    FireKeyComponents(m_listeners.m_keyDownComponents, virtualKey, repeat, flags);
    if (IsHostedRunMode() || virtualKey < 0 || virtualKey > 255 ||
        m_midi.m_keyState[virtualKey] == 1)
        return;
    m_midi.m_keyState[virtualKey] = 1;
    const int note = KeyboardNote(m_midi.m_midiInTable, virtualKey);
    if (note >= 0)
        SendKeyboardNote(m_midi.m_midiInTable.m_entries[0].m_pListener, kStatusNoteOn, note);
}

void CSynth::OnKeyUp(int virtualKey, int repeat, int flags)
{
    FireKeyComponents(m_listeners.m_keyUpComponents, virtualKey, repeat, flags);
    if (IsHostedRunMode() || virtualKey < 0 || virtualKey > 255 ||
        m_midi.m_keyState[virtualKey] == 0)
        return;
    const int note = KeyboardNote(m_midi.m_midiInTable, virtualKey);
    if (note >= 0)
        SendKeyboardNote(m_midi.m_midiInTable.m_entries[0].m_pListener, kStatusNoteOff, note);
    m_midi.m_keyState[virtualKey] = 0;
}
