// The process-wide MIDI device layer: 100 input and 100 output slots, one per system MIDI port
// index, each holding a device wrapper that is created when the slot is first opened. Engines
// open slots for the entries of their device tables, send through output slots and receive
// through the IMIDIInReceiver that an input slot holds.
//
// The system's ports come from an IMidiSystem (the RtMidi backend, or a test double) that is
// installed with SetMidiSystem; without one there are no ports and every open fails.
//
// Threads: opening, closing and receiver changes happen on the UI side; sends may come from
// any thread (audio, scheduler clock, UI); input messages arrive on the backend's thread. Each
// slot has its own recursive mutex. An output slot holds it while a message is sent, so a send
// never meets a port that is being closed. An input slot holds it only to read its receiver,
// not during the delivery (a receiver may need the engine lock, which an opener may hold);
// DetachMidiInReceiver waits until the deliveries in progress on the slot are over, so after
// it returns the receiver gets nothing more. Never detach from inside a delivery, nor while
// holding the engine lock.
#pragma once

#include "platform/mfc/CString.h"

#include <memory>

struct MidiMessage;

inline constexpr int kMidiDeviceSlots = 100;

// What an input slot calls with what it receives, on the backend's thread.
class IMIDIInReceiver
{
  public:
    virtual ~IMIDIInReceiver() = default;
    virtual void OnMidiIn(int deviceIndex, MidiMessage* message) = 0;
    virtual void OnMidiInError() {}
};

// One open system port. Destroying it closes the port; an input port delivers nothing after
// its destructor has returned.
class IMidiInPort
{
  public:
    virtual ~IMidiInPort() = default;
};

class IMidiOutPort
{
  public:
    virtual ~IMidiOutPort() = default;
    // False with a description in error when the device refuses the message.
    virtual bool Send(const MidiMessage& message, CString* error) = 0;
};

// What an input port calls for each message it receives.
class IMidiInSink
{
  public:
    virtual ~IMidiInSink() = default;
    virtual void OnPortMessage(MidiMessage* message) = 0;
};

// The system's MIDI ports.
class IMidiSystem
{
  public:
    virtual ~IMidiSystem() = default;
    virtual int GetInputCount() = 0;
    virtual int GetOutputCount() = 0;
    // The product name of the port; empty for an unknown index or on error.
    virtual CString GetInputName(int index) = 0;
    virtual CString GetOutputName(int index) = 0;
    // Opens and starts the port; null when it cannot be opened.
    virtual std::unique_ptr<IMidiInPort> OpenInput(int index, IMidiInSink* sink) = 0;
    virtual std::unique_ptr<IMidiOutPort> OpenOutput(int index) = 0;
};

// Installs the system (null: none). Close every slot before replacing a system that has open
// ports; answers the previous one.
IMidiSystem* SetMidiSystem(IMidiSystem* system);
// The installed system, or null.
IMidiSystem* GetMidiSystem();
// Installs the system only when none is installed; answers the one installed afterwards.
IMidiSystem* InstallMidiSystemIfNone(IMidiSystem* system);

int GetMidiInDeviceCount();
int GetMidiOutDeviceCount();
CString GetMidiInDeviceName(int index);
CString GetMidiOutDeviceName(int index);

// False unless index < 100 and below the system's device count. Creates the slot's wrapper on
// demand, sets the receiver, opens the port (unless the slot is open already); a failure
// deletes the wrapper and answers false.
bool OpenMidiInDevice(IMIDIInReceiver* receiver, int index);
bool OpenMidiOutDevice(IMIDIInReceiver* receiver, int index);
// False for an index outside the slots or a closed slot; a device error is shown as a message.
bool SendMidiOutMessage(int index, MidiMessage* message);
void CloseAllMidiInDevices();
void CloseAllMidiOutDevices();
// Sets the receiver of an open input slot; false when the slot is not open.
bool AttachMidiInReceiver(int index, IMIDIInReceiver* receiver);
// Clears the receiver of every input slot that holds it; afterwards no delivery reaches it.
void DetachMidiInReceiver(IMIDIInReceiver* receiver);
bool IsMidiInDeviceOpen(int index);
bool IsMidiOutDeviceOpen(int index);
