// The engine's MIDI device tables: one of input entries and one of output entries, 101 each.
// MIDI device components claim an entry by index; the entry remembers the claiming component
// (its listener). Entry 0 may be a virtual device that opens nothing: the computer keyboard
// ("PC Keyboard", input only, run modes 0 and 1) or the FL Studio host ("FL Studio", run modes
// 3 and 4). The system devices follow; entry i stands for device i - 1 when the table starts
// with a virtual entry, else for device i. Entries at and beyond the count have no name and
// are not available.
//
// Also here: the computer keyboard's note map, and the process-wide MIDI delivery state that
// components test to know they run inside a delivery.
#pragma once

#include "platform/mfc/CString.h"

#include <array>
#include <cstdint>

inline constexpr int kMidiTableEntries = 101;

struct MidiMessage;

// What the engine asks of its key-down and key-up components (kept in its key lists).
class IKeyEventComponent
{
  public:
    virtual ~IKeyEventComponent() = default;
    virtual void FireKey(int virtualKey, int repeat, int flags) = 0;
};

// What the engine asks of the bridge that brings the host's MIDI into the schematic.
class IHostMidiInput
{
  public:
    virtual ~IHostMidiInput() = default;
    virtual void PostMidi(MidiMessage* message) = 0;
};

template <class Listener> struct MidiDeviceTable
{
    struct Entry
    {
        CString m_name;
        Listener* m_pListener = nullptr;
        bool m_available = false;
    };

    // Entry 0 is virtualName when it is given; then the system devices, at most one per
    // device-layer slot, named by nameOf(device index).
    template <class NameOf> void Fill(const char* virtualName, int deviceCount, NameOf nameOf);

    bool IsValidIndex(int index) const { return index >= 0 && index < m_count; }
    int DeviceIndexOf(int index) const { return m_hasVirtualEntry ? index - 1 : index; }
    bool IsVirtual(int index) const { return m_hasVirtualEntry && index == 0; }

    std::array<Entry, kMidiTableEntries> m_entries;
    int32_t m_count = 0;
    bool m_hasVirtualEntry = false;
};

template <class Listener>
template <class NameOf>
void MidiDeviceTable<Listener>::Fill(const char* virtualName, int deviceCount, NameOf nameOf)
{
    m_hasVirtualEntry = virtualName != nullptr;
    const int first = m_hasVirtualEntry ? 1 : 0;
    // The device layer has 100 slots, and the table one more entry for the virtual device.
    if (deviceCount < 0)
        deviceCount = 0;
    if (deviceCount > kMidiTableEntries - 1)
        deviceCount = kMidiTableEntries - 1;
    m_count = first + deviceCount;
    if (m_hasVirtualEntry)
        m_entries[0] = Entry{CString(virtualName), nullptr, true};
    for (int i = first; i < kMidiTableEntries; ++i)
    {
        Entry& entry = m_entries[static_cast<size_t>(i)];
        entry.m_name = i < m_count ? nameOf(i - first) : CString();
        entry.m_pListener = nullptr;
        entry.m_available = !entry.m_name.IsEmpty();
    }
}

// The MIDI note the computer keyboard plays for a set-1 scan code; -1 for none.
int KeyboardNoteForScanCode(int scanCode);
// Whether the virtual key is one that can play a note (digits 2, 3, 5..9, letters but L, O, P).
bool IsKeyboardNoteKey(int virtualKey);

// The set-1 scan code of a virtual key as the US keyboard layout places it (letters and
// digits; 0 for any other key), which is what the keyboard's note map is laid out for.
int ScanCodeOfVirtualKey(int virtualKey);
