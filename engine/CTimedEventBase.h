// The base of timed events: a kind code, a due time on the scheduler's time line, a sequence
// number from a process-wide counter (equal times are delivered in creation order), the target
// (an output whose links receive the event, else a component's T_Event with a connector
// index), the keep flag and the fan-out hooks an output runs when it hands one event to
// several links. CTimedEventMIDI carries a deferred MIDI message back to its component.
#pragma once

#include "platform/mfc/CString.h"
#include "platform/midi/MidiMessage.h"

#include <cstdint>

class CInst;
class CInstOutput;

enum TimedEventKind : int
{
    kTimedEventNone = 0,
    kTimedEventTrigger = 1,
    kTimedEventMidi = 6,
    kTimedEventValue = 21,
    kTimedEventRubyRun = 22,
};

class CTimedEventBase
{
  public:
    explicit CTimedEventBase(int kind = kTimedEventNone, double time = 0.0);
    virtual ~CTimedEventBase() = default;
    CTimedEventBase(const CTimedEventBase&) = delete;
    CTimedEventBase& operator=(const CTimedEventBase&) = delete;

    int GetKind() const { return m_kind; }
    virtual int GetEventType() { return m_kind; }
    virtual CString GetName() { return "None"; }
    // Kind 6: the message carried. Kind 21: the MIDI message of a Ruby Midi object, when the
    // value is one that wraps a message. Null otherwise.
    virtual MidiMessage* GetMidiMessage() { return nullptr; }
    // Run by an output that hands the event to other than exactly one link: once before, and
    // before each link.
    virtual void BeginFanOut() {}
    virtual void NextFanOutLink() {}
    // To the target output's links, else to the target component's T_Event, else nowhere.
    virtual void Deliver();
    // Work on the Ruby thread for events with keep set.
    virtual void Run() {}
    // The component the event is aimed at: the target output's owner, else the target component.
    CInst* GetTargetComponent() const;

    int32_t m_sequence;
    int m_kind;
    double m_time;
    CInstOutput* m_pTargetOutput = nullptr;
    CInst* m_pTargetComponent = nullptr;
    int16_t m_connectorIndex = 0;
    bool m_keep = false;
};

class CTimedEventMIDI : public CTimedEventBase
{
  public:
    CTimedEventMIDI(const MidiMessage& message, int16_t index, double time, CInst* target)
        : CTimedEventBase(kTimedEventMidi, time), m_message(message)
    {
        m_pTargetComponent = target;
        m_connectorIndex = index;
    }
    CString GetName() override { return "MIDI"; }
    MidiMessage* GetMidiMessage() override { return &m_message; }

    MidiMessage m_message;
};
