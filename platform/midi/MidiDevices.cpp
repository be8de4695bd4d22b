// The MIDI device layer's slots. A slot is static and never freed, so an input port may call
// its sink until the port's destructor returns; "creating the wrapper" is opening the slot,
// "deleting" it is closing the port and clearing the receiver.
#include "platform/midi/MidiDevices.h"

#include "platform/midi/MidiMessage.h"
#include "platform/msgbox/MessageSink.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{
std::atomic<IMidiSystem*> g_system{nullptr};

// The slot's mutex guards its receiver and port but is not held while a message is handed to
// the receiver (the receiver may need the engine lock, which an opener may hold); deliveries in
// progress are counted instead, and a detach waits until they are over.
struct MidiInSlot : IMidiInSink
{
    int m_index = 0;
    std::recursive_mutex m_mutex;
    std::condition_variable_any m_idle;
    int m_deliveries = 0;
    IMIDIInReceiver* m_pReceiver = nullptr;
    std::unique_ptr<IMidiInPort> m_port;

    void OnPortMessage(MidiMessage* message) override
    {
        IMIDIInReceiver* receiver;
        {
            std::lock_guard lock(m_mutex);
            receiver = m_pReceiver;
            if (!receiver)
                return;
            ++m_deliveries;
        }
        receiver->OnMidiIn(m_index, message);
        std::lock_guard lock(m_mutex);
        if (--m_deliveries == 0)
            m_idle.notify_all();
    }
};

struct MidiOutSlot
{
    std::recursive_mutex m_mutex;
    std::unique_ptr<IMidiOutPort> m_port;
};

std::array<MidiInSlot, kMidiDeviceSlots>& InSlots()
{
    static std::array<MidiInSlot, kMidiDeviceSlots> slots;
    static const bool numbered = []
    {
        for (int i = 0; i < kMidiDeviceSlots; ++i)
            slots[static_cast<size_t>(i)].m_index = i;
        return true;
    }();
    (void)numbered;
    return slots;
}

std::array<MidiOutSlot, kMidiDeviceSlots>& OutSlots()
{
    static std::array<MidiOutSlot, kMidiDeviceSlots> slots;
    return slots;
}

bool IsSlotIndex(int index)
{
    return index >= 0 && index < kMidiDeviceSlots;
}

// The port is destroyed outside the slot's mutex: its destructor may wait for a delivery that
// is itself waiting for that mutex.
void CloseInSlot(MidiInSlot& slot)
{
    std::unique_ptr<IMidiInPort> port;
    {
        std::lock_guard lock(slot.m_mutex);
        slot.m_pReceiver = nullptr;
        port = std::move(slot.m_port);
    }
}
} // namespace

IMidiSystem* SetMidiSystem(IMidiSystem* system)
{
    return g_system.exchange(system);
}

IMidiSystem* GetMidiSystem()
{
    return g_system.load();
}

IMidiSystem* InstallMidiSystemIfNone(IMidiSystem* system)
{
    IMidiSystem* expected = nullptr;
    return g_system.compare_exchange_strong(expected, system) ? system : expected;
}

int GetMidiInDeviceCount()
{
    IMidiSystem* system = g_system.load();
    return system ? system->GetInputCount() : 0;
}

int GetMidiOutDeviceCount()
{
    IMidiSystem* system = g_system.load();
    return system ? system->GetOutputCount() : 0;
}

CString GetMidiInDeviceName(int index)
{
    IMidiSystem* system = g_system.load();
    return system ? system->GetInputName(index) : CString();
}

CString GetMidiOutDeviceName(int index)
{
    IMidiSystem* system = g_system.load();
    return system ? system->GetOutputName(index) : CString();
}

bool OpenMidiInDevice(IMIDIInReceiver* receiver, int index)
{
    IMidiSystem* system = g_system.load();
    if (!system || !IsSlotIndex(index) || index >= system->GetInputCount())
        return false;
    MidiInSlot& slot = InSlots()[static_cast<size_t>(index)];
    std::lock_guard lock(slot.m_mutex);
    slot.m_pReceiver = receiver;
    if (!slot.m_port)
        slot.m_port = system->OpenInput(index, &slot);
    if (!slot.m_port)
        slot.m_pReceiver = nullptr;
    return slot.m_port != nullptr;
}

// An output slot holds no receiver: the parameter keeps the two open operations alike.
bool OpenMidiOutDevice(IMIDIInReceiver* /*receiver*/, int index)
{
    IMidiSystem* system = g_system.load();
    if (!system || !IsSlotIndex(index) || index >= system->GetOutputCount())
        return false;
    MidiOutSlot& slot = OutSlots()[static_cast<size_t>(index)];
    std::lock_guard lock(slot.m_mutex);
    if (!slot.m_port)
        slot.m_port = system->OpenOutput(index);
    return slot.m_port != nullptr;
}

bool SendMidiOutMessage(int index, MidiMessage* message)
{
    if (!IsSlotIndex(index) || !message)
        return false;
    MidiOutSlot& slot = OutSlots()[static_cast<size_t>(index)];
    CString error;
    {
        std::lock_guard lock(slot.m_mutex);
        if (!slot.m_port)
            return false;
        if (slot.m_port->Send(*message, &error))
            return true;
    }
    kestrune::ShowMessage(error);
    return true;
}

void CloseAllMidiInDevices()
{
    for (MidiInSlot& slot : InSlots())
        CloseInSlot(slot);
}

void CloseAllMidiOutDevices()
{
    for (MidiOutSlot& slot : OutSlots())
    {
        std::lock_guard lock(slot.m_mutex);
        slot.m_port.reset();
    }
}

bool AttachMidiInReceiver(int index, IMIDIInReceiver* receiver)
{
    if (!IsSlotIndex(index))
        return false;
    MidiInSlot& slot = InSlots()[static_cast<size_t>(index)];
    std::lock_guard lock(slot.m_mutex);
    if (!slot.m_port)
        return false;
    slot.m_pReceiver = receiver;
    return true;
}

void DetachMidiInReceiver(IMIDIInReceiver* receiver)
{
    for (MidiInSlot& slot : InSlots())
    {
        std::unique_lock lock(slot.m_mutex);
        if (slot.m_pReceiver != receiver)
            continue;
        slot.m_pReceiver = nullptr;
        slot.m_idle.wait(lock, [&] { return slot.m_deliveries == 0; });
    }
}

namespace
{
template <class Slot> bool IsSlotOpen(std::array<Slot, kMidiDeviceSlots>& slots, int index)
{
    if (!IsSlotIndex(index))
        return false;
    Slot& slot = slots[static_cast<size_t>(index)];
    std::lock_guard lock(slot.m_mutex);
    return slot.m_port != nullptr;
}
} // namespace

bool IsMidiInDeviceOpen(int index)
{
    return IsSlotOpen(InSlots(), index);
}
bool IsMidiOutDeviceOpen(int index)
{
    return IsSlotOpen(OutSlots(), index);
}
