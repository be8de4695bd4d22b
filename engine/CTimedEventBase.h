// The base of timed events as components receive them (T_Event): a kind code, the scheduler
// time, the keep flag and the fan-out hooks an output runs when it hands one event to several
// links. The scheduler and the event families build on it; the component model needs only
// what is here. CTimedEventMIDI carries a deferred MIDI message back to its component.
#pragma once

#include "components/midi/MidiMessage.h"

#include <cstdint>

class CInst;

enum TimedEventKind : int
{
    kTimedEventTrigger = 1,
    kTimedEventMidi = 6,
    kTimedEventValue = 21,
};

class CTimedEventBase
{
public:
    explicit CTimedEventBase(int kind, double time = 0.0) : m_kind(kind), m_time(time) {}
    virtual ~CTimedEventBase() = default;

    int GetKind() const { return m_kind; }
    // Kind 6: the message carried. Kind 21: the MIDI message of a Ruby Midi object, when the
    // value is one that wraps a message. Null otherwise.
    virtual MidiMessage* GetMidiMessage() { return nullptr; }
    // Run by an output that hands the event to other than exactly one link: once before, and
    // before each link.
    virtual void BeginFanOut() {}
    virtual void NextFanOutLink() {}

    int m_kind;
    double m_time;
    bool m_keep = false;
};

class CTimedEventMIDI : public CTimedEventBase
{
public:
    CTimedEventMIDI(const MidiMessage& message, int16_t index, double time, CInst* target)
        : CTimedEventBase(kTimedEventMidi, time), m_message(message), m_index(index), m_pTarget(target)
    {
    }
    MidiMessage* GetMidiMessage() override { return &m_message; }

    MidiMessage m_message;
    int16_t m_index;
    CInst* m_pTarget;
};
